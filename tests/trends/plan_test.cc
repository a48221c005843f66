/*
 * Checks the suggestions that suggestPlan draws from a patient's visits: the lines offered for the
 * next plan and the basis that explains them. Each test builds visits from small measure helpers,
 * passes them in with a date formatter, and compares the resulting text word for word, so a change
 * of wording, punctuation or order fails here. The cases move from a full worked example to the
 * empty and single-visit inputs, then to the trend verdicts (worsened, levelled off), the reading
 * of free plan text, the visit count and the screening cues.
 */
#include "core/trends/plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format/template.h"
#include "core/text/review.h"
#include "tests/trends/measures.h"

namespace quillon {
namespace {

using testing::measure;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Current and worst pain share the kind "pain" but have different keys, and the worked example
// expects them reported as two separate values.
Measure pain(double v) { return measure("pain.current", "pain", "Pain", v, "/10"); }
Measure worstPain(double v) { return measure("pain.worst", "pain", "Pain (worst)", v, "/10"); }
// `motion` is the tail of the key and carries the side where there is one: "rotation.L" gives
// "rom.cervical.rotation.L". The unit is stored as "deg", while the expected texts show it as "°".
Measure rom(const char* motion, const char* label, double v) {
  return measure(std::string("rom.cervical.") + motion, "rom", label, v, "deg");
}
Measure ndi(double v) { return measure("ndi", "ndi", "Neck Disability Index", v, "%"); }
// The grade is the text a reader sees, the number is what can be compared: 4.3 with grade "4+" is
// expected to print as "4+/5", not "4.3/5".
Measure grip(double v, const char* grade) {
  Measure m = measure("strength.grip.R", "strength", "Right Grip Strength", v, "/5");
  m.grade = grade;
  return m;
}

// Leaving out `planText` means the visit has no plan text at all. The transcript is not a
// parameter; a test that needs one sets it on the returned visit.
PlanInputVisit visit(std::string id, std::string date, int number, std::vector<Measure> measures,
                     std::optional<std::string> planText = std::nullopt) {
  PlanInputVisit v;
  v.id = std::move(id);
  v.date = std::move(date);
  v.visitNumber = number;
  v.measures = std::move(measures);
  v.planText = std::move(planText);
  return v;
}

// Handed to suggestPlan as its date formatter. Visits carry dates as YYYY-MM-DD, and this is why
// the expected lines read 08/25/2026.
std::string usDate(std::string_view date) { return formatDate(date, "MM/DD/YYYY"); }

TEST(SuggestPlanTest, WorkedExampleOfTwoNeckVisits) {
  const std::vector<PlanInputVisit> visits = {
      visit("v_1", "2026-05-04", 1,
            {pain(7), worstPain(9), rom("flexion", "Cervical Flexion", 30),
             rom("extension", "Cervical Extension", 35),
             rom("rotation.L", "Cervical Left Rotation", 45),
             rom("rotation.R", "Cervical Right Rotation", 40), ndi(44)}),
      visit("v_2", "2026-07-28", 2,
            {pain(5), worstPain(7), rom("flexion", "Cervical Flexion", 40),
             rom("extension", "Cervical Extension", 45),
             rom("rotation.L", "Cervical Left Rotation", 60),
             rom("rotation.R", "Cervical Right Rotation", 55), ndi(30)},
            "Continue care 2x/wk x 4 wks. HEP reviewed: chin tucks 2x10, 2x/day. Re-eval in 4 wks."),
  };
  // The due date is four weeks after the visit that asked for it: 07/28 plus 28 days is 08/25. The
  // total is 2 a week times 4 weeks, so 8. The "2x/day" of the exercises must not be taken for the
  // visit frequency. Values come out in a fixed order, not as entered: extension is listed before
  // flexion although flexion was given first.
  const PlanSuggestion plan = suggestPlan(visits, usDate);
  EXPECT_THAT(plan.lines,
              ElementsAre("Continue the current plan at 2x/wk. Progress the home program as "
                          "tolerated.",
                          "Re-evaluation due by 08/25/2026.",
                          "Visit 2 of 8 in the current plan (2x/wk for 4 weeks).",
                          "Recheck: Pain, Pain (worst), Cervical Extension, Cervical Flexion, "
                          "Cervical Left Rotation, Cervical Right Rotation, Neck Disability "
                          "Index.",
                          "Review home program: chin tucks 2x10, 2x/day."));
  EXPECT_THAT(plan.basis,
              ElementsAre("Meaningful improvement: Pain 7/10 to 5/10; Pain (worst) 9/10 to 7/10; "
                          "Cervical Extension 35° to 45°; Cervical Flexion 30° to 40°; Cervical "
                          "Left Rotation 45° to 60°; Cervical Right Rotation 40° to 55°; Neck "
                          "Disability Index 44% to 30%.",
                          "Your plan on 07/28/2026 said re-evaluate in 4 weeks.",
                          "Counted from the visit where the current frequency was set."));
  // The order of the input does not matter.
  EXPECT_EQ(suggestPlan({visits[1], visits[0]}, usDate), plan);
}

TEST(SuggestPlanTest, NoVisitsAndASingleVisit) {
  // No visits is a valid input: it gives one line of guidance and an empty basis, not an empty
  // suggestion.
  const PlanSuggestion none = suggestPlan({}, usDate);
  EXPECT_THAT(none.lines, ElementsAre("Record a visit first."));
  EXPECT_THAT(none.basis, IsEmpty());

  const PlanSuggestion bare = suggestPlan({visit("v_1", "2026-05-04", 1, {})}, usDate);
  EXPECT_THAT(bare.lines, ElementsAre("Continue the current plan."));
  EXPECT_THAT(bare.basis, ElementsAre("Only one visit on record, so there is no trend yet."));

  // Heart rate is recorded beside pain but must not show up under "Recheck", which names Pain
  // alone.
  Measure hr = measure("hr", "hr", "Heart Rate", 72, "bpm");
  const PlanSuggestion one = suggestPlan({visit("v_1", "2026-05-04", 1, {hr, pain(6)})}, usDate);
  EXPECT_THAT(one.lines, ElementsAre("Continue the current plan.", "Recheck: Pain."));
}

// Pain rises by 2 while flexion gains 15°, a gain well beyond the 10° that counts as meaningful in
// the worked example. The worsening still decides both the main line and the basis, and the basis
// does not mention the gain.
TEST(SuggestPlanTest, AWorsenedValueOutweighsAnImprovedOne) {
  const PlanSuggestion plan = suggestPlan(
      {visit("v_1", "2026-05-04", 1, {pain(6), rom("flexion", "Cervical Flexion", 30)}),
       visit("v_2", "2026-05-11", 2, {pain(8), rom("flexion", "Cervical Flexion", 45)})},
      usDate);
  ASSERT_FALSE(plan.lines.empty());
  EXPECT_EQ(plan.lines[0],
            "Reassess before treating: Pain 6/10 to 8/10. Consider changing the approach or "
            "re-examining.");
  EXPECT_THAT(plan.basis, ElementsAre("A tracked value moved the wrong way by more than a "
                                      "meaningful-change margin."));
}

// Steps of 2° and 1° are too small to count as change. It takes three such visits to be called
// levelled off; the same first two values alone give the neutral basis checked at the end.
TEST(SuggestPlanTest, ThreeVisitsWithoutAMeaningfulChangeHaveLevelledOff) {
  const PlanSuggestion plan =
      suggestPlan({visit("v_1", "2026-05-04", 1, {rom("flexion", "Cervical Flexion", 40)}),
                   visit("v_2", "2026-05-11", 2, {rom("flexion", "Cervical Flexion", 42)}),
                   visit("v_3", "2026-05-18", 3, {rom("flexion", "Cervical Flexion", 41)})},
                  usDate);
  EXPECT_THAT(plan.lines, ElementsAre("Progress has levelled off: Cervical Flexion (40°, 42°, "
                                      "41°). Consider a re-evaluation or a change in approach.",
                                      "Recheck: Cervical Flexion."));
  EXPECT_THAT(plan.basis, ElementsAre("Three visits in a row without a meaningful change."));

  // Two visits without a change are no trend either way.
  const PlanSuggestion two =
      suggestPlan({visit("v_1", "2026-05-04", 1, {rom("flexion", "Cervical Flexion", 40)}),
                   visit("v_2", "2026-05-11", 2, {rom("flexion", "Cervical Flexion", 42)})},
                  usDate);
  EXPECT_THAT(two.basis, ElementsAre("No meaningful change either way yet."));
}

// Every case is a single visit without measures, so whatever follows the first line and first
// basis entry comes from the plan text. "HEP:" is dropped as a label, while a home program written
// as a sentence is kept whole, without its neighbours. A course of 0 weeks yields no visit count.
TEST(SuggestPlanTest, PlanTextReadings) {
  struct Case {
    const char* planText;
    std::vector<std::string> extraLines;  // after the main line
    std::vector<std::string> extraBasis;  // after the main basis
  };
  const Case cases[] = {
      {"Re-eval in 6 visits",
       {"Re-evaluation due after 6 visits from 08/10/2026."},
       {"Your plan on 08/10/2026 set a re-evaluation by visit count."}},
      {"Continue 3 times a week for 6 weeks.",
       {"Visit 2 of 18 in the current plan (3x/wk for 6 weeks)."},
       {"Counted from the visit where the current frequency was set."}},
      {"Treat 2x weekly x 0 wks.", {}, {}},
      {"HEP: bridges.", {"Review home program: bridges."}, {}},
      {"Gait training. Progress home exercise program with step-ups. Re-evaluate at 2 weeks",
       {"Re-evaluation due by 08/24/2026.",
        "Review home program: Progress home exercise program with step-ups."},
       {"Your plan on 08/10/2026 said re-evaluate in 2 weeks."}},
  };
  for (const Case& c : cases) {
    const PlanSuggestion plan =
        suggestPlan({visit("v_1", "2026-08-10", 1, {}, std::string(c.planText))}, usDate);
    // These must stop the test rather than just record a failure: the tails below start at begin()
    // + 1, which is undefined for an empty vector.
    ASSERT_FALSE(plan.lines.empty()) << c.planText;
    ASSERT_FALSE(plan.basis.empty()) << c.planText;
    std::vector<std::string> tailLines(plan.lines.begin() + 1, plan.lines.end());
    std::vector<std::string> tailBasis(plan.basis.begin() + 1, plan.basis.end());
    EXPECT_EQ(tailLines, c.extraLines) << c.planText;
    EXPECT_EQ(tailBasis, c.extraBasis) << c.planText;
  }
}

// Visits 3 to 5 have no plan text, so the 2x/wk of visit 2 stays in force and replaces the 3x/wk
// of visit 1.
TEST(SuggestPlanTest, FrequencyFromTheLatestPlanTextCountsVisitsSinceItWasSet) {
  const PlanSuggestion plan = suggestPlan(
      {visit("v_1", "2026-05-04", 1, {}, std::string("3x/wk x 2 wks")),
       visit("v_2", "2026-05-06", 2, {}, std::string("2x/wk x 2 wks")),
       visit("v_3", "2026-05-08", 3, {}),
       visit("v_4", "2026-05-11", 4, {}), visit("v_5", "2026-05-13", 5, {})},
      usDate);
  EXPECT_THAT(plan.lines, ElementsAre("Continue the current plan at 2x/wk.",
                                      // Visits 2 to 5 are on or after the plan was set; the
                                      // count stops at the plan's total.
                                      "Visit 4 of 4 in the current plan (2x/wk for 2 weeks)."));
}

// Two visits on one day (a second note the same day, or an earlier visit dated the plan's day)
// counted by date alone made "Visit 3 of 4" right after the plan was set.
TEST(SuggestPlanTest, VisitCountFollowsTheOrderOfVisitsNotTheirDates) {
  // The number names the coming visit: those from the plan's own visit onward, plus one. A plan
  // set at the last visit therefore gives 2, and one further visit gives 3, whether or not the
  // dates are equal.
  const struct {
    const char* what;
    std::vector<PlanInputVisit> visits;
    const char* expected;
  } cases[] = {
      {"an earlier visit of the plan's day",
       {visit("v_1", "2026-05-04", 1, {}),
        visit("v_2", "2026-05-04", 2, {}, std::string("2x/wk x 2 wks"))},
       "Visit 2 of 4 in the current plan (2x/wk for 2 weeks)."},
      {"a second note the day the plan was set",
       {visit("v_1", "2026-05-04", 1, {}, std::string("2x/wk x 2 wks")),
        visit("v_2", "2026-05-04", 2, {})},
       "Visit 3 of 4 in the current plan (2x/wk for 2 weeks)."},
      {"visits on different days",
       {visit("v_1", "2026-05-01", 1, {}),
        visit("v_2", "2026-05-04", 2, {}, std::string("2x/wk x 2 wks")),
        visit("v_3", "2026-05-06", 3, {})},
       "Visit 3 of 4 in the current plan (2x/wk for 2 weeks)."},
  };
  for (const auto& c : cases) {
    const PlanSuggestion plan = suggestPlan(c.visits, usDate);
    // Contains leaves the other lines free, so these cases pin the count alone.
    EXPECT_THAT(plan.lines, ::testing::Contains(c.expected)) << c.what;
  }
}

TEST(SuggestPlanTest, OpenStrengthDeficitsAndScreeningCues) {
  PlanInputVisit last = visit("v_2", "2026-05-11", 2, {grip(4.3, "4+")});
  last.transcript = "Grip is better. She has numbness in the right hand at night.";
  // The expected screening lines are built from the flags reviewFlags finds in the same
  // transcript, so rewording a rule does not break this test. The assertion below keeps the loop
  // from passing with nothing to check.
  const std::vector<ReviewFlag> flags = reviewFlags(*last.transcript);
  ASSERT_FALSE(flags.empty());

  const PlanSuggestion plan =
      suggestPlan({visit("v_1", "2026-05-04", 1, {grip(4, "4")}), last}, usDate);
  std::vector<std::string> expectedLines = {
      "Continue the current plan. Progress the home program as tolerated.",
      "Continue strengthening: Right Grip 4+/5.", "Recheck: Right Grip Strength."};
  std::vector<std::string> expectedBasis = {"Meaningful improvement: Right Grip Strength 4/5 to 4+/5.",
                                            "Strength below 5/5 at the last visit."};
  // Each flag adds its own line and its own basis entry; the basis sentence is repeated per flag,
  // not merged. Both come after the strength and recheck entries.
  for (const ReviewFlag& flag : flags) {
    expectedLines.push_back("Screen: \"" + flag.phrase + "\" — " + flag.rule);
    expectedBasis.push_back("Screening cue in the last dictation.");
  }
  EXPECT_EQ(plan.lines, expectedLines);
  EXPECT_EQ(plan.basis, expectedBasis);
}

// The week count is beyond what a 32-bit int can hold. The request must be dropped from the lines,
// leaving the plain main line instead of a wrapped or nonsensical date.
TEST(SuggestPlanTest, AReevaluationTooFarAwayGivesNoDueDate) {
  const PlanSuggestion plan = suggestPlan(
      {visit("v_1", "2026-08-10", 1, {}, std::string("Re-eval in 99999999999 weeks."))}, usDate);
  EXPECT_THAT(plan.lines, ElementsAre("Continue the current plan."));
}

}  // namespace
}  // namespace quillon
