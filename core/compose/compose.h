// The note composer: turns one dictation into a visit note written in a clinician's format.
//
// composeNote cleans the dictation, routes each sentence to a template section (spoken
// lead-ins first, then weighted cue words), rewrites measured values in the clinician's
// number style, gathers sentences that hold nothing but values into the home section's value
// list, swaps dictated pieces for the clinician's own repeated lines ("standard wording"),
// applies the wording habits and fills in the header and sign-off.
//
// Everything here is pure and deterministic: no state survives a call, nothing is read from
// the store or the clock, and the same input gives the same note byte for byte. No function
// fails on any text; text that cannot be used is dropped.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/format/template.h"
#include "core/measures/measure.h"
#include "core/text/ledger.h"

namespace quillon {

// What the caller knows about the visit.
struct ComposeContext {
  std::string patientName;         // as stored, "Corwin Ashcombe"
  std::optional<std::string> dob;  // "YYYY-MM-DD"
  std::string dateOfService;       // "YYYY-MM-DD"
  int visitNumber = 0;             // 1 for the patient's first visit; 0 when unknown
  // Header label → the patient's carried value (filled when a note is finalized).
  std::map<std::string, std::string> carried;
};

namespace compose {

// One composed section. The visit store keeps its own record of the same shape; it lives in
// its own namespace here so that the composer does not depend on the store.
struct NoteSection {
  std::string key;      // the template section's key
  std::string heading;  // rendered with the section's position in the template
  std::string role;
  std::string body;  // bullets: one line per item joined by "\n"; prose: one paragraph; or ""
  std::vector<std::string> fromFormat;       // lines added because every sample note has them
  std::vector<std::string> standardWording;  // items that replaced a dictated piece
  int typicalWords = 0;                      // the template section's medianWords

  bool operator==(const NoteSection&) const = default;
};

}  // namespace compose

struct ComposeStats {
  int sentences = 0;  // sentences the dictation was split into
  int placed = 0;     // sentences placed, values-only sentences included
  int stockUsed = 0;  // dictated pieces replaced by standard wording
  int values = 0;     // measures found, duplicates included

  bool operator==(const ComposeStats&) const = default;
};

struct ComposedNote {
  std::vector<std::string> header;
  std::vector<compose::NoteSection> sections;  // one per template section, in template order
  std::vector<std::string> signoff;
  // Every measure found, in the order found, the first of each key only. Offsets are those of
  // the sentence each was found in; the visit stores them with start and end 0.
  std::vector<Measure> measures;
  // Every measure read in the dictation, duplicates included: what the note must still hold
  // (see fidelity.h). Not stored and not part of the note's JSON.
  std::vector<Measure> dictated;
  // Every number of the cleaned dictation, as text (ledger.h), in order: the note carries each
  // of them. Not stored and not part of the note's JSON.
  std::vector<SaidNumber> said;
  // Values the dictation states that no patient can have ("pulse 1020"), kept in the note as
  // said: the clinician should look at them. Not stored and not part of the note's JSON.
  std::vector<Measure> implausible;
  ComposeStats stats;

  bool operator==(const ComposedNote&) const = default;
};

// The note for `dictation` in `tmpl`. An empty dictation gives empty section bodies with the
// header and sign-off. Never fails.
//
// Invariant: the numbers of the note's section bodies, without the lines added from the
// format and a numbered list's markers (see noteNumbers in fidelity.h), are exactly the numbers
// of the cleaned dictation (`said`), as ledger.h counts them. Each sentence is written in the
// clinician's style only when what is written carries every number the sentence said;
// otherwise the sentence goes into its section as it was said. Values leave their sentence for
// a section's list of values only when the sentence says nothing else: no other word, and no
// side or body part that the values themselves do not name.
ComposedNote composeNote(std::string_view dictation, const Template& tmpl,
                         const ComposeContext& context);

// The header lines of the template filled from the context; `formattedDate` is the date of
// service already written in the template's date format. A template without header lines
// gives "Patient: <name>" and "Date of service: <date>".
std::vector<std::string> renderHeader(const Template& tmpl, const ComposeContext& context,
                                      std::string_view formattedDate);

// The first best stock line that says the same as `piece`, with its "{n}" slots filled by the
// piece's numbers in order; nothing when no line scores at least one half. A piece carrying a
// negative cue ("did not tolerate", "worse") never matches a line without one.
std::optional<std::string> matchStockLine(std::string_view piece,
                                          const std::vector<StockLine>& stock);

// The items of a dictated treatment sentence: a new item starts at each comma- or
// semicolon-separated part that opens with a treatment word ("e-stim", "ther ex", ...); other
// parts stay with the item before them. A sentence that yields one item is returned whole.
std::vector<std::string> splitTreatmentList(std::string_view sentence);

// True when `sentence` says nothing beyond its measures: once each measure's raw text is
// taken out, at most one content word other than the measure filler words is left. False
// for a sentence without measures.
bool isOnlyMeasures(std::string_view sentence, const std::vector<Measure>& measures);

// A section as plain text needs only its heading and body.
struct NoteTextSection {
  std::string_view heading;
  std::string_view body;
};

// The note as plain text ("Copy as text", the fingerprint taken at finalizing): the header
// block, each section with a non-blank body (the heading followed by a space and the body when
// `inlineHeadings` is set and the body is one line, else heading and body on separate lines),
// then the sign-off block, blocks separated by a blank line.
std::string renderNoteText(const std::vector<std::string>& header,
                           const std::vector<NoteTextSection>& sections,
                           const std::vector<std::string>& signoff, bool inlineHeadings);

// The same for any section record with `heading` and `body` (the composer's or the store's).
template <typename Section>
std::string renderNoteText(const std::vector<std::string>& header,
                           const std::vector<Section>& sections,
                           const std::vector<std::string>& signoff, bool inlineHeadings) {
  std::vector<NoteTextSection> views;
  views.reserve(sections.size());
  for (const Section& section : sections) views.push_back({section.heading, section.body});
  return renderNoteText(header, views, signoff, inlineHeadings);
}

inline std::string renderNoteText(const ComposedNote& note, bool inlineHeadings) {
  return renderNoteText(note.header, note.sections, note.signoff, inlineHeadings);
}

// The note as JSON: header, sections (every field), signoff, measures, stats.
Json composedSectionToJson(const compose::NoteSection& section);
Json composedNoteToJson(const ComposedNote& note);

}  // namespace quillon
