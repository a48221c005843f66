// Measure style: rendering in the default and in learned styles, the learning steps, and the
// round trip that matters most: a value written in a learned style is read back unchanged.
#include "core/measures/style.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/measures/extract.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Builds a range-of-motion value by hand as the renderer expects it. An unknown region is passed
// as "unspecified", not as an empty string, and no side as nullopt. The raw text and offsets stay
// at their defaults, since rendering starts from the finding and not from a source text.
Measure rom(std::string region, std::string motion, std::optional<std::string> side, double value) {
  Measure m;
  m.kind = MeasureKind::kRom;
  m.region = std::move(region);
  m.motion = std::move(motion);
  m.side = std::move(side);
  m.value = value;
  m.unit = "deg";
  // Key and label are derived from the fields above, so they must be set last.
  m.key = measureKey(m);
  m.label = measureLabel(m);
  return m;
}

// The plain score has the qualifier "current", which the renderer leaves unwritten; others, such
// as "worst", appear in the text.
Measure pain(std::string qualifier, double value) {
  Measure m;
  m.kind = MeasureKind::kPain;
  m.qualifier = std::move(qualifier);
  m.value = value;
  m.unit = "/10";
  m.key = measureKey(m);
  m.label = measureLabel(m);
  return m;
}

// Takes the grade twice, as written and as a number, and doesn't check that they agree: "4+" goes
// with 4.3 and "4-" with 3.7. The tests that read a value back depend on the caller passing a
// matching pair.
Measure strength(std::string muscle, std::optional<std::string> side, std::string grade,
                 double value) {
  Measure m;
  m.kind = MeasureKind::kStrength;
  m.muscle = std::move(muscle);
  m.side = std::move(side);
  m.grade = std::move(grade);
  m.value = value;
  m.unit = "/5";
  m.key = measureKey(m);
  m.label = measureLabel(m);
  return m;
}

// Serves the kinds that need no region, side or muscle. The kind is given as text, so a test can
// also build one the default style has no exemplar for, such as "tug". `value2` is the second
// number of a blood pressure.
Measure simple(std::string kind, double value, std::string unit,
               std::optional<double> value2 = std::nullopt) {
  Measure m;
  setKindText(m, kind);  // as a stored record gives it
  m.value = value;
  m.value2 = value2;
  m.unit = std::move(unit);
  m.key = measureKey(m);
  m.label = measureLabel(m);
  return m;
}

Measure girth(std::string region, std::string side, double value, std::string unit) {
  Measure m = simple("girth", value, std::move(unit));
  m.region = std::move(region);
  m.side = std::move(side);
  // simple() built key and label before region and side were known, so both are computed again;
  // otherwise the key would name neither the knee nor the left side.
  m.key = measureKey(m);
  m.label = measureLabel(m);
  return m;
}

Measure distance(std::string qualifier, double value, std::string unit) {
  Measure m = simple("distance", value, std::move(unit));
  m.qualifier = std::move(qualifier);
  // Rebuilt for the same reason as in girth(): the qualifier is part of the key, as in
  // "distance.walking distance".
  m.key = measureKey(m);
  m.label = measureLabel(m);
  return m;
}

// The one measure the extractor finds in `text`.
Measure only(std::string_view text) {
  const std::vector<Measure> found = extractMeasures(text);
  // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_EQ(found.size(), 1u) << text;
  // With nothing found, an empty Measure is returned so that front() is not called on an empty
  // vector; the failure is already recorded.
  return found.empty() ? Measure{} : found.front();
}

struct RenderCase {
  Measure measure;
  std::string expected;
};

// Shared by the two tests below, so the default style and a style with no exemplars are held to
// the very same strings. "Unspecified" is never written out, as the plain "Rotation 45°" shows.
std::vector<RenderCase> defaultCases() {
  return {
      {rom("cervical", "flexion", std::nullopt, 40), "Cervical flexion 40°"},
      {rom("cervical", "rotation", "L", 60), "Cervical left rotation 60°"},
      {rom("shoulder", "flexion", "R", 120), "Shoulder right flexion 120°"},
      {rom("unspecified", "rotation", std::nullopt, 45), "Rotation 45°"},
      {pain("current", 6), "Pain 6/10"},
      {pain("worst", 8), "Worst pain 8/10"},
      {pain("at rest", 3), "At rest pain 3/10"},
      {simple("bp", 128, "mmHg", 82), "BP 128/82 mmHg"},
      {simple("temp", 98.6, "°F"), "Temp 98.6 °F"},
      {simple("spo2", 97, "%"), "SpO2 97%"},
      {strength("grip", "R", "4+", 4.3), "Right grip 4+/5"},
      // Without a side the muscle opens the value.
      {strength("grip", std::nullopt, "4+", 4.3), "Grip 4+/5"},
      {girth("knee", "L", 38, "cm"), "Left Knee Girth 38 cm"},
      {distance("walking distance", 300, "ft"), "Walking Distance 300 ft"},
  };
}

TEST(RenderMeasure, DefaultStyle) {
  for (const RenderCase& c : defaultCases()) {
    EXPECT_EQ(renderMeasure(c.measure, defaultMeasureStyle()), c.expected) << c.measure.key;
  }
}

// A stored style with an empty exemplar map (the plain layout's) must render exactly like the
// default style: every kind falls back to the default exemplar.
TEST(RenderMeasure, EmptyExemplarMapFallsBackToDefaults) {
  // Default-constructed, unlike defaultMeasureStyle(), which other tests treat as the complete
  // default.
  const MeasureStyle bare;
  ASSERT_TRUE(bare.exemplar.empty());
  for (const RenderCase& c : defaultCases()) {
    EXPECT_EQ(renderMeasure(c.measure, bare), c.expected) << c.measure.key;
  }
  // A kind without a default exemplar falls back to label, value and unit. The label is set by
  // hand so the expected text shows where the words come from.
  Measure unknown = simple("tug", 12, "s");
  unknown.label = "Timed up and go";
  EXPECT_EQ(renderMeasure(unknown, bare), "Timed up and go 12 s");
}

TEST(RenderMeasure, PainQualifierPlacement) {
  MeasureStyle style;
  // With no "painq" entry the qualifier is put in front of the plain exemplar, and the capital
  // moves to it: "Pain: {v}/10" becomes "Worst pain: 8/10". An exemplar that starts in lower case,
  // as in the next step, leaves the qualifier in lower case too.
  style.exemplar = {{"pain", "Pain: {v}/10"}};
  EXPECT_EQ(renderMeasure(pain("current", 5), style), "Pain: 5/10");
  EXPECT_EQ(renderMeasure(pain("worst", 8), style), "Worst pain: 8/10");
  style.exemplar = {{"pain", "pain {v}/10"}};
  EXPECT_EQ(renderMeasure(pain("best", 2), style), "best pain 2/10");
  // "painq" is the exemplar for scores with a qualifier and wins over "pain" when its result can
  // still be recognised as a pain score.
  style.exemplar = {{"pain", "Pain: {v}/10"}, {"painq", "{q} {v}/10"}};
  EXPECT_EQ(renderMeasure(pain("worst", 8), style), "worst 8/10");
  // "at rest 3/10" has no pain word and would not be read back as a pain score.
  EXPECT_EQ(renderMeasure(pain("at rest", 3), style), "At rest pain: 3/10");
  style.exemplar = {{"painq", "{q} pain {v}/10"}};
  EXPECT_EQ(renderMeasure(pain("with activity", 5), style), "with activity pain 5/10");
  // A {q} slot in the kind's own exemplar is emptied for the current score.
  style.exemplar = {{"pain", "{q} pain {v}/10"}};
  // The space after the emptied slot goes as well, so the text doesn't start with a blank.
  EXPECT_EQ(renderMeasure(pain("current", 4), style), "pain 4/10");
}

// The case of a slot name sets the case of its text: {Muscle} gives "Grip" and {muscle} gives
// "quadriceps". {S} is the side as a letter, {side} and {Side} as a word. When there is no side,
// the brackets around its slot go too, so "({Side})" leaves "Deltoid 3-/5".
TEST(RenderStrength, PatternsAndMissingParts) {
  const struct {
    std::string pattern;
    Measure measure;
    std::string expected;
  } cases[] = {
      {"{Muscle} ({S}): {grade}/5", strength("grip", "R", "4+", 4.3), "Grip (R): 4+/5"},
      {"{Muscle} ({S}): {grade}/5", strength("grip", std::nullopt, "4+", 4.3), "Grip : 4+/5"},
      {"{side} {muscle} {grade}/5", strength("quadriceps", "L", "4", 4), "left quadriceps 4/5"},
      {"{Muscle} strength {grade}/5 on the {side}", strength("quadriceps", "B", "5", 5),
       "Quadriceps strength 5/5 on the bilateral"},
      {"{Muscle} ({Side}) {grade}/5", strength("deltoid", std::nullopt, "3-", 2.7),
       "Deltoid 3-/5"},
  };
  for (const auto& c : cases) EXPECT_EQ(renderStrength(c.measure, c.pattern), c.expected) << c.pattern;
  Measure no_grade = strength("grip", "R", "", 4);
  // The helper always sets a grade, even if it is an empty string, so it is removed here to reach
  // the fallback: the number itself is written, 4 giving "4/5".
  no_grade.grade.reset();
  EXPECT_EQ(renderStrength(no_grade, "{Side} {muscle} {grade}/5"), "Right grip 4/5");
}

TEST(RenderSide, EveryForm) {
  // No side gives no text, without empty brackets or a stray blank.
  EXPECT_EQ(renderSide(std::nullopt, "letter"), "");
  EXPECT_EQ(renderSide("L", "letter"), "L");
  EXPECT_EQ(renderSide("B", "paren-letter"), "(B)");
  EXPECT_EQ(renderSide("R", "paren-word"), "(right)");
  EXPECT_EQ(renderSide("B", "word"), "bilateral");
  // An unknown form is written as a word, so a stored style with an unexpected form still renders.
  EXPECT_EQ(renderSide("L", "something else"), "left");
}

TEST(RenderRom, SidePositionsRegionFormsAndCaps) {
  // One style is changed step by step, so each expectation also rests on the settings made before
  // it; moving a block changes what is tested.
  RomStyle letters;
  letters.regionForm = RomRegionForm::kLetterX;
  letters.joiner = "";
  letters.sidePos = RomSidePos::kBeforeRegion;
  letters.sideForm = RomSideForm::kLetter;
  letters.caps = RomCaps::kLower;
  letters.motionForm = RomMotionForm::kAbbr;
  // The "cx-" form brings its own hyphen, since the joiner is empty here. Lower case applies to
  // the whole text, so the side letter is "l" as well.
  EXPECT_EQ(renderRom(rom("cervical", "rotation", "L", 60), letters), "l cx-rot 60°");
  letters.regionForm = RomRegionForm::kNone;
  EXPECT_EQ(renderRom(rom("lumbar", "extension", std::nullopt, 20), letters), "ext 20°");
  letters.regionForm = RomRegionForm::kLetter;
  letters.joiner = "/";
  letters.caps = RomCaps::kUpperFirst;
  letters.sidePos = RomSidePos::kBeforeMotion;
  // Holds only rotation, so the internal rotation below has to fall back to the built-in "IR". The
  // knee has no region letter and is written in full, followed by the same "/" joiner.
  letters.motionAbbr = {{"rotation", "Rot"}};
  EXPECT_EQ(renderRom(rom("thoracic", "rotation", "R", 30), letters), "T/R Rot 30°");
  EXPECT_EQ(renderRom(rom("knee", "internal rotation", std::nullopt, 30), letters),
            "Knee/IR 30°");
}

TEST(LearnRomStyle, CompactSpineNotation) {
  // The first two texts have no side, but that must not count against the position and form shown
  // by the other two.
  const RomStyle style = learnRomStyle(
      {"C-flex: 40 deg", "C-ext: 45 deg", "C-rot (L): 60 deg", "C-rot (R): 55 deg"});
  EXPECT_EQ(style.regionForm, RomRegionForm::kLetter);
  EXPECT_EQ(style.joiner, "-");
  EXPECT_EQ(style.motionForm, RomMotionForm::kAbbr);
  // Motions appear in the order first seen and once each, although rotation occurs in two of the
  // texts.
  EXPECT_THAT(style.motionAbbr,
              ElementsAre(Pair("flexion", "flex"), Pair("extension", "ext"), Pair("rotation", "rot")));
  EXPECT_EQ(style.sidePos, RomSidePos::kAfterMotion);
  EXPECT_EQ(style.sideForm, RomSideForm::kParenLetter);
  // Separator and unit keep their blanks, because rendering puts them next to the motion and the
  // number without adding any.
  EXPECT_EQ(style.sep, ": ");
  EXPECT_EQ(style.unit, " deg");
  EXPECT_EQ(style.caps, RomCaps::kUpperFirst);

  EXPECT_EQ(renderRom(rom("cervical", "rotation", "L", 60), style), "C-rot (L): 60 deg");
  // The unspecified region drops out together with its joiner, so the text doesn't begin with "-".
  // The samples hold no lateral flexion, so its built-in abbreviation is used, with the capital
  // that `caps` asks for.
  EXPECT_EQ(renderRom(rom("unspecified", "lateral flexion", std::nullopt, 30), style),
            "Lat flex: 30 deg");
  // A region without a letter is written in full and still takes the joiner.
  EXPECT_EQ(renderRom(rom("shoulder", "flexion", "R", 120), style), "Shoulder-flex (R): 120 deg");
}

TEST(LearnRomStyle, SingleTexts) {
  const RomStyle words = learnRomStyle({"Lumbar ext = 20 degrees"});
  EXPECT_EQ(words.regionForm, RomRegionForm::kFull);
  EXPECT_EQ(words.motionForm, RomMotionForm::kAbbr);
  EXPECT_EQ(words.sep, " = ");
  EXPECT_EQ(words.unit, " degrees");
  // The sample has no side, so the default placement applies: a full word between region and
  // motion.
  EXPECT_EQ(renderRom(rom("cervical", "rotation", "L", 60), words), "Cervical left rot = 60 degrees");

  // The L of "L-flex" is the lumbar letter and also a side letter before the motion.
  const RomStyle lumbar = learnRomStyle({"L-flex 40°"});
  EXPECT_EQ(lumbar.regionForm, RomRegionForm::kLetter);
  EXPECT_EQ(lumbar.joiner, "-");
  EXPECT_EQ(lumbar.sideForm, RomSideForm::kLetter);
  EXPECT_EQ(lumbar.sidePos, RomSidePos::kBeforeMotion);
  EXPECT_EQ(lumbar.unit, "°");

  const RomStyle spaced = learnRomStyle({"left shoulder abduction 90 °"});
  // The blank before the sign is part of the unit, which keeps this style apart from the plain "°"
  // above.
  EXPECT_EQ(spaced.unit, " °");
  EXPECT_EQ(spaced.caps, RomCaps::kLower);
  EXPECT_EQ(spaced.sidePos, RomSidePos::kBeforeRegion);
  EXPECT_EQ(spaced.sideForm, RomSideForm::kWord);
  EXPECT_EQ(spaced.motionForm, RomMotionForm::kFull);

  // With no samples the result equals a default-constructed style, which lets callers learn from
  // an empty set without a special case.
  EXPECT_EQ(learnRomStyle({}), RomStyle{});
  // Two texts without any region teach that the region is left out.
  EXPECT_EQ(learnRomStyle({"flex 40°", "rot 60°"}).regionForm, RomRegionForm::kNone);
}

TEST(LearnMeasureStyle, RegionWrittenOncePerClauseIsStillWritten) {
  StyleSampleNote note;
  note.text = "Cervical ROM: flexion 40, extension 50, rotation to the left 60";
  const MeasureStyle style = learnMeasureStyle({note});
  // "Cervical" stands once at the head of the clause while extension and rotation don't repeat it.
  // Learning that as "no region" would render values that have lost their region when read on
  // their own.
  EXPECT_EQ(style.rom.regionForm, RomRegionForm::kFull);
  const Measure flexion = rom("cervical", "flexion", std::nullopt, 40);
  const std::string text = renderMeasure(flexion, style);
  EXPECT_EQ(text, "cervical flexion 40");  // most texts start lower case
  // Reads the text back to show that the region survives: it has to stand in the rendered value
  // itself, as there is no earlier clause to take it from.
  EXPECT_EQ(only(text).key, "rom.cervical.flexion");
}

// The number is replaced by {v}, a pain qualifier by {q}, and filler such as "is" and repeated
// blanks are dropped. A girth becomes the generic "{label} {v} {unit}", so "knee" and "left" from
// the sample don't end up in other measurements.
TEST(ExemplarFromMeasure, Examples) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"BP 124/80 mmHg", "BP {v}/{v2} mmHg"},
      {"Pain: 5/10", "Pain: {v}/10"},
      {"worst 7/10", "{q} {v}/10"},
      {"pain is 6/10", "pain {v}/10"},
      {"NDI: 30%", "NDI: {v}%"},
      // Neither the scale's 10 nor the 2 of "SpO2" is the value.
      {"Pain 1/10", "Pain {v}/10"},
      {"Pain 10/10", "Pain {v}/10"},
      {"SpO2 98%", "SpO2 {v}%"},
      {"Temp   98.6 F", "Temp {v} F"},
      {"at rest pain 3/10", "{q} pain {v}/10"},
      {"Left knee girth 38 cm", "{label} {v} {unit}"},
  };
  // The texts pass through the extractor first, so each one must yield exactly one measure.
  for (const auto& c : cases) EXPECT_EQ(exemplarFromMeasure(only(c.text)), c.expected) << c.text;
}

// Works on the text alone, without the extractor. The written case picks {Muscle} or {muscle}, and
// a side in letters gives {S} while a word gives {side} or {Side}. "hip flexors" shows that a
// muscle of two words fills one slot, and "is graded" shows that filler is left out.
TEST(StrengthPatternFromText, Examples) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"Grip (L): 4+/5", "{Muscle} ({S}): {grade}/5"},
      {"right quad 4/5", "{side} {muscle} {grade}/5"},
      {"L hip flexors 4-/5", "{S} {muscle} {grade}/5"},
      {"Quad strength 4+/5 on the left", "{Muscle} strength {grade}/5 on the {side}"},
      {"Deltoid (left) is graded 5/5", "{Muscle} ({Side}) {grade}/5"},
  };
  for (const auto& c : cases) EXPECT_EQ(strengthPatternFromText(c.text), c.expected) << c.text;
}

// Role of each line by its heading, as the format learner supplies it.
StyleSampleNote noteWithSections(std::string text) {
  StyleSampleNote note;
  note.text = std::move(text);
  // Copied from the note because `text` has been moved from. The lambda keeps its own copy, so it
  // stays valid after the note is returned and this function's locals are gone.
  const std::string body = note.text;
  // Gives the section whose heading ends most recently before the offset, or nothing ahead of the
  // first heading.
  note.roleAt = [body](size_t offset) -> std::optional<std::string> {
    // Offsets here are ASCII, so bytes and code points agree.
    const std::string before = body.substr(0, offset);
    const size_t vitals = before.rfind("Vitals:");
    const size_t objective = before.rfind("Objective:");
    const size_t subjective = before.rfind("Subjective:");
    std::optional<std::string> role;
    size_t best = 0;
    const auto consider = [&](size_t at, const char* name) {
      // The heading nearest to the offset wins. The `!role` test is needed for a heading at
      // position 0, as "Subjective:" is in these notes: 0 is not greater than the initial `best`
      // of 0, so it would be missed.
      if (at != std::string::npos && (!role || at > best)) {
        role = name;
        best = at;
      }
    };
    // The order of these calls doesn't matter, since two headings can't start at the same
    // position.
    consider(subjective, "subjective");
    consider(vitals, "vitals");
    consider(objective, "objective");
    return role;
  };
  return note;
}

TEST(LearnMeasureStyle, VotesLayoutJoinersHomesAndExemplars) {
  // Two notes that agree on most habits but differ in how they join vitals, so the votes and the
  // tie rule are both exercised.
  const std::vector<StyleSampleNote> notes = {
      noteWithSections("Subjective:\nPain: 5/10 today, worst 7/10\n"
                       "Vitals:\nBP 124/80 mmHg | HR 70 bpm | SpO2 98%\n"
                       "Objective:\n- NDI: 22%\nGrip (L): 4+/5\nC-rot (L): 60 deg"),
      noteWithSections("Subjective:\nPain: 4/10\nVitals:\nBP 120/78 mmHg; HR 66 bpm\n"
                       "Objective:\n- NDI: 20%\nC-flex: 40 deg"),
  };
  const MeasureStyle style = learnMeasureStyle(notes);

  EXPECT_EQ(*findEntry(style.exemplar, "pain"), "Pain: {v}/10");
  // Learned from "worst 7/10" alone; the qualified score is kept apart so that it doesn't compete
  // with "Pain: {v}/10".
  EXPECT_EQ(*findEntry(style.exemplar, "painq"), "{q} {v}/10");
  EXPECT_EQ(*findEntry(style.exemplar, "ndi"), "NDI: {v}%");
  EXPECT_EQ(*findEntry(style.exemplar, "weight"), "Weight {v} lb");  // default kept
  EXPECT_EQ(renderMeasure(pain("worst", 8), style), "worst 8/10");

  EXPECT_EQ(*findEntry(style.home, "pain"), "subjective");
  EXPECT_EQ(*findEntry(style.home, "bp"), "vitals");
  EXPECT_EQ(*findEntry(style.home, "ndi"), "objective");
  EXPECT_EQ(*findEntry(style.home, "rom"), "objective");
  EXPECT_EQ(*findEntry(style.layout, "vitals"), "inline");
  // The first vitals line votes " | ", the second "; ": the tie goes to the first seen.
  EXPECT_EQ(*findEntry(style.inlineJoin, "vitals"), " | ");
  // The two bulleted NDI lines decide this, although three other objective lines have one measure
  // and no bullet.
  EXPECT_EQ(*findEntry(style.layout, "objective"), "list");
  EXPECT_EQ(*findEntry(style.layout, "subjective"), "inline");

  EXPECT_EQ(style.strength.pattern, "{Muscle} ({S}): {grade}/5");
  EXPECT_EQ(renderMeasure(strength("grip", "R", "4+", 4.3), style), "Grip (R): 4+/5");
  EXPECT_EQ(style.rom.regionForm, RomRegionForm::kLetter);
  // The side differs from the sample's, which shows that the style keeps the form "(L)" and not
  // the letter itself.
  EXPECT_EQ(renderMeasure(rom("cervical", "rotation", "R", 55), style), "C-rot (R): 55 deg");

  // Evidence: the other kinds in first-seen order (never "painq"), then rom, then strength.
  std::vector<std::string> evidence_keys;
  for (const auto& [key, texts] : style.evidence) evidence_keys.push_back(key);
  EXPECT_THAT(evidence_keys, ElementsAre("pain", "bp", "hr", "spo2", "ndi", "rom", "strength"));
  // Both notes write the current score alike, so the exemplar is listed once, and the form with
  // {q} is left out. Range of motion and strength list the written texts instead of exemplars.
  EXPECT_THAT(*findEntry(style.evidence, "pain"), ElementsAre("Pain: {v}/10"));
  EXPECT_THAT(*findEntry(style.evidence, "rom"), ElementsAre("C-rot (L): 60 deg", "C-flex: 40 deg"));
  EXPECT_THAT(*findEntry(style.evidence, "strength"), ElementsAre("Grip (L): 4+/5"));
}

TEST(LearnMeasureStyle, LinesWithoutRoleVoteObjectiveAndOffsetsCountCodePoints) {
  // "é" and "°" are two bytes each; a byte-offset slip would cut the lines wrongly and lose the
  // list vote of the last line.
  StyleSampleNote note;
  // `roleAt` is left unset on purpose.
  note.text = "Café visit today, cervical flexion 40°\n- NDI: 22%";
  const MeasureStyle style = learnMeasureStyle({note});
  // Just one entry: the line without a role counts for "objective", and the first line, with one
  // measure and no bullet, doesn't turn the result away from "list".
  EXPECT_THAT(style.layout, ElementsAre(Pair("objective", "list")));
  // The fallback to "objective" serves the layout only. Without a real role nothing is learned
  // about where a kind belongs.
  EXPECT_TRUE(style.home.empty());
}

TEST(LearnMeasureStyle, StrengthContinuationsDoNotOutvoteTheMuscle) {
  StyleSampleNote note;
  note.text =
      "Grip (L): 4+/5, right 4/5\nquad R 4/5, left 5/5\nhamstrings 4/5 on the right, left 4/5";
  const MeasureStyle style = learnMeasureStyle({note});
  // Half of the six texts are continuations without a muscle, such as "left 5/5". The three that
  // name one are all written differently, and the first seen is taken.
  EXPECT_EQ(style.strength.pattern, "{Muscle} ({S}): {grade}/5");
  // Evidence is the first three texts in note order, so a continuation can appear here even though
  // it doesn't shape the pattern.
  EXPECT_THAT(*findEntry(style.evidence, "strength"),
              ElementsAre("Grip (L): 4+/5", "right 4/5", "quad R 4/5"));
  const std::string text = renderMeasure(strength("grip", "R", "4+", 4.3), style);
  EXPECT_EQ(text, "Grip (R): 4+/5");
  // A pattern without the muscle would fail here, because a side and grade alone are not read as a
  // strength value.
  EXPECT_EQ(only(text).key, "strength.grip.R");
}

TEST(LearnMeasureStyle, NothingToLearnGivesTheDefault) {
  EXPECT_EQ(learnMeasureStyle({}), defaultMeasureStyle());
  // Headings and roles are present but no measure is, so sections alone must not change the style.
  EXPECT_EQ(learnMeasureStyle({noteWithSections("Subjective:\nDoing better.\nObjective:\nTender.")}),
            defaultMeasureStyle());
}

// The property the composer relies on: a value written in the clinician's style is read back
// by the extractor as the same finding. Checked for the default style and for styles learned
// from differently written samples.
TEST(RenderMeasure, RenderedValuesReadBackWithSameKeyAndValue) {
  // The name is only used in failure messages, to tell which style wrote a text that was not read
  // back.
  std::vector<std::pair<std::string, MeasureStyle>> styles = {{"default", defaultMeasureStyle()}};
  // Each sample covers only some of the kinds, so the styles learned from them mix learned forms
  // with defaults, and those mixtures must be readable as well.
  const std::vector<std::string> samples = {
      "C-flex: 40 deg\nC-rot (L): 60 deg\nGrip (L): 4+/5\nPain: 5/10, worst 7/10\nBP: 120/80",
      "Lumbar ext = 20 degrees\nright quad 4/5\npain is 6/10\nNDI: 30%\nHR 70 bpm",
      "Cervical flexion 45°\nQuad strength 4+/5 on the left\nSpO2 98%\nTemp 98.6 F\nWt 180 lbs",
  };
  for (const std::string& sample : samples) {
    StyleSampleNote note;
    note.text = sample;
    // Names the style after the first line of its sample.
    styles.emplace_back(sample.substr(0, sample.find('\n')), learnMeasureStyle({note}));
  }
  // The numbers must lie within what the extractor accepts; a temperature of 37, for example,
  // would be dropped however well it was written. The knee extension of -5 makes sure that a minus
  // sign survives next to the separators, some of which are hyphens.
  const std::vector<Measure> measures = {
      rom("cervical", "flexion", std::nullopt, 40),
      rom("cervical", "rotation", "L", 60),
      rom("lumbar", "extension", std::nullopt, 20),
      rom("shoulder", "flexion", "R", 120),
      rom("knee", "extension", "L", -5),
      pain("current", 6),
      pain("worst", 8),
      pain("at rest", 3),
      simple("bp", 128, "mmHg", 82),
      simple("hr", 72, "bpm"),
      simple("rr", 16, "/min"),
      simple("spo2", 97, "%"),
      simple("temp", 98.6, "°F"),
      simple("odi", 40, "%"),
      simple("ndi", 22, "%"),
      simple("weight", 180, "lb"),
      strength("grip", "R", "4+", 4.3),
      strength("quadriceps", "L", "4-", 3.7),
      girth("knee", "L", 38, "cm"),
      distance("walking distance", 300, "ft"),
  };
  for (const auto& [name, style] : styles) {
    for (const Measure& m : measures) {
      const std::string text = renderMeasure(m, style);
      const std::vector<Measure> back = extractMeasures(text);
      // Exactly one: zero means the text was not recognised, two that it was split. It is fatal
      // because `back[0]` is used next.
      ASSERT_EQ(back.size(), 1u) << name << ": " << text;
      EXPECT_EQ(back[0].key, m.key) << name << ": " << text;
      // Compared exactly, without rounding tolerance, so 98.6 and the 4.3 made from "4+" must come
      // back as the same double.
      EXPECT_EQ(back[0].value, m.value) << name << ": " << text;
      if (m.value2) {
        EXPECT_EQ(back[0].value2, m.value2) << name << ": " << text;
      }
    }
  }
}

TEST(MeasureStyleJson, RoundTripKeepsOrderAndTolerance) {
  StyleSampleNote note;
  note.text = "C-flex: 40 deg\nC-rot (L): 60 deg | Grip (L): 4+/5\nPain: 5/10, worst 7/10";
  // A fixed role for any offset, so that home, layout and the inline joiner get entries and are
  // part of the round trip.
  note.roleAt = [](size_t) { return std::optional<std::string>("objective"); };
  const MeasureStyle learned = learnMeasureStyle({note});
  const Json json = measureStyleToJson(learned);

  std::vector<std::string> keys;
  // Items are listed in the order they were written, and the expected list is ordered too, so
  // moving a field in the writer fails here.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("rom", "exemplar", "strength", "home", "layout", "inlineJoin",
                                "evidence"));
  keys.clear();
  for (const auto& [key, value] : json["rom"].items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("regionForm", "joiner", "motionForm", "motionAbbr", "sidePos",
                                "sideForm", "sep", "unit", "caps"));

  // Goes through the written text and back, not just through the Json object, so quoting and the
  // "°" and blank characters in the style are covered as well.
  const Result<MeasureStyle> back = measureStyleFromJson(parseJson(toJson(json)).value());
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back.value(), learned);

  // Missing fields keep the empty learned style; unknown ones are ignored.
  const Result<MeasureStyle> sparse =
      measureStyleFromJson(Json::parse(R"({"rom": {"sep": ": "}, "colour": "blue"})"));
  ASSERT_TRUE(sparse.ok());
  EXPECT_EQ(sparse->rom.sep, ": ");
  // The "rom" object is present but gives only the separator, so its other fields keep their
  // defaults one by one.
  EXPECT_EQ(sparse->rom.unit, "°");
  EXPECT_EQ(sparse->strength.pattern, "{Side} {muscle} {grade}/5");
  // Not filled with the default exemplars: the map stays empty, and the fallback happens when
  // rendering.
  EXPECT_TRUE(sparse->exemplar.empty());
}

TEST(MeasureStyleJson, WrongTypesAreErrorsNamingTheField) {
  // The path names the innermost value that has the wrong type, down to the map key, as in
  // "measureStyle.exemplar.pain".
  const struct {
    const char* json;
    const char* field;
  } cases[] = {
      {R"([1, 2])", "measureStyle"},
      {R"({"rom": "compact"})", "measureStyle.rom"},
      {R"({"rom": {"sep": 5}})", "measureStyle.rom.sep"},
      {R"({"exemplar": {"pain": 3}})", "measureStyle.exemplar.pain"},
      {R"({"strength": {"pattern": ["x"]}})", "measureStyle.strength.pattern"},
      {R"({"evidence": {"rom": "C-flex"}})", "measureStyle.evidence.rom"},
      {R"({"layout": []})", "measureStyle.layout"},
  };
  for (const auto& c : cases) {
    // The inputs are valid JSON, so what fails is the reading of the style and not the parsing.
    const Result<MeasureStyle> read = measureStyleFromJson(Json::parse(c.json));
    // Fatal, since the error is read next and exists only for a failed result.
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error().code, ErrorCode::kInvalidArgument);
    // The added " must be" makes the match cover the full path: a message about
    // "measureStyle.rom.sep" would not satisfy a row that expects "measureStyle.rom".
    EXPECT_THAT(read.error().message, ::testing::StartsWith(std::string(c.field) + " must be"))
        << c.json;
  }
}

}  // namespace
}  // namespace quillon
