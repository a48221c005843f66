// The text rules every module shares: white space as JavaScript's `\s` and String.trim see it
// (the stored formats and the web content were written against those), and ASCII case folding,
// which keeps byte offsets valid where Unicode case mapping would not. All on valid UTF-8.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/common/utf8.h"

namespace quillon {

// JavaScript's WhiteSpace and LineTerminator code points.
constexpr bool isJsSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The same code points as the body of a PCRE2 character class (UTF mode).
inline constexpr std::string_view kJsSpaceClass =
    R"(\t\n\x0B\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF})";

// Length in bytes of the white-space code point at `pos`, or 0 when none stands there (or
// `pos` is past the end).
inline size_t jsSpaceLengthAt(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const unsigned char byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return isJsSpace(byte) ? 1 : 0;
  // Only lead bytes 0xC2, 0xE1, 0xE2, 0xE3 and 0xEF start a non-ASCII space.
  if (byte != 0xC2 && byte != 0xE1 && byte != 0xE2 && byte != 0xE3 && byte != 0xEF) return 0;
  size_t length = 1;
  const char32_t c = decodeAt(text, pos, &length);
  return isJsSpace(c) ? length : 0;
}

// Offset past the white-space run starting at `pos`.
inline size_t skipJsSpaces(std::string_view text, size_t pos) {
  while (size_t n = jsSpaceLengthAt(text, pos)) pos += n;
  return pos;
}

inline std::string_view trimJsStart(std::string_view text) {
  return text.substr(skipJsSpaces(text, 0));
}

inline std::string_view trimJsEnd(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (jsSpaceLengthAt(text, start) != end - start) break;
    end = start;
  }
  return text.substr(0, end);
}

inline std::string_view trimJs(std::string_view text) { return trimJsStart(trimJsEnd(text)); }

// True when `text` holds nothing but white space.
inline bool isJsBlank(std::string_view text) { return skipJsSpaces(text, 0) == text.size(); }

inline bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool isAsciiLetter(char c) { return isAsciiLower(c) || isAsciiUpper(c); }
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// A character of JavaScript's `\w`.
inline bool isAsciiWordChar(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }
inline char asciiLower(char c) { return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
inline char asciiUpper(char c) { return isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// An ASCII word boundary (`\b`) at byte offset `pos`.
inline bool isAsciiWordBoundary(std::string_view text, size_t pos) {
  const bool before = pos > 0 && isAsciiWordChar(text[pos - 1]);
  const bool after = pos < text.size() && isAsciiWordChar(text[pos]);
  return before != after;
}

// `literal` at `pos`, ASCII case folded when `ignore_case`.
inline bool literalAt(std::string_view text, size_t pos, std::string_view literal, bool ignore_case) {
  if (literal.size() > text.size() || pos > text.size() - literal.size()) return false;
  for (size_t i = 0; i < literal.size(); ++i) {
    const char a = text[pos + i], b = literal[i];
    if (a != b && !(ignore_case && asciiLower(a) == asciiLower(b))) return false;
  }
  return true;
}

// The pieces joined, as a pattern is assembled from shared word lists.
inline std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

}  // namespace quillon
