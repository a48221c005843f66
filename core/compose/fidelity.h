// Value fidelity: whether every value and every number said in a dictation is in the note
// written from it, with the same meaning.
//
// The check looks at each side twice. Values: lists of measures as the extractor reads them
// (the dictation's, duplicates included, and the note's, read from its section bodies as they
// stand), paired by meaning, never by position or raw text, so a value written in the
// clinician's style ("C-rot (L): 60 deg" for "rotation to the left sixty degrees") is the same
// value. Numbers: the dictation's numbers as text (core/text/ledger.h) against the note's, so a
// number the extractor does not understand ("and 35 left" when only the first side was read)
// is still missed when the note lost it; the two readings share no blind spot.
//
// Rules for values, applied in this order; each pass pairs every still-unpaired dictated value,
// in dictation order, with the first still-unpaired note value that qualifies:
//   1. Same value: same kind, region, motion, muscle, qualifier and side, and the same number.
//   2. Same value with a region the writing added: as 1, except that a dictated value without
//      a body region (range of motion "unspecified", girth without one) pairs with a note value
//      that names one ("lateral flexion 30" written "Cervical lateral flexion 30°").
//   3. Changed number: as 2, but another number.
//   4. Changed side or qualifier: same kind, region (as in 2), motion and muscle; another
//      side or qualifier (the number may differ too).
//   5. Unpaired dictated values are missing from the note; unpaired note values were added,
//      except one whose numbers the dictation said in words the extractor did not read as a
//      value (a clinician who writes out "L 35°" that the reader missed in "and 35 left" is not
//      told that it was not dictated).
// "The same number" compares value and unit, the diastolic value of a blood pressure and the
// written grade of a strength value (4+ and 4.3 are one grade).
//
// Rules for numbers: each number the dictation said, in order, is paired with one equal number
// of the note; one without a pair is missing. A missing number that belongs to a missing or
// changed value is told once, with that value; any other is told with the words it was said
// in: "35 (from "and 35 left")". Numbers of the lines added from the format and a numbered
// list's markers are not the note's own (see noteNumbers).
//
// Everything here is pure and never fails; empty sides give a clean report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/compose/compose.h"
#include "core/measures/measure.h"
#include "core/text/ledger.h"

namespace quillon {

struct ValueDifference {
  std::string change;                  // "missing", "changed" or "added"
  std::optional<Measure> dictated;     // absent for "added" and for a number
  std::optional<Measure> written;      // absent for "missing"
  std::optional<std::string> number;   // a missing number that no value accounts for: "35"
  std::string text;                    // the difference in plain words
};

struct FidelityReport {
  int dictated = 0;  // values read in the dictation
  int matched = 0;   // of those, the ones found in the note with the same meaning
  int numbersSaid = 0;     // numbers of the dictation, as text
  int numbersMatched = 0;  // of those, the ones the note carries
  std::vector<ValueDifference> missing;  // values, then numbers no value accounts for
  std::vector<ValueDifference> changed;
  std::vector<ValueDifference> added;
  // Values said that no patient can have, kept in the note as said: to be looked at, whether
  // or not the note is clean. Only `dictated` and `text` are set.
  std::vector<ValueDifference> review;

  bool clean() const { return missing.empty() && changed.empty() && added.empty(); }
};

// What the dictation said: its values as read and its numbers as text.
struct DictatedSide {
  std::vector<Measure> values;
  std::vector<SaidNumber> numbers;
  std::vector<Measure> implausible;  // see readMeasures
};

// What the note holds: its values as read and its own numbers as text.
struct WrittenSide {
  std::vector<Measure> values;
  std::vector<std::string> numbers;
};

FidelityReport checkValueFidelity(const DictatedSide& dictated, const WrittenSide& written);

// The dictation's side of a composed note.
DictatedSide dictatedSide(const ComposedNote& note);

// A note as it stands, as `Section` records with `body` and `fromFormat`: its values, read once
// from the bodies joined by line breaks (duplicates kept), and its own numbers.
template <typename Section>
WrittenSide writtenSide(const std::vector<Section>& sections);
// A note that is plain text: every value and number of it.
WrittenSide writtenSideOfText(std::string_view text);
// Every value of a note's text, read once, duplicates kept.
std::vector<Measure> noteValuesOfText(std::string_view text);

// The numbers of a section body that are the note's own: a numbered list's markers ("1.",
// "2." opening its lines in order) and the numbers of `fromFormat` lines found in it are not.
std::vector<std::string> noteNumbers(std::string_view body,
                                     const std::vector<std::string>& fromFormat);

template <typename Section>
WrittenSide writtenSide(const std::vector<Section>& sections) {
  std::string text;
  WrittenSide side;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) text += '\n';
    text += sections[i].body;
    std::vector<std::string> numbers = noteNumbers(sections[i].body, sections[i].fromFormat);
    side.numbers.insert(side.numbers.end(), numbers.begin(), numbers.end());
  }
  side.values = noteValuesOfText(text);
  return side;
}

// The value as a clinician names it: "Pain at rest 2/10", "Worst pain 8/10",
// "Cervical Left Rotation 60°", "Left Grip Strength 4+/5", "Blood pressure 128/82".
std::string plainValue(const Measure& measure);

// The summary line: "All 14 values you dictated are in the note." when clean (one value:
// "The 1 value you dictated is in the note."; none: "No values were dictated."), else
// "12 of 14 values you dictated are in the note as dictated." with the numbers that no value
// accounts for ("1 number you dictated is not in the note.") and the added values ("1 value in
// the note was not dictated.") counted after it when there are any.
std::string fidelitySummary(const FidelityReport& report);

// The report as JSON: dictated, matched, numbers {said, matched}, clean, summary, and missing /
// changed / added / review, each a list of {text, dictated?, written?, number?} with the
// measures as stored records. A review line reads "Pulse 1020 is no possible heart rate; the
// note keeps it as said."
Json fidelityReportToJson(const FidelityReport& report);

// The detail of the "finalized" audit entry: "values checked: 14 of 14 · numbers checked: 31
// of 31".
std::string fidelityAuditDetail(const FidelityReport& report);

}  // namespace quillon
