// Writing notes on the shared engine against the file, and four computers writing at once:
//   - BM_NoteWrite: a visit started and its note written (compose + store) from the sample
//     dictation, on the SQLite file and on PostgreSQL over a local socket (target: the shared
//     engine within 2x the file);
//   - BM_FourWriters: four handles, each with its own connection as four computers would have,
//     writing notes at once (target: 50 note writes a second), every chain verified after.
// The database is QUILLON_BENCH_POSTGRES ("host=… dbname=…", an empty one), or a throwaway
// cluster started for the run (scripts/pg_cluster.sh).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/common/ids.h"
#include "core/compose/samples.h"
#include "core/records/audit.h"
#include "core/records/postgres_store.h"
#include "core/workflow/workflow.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The database the run writes to, and the folder of the file engine.
struct Places {
  fs::path folder;
  fs::path clusterState;  // empty unless this run started the cluster
  std::string conninfo;
  std::string error;

  Places() {
    std::string pattern = (fs::temp_directory_path() / "quillon-write-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      error = "no temporary folder";
      return;
    }
    folder = pattern;
    if (const char* given = std::getenv("QUILLON_BENCH_POSTGRES"); given != nullptr && *given) {
      conninfo = given;
      return;
    }
    clusterState = folder / "cluster";
    const std::string start = std::string(QUILLON_SOURCE_DIR) + "/scripts/pg_cluster.sh start " +
                              clusterState.string();
    if (std::system(start.c_str()) != 0) {
      error = "the throwaway PostgreSQL cluster did not start";
      return;
    }
    std::ifstream file(clusterState / "conninfo");
    std::getline(file, conninfo);
  }
  ~Places() {
    if (!clusterState.empty()) {
      const std::string stop = std::string(QUILLON_SOURCE_DIR) + "/scripts/pg_cluster.sh stop " +
                               clusterState.string();
      (void)std::system(stop.c_str());
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // The connection to a fresh database of the cluster for one benchmark (or the given one).
  Result<std::string> newDatabase() {
    static int made = 0;
    if (clusterState.empty()) return conninfo;
    const std::string name = "bench_" + std::to_string(++made);
    const std::string create =
        "psql \"" + conninfo + "\" -qc 'CREATE DATABASE " + name + "' >/dev/null";
    if (std::system(create.c_str()) != 0) return ioError("could not create " + name);
    return conninfo + " dbname=" + name;
  }
};

// Destroyed at exit, which stops the cluster the run started.
Places& places() {
  static Places shared;
  return shared;
}

Status writeOneNote(WorkspaceStore& store, const std::string& patientId, const std::string& actor) {
  auto visit = createVisit(store, patientId, actor, std::string("2026-05-04"));
  if (!visit.ok()) return visit.error();
  auto written = writeNote(store, visit->id, kSampleDictationFirst, actor);
  if (!written.ok()) return written.error();
  return okStatus();
}

void BM_NoteWrite(benchmark::State& state, bool sharedEngine) {
  Places& p = places();
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  const std::string id = newId("w_");
  Result<std::unique_ptr<WorkspaceStore>> store = Error{ErrorCode::kInternal, ""};
  if (sharedEngine) {
    auto database = p.newDatabase();
    if (!database.ok()) return state.SkipWithError(database.error().message.c_str());
    store = openSharedStore(*database, id);
  } else {
    store = WorkspaceStore::open(p.folder, id);
  }
  if (!store.ok()) return state.SkipWithError(store.error().message.c_str());
  auto patient = createPatient(**store, "Ines Calloway", std::string("1971-06-30"));
  if (!patient.ok()) return state.SkipWithError(patient.error().message.c_str());
  for (auto _ : state) {
    if (Status s = writeOneNote(**store, patient->id, "bench"); !s.ok()) {
      return state.SkipWithError(s.error().message.c_str());
    }
  }
}
BENCHMARK_CAPTURE(BM_NoteWrite, sqlite, false)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK_CAPTURE(BM_NoteWrite, postgres, true)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_FourWriters(benchmark::State& state) {
  constexpr int kWriters = 4;
  constexpr int kEach = 50;
  Places& p = places();
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  for (auto _ : state) {
    const std::string id = newId("w_");
    auto database = p.newDatabase();
    if (!database.ok()) return state.SkipWithError(database.error().message.c_str());
    std::vector<std::unique_ptr<WorkspaceStore>> computers;
    for (int i = 0; i < kWriters; ++i) {
      auto opened = openSharedStore(*database, id);
      if (!opened.ok()) return state.SkipWithError(opened.error().message.c_str());
      computers.push_back(std::move(opened).value());
    }
    auto patient = createPatient(*computers[0], "Ines Calloway", std::string("1971-06-30"));
    if (!patient.ok()) return state.SkipWithError(patient.error().message.c_str());
    std::atomic<int> failures = 0;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
      threads.emplace_back([&, w] {
        for (int i = 0; i < kEach; ++i) {
          if (!writeOneNote(*computers[w], patient->id, "computer " + std::to_string(w)).ok()) {
            ++failures;
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(seconds);
    state.counters["notes_per_s"] = kWriters * kEach / seconds;
    state.counters["failures"] = static_cast<double>(failures.load());
    auto visits = computers[0]->all<Visit>();
    if (!visits.ok()) return state.SkipWithError(visits.error().message.c_str());
    size_t broken = 0;
    for (const Visit& visit : *visits) {
      auto chain = listAuditEntries(*computers[0], visit.id);
      if (!chain.ok() || !verifyChain(*chain).ok) ++broken;
    }
    state.counters["chains_broken"] = static_cast<double>(broken);
    state.counters["visits"] = static_cast<double>(visits->size());
  }
}
BENCHMARK(BM_FourWriters)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace quillon
