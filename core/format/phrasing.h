// Wording habits: learned from the text of sample notes into a Phrasing record (template.h),
// and applied to each dictated sentence by the composer (after measures are rewritten, before
// the sentence is cut into pieces).
//
// Both functions are pure, thread-safe and total: any text, empty or huge, gives a result.
// Texts must be valid UTF-8 (sanitised at the program's boundary).
#pragma once

#include <string>
#include <string_view>

#include "core/format/template.h"

namespace quillon {

// The habits found in the sample text (each note's lines joined by line feeds, the notes
// joined by line feeds): patient term and opener, "denies", abbreviations (in the order of
// the abbreviation table), expression templates, side letters, slash pairs, hyphenated words.
// Empty text gives the plain layout's record with nothing learned.
Phrasing learnPhrasing(std::string_view sampleText);

// `sentence` rewritten with `tmpl.phrasing` for a section of role `role`: spoken
// introductions and the patient's name removed or replaced by the patient term, the opener
// and "denies" forms, learned expressions ("2x/wk"), abbreviations, slash pairs, hyphenated
// words and side letters; whitespace collapsed and trimmed. `patientName` may be empty.
std::string applyPhrasing(std::string_view sentence, std::string_view role, const Template& tmpl,
                          std::string_view patientName);

}  // namespace quillon
