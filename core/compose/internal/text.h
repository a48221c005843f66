// Small text helpers shared by the composer and the review flags. Not API.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/utf8.h"

namespace quillon::compose_internal {

// JavaScript's WhiteSpace and LineTerminator set, which is what trim() removes.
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
  if (byte != 0xC2 && byte != 0xE1 && byte != 0xE2 && byte != 0xE3 && byte != 0xEF) return 0;
  size_t length = 1;
  const char32_t c = decodeAt(text, pos, &length);
  return isJsSpace(c) ? length : 0;
}

inline std::string_view trim(std::string_view text) {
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

inline std::string_view trimEnd(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return trimmed;
  return text.substr(0, static_cast<size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// ASCII lower case: byte offsets stay valid, which Unicode case mapping would not promise.
inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace quillon::compose_internal
