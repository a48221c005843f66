// buildSeries and suggestPlan over one patient's 100 visits, each with the values a neck and
// back visit typically records. Target: both together within 5 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/format/template.h"
#include "core/trends/plan.h"
#include "core/trends/series.h"

namespace quillon {
namespace {

// The strings come by value and are moved into the record, except `kind`, which setKindText reads.
Measure measure(std::string key, std::string kind, std::string label, double value,
                std::string unit) {
  Measure m;
  m.key = std::move(key);
  setKindText(m, kind);  // as a stored record gives it
  m.label = std::move(label);
  m.value = value;
  m.unit = std::move(unit);
  return m;
}

// Every value depends only on the visit's index, so each run measures the same data. Visits come
// out in rising date order.
std::vector<PlanInputVisit> patientWithVisits(int count) {
  std::vector<PlanInputVisit> visits;
  for (int i = 0; i < count; ++i) {
    PlanInputVisit visit;
    char id[32];
    std::snprintf(id, sizeof id, "v_%016d", i);
    visit.id = id;
    // Two visits a week from the start of 2024.
    char date[16];
    // Multiplying before the integer division makes the steps alternate between 3 and 4 days: 0,
    // 3, 7, 10, 14.
    const int day = i * 7 / 2;
    // Counts in months of 28 days and years of 336, so every date is a real one without calendar
    // arithmetic. Visit index 99 gives day 346, which becomes 2025-01-11.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2024 + day / 336, 1 + day % 336 / 28,
                  1 + day % 28);
    visit.date = date;
    // Must be set: BM_BuildSeries dereferences it without a check.
    visit.visitNumber = i + 1;
    // Climbs from 0 to 9 and starts again, so current pain falls from 7 to 4 over ten visits, then
    // jumps back. As a double it keeps t / 3 from being cut to whole numbers.
    const double t = i % 10;
    visit.measures = {
        measure("pain.current", "pain", "Pain", 7 - t / 3, "/10"),
        measure("pain.worst", "pain", "Pain (worst)", 9 - t / 3, "/10"),
        measure("rom.cervical.flexion", "rom", "Cervical Flexion", 30 + t, "deg"),
        measure("rom.cervical.extension", "rom", "Cervical Extension", 35 + t, "deg"),
        measure("rom.cervical.rotation.L", "rom", "Cervical Left Rotation", 45 + t, "deg"),
        measure("rom.cervical.rotation.R", "rom", "Cervical Right Rotation", 40 + t, "deg"),
        measure("rom.lumbar.flexion", "rom", "Lumbar Flexion", 60 + t, "deg"),
        measure("ndi", "ndi", "Neck Disability Index", 44 - t, "%"),
        measure("odi", "odi", "Oswestry Disability Index", 30 - t, "%"),
        measure("strength.grip.R", "strength", "Right Grip Strength", 4, "/5"),
        measure("hr", "hr", "Heart Rate", 70 + t, "bpm"),
        measure("bp", "bp", "Blood Pressure", 128, "mmHg"),
    };
    visit.planText = "Continue care 2x/wk x 4 wks. HEP reviewed: chin tucks 2x10, 2x/day. "
                     "Re-eval in 4 wks.";
    visit.transcript = "Pain is four out of ten today. No numbness or tingling in the arms. "
                       "Some weakness in the right grip when carrying groceries.";
    visits.push_back(std::move(visit));
  }
  return visits;
}

void BM_BuildSeries(benchmark::State& state) {
  const auto visits = patientWithVisits(static_cast<int>(state.range(0)));
  std::vector<SeriesVisitView> views;
  // The views point into `visits`, which must stay alive and unchanged while they are used.
  // Binding `v` by reference matters: with a copy, the pointers would outlive it.
  for (const auto& v : visits) views.push_back({&v.id, &v.date, *v.visitNumber, &v.measures});
  for (auto _ : state) benchmark::DoNotOptimize(buildSeries(views));
}
BENCHMARK(BM_BuildSeries)->Arg(100)->Unit(benchmark::kMicrosecond);

// Timed apart from buildSeries, so the two results have to be added to compare them with the 5 ms
// target.
void BM_SuggestPlan(benchmark::State& state) {
  const auto visits = patientWithVisits(static_cast<int>(state.range(0)));
  // Made once outside the loop, so building the formatter is not part of the time.
  const DateFormatter format = [](std::string_view date) { return formatDate(date, "MM/DD/YYYY"); };
  for (auto _ : state) benchmark::DoNotOptimize(suggestPlan(visits, format));
}
BENCHMARK(BM_SuggestPlan)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillon
