// What the window's screens wait for on a practice of ten years (bench/practice.h), measured at
// the bridge as the web content calls it — the request parsed and checked, the core's answer
// written as the JSON text it receives — warm, median of the repetitions:
//   - the frame's reload of its lists (workspaceLists; target 150 ms and 15 MB of JSON);
//   - a search for a rare word, a common word and two characters (target 30 ms each);
//   - adding a patient and starting a visit, each followed by the reload (target 200 ms).
// The counters give the size of the answer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/practice.h"
#include "core/common/json.h"
#include "host/rpc/bridge.h"

namespace quillon {
namespace {

struct BridgeOnPractice {
  std::unique_ptr<Bridge> bridge;
  std::string wsId;
  std::string patientId;
  std::string error;
};

// The kept or generated practice, listed in a meta database beside it so the bridge opens it as
// it opens a clinician's workspace.
BridgeOnPractice& bridgeOnPractice() {
  static BridgeOnPractice* shared = [] {
    auto* b = new BridgeOnPractice();
    bench::Practice& p = bench::practice();
    if (!p.error.empty()) {
      b->error = p.error;
      return b;
    }
    BridgeOptions options;
    options.dataDir = p.folder;
    options.fileScope.home = p.folder;
    options.fileScope.documents = p.folder;
    options.fileScope.dataDir = p.folder;
    options.fileScope.webViewDataDir = p.folder / "webview";
    options.deliverables.documentsDir = p.folder.string();
    b->bridge = std::make_unique<Bridge>(std::move(options));
    b->wsId = p.workspaceId;
    Json workspace = {{"id", b->wsId},
                      {"name", "A practice of ten years"},
                      {"kind", "practice"},
                      {"createdAt", "2016-01-04T08:00:00.000Z"}};
    // On the shared engine when the practice was moved there (bench/practice.h).
    if (const char* shared = std::getenv("QUILLON_BENCH_POSTGRES"); shared != nullptr && *shared) {
      workspace["postgres"] = shared;
    }
    if (RpcReply saved = b->bridge->call("saveWorkspace", {{"workspace", workspace}});
        saved.status != 200) {
      b->error = saved.body;
      return b;
    }
    RpcReply patient = b->bridge->call(
        "createPatient", {{"wsId", b->wsId}, {"name", "Bench Patient"}, {"dob", "1970-01-01"}});
    auto answer = parseJson(patient.body);
    if (patient.status != 200 || !answer.ok()) {
      b->error = patient.body;
      return b;
    }
    b->patientId = (*answer)["result"]["id"].get<std::string>();
    return b;
  }();
  return *shared;
}

// Calls `method` once per iteration, or skips with the answer when it fails.
void callEachIteration(benchmark::State& state, const char* method, const Json& params) {
  BridgeOnPractice& b = bridgeOnPractice();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  size_t bytes = 0;
  Json call = params;
  call["wsId"] = b.wsId;
  for (auto _ : state) {
    RpcReply reply = b.bridge->call(method, call);
    if (reply.status != 200) return state.SkipWithError(reply.body.substr(0, 300).c_str());
    bytes = reply.body.size();
  }
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Reload(benchmark::State& state) { callEachIteration(state, "workspaceLists", {}); }
BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_SearchAtTheBridge(benchmark::State& state, const char* query) {
  callEachIteration(state, "searchRecords", {{"query", query}, {"visitLimit", 12}});
}
BENCHMARK_CAPTURE(BM_SearchAtTheBridge, rare_word, "trampoline")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_SearchAtTheBridge, common_word, "pain")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_SearchAtTheBridge, two_characters, "zu")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

// A write followed by the reload the screens do after it. The practice grows by one record per
// iteration, which at 50,000 visits changes nothing measurable.
void writeThenReload(benchmark::State& state, const char* method, const Json& params) {
  BridgeOnPractice& b = bridgeOnPractice();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  Json call = params;
  call["wsId"] = b.wsId;
  if (call.contains("patientId")) call["patientId"] = b.patientId;
  const Json reload = {{"wsId", b.wsId}};
  for (auto _ : state) {
    RpcReply written = b.bridge->call(method, call);
    if (written.status != 200) return state.SkipWithError(written.body.substr(0, 300).c_str());
    RpcReply lists = b.bridge->call("workspaceLists", reload);
    if (lists.status != 200) return state.SkipWithError(lists.body.substr(0, 300).c_str());
  }
}

void BM_AddPatientThenReload(benchmark::State& state) {
  writeThenReload(state, "createPatient", {{"name", "Added Patient"}});
}
BENCHMARK(BM_AddPatientThenReload)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(5);

void BM_StartVisitThenReload(benchmark::State& state) {
  writeThenReload(state, "createVisit",
                  {{"patientId", ""}, {"actor", "Bench"}, {"date", "2026-12-15"}});
}
BENCHMARK(BM_StartVisitThenReload)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(5);

}  // namespace
}  // namespace quillon
