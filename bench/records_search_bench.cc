// On a practice of ten years (bench/practice.h), measured warm, median of the repetitions:
//   - searchRecords for a rare word, a common word, a surname with its accent left out and a
//     two-character query (target: 30 ms each);
//   - what a reload of the screens' lists costs: every visit and patient read whole, as the
//     screens load them today, against the visit summaries the store keeps, and against the
//     same summaries read out of every visit's JSON with json_extract. The counters give the
//     size of the JSON each would send to the screens.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "bench/practice.h"
#include "core/records/search.h"
#include "core/records/store.h"
#include "core/records/summaries.h"

namespace quillon {
namespace {

using bench::Practice;
using bench::practice;

void BM_Search(benchmark::State& state, const char* query) {
  Practice& p = practice();
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  size_t matches = 0;
  for (auto _ : state) {
    auto results = searchRecords(*p.store, query, {.visitLimit = 12});
    if (!results.ok()) return state.SkipWithError(results.error().message.c_str());
    matches = results->patientIds.size() + results->visitCount;
    benchmark::DoNotOptimize(results);
  }
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK_CAPTURE(BM_Search, rare_word, "trampoline")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_Search, common_word, "pain")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(BM_Search, surname_accent_folded, "muller")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_Search, two_characters, "zu")->Unit(benchmark::kMillisecond)->Repetitions(5);

// Today's reload: every record whole, as JSON for the screens.
void BM_ReloadWholeRecords(benchmark::State& state) {
  Practice& p = practice();
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    auto visits = p.store->all<Visit>();
    auto patients = p.store->all<Patient>();
    if (!visits.ok() || !patients.ok()) return state.SkipWithError("read failed");
    Json lists = {{"patients", Json::array()}, {"visits", Json::array()}};
    for (const Patient& patient : *patients) lists["patients"].push_back(patientToJson(patient));
    for (const Visit& visit : *visits) lists["visits"].push_back(visitToJson(visit));
    bytes = toJson(lists).size();
  }
  state.counters["json_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ReloadWholeRecords)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The reload with visit summaries.
void BM_ReloadSummaries(benchmark::State& state) {
  Practice& p = practice();
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    auto visits = visitSummaries(*p.store);
    auto patients = p.store->all<Patient>();
    if (!visits.ok() || !patients.ok()) return state.SkipWithError("read failed");
    Json lists = {{"patients", Json::array()}, {"visits", Json::array()}};
    for (const Patient& patient : *patients) lists["patients"].push_back(patientToJson(patient));
    for (const VisitSummary& visit : *visits) lists["visits"].push_back(visitSummaryToJson(visit));
    bytes = toJson(lists).size();
  }
  state.counters["json_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ReloadSummaries)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The summaries alone, read from the table the store keeps.
void BM_VisitSummariesTable(benchmark::State& state) {
  Practice& p = practice();
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  for (auto _ : state) {
    auto visits = visitSummaries(*p.store);
    if (!visits.ok()) return state.SkipWithError(visits.error().message.c_str());
    benchmark::DoNotOptimize(visits);
  }
}
BENCHMARK(BM_VisitSummariesTable)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The same fields read out of every visit's JSON in one statement, the way without a table.
void BM_VisitSummariesJsonExtract(benchmark::State& state) {
  Practice& p = practice();
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(p.store->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return state.SkipWithError("cannot open the file");
  }
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT id, json_extract(json, '$.patientId'), json_extract(json, '$.date'), "
                     "json_extract(json, '$.visitNumber'), json_extract(json, '$.status'), "
                     "json_extract(json, '$.source'), json_extract(json, '$.file'), "
                     "json_array_length(json, '$.measures'), json_extract(json, '$.updatedAt'), "
                     "json_extract(json, '$.finalizedAt') FROM visits ORDER BY id",
                     -1, &statement, nullptr);
  for (auto _ : state) {
    size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
    sqlite3_reset(statement);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
}
BENCHMARK(BM_VisitSummariesJsonExtract)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace
}  // namespace quillon
