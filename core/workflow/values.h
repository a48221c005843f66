// A patient's values as the inspector shows them: the trend of every measure and, for an open
// visit, each of its values beside the same value of the visit it is compared with.
//
// Which visits count is decided here once: finalized and imported visits, plus the open visit
// whatever its status. While the open visit is a draft its values are read from its note as it
// stands (the note measures), so an edit shows before the visit is saved again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/common/result.h"
#include "core/measures/measure.h"
#include "core/records/records.h"
#include "core/records/store.h"
#include "core/trends/series.h"

namespace quillon {

// One value of the open visit beside the compared visit's value of the same key.
struct ValueRow {
  std::string key;
  std::string label;
  MeasureKind kind = MeasureKind::kOther;
  std::string display;                         // displayValue of this visit's value
  std::optional<std::string> previousDisplay;  // the compared visit's, when it has the key
  std::optional<Change> change;                // when it has the key and the kind is not bp
  std::string otherKind;                       // as Measure::otherKind
};

struct VisitValues {
  std::vector<MeasureSeries> series;           // over the trend visits
  std::vector<Measure> measures;               // this visit's values, in their order
  std::optional<std::string> previousVisitId;  // the visit compared with, if any
  std::vector<ValueRow> rows;                  // one per value of this visit
};

// Whether a visit of this status counts for a patient's values and next-visit plan (the trend,
// the compared visit, the plan's inputs): a draft is still being written and does not, except as
// the open visit, which every caller adds whatever its status.
constexpr bool countsForValues(VisitStatus status) { return status != VisitStatus::kDraft; }

// The values a visit shows: for a draft its note measures when there are any, else its stored
// measures; for any other status its stored measures.
std::vector<Measure> shownMeasures(const Visit& visit);

// The series of a patient over the visits that are not drafts (the patient screen's trend).
Result<std::vector<MeasureSeries>> patientSeries(WorkspaceStore& store, std::string_view patientId);

// One series of a patient's trend with its course of care: the change from the first value to
// the latest, when there are two or more and the kind is judged (never for blood pressure).
struct TrendRow {
  MeasureSeries series;
  std::optional<Change> change;
};

// The patient screen's trend: patientSeries, each with its change from first to latest.
Result<std::vector<TrendRow>> patientTrend(WorkspaceStore& store, std::string_view patientId);
Json trendRowToJson(const TrendRow& row);

// The values tab of an open visit. The compared visit is, among the patient's other visits
// that are not drafts and come before this one (an earlier date, or the same date and a lower
// visit number), the latest by date and then visit number.
Result<VisitValues> visitValues(WorkspaceStore& store, std::string_view visitId);

Json visitValuesToJson(const VisitValues& values);

}  // namespace quillon
