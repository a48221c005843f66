/*
 * Pins down how pieces of a clinical note are matched to section roles such as "subjective" or
 * "plan". Headings are normalised and looked up, dictated sentences are scored by weighted cue
 * matches or read for a spoken lead-in, and the resulting role is placed in a template through a
 * chain of fallbacks. A further group finds which lines of an extracted note could be headings at
 * all. The expected numbers come from the cue weights and the order of the role tables, so a
 * change to either shows up here. The closing tests feed very large input to the same functions.
 */
#include "core/format/roles.h"

#include <gtest/gtest.h>

#include <random>

#include <optional>
#include <string>
#include <vector>

#include "core/format/internal/role_cues.h"
#include "core/text/clean.h"
#include "tests/tools/dictation_generator.h"

namespace quillon {
namespace {

// Where a heading holds words of two roles, the order in which roles are tried decides. "Interval
// history" is subjective, yet "Chief complaint / history" is a complaint, so complaint has to be
// tried before subjective.
TEST(HeadingRole, KnownHeadingsAndTheTableOrder) {
  struct Row {
    std::string heading;
    std::optional<std::string> role;
  };
  const std::vector<Row> rows = {
      {"Reason for visit", "complaint"},
      {"Interval history", "subjective"},
      {"Vitals", "vitals"},
      {"Objective findings", "objective"},
      {"Treatment rendered", "treatment"},
      {"Assessment", "assessment"},
      {"Plan", "plan"},
      {"Treatment plan", "treatment"},  // treatment is tried before plan
      {"Home exercise plan", "hep"},
      {"Chief complaint / history", "complaint"},
      {"HEP", "hep"},
      {"Progress", "assessment"},
      {"Follow-up", "plan"},
      {"S:", "subjective"},  // the trailing colon goes before the whole-label patterns
      {"cc", "complaint"},
      {"O", "objective"},
      {"Daily Treatment Note", "treatment"},
      {"STG", "goals"},
      {"Clinic", std::nullopt},
      {"FALLOWMERE SPINE & SPORT CHIROPRACTIC", std::nullopt},
      {"", std::nullopt},
      {"Accident", std::nullopt},  // "cc" only as the whole heading or its first word
  };
  // The result is an optional, so a heading without a role must give nullopt and not an empty role
  // name.
  for (const Row& row : rows) EXPECT_EQ(headingRole(row.heading), row.role) << row.heading;
}

// A role's score is its number of cue matches times its weight. The second sentence gives plan
// 2.8, which is two matches at 1.4, while objective gets 1.2 from a single match.
TEST(SentenceRoles, ScoresAreMatchCountsTimesWeights) {
  EXPECT_EQ(sentenceRoleScores("He says the neck is about the same"),
            (std::vector<RoleScore>{{"subjective", 2}}));
  // Scores come back in cue-table order, not score order.
  EXPECT_EQ(sentenceRoleScores("Adjusted C5 and T4, will reassess next week, tender at C5."),
            (std::vector<RoleScore>{{"objective", 1.2}, {"treatment", 1.5}, {"plan", 2.8}}));
  // Roles that score nothing are left out of the list, so text without cues gives an empty list
  // and not a row of zeros.
  EXPECT_TRUE(sentenceRoleScores("").empty());
  EXPECT_TRUE(sentenceRoleScores("The weather was nice.").empty());
}

// The scan that skips cue patterns whose words cannot occur never changes a score: dictated
// sentences, generated ones and texts made of every cue's words, in every case and glued to
// punctuation, against running every pattern.
TEST(SentenceRoles, SkippingPatternsThatCannotMatchChangesNoScore) {
  std::vector<std::string> sentences = {
      "He says the neck is about the same as last week, the stiffness is worse in the morning.",
      "Treatment today, diversified adjustment to C5, C6 and T4, e-stim for 12 minutes.",
      "Plan, continue 2 times a week for 4 weeks, HEP chin tucks 2 sets of 10 twice a day."};
  testing::DictationGenerator generator(7);
  // Generated dictation is split first, because the scorer works on one sentence at a time.
  for (int i = 0; i < 300; ++i)
    for (const std::string& s : splitSentences(generator.next())) sentences.push_back(s);
  // The list mixes whole cues with near misses. "ſ" and U+212A, the Kelvin sign, fold to plain "s"
  // and "k" under Unicode case rules, so a scan that lower-cases only ASCII could skip a pattern
  // that does match. "untender", "_tender" and "3reports" put a cue right behind another word
  // character, where a word boundary fails.
  const std::vector<std::string> words = {
      "reports", "Re-eval", "reeval", "s/p", "S/P", "4+/5", "x/wk", "ther ex", "therapeutic",
      "follow-up for", "follow up in", "tender", "TENS", "tens", "Hx of", "ice", "notes that",
      "presents with", "ſleep", "\u212Aemp", "within normal limits", "e-stim", "re-exam", "ROM",
      "rom", "bp", "b/p", "Plan", "goals", "stg", "home exercise", "daily", "x-rays", "mri",
      "(tender)", "\"Worse\"", "pre-tender", "untender", "_tender", "3reports"};
  // The seed is fixed and the standard defines the output of mt19937, so a failing text comes back
  // on the next run.
  std::mt19937 random(20261218);
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    // The loop counts down to zero inclusive, so a text has one to eight entries: a draw of 3 runs
    // for n = 3, 2, 1 and 0 and adds four.
    for (int n = static_cast<int>(random() % 8); n >= 0; --n) {
      // About a third of the joins are a comma with no space after it, which glues two entries
      // together around punctuation. The first entry gets no separator.
      if (!text.empty()) text += random() % 3 == 0 ? "," : " ";
      text += words[random() % words.size()];
    }
    sentences.push_back(text);
  }
  // Both calls get the same sentence and differ only in the flag that turns skipping on or off.
  // ASSERT stops at the first difference, so one broken pattern does not print thousands of
  // failures.
  for (const std::string& sentence : sentences)
    ASSERT_EQ(sentenceRoleScores(sentence, true), sentenceRoleScores(sentence, false)) << sentence;
}

// The fallback role starts in the lead with a score of 0, and another role replaces the leader
// only by scoring strictly more. "Tolerated it fine." matches no cue, so its fallback "treatment"
// comes back with 0.
TEST(SentenceRoles, BestRoleTakesStrictlyHigherScoresOnly) {
  struct Row {
    std::string sentence;
    std::string fallback;
    RoleScore best;
  };
  const std::vector<Row> rows = {
      {"Spurling's negative bilaterally.", "subjective", {"objective", 2.4}},
      {"Tolerated it fine.", "treatment", {"treatment", 0}},
      // One subjective cue (1) loses to one objective cue (1.2).
      {"She reports tenderness.", "plan", {"objective", 1.2}},
      // Side bending is a motion measured on exam; bending alone is an aggravating activity.
      {"Side bending left 20, right 25.", "subjective", {"objective", 1.2}},
      {"Pain with bending.", "plan", {"subjective", 1}},
      // Two subjective cues (2) lose to two objective cues (2.4).
      {"She says her posture is worse and palpation hurts.", "plan", {"objective", 2.4}},
      // Equal scores: the role earlier in the table keeps the lead.
      {"Goals reviewed, vitals taken: blood pressure fine.", "plan", {"vitals", 2}},
      {"", "other", {"other", 0}},
  };
  for (const Row& row : rows) {
    const RoleScore best = bestSentenceRole(row.sentence, row.fallback);
    EXPECT_EQ(best.role, row.best.role) << row.sentence;
    // Scores are products of fractional weights, such as 2 x 1.2, so they are compared with a few
    // units of rounding allowed.
    EXPECT_DOUBLE_EQ(best.score, row.best.score) << row.sentence;
  }
}

// A lead-in names the role, and the rest is what should go into the note. The opening words are
// cut when they are only an announcement, as in "Plan: continue care", but kept when the sentence
// needs them, as in "Plan to continue care".
TEST(SpokenLeadIn, RoleAndRest) {
  struct Row {
    std::string sentence;
    std::optional<SpokenLeadIn> expected;
  };
  const std::vector<Row> rows = {
      {"On exam, cervical flexion is 35 degrees", SpokenLeadIn{"objective", "cervical flexion is 35 degrees"}},
      {"Plan to continue care", SpokenLeadIn{"plan", "Plan to continue care"}},
      {"Plan: continue care", SpokenLeadIn{"plan", "continue care"}},
      {"Treatment was well tolerated", SpokenLeadIn{"treatment", "Treatment was well tolerated"}},
      {"Treatment today, CMT to C5.", SpokenLeadIn{"treatment", "CMT to C5."}},
      {"Vitals are BP 120/80", SpokenLeadIn{"vitals", "BP 120/80"}},
      {"History of low back pain", SpokenLeadIn{"subjective", "of low back pain"}},
      {"  assessment - improving.  ", SpokenLeadIn{"assessment", "improving."}},
      {"Home exercises: chin tucks", SpokenLeadIn{"hep", "chin tucks"}},
      {"Goals", SpokenLeadIn{"goals", ""}},
      {"Planning to travel", std::nullopt},  // "plan" must end at a word boundary
      {"Neck is better", std::nullopt},
      {"", std::nullopt},
  };
  // "Goals" alone is a lead-in with an empty rest, which differs from nullopt, the answer when a
  // sentence opens with no role.
  for (const Row& row : rows) EXPECT_EQ(spokenLeadIn(row.sentence), row.expected) << row.sentence;
}

// The plain layout has five sections, so roles such as vitals, hep and goals have none of their
// own and must land in a related one.
TEST(SectionForRole, FallbacksInThePlainLayout) {
  const Template plain = plainLayout();
  struct Row {
    std::string role;
    std::string heading;
  };
  const std::vector<Row> rows = {
      {"vitals", "Objective"}, {"hep", "Plan"},           {"complaint", "Subjective"},
      {"goals", "Plan"},       {"treatment", "Treatment"}, {"other", "Assessment"},
      {"unknown", "Plan"},  // no role, no fallbacks: the last section
  };
  for (const Row& row : rows) {
    const TemplateSection* section = sectionForRole(row.role, plain);
    // A null result has to end the test here, because the next line reads through the pointer.
    ASSERT_NE(section, nullptr) << row.role;
    EXPECT_EQ(section->heading, row.heading) << row.role;
  }
}

TEST(SectionForRole, FirstSectionOfTheRoleThenFallbacksInOrderThenLast) {
  Template tmpl;
  auto section = [](std::string heading, std::string role) {
    TemplateSection s;
    // The key is copied before the heading is moved from on the next line. In the other order the
    // key would be taken from a moved-from string.
    s.key = heading;
    s.heading = std::move(heading);
    s.role = std::move(role);
    return s;
  };
  // The indexes used below are 0 for Notes, 1 and 2 for the two exam sections and 3 for
  // Impression. There is no plan section on purpose.
  tmpl.sections = {section("Notes", "other"), section("Exam", "objective"), section("Exam 2", "objective"),
                   section("Impression", "assessment")};
  // Two sections share the objective role, and the earlier one is chosen.
  EXPECT_EQ(sectionIndexForRole("objective", tmpl), 1u);
  // treatment falls back to plan (absent), then objective, before assessment.
  EXPECT_EQ(sectionIndexForRole("treatment", tmpl), 1u);
  EXPECT_EQ(sectionIndexForRole("complaint", tmpl), 3u);
  // Dropping Impression removes the only assessment section and leaves Exam 2, at index 2, as the
  // last one.
  tmpl.sections.pop_back();
  EXPECT_EQ(sectionIndexForRole("goals", tmpl), 2u);  // neither plan nor assessment: last

  // Even the last-section rule needs a section, so an empty template gives nullopt from one
  // function and a null pointer from the other.
  tmpl.sections.clear();
  EXPECT_EQ(sectionIndexForRole("plan", tmpl), std::nullopt);
  EXPECT_EQ(sectionForRole("plan", tmpl), nullptr);
}

TEST(RoleTable, LabelsAndFallbacks) {
  // Adding or removing a role has to be matched here.
  EXPECT_EQ(kSectionRoles.size(), 10u);
  EXPECT_EQ(roleLabel("subjective"), "History / subjective");
  EXPECT_EQ(roleLabel("hep"), "Home program");
  EXPECT_EQ(roleLabel("nonsense"), "");
  // The order of this list matters, since the first fallback the template has is the one used. An
  // unknown role gets an empty list and an empty label, not an error.
  EXPECT_EQ(roleFallbacks("treatment"), (std::vector<std::string_view>{"plan", "objective", "assessment"}));
  EXPECT_TRUE(roleFallbacks("nonsense").empty());
  for (std::string_view role : kSectionRoles) EXPECT_TRUE(isSectionRole(role)) << role;
}

// The key is for comparing headings and the text is for showing them. Both lose leading marks,
// numbering and the closing colon, but only the key is lower-cased and stripped of brackets and
// trailing dots, so "Exam/Findings (today)..." becomes "exam/findings today".
TEST(HeadingKeyAndText, NormalisedForms) {
  struct Row {
    std::string heading;
    std::string key;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"1. REASON FOR VISIT:", "reason for visit", "REASON FOR VISIT"},
      {"Reason for visit", "reason for visit", "Reason for visit"},
      {"A) Subjective", "subjective", "Subjective"},
      {"## IV. Plan :", "plan", "Plan"},
      {"FALLOWMERE SPINE & SPORT CHIROPRACTIC", "fallowmere spine & sport chiropractic",
       "FALLOWMERE SPINE & SPORT CHIROPRACTIC"},
      {"Exam/Findings (today)...", "exam/findings today", "Exam/Findings (today)..."},
      // Lower-case numbering is a key matter only; the display text keeps it.
      {"iv. plan", "plan", "iv. plan"},
      {"", "", ""},
      {"###", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(headingKey(row.heading), row.key) << row.heading;
    EXPECT_EQ(headingText(row.heading), row.text) << row.heading;
  }
}

// Numbering, digits and punctuation do not count against capitals, but there must be more than one
// letter, so "12:30" fails as well.
TEST(LineTests, AllCapsAndMostlyMeasures) {
  EXPECT_TRUE(isAllCaps("1. REASON FOR VISIT:"));
  EXPECT_TRUE(isAllCaps("SPINE & SPORT"));
  EXPECT_FALSE(isAllCaps("A."));  // one letter is not enough
  EXPECT_FALSE(isAllCaps("Plan"));
  EXPECT_FALSE(isAllCaps("12:30"));

  struct Row {
    std::string text;
    bool mostly;
  };
  // What counts is how much of the line the measures fill. The sentence with 5/10 and 7/10 holds
  // two readings but is mainly prose. An empty line or a lone bullet has nothing to measure and
  // gives false.
  const std::vector<Row> rows = {
      {"C-flex: 40 deg", true},
      {"NDI: 30%", true},
      {"- C-rot (L): 60 deg", true},
      {"Pt reports Pain: 5/10 today, worst 7/10 after long days at the computer", false},
      {"Responding favorably to care.", false},
      {"", false},
      {"- ", false},
  };
  for (const Row& row : rows) EXPECT_EQ(isMostlyMeasures(row.text), row.mostly) << row.text;
}

// Wraps plain texts as extracted lines without a layout hint, so a test built on it judges
// headings by wording alone.
std::vector<ExtractedLine> lines(const std::vector<std::string>& texts) {
  std::vector<ExtractedLine> out;
  for (const std::string& text : texts) out.push_back({text, std::nullopt});
  return out;
}

TEST(HeadingCandidates, SampleNoteLayout) {
  const std::vector<ExtractedLine> note = lines({
      "FALLOWMERE SPINE & SPORT CHIROPRACTIC",       // 0: own, strong, no role
      "Daily Treatment Note",                        // 1: not marked, not capitals
      "Patient: Liesel Brannock    DOB: 03/14/1979",  // 2: header field
      "Date of Service: 09/21/2026    Visit #: 4",    // 3: header field
      "Provider: Dr. Hollis Penrose, DC",            // 4: header field
      "",                                            // 5
      "1. REASON FOR VISIT:",                        // 6: own, strong
      "Follow-up for neck pain.",                    // 7: a sentence
      "4. OBJECTIVE FINDINGS:",                      // 8
      "- Tenderness L supraspinatus.",               // 9: bullet line
      "C-rot (L): 60 deg",                           // 10: mostly measures
      "ASSESSMENT: Improving, responding to care.",  // 11: inline with a role
      "Electronically signed: Hollis Penrose, DC",   // 12: inline, no role
      "2. Continue care",                            // 13: short numbered line
      "3. Continue care as before.",                 // 14: numbered sentence
  });
  const std::vector<HeadingCandidate> found = findHeadingCandidates(note);
  const std::vector<HeadingCandidate> expected = {
      {0, "fallowmere spine & sport chiropractic", "FALLOWMERE SPINE & SPORT CHIROPRACTIC", std::nullopt, true, true},
      {6, "reason for visit", "1. REASON FOR VISIT:", std::nullopt, true, true},
      {8, "objective findings", "4. OBJECTIVE FINDINGS:", std::nullopt, true, true},
      {11, "assessment", "ASSESSMENT: Improving, responding to care.", "Improving, responding to care.", false, true},
      {12, "electronically signed", "Electronically signed: Hollis Penrose, DC", "Hollis Penrose, DC", false, false},
      {13, "continue care", "2. Continue care", std::nullopt, true, false},
  };
  // The sizes must agree before the loop indexes both lists in step.
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i], expected[i]) << "candidate " << i;
}

// A hint from the reader or one to six "#" marks makes a standalone line strong even without
// capitals. A closing colon alone makes it a candidate but a weak one.
TEST(HeadingCandidates, HintsAndMarks) {
  std::vector<ExtractedLine> note = {
      {"Range of motion", LineHint::kHeading},    // marked by the reader
      {"Interval history", LineHint::kBold},      // bold
      {"## Home program", std::nullopt},          // "#" marks
      {"####### Seven marks", std::nullopt},      // more than six marks is not a heading mark
      {"Assessment: stable", LineHint::kBold},    // bold inline label is strong
      {"Plan:", std::nullopt},                    // ends with a colon, not strong
      {"one two three four five six seven eight:", std::nullopt},  // too many words
      {"* Bulleted heading:", std::nullopt},      // bullet line
      {"  ", std::nullopt},
  };
  const std::vector<HeadingCandidate> found = findHeadingCandidates(note);
  // Five of the nine lines survive. The count is asserted first because the checks below index up
  // to found[4].
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].key, "range of motion");
  EXPECT_TRUE(found[0].own && found[0].strong);
  EXPECT_EQ(found[1].key, "interval history");
  EXPECT_TRUE(found[1].own && found[1].strong);
  EXPECT_EQ(found[2].key, "home program");
  EXPECT_TRUE(found[2].own && found[2].strong);
  EXPECT_EQ(found[3].key, "assessment");
  // The body sits on the same line, so the label does not own the line even though bold type makes
  // it strong.
  EXPECT_FALSE(found[3].own);
  EXPECT_TRUE(found[3].strong);
  EXPECT_EQ(found[3].inlineBody, "stable");
  EXPECT_EQ(found[4].key, "plan");
  EXPECT_TRUE(found[4].own);
  EXPECT_FALSE(found[4].strong);
}

TEST(HeadingCandidates, LongLinesAndHostileInputGiveNoCandidates) {
  // Capitals would normally mark a heading, so here it is the length that must rule the line out.
  const std::string long_caps(120, 'A');
  const std::string huge(1 << 20, 'x');
  std::vector<ExtractedLine> note = {{long_caps, std::nullopt},
                                     {huge, std::nullopt},
                                     {std::string("PLAN\xEF\xBF\xBD"), std::nullopt},
                                     {std::string(5000, ':'), std::nullopt}};
  // Only the third line survives. Its key loses the trailing U+FFFD replacement character and
  // becomes "plan".
  const std::vector<HeadingCandidate> found = findHeadingCandidates(note);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].line, 2u);
  EXPECT_EQ(found[0].key, "plan");
  EXPECT_TRUE(findHeadingCandidates({}).empty());
}

TEST(RoleRecognisers, HugeTextGetsAnAnswer) {
  std::string plans;
  // This builds 500,000 bytes, five for each repeat, ending in a space.
  for (int i = 0; i < 100'000; ++i) plans += "plan ";
  EXPECT_EQ(headingRole(plans), "plan");
  const std::vector<RoleScore> scores = sentenceRoleScores(plans);
  ASSERT_EQ(scores.size(), 1u);
  // Each repeat counts as a match, so the score is 100,000 x 1.4 = 140,000, with no cap.
  EXPECT_DOUBLE_EQ(scores[0].score, 100'000 * 1.4);
  const std::optional<SpokenLeadIn> lead_in = spokenLeadIn(plans);
  ASSERT_TRUE(lead_in.has_value());
  EXPECT_EQ(lead_in->rest.size(), plans.size() - 6);  // the first "plan " and the last space
  // Only the trailing space is trimmed, which leaves 499,999 bytes.
  EXPECT_EQ(headingKey(plans).size(), plans.size() - 1);
  EXPECT_FALSE(isMostlyMeasures(plans));

  const std::string colons(200'000, ':');
  EXPECT_EQ(headingRole(colons), std::nullopt);
  EXPECT_EQ(headingKey(colons), "");
  // The display text drops a single closing colon and keeps the other 199,999, whereas the key
  // drops them all.
  EXPECT_EQ(headingText(colons), std::string(199'999, ':'));
  EXPECT_FALSE(isAllCaps(colons));
  EXPECT_EQ(bestSentenceRole(colons, "plan"), (RoleScore{"plan", 0}));
}

}  // namespace
}  // namespace quillon
