// UTF-8 helpers. Text inside the core is always valid UTF-8: outside input passes through
// sanitizeUtf8 once at the boundary. Where the product counts "characters" it counts code
// points, never bytes, and never cuts inside one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

// Returns `text` with every ill-formed sequence replaced by U+FFFD (one per maximal subpart,
// as browsers' TextDecoder does). Valid input is returned unchanged.
std::string sanitizeUtf8(std::string_view text);

// Number of code points in valid UTF-8 text.
size_t codePointCount(std::string_view text);

// Byte offset where the code point starting at or after `byte_offset` begins, i.e. rounds a
// byte offset up to a code-point boundary.
size_t alignToCodePoint(std::string_view text, size_t byte_offset);

// Byte offset of the start of the code point that lies `count` code points before
// `byte_offset` (or 0 when there are fewer). Used for windows of "the N characters before".
size_t backCodePoints(std::string_view text, size_t byte_offset, size_t count);

// Byte offset that lies `count` code points after `byte_offset` (or text.size()).
size_t forwardCodePoints(std::string_view text, size_t byte_offset, size_t count);

// The first `count` code points of `text`.
std::string_view firstCodePoints(std::string_view text, size_t count);

// Decodes the code point at `byte_offset` and stores its length in *length. Valid input only.
char32_t decodeAt(std::string_view text, size_t byte_offset, size_t* length);

void appendCodePoint(std::string& out, char32_t code_point);

// Converts byte offsets of one text into code-point offsets, efficiently for ascending
// queries (each call continues from the previous one when it can).
class CodePointCounter {
 public:
  explicit CodePointCounter(std::string_view text) : text_(text) {}
  size_t toCodePoints(size_t byte_offset);

 private:
  std::string_view text_;
  size_t byte_ = 0;
  size_t count_ = 0;
};

}  // namespace quillon
