// Small string helpers with JavaScript's meaning of whitespace and ASCII case folding, for the
// measure vocabulary and extractor. Not API.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/utf8.h"

namespace quillon::measures_internal {

// JavaScript's WhiteSpace and LineTerminator code points (what `\s` and String.trim see).
inline bool isJsSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Byte offset just past the last non-space code point of text[begin, end).
inline size_t trimEndOffset(std::string_view text, size_t begin, size_t end) {
  while (end > begin) {
    size_t cp_start = end - 1;
    while (cp_start > begin && (static_cast<unsigned char>(text[cp_start]) & 0xC0) == 0x80) --cp_start;
    size_t length = 0;
    if (!isJsSpace(decodeAt(text, cp_start, &length))) break;
    end = cp_start;
  }
  return end;
}

// Byte offset of the first non-space code point of text[begin, end).
inline size_t trimStartOffset(std::string_view text, size_t begin, size_t end) {
  while (begin < end) {
    size_t length = 1;
    if (!isJsSpace(decodeAt(text, begin, &length))) break;
    begin += length;
  }
  return begin;
}

inline std::string_view trimJs(std::string_view text) {
  const size_t end = trimEndOffset(text, 0, text.size());
  const size_t begin = trimStartOffset(text, 0, end);
  return text.substr(begin, end - begin);
}

inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace quillon::measures_internal
