// The words the speech engine is primed with: the clinical vocabulary (regions, motions,
// muscles) and the learned format's own headings, abbreviations and habitual words, so that
// "levator", "Spurling's" or "ther ex" are heard as the clinician writes them.
#pragma once

#include <string>

#include "core/format/template.h"

namespace quillon {

// A comma-separated word list of at most kMaxSpeechPromptChars characters. The format's own
// words come last: the engine keeps the end of a long prompt. Deterministic; never fails.
inline constexpr size_t kMaxSpeechPromptChars = 700;
std::string speechPrompt(const Template& tmpl);

}  // namespace quillon
