// The request bridge over loopback: a /rpc round trip for listWorkspaces on a kept-alive
// connection (target: median at most 2 ms), and a cold start of `quillon serve` up to its
// first answered request (target: at most 300 ms). Both report their median in `median_ms`.
// Under load: 200 callers at once, half of them keeping their connection open afterwards as
// browsers do, until every one is answered (`median_ms` of the burst; `failed` must stay 0).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/common/json.h"
#include "core/compose/samples.h"
#include "core/workflow/workspaces.h"
#include "host/rpc/bridge.h"
#include "host/rpc/contract.h"
#include "host/serve/server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sorts the caller's vector in place, so the order of the samples is lost. An even count takes the
// upper of the two middle values: 10 samples give index 5, the sixth smallest. No samples give 0.
double medianMs(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Returns an empty path when the folder cannot be created.
fs::path freshFolder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

// `quillon serve`'s server on a fresh data folder holding the synthetic workspace, answering
// on a thread until destroyed.
struct ServedWorkspace {
  // The workspace is written to the folder before the bridge is constructed on it, because dir is
  // initialised first.
  explicit ServedWorkspace(const char* name)
      : dir(withSyntheticWorkspace(freshFolder(name))), bridge(optionsFor(dir)) {
    // Binding comes before the thread starts, so the port is known to the clients from here on.
    port = *server.bind();
    runner = std::thread([this] { server.run(); });
    // Any HTTP answer ends the wait, whatever its status. Startup is therefore over before a
    // benchmark takes its first sample.
    while (!httplib::Client("127.0.0.1", port).Get("/")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // The order matters: stop lets run() return, join waits for that, and only then is the folder
  // removed. A thread still joinable when destroyed would end the program.
  ~ServedWorkspace() {
    server.stop();
    runner.join();
    fs::remove_all(dir);
  }
  // Hands the folder back so that it can be filled inside the constructor's initialiser list.
  static fs::path withSyntheticWorkspace(fs::path folder) {
    (void)quillon::openSyntheticWorkspace(folder);
    return folder;
  }
  static quillon::BridgeOptions optionsFor(const fs::path& dir) {
    quillon::BridgeOptions options;
    options.dataDir = dir;
    return options;
  }
  httplib::Headers tokenHeaders() const { return {{"X-Quillon-Token", server.token()}}; }

  // Members are initialised in the order declared here, whatever the initialiser list says: the
  // bridge needs dir, and the server needs the bridge.
  fs::path dir;
  quillon::Bridge bridge;
  quillon::LocalServer server{bridge, {}};
  int port = 0;
  std::thread runner;
};

void BM_RpcListWorkspaces(benchmark::State& state) {
  // A realistic meta database: the synthetic workspace is listed.
  ServedWorkspace served("quillon-bench-rpc");
  // One client serves all iterations, so the connection is opened by the first request and reused;
  // the median hides that one slower sample.
  httplib::Client client("127.0.0.1", served.port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as browsers do
  const httplib::Headers headers = served.tokenHeaders();
  const std::string body = R"({"method":"listWorkspaces","params":{}})";

  std::vector<double> samples;
  for (auto _ : state) {
    // Each call is timed by hand because the library reports a mean, while the target is a median.
    const auto start = Clock::now();
    auto res = client.Post("/rpc", headers, body, "application/json");
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!res || res->status != 200) {
      state.SkipWithError("listWorkspaces failed");
      break;
    }
  }
  state.counters["median_ms"] = medianMs(samples);
}
BENCHMARK(BM_RpcListWorkspaces)->Unit(benchmark::kMicrosecond);

// A writeNote round trip with the first sample dictation into a draft visit: the call a
// clinician waits on most.
void BM_RpcWriteNote(benchmark::State& state) {
  ServedWorkspace served("quillon-bench-write");
  httplib::Client client("127.0.0.1", served.port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers headers = served.tokenHeaders();
  // Returns the "result" part of the answer, or a null value when the call fails.
  auto rpc = [&](const quillon::Json& request) {
    auto res = client.Post("/rpc", headers, quillon::toJson(request), "application/json");
    return res && res->status == 200 ? (*quillon::parseJson(res->body))["result"] : quillon::Json();
  };
  // Each lookup feeds the next: the first workspace gives the first patient, who gets a new visit.
  // These calls also open the connection before timing starts.
  const std::string ws =
      rpc({{"method", "listWorkspaces"}, {"params", quillon::Json::object()}})[0]["id"];
  const std::string patient =
      rpc({{"method", "all"}, {"params", {{"wsId", ws}, {"store", "patients"}}}})[0]["id"];
  const std::string visit =
      rpc({{"method", "createVisit"},
           {"params", {{"wsId", ws}, {"patientId", patient}, {"actor", "Bench"}}}})["id"];
  // Serialised once, so every iteration writes the same dictation into the same visit.
  const std::string body =
      quillon::toJson({{"method", "writeNote"},
                       {"params",
                        {{"wsId", ws},
                         {"visitId", visit},
                         {"dictation", std::string(quillon::kSampleDictationFirst)},
                         {"actor", "Bench"}}}});

  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto res = client.Post("/rpc", headers, body, "application/json");
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!res || res->status != 200) {
      state.SkipWithError("writeNote failed");
      break;
    }
  }
  state.counters["median_ms"] = medianMs(samples);
}
BENCHMARK(BM_RpcWriteNote)->Unit(benchmark::kMicrosecond);

// What the contract check adds to a call: the nesting limit and the parameter schema, for the
// parameters of listWorkspaces (0) and of writeNote with the sample dictation (1).
void BM_ContractCheck(benchmark::State& state) {
  const quillon::Contract& contract = quillon::Contract::builtIn();
  const bool write = state.range(0) == 1;
  const quillon::ContractMethod& method = *contract.find(write ? "writeNote" : "listWorkspaces");
  const quillon::Json params =
      write ? quillon::Json{{"wsId", "w_0123456789abcdef"},
                            {"visitId", "v_0123456789abcdef"},
                            {"dictation", std::string(quillon::kSampleDictationFirst)},
                            {"actor", "Dr Example"}}
            : quillon::Json::object();
  for (auto _ : state) {
    bool refused = quillon::nestsDeeperThan(params, quillon::kMaxParamsNesting);
    // The schema is checked only if the nesting limit passed; a returned value means the
    // parameters were refused.
    refused = refused || contract.checkParams(method, params).has_value();
    benchmark::DoNotOptimize(refused);
  }
}
BENCHMARK(BM_ContractCheck)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// Measures a whole burst, from the release of the callers until the last one has its answer.
void BM_RpcBurstOfCallers(benchmark::State& state) {
  const int callers = static_cast<int>(state.range(0));
  ServedWorkspace served("quillon-bench-burst");
  const int port = served.port;
  const httplib::Headers headers = served.tokenHeaders();
  const std::string body = R"({"method":"listWorkspaces","params":{}})";

  std::vector<double> samples;
  std::atomic<int> failed{0};
  for (auto _ : state) {
    // New clients for each iteration, so every burst opens its connections afresh. They live until
    // the iteration ends, which keeps the connections of the even-numbered callers open while
    // others still wait.
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int c = 0; c < callers; ++c) {
      clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
      clients.back()->set_keep_alive(c % 2 == 0);
      // A caller may wait up to 60 seconds for data before it counts as failed.
      clients.back()->set_read_timeout(60, 0);
    }
    // Holds all threads back until they exist, so creating them is not timed.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c) {
      // c is captured by value, since the loop changes it while the threads run.
      threads.emplace_back([&, c] {
        while (!go.load()) std::this_thread::yield();
        auto res = clients[c]->Post("/rpc", headers, body, "application/json");
        if (!res || res->status != 200) ++failed;
      });
    }
    const auto start = Clock::now();
    go = true;
    for (auto& thread : threads) thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // The library wants seconds and the samples are in milliseconds: 0.25 becomes 250.
    state.SetIterationTime(elapsed);
    samples.push_back(elapsed * 1000);
  }
  state.counters["median_ms"] = medianMs(samples);
  // Summed over all iterations, so 10 bursts of 200 callers could reach 2,000.
  state.counters["failed"] = failed.load();
}
BENCHMARK(BM_RpcBurstOfCallers)
    ->Arg(200)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

fs::path quillonBinary() {
  // Benchmarks are built in <build>/bench/, the program in <build>/.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quillon";
}

void BM_ServeColdStart(benchmark::State& state) {
  const fs::path binary = quillonBinary();
  if (!fs::exists(binary)) {
    state.SkipWithError("the quillon program is not built");
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    // A new folder for each start, so no run finds data left by the one before.
    const fs::path dir = freshFolder("quillon-bench-start");
    int out[2];
    if (pipe(out) != 0) break;
    // Taken before the fork, so creating the process and loading the program count as part of the
    // start.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string data = (dir / "data").string();
      execl(binary.c_str(), binary.c_str(), "serve", "--data-dir", data.c_str(), nullptr);
      // Reached only when execl fails. _exit skips the exit handlers and buffers copied from the
      // benchmark.
      _exit(127);
    }
    // With the parent's write end closed, read reports the end of the output if the program dies,
    // instead of waiting on.
    close(out[1]);
    std::string line;
    pollfd poller{out[0], POLLIN, 0};
    // Reads until the first full line; the 5 second limit applies to each wait, not to the whole
    // start.
    while (line.find('\n') == std::string::npos && poll(&poller, 1, 5000) > 0) {
      char buffer[256];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, n);
    }
    close(out[0]);
    const size_t colon = line.find("127.0.0.1:");
    const size_t hash = line.find("/#k=");
    bool ok = false;
    if (colon != std::string::npos && hash != std::string::npos) {
      const int port = std::stoi(line.substr(colon + 10));
      const std::string token = line.substr(hash + 4, 32);
      httplib::Client client("127.0.0.1", port);
      auto res = client.Post("/rpc", {{"X-Quillon-Token", token}}, R"({"method":"listWorkspaces"})",
                             "application/json");
      ok = res && res->status == 200;
    }
    // Stopped before the program is told to end, so shutdown is not counted.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    samples.push_back(elapsed * 1000);
    kill(pid, SIGTERM);
    // Waits for the process to finish before its data folder is deleted, and leaves no zombie
    // behind.
    waitpid(pid, nullptr, 0);
    fs::remove_all(dir);
    // Checked after the cleanup, so a failed start leaves neither process nor folder.
    if (!ok) {
      state.SkipWithError("serve did not answer");
      break;
    }
  }
  state.counters["median_ms"] = medianMs(samples);
}
BENCHMARK(BM_ServeColdStart)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
