// A practice of ten years: 50,000 dictated visits of 5,000 patients, generated once per run
// into a temporary folder (QUILLON_BENCH_VISITS and QUILLON_BENCH_PATIENTS make it smaller for
// a quick look). Generating it takes minutes, so QUILLON_BENCH_PRACTICE may name a folder to
// keep it in: the first run fills the folder, later runs open what it holds and leave it there
// (delete the folder to generate again, for instance after changing the sizes). Measured warm,
// median of the repetitions:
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

#include "core/common/ids.h"
#include "core/records/search.h"
#include "core/records/store.h"
#include "core/records/summaries.h"
#include "tools/workspace-gen/generator.h"

namespace quillon {
namespace {

size_t fromEnvironment(const char* name, size_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::stoul(value) : fallback;
}

// The file name a workspace's database has in its folder (WorkspaceStore::open).
constexpr std::string_view kWorkspaceFilePrefix = "quillon-ws-";
constexpr std::string_view kWorkspaceFileSuffix = ".sqlite";
// Written once the practice is complete, so that a run cut short is not reused as a practice.
constexpr const char* kCompleteMarker = "generated";

// The id of the workspace kept in `folder`, or empty when it holds no complete practice.
std::string keptWorkspaceId(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::exists(folder / kCompleteMarker, ec)) return {};
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kWorkspaceFilePrefix) && name.ends_with(kWorkspaceFileSuffix)) {
      return name.substr(kWorkspaceFilePrefix.size(),
                         name.size() - kWorkspaceFilePrefix.size() - kWorkspaceFileSuffix.size());
    }
  }
  return {};
}

// The generated practice, made on first use and removed when the program ends, unless it is
// kept in QUILLON_BENCH_PRACTICE.
struct Practice {
  std::filesystem::path folder;
  bool kept = false;
  std::unique_ptr<WorkspaceStore> store;
  std::string error;

  Practice() {
    if (const char* keep = std::getenv("QUILLON_BENCH_PRACTICE"); keep != nullptr && *keep) {
      folder = keep;
      kept = true;
      if (const std::string id = keptWorkspaceId(folder); !id.empty()) {
        auto opened = WorkspaceStore::open(folder, id);
        if (!opened.ok()) {
          error = opened.error().message;
          return;
        }
        store = std::move(opened).value();
        std::fprintf(stderr, "using the practice kept in %s\n", folder.c_str());
        return;
      }
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
      std::filesystem::create_directories(folder, ec);
      if (ec) {
        error = "cannot create " + folder.string();
        return;
      }
    } else {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "quillon-search-bench-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) {
        error = "no temporary folder";
        return;
      }
      folder = pattern;
    }
    auto opened = WorkspaceStore::open(folder, newId("w_"));
    if (!opened.ok()) {
      error = opened.error().message;
      return;
    }
    store = std::move(opened).value();
    tools::GenerateOptions options;
    options.patients = fromEnvironment("QUILLON_BENCH_PATIENTS", 5000);
    options.visits = fromEnvironment("QUILLON_BENCH_VISITS", 50000);
    options.batchSize = 500;
    const auto started = std::chrono::steady_clock::now();
    options.progress = [&](size_t done, size_t total) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::fprintf(stderr, "\rgenerating the practice: %zu of %zu visits (%.0f s)", done, total,
                   seconds);
      if (done == total) std::fprintf(stderr, "\n");
    };
    auto made = tools::generateWorkspace(*store, options);
    if (!made.ok()) {
      error = made.error().message;
      return;
    }
    if (!kept) return;
    if (std::FILE* marker = std::fopen((folder / kCompleteMarker).c_str(), "w")) {
      std::fclose(marker);
    }
  }
  ~Practice() {
    store.reset();
    if (kept) return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Practice& practice() {
  static Practice* shared = new Practice();
  return *shared;
}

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
