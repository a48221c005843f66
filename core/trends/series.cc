/*
 * Turns the measures of many visits into one time-ordered series per measure key, and judges the
 * change between two values of a kind. Both buildSeries overloads end in the one that takes views,
 * which sorts the visits, collects the points and then sorts the series for display.
 * classifyChange takes its margin from meaningfulChange and words the result with the helpers
 * between them. The JSON writers at the end leave out optional fields that are empty.
 */
#include "core/trends/series.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/measures/extract.h"

namespace quillon {
namespace {

// Labels are listed as a reader expects from an alphabetical list, not in byte order: case is
// ignored first, spaces and punctuation sort before digits and digits before letters (so
// "Pain" comes before "Pain (worst)" and "hip" beside "Hip"); lower case breaks a remaining
// tie before upper case, and bytes last.
int collationClass(unsigned char c) {
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return 0;
  if (c >= '0' && c <= '9') return 2;
  // Bytes from 0x80 up belong to non-ASCII UTF-8 characters. They are classed with the letters
  // and, as folding leaves them alone, sort after "z".
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80) return 3;
  return 1;
}

unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The first pass compares class and folded byte, and the first difference decides: "Hip 2" comes
// before "Hip flexion" because digits rank below letters. If one label is the start of the other,
// the shorter goes first. The second pass is reached only by labels of equal length that differ in
// case at most; 0 means the bytes are identical.
int compareLabels(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    const auto ka = std::make_pair(collationClass(ca), foldAscii(ca));
    const auto kb = std::make_pair(collationClass(cb), foldAscii(cb));
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca == cb) continue;
    const bool lowerA = ca >= 'a' && ca <= 'z';
    const bool lowerB = cb >= 'a' && cb <= 'z';
    if (lowerA != lowerB) return lowerA ? -1 : 1;
    return ca < cb ? -1 : 1;
  }
  return 0;
}

// Position of a kind in KIND_ORDER; a kind outside the list comes first.
int kindRank(MeasureKind kind) {
  for (size_t i = 0; i < KIND_ORDER.size(); ++i) {
    if (KIND_ORDER[i] == kind) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool isVitalKind(MeasureKind kind) {
  return std::find(VITAL_KINDS.begin(), VITAL_KINDS.end(), kind) != VITAL_KINDS.end();
}

std::vector<MeasureSeries> buildSeries(const std::vector<SeriesVisit>& visits) {
  std::vector<SeriesVisitView> views;
  views.reserve(visits.size());
  for (const SeriesVisit& visit : visits) {
    // The views point into the caller's visits, so they are good only for the length of this call.
    views.push_back({&visit.id, &visit.date, visit.visitNumber.value_or(0), &visit.measures});
  }
  return buildSeries(views);
}

std::vector<MeasureSeries> buildSeries(const std::vector<SeriesVisitView>& input) {
  std::vector<const SeriesVisitView*> ordered;
  ordered.reserve(input.size());
  for (const SeriesVisitView& visit : input) ordered.push_back(&visit);
  // Ties on date and number keep the input order, so the order of the points is the same on each
  // run.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const SeriesVisitView* a, const SeriesVisitView* b) {
                     if (*a->date != *b->date) return *a->date < *b->date;
                     return a->visitNumber < b->visitNumber;
                   });

  std::vector<MeasureSeries> series;
  // Holds positions and not pointers, because adding a series may move the vector's contents.
  std::unordered_map<std::string, size_t> byKey;
  for (const SeriesVisitView* visit : ordered) {
    for (const Measure& measure : *visit->measures) {
      // The size before the push is the index the new series will get, so the push has to follow
      // at once. Label and kind come from the earliest visit that has the key; later spellings of
      // the label are not used.
      auto [it, inserted] = byKey.try_emplace(measure.key, series.size());
      if (inserted)
        series.push_back({measure.key, measure.label, measure.kind, {}, measure.otherKind});
      std::vector<SeriesPoint>& points = series[it->second].points;
      // A key measured twice in one visit keeps its later value, once.
      std::erase_if(points, [&](const SeriesPoint& p) { return p.visitId == *visit->id; });
      // Visits are handled one after another, so a point just erased was at the end, and appending
      // its replacement keeps the points in visit order. Visits are told apart by id here.
      points.push_back(
          {*visit->date, measure.value, measure.value2, *visit->id, displayValue(measure)});
    }
  }

  // This reorders the series, so the positions in byKey no longer hold after it.
  std::stable_sort(series.begin(), series.end(),
                   [](const MeasureSeries& a, const MeasureSeries& b) {
                     const int ra = kindRank(a.kind);
                     const int rb = kindRank(b.kind);
                     if (ra != rb) return ra < rb;
                     return compareLabels(a.label, b.label) < 0;
                   });
  return series;
}

// The base is the size of the earlier value. Kinds with a share of the base also have a floor: a
// range of motion of 120 needs 12, while one of 30 needs 5 and not 3. For strength, 0.3 is the
// smallest gap between stored grades, so a single step counts.
double meaningfulChange(MeasureKind kind, double base) {
  switch (kind) {
    case MeasureKind::kPain:
      return 2;
    case MeasureKind::kOdi:
      return 10;
    case MeasureKind::kNdi:
      return 7.5;
    case MeasureKind::kRom:
      return std::max(5.0, 0.1 * base);
    case MeasureKind::kStrength:
      return 0.3;
    case MeasureKind::kDistance:
      return std::max(50.0, 0.1 * base);
    default:
      return std::max(1.0, 0.05 * base);
  }
}

namespace {

// The smallest change that counts, as a clinician says it.
std::string thresholdWords(MeasureKind kind, double exact) {
  // Said to one decimal, as changes are: 5% of 38 is "1.9".
  const double threshold = std::round(exact * 10) / 10;
  // The rounded figure is only for the wording; classifyChange compares against the exact one.
  // Strength is put as a step because 0.3 is a storage value, not something read off a chart.
  switch (kind) {
    case MeasureKind::kPain:
    case MeasureKind::kOdi:
    case MeasureKind::kNdi:
      return formatNumber(threshold) + " points";
    case MeasureKind::kRom:
      return formatNumber(threshold) + "°";
    case MeasureKind::kStrength:
      return "one grade step";
    default:
      return formatNumber(threshold);
  }
}

// The grades of manual muscle testing in order, as stored (a "+" adds 0.3, a "-" takes 0.3
// away); 5 has no minus on this scale, so 4+ to 5 is one step. -1 off the scale.
int gradeIndex(double value) {
  static constexpr double kGrades[] = {0, 1, 1.7, 2, 2.3, 2.7, 3, 3.3, 3.7, 4, 4.3, 5};
  for (size_t i = 0; i < std::size(kGrades); ++i) {
    // The tolerance absorbs floating-point error and is far below half the smallest gap, so no
    // value fits two grades. A value such as 4.5 fits none.
    if (std::fabs(value - kGrades[i]) < 0.05) return static_cast<int>(i);
  }
  return -1;
}

// Counts places on the scale, not the numeric difference: 3.7 to 4.3 is "two grade steps". The
// twelve words cover 0 to 11, the widest distance between twelve grades, so a grade added to the
// scale needs a word added here. An off-scale value gives an empty text.
std::string gradeSteps(double earlier, double later) {
  static constexpr std::string_view kCounts[] = {"no",  "one",   "two", "three",
                                                 "four", "five", "six", "seven",
                                                 "eight", "nine", "ten", "eleven"};
  const int from = gradeIndex(earlier);
  const int to = gradeIndex(later);
  if (from < 0 || to < 0) return {};
  const int steps = std::abs(to - from);
  return std::string(kCounts[steps]) + (steps == 1 ? " grade step" : " grade steps");
}

}  // namespace

Change classifyChange(MeasureKind kind, double earlier, double later) {
  // One decimal with halves towards +∞: −0.15 becomes −0.1 and 0.05 becomes 0.1.
  double delta = std::floor((later - earlier) * 10 + 0.5) / 10;
  // Differences that round to zero stop here, with no reason or step text.
  if (delta == 0) return {ChangeDirection::kSame, 0, false};
  const double threshold = meaningfulChange(kind, std::fabs(earlier));
  // The rounded difference is what makes a single strength step pass: 4.3 - 4 is slightly under
  // 0.3 in floating point, but delta is 0.3 again after rounding.
  const bool meaningful = std::fabs(delta) >= threshold;
  std::string why;
  if (!meaningful) {
    why = "within normal variation: a change of less than " + thresholdWords(kind, threshold) +
          " is not counted";
  }
  std::string steps = kind == MeasureKind::kStrength ? gradeSteps(earlier, later) : "";
  const BetterDirection better = betterDirection(kind);
  // A kind with no better direction is reported as changed, and can still be meaningful.
  if (better == BetterDirection::kNone) {
    return {ChangeDirection::kChanged, delta, meaningful, std::move(why), std::move(steps)};
  }
  // When up is better, a rise is an improvement; otherwise both sides must be false, so a fall is.
  const bool improved = (better == BetterDirection::kUp) == (delta > 0);
  return {improved ? ChangeDirection::kBetter : ChangeDirection::kWorse, delta, meaningful,
          std::move(why), std::move(steps)};
}

Json measureSeriesToJson(const MeasureSeries& series) {
  Json points = Json::array();
  for (const SeriesPoint& point : series.points) {
    Json p = Json::object();
    p["date"] = point.date;
    p["value"] = point.value;
    // The second value is written only for points that have one, so readers must allow for a
    // missing key.
    if (point.value2) p["value2"] = *point.value2;
    p["visitId"] = point.visitId;
    p["display"] = point.display;
    points.push_back(std::move(p));
  }
  Json json = Json::object();
  json["key"] = series.key;
  json["label"] = series.label;
  json["kind"] = std::string(measureKindText(series.kind, series.otherKind));
  json["points"] = std::move(points);
  return json;
}

Json changeToJson(const Change& change) {
  Json json = Json::object();
  json["dir"] = std::string(enumText(kChangeDirectionTexts, change.dir));
  json["delta"] = change.delta;
  json["meaningful"] = change.meaningful;
  // An empty reason means the change was meaningful or zero; empty steps mean another kind, an
  // off-scale grade or no change.
  if (!change.why.empty()) json["why"] = change.why;
  if (!change.steps.empty()) json["steps"] = change.steps;
  return json;
}

}  // namespace quillon
