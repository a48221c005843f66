/*
 * Runs the measure extractor over short clinical phrases and compares what it finds with
 * hand-written expectations. Most tests hand a table of rows to one runner, which extracts from
 * each text, checks the structure of the result and then compares the fields the row sets. The
 * same structural check serves the tests on offsets, hostile text and a megabyte of repeated
 * notes. Offsets count code points, so that check walks the UTF-8 text to turn them into bytes.
 * Rows with no expected measures matter as much as the others: they pin down text that must not be
 * read as a measure.
 */
#include "core/measures/extract.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/utf8.h"

namespace quillon {
namespace {

// What one row expects of one measure; unset fields are not checked.
struct Expected {
  std::string key;
  // For a blood pressure this is the first number only; the second is covered through `display`,
  // as in "128/84".
  double value;
  std::optional<std::string> raw = std::nullopt;
  std::optional<std::string> label = std::nullopt;
  std::optional<std::string> display = std::nullopt;
  // The stored unit, which can differ from the one shown: a range of motion stores "deg" but
  // displays "45°".
  std::optional<std::string> unit = std::nullopt;
};

struct Row {
  std::string text;
  std::vector<Expected> measures;  // in text order; empty = nothing found
};

std::string describe(const std::vector<Measure>& measures) {
  std::ostringstream out;
  for (const Measure& m : measures) {
    // Prints offsets as a half-open range in code points, so they can't be used directly as byte
    // positions when the text has accents or symbols.
    out << "  " << m.key << " = " << displayValue(m) << " raw '" << m.raw << "' [" << m.start
        << ", " << m.end << ") label '" << m.label << "'\n";
  }
  return measures.empty() ? "  (nothing)\n" : out.str();
}

// Properties every result must have: sorted, non-overlapping, raw is exactly the text at the
// code-point offsets and never ends in whitespace, key and label filled in.
void expectWellFormed(std::string_view text, const std::vector<Measure>& measures) {
  size_t previous_end = 0;
  size_t byte_end = 0;  // byte offset of code point previous_end
  for (const Measure& m : measures) {
    // These two checks are fatal because the subtractions below are unsigned: a start before the
    // previous end would wrap to a huge count. ASSERT leaves only this helper, so the caller still
    // goes on to its own comparisons.
    ASSERT_LT(m.start, m.end) << m.raw;
    ASSERT_GE(m.start, previous_end) << "overlap or disorder at " << m.raw;
    // Walks on from the end of the previous measure instead of from the start of the text, so the
    // whole check passes over the text once, even for a megabyte with many measures.
    const size_t byte_start = forwardCodePoints(text, byte_end, m.start - previous_end);
    byte_end = forwardCodePoints(text, byte_start, m.end - m.start);
    previous_end = m.end;
    EXPECT_EQ(text.substr(byte_start, byte_end - byte_start), m.raw);
    // Must be fatal, since back() on an empty string is undefined.
    ASSERT_FALSE(m.raw.empty());
    EXPECT_FALSE(m.raw.back() == ' ' || m.raw.back() == '\n' || m.raw.back() == '\t') << m.raw;
    // Recomputes key and label from the other fields, so a measure whose side or region changed
    // after its key was built is caught here.
    EXPECT_EQ(m.key, measureKey(m));
    EXPECT_EQ(m.label, measureLabel(m));
  }
}

void runRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // Adds the row's text to failures raised below, including those inside expectWellFormed, which
    // doesn't know the row.
    SCOPED_TRACE("text: \"" + row.text + "\"");
    const std::vector<Measure> found = extractMeasures(row.text);
    expectWellFormed(row.text, found);
    // Equal sizes keep `row.measures[i]` in bounds below. A mismatch returns from the function, so
    // the later rows of the same table are not run.
    ASSERT_EQ(found.size(), row.measures.size()) << "found:\n" << describe(found);
    for (size_t i = 0; i < found.size(); ++i) {
      const Measure& m = found[i];
      const Expected& e = row.measures[i];
      EXPECT_EQ(m.key, e.key) << "found:\n" << describe(found);
      // Allows a few units of rounding in the last place, since grades such as 4.3 and 3.7 have no
      // exact binary form.
      EXPECT_DOUBLE_EQ(m.value, e.value) << m.key;
      if (e.raw) {
        EXPECT_EQ(m.raw, *e.raw) << m.key;
      }
      if (e.label) {
        EXPECT_EQ(m.label, *e.label) << m.key;
      }
      if (e.display) {
        EXPECT_EQ(displayValue(m), *e.display) << m.key;
      }
      if (e.unit) {
        EXPECT_EQ(m.unit, *e.unit) << m.key;
      }
    }
  }
}

// Two rules show in the empty rows. A lone letter needs its unit: "T 98.6" and "P 80" give
// nothing, while "T 98.6 F" and "P 80 bpm" do. Numbers outside a plausible range are dropped, as
// with a temperature of 37 or 109, a pulse of 250 or 25 and an SpO2 of 65%.
TEST(ExtractMeasures, VitalSigns) {
  runRows({
      {"BP 128/84 mmHg | HR 72 bpm",
       {{"bp", 128, "BP 128/84 mmHg", "Blood pressure", "128/84", "mmHg"},
        {"hr", 72, "HR 72 bpm", "Heart rate", "72 bpm", "bpm"}}},
      {"b/p 120/80", {{"bp", 120, "b/p 120/80", {}, "120/80"}}},
      {"Blood pressure was 132 / 84", {{"bp", 132, {}, {}, "132/84"}}},
      {"Temp 98.6", {{"temp", 98.6, "Temp 98.6", "Temperature", "98.6 °F", "°F"}}},
      {"T 98.6", {}},
      {"T 98.6 F", {{"temp", 98.6, "T 98.6 F"}}},
      {"temp 37", {}},
      {"temp 109", {}},
      {"pulse 250", {}},
      {"HR 25", {}},
      {"P 80", {}},
      {"P 80 bpm", {{"hr", 80, "P 80 bpm"}}},
      {"pulse ox 97%", {{"spo2", 97, "pulse ox 97%", "SpO2", "97%", "%"}}},
      {"SpO2 65%", {}},
      {"RR 16", {{"rr", 16, "RR 16", "Respiratory rate", "16 /min", "/min"}}},
      {"Weight 172 lbs", {{"weight", 172, "Weight 172 lbs", "Weight", "172 lb", "lb"}}},
      // Kilograms stay kilograms: "72 lb" would misstate the patient's weight.
      {"Wt 72 kg", {{"weight", 72, "Wt 72 kg", "Weight", "72 kg", "kg"}}},
  });
}

// Points and percent end up alike: "14 points" is stored with the unit "%" and shown as "14%".
// Unlike the vital signs, a value over 100 is kept, so "odi 120" shows as "120%".
TEST(ExtractMeasures, DisabilityIndices) {
  runRows({
      {"NDI: 44%", {{"ndi", 44, "NDI: 44%", "Neck Disability Index", "44%", "%"}}},
      {"Neck disability index is 14 points", {{"ndi", 14, {}, {}, "14%", "%"}}},
      {"odi 120", {{"odi", 120, "odi 120", "Oswestry (ODI)", "120%", "%"}}},
      {"Oswestry disability index today 26 points", {{"odi", 26}}},
      // Whitespace the pattern takes after the number is not part of the measure, including
      // JavaScript's non-ASCII spaces.
      {"ODI 40 ", {{"odi", 40, "ODI 40"}}},
      {"ODI 40\u00A0\u2003next", {{"odi", 40, "ODI 40"}}},
  });
}

// The leading letter is the spine region, so the L of "L-flex" means lumbar, not left, and a side
// must come separately, as in "C-rot (L)". The letter has to be joined to the motion: "L flex 30"
// with a space could be either and gives nothing. Vertebra names such as "C5" must not match.
TEST(ExtractMeasures, RangeOfMotionCompactNotation) {
  runRows({
      {"C-rot (L): 45 deg",
       {{"rom.cervical.rotation.L", 45, "C-rot (L): 45 deg", "Cervical Left Rotation", "45°",
         "deg"}}},
      {"L flex 30", {}},
      {"L-flex 30°", {{"rom.lumbar.flexion", 30, "L-flex 30°", "Lumbar Flexion"}}},
      {"L/ext 20", {{"rom.lumbar.extension", 20}}},
      {"Cx rot L 60", {{"rom.cervical.rotation.L", 60, "Cx rot L 60"}}},
      {"T-rot (R) 35 degrees", {{"rom.thoracic.rotation.R", 35}}},
      {"C5, C6, T2.", {}},
  });
}

// A motion without its own region takes the one named earlier in the clause, so "extension 20"
// after "Lumbar flexion" becomes lumbar, yet its raw text stays "extension 20". Limits depend on
// the motion: knee extension accepts -5 and -10 but not -40, and knee flexion of 250 is dropped.
TEST(ExtractMeasures, RangeOfMotionInWords) {
  runRows({
      {"Lumbar flexion 60 degrees, extension 20",
       {{"rom.lumbar.flexion", 60, "Lumbar flexion 60 degrees"},
        {"rom.lumbar.extension", 20, "extension 20"}}},
      {"Cervical ROM: flexion 40, extension 50, rotation to the left 60",
       {{"rom.cervical.flexion", 40},
        {"rom.cervical.extension", 50},
        {"rom.cervical.rotation.L", 60, "rotation to the left 60", "Cervical Left Rotation"}}},
      // The region carries over within a clause only.
      {"Lumbar flexion 60 degrees. Extension 20 degrees",
       {{"rom.lumbar.flexion", 60}, {"rom.unspecified.extension", 20, {}, "Unspecified Extension"}}},
      {"rot 45", {}},
      {"rot 45°", {{"rom.unspecified.rotation", 45, "rot 45°", "Unspecified Rotation"}}},
      {"ROM: flex 50", {{"rom.unspecified.flexion", 50}}},
      // A short motion word needs a region or a degree sign even when the clause has a cue.
      {"ROM: ext 50", {}},
      {"Knee extension -5 degrees", {{"rom.knee.extension", -5, "Knee extension -5 degrees", {}, "-5°"}}},
      {"Knee extension is -10", {{"rom.knee.extension", -10}}},
      {"Knee extension -40 degrees", {}},
      {"Knee flexion 250 degrees", {}},
      {"Cervical flexion is 40 with pain at end range.",
       {{"rom.cervical.flexion", 40, "Cervical flexion is 40"}}},
      {"left knee flexion 120 degrees",
       {{"rom.knee.flexion.L", 120, {}, "Knee Left Flexion"}}},
      {"Cervical lateral flexion right 30 degrees",
       {{"rom.cervical.lateral flexion.R", 30, {}, "Cervical Right Lateral Flexion"}}},
  });
}

// A plus adds 0.3 to the grade and a minus takes 0.3 away, so "4+/5" is 4.3 and "4-/5" is 3.7. A
// second side without a muscle takes the muscle of the grade before it; alone, "left 5/5" gives
// nothing. In the distance rows the gap is the comma and space, the filler and one more space: 2 +
// 37 + 1 = 40 still links, 38 fillers make 41 and don't.
TEST(ExtractMeasures, StrengthGrades) {
  runRows({
      {"right quad 4/5, left 5/5",
       {{"strength.quadriceps.R", 4, "right quad 4/5", "Right Quadriceps Strength", "4/5"},
        {"strength.quadriceps.L", 5, "left 5/5", "Left Quadriceps Strength"}}},
      {"Grip (L): 4+/5", {{"strength.grip.L", 4.3, "Grip (L): 4+/5", "Left Grip Strength", "4+/5"}}},
      {"hamstrings 4-/5 bilaterally",
       {{"strength.hamstrings", 3.7, "hamstrings 4-/5", "Hamstrings Strength", "4-/5"}}},
      {"supraspinatus 4/5 right", {{"strength.supraspinatu.R", 4, "supraspinatus 4/5 right"}}},
      {"Hip flexors strength 4/5", {{"strength.hip flexor", 4, {}, "Hip Flexor Strength"}}},
      {"L glute med 3+/5", {{"strength.gluteus medius.L", 3.3}}},
      // The other side's grade must follow within 40 characters of the last strength value.
      {"right quad 4/5, " + std::string(37, 'x') + " left 5/5",
       {{"strength.quadriceps.R", 4}, {"strength.quadriceps.L", 5}}},
      {"right quad 4/5, " + std::string(38, 'x') + " left 5/5", {{"strength.quadriceps.R", 4}}},
      // The 40 are characters, not bytes.
      {"right quad 4/5, " + [] {
         // Built in a loop because the string constructor repeats a single char and "é" takes two
         // bytes. The gap is again 40 characters but 77 bytes, so a limit counted in bytes would
         // lose the left side.
         std::string s;
         for (int i = 0; i < 37; ++i) s += "\u00e9";
         return s;
       }() + " left 5/5",
       {{"strength.quadriceps.R", 4}, {"strength.quadriceps.L", 5}}},
      {"left 5/5", {}},
  });
}

// A score without a pain word right before it counts only when the sentence gives a reason, such
// as "hurts"; "Knee 6/10" has none. "At worst 8" likewise needs pain earlier in the same sentence,
// and a following "degrees" rules it out. Scores above 10 are dropped.
TEST(ExtractMeasures, PainScores) {
  runRows({
      {"Pt reports Pain: 7/10 today, worst 9/10 this week.",
       {{"pain.current", 7, "Pain: 7/10", "Pain", "7/10", "/10"},
        {"pain.worst", 9, "worst 9/10", "Pain (worst)"}}},
      {"worst pain 8", {{"pain.worst", 8, "worst pain 8"}}},
      {"at rest pain 3/10", {{"pain.at rest", 3, {}, "Pain (at rest)"}}},
      {"Pain at rest 3/10", {{"pain.current", 3, "3/10"}}},
      {"VAS 6", {{"pain.current", 6, "VAS 6"}}},
      {"avg pain 4/10", {{"pain.average", 4}}},
      {"Pain (worst): 9/10", {{"pain.worst", 9}}},
      {"pain level is 11", {}},
      {"Patient rates her pain at a 6 out of 10", {{"pain.current", 6}}},
      {"Pain 5/10, at worst 8", {{"pain.current", 5}, {"pain.worst", 8, "at worst 8"}}},
      {"Pain 5/10. At worst 8", {{"pain.current", 5}}},
      {"Pain 5/10, at worst 8 degrees", {{"pain.current", 5}}},
      {"Knee hurts, 6/10", {{"pain.current", 6, "6/10"}}},
      {"Pain worst when sitting 8/10", {{"pain.worst", 8, "8/10"}}},
      // Only one bare score per qualifier and sentence: a note is read sentence by sentence
      // as its dictation was, so a later sentence may give its own score.
      {"Pain 5/10, knee hurts, 6/10", {{"pain.current", 5}}},
      {"Pain 5/10. Knee hurts, 6/10", {{"pain.current", 5}, {"pain.current", 6, "6/10"}}},
      {"Pain 5/10\nKnee hurts, 6/10", {{"pain.current", 5}, {"pain.current", 6, "6/10"}}},
      {"Pain 5/10 and later pain 5/10", {{"pain.current", 5}, {"pain.current", 5}}},
      // A score glued to a digit or a slash is not a score.
      {"pain 112/10", {}},
      {"sore, 3/8/10", {}},
      {"Knee 6/10", {}},
  });
}

// Units are normalised: "feet" becomes "ft", "meters" becomes "m" and the inch mark becomes "in".
// A girth without a body part keeps just its side in the key, "girth.L". A distance must stay near
// its verb, so a sentence end between "walked" and "3 blocks" breaks the link.
TEST(ExtractMeasures, GirthAndDistance) {
  runRows({
      {"Left knee girth 38 cm", {{"girth.knee.L", 38, "Left knee girth 38 cm", "Left Knee Girth", "38 cm"}}},
      {"left girth 38 cm", {{"girth.L", 38, {}, "Left Girth"}}},
      {"R calf circumference 35.5 cm", {{"girth.calf.R", 35.5, {}, "Right Calf Girth"}}},
      {"thigh girth 20\"", {{"girth.thigh", 20, {}, {}, "20 in", "in"}}},
      {"Walked 300 feet",
       {{"distance.walking distance", 300, "Walked 300 feet", "Walking Distance", "300 ft", "ft"}}},
      {"6MWT 1200 ft", {{"distance.6-minute walk", 1200, {}, "6-Minute Walk"}}},
      {"Six minute walk test 400 meters", {{"distance.6-minute walk", 400, {}, {}, "400 m"}}},
      {"walked 3 blocks", {{"distance.walking distance", 3, {}, {}, "3 blocks", "blocks"}}},
      {"walked to the store. 3 blocks", {}},
  });
}

TEST(ExtractMeasures, OffsetsAreCodePoints) {
  const std::string text = "Ärger – BP 120/80; «Pain» 4/10";
  const std::vector<Measure> found = extractMeasures(text);
  ASSERT_EQ(found.size(), 2u) << describe(found);
  EXPECT_EQ(found[0].key, "bp");
  // "Ärger" is 5 code points, then space, dash and space make 8. In bytes BP would start at 11,
  // because "Ä" takes two bytes and the dash three.
  EXPECT_EQ(found[0].start, 8u);
  EXPECT_EQ(found[0].end, 17u);
  EXPECT_EQ(found[1].key, "pain.current");
  // The closing quote stands between the word and the number, so raw holds the score alone.
  EXPECT_EQ(found[1].raw, "4/10");
  expectWellFormed(text, found);
}

std::string readFixture(const std::string& name) {
  // Binary mode keeps line endings as stored, so offsets don't depend on the platform. A file that
  // can't be opened gives an empty string, which the caller has to check for.
  std::ifstream file(std::string(QUILLON_TEST_DATA) + "/measures/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

TEST(ExtractMeasures, HostileInput) {
  EXPECT_TRUE(extractMeasures("").empty());
  // A single unbroken run of digits, with no word that could make it a measure.
  EXPECT_TRUE(extractMeasures(std::string(100'000, '7')).empty());
  EXPECT_TRUE(extractMeasures("C5, C6, T2.").empty());

  // Long runs of almost-matching words must neither hang nor produce broken spans.
  for (const std::string& unit : {std::string("left "), std::string("pain "), std::string("rot "),
                                  std::string("L-"), std::string("4/"), std::string("\u00e9 ")}) {
    std::string text;
    while (text.size() < 1'000'000) text += unit;
    // No count is expected here. The test asks that the call returns and that whatever it finds
    // has valid spans; the "é" unit makes byte and code-point offsets drift far apart.
    const std::vector<Measure> found = extractMeasures(text);
    // Traces the short repeated unit, not the megabyte of text built from it.
    SCOPED_TRACE(unit);
    expectWellFormed(text, found);
  }
}

// A megabyte of real notes: every copy yields the same measures, shifted by its offset.
TEST(ExtractMeasures, MegabyteOfNotesRepeatsEveryMeasure) {
  const std::string note = readFixture("clinical_note.txt");
  ASSERT_FALSE(note.empty());
  const std::vector<Measure> once = extractMeasures(note);
  // Also guards the comparison below: with nothing found in one copy, zero would equal zero times
  // the number of copies and the test would pass without checking anything.
  ASSERT_GT(once.size(), 40u);
  // A blank paragraph between copies keeps the windows of one copy out of the next.
  const std::string separator = "\n\n" + std::string(100, ' ') + "\n\n";
  std::string text;
  size_t copies = 0;
  while (text.size() < 1'000'000) {
    text += note + separator;
    ++copies;
  }
  const std::vector<Measure> all = extractMeasures(text);
  ASSERT_EQ(all.size(), once.size() * copies);
  // Counted in code points like `start`; a byte length would be too large as soon as the note
  // holds a non-ASCII character.
  const size_t stride = codePointCount(note + separator);
  for (size_t i = 0; i < all.size(); ++i) {
    const Measure& expected = once[i % once.size()];
    // The quotient is the copy and the remainder the measure within it. With 50 measures per copy,
    // index 120 is measure 20 of copy 2 and is shifted by two strides.
    const size_t shift = (i / once.size()) * stride;
    ASSERT_EQ(all[i].key, expected.key) << i;
    ASSERT_EQ(all[i].raw, expected.raw) << i;
    ASSERT_EQ(all[i].start, expected.start + shift) << i;
  }
  // `end` is not compared in the loop, but it is settled here: start and raw are already known to
  // match, and raw must equal the text between start and end.
  expectWellFormed(text, all);
}

}  // namespace
}  // namespace quillon
