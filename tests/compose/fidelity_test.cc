// The pairing rules of checkValueFidelity, one row per case, and the plain-words texts.
#include "core/compose/fidelity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/measures/extract.h"
#include "core/text/ledger.h"

namespace quillon {
namespace {

struct Row {
  const char* dictated;  // text read with extractMeasures
  const char* written;
  std::vector<std::string> missing;  // the difference texts, in report order
  std::vector<std::string> changed;
  std::vector<std::string> added;
};

// The pairing of values alone: texts read with extractMeasures, no numbers to compare.
struct ValuesOnly {
  std::vector<Measure> values;
  operator DictatedSide() const { return {values, {}}; }
  operator WrittenSide() const { return {values, {}}; }
};
ValuesOnly valuesOnly(const char* text) { return {extractMeasures(text)}; }

// Both readings of a dictation that is already clean text.
DictatedSide saidIn(std::string_view text) { return {extractMeasures(text), numbersSaid(text)}; }

std::vector<std::string> texts(const std::vector<ValueDifference>& diffs) {
  std::vector<std::string> out;
  for (const ValueDifference& d : diffs) out.push_back(d.text);
  return out;
}

TEST(CheckValueFidelity, PairsValuesByMeaning) {
  const std::vector<Row> rows = {
      // Written in another style, same meaning.
      {"cervical rotation to the left 60 degrees", "C-rot (L): 60 deg", {}, {}, {}},
      {"grip 4+/5 on the right", "Grip (R): 4+/5", {}, {}, {}},
      {"blood pressure 128/82", "BP 128/82 mmHg", {}, {}, {}},
      // A region word added in writing is not a loss.
      {"ROM: lateral flexion 30", "Cervical lateral flexion 30°", {}, {}, {}},
      // ... but a region dropped is a change of the measure, not of the number.
      {"Cervical lateral flexion 30°", "ROM: lateral flexion 30", {"Cervical Lateral Flexion 30° \u2014 not in the note"}, {}, {"Lateral Flexion 30° \u2014 in the note, not dictated"}},
      // Another number.
      {"at rest pain 2/10", "at rest pain 7/10", {}, {"Pain at rest 2/10 \u2014 the note reads 7/10"}, {}},
      {"BP 128/82", "BP 128/84", {}, {"Blood pressure 128/82 \u2014 the note reads 128/84"}, {}},
      {"right grip 4-/5", "right grip 4/5", {}, {"Right Grip Strength 4-/5 \u2014 the note reads 4/5"}, {}},
      // Another side or qualifier.
      {"C-rot (L): 60 deg", "C-rot (R): 60 deg", {}, {"Cervical Left Rotation 60° \u2014 the note reads Cervical Right Rotation 60°"}, {}},
      {"worst pain 8/10", "best pain 8/10", {}, {"Worst pain 8/10 \u2014 the note reads Best pain 8/10"}, {}},
      // Missing and added.
      {"Pain 6/10, NDI 30%", "Pain 6/10", {"Neck Disability Index 30% \u2014 not in the note"}, {}, {}},
      {"Pain 6/10", "Pain 6/10, HR 72", {}, {}, {"Heart rate 72 bpm \u2014 in the note, not dictated"}},
      // Duplicates count one by one: the same value said twice must be there twice.
      {"Pain 5/10 and later pain 5/10", "Pain 5/10", {"Pain 5/10 \u2014 not in the note"}, {}, {}},
      // An exact pair wins over an earlier near one: order in the note does not matter.
      {"C-flex 40 deg, C-flex 50 deg", "C-flex 50 deg, C-flex 40 deg", {}, {}, {}},
      {"", "", {}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.dictated) + " | " + row.written);
    const FidelityReport report =
        checkValueFidelity(valuesOnly(row.dictated), valuesOnly(row.written));
    EXPECT_EQ(texts(report.missing), row.missing);
    EXPECT_EQ(texts(report.changed), row.changed);
    EXPECT_EQ(texts(report.added), row.added);
    EXPECT_EQ(report.clean(), row.missing.empty() && row.changed.empty() && row.added.empty());
  }
}

TEST(CheckValueFidelity, SummaryAndAuditDetail) {
  const char* three = "Pain 6/10, NDI 30%, HR 72";
  FidelityReport clean = checkValueFidelity(saidIn(three), writtenSideOfText(three));
  EXPECT_EQ(fidelitySummary(clean), "All 3 values you dictated are in the note.");
  EXPECT_EQ(fidelityAuditDetail(clean), "values checked: 3 of 3 \u00b7 numbers checked: 3 of 3");
  EXPECT_EQ(fidelitySummary(checkValueFidelity(saidIn("Pain 6/10"), writtenSideOfText("Pain 6/10"))),
            "The 1 value you dictated is in the note.");
  EXPECT_EQ(fidelitySummary(checkValueFidelity(saidIn(""), writtenSideOfText(""))),
            "No values were dictated.");

  const FidelityReport off =
      checkValueFidelity(saidIn(three), writtenSideOfText("Pain 7/10, HR 72, RR 14"));
  // The lost 6 and 30 are told with their values, not a second time as numbers.
  EXPECT_EQ(fidelitySummary(off),
            "1 of 3 values you dictated are in the note as dictated. "
            "1 value in the note was not dictated.");
  EXPECT_EQ(fidelityAuditDetail(off), "values checked: 1 of 3 \u00b7 numbers checked: 1 of 3");
  const Json json = fidelityReportToJson(off);
  EXPECT_EQ(json["dictated"], 3);
  EXPECT_EQ(json["matched"], 1);
  EXPECT_EQ(json["numbers"]["said"], 3);
  EXPECT_EQ(json["numbers"]["matched"], 1);
  EXPECT_EQ(json["clean"], false);
  EXPECT_EQ(json["changed"][0]["text"], "Pain 6/10 \u2014 the note reads 7/10");
  EXPECT_EQ(json["changed"][0]["written"]["value"], 7);
}

// The numbers are read as text, so what the extractor does not read as a value still counts.
TEST(CheckValueFidelity, NumbersTheReaderDoesNotUnderstandAreStillChecked) {
  struct Row {
    const char* said;
    const char* written;
    std::vector<std::string> missing;
    std::vector<std::string> added;
    const char* summary;
  };
  const std::vector<Row> rows = {
      // The walk's distance is a value; its time is only a number.
      {"Walked 300 meters in 6 minutes.", "Walking Distance 300 m.",
       {"6 (from \"in 6 minutes\")"}, {},
       "1 of 1 value you dictated is in the note as dictated. 1 number you dictated is not in "
       "the note."},
      // A digit run cut short is caught from both sides.
      {"Pulse 1020.", "Pulse 102.", {"1020 (from \"Pulse 1020\")"},
       {"Heart rate 102 bpm \u2014 in the note, not dictated"},
       "1 number you dictated is not in the note. 1 value in the note was not dictated."},
      // A value the clinician wrote out from words the reader did not take as one is no
      // addition: 45 was said.
      {"Cervical rotation 60 degrees left and 45 going right.", "C-rot (L): 60 deg, C-rot (R): 45 deg",
       {}, {}, "The 1 value you dictated is in the note."},
      // But a value with a number nobody said is.
      {"Cervical rotation 60 degrees left.", "C-rot (L): 60 deg, C-rot (R): 45 deg", {},
       {"Cervical Right Rotation 45\u00b0 \u2014 in the note, not dictated"},
       "1 of 1 value you dictated is in the note as dictated. 1 value in the note was not "
       "dictated."},
      // The scale of a score is notation, not a number said.
      {"Pain 7", "Pain 7/10", {}, {}, "The 1 value you dictated is in the note."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.said) + " | " + row.written);
    const FidelityReport report = checkValueFidelity(saidIn(row.said), writtenSideOfText(row.written));
    EXPECT_EQ(texts(report.missing), row.missing);
    EXPECT_EQ(texts(report.added), row.added);
    EXPECT_EQ(fidelitySummary(report), row.summary);
  }
}

TEST(NoteNumbers, LeaveOutListMarkersAndLinesFromTheFormat) {
  EXPECT_EQ(noteNumbers("1. CMT C5, C6.\n2. E-stim x 12 min.", {}),
            (std::vector<std::string>{"5", "6", "12"}));
  // Not a numbered list: the numbers are the clinician's.
  EXPECT_EQ(noteNumbers("2. Reviewed.", {}), (std::vector<std::string>{"2"}));
  EXPECT_EQ(noteNumbers("Pain 4/10. Re-eval in 4 wks.", {"Re-eval in 4 wks."}),
            (std::vector<std::string>{"4"}));
}

}  // namespace
}  // namespace quillon
