// String helpers with JavaScript's meaning of whitespace and ASCII word characters, shared by
// the role recognisers and the phrasing rewriter. Not API.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/utf8.h"

namespace quillon::roles_internal {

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

// Length in bytes of the whitespace code point at `pos`, or 0 when none stands there.
inline size_t spaceLengthAt(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const unsigned char byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return isJsSpace(byte) ? 1 : 0;
  // Only these lead bytes start a non-ASCII space.
  if (byte != 0xC2 && byte != 0xE1 && byte != 0xE2 && byte != 0xE3 && byte != 0xEF) return 0;
  size_t length = 1;
  const char32_t c = decodeAt(text, pos, &length);
  return isJsSpace(c) ? length : 0;
}

// Offset past the whitespace run starting at `pos`.
inline size_t skipSpaces(std::string_view text, size_t pos) {
  while (size_t n = spaceLengthAt(text, pos)) pos += n;
  return pos;
}

// Offset just past the last non-whitespace code point of `text` (0 when there is none).
inline size_t trimEndOffset(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (spaceLengthAt(text, start) != end - start) break;
    end = start;
  }
  return end;
}

inline std::string_view trimJs(std::string_view text) {
  text = text.substr(0, trimEndOffset(text));
  return text.substr(skipSpaces(text, 0));
}

inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isWordChar(char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_';
}
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// An ASCII word boundary (`\b`) at byte offset `pos`.
inline bool isWordBoundary(std::string_view text, size_t pos) {
  const bool before = pos > 0 && isWordChar(text[pos - 1]);
  const bool after = pos < text.size() && isWordChar(text[pos]);
  return before != after;
}

// `literal` at `pos`, ASCII case folded when `ignore_case`.
inline bool literalAt(std::string_view text, size_t pos, std::string_view literal, bool ignore_case) {
  if (literal.size() > text.size() || pos > text.size() - literal.size()) return false;
  for (size_t i = 0; i < literal.size(); ++i) {
    const char a = text[pos + i], b = literal[i];
    if (a != b && !(ignore_case && lowerAscii(a) == lowerAscii(b))) return false;
  }
  return true;
}

}  // namespace quillon::roles_internal
