/*
 * Checks both directions of the phrasing code: learnPhrasing() reads a writer's habits out of raw
 * note text, and applyPhrasing() rewrites one sentence to follow them. The two halves meet in
 * samplePhrasing(): the habits learned from the sample text must equal it, and most of the
 * rewriting tests start from it, so a change to it touches both. For rewriting, the habits are
 * wrapped in a Template, and tables of rows give the sentence, the section role, the patient's
 * name and the expected result. The tests share no changing state and can run in any order.
 */
#include "core/format/phrasing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/format/sample_phrasing.h"

namespace quillon {
namespace {

using testing::samplePhrasing;

// Three short notes in the layout and wording of the clinic's sample notes.
constexpr std::string_view kSampleText = R"(FALLOWMERE SPINE & SPORT CHIROPRACTIC
Daily Treatment Note
Patient: Liesel Brannock    DOB: 03/14/1979
1. REASON FOR VISIT:
Follow-up for neck pain and R upper trap tension.
2. INTERVAL HISTORY:
Pt reports neck pain is better this week. Pt denies numbness or tingling.
3. TREATMENT RENDERED:
- CMT, diversified, C5, C6, T4.
- E-stim (IFC) x 10 min to cervical paraspinals.
- Ther ex: chin tucks 2x10, SLR.
4. ASSESSMENT:
Cervical sprain/strain, responding favorably to care.
5. PLAN:
Continue care 2x/wk x 4 wks. HEP chin tucks 2x/day. Re-eval in 4 wks.
FALLOWMERE SPINE & SPORT CHIROPRACTIC
Daily Treatment Note
Patient: Corwin Ashcombe    DOB: 07/02/1985
1. REASON FOR VISIT:
Low back pain, L buttock.
2. INTERVAL HISTORY:
Pt reports less pain sitting. Pt states sleep is better.
3. TREATMENT RENDERED:
- CMT, diversified, L4, L5, SI.
- E-stim (IFC) x 12 min to lumbar paraspinals.
- Pt tolerated treatment well with no adverse reaction.
4. ASSESSMENT:
Kemp's neg bilat. Responding favorably to care.
5. PLAN:
Continue care 2x/wk x 3 wks. Re-eval in 3 wks.
FALLOWMERE SPINE & SPORT CHIROPRACTIC
Daily Treatment Note
Patient: Liesel Brannock    DOB: 03/14/1979
1. REASON FOR VISIT:
Follow-up for neck pain.
2. INTERVAL HISTORY:
Pt reports headaches are less frequent. Pt denies dizziness.
3. TREATMENT RENDERED:
- CMT, diversified, C5, C6, T4.
- Pt tolerated treatment well with no adverse reaction.
4. ASSESSMENT:
Responding favorably to care.
5. PLAN:
Continue care 2x/wk x 4 wks. Re-eval in 4 wks.
)";

// applyPhrasing() takes a whole Template, so the habits are placed in one whose other members keep
// their defaults.
Template withPhrasing(Phrasing phrasing) {
  Template t;
  t.phrasing = std::move(phrasing);
  return t;
}

// The fields are compared one at a time, so a failure names the habit that was read differently.
TEST(LearnPhrasing, SampleNotesGiveTheirHabits) {
  const Phrasing learned = learnPhrasing(kSampleText);
  const Phrasing expected = samplePhrasing();
  EXPECT_EQ(learned.patientTerm, expected.patientTerm);
  EXPECT_EQ(learned.opener, expected.opener);
  EXPECT_EQ(learned.denies, expected.denies);
  EXPECT_EQ(learned.abbreviations, expected.abbreviations);
  EXPECT_EQ(learned.expressions, expected.expressions);
  EXPECT_EQ(learned.sideLetters, expected.sideLetters);
  EXPECT_EQ(learned.slashPairs, expected.slashPairs);
  EXPECT_EQ(learned.hyphenated, expected.hyphenated);
}

// Empty text gives usable defaults: "Patient" as the term, "Patient reports" as the opener, and no
// abbreviations, pairs or expressions.
TEST(LearnPhrasing, NothingToLearn) {
  const Phrasing empty = learnPhrasing("");
  EXPECT_EQ(empty.patientTerm, "Patient");
  EXPECT_EQ(empty.opener, "Patient reports");
  EXPECT_FALSE(empty.denies);
  EXPECT_TRUE(empty.abbreviations.empty());
  EXPECT_EQ(empty.expressions, PhrasingExpressions{});
  EXPECT_FALSE(empty.sideLetters);
  EXPECT_TRUE(empty.slashPairs.empty());
  EXPECT_TRUE(empty.hyphenated.empty());

  // A huge text without habits is still read to the end.
  const Phrasing huge = learnPhrasing(std::string(1 << 20, 'a') + ". Client states. Client denies.");
  // The habits stand after a run of 1,048,576 letters, so these values can only come from the end
  // of the text. A limit on how much is read would give "Patient" here.
  EXPECT_EQ(huge.patientTerm, "Client");
  EXPECT_EQ(huge.opener, "Client states");
  EXPECT_TRUE(huge.denies);
}

TEST(LearnPhrasing, TermOpenerAndWordForms) {
  const Phrasing p = learnPhrasing(
      "The patient reports pain. The patient notes stiffness.\nShe reports relief. "
      "Pain w/ sitting, right side worse than left side. Pt. reports it eased. "
      "SI-joint irritation. Re-eval next week; e-stim x 8 mins; cervical FLEXION/ROTATION limited.");
  // The article belongs to the term when the notes write it, and "The patient" is found twice.
  // "She reports" does not count towards a term.
  EXPECT_EQ(p.patientTerm, "The patient");
  // Every opener occurs once ("Pt. reports" is read as "Pt reports"): the first seen wins.
  EXPECT_EQ(p.opener, "The patient reports");
  EXPECT_FALSE(p.denies);
  // The pairs run from the long form to the short one, and one short form can serve several long
  // ones: "e-stim" stands for two and "re-eval" for two. Order matters in this comparison.
  EXPECT_EQ(p.abbreviations, (std::vector<std::pair<std::string, std::string>>{
                                 {"electrical stimulation", "e-stim"},
                                 {"electric stim", "e-stim"},
                                 {"with", "w/"},
                                 {"re-evaluate", "re-eval"},
                                 {"re-evaluation", "re-eval"}}));
  // The text writes "right side" and "left side" in full, so no habit of single letters is
  // learned.
  EXPECT_FALSE(p.sideLetters);
  // The pair is stored in lower case although the text has it in capitals, while the hyphenated
  // word below keeps its capital.
  EXPECT_EQ(p.slashPairs, std::vector<std::string>{"flexion/rotation"});
  EXPECT_EQ(p.hyphenated, std::vector<std::string>{"Re-eval"});  // "SI-joint" is a region code
}

// The "{n} min" pattern must not count the number of an "x 10 min" (which has its own
// template); its lookbehind "not after x and an optional whitespace" is written as two
// fixed-length lookbehinds.
TEST(LearnPhrasing, MinutesLookbehindExcludesTheTimesForm) {
  struct Row {
    std::string text;
    // Empty when no pattern fits. A bare "10 minutes" teaches nothing, although "for 10 minutes"
    // does.
    std::optional<std::string> minutes;
  };
  // The first row shows the rule at work. The times form occurs twice and the plain form once, so
  // "x {n} min" wins. If the plain pattern also counted the numbers after "x", it would reach
  // three and win instead.
  const std::vector<Row> rows = {
      {"x 10 min. x 12 min. 5 min.", "x {n} min"},
      {"x\t10 min, x\t10 min, 5 min", "x {n} min"},  // any whitespace character, not only a space
      {"10 min, 12 min, x 8 min", "{n} min"},
      {"x  10 min, x  10 min, x 8 min", "{n} min"},  // two spaces: not the times form
      {"for 10 min", "for {n} min"},                 // tie with "{n} min": the earlier pattern
      {"for 10 minutes", "for {n} minutes"},
      {"10 minutes", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(learnPhrasing(row.text).expressions.minutes, row.minutes) << row.text;
}

struct ApplyRow {
  std::string sentence;
  std::string role;
  std::string expected;
  // The default lets most rows leave the name out. Rows that depend on another name, or on none,
  // give it as a fourth value.
  std::string name = "Corwin Ashcombe";
};

// Runs each row and prints its sentence, role and name on failure, since the expected text alone
// does not tell which row it came from.
void checkRows(const Template& tmpl, const std::vector<ApplyRow>& rows) {
  for (const ApplyRow& row : rows) {
    EXPECT_EQ(applyPhrasing(row.sentence, row.role, tmpl, row.name), row.expected)
        << row.sentence << " [" << row.role << ", " << row.name << "]";
  }
}

TEST(ApplyPhrasing, SampleHabits) {
  // Several rows mark where a rewrite must stop. "No numbness" becomes a denial, but "No change"
  // and "No longer" do not. "right side" becomes "R side", but "right now" stays. "for 4 weeks"
  // becomes "x 4 wks", while "in two weeks" changes only its unit. In the first row "2 sets of 10
  // 2 times a day" must be split as "2x10" and "2x/day", with neither expression taking the
  // other's number.
  checkRows(withPhrasing(samplePhrasing()),
            {
                {"continue 2 times a week for 4 weeks, home exercise program chin tucks 2 sets of 10 2 times a "
                 "day, re-evaluate in 4 weeks.",
                 "plan", "continue 2x/wk x 4 wks, HEP chin tucks 2x10 2x/day, re-eval in 4 wks."},
                {"He says the neck is about the same as last week", "subjective",
                 "Pt reports the neck is about the same as last week"},
                {"No numbness or tingling in the arms.", "subjective", "Pt denies numbness or tingling in the arms."},
                {"No change in symptoms.", "subjective", "No change in symptoms."},
                {"No longer wakes at night.", "subjective", "No longer wakes at night."},
                {"cervical sprain strain with right upper trap myofascial involvement, improving slowly.", "assessment",
                 "cervical sprain/strain with R upper trap myofascial involvement, improving slowly."},
                {"follow up for neck pain.", "complaint", "follow-up for neck pain."},
                {"Follow up in two weeks", "plan", "Follow-up in two wks"},
                {"morning stiffness only lasts about 10 minutes now", "subjective",
                 "morning stiffness only lasts about 10 min now"},
                {"electrical stimulation to the neck for 12 minutes", "treatment", "e-stim to the neck x 12 min"},
                {"3 sets of 10 reps of bridges once a day", "hep", "3x10 of bridges 1x/day"},
                {"left hip and right side tight, right now better", "subjective", "L hip and R side tight, right now better"},
                {"sprain and strain, sprain - strain, sprain or strain", "assessment",
                 "sprain/strain, sprain/strain, sprain/strain"},
                {"Re evaluate next visit; re eval in 2 weeks", "plan", "Re evaluate next visit; re-eval in 2 wks"},
                {"  pain   is better ,  thanks  ", "subjective", "pain is better, thanks"},
            });
}

TEST(ApplyPhrasing, SubjectsAndThePatientsName) {
  // The name is handled by its place in the sentence. As an introduction it is dropped, as the
  // subject of a history sentence it becomes "Pt", and as a possessive it stays. Inside a sentence
  // the full name is replaced when its case matches, so "corwin ashcombe" stays there. The rows
  // with their own name cover the edges: "Al" must not match the start of "Also", the periods and
  // parentheses in "Dr. O'Neil (Jr.)" must be read as plain characters, and an empty name must not
  // stop the pronoun rewrite.
  checkRows(withPhrasing(samplePhrasing()),
            {
                {"This is Corwin Ashcombe, follow up for neck pain.", "complaint", "follow-up for neck pain."},
                {"this is Corwin follow up for neck pain.", "complaint", "follow-up for neck pain."},
                {"This is her third visit.", "complaint", "This is her third visit."},
                {"This is Corwin's third visit.", "complaint", "This is Corwin's third visit."},
                {"Corwin, neck is better today.", "subjective", "neck is better today."},
                {"Mr. Ashcombe, neck is better today.", "subjective", "neck is better today."},
                // A leading name that is the subject of what follows is rewritten, not dropped.
                {"Corwin says the neck is better", "subjective", "Pt reports the neck is better"},
                {"Corwin has less pain", "subjective", "Pt has less pain"},
                {"Corwin Ashcombe says that the neck is better", "subjective", "Pt reports the neck is better"},
                {"Mrs. Ashcombe tells me she slept well", "subjective", "Pt reports she slept well"},
                {"Ashcombe felt sore after the last visit", "subjective", "Pt reports sore after the last visit"},
                {"corwin Tolerated the adjustment", "treatment", "Pt tolerated the adjustment"},
                // Outside history sections the state rewrites do not run, so the name goes.
                {"Corwin has full cervical range of motion", "objective", "has full cervical range of motion"},
                {"She's doing better, when she's driving it aches.", "subjective",
                 "Pt is doing better, when driving it aches."},
                {"He is sleeping better", "subjective", "Pt is sleeping better"},
                {"Pt. tolerated treatment well.", "treatment", "Pt tolerated treatment well."},
                // A possessive is not "is".
                {"Patient's neck is stiff in the mornings.", "subjective", "Patient's neck is stiff in the mornings."},
                {"Corwin's neck is stiff.", "subjective", "Corwin's neck is stiff."},
                {"Discussed posture with Corwin Ashcombe today.", "objective", "Discussed posture with Pt today."},
                {"Discussed posture with corwin ashcombe today.", "objective",
                 "Discussed posture with corwin ashcombe today."},
                {"Discussed posture with Jo Park today.", "objective", "Discussed posture with Jo Park today.", "Jo Park"},
                {"Also reports less pain", "subjective", "Also reports less pain", "Al Brook"},
                {"he says it helps", "subjective", "Pt reports it helps", ""},
                {"Dr. O'Neil (Jr.) says it helps", "subjective", "Pt reports it helps", "Dr. O'Neil (Jr.)"},
            });
}

TEST(ApplyPhrasing, CountWordsForAWeeklyFrequency) {
  Phrasing p;
  // The {w} slot takes the count in words, including "times" where it is needed: 1 gives "once", 2
  // gives "twice" and 3 gives "three times". From 4 on the digit stays, as in "4 times a week".
  // The short input "1x/wk" is read as a frequency too.
  p.expressions.freq = "{w} a week";
  checkRows(withPhrasing(p), {
                                 {"3 times a week", "plan", "three times a week"},
                                 {"4 times a week", "plan", "4 times a week"},
                                 {"1x/wk then 2 times per week", "plan", "once a week then twice a week"},
                             });
}

// The plain layout has no learned habits, so frequencies, sides, abbreviations and word pairs come
// back unchanged. Subjects and pronouns are still rewritten, with "Patient" as the term, and "No
// numbness." becomes a denial under subjective but not under plan.
TEST(ApplyPhrasing, PlainLayoutOnlyRewritesSubjectsAndPronouns) {
  checkRows(plainLayout(),
            {
                {"He says the neck is better", "subjective", "Patient reports the neck is better"},
                {"No numbness.", "subjective", "Patient denies numbness."},
                {"No numbness.", "plan", "No numbness."},
                {"when he's lifting it hurts, she's fine", "subjective", "when lifting it hurts, she is fine"},
                {"continue 2 times a week for 4 weeks, home exercise program, right upper trap, sprain strain",
                 "plan", "continue 2 times a week for 4 weeks, home exercise program, right upper trap, sprain strain"},
            });
}

// Odd input must still give a result: nothing, blanks alone, a very long word and a character
// outside ASCII. Blanks are trimmed away, so three spaces give an empty string.
TEST(ApplyPhrasing, AnyTextGivesAResult) {
  const Template tmpl = withPhrasing(samplePhrasing());
  EXPECT_EQ(applyPhrasing("", "plan", tmpl, ""), "");
  EXPECT_EQ(applyPhrasing("   ", "subjective", tmpl, "Corwin Ashcombe"), "");
  const std::string huge(1 << 20, 'a');
  // The rewrite comes after more than a million letters without a space, so the patterns have to
  // get past such a run and still match at its end.
  EXPECT_EQ(applyPhrasing(huge + " for 4 weeks", "plan", tmpl, "Corwin Ashcombe"), huge + " x 4 wks");
  // The three bytes are the UTF-8 form of U+FFFD, the replacement character. It is also given as
  // the patient's name here, yet it must stay in the sentence whole and not be replaced by "Pt".
  EXPECT_EQ(applyPhrasing("No \xEF\xBF\xBD", "subjective", tmpl, "\xEF\xBF\xBD"), "Pt denies \xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillon
