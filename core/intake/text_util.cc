#include "core/intake/internal/text_util.h"

#include "core/common/utf8.h"

namespace quillon::intake_internal {

bool isJsSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

namespace {

// Start of the code point that ends at `end` (valid UTF-8).
size_t lastCodePointStart(std::string_view text, size_t end) {
  size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string_view trimEnd(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    const unsigned char last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!isJsSpace(last)) break;
      --end;
      continue;
    }
    const size_t start = lastCodePointStart(text, end);
    size_t length = 0;
    if (!isJsSpace(decodeAt(text, start, &length))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trimStart(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t length = 1;
    const char32_t c = decodeAt(text, i, &length);
    if (!isJsSpace(c)) break;
    i += length;
  }
  return text.substr(i);
}

bool endsWithSpace(std::string_view text) { return trimEnd(text).size() != text.size(); }
bool startsWithSpace(std::string_view text) { return trimStart(text).size() != text.size(); }
bool isBlank(std::string_view text) { return trimEnd(text).empty(); }

void replaceNoBreakSpaces(std::string& text) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find("\xC2\xA0"); at != std::string::npos; at = text.find("\xC2\xA0", from)) {
    out.append(text, from, at - from);
    out.push_back(' ');
    from = at + 2;
  }
  if (from == 0) return;
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

void emitPieces(std::string_view text, std::optional<LineHint> hint,
                std::vector<ExtractedLine>& out) {
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out.push_back({std::string(trimEnd(piece)), hint});
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace quillon::intake_internal
