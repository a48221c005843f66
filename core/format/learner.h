// The format learner: a Template built from a handful of the clinician's own notes, normally
// three. It finds the headings that recur (their order and roles), each section's bullets or
// sentences, usual length, opening values and repeated lines, the heading style, the header
// above the first section and the sign-off below the last, the date format, the number style
// and the wording habits.
//
// Every function here is pure, thread-safe and total: any text gives a result, and too little
// structure is reported in the template's `warnings`, never as a failure. Texts must be valid
// UTF-8 (sanitised at the program's boundary).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/format/template.h"
#include "core/text/document.h"

namespace quillon {

// Builds a complete new template from the notes, in upload order. With no kept heading the
// sections and heading style are the plain layout's and a warning says so; fewer than three
// notes add a warning too. `createdAt` is the current time. An empty list gives the plain
// layout's sections with both warnings.
Template learnFormat(const std::vector<ExtractedDocument>& notes);

// A line the learner weighed as a possible section heading and did not make one, with the
// reason in the clinician's words, so that a format that fell back to the plain layout can be
// put right.
struct ConsideredLine {
  std::string text;    // the line as written in the first note that has it
  int notes = 0;       // how many of the notes have it
  std::string reason;  // why it is no section ("appears in only one of the notes")

  bool operator==(const ConsideredLine&) const = default;
};

// learnFormat, also listing in `considered` (when given) the lines it weighed and rejected, in
// order of first appearance, at most kMaxConsideredLines of them.
Template learnFormat(const std::vector<ExtractedDocument>& notes,
                     std::vector<ConsideredLine>* considered);
inline constexpr size_t kMaxConsideredLines = 12;

// The repeated lines of one section. `bodies` holds, per note that has the section, its body
// lines (bullet markers may still be on them); `noteCount` is the number of sample notes, which
// decides `always`. Most frequent first; equal counts keep the order in which they were met.
//
// `patients` (parallel to `bodies`, or empty) names the patient of each note, "" when the note
// names none. A line is the practice's own only when notes of two patients have it: what one
// patient's notes repeat (their diagnosis, their exercises) belongs to that patient. A note
// without a name counts as a patient of its own.
std::vector<StockLine> findStockLines(const std::vector<std::vector<std::string>>& bodies,
                                      size_t noteCount,
                                      const std::vector<std::string>& patients = {});

// The header learned from, per note, the non-blank lines above its first section. Lines of
// labelled fields become "fields" lines; other lines of the longest list are kept as "static"
// lines only when another note has the same line (or there is only one note). Only a field the
// visit does not fill (the provider, a field of the clinic's own) keeps a value found in every
// note: a name, date of birth, date or visit number alike in all notes is one patient's, not
// the format's.
std::vector<HeaderLine> learnHeader(const std::vector<std::vector<std::string>>& linesPerNote);

struct HeaderFieldValue {
  std::string label;  // trimmed, as written
  std::string value;  // trimmed, possibly empty

  bool operator==(const HeaderFieldValue&) const = default;
};

// The labelled fields of one header line, left to right ("Patient: Liesel Brannock    DOB:
// 03/14/1979" gives Patient and DOB). A line without a "Label:" gives nothing.
std::vector<HeaderFieldValue> parseHeaderFields(std::string_view line);

// What a header label holds: "patient", "dob", "date", "visit", "provider" or "other".
std::string headerSlot(std::string_view label);

// The sign-off most notes share, dates replaced by "{date}"; empty when no note has one.
std::vector<std::string> learnSignoff(const std::vector<std::vector<std::string>>& signoffs);

// The date format the text uses most: "YYYY-MM-DD", "MM/DD/YYYY", "M/D/YYYY", "M/D/YY",
// "Month D, YYYY" or "Mon D, YYYY"; "MM/DD/YYYY" when the text holds no date.
std::string detectDateFormat(std::string_view text);

}  // namespace quillon
