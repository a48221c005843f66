// The pairing rules of checkValueFidelity, one row per case, and the plain-words texts.
#include "core/compose/fidelity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/measures/extract.h"

namespace quillon {
namespace {

struct Row {
  const char* dictated;  // text read with extractMeasures
  const char* written;
  std::vector<std::string> missing;  // the difference texts, in report order
  std::vector<std::string> changed;
  std::vector<std::string> added;
};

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
        checkValueFidelity(extractMeasures(row.dictated), extractMeasures(row.written));
    EXPECT_EQ(texts(report.missing), row.missing);
    EXPECT_EQ(texts(report.changed), row.changed);
    EXPECT_EQ(texts(report.added), row.added);
    EXPECT_EQ(report.clean(), row.missing.empty() && row.changed.empty() && row.added.empty());
  }
}

TEST(CheckValueFidelity, SummaryAndAuditDetail) {
  const std::vector<Measure> three = extractMeasures("Pain 6/10, NDI 30%, HR 72");
  FidelityReport clean = checkValueFidelity(three, three);
  EXPECT_EQ(fidelitySummary(clean), "All 3 values you dictated are in the note.");
  EXPECT_EQ(fidelityAuditDetail(clean), "values checked: 3 of 3");
  EXPECT_EQ(fidelitySummary(checkValueFidelity({three[0]}, {three[0]})),
            "The 1 value you dictated is in the note.");
  EXPECT_EQ(fidelitySummary(checkValueFidelity({}, {})), "No values were dictated.");

  const FidelityReport off = checkValueFidelity(three, extractMeasures("Pain 7/10, HR 72, RR 14"));
  EXPECT_EQ(fidelitySummary(off),
            "1 of 3 values you dictated are in the note as dictated. "
            "1 value in the note was not dictated.");
  EXPECT_EQ(fidelityAuditDetail(off), "values checked: 1 of 3");
  const Json json = fidelityReportToJson(off);
  EXPECT_EQ(json["dictated"], 3);
  EXPECT_EQ(json["matched"], 1);
  EXPECT_EQ(json["clean"], false);
  EXPECT_EQ(json["changed"][0]["text"], "Pain 6/10 \u2014 the note reads 7/10");
  EXPECT_EQ(json["changed"][0]["written"]["value"], 7);
}

}  // namespace
}  // namespace quillon
