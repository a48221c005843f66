/*
 * Turns no-break spaces into plain ones in place, and splits text at line breaks into end-trimmed
 * lines that share one hint.
 */
#include "core/intake/internal/text_util.h"

#include "core/common/text.h"

namespace quillon::intake_internal {

void replaceNoBreakSpaces(std::string& text) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find("\xC2\xA0"); at != std::string::npos; at = text.find("\xC2\xA0", from)) {
    out.append(text, from, at - from);
    out.push_back(' ');
    from = at + 2;
  }
  // A hit leaves `from` at 2 or more, so 0 means none was found and the text stays untouched.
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
    out.push_back({std::string(trimJsEnd(piece)), hint});
    // Checked after the push, so "a\n" gives "a" and "", and empty text still gives one empty
    // line.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace quillon::intake_internal
