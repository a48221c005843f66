// The Measure record: one clinical value found in text, with the key that lines it up across
// visits. Field names are those of the stored records and the export file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/enum_text.h"
#include "core/common/json.h"
#include "core/common/json_fields.h"
#include "core/common/result.h"

namespace quillon {

// The kinds of value this build reads and judges. A stored kind outside the table (written by
// a newer build) is kOther with its text kept in Measure::otherKind: the record still opens,
// shows the value by the kind's own name and is written back as it was.
enum class MeasureKind {
  kRom,
  kPain,
  kBp,
  kHr,
  kRr,
  kSpo2,
  kTemp,
  kStrength,
  kOdi,
  kNdi,
  kGirth,
  kDistance,
  kWeight,
  kOther,
};
inline constexpr EnumTexts<MeasureKind, 13> kMeasureKindTexts{{
    {MeasureKind::kRom, "rom"},
    {MeasureKind::kPain, "pain"},
    {MeasureKind::kBp, "bp"},
    {MeasureKind::kHr, "hr"},
    {MeasureKind::kRr, "rr"},
    {MeasureKind::kSpo2, "spo2"},
    {MeasureKind::kTemp, "temp"},
    {MeasureKind::kStrength, "strength"},
    {MeasureKind::kOdi, "odi"},
    {MeasureKind::kNdi, "ndi"},
    {MeasureKind::kGirth, "girth"},
    {MeasureKind::kDistance, "distance"},
    {MeasureKind::kWeight, "weight"},
}};

// The stored text of a kind: its table text, or `other` for kOther.
constexpr std::string_view measureKindText(MeasureKind kind, std::string_view other) {
  return kind == MeasureKind::kOther ? other : enumText(kMeasureKindTexts, kind);
}

struct Measure {
  std::string key;  // measureKey(): "rom.cervical.rotation.L", "pain.current", "bp"
  MeasureKind kind = MeasureKind::kOther;  // with otherKind below
  std::string label;  // measureLabel(): "Cervical Left Rotation"
  double value = 0;   // bp: systolic; strength: the grade as a number (4+ → 4.3)
  std::optional<double> value2;       // bp only: diastolic
  std::string unit;                   // "deg", "/10", "mmHg", "bpm", "/min", "%", "°F", "/5", …
  std::optional<std::string> grade;   // strength only: "4", "4+", "4-"
  std::optional<std::string> region;  // rom (always; "unspecified" when none), girth
  std::optional<std::string> motion;  // rom only
  std::optional<std::string> muscle;  // strength only
  std::optional<std::string> side;    // "L", "R" or "B"
  std::optional<std::string> qualifier;  // pain: "current", "worst" …; distance
  std::string raw;                       // the matched text, never ending in whitespace
  // Offsets of `raw` in the searched text in code points, start inclusive, end exclusive.
  // Stored measures have 0 and 0: offsets only mean something during one extraction.
  size_t start = 0;
  size_t end = 0;
  std::string otherKind;  // kOther only: the stored kind's text ("" when none was stored)

  bool operator==(const Measure&) const = default;
};

inline std::string_view kindText(const Measure& m) { return measureKindText(m.kind, m.otherKind); }
// Sets kind and otherKind from a stored text.
void setKindText(Measure& m, std::string_view text);

// The record as JSON with the stored field names in the order above; absent fields absent.
Json measureToJson(const Measure& measure);

// Reads a measure by the rules of json_fields.h: unknown fields are ignored, missing or null
// ones stay absent or zero, and a field of the wrong type fails the read with its path
// ("measure.value must be a number").
Result<Measure> readMeasure(const Json& json);
// The fields of a measure nested in another record, read into `out` through `in`.
void readMeasureFields(FieldReader& in, Measure& out);
// Lenient: like readMeasure, but a field of the wrong type keeps its default and a value that
// is not an object reads as Measure{}. For input nobody can be told about.
Measure measureFromJson(const Json& json);

}  // namespace quillon
