/*
 * Checks the vocabulary and the JSON form of measures through tables of inputs and exact expected
 * results. Free text is first reduced to canonical words, which then build a measure's key, label
 * and display text. The JSON tests compare whole strings, so field order and number formatting
 * count as part of the stored format. Measures are read back in two ways: one reader replaces bad
 * fields with defaults, the other stops with an error naming the field. Both must return extracted
 * measures unchanged after a write and a read.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/measures/extract.h"
#include "core/measures/measure.h"

namespace quillon {
namespace {

// The function pointer lets one table drive several lookups with the same signature. An expected
// value of nullopt means the input is not recognised.
struct CanonicalRow {
  std::optional<std::string> (*canonical)(std::string_view);
  const char* name;
  std::string input;
  std::optional<std::string> expected;
};

// The whole phrase decides the result, not a prefix: "ext" is extension but "ext rot" is external
// rotation, and "neck pain" matches no region. Case and outer spaces do not matter, as " C-Spine "
// shows. Muscle names outside the short forms still come back as text, with a final s dropped:
// "biceps" gives "bicep".
TEST(Vocabulary, CanonicalWords) {
  const std::vector<CanonicalRow> rows = {
      {canonicalRegion, "region", " C-Spine ", "cervical"},
      {canonicalRegion, "region", "c", "cervical"},
      {canonicalRegion, "region", "T", "thoracic"},
      {canonicalRegion, "region", "Lower Back", "lumbar"},
      {canonicalRegion, "region", "l", "lumbar"},
      {canonicalRegion, "region", "shld", "shoulder"},
      {canonicalRegion, "region", "ank", "ankle"},
      {canonicalRegion, "region", "neck pain", std::nullopt},
      {canonicalRegion, "region", "", std::nullopt},
      {canonicalMotion, "motion", "Lat Flex", "lateral flexion"},
      {canonicalMotion, "motion", "sidebend", "lateral flexion"},
      {canonicalMotion, "motion", "ext rot", "external rotation"},
      {canonicalMotion, "motion", "ext", "extension"},
      {canonicalMotion, "motion", "ER", "external rotation"},
      {canonicalMotion, "motion", "R", "rotation"},
      {canonicalMotion, "motion", "plantar flexion", "plantarflexion"},
      {canonicalMotion, "motion", "twist", std::nullopt},
      {canonicalSide, "side", "(L)", "L"},
      {canonicalSide, "side", " Rt ", "R"},
      {canonicalSide, "side", "Bilaterally", "B"},
      {canonicalSide, "side", "both", "B"},
      {canonicalSide, "side", "(", std::nullopt},
      {canonicalSide, "side", "center", std::nullopt},
      {canonicalMuscle, "muscle", "Quads", "quadriceps"},
      {canonicalMuscle, "muscle", "hamstring", "hamstrings"},
      {canonicalMuscle, "muscle", "Deltoids", "deltoid"},
      {canonicalMuscle, "muscle", "glute med", "gluteus medius"},
      {canonicalMuscle, "muscle", "traps", "trapezius"},
      {canonicalMuscle, "muscle", "hip flexors", "hip flexor"},
      {canonicalMuscle, "muscle", "biceps", "bicep"},
      {canonicalMuscle, "muscle", "supraspinatus", "supraspinatu"},
      {canonicalMuscle, "muscle", "rotator cuff", "rotator cuff"},
      {canonicalMuscle, "muscle", " Grip ", "grip"},
  };
  for (const CanonicalRow& row : rows) {
    // The name and input are printed because a function pointer in a failure message would not
    // tell which row broke.
    EXPECT_EQ(row.canonical(row.input), row.expected) << row.name << "(\"" << row.input << "\")";
  }
}

// Builds a range of motion measure with a fixed 45 deg. Key and label stay empty, so a test that
// needs them must compute them after the other fields are set.
Measure rom(std::string region, std::string motion, std::optional<std::string> side) {
  Measure m;
  m.kind = MeasureKind::kRom;
  m.region = std::move(region);
  m.motion = std::move(motion);
  m.side = std::move(side);
  m.value = 45;
  m.unit = "deg";
  return m;
}

TEST(Vocabulary, KeysAndLabels) {
  // The side goes last in the key but between region and motion in the label, where it is also
  // spelled out: R becomes "Right".
  Measure lateral = rom("cervical", "lateral flexion", "R");
  EXPECT_EQ(measureKey(lateral), "rom.cervical.lateral flexion.R");
  EXPECT_EQ(measureLabel(lateral), "Cervical Right Lateral Flexion");

  Measure pain;
  pain.kind = MeasureKind::kPain;
  pain.qualifier = "with activity";
  EXPECT_EQ(measureKey(pain), "pain.with activity");
  EXPECT_EQ(measureLabel(pain), "Pain (with activity)");
  // "current" is the one qualifier here that the label leaves out, while "with activity" appears
  // in brackets.
  pain.qualifier = "current";
  EXPECT_EQ(measureLabel(pain), "Pain");

  Measure distance;
  distance.kind = MeasureKind::kDistance;
  EXPECT_EQ(measureLabel(distance), "Walking distance");
  // Empty optional fields count as absent in keys.
  distance.qualifier = "";
  EXPECT_EQ(measureKey(distance), "distance");

  // A letter is raised after a space or a hyphen but not after an underscore, so "pain_score"
  // becomes "Pain_score".
  EXPECT_EQ(titleCase("6-minute walk"), "6-Minute Walk");
  EXPECT_EQ(titleCase("left hip flexor strength"), "Left Hip Flexor Strength");
  EXPECT_EQ(titleCase("x2 pain_score"), "X2 Pain_score");
  EXPECT_EQ(sideWord("B"), "bilateral");
  // An unknown side gives empty text, not the input.
  EXPECT_EQ(sideWord("X"), "");
}

TEST(Vocabulary, DisplayValueAndDirection) {
  struct Row {
    MeasureKind kind;
    double value;
    std::optional<double> value2;
    std::string unit;
    std::optional<std::string> grade;
    std::string display;
    BetterDirection direction;
  };
  // A grade replaces the number, so 4.3 with "4+" shows as "4+/5". A second value is joined with a
  // slash and the unit is dropped. "/5", "/10" and "%" follow the number directly and "deg" turns
  // into a degree sign, while "/min" and the other units take a space.
  const std::vector<Row> rows = {
      {MeasureKind::kBp, 128, 84, "mmHg", {}, "128/84", BetterDirection::kNone},
      {MeasureKind::kStrength, 4.3, {}, "/5", "4+", "4+/5", BetterDirection::kUp},
      {MeasureKind::kStrength, 4, {}, "/5", {}, "4/5", BetterDirection::kUp},
      {MeasureKind::kPain, 6, {}, "/10", {}, "6/10", BetterDirection::kDown},
      {MeasureKind::kNdi, 44, {}, "%", {}, "44%", BetterDirection::kDown},
      {MeasureKind::kRom, -5, {}, "deg", {}, "-5°", BetterDirection::kUp},
      {MeasureKind::kHr, 72, {}, "bpm", {}, "72 bpm", BetterDirection::kNone},
      {MeasureKind::kRr, 16, {}, "/min", {}, "16 /min", BetterDirection::kNone},
      {MeasureKind::kTemp, 98.6, {}, "°F", {}, "98.6 °F", BetterDirection::kNone},
      {MeasureKind::kGirth, 38, {}, "cm", {}, "38 cm", BetterDirection::kDown},
      {MeasureKind::kDistance, 300, {}, "ft", {}, "300 ft", BetterDirection::kUp},
      {MeasureKind::kWeight, 72, {}, "kg", {}, "72 kg", BetterDirection::kNone},
      {MeasureKind::kOdi, 20, {}, "", {}, "20", BetterDirection::kDown},
  };
  for (const Row& row : rows) {
    Measure m;
    m.kind = row.kind;
    m.value = row.value;
    m.value2 = row.value2;
    m.unit = row.unit;
    m.grade = row.grade;
    EXPECT_EQ(displayValue(m), row.display) << measureKindText(row.kind, "");
    // The direction depends on the kind alone, so no value or unit is passed.
    EXPECT_EQ(betterDirection(row.kind), row.direction) << measureKindText(row.kind, "");
  }
}

TEST(MeasureJson, FieldOrderAbsentFieldsAndNumbers) {
  Measure m = rom("cervical", "rotation", "L");
  m.value = 4.3;
  m.key = measureKey(m);
  m.label = measureLabel(m);
  m.raw = "C-rot (L): 4.3";
  // The offsets are half open: the raw text has 14 characters, so a start of 3 gives an end of 17.
  m.start = 3;
  m.end = 17;
  EXPECT_EQ(toJson(measureToJson(m)),
            R"({"key":"rom.cervical.rotation.L","kind":"rom","label":"Cervical Left Rotation",)"
            R"("value":4.3,"unit":"deg","region":"cervical","motion":"rotation","side":"L",)"
            R"("raw":"C-rot (L): 4.3","start":3,"end":17})");

  // Key, label, raw, start and end are written even when empty or zero, whereas unset optional
  // fields such as side are left out.
  Measure bp;
  bp.kind = MeasureKind::kBp;
  bp.value = 120;
  bp.value2 = 80;
  bp.unit = "mmHg";
  EXPECT_EQ(toJson(measureToJson(bp)),
            R"({"key":"","kind":"bp","label":"","value":120,"value2":80,"unit":"mmHg","raw":"",)"
            R"("start":0,"end":0})");

  for (const Measure& original : extractMeasures("Grip (L): 4+/5. BP 128/84. Pain 6/10")) {
    EXPECT_EQ(measureFromJson(measureToJson(original)), original) << original.key;
  }
}

TEST(MeasureJson, ReadsForgivingly) {
  const Result<Json> json = parseJson(
      R"({"key":"pain.current","kind":"pain","value":"six","unit":"/10","qualifier":"current",)"
      R"("side":7,"start":-4,"extra":true})");
  ASSERT_TRUE(json.ok());
  const Measure m = measureFromJson(*json);
  EXPECT_EQ(m.key, "pain.current");
  // Text in a number field reads as 0, and a number in a text field reads as absent.
  EXPECT_EQ(m.value, 0);
  EXPECT_EQ(m.qualifier, "current");
  EXPECT_FALSE(m.side.has_value());
  EXPECT_FALSE(m.value2.has_value());
  // The offset is unsigned, so -4 must become 0 and not wrap to a huge position.
  EXPECT_EQ(m.start, 0u);
  // JSON that is not an object gives a default measure.
  EXPECT_EQ(measureFromJson(Json::array()), Measure{});
}

TEST(MeasureJson, AStrictReadNamesTheFieldOfTheWrongType) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Missing fields are not faults: most rows hold just the bad one. A negative whole number gets
  // the "0 or more" message, while a fraction or text gets the shorter one.
  const Case cases[] = {
      {R"({"value":"high"})", "measure.value must be a number"},
      {R"({"value":120,"value2":"80"})", "measure.value2 must be a number"},
      {R"({"key":7})", "measure.key must be text"},
      {R"({"grade":4})", "measure.grade must be text"},
      {R"({"side":["L"]})", "measure.side must be text"},
      {R"({"start":-4})", "measure.start must be a whole number of 0 or more"},
      {R"({"end":2.5})", "measure.end must be a whole number"},
      {R"({"end":"3"})", "measure.end must be a whole number"},
      // The first fault in field order is the one reported.
      {R"({"raw":1,"kind":2})", "measure.kind must be text"},
      {R"([1,2])", "measure must be an object"},
  };
  for (const Case& c : cases) {
    const Result<Measure> read = readMeasure(Json::parse(c.json));
    // This must stop the test, since the lines below read the error, which exists only on failure.
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error().code, ErrorCode::kInvalidArgument) << c.json;
    EXPECT_EQ(read.error().message, c.message) << c.json;
  }

  // Null is absent and unknown fields are ignored, as in a stored record.
  const Result<Measure> read =
      readMeasure(Json::parse(R"({"kind":"bp","value":128,"value2":null,"colour":"red"})"));
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->kind, MeasureKind::kBp);
  EXPECT_FALSE(read->value2.has_value());
  // On well formed records the strict reader must agree with the forgiving one, hence the same
  // sample text.
  for (const Measure& original : extractMeasures("Grip (L): 4+/5. BP 128/84. Pain 6/10")) {
    EXPECT_EQ(readMeasure(measureToJson(original)).value(), original) << original.key;
  }
}

}  // namespace
}  // namespace quillon
