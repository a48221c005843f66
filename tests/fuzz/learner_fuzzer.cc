// Past notes for the format learner: the input is split at NUL bytes into up to eight notes,
// each line of which may carry a heading, bold or list hint (chosen by its first byte).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/utf8.h"
#include "core/format/learner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Text reaches the core as valid UTF-8 (every reader sanitizes it at the boundary), so the
  // fuzzer's bytes are made so too: the core's patterns rely on it.
  const std::string sanitized =
      quillon::sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view input(sanitized);
  std::vector<quillon::ExtractedDocument> notes;
  size_t start = 0;
  while (start <= input.size() && notes.size() < 8) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    quillon::ExtractedDocument& note = notes.emplace_back();
    note.name = "note" + std::to_string(notes.size()) + ".txt";
    note.kind = quillon::DocumentKind::kText;
    const std::string_view text = input.substr(start, end - start);
    size_t line = 0;
    while (line <= text.size()) {
      size_t stop = text.find('\n', line);
      if (stop == std::string_view::npos) stop = text.size();
      std::string_view body = text.substr(line, stop - line);
      std::optional<quillon::LineHint> hint;
      if (!body.empty() && (body[0] == '#' || body[0] == '*' || body[0] == '-')) {
        hint = body[0] == '#' ? quillon::LineHint::kHeading
               : body[0] == '*' ? quillon::LineHint::kBold
                                : quillon::LineHint::kList;
        body.remove_prefix(1);
      }
      note.lines.push_back({std::string(body), hint});
      line = stop + 1;
    }
    start = end + 1;
  }
  (void)quillon::learnFormat(notes);
  return 0;
}
