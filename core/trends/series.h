// A patient's values lined up visit by visit, and whether a change between two of them is
// large enough to matter clinically. Pure and total: no state, no clock, no failure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/measures/measure.h"

namespace quillon {

// The order in which series are listed, by kind.
inline constexpr std::array<MeasureKind, 13> KIND_ORDER = {
    MeasureKind::kPain,  MeasureKind::kRom,   MeasureKind::kStrength, MeasureKind::kOdi,
    MeasureKind::kNdi,   MeasureKind::kGirth, MeasureKind::kDistance, MeasureKind::kBp,
    MeasureKind::kHr,    MeasureKind::kRr,    MeasureKind::kSpo2,     MeasureKind::kTemp,
    MeasureKind::kWeight};

// The kinds whose changes are recorded but never judged better or worse.
inline constexpr std::array<MeasureKind, 6> VITAL_KINDS = {
    MeasureKind::kBp,   MeasureKind::kHr,   MeasureKind::kRr,
    MeasureKind::kSpo2, MeasureKind::kTemp, MeasureKind::kWeight};
bool isVitalKind(MeasureKind kind);

// What buildSeries needs of a visit.
struct SeriesVisit {
  std::string id;
  std::string date;                       // "YYYY-MM-DD"
  std::optional<int64_t> visitNumber;     // absent sorts as 0
  std::vector<Measure> measures;

  bool operator==(const SeriesVisit&) const = default;
};

struct SeriesPoint {
  std::string date;
  double value = 0;
  std::optional<double> value2;  // blood pressure only
  std::string visitId;
  std::string display;  // displayValue of the measure: "4+/5", "128/84", "45°"

  bool operator==(const SeriesPoint&) const = default;
};

struct MeasureSeries {
  std::string key;
  std::string label;  // of the first measure seen with the key, in visit order
  MeasureKind kind = MeasureKind::kOther;
  std::vector<SeriesPoint> points;  // at most one per visit, in visit order
  std::string otherKind;            // as Measure::otherKind

  bool operator==(const MeasureSeries&) const = default;
};

// The visits ordered by date, then visit number; one series per measure key, listed in
// KIND_ORDER (a kind outside it first) and then alphabetically by label. A key measured twice
// in one visit keeps only the later value. The input is not changed; no visits, no series.
std::vector<MeasureSeries> buildSeries(const std::vector<SeriesVisit>& visits);

// The same over any visit record with `id`, `date`, `visitNumber` and `measures`, without
// copying the measures.
struct SeriesVisitView {
  const std::string* id;
  const std::string* date;
  int64_t visitNumber;  // absent as 0
  const std::vector<Measure>* measures;
};
std::vector<MeasureSeries> buildSeries(const std::vector<SeriesVisitView>& visits);

// The smallest change of a value of `kind` that counts, for an earlier value whose absolute
// value is `base`.
double meaningfulChange(MeasureKind kind, double base);

// Changed is the word for a kind with no better direction.
enum class ChangeDirection { kBetter, kWorse, kSame, kChanged };
inline constexpr EnumTexts<ChangeDirection, 4> kChangeDirectionTexts{{
    {ChangeDirection::kBetter, "better"},
    {ChangeDirection::kWorse, "worse"},
    {ChangeDirection::kSame, "same"},
    {ChangeDirection::kChanged, "changed"},
}};

struct Change {
  ChangeDirection dir = ChangeDirection::kSame;
  double delta = 0;  // later − earlier, one decimal, halves rounded towards +∞
  bool meaningful = false;
  // For a change too small to count: why, in the same words for every kind of measure
  // ("within normal variation: less than 5° is not counted"). Empty otherwise.
  std::string why;
  // Strength only, for a change between two grades of the manual muscle testing scale: the
  // change in grade steps, in words ("one grade step", "three grade steps"); a grade is not a
  // measurement, so its change is never told as a decimal. Empty otherwise.
  std::string steps;

  bool operator==(const Change&) const = default;
};

// The change from `earlier` to `later`. The rounded delta is what is judged, so 4 → 4+ (4.3)
// is a change of 0.3 and meets the strength threshold of 0.3.
Change classifyChange(MeasureKind kind, double earlier, double later);

// Series as JSON for scripts and the bridge: {key, label, kind, points:[{date, value, value2?,
// visitId, display}]}; a change as {dir, delta, meaningful, why?, steps?}.
Json measureSeriesToJson(const MeasureSeries& series);
Json changeToJson(const Change& change);

}  // namespace quillon
