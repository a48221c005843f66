/*
 * Builds value trends and comparison rows out of stored visits. Visits are taken in the store's
 * order, drafts are filtered out, and the rest go to buildSeries as borrowed pointers. The open
 * visit takes another path: its shown values are worked out first, stand in for its stored ones in
 * the trend, and are then set row by row against those of the nearest earlier visit. The JSON
 * functions write null for what is absent.
 */
#include "core/records/summaries.h"
#include "core/workflow/values.h"

#include <utility>

#include "core/measures/extract.h"
#include "core/workflow/workflow.h"

namespace quillon {
namespace {

// A trend's visits: their ids, dates and numbers, and the values each shows.
struct TrendVisits {
  // Both vectors run in step: index i of each belongs to the same visit. They only borrow, so the
  // summaries and measures must outlive the seriesOf call.
  std::vector<const VisitSummary*> visits;
  std::vector<const std::vector<Measure>*> measures;
};

std::vector<MeasureSeries> seriesOf(const TrendVisits& trend) {
  std::vector<SeriesVisitView> views;
  views.reserve(trend.visits.size());
  for (size_t i = 0; i < trend.visits.size(); ++i) {
    const VisitSummary& visit = *trend.visits[i];
    views.push_back({&visit.id, &visit.date, visit.visitNumber, trend.measures[i]});
  }
  return buildSeries(views);
}

template <typename A, typename B>
bool comesBefore(const A& a, const B& b) {
  // Dates are YYYY-MM-DD, so comparing them as text gives calendar order. Equal date and number
  // means neither comes before the other.
  return a.date < b.date || (a.date == b.date && a.visitNumber < b.visitNumber);
}

}  // namespace

std::vector<Measure> shownMeasures(const Visit& visit) {
  if (visit.status == VisitStatus::kDraft) {
    std::vector<Measure> fromNote = noteMeasures(visit);
    if (!fromNote.empty()) return fromNote;
  }
  return visit.measures;
}

Result<std::vector<MeasureSeries>> patientSeries(WorkspaceStore& store,
                                                 std::string_view patientId) {
  QUILLON_TRY(all, measuresOfPatient(store, patientId));
  TrendVisits trend;
  for (const VisitMeasures& visit : all) {
    if (!countsForValues(visit.summary.status)) continue;
    trend.visits.push_back(&visit.summary);
    trend.measures.push_back(&visit.measures);
  }
  return seriesOf(trend);
}

Result<std::vector<TrendRow>> patientTrend(WorkspaceStore& store, std::string_view patientId) {
  QUILLON_TRY(series, patientSeries(store, patientId));
  std::vector<TrendRow> rows;
  rows.reserve(series.size());
  for (MeasureSeries& s : series) {
    TrendRow row{std::move(s), std::nullopt};
    const auto& points = row.series.points;
    // The change needs two points, the first and the last; those between do not affect it.
    if (points.size() >= 2 && row.series.kind != MeasureKind::kBp) {
      row.change = classifyChange(row.series.kind, points.front().value, points.back().value);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Json trendRowToJson(const TrendRow& row) {
  return {{"series", measureSeriesToJson(row.series)},
          {"change", row.change ? changeToJson(*row.change) : Json(nullptr)}};
}

Result<VisitValues> visitValues(WorkspaceStore& store, std::string_view visitId) {
  QUILLON_TRY(open, requireVisit(store, visitId));
  auto all = measuresOfPatient(store, open.patientId);
  if (!all.ok()) return all.error();

  VisitValues out;
  out.measures = shownMeasures(open);
  // A named local rather than a temporary, because the trend keeps its address until seriesOf has
  // run.
  const VisitSummary openSummary = summarizeVisit(open);
  TrendVisits trend;
  const VisitMeasures* previous = nullptr;
  for (const VisitMeasures& visit : *all) {
    // Tested before countsForValues, so an open draft still enters the trend, at its own place and
    // with its shown values. The `continue` also keeps the visit from being compared with itself.
    if (visit.summary.id == open.id) {
      trend.visits.push_back(&openSummary);
      trend.measures.push_back(&out.measures);
      continue;
    }
    if (!countsForValues(visit.summary.status)) continue;
    trend.visits.push_back(&visit.summary);
    trend.measures.push_back(&visit.measures);
    // Keeps the latest of the earlier visits whatever order they arrive in. For an open visit 3 of
    // 2024-03-10, visit 1 of 2024-03-01 is taken first and then gives way to visit 2 of
    // 2024-03-10.
    if (comesBefore(visit.summary, open) &&
        (!previous || comesBefore(previous->summary, visit.summary)))
      previous = &visit;
  }
  out.series = seriesOf(trend);
  if (previous) out.previousVisitId = previous->summary.id;

  for (const Measure& m : out.measures) {
    ValueRow row{m.key, m.label, m.kind, displayValue(m), std::nullopt, std::nullopt, m.otherKind};
    if (previous) {
      // The first value with the same key decides. Without one, the row keeps both its previous
      // display and its change empty.
      for (const Measure& earlier : previous->measures) {
        if (earlier.key != m.key) continue;
        row.previousDisplay = displayValue(earlier);
        if (m.kind != MeasureKind::kBp) row.change = classifyChange(m.kind, earlier.value, m.value);
        break;
      }
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

Json visitValuesToJson(const VisitValues& values) {
  Json series = Json::array();
  for (const MeasureSeries& s : values.series) series.push_back(measureSeriesToJson(s));
  Json measures = Json::array();
  for (const Measure& m : values.measures) measures.push_back(measureToJson(m));
  Json rows = Json::array();
  for (const ValueRow& row : values.rows) {
    rows.push_back(
        {{"key", row.key},
         {"label", row.label},
         {"kind", measureKindText(row.kind, row.otherKind)},
         {"display", row.display},
         {"previousDisplay", row.previousDisplay ? Json(*row.previousDisplay) : Json(nullptr)},
         {"change", row.change ? changeToJson(*row.change) : Json(nullptr)}});
  }
  return {
      {"series", std::move(series)},
      {"measures", std::move(measures)},
      {"previousVisitId", values.previousVisitId ? Json(*values.previousVisitId) : Json(nullptr)},
      {"rows", std::move(rows)}};
}

}  // namespace quillon
