// Section roles: what kind of content a note section holds, and the recognisers built on them.
//
// A role is one of ten lower-case names, the same names a Template stores in
// TemplateSection::role: "complaint", "subjective", "vitals", "objective", "treatment",
// "assessment", "plan", "hep", "goals", "other". Roles relate a clinician's own headings
// ("INTERVAL HISTORY") to dictated content, and send each dictated sentence to a section:
//   - headingRole: heading text → role (learning a format);
//   - sentenceRoleScores / bestSentenceRole: weighted cue words in a sentence (composing);
//   - spokenLeadIn: "Assessment, ..." / "On exam, ..." at the start of a dictated sentence;
//   - sectionForRole: role → section of a template, through the role's fallbacks.
// findHeadingCandidates inspects the lines of one sample note for possible headings.
//
// Every function is pure, thread-safe and total: any text, empty or huge, gives a result.
// Texts must be valid UTF-8 (sanitised at the program's boundary).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/regex.h"
#include "core/format/template.h"
#include "core/text/document.h"

namespace quillon {

// The ten roles in their fixed order (the order of the cue table and of the your-format list).
inline constexpr std::array<std::string_view, 10> kSectionRoles = {
    "complaint", "subjective", "vitals", "objective", "treatment",
    "assessment", "plan", "hep", "goals", "other"};

bool isSectionRole(std::string_view role);

// The label the your-format screen shows ("Reason for visit", "History / subjective", …);
// "" for a name that is not a role.
std::string_view roleLabel(std::string_view role);

// The roles tried, in order, when a template has no section of `role`; empty for a name that
// is not a role.
const std::vector<std::string_view>& roleFallbacks(std::string_view role);

// The role a heading names ("Interval history" → "subjective"), or nothing. Never "other".
std::optional<std::string> headingRole(std::string_view heading);

struct RoleScore {
  std::string role;
  double score = 0;

  bool operator==(const RoleScore&) const = default;
};

// Cue-word scores of a sentence: one entry per role with a positive score, in cue-table order
// (complaint, subjective, objective, vitals, treatment, assessment, plan, hep, goals).
std::vector<RoleScore> sentenceRoleScores(std::string_view sentence);

// The role with the highest score; ties go to the role earlier in the cue table. A sentence
// without any cue gives `fallback` with score 0.
RoleScore bestSentenceRole(std::string_view sentence, std::string_view fallback);

struct SpokenLeadIn {
  std::string role;
  std::string rest;  // the sentence after the lead-in, trimmed (or the whole trimmed sentence)

  bool operator==(const SpokenLeadIn&) const = default;
};

// A dictated section lead-in at the start of the sentence ("On exam, ..."), or nothing.
// "Plan to ..." and "Treatment was/is ..." keep the whole sentence as the rest.
std::optional<SpokenLeadIn> spokenLeadIn(std::string_view sentence);

// Index of the section a role's content goes to: the first section with the role, else the
// first section with the first fallback role that the template has, else the last section.
// Nothing only when the template has no sections.
std::optional<size_t> sectionIndexForRole(std::string_view role, const Template& tmpl);
// The same section, or nullptr when the template has no sections. Points into `tmpl`.
const TemplateSection* sectionForRole(std::string_view role, const Template& tmpl);

// Heading key: lower case, without "#" marks, numbering, trailing "."/":" and punctuation
// other than "/" and "&", whitespace collapsed ("1. REASON FOR VISIT:" → "reason for visit").
std::string headingKey(std::string_view heading);

// Heading as displayed: without "#" marks, numbering (capital roman numerals and letters only)
// and trailing colon ("1. REASON FOR VISIT:" → "REASON FOR VISIT").
std::string headingText(std::string_view heading);

// At least two ASCII letters, all of them capitals (other characters are ignored).
bool isAllCaps(std::string_view text);

// True when measured values (extractMeasures) make up more than 45% of the text, counted after
// its leading whitespace and "-", "•", "*" ("C-flex: 40 deg" is; a sentence about pain is not).
bool isMostlyMeasures(std::string_view text);

// One possible section heading in one sample note.
struct HeadingCandidate {
  size_t line = 0;                        // 0-based index of the line in the note
  std::string key;                        // headingKey; the learner ignores an empty key
  std::string raw;                        // the trimmed line
  std::optional<std::string> inlineBody;  // text after "Label:" on the same line
  bool own = false;                       // the heading stands alone on its line
  bool strong = false;  // bold, heading-styled, "#"-marked or all capitals

  bool operator==(const HeadingCandidate&) const = default;
};

// The heading candidates of one note's lines, in line order. Header-field labels ("Patient:",
// "DOB:"), bullet lines and lines that are mostly measures are never candidates.
std::vector<HeadingCandidate> findHeadingCandidates(const std::vector<ExtractedLine>& lines);

// The line patterns of heading recognition, shared with the format learner. Case-sensitive.
//   bulletMarkerPattern: group 1 is the marker ("-", "•", "*", "·", "–", "▪", "◦", "►", or one
//     or two digits with "." or ")" before whitespace).
//   numberedLinePattern: groups 1+2 arabic number and "."/")", 3 roman numeral, 4 letter A–H,
//     5 the text.
//   inlineLabelPattern: group 1 the label (shortest), group 2 the text after ": ".
const Regex& bulletMarkerPattern();
const Regex& numberedLinePattern();
const Regex& inlineLabelPattern();

// True when the whole (trimmed) label is a note-header field label ("Patient", "DOB",
// "Visit #"), case-insensitive; such a label is never a section heading.
bool isHeaderFieldLabel(std::string_view label);

}  // namespace quillon
