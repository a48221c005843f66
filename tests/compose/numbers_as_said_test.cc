// Dictations phrased the way clinicians speak, each with what the note must read: every number
// as said (both sides, composites, decimals, ranges, earlier values), or the sentence as said.
// Each row is also checked by the value check, which must find nothing to report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/compose/compose.h"
#include "core/compose/fidelity.h"
#include "tests/compose/fixtures.h"

namespace quillon {
namespace {

// One dictation and what its note must and must not say. The two text lists are matched as
// case-sensitive substrings, while the keys are compared as a complete list, so an empty key list
// states that no value may be read and does not mean the row leaves that open.
struct AsSaidRow {
  const char* dictation;
  std::vector<std::string> reads;      // texts the note must hold
  std::vector<std::string> never;      // texts it must not
  std::vector<std::string> valueKeys;  // the values read, in order
};

// Joins the section bodies only; headings, header and sign-off are left out, so an expected text
// cannot be met by a heading. Each body ends with a newline, which lets a row look for "\n"
// followed by the start of a later body.
std::string bodiesOf(const ComposedNote& note) {
  std::string text;
  for (const compose::NoteSection& s : note.sections) text += s.body + "\n";
  return text;
}

// Runs each row through the same four checks: texts present, texts absent, keys read, and
// agreement between dictated and written values. The checks do not stop at a failure, so one run
// reports every failing row, with its dictation in the trace.
void checkAsSaid(const std::vector<AsSaidRow>& rows, const Template& tmpl) {
  for (const AsSaidRow& row : rows) {
    SCOPED_TRACE(row.dictation);
    const ComposedNote note = composeNote(row.dictation, tmpl, testing::corwin());
    const std::string text = bodiesOf(note);
    for (const std::string& read : row.reads)
      EXPECT_NE(text.find(read), std::string::npos) << "missing \"" << read << "\" in:\n" << text;
    for (const std::string& never : row.never)
      EXPECT_EQ(text.find(never), std::string::npos) << "found \"" << never << "\" in:\n" << text;
    std::vector<std::string> keys;
    // Uses the list of dictated values, in order, so a surplus value fails as surely as a missing
    // one.
    for (const Measure& m : note.dictated) keys.push_back(m.key);
    EXPECT_EQ(keys, row.valueKeys);
    // Compares what was dictated with the values found in the finished section texts. This catches
    // a number changed or lost on the way into the note even if the row's own substrings happen to
    // match.
    const FidelityReport report = checkValueFidelity(dictatedSide(note), writtenSide(note.sections));
    EXPECT_TRUE(report.clean()) << fidelitySummary(report) << "\n" << text;
  }
}

// The forbidden texts are the likely misreadings: "one forty five" is 145 and must not leave "1
// 45", and "twenty two point five" must not stop at 22°. "Pulse 1020." yields no value; the
// sentence stays as said and is not cut down to 102 bpm.
TEST(NumbersAsSaid, SpokenCompositesDecimalsAndHalves) {
  checkAsSaid(
      {
          {"Shoulder abduction one forty five degrees.", {"abduction 145°"}, {"1°", "1 45"},
           {"rom.shoulder.abduction"}},
          {"Pulse one oh eight.", {"HR 108 bpm"}, {"1 0 8"}, {"hr"}},
          {"Knee flexion a hundred and ten degrees.", {"Knee flexion 110°"}, {" a 110"},
           {"rom.knee.flexion"}},
          {"Pain five and a half out of ten.", {"Pain 5.5/10"}, {"and a half"}, {"pain.current"}},
          {"Weight two ten pounds.", {"Weight 210 lb"}, {"2 10"}, {"weight"}},
          {"Shoulder flexion twenty two point five degrees.", {"Shoulder flexion 22.5°"}, {"22°"},
           {"rom.shoulder.flexion"}},
          {"Left calf girth 40 cm, right calf girth 41.5 cm.", {"40 cm", "41.5 cm"}, {},
           {"girth.calf.L", "girth.calf.R"}},
          {"Pulse 1020.", {"Pulse 1020."}, {"102 bpm"}, {}},
      },
      plainLayout());
}

// The side may come before its number, after it, or once for both. A second number borrows what it
// lacks from the first: in "left one ten degrees, right one twenty" the 120 is also knee flexion
// in degrees. Keys follow the spoken order, so "forty right and thirty five left" gives .R before
// .L, and a shared number gives a single .B entry instead of two.
TEST(NumbersAsSaid, TwoSidesInOneClauseInEveryOrder) {
  checkAsSaid(
      {
          {"Cervical side bending forty right and thirty five left.",
           {"right lateral flexion 40°", "left lateral flexion 35°"}, {},
           {"rom.cervical.lateral flexion.R", "rom.cervical.lateral flexion.L"}},
          {"Knee flexion left one ten degrees, right one twenty.",
           {"left flexion 110°", "right flexion 120°"}, {}, {"rom.knee.flexion.L", "rom.knee.flexion.R"}},
          {"Grip 3+/5 on the right, 4/5 on the left.", {"Right grip 3+/5", "Left grip 4/5"}, {},
           {"strength.grip.R", "strength.grip.L"}},
          {"Shoulder ext rot R 50°, L 45°.",
           {"right external rotation 50°", "left external rotation 45°"}, {},
           {"rom.shoulder.external rotation.R", "rom.shoulder.external rotation.L"}},
          {"Cervical rotation sixty degrees bilaterally.", {"bilateral rotation 60°"}, {},
           {"rom.cervical.rotation.B"}},
          {"Shoulder abduction right and left one eighty.", {"bilateral abduction 180°"}, {},
           {"rom.shoulder.abduction.B"}},
          {"Cervical rotation: left sixty, right seventy.",
           {"left rotation 60°", "right rotation 70°"}, {},
           {"rom.cervical.rotation.L", "rom.cervical.rotation.R"}},
          {"Thigh girth forty one centimeters left and forty three point five right.",
           {"Left Thigh Girth 41 cm", "Right Thigh Girth 43.5 cm"}, {},
           {"girth.thigh.L", "girth.thigh.R"}},
          {"Cervical rotation 60 degrees on the left and 55 on the right with pain.",
           {"60°", "55°", "with pain"}, {},
           {"rom.cervical.rotation.L", "rom.cervical.rotation.R"}},
      },
      plainLayout());
}

// A range is not a single measurement, so "three to four" gives no key and must not shrink to
// 3/10. "Between four and five" must not be added up to 9/10. Where an earlier value is mentioned,
// one key is read and both numbers stay in the text. A percentage of normal is not an angle, so
// 75% must not turn into 75°.
TEST(NumbersAsSaid, RangesAndEarlierValuesStayAsSaid) {
  checkAsSaid(
      {
          {"Pain three to four out of ten.", {"Pain 3 to 4/10."}, {"Pain 3/10"}, {}},
          {"Pain between four and five out of ten.", {"between 4 and 5/10"}, {"9/10"}, {}},
          {"Oswestry eighteen percent, was twenty six.", {"18%", "was 26"}, {}, {"odi"}},
          {"Pain down from six to three out of ten.", {"from 6 to 3/10"}, {}, {"pain.current"}},
          {"Knee range of motion minus five to one twenty degrees.", {"-5 to 120 degrees"},
           {"1 20"}, {}},
          {"Lumbar extension seventy five percent of normal.", {"75% of normal"}, {"75°"}, {}},
      },
      plainLayout());
}

// The keys drop the final s of a muscle's name, but the note must not: "infraspinatu " with its
// trailing space would reveal the clipped form. In the walking row only the distance is a value,
// and the minutes survive as text. "Once a day" stays in words, and removing "Plan," must not put
// a capital on the word after the number.
TEST(NumbersAsSaid, ContextAndWordingAreKept) {
  checkAsSaid(
      {
          {"Walked three hundred meters in six minutes.", {"in 6 minutes"}, {},
           {"distance.walking distance"}},
          {"Right knee flexion 120.", {"right flexion 120°"}, {}, {"rom.knee.flexion.R"}},
          {"Right knee pain 4/10 on stairs.", {"Right knee pain 4/10 on stairs."}, {},
           {"pain.current"}},
          {"Infraspinatus 4/5, triceps 5/5.", {"Infraspinatus 4/5", "Triceps 5/5"},
           {"infraspinatu ", "tricep "}, {"strength.infraspinatu", "strength.tricep"}},
          {"Home exercises 2 sets of 12 once a day.", {"Home exercises 2 sets of 12 once a day."},
           {"1 time"}, {}},
          {"Plan, three times a week.", {"3 times a week."}, {"3 Times"}, {}},
      },
      plainLayout());
}

// "Home exercises" opens the sentence much as a section lead-in would, but here it is what the
// sentence is about; removing it would leave a bare "Reviewed." The 5 in "C5" names a level, so no
// value is expected.
TEST(NumbersAsSaid, ALeadInThatIsTheSubjectStaysInALearnedFormat) {
  const Template& tmpl = testing::learnedFromSampleNotes();
  // The clinician writes "HEP" for home exercises; what was said about them stays.
  checkAsSaid({{"Treatment: CMT C5. Home exercises reviewed.", {"HEP reviewed."}, {"\nReviewed."}, {}}},
            tmpl);
}

}  // namespace
}  // namespace quillon
