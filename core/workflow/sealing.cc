/*
 * Reduces a visit's stored content to the fingerprint a seal holds. An imported visit goes through
 * the comparison key of its section, any other status through the rendered note text. Seals
 * already stored match only while both functions keep giving the same result for the same visit.
 */
#include "core/workflow/sealing.h"

#include <algorithm>
#include <string>

#include "core/common/hash.h"
#include "core/common/regex.h"
#include "core/common/text.h"
#include "core/common/utf8.h"
#include "core/compose/compose.h"

namespace quillon {

std::string bodyKeyOf(std::string_view text) {
  // A line goes as a whole when one of these stands anywhere in it, in any letter case.
  static const Regex stampLine(R"(printed|exported|page \d)", "i");
  // Runs on text that is already lower-cased, so it needs no case flag.
  static const Regex marks(R"(\[duplicate export\]|printed on[^\n]*|page \d+ of \d+)");
  const std::string safe = sanitizeUtf8(text);

  std::string kept;
  kept.reserve(safe.size());
  bool first = true;
  size_t start = 0;
  // `<=` also takes the empty line after a final line end: for "a\n" the second pass starts at 2,
  // the size.
  while (start <= safe.size()) {
    size_t end = safe.find('\n', start);
    if (end == std::string::npos) end = safe.size();
    const std::string_view line = std::string_view(safe).substr(start, end - start);
    if (!stampLine.test(line)) {
      if (!first) kept += '\n';
      kept += line;
      first = false;
    }
    start = end + 1;
  }
  // Only a–z and 0–9 survive, so lower-casing ASCII is all the lower-casing that matters.
  const std::string stripped = marks.replace(asciiLower(kept), "");
  std::string key;
  key.reserve(std::min<size_t>(stripped.size(), 2000));
  for (char c : stripped) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key += c;
      if (key.size() == 2000) break;
    }
  }
  return key;
}

std::string sealedContent(const Visit& visit, bool inlineHeadings) {
  if (visit.status == VisitStatus::kImported) {
    // An import files the note's whole text as its one section.
    std::string body;
    for (const NoteSection& section : visit.sections) {
      if (section.key == "imported") body = section.body;
    }
    return fingerprint(bodyKeyOf(body));
  }
  return fingerprint(renderNoteText(visit.header, visit.sections, visit.signoff, inlineHeadings));
}

}  // namespace quillon
