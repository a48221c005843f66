// The desktop window's import of a folder: the program lists the folder the user chose in its
// own dialog, reads it in batches of 50 files as the page asks for them (three in flight, as
// the page keeps them) and groups the notes, all through the bridge. Nothing travels as Base64;
// compare `median_ms` with `quillon import scan` on the same folder (bench/archive_scan.sh).
// The folder is the 1,000-note archive of tools/intake_corpus.py --archive in
// build/archive-corpus, or QUILLON_ARCHIVE.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/common/json.h"
#include "host/rpc/bridge.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kBatch = 50;
constexpr int kInFlight = 3;

fs::path archiveFolder() {
  if (const char* given = std::getenv("QUILLON_ARCHIVE"); given && *given) return given;
  return fs::path(QUILLON_SOURCE_DIR) / "build" / "archive-corpus" / "archive";
}

void BM_ChosenFolderReadAndGrouped(benchmark::State& state) {
  const fs::path folder = archiveFolder();
  if (!fs::is_directory(folder)) {
    state.SkipWithError("no archive: run tools/intake_corpus.py build/archive-corpus --archive");
    return;
  }
  const fs::path root = fs::temp_directory_path() / "quillon-archive-folder-bench";
  fs::remove_all(root);
  quillon::BridgeOptions options;
  options.dataDir = root / "data";
  options.fileScope.home = root;
  options.fileScope.dataDir = options.dataDir;
  options.fileScope.webViewDataDir = options.dataDir / "webview";
  options.chooseFolder = [folder] { return std::optional<fs::path>(folder); };
  quillon::Bridge bridge(std::move(options));
  const quillon::Json opened =
      *quillon::parseJson(bridge.call("openSyntheticWorkspace", quillon::Json::object()).body);
  const std::string ws = opened["result"]["workspace"]["id"];

  std::vector<double> samples;
  size_t groups = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const quillon::Json chosen = (*quillon::parseJson(
        bridge.call("chooseArchiveFolder", quillon::Json::object()).body))["result"];
    const std::string readId = chosen["readId"];
    const size_t files = chosen["files"];
    std::atomic<size_t> next = 0;
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kInFlight; ++lane) {
      lanes.emplace_back([&] {
        for (size_t first; (first = next.fetch_add(kBatch)) < files;) {
          bridge.call(
              "readArchiveFolder",
              {{"readId", readId}, {"first", first}, {"count", std::min(kBatch, files - first)}});
        }
      });
    }
    for (std::thread& lane : lanes) lane.join();
    const quillon::RpcReply grouped =
        bridge.call("groupArchive", {{"wsId", ws}, {"readId", readId}});
    groups = (*quillon::parseJson(grouped.body))["result"]["groups"].size();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  state.counters["median_ms"] = samples[samples.size() / 2];
  state.counters["groups"] = static_cast<double>(groups);
  bridge.closeStores();
  fs::remove_all(root);
}
BENCHMARK(BM_ChosenFolderReadAndGrouped)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
