/*
 * Checks how measured values become trends. buildSeries gathers the measures of several visits by
 * key into series of points in visit order. meaningfulChange gives the smallest change that counts
 * for a kind and a base value, and classifyChange sets an earlier and a later value against it to
 * get direction, delta and explanation. Visits and values are built in memory, so the tests share
 * no state and can run in any order.
 */
#include "core/trends/series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/trends/measures.h"

namespace quillon {
namespace {

using testing::measure;

Measure flexion(double degrees) {
  return measure("rom.cervical.flexion", "rom", "Cervical Flexion", degrees, "deg");
}

std::vector<std::string> visitIds(const MeasureSeries& series) {
  std::vector<std::string> ids;
  for (const SeriesPoint& point : series.points) ids.push_back(point.visitId);
  return ids;
}

TEST(BuildSeriesTest, OrdersVisitsByDateThenNumberWithAnAbsentNumberFirst) {
  // v_late has number 1 and still comes last, so sorting by number alone would fail. Among the
  // three visits of 2026-05-04 the order is none, 2, 3.
  const std::vector<SeriesVisit> visits = {
      {"v_c", "2026-05-04", 3, {flexion(42)}},
      {"v_late", "2026-06-01", 1, {flexion(50)}},
      {"v_b", "2026-05-04", 2, {flexion(41)}},
      {"v_none", "2026-05-04", std::nullopt, {flexion(40)}},
  };
  const auto series = buildSeries(visits);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(visitIds(series[0]), (std::vector<std::string>{"v_none", "v_b", "v_c", "v_late"}));
  EXPECT_EQ(series[0].points[0].display, "40°");
  EXPECT_EQ(series[0].points[0].date, "2026-05-04");
  // The input keeps its order.
  EXPECT_EQ(visits[0].id, "v_c");
}

TEST(BuildSeriesTest, AKeyMeasuredTwiceInOneVisitKeepsTheLaterValueOnce) {
  Measure bp = measure("bp", "bp", "Blood Pressure", 132);
  bp.value2 = 84;
  Measure laterBp = bp;
  laterBp.value = 128;
  laterBp.value2 = 80;
  // A flexion stands between the two blood pressure readings of v_1, so finding the repeat cannot
  // depend on the two being neighbours. v_2 has no reading, and the series gets no point for it.
  const auto series = buildSeries({{"v_1", "2026-05-04", 1, {bp, flexion(35), laterBp}},
                                   {"v_2", "2026-05-11", 2, {flexion(40)}}});
  ASSERT_EQ(series.size(), 2u);
  // Listed by kind order: rom before bp.
  EXPECT_EQ(series[0].key, "rom.cervical.flexion");
  ASSERT_EQ(series[1].points.size(), 1u);
  EXPECT_EQ(series[1].points[0].value, 128);
  EXPECT_EQ(series[1].points[0].value2, 80);
  // The text comes from the later pair as well; a display left from the first reading would say
  // 132/84.
  EXPECT_EQ(series[1].points[0].display, "128/80");
}

TEST(BuildSeriesTest, ListsByKindOrderThenAlphabeticalLabelWithUnknownKindsFirst) {
  const auto series = buildSeries({{"v_1",
                                    "2026-05-04",
                                    1,
                                    {measure("hr", "hr", "Heart Rate", 72, "bpm"),
                                     measure("pain.worst", "pain", "Pain (worst)", 8),
                                     measure("rom.x", "rom", "cervical extension", 40, "deg"),
                                     measure("rom.y", "rom", "Cervical Flexion", 35, "deg"),
                                     measure("pain.current", "pain", "Pain", 6),
                                     measure("odd", "grip-dynamometer", "Grip", 30),
                                     measure("ndi", "ndi", "Neck Disability Index", 32, "%")}}});
  std::vector<std::string> labels;
  for (const auto& s : series) labels.push_back(s.label);
  // Case is ignored within a kind: compared byte by byte, the capital C of "Cervical Flexion"
  // would sort before the small c of "cervical extension".
  EXPECT_EQ(labels, (std::vector<std::string>{"Grip", "Pain", "Pain (worst)",
                                              "cervical extension", "Cervical Flexion",
                                              "Neck Disability Index", "Heart Rate"}));
}

TEST(BuildSeriesTest, TheLabelIsTheFirstOneSeenInVisitOrder) {
  Measure early = flexion(30);
  early.label = "Neck Flexion";
  // The May visit is passed second, so taking the label in input order would give "Cervical
  // Flexion".
  const auto series =
      buildSeries({{"v_2", "2026-06-01", 2, {flexion(40)}}, {"v_1", "2026-05-01", 1, {early}}});
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].label, "Neck Flexion");
}

TEST(MeaningfulChangeTest, ThresholdsPerKind) {
  struct Case {
    MeasureKind kind;
    double base;
    double expected;
  };
  // The range of motion and distance rows sit on both sides of a floor: a tenth of 40 is 4, so 5
  // applies, while a tenth of 120 gives 12; a tenth of 300 is 30, so 50 applies, while 900 gives
  // 90. Girth, heart rate and weight expect a twentieth of the base, as in 38 to 1.9.
  const Case cases[] = {
      {MeasureKind::kPain, 6, 2},        {MeasureKind::kOdi, 40, 10},
      {MeasureKind::kNdi, 30, 7.5},      {MeasureKind::kRom, 40, 5},
      {MeasureKind::kRom, 120, 12},      {MeasureKind::kStrength, 4, 0.3},
      {MeasureKind::kDistance, 300, 50}, {MeasureKind::kDistance, 900, 90},
      {MeasureKind::kGirth, 38, 1.9},    {MeasureKind::kHr, 72, 3.6},
      {MeasureKind::kTemp, 10, 1},       {MeasureKind::kWeight, 200, 10},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(meaningfulChange(c.kind, c.base), c.expected)
        << measureKindText(c.kind, "") << " " << c.base;
  }
}

TEST(ClassifyChangeTest, DirectionDeltaAndMeaning) {
  struct Case {
    MeasureKind kind;
    double earlier;
    double later;
    ChangeDirection dir;
    double delta;
    bool meaningful;
  };
  // The delta is later minus earlier, and a change equal to the threshold counts, as pain 6 to 4
  // shows. Strength 4 to 4.3 needs the one-decimal rounding first: in doubles 4.3 - 4 falls just
  // short of 0.3. Pain 5 to 5.04 rounds to 0 and so is the same. Heart rate has no better side, so
  // it is only changed.
  const Case cases[] = {
      {MeasureKind::kPain, 6, 4, ChangeDirection::kBetter, -2, true},
      {MeasureKind::kPain, 6, 5, ChangeDirection::kBetter, -1, false},
      {MeasureKind::kPain, 4, 6, ChangeDirection::kWorse, 2, true},
      {MeasureKind::kRom, 40, 44, ChangeDirection::kBetter, 4, false},
      {MeasureKind::kRom, 120, 135, ChangeDirection::kBetter, 15, true},
      {MeasureKind::kRom, 40, 35, ChangeDirection::kWorse, -5, true},
      {MeasureKind::kStrength, 4, 4.3, ChangeDirection::kBetter, 0.3, true},
      {MeasureKind::kStrength, 4.3, 3.7, ChangeDirection::kWorse, -0.6, true},
      {MeasureKind::kOdi, 40, 32, ChangeDirection::kBetter, -8, false},
      {MeasureKind::kNdi, 30, 22, ChangeDirection::kBetter, -8, true},
      {MeasureKind::kGirth, 38, 36.5, ChangeDirection::kBetter, -1.5, false},
      {MeasureKind::kDistance, 300, 360, ChangeDirection::kBetter, 60, true},
      {MeasureKind::kHr, 72, 80, ChangeDirection::kChanged, 8, true},
      {MeasureKind::kHr, 72, 72, ChangeDirection::kSame, 0, false},
      {MeasureKind::kPain, 5, 5.04, ChangeDirection::kSame, 0, false},
      // Halves round towards +∞ after the one-decimal cut.
      {MeasureKind::kGirth, 0.15, 0, ChangeDirection::kBetter, -0.1, false},
      {MeasureKind::kGirth, 0, 0.05, ChangeDirection::kWorse, 0.1, false},
  };
  for (const Case& c : cases) {
    const Change change = classifyChange(c.kind, c.earlier, c.later);
    EXPECT_EQ(change.dir, c.dir) << measureKindText(c.kind, "") << " " << c.earlier << " → "
                                 << c.later;
    EXPECT_DOUBLE_EQ(change.delta, c.delta)
        << measureKindText(c.kind, "") << " " << c.earlier << " → " << c.later;
    EXPECT_EQ(change.meaningful, c.meaningful)
        << measureKindText(c.kind, "") << " " << c.earlier << " → " << c.later;
  }
}

TEST(ClassifyChangeTest, AChangeTooSmallToCountSaysWhyInOneWayForEveryMeasure) {
  struct Case {
    MeasureKind kind;
    double earlier;
    double later;
    std::string why;
  };
  // The limit is worked out from the earlier value: blood pressure 128 gives 6.4, and the step to
  // 130 is only 2.
  const std::vector<Case> cases = {
      {MeasureKind::kPain, 6, 5, "within normal variation: a change of less than 2 points is not counted"},
      {MeasureKind::kRom, 40, 44, "within normal variation: a change of less than 5° is not counted"},
      {MeasureKind::kRom, 120, 130, "within normal variation: a change of less than 12° is not counted"},
      {MeasureKind::kOdi, 40, 32, "within normal variation: a change of less than 10 points is not counted"},
      {MeasureKind::kGirth, 38, 36.5, "within normal variation: a change of less than 1.9 is not counted"},
      {MeasureKind::kBp, 128, 130, "within normal variation: a change of less than 6.4 is not counted"},
      // Counted, or no change at all: nothing to explain.
      {MeasureKind::kPain, 6, 4, ""},
      {MeasureKind::kStrength, 4, 4.3, ""},
      {MeasureKind::kPain, 5, 5, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyChange(c.kind, c.earlier, c.later).why, c.why)
        << measureKindText(c.kind, "") << " " << c.earlier << " → " << c.later;
  }
}

// Strength is told in steps of the grading scale, where 5 has no minus: 4+ to 5 is one step.
TEST(ClassifyChangeTest, StrengthChangesAreToldInGradeSteps) {
  struct Case {
    double earlier;
    double later;
    const char* steps;
  };
  // Eleven steps from 0 to 5 mean twelve grades. The count has no sign: 4.3 to 3.7 passes 4 and is
  // two steps, with the direction left to dir. A value that is no grade gives an empty text, not
  // an estimate.
  const Case cases[] = {
      {4, 4.3, "one grade step"},   {4.3, 5, "one grade step"},   {3, 4, "three grade steps"},
      {4.3, 3.7, "two grade steps"}, {0, 5, "eleven grade steps"}, {1.3, 2, ""},  // 1+ is off the scale
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyChange(MeasureKind::kStrength, c.earlier, c.later).steps, c.steps)
        << c.earlier << " → " << c.later;
  }
  EXPECT_EQ(classifyChange(MeasureKind::kPain, 4, 5).steps, "");
  EXPECT_EQ(changeToJson(classifyChange(MeasureKind::kStrength, 4, 4.3))["steps"], "one grade step");
  // The field is left out of the JSON, not written empty, so a reader must test for its presence.
  EXPECT_FALSE(changeToJson(classifyChange(MeasureKind::kRom, 40, 50)).contains("steps"));
}

TEST(ClassifyChangeTest, ASameChangeIsPositiveZero) {
  const Change change = classifyChange(MeasureKind::kPain, 5, 4.96);
  EXPECT_EQ(change.dir, ChangeDirection::kSame);
  // The raw -0.04 can round to negative zero, which compares equal to 0 and would pass an equality
  // check but print as -0.
  EXPECT_FALSE(std::signbit(change.delta));
}

}  // namespace
}  // namespace quillon
