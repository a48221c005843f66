// The note readers' budgets, measured on the program itself.
//
// - SampleNote/<file>: what reading each sample note takes (the sample archive's notes and the
//   sample notes of web/public/samples, and when the LibreOffice corpus of tools/intake_corpus.py
//   is in $QUILLON_INTAKE_CORPUS or build/intake-corpus, its largest PDF and Word note): time,
//   PDF operators and pages, Word elements and text, and each budget's multiple of it (`*_x`).
//   The budgets are meant to be a hundred times or more what the largest note takes.
// - Hostile/<file>/extract: `quillon extract FILE` on each file of tests/tools/hostile_files.h,
//   wall time and the process's peak resident memory; refused within 5 s and 256 MB.
// - Hostile/<file>/serve: a fresh `quillon serve` reads the file through readNoteFiles: the
//   call's time and the server's peak resident memory (the same targets).
// - ServedAsOnTheCommandLine: a Word file of 100,000 runs (within the budget) read by
//   `quillon extract` and through serve; the served read should cost what the command-line read
//   costs.
// - RefusedTwentyTimes: one server refuses the state-saves PDF twenty times; its resident memory
//   before and after (within 100 MB of where it started).
// - TokenlessPosts: eight 60 MB posts without the token in flight at once; the server's peak
//   resident memory (under 256 MB) and the time of a normal call made meanwhile.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/intake/extract.h"
#include "tests/tools/hostile_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quillon::testing::HostileFile;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double megabytes(size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of this run's own, removed when the program ends.
const fs::path& scratch() {
  static const struct Folder {
    fs::path path = fs::temp_directory_path() / ("quillon-budget-bench-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
  } folder;
  return folder.path;
}

// ---- the sample notes ----

void BM_SampleNote(benchmark::State& state, const fs::path& file) {
  const std::string bytes = readWhole(file);
  quillon::DocumentLibraries libraries;
  const bool pdf = file.extension() == ".pdf";
  quillon::ReadCost cost;
  for (auto _ : state) {
    const bool read = pdf ? quillon::readPdfPages(bytes, libraries, &cost).ok()
                          : quillon::docxLines(bytes, libraries, &cost).ok();
    if (!read) state.SkipWithError("the sample note could not be read");
  }
  const double micros = std::max<double>(1, static_cast<double>(cost.time.count()));
  state.counters["time_ms"] = micros / 1000;
  if (pdf) {
    const quillon::PdfBudget budget;
    state.counters["pages"] = cost.pages;
    state.counters["operators"] = static_cast<double>(cost.operators);
    state.counters["operators_x"] = static_cast<double>(budget.operators) / std::max<uint64_t>(cost.operators, 10);
    state.counters["time_x"] = static_cast<double>(budget.time.count()) * 1000 / micros;
    state.counters["pages_x"] = static_cast<double>(budget.pages) / std::max(cost.pages, 1);
  } else {
    const quillon::DocxBudget budget;
    state.counters["xml_KB"] = static_cast<double>(cost.xmlBytes) / 1024;
    state.counters["elements"] = static_cast<double>(cost.elements);
    state.counters["text_KB"] = static_cast<double>(cost.textBytes) / 1024;
    state.counters["elements_x"] = static_cast<double>(budget.elements) / std::max<size_t>(cost.elements, 1);
    state.counters["xml_x"] = static_cast<double>(budget.xmlBytes) / std::max<size_t>(cost.xmlBytes, 1);
    state.counters["text_x"] = static_cast<double>(budget.textBytes) / std::max<size_t>(cost.textBytes, 1);
    state.counters["time_x"] = static_cast<double>(budget.time.count()) * 1000 / micros;
  }
}

// ---- the program, run as a user runs it ----


struct Program {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

Program spawn(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> text = {QUILLON_BINARY};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Program program;
  if (posix_spawn(&program.pid, QUILLON_BINARY, &actions, nullptr, argv.data(), environ) != 0) {
    program.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  program.out = pipeFds[0];
  return program;
}

size_t statusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// `quillon serve` on a data folder of its own, until destroyed.
class Server {
 public:
  Server() {
    folder_ = scratch() / ("serve-" + std::to_string(++count_));
    program_ = spawn({"serve", "--data-dir", (folder_ / "data").string()});
    std::string line;
    char c;
    while (program_.out >= 0 && ::read(program_.out, &c, 1) == 1 && c != '\n') line += c;
    const size_t at = line.find("127.0.0.1:");
    const size_t key = line.find("#k=");
    if (at != std::string::npos && key != std::string::npos) {
      port_ = std::stoi(line.substr(at + 10));
      token_ = line.substr(key + 3);
    }
  }
  ~Server() {
    if (program_.pid > 0) {
      ::kill(program_.pid, SIGTERM);
      while (::waitpid(program_.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    if (program_.out >= 0) ::close(program_.out);
    fs::remove_all(folder_);
  }
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  pid_t pid() const { return program_.pid; }

  int connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // readNoteFiles with the files attached to the request as they are, the way the your-format
  // screen sends chosen files; the answer's status line and body.
  std::string readNoteFiles(const std::vector<HostileFile>& files) const {
    std::string params = R"({"method":"readNoteFiles","params":{"files":[)";
    std::string lengths;
    for (size_t i = 0; i < files.size(); ++i) {
      params += std::string(i ? "," : "") + R"({"name":")" + files[i].name +
                R"(","bytes":{"attached":)" + std::to_string(i) + "}}";
      lengths += (i ? "," : "") + std::to_string(files[i].bytes.size());
    }
    std::string body = params + "]},\"attached\":[" + lengths + "]}\n";
    for (const HostileFile& file : files) body += file.bytes;
    return post(body, "application/x-quillon-parts");
  }

  std::string post(const std::string& body, const std::string& type) const {
    const int fd = connect();
    if (fd < 0) return {};
    const std::string head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                             "\r\nX-Quillon-Token: " + token_ + "\r\nContent-Type: " + type +
                             "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    sendAll(fd, head);
    sendAll(fd, body);
    std::string answer;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return answer;
  }

  static bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  static inline int count_ = 0;
  fs::path folder_;
  Program program_;
  int port_ = 0;
  std::string token_;
};

// Waits for the program to end and returns the most it held resident, read from its own
// high-water mark while it runs. (The kernel's figure at the end, ru_maxrss, also counts this
// benchmark's own memory, which the child held for the moment before it started the program.)
size_t waitForPeak(pid_t pid) {
  size_t peak = 0;
  for (;;) {
    peak = std::max(peak, statusField(pid, "VmHWM"));
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) return peak;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

const std::vector<HostileFile>& hostileFiles() {
  static const std::vector<HostileFile> files = quillon::testing::hostileSet();
  return files;
}

void BM_HostileExtract(benchmark::State& state, size_t index) {
  const HostileFile& file = hostileFiles()[index];
  const fs::path path = scratch() / file.name;
  std::ofstream(path, std::ios::binary) << file.bytes;
  double seconds = 0;
  size_t peak = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    Program program = spawn({"extract", path.string()});
    peak = waitForPeak(program.pid);
    seconds = secondsSince(start);
    ::close(program.out);
  }
  fs::remove(path);
  state.counters["seconds"] = seconds;
  state.counters["peak_MB"] = megabytes(peak);
}

void BM_HostileServe(benchmark::State& state, size_t index) {
  const HostileFile& file = hostileFiles()[index];
  double seconds = 0;
  size_t peak = 0;
  bool refused = false;
  for (auto _ : state) {
    Server server;
    if (!server.ok()) {
      state.SkipWithError("quillon serve did not start");
      return;
    }
    const auto start = Clock::now();
    const std::string answer = server.readNoteFiles({file});
    seconds = secondsSince(start);
    peak = statusField(server.pid(), "VmHWM");
    refused = answer.find(file.refusal) != std::string::npos;
  }
  if (!refused) state.SkipWithError("the file was not refused with its message");
  state.counters["seconds"] = seconds;
  state.counters["peak_MB"] = megabytes(peak);
}

void BM_ServedAsOnTheCommandLine(benchmark::State& state) {
  const HostileFile file{"runs.docx", quillon::testing::manyRunsDocx(100'000), ""};
  const fs::path path = scratch() / file.name;
  std::ofstream(path, std::ios::binary) << file.bytes;
  double extract = 0, served = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    Program program = spawn({"extract", path.string()});
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(program.out, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    waitForPeak(program.pid);
    ::close(program.out);
    extract = secondsSince(start);
    Server server;
    start = Clock::now();
    const std::string answer = server.readNoteFiles({file});
    served = secondsSince(start);
    if (answer.rfind("HTTP/1.1 200", 0) != 0) state.SkipWithError("serve did not read the file");
  }
  fs::remove(path);
  state.counters["extract_s"] = extract;
  state.counters["serve_s"] = served;
}
BENCHMARK(BM_ServedAsOnTheCommandLine)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RefusedTwentyTimes(benchmark::State& state) {
  HostileFile saves{"state-saves.pdf", quillon::testing::stateSavesPdf(), ""};
  size_t before = 0, after = 0, peak = 0;
  for (auto _ : state) {
    Server server;
    // One ordinary read first: the libraries' own tables stay for the life of the process.
    server.readNoteFiles({{"note.txt", "SUBJECTIVE:\nPain 3/10.\n", ""}});
    before = statusField(server.pid(), "VmRSS");
    for (int i = 0; i < 20; ++i) server.readNoteFiles({saves});
    after = statusField(server.pid(), "VmRSS");
    peak = statusField(server.pid(), "VmHWM");
  }
  state.counters["before_MB"] = megabytes(before);
  state.counters["after_MB"] = megabytes(after);
  state.counters["peak_MB"] = megabytes(peak);
}
BENCHMARK(BM_RefusedTwentyTimes)->Iterations(1)->Unit(benchmark::kSecond);

void BM_TokenlessPosts(benchmark::State& state) {
  double call = 0;
  size_t peak = 0;
  for (auto _ : state) {
    Server server;
    const std::string data(size_t{1} << 16, 'x');
    std::vector<std::thread> posters;
    for (int i = 0; i < 8; ++i) {
      posters.emplace_back([&, i] {
        const int fd = server.connect();
        if (fd < 0) return;
        const std::string head = std::string("POST ") + (i % 2 ? "/upload" : "/rpc") +
                                 " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(60u << 20) + "\r\n\r\n";
        bool open = Server::sendAll(fd, head);
        for (int sent = 0; open && sent < 960; ++sent) open = Server::sendAll(fd, data);
        ::close(fd);
      });
    }
    const auto start = Clock::now();
    const std::string answer = server.post(R"({"method":"listWorkspaces"})", "application/json");
    call = secondsSince(start);
    if (answer.rfind("HTTP/1.1 200", 0) != 0) state.SkipWithError("the normal call was not answered");
    for (std::thread& poster : posters) poster.join();
    peak = statusField(server.pid(), "VmHWM");
  }
  state.counters["call_s"] = call;
  state.counters["peak_MB"] = megabytes(peak);
}
BENCHMARK(BM_TokenlessPosts)->Iterations(1)->Unit(benchmark::kSecond);

[[maybe_unused]] const bool registered = [] {
  const fs::path samples = fs::path(QUILLON_SOURCE_DIR) / "web" / "public" / "samples";
  std::vector<fs::path> notes;
  for (const fs::path& folder : {samples / "archive", samples}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const fs::path ext = entry.path().extension();
      if (ext == ".pdf" || ext == ".docx") notes.push_back(entry.path());
    }
  }
  std::sort(notes.begin(), notes.end());
  const char* corpus = std::getenv("QUILLON_INTAKE_CORPUS");
  const fs::path made = corpus ? fs::path(corpus) : fs::path(QUILLON_SOURCE_DIR) / "build" / "intake-corpus";
  for (const char* kind : {"pdf", "docx"}) {
    std::error_code ec;
    fs::path largest;
    for (const auto& entry : fs::directory_iterator(made / kind, ec)) {
      if (largest.empty() || entry.file_size() > fs::file_size(largest)) largest = entry.path();
    }
    if (!largest.empty()) notes.push_back(largest);
  }
  for (const fs::path& note : notes) {
    benchmark::RegisterBenchmark(("SampleNote/" + note.filename().string()).c_str(),
                                 [note](benchmark::State& state) { BM_SampleNote(state, note); })
        ->Unit(benchmark::kMicrosecond);
  }
  for (size_t i = 0; i < hostileFiles().size(); ++i) {
    const std::string& name = hostileFiles()[i].name;
    benchmark::RegisterBenchmark(("Hostile/" + name + "/extract").c_str(),
                                 [i](benchmark::State& state) { BM_HostileExtract(state, i); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Hostile/" + name + "/serve").c_str(),
                                 [i](benchmark::State& state) { BM_HostileServe(state, i); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
