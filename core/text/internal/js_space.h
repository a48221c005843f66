// Whitespace as JavaScript's `\s` and String.prototype.trim see it, for the text module's
// hand-written scanners. Not API.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/common/utf8.h"

namespace quillon::text_internal {

inline bool isJsSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length in bytes of the whitespace code point at `pos`, or 0 when none stands there.
inline size_t spaceLengthAt(std::string_view text, size_t pos) {
  const unsigned char byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return isJsSpace(byte) ? 1 : 0;
  // Only lead bytes 0xC2, 0xE1, 0xE2, 0xE3 and 0xEF start a non-ASCII space.
  if (byte != 0xC2 && byte != 0xE1 && byte != 0xE2 && byte != 0xE3 && byte != 0xEF) return 0;
  size_t length = 1;
  const char32_t c = decodeAt(text, pos, &length);
  return isJsSpace(c) ? length : 0;
}

inline std::string_view trimJs(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t n = spaceLengthAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (spaceLengthAt(text, start) != end - start) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

inline bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline char asciiLower(char c) { return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
inline char asciiUpper(char c) { return isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace quillon::text_internal
