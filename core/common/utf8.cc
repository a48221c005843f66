/*
 * Checks, repairs and walks UTF-8 text by byte offset. validSequenceAt does the strict work, and
 * both isValidUtf8 and sanitizeUtf8 step through text with it. The counting and stepping functions
 * find boundaries by skipping continuation bytes (10xxxxxx), so their results are meaningful for
 * text that is already well-formed. CodePointCounter remembers its last position, so its answers
 * build on earlier calls.
 */
#include "core/common/utf8.h"

namespace quillon {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed sequence at `i`, or 0 with *subpart set to the number of bytes of
// the maximal ill-formed subpart to replace by one U+FFFD.
size_t validSequenceAt(std::string_view s, size_t i, size_t* subpart) {
  const auto b = [&](size_t k) -> unsigned { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  const size_t n = s.size();
  *subpart = 1;
  if (c < 0x80) return 1;
  size_t need;
  // The second byte has a narrower range after four lead bytes: E0 and F0 raise the floor to shut
  // out overlong forms, ED lowers the ceiling to shut out surrogates, and F4 lowers it to stop at
  // U+10FFFF.
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Each accepted byte widens the subpart: E2 82 41 fails at 41 with *subpart at 2, so the 41 is
  // read afresh as "A".
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= n) return 0;
    const unsigned d = b(i + k);
    const unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (d < l || d > h) return 0;
    *subpart = k + 1;
  }
  return need + 1;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  size_t i = 0, subpart;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t len = validSequenceAt(text, i, &subpart);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string sanitizeUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  size_t i = 0, subpart;
  while (i < text.size()) {
    const size_t len = validSequenceAt(text, i, &subpart);
    if (len > 0) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // The subpart is at least 1, so the loop moves on even after a stray byte.
      i += subpart;
    }
  }
  return out;
}

size_t codePointCount(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) count += !isContinuation(c);
  return count;
}

size_t alignToCodePoint(std::string_view text, size_t byte_offset) {
  while (byte_offset < text.size() && isContinuation(static_cast<unsigned char>(text[byte_offset])))
    ++byte_offset;
  return byte_offset > text.size() ? text.size() : byte_offset;
}

size_t backCodePoints(std::string_view text, size_t byte_offset, size_t count) {
  size_t i = byte_offset > text.size() ? text.size() : byte_offset;
  // An offset inside a code point spends its first step reaching that code point's own start. In
  // "aé", one step back from 3 passes the continuation byte at 2 and stops at 1.
  while (count > 0 && i > 0) {
    --i;
    while (i > 0 && isContinuation(static_cast<unsigned char>(text[i]))) --i;
    --count;
  }
  return i;
}

size_t forwardCodePoints(std::string_view text, size_t byte_offset, size_t count) {
  size_t i = byte_offset;
  while (count > 0 && i < text.size()) {
    ++i;
    while (i < text.size() && isContinuation(static_cast<unsigned char>(text[i]))) ++i;
    --count;
  }
  return i > text.size() ? text.size() : i;
}

std::string_view firstCodePoints(std::string_view text, size_t count) {
  return text.substr(0, forwardCodePoints(text, 0, count));
}

char32_t decodeAt(std::string_view text, size_t i, size_t* length) {
  const auto b = [&](size_t k) -> char32_t { return static_cast<unsigned char>(text[k]); };
  const char32_t c = b(i);
  if (c < 0x80) {
    *length = 1;
    return c;
  }
  // A sequence cut off by the end of the text fails this and the longer length tests too, and so
  // ends as U+FFFD with length 1.
  if (c < 0xE0 && i + 1 < text.size()) {
    *length = 2;
    return ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
  }
  if (c < 0xF0 && i + 2 < text.size()) {
    *length = 3;
    return ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
  }
  if (i + 3 < text.size()) {
    *length = 4;
    return ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
           (b(i + 3) & 0x3F);
  }
  *length = 1;
  return 0xFFFD;
}

void appendCodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 gives C3 (C0 | 3) and then A9 (80 | 29).
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

size_t CodePointCounter::toCodePoints(size_t byte_offset) {
  if (byte_offset > text_.size()) byte_offset = text_.size();
  // The count can't run backwards, so a smaller offset than the last restarts from zero.
  if (byte_offset < byte_) {
    byte_ = 0;
    count_ = 0;
  }
  // An offset inside a code point counts that code point, since its lead byte has been passed.
  for (; byte_ < byte_offset; ++byte_) count_ += !isContinuation(static_cast<unsigned char>(text_[byte_]));
  return count_;
}

}  // namespace quillon
