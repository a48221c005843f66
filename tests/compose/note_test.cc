/*
 * Composes notes from dictations and pins the exact section text, the record of which lines came
 * from the format, the counts and the JSON. The first group shares one note in the plain layout;
 * the next runs the same dictation through a learned format and shows what its repeated lines and
 * abbreviations change. The routing cases use short dictations to isolate one rule each, often
 * after editing a local copy of a template. The last group covers empty and very large input,
 * repeatability and the JSON shape. Expected strings depend on the sample dictation and the shared
 * fixtures, so editing those moves many results here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/compose/compose.h"
#include "core/compose/samples.h"

#include "tests/compose/fixtures.h"
#include "learned_template.h"

namespace quillon {
namespace {

using testing::corwin;
using testing::section;

// ---------------------------------------------------------------------------------------
// The first sample dictation in the plain layout

class FirstSamplePlain : public ::testing::Test {
 protected:
  // Composes once for the whole suite, since the tests only read the result through note().
  static void SetUpTestSuite() {
    note_ = new ComposedNote(composeNote(kSampleDictationFirst, plainLayout(), corwin()));
  }
  static void TearDownTestSuite() {
    delete note_;
    note_ = nullptr;
  }
  // Valid only between the suite's setup and teardown; outside that span the pointer is null.
  static const ComposedNote& note() { return *note_; }

 private:
  static ComposedNote* note_;
};
ComposedNote* FirstSamplePlain::note_ = nullptr;

// The size is asserted first because the loop indexes five entries; with fewer sections it would
// read past the end. Nothing is marked as coming from the format, because the plain layout yields
// no standard wording here.
TEST_F(FirstSamplePlain, HasTheFiveSectionsHeaderAndNoSignoff) {
  ASSERT_EQ(note().sections.size(), 5u);
  const std::vector<std::string> headings = {"Subjective:", "Objective:", "Treatment:",
                                             "Assessment:", "Plan:"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(note().sections[i].heading, headings[i]);
    EXPECT_EQ(note().sections[i].typicalWords, 40);
    EXPECT_TRUE(note().sections[i].fromFormat.empty());
    EXPECT_TRUE(note().sections[i].standardWording.empty());
  }
  // The plain header puts four spaces between its fields and pads the date to two digits, unlike
  // the learned format's 9/21/2026.
  EXPECT_EQ(note().header,
            std::vector<std::string>{"Patient: Corwin Ashcombe    Date of service: 09/21/2026"});
  EXPECT_TRUE(note().signoff.empty());
}

TEST_F(FirstSamplePlain, SubjectiveOpensWithTheComplaintAndTheHistoryInPlainWording) {
  // The introduction is gone; the complaint has no section of its own and lands here. Pain
  // scores alone make a values-only sentence, which closes the prose section.
  EXPECT_EQ(section(note(), "subjective").body,
            "Follow up for neck pain. Patient reports the neck is about the same as last week, "
            "the stiffness is worse in the morning and when driving, especially turning to check "
            "his blind spot. Patient is sleeping better with a new pillow. Patient denies "
            "numbness or tingling in the arms. Pain 6/10, Worst pain 8/10.");
}

TEST_F(FirstSamplePlain, ObjectiveHoldsTheValuesFirstThenTheExamSentences) {
  // Vitals have no section in the plain layout and fall back to Objective; the exam's values,
  // grip and NDI join the same value sentence, which opens the section. The sentences after
  // "On exam" stay in Objective without a lead-in of their own.
  EXPECT_EQ(section(note(), "objective").body,
            "BP 132/84 mmHg, HR 76 bpm, Cervical flexion 35°, Cervical extension 40°, Cervical "
            "left rotation 55°, Cervical right rotation 65°, Right grip 4+/5, Left grip 5/5, NDI "
            "32%. Tenderness and hypertonicity in the right upper trapezius and levator. "
            "Spurling's negative bilaterally.");
}

// A remark on how the patient took the treatment gets a bullet too. The commas in the exercise
// line do not split it, and wording such as "for 12 minutes" stays long because the plain layout
// brings no learned phrases.
TEST_F(FirstSamplePlain, TreatmentIsOneBulletPerTreatment) {
  EXPECT_EQ(section(note(), "treatment").body,
            "- Diversified adjustment to C5, C6 and T4.\n"
            "- E-stim to the cervical paraspinals for 12 minutes.\n"
            "- Ther ex for 10 minutes, chin tucks and scapular retraction.\n"
            "- Patient tolerated it fine.");
}

TEST_F(FirstSamplePlain, AssessmentAndPlanLoseTheirLeadIns) {
  EXPECT_EQ(section(note(), "assessment").body,
            "Cervical sprain strain with right upper trap myofascial involvement, improving "
            "slowly.");
  EXPECT_EQ(section(note(), "plan").body,
            "Continue 2 times a week for 4 weeks, home exercise program chin tucks 2 sets of 10 "
            "twice a day, re-evaluate in 4 weeks.");
}

// Placed equals sentences, so nothing in this dictation was dropped. Eleven values match the
// eleven keys. The side is part of the key, so right and left grip are two entries and neither
// hides the other as a repeat. The keys follow dictation order, which is why pain leads here
// although the Objective text opens with blood pressure.
TEST_F(FirstSamplePlain, CountsSentencesValuesAndKeepsTheFirstOfEachKey) {
  const ComposeStats& stats = note().stats;
  EXPECT_EQ(stats.sentences, 15);
  EXPECT_EQ(stats.placed, 15);
  EXPECT_EQ(stats.stockUsed, 0);
  EXPECT_EQ(stats.values, 11);
  std::vector<std::string> keys;
  for (const Measure& m : note().measures) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "pain.current", "pain.worst", "bp", "hr", "rom.cervical.flexion",
                      "rom.cervical.extension", "rom.cervical.rotation.L",
                      "rom.cervical.rotation.R", "strength.grip.R", "strength.grip.L", "ndi"}));
}

// ---------------------------------------------------------------------------------------
// A learned format with standard wording

TEST(ComposeLearned, TreatmentUsesTheStandardWording) {
  const ComposedNote note =
      composeNote(kSampleDictationFirst, testing::learnedLikeTemplate(), corwin());
  const compose::NoteSection& treatment = section(note, "treatment rendered");
  EXPECT_EQ(treatment.heading, "4. TREATMENT RENDERED:");
  // The dictated levels fill the slots of "C{n}, C{n}, T{n}" in turn: 5, 6, 4. Bullets follow the
  // dictation and not the template's list, where the tolerance line comes before E-stim. The
  // exercise line matches no repeated line, so it keeps its own words and only its phrasing is
  // shortened, "for 10 minutes" becoming "x 10 min".
  EXPECT_EQ(treatment.body,
            "- CMT, diversified, C5, C6, T4.\n"
            "- E-stim (IFC) x 12 min to cervical paraspinals.\n"
            "- Ther ex x 10 min, chin tucks and scapular retraction.\n"
            "- Pt tolerated treatment well with no adverse reaction.");
  // Holds the lines as written, with slots filled, in note order. The exercise bullet is absent
  // because it came from the dictation's own words.
  EXPECT_EQ(treatment.standardWording,
            (std::vector<std::string>{"CMT, diversified, C5, C6, T4.",
                                      "E-stim (IFC) x 12 min to cervical paraspinals.",
                                      "Pt tolerated treatment well with no adverse reaction."}));
  // The every-note line was dictated already; it is not added a second time.
  EXPECT_TRUE(treatment.fromFormat.empty());
}

TEST(ComposeLearned, PlanAndAssessmentUseStandardWordingAndLinesFromTheFormat) {
  const ComposedNote note =
      composeNote(kSampleDictationFirst, testing::learnedLikeTemplate(), corwin());
  const compose::NoteSection& plan = section(note, "plan");
  // "2 times a week for 4 weeks" fills the two slots of the first line with 2 and 4. The home
  // exercises match no repeated line and are only abbreviated: "2 sets of 10 twice a day" becomes
  // "2x10 2x/day".
  EXPECT_EQ(plan.body, "Continue care 2x/wk x 4 wks. HEP chin tucks 2x10 2x/day. Re-eval in 4 wks.");
  EXPECT_EQ(plan.standardWording,
            (std::vector<std::string>{"Continue care 2x/wk x 4 wks.", "Re-eval in 4 wks."}));
  // The every-note plan line has slots: only a dictated piece can place it.
  EXPECT_TRUE(plan.fromFormat.empty());

  const compose::NoteSection& assessment = section(note, "assessment");
  // The dictated finding comes first and the format's line is appended after it. Nobody dictated
  // that second sentence, so it is reported under fromFormat, which lets a reader tell it from
  // wording that restates something said.
  EXPECT_EQ(assessment.body,
            "Cervical sprain/strain with R upper trap myofascial involvement, improving slowly. "
            "Responding favorably to care.");
  EXPECT_EQ(assessment.fromFormat, std::vector<std::string>{"Responding favorably to care."});
  EXPECT_TRUE(assessment.standardWording.empty());
  // Three treatment lines and two plan lines make 5. The assessment line added by the format is
  // not part of this count; with it the total would be 6.
  EXPECT_EQ(note.stats.stockUsed, 5);
}

TEST(ComposeLearned, HeaderAndSignoffFollowTheTemplate) {
  const ComposedNote note =
      composeNote(kSampleDictationFirst, testing::learnedLikeTemplate(), corwin());
  // The clinic line prints as stored, while the field lines are filled from the visit and joined
  // with their own gaps. The provider has a constant in the template, and that text is used.
  EXPECT_EQ(note.header,
            (std::vector<std::string>{
                "FALLOWMERE SPINE & SPORT CHIROPRACTIC",
                "Patient: Corwin Ashcombe | DOB: 4/12/1979 | Date of Service: 9/21/2026",
                "Visit #: 1\tProvider: Dr. Imogen Penrose, DC"}));
  EXPECT_EQ(note.signoff,
            (std::vector<std::string>{"Imogen Penrose, DC", "Electronically signed 9/21/2026"}));
  // This format has a section for the complaint, so the opening sentence goes there; in the plain
  // layout it opens Subjective.
  EXPECT_EQ(section(note, "reason for visit").body, "Follow-up for neck pain.");
}

// The routine tolerance line is flagged for every note and the dictated sentence shares its
// "toler" stem, yet it must neither replace that sentence nor follow it. Either would make the
// note say the opposite of what was reported.
TEST(ComposeLearned, ReportedProblemKeepsItsWordsAndNoRoutineLineIsAddedBesideIt) {
  const ComposedNote note = composeNote("Treatment today, diversified adjustment to C5, C6 and T4. "
                                        "He did not tolerate it.",
                                        testing::learnedLikeTemplate(), corwin());
  const compose::NoteSection& treatment = section(note, "treatment rendered");
  EXPECT_EQ(treatment.body, "- CMT, diversified, C5, C6, T4.\n- He did not tolerate it.");
  EXPECT_TRUE(treatment.fromFormat.empty());
}

TEST(ComposeLearned, EveryNoteLinesJoinOnlySectionsThatReceivedSomething) {
  const ComposedNote note =
      composeNote("Ice to the neck for 10 minutes.", testing::learnedLikeTemplate(), corwin());
  const compose::NoteSection& treatment = section(note, "treatment rendered");
  // One dictated bullet is enough for the tolerance line to join. It goes last and is listed as
  // coming from the format.
  EXPECT_EQ(treatment.body,
            "- Ice to the neck x 10 min.\n- Pt tolerated treatment well with no adverse reaction.");
  EXPECT_EQ(treatment.fromFormat,
            std::vector<std::string>{"Pt tolerated treatment well with no adverse reaction."});
  // Assessment has an every-note line as well, but nothing was dictated for it, so the section
  // stays empty and does not hold a statement nobody made.
  EXPECT_EQ(section(note, "assessment").body, "");
  EXPECT_EQ(section(note, "plan").body, "");
  // Empty sections keep their numbers in the others' headings and stay out of the text.
  EXPECT_EQ(section(note, "plan").heading, "6. PLAN:");
  EXPECT_EQ(renderNoteText(note, false).find("ASSESSMENT"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Routing

TEST(Compose, NameOnlySentencesAreDroppedAndNotCounted) {
  // All four sentences count as sentences, the three that hold only the patient's name included.
  // Only the last is placed, so the gap between the two counters shows how many were dropped.
  const ComposedNote note =
      composeNote("Corwin Ashcombe. This is Corwin. Pt Corwin Ashcombe! He reports less pain.",
                  plainLayout(), corwin());
  EXPECT_EQ(note.stats.sentences, 4);
  EXPECT_EQ(note.stats.placed, 1);
  EXPECT_EQ(section(note, "subjective").body, "Patient reports less pain.");
}

// "Plan." is one of the four sentences but writes no text, which leaves three placed. Its role
// lasts beyond the next sentence: both later ones land in Plan.
TEST(Compose, ASpokenSectionNameAloneSetsTheRoleForWhatFollows) {
  const ComposedNote note =
      composeNote("Neck feels stiff. Plan. Continue care. Chin tucks at home daily.",
                  plainLayout(), corwin());
  EXPECT_EQ(note.stats.sentences, 4);
  EXPECT_EQ(note.stats.placed, 3);
  EXPECT_EQ(section(note, "subjective").body, "Neck feels stiff.");
  EXPECT_EQ(section(note, "plan").body, "Continue care. Chin tucks at home daily.");
}

TEST(Compose, AHeadingSpokenAtTheStartRoutesLikeALeadIn) {
  Template tmpl = testing::learnedLikeTemplate();
  // Only the heading changes; key and role stay, so the section is still found as "objective
  // findings". The spoken word therefore has to match the heading text.
  tmpl.sections[2].heading = "PALPATION";
  // The heading sets the role for the sentences after it too.
  const ComposedNote note = composeNote(
      "He reports less pain. Palpation: - tenderness at C5. Spasm at T4.", tmpl, corwin());
  // The dash after the colon is removed before the bullet is added, so the line does not read "- -
  // tenderness", and its first letter is raised.
  EXPECT_EQ(section(note, "objective findings").body, "- Tenderness at C5.\n- Spasm at T4.");
  EXPECT_EQ(section(note, "interval history").body, "Pt reports less pain.");
  // Only the whole word is the heading.
  const ComposedNote planning =
      composeNote("Planning a trip, stiff in the mornings.", tmpl, corwin());
  EXPECT_EQ(section(planning, "interval history").body, "Planning a trip, stiff in the mornings.");
  EXPECT_EQ(section(planning, "plan").body, "");
}

TEST(Compose, ValuesInsideASentenceAreRewrittenInPlace) {
  Template tmpl = plainLayout();
  // The pattern takes the place of the words that held the value: "Pain is 6/10" turns into "NPRS
  // 6/10" and the rest of the sentence is untouched.
  tmpl.measureStyle.exemplar = {{"pain", "NPRS {v}/10"}};
  const ComposedNote note =
      composeNote("Pain is 6/10 when driving, worse in the morning.", tmpl, corwin());
  EXPECT_EQ(section(note, "subjective").body, "NPRS 6/10 when driving, worse in the morning.");
  // A value rewritten inside its sentence is not listed again in another section.
  EXPECT_EQ(section(note, "objective").body, "");
  EXPECT_EQ(note.measures.size(), 1u);
  // The raw text keeps the dictated words even though the note shows the rewritten form.
  EXPECT_EQ(note.measures[0].raw, "Pain is 6/10");
}

TEST(Compose, LearnedHomesLayoutsAndJoinersPlaceTheValueLists) {
  Template tmpl = testing::learnedLikeTemplate();
  // Homes map a kind of value to a section role, while layouts and joiners are looked up by that
  // role. Pain would otherwise go with the history, so this entry moves it to findings.
  tmpl.measureStyle.home = {{"pain", "objective"}};
  tmpl.measureStyle.layout = {{"objective", "inline"}, {"plan", "list"}};
  tmpl.measureStyle.inlineJoin = {{"objective", "; "}, {"plan", " / "}};
  tmpl.measureStyle.home.emplace_back("ndi", "plan");
  const ComposedNote note = composeNote(
      "Pain is 6/10 today, worst is 8/10. NDI today is 32%. Spasm at T4. Continue care.", tmpl,
      corwin());
  // One inline entry for all values of a bullets section, placed first.
  EXPECT_EQ(section(note, "objective findings").body, "- Pain 6/10; Worst pain 8/10\n- Spasm at T4.");
  // A prose section with a list layout joins with ", " whatever its joiner; values go last.
  EXPECT_EQ(section(note, "plan").body, "Continue care. NDI 32%.");
  // Both pain values moved to their learned home and nothing else was said for the history, so it
  // ends up empty.
  EXPECT_EQ(section(note, "interval history").body, "");
}

TEST(Compose, NumberedBulletsCountValuesAndItemsInPlacementOrder) {
  Template tmpl = plainLayout();
  // Index 1 is Objective in the plain layout. A bullet of "1." is a counter that advances with
  // each item and not a fixed mark.
  tmpl.sections[1].style = "bullets";
  tmpl.sections[1].bullet = "1.";
  const ComposedNote note = composeNote(
      "On exam, tenderness at C5. Cervical flexion 40 degrees, extension 50.", tmpl, corwin());
  // The tenderness was dictated first but gets number 3, since values are placed ahead of
  // sentences and numbering follows placement. "Extension 50" takes both its region and its
  // degrees from the flexion value before it.
  EXPECT_EQ(section(note, "objective").body,
            "1. Cervical flexion 40°\n2. Cervical extension 50°\n3. Tenderness at C5.");
}

// ---------------------------------------------------------------------------------------
// Any text composes

TEST(Compose, EmptyAndPunctuationOnlyDictationsGiveEmptySections) {
  // Covers no text at all, blanks with a line break, punctuation alone and bare carriage returns.
  for (const char* dictation : {"", "   \r\n ", "...!?; , -- ", "\r\r"}) {
    const ComposedNote note = composeNote(dictation, plainLayout(), corwin());
    ASSERT_EQ(note.sections.size(), 5u) << dictation;
    for (const compose::NoteSection& s : note.sections) EXPECT_EQ(s.body, "") << dictation;
    // The header comes from the layout and the visit, so it is present even when nothing was said.
    EXPECT_EQ(note.header.size(), 1u);
    EXPECT_EQ(note.stats.placed, 0);
    EXPECT_EQ(note.stats.values, 0);
    EXPECT_TRUE(note.measures.empty());
  }
}

TEST(Compose, HugeDictationsComposeWithoutTrouble) {
  // Repeats the sample until it reaches 2^20 = 1,048,576 bytes, with a newline between copies.
  std::string megabyte;
  while (megabyte.size() < (1u << 20)) megabyte += std::string(kSampleDictationFirst) + "\n";
  const ComposedNote big = composeNote(megabyte, testing::learnedLikeTemplate(), corwin());
  EXPECT_GT(big.stats.placed, 1000);
  // Each further copy repeats the same keys, and the first of each is kept, so the list stays at
  // eleven however long the text grows.
  EXPECT_EQ(big.measures.size(), 11u);

  // Starts at 12 characters and grows by 30 per turn, so 1,667 turns pass the 50,000 mark at
  // 50,022. No full stop comes before the end and commas do not split, so it must remain one
  // sentence.
  std::string one_sentence = "Pain is 6/10";
  while (one_sentence.size() < 50'000) one_sentence += " and stiff, worse with driving";
  one_sentence += ".";
  const ComposedNote longest = composeNote(one_sentence, plainLayout(), corwin());
  EXPECT_EQ(longest.stats.sentences, 1);
  EXPECT_EQ(longest.stats.placed, 1);
}

// Composes each dictation twice from fresh inputs and compares the serialized text, so a result
// that depends on leftover state or an unstable order fails even when the values agree.
TEST(Compose, ComposingTwiceGivesByteIdenticalJson) {
  for (const std::string_view dictation : {kSampleDictationFirst, kSampleDictationFollowUp}) {
    const std::string first =
        toJson(composedNoteToJson(composeNote(dictation, testing::learnedLikeTemplate(), corwin())));
    const std::string second =
        toJson(composedNoteToJson(composeNote(dictation, testing::learnedLikeTemplate(), corwin())));
    EXPECT_EQ(first, second);
  }
}

TEST(Compose, JsonCarriesEveryField) {
  const Json json = composedNoteToJson(composeNote(kSampleDictationFirst, plainLayout(), corwin()));
  std::vector<std::string> top;
  for (const auto& [name, value] : json.items()) top.push_back(name);
  // Compared as an ordered list: an added, missing or moved field fails. The order is not
  // alphabetical, so the JSON type has to keep fields in the order they were written.
  EXPECT_EQ(top, (std::vector<std::string>{"header", "sections", "signoff", "measures", "stats"}));
  std::vector<std::string> fields;
  for (const auto& [name, value] : json["sections"][0].items()) fields.push_back(name);
  EXPECT_EQ(fields, (std::vector<std::string>{"key", "heading", "role", "body", "fromFormat",
                                              "standardWording", "typicalWords"}));
  // Comparing the whole dump pins names, order and number format of the counters at once.
  EXPECT_EQ(json["stats"].dump(), R"({"sentences":15,"placed":15,"stockUsed":0,"values":11})");
  EXPECT_EQ(json["measures"][0]["key"], "pain.current");
}

}  // namespace
}  // namespace quillon
