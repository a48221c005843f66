// Value fidelity: whether every value read in a dictation is in the note written from it, with
// the same meaning.
//
// Both sides are lists of measures as the extractor reads them (the dictation's, duplicates
// included, and the note's, read from its section bodies as they stand). The check pairs them
// by meaning, never by position or raw text, so a value written in the clinician's style
// ("C-rot (L): 60 deg" for "rotation to the left sixty degrees") is the same value.
//
// Rules, applied in this order; each pass pairs every still-unpaired dictated value, in
// dictation order, with the first still-unpaired note value that qualifies:
//   1. Same value: same kind, region, motion, muscle, qualifier and side, and the same number.
//   2. Same value with a region the writing added: as 1, except that a dictated value without
//      a body region (range of motion "unspecified", girth without one) pairs with a note value
//      that names one ("lateral flexion 30" written "Cervical lateral flexion 30°").
//   3. Changed number: as 2, but another number.
//   4. Changed side or qualifier: same kind, region (as in 2), motion and muscle; another
//      side or qualifier (the number may differ too).
//   5. Unpaired dictated values are missing from the note; unpaired note values were added.
// "The same number" compares value and unit, the diastolic value of a blood pressure and the
// written grade of a strength value (4+ and 4.3 are one grade). Text that carries no measure
// is not looked at: a value the clinician writes in words the extractor cannot read is
// "missing", which is the safe direction.
//
// Everything here is pure and never fails; empty lists give a clean report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/measures/measure.h"

namespace quillon {

struct ValueDifference {
  std::string change;                  // "missing", "changed" or "added"
  std::optional<Measure> dictated;     // absent for "added"
  std::optional<Measure> written;      // absent for "missing"
  std::string text;                    // the difference in plain words, see fidelityLine
};

struct FidelityReport {
  int dictated = 0;  // values read in the dictation
  int matched = 0;   // of those, the ones found in the note with the same meaning
  std::vector<ValueDifference> missing;
  std::vector<ValueDifference> changed;
  std::vector<ValueDifference> added;

  bool clean() const { return missing.empty() && changed.empty() && added.empty(); }
};

FidelityReport checkValueFidelity(const std::vector<Measure>& dictated,
                                  const std::vector<Measure>& written);

// Every value of a note as it stands: the section bodies joined by line breaks and read once,
// duplicates kept. `Section` is any record with a `body`.
template <typename Section>
std::vector<Measure> noteValues(const std::vector<Section>& sections);
std::vector<Measure> noteValuesOfText(const std::string& bodies);

template <typename Section>
std::vector<Measure> noteValues(const std::vector<Section>& sections) {
  std::string text;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) text += '\n';
    text += sections[i].body;
  }
  return noteValuesOfText(text);
}

// The value as a clinician names it: "Pain at rest 2/10", "Worst pain 8/10",
// "Cervical Left Rotation 60°", "Left Grip Strength 4+/5", "Blood pressure 128/82".
std::string plainValue(const Measure& measure);

// The summary line: "All 14 values you dictated are in the note." when clean (one value:
// "The 1 value you dictated is in the note."; none: "No values were dictated."), else
// "12 of 14 values you dictated are in the note as dictated." with the added ones counted
// after it when there are any ("1 value in the note was not dictated.").
std::string fidelitySummary(const FidelityReport& report);

// The report as JSON: dictated, matched, clean, summary, and missing / changed / added, each
// a list of {text, dictated?, written?} with the measures as stored records.
Json fidelityReportToJson(const FidelityReport& report);

// The detail of the "finalized" audit entry: "values checked: 14 of 14".
std::string fidelityAuditDetail(const FidelityReport& report);

}  // namespace quillon
