// The Measure record: one clinical value found in text, with the key that lines it up across
// visits. Field names are those of the stored records and the export file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.h"
#include "core/common/json_fields.h"
#include "core/common/result.h"

namespace quillon {

struct Measure {
  std::string key;    // measureKey(): "rom.cervical.rotation.L", "pain.current", "bp"
  std::string kind;   // rom pain bp hr rr spo2 temp strength odi ndi girth distance weight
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

  bool operator==(const Measure&) const = default;
};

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
