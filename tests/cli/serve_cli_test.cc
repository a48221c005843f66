// quillon serve as a process: the address line, answering, a clean stop on SIGTERM; and the
// desktop window's self-check under a virtual display.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// One HTTP/1.1 exchange on a fresh connection; returns the whole answer.
std::string httpExchange(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  ::close(fd);
  return answer;
}

std::string rpcRequest(int port, const std::string& token, const std::string& body) {
  return "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nX-Quillon-Token: " + token +
         "\r\nConnection: close\r\nContent-Type: "
         "application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ServeProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillon-serve-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // Starts quillon with `args` (by default `serve --data-dir <dir>/data`) with no display, and
  // reads up to its address line; returns false when none came within 10 s.
  bool start(std::vector<std::string> args = {}) {
    const std::string data = (dir_ / "data").string();
    if (args.empty()) args = {"serve", "--data-dir", data};
    int out[2];
    if (::pipe(out) != 0) return false;
    const std::string err = (dir_ / "stderr").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::freopen(err.c_str(), "w", stderr);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      std::vector<char*> argv = {const_cast<char*>(QUILLON_BINARY)};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(QUILLON_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    pollfd poller{out[0], POLLIN, 0};
    static const std::regex kAddress(
        R"((^|\n)Quillon is running at http://127\.0\.0\.1:(\d+)/#k=([0-9a-f]{32})\n)");
    std::smatch match;
    while (!std::regex_search(line, match, kAddress) && ::poll(&poller, 1, 10000) > 0) {
      char buffer[256];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, n);
    }
    ::close(out[0]);
    if (!std::regex_search(line, match, kAddress)) {
      ADD_FAILURE() << "address line: " << line;
      return false;
    }
    port_ = std::stoi(match[2]);
    token_ = match[3];
    return true;
  }

  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

TEST_F(ServeProcessTest, AnswersAndStopsCleanlyOnSigterm) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(start());
  const std::string page =
      httpExchange(port_, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nConnection: close\r\n\r\n");
  const auto firstAnswer = std::chrono::steady_clock::now();
  EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page;
  // Reported for the record; the speed target is checked by the benchmark.
  std::cout << "cold start to first answer: "
            << std::chrono::duration<double, std::milli>(firstAnswer - started).count() << " ms\n";

  const std::string answer =
      httpExchange(port_, rpcRequest(port_, token_, R"({"method":"listWorkspaces"})"));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find(R"({"result":[]})"), std::string::npos) << answer;
  const std::string refused =
      httpExchange(port_, rpcRequest(port_, "0123", R"({"method":"listWorkspaces"})"));
  EXPECT_EQ(refused.rfind("HTTP/1.1 403", 0), 0u) << refused;

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(cli_test::cli_runner_internal::readWhole(dir_ / "stderr").find("Quillon stopped."),
            std::string::npos);
}

// `quillon --data-dir D` with no subcommand starts on D: here, with no display, it serves the
// workspaces of D.
TEST_F(ServeProcessTest, NoSubcommandStartsOnTheGivenDataFolder) {
  const std::string data = (dir_ / "data").string();
  ASSERT_TRUE(
      cli_test::runQuillon({"workspace", "create-synthetic", "--data-dir", data}).exitedWith(0));
  ASSERT_TRUE(start({"--data-dir", data}));
  const std::string answer =
      httpExchange(port_, rpcRequest(port_, token_, R"({"method":"listWorkspaces"})"));
  EXPECT_NE(answer.find("Synthetic records"), std::string::npos) << answer;
}

// Started as `serve --data-dir D/` (or `D/.`) on a folder not there yet, the bridge's writeFile
// overwrote the meta and the workspace database: the data folder was compared as spelled.
// It is one path from the start now, and the record files are also refused by identity, so
// a hard link to one under Documents/Quillon cannot reach it either.
TEST_F(ServeProcessTest, NoSpellingOfTheDataFolderLetsTheBridgeWriteTheRecordFiles) {
  const fs::path documents = dir_ / "Documents";
  fs::create_directories(documents / "Quillon");
  ::setenv("QUILLON_DOCUMENTS_DIR", documents.c_str(), 1);
  const auto rpc = [this](const Json& request) {
    const std::string answer = httpExchange(port_, rpcRequest(port_, token_, toJson(request)));
    const size_t body = answer.find("\r\n\r\n");
    return std::make_pair(answer.substr(9, 3),
                          body == std::string::npos ? std::string() : answer.substr(body + 4));
  };
  for (const std::string spelling : {"/", "/."}) {
    SCOPED_TRACE(spelling);
    const fs::path data = dir_ / ("data" + std::to_string(spelling.size()));
    ASSERT_TRUE(start({"serve", "--data-dir", data.string() + spelling}));
    const auto [status, opened] =
        rpc({{"method", "openSyntheticWorkspace"}, {"params", Json::object()}});
    ASSERT_EQ(status, "200") << opened;
    const std::string ws = (*parseJson(opened))["result"]["workspace"]["id"];
    const std::string records = "quillon-ws-" + ws + ".sqlite";
    const fs::path linked = documents / "Quillon" / ("records" + std::to_string(spelling.size()));
    fs::create_hard_link(data / records, linked);

    for (const std::string& target :
         {data.string() + spelling + "/quillon-meta.sqlite",
          data.string() + spelling + "/quillon-meta.sqlite-wal",
          data.string() + spelling + "/" + records, data.string() + spelling + "/" + records + "-shm",
          (data / records).string(), data.string() + "//" + records, linked.string()}) {
      const auto [refusal, body] = rpc({{"method", "writeFile"},
                                        {"params", {{"path", target}, {"contents", "MjAw"}}}});
      EXPECT_EQ(refusal, "403") << target << ": " << body;
    }
    EXPECT_GT(fs::file_size(data / records), 3u);
    EXPECT_GT(fs::file_size(data / "quillon-meta.sqlite"), 3u);
    const auto [listed, lists] =
        rpc({{"method", "workspaceLists"}, {"params", {{"wsId", ws}}}});
    EXPECT_EQ(listed, "200") << lists;
    // The data folder itself stays usable for the program's other files.
    const auto [written, none] = rpc({{"method", "writeFile"},
                                      {"params", {{"path", data.string() + spelling + "/x.txt"},
                                                  {"contents", "MjAw"}}}});
    EXPECT_EQ(written, "200") << none;

    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ::unsetenv("QUILLON_DOCUMENTS_DIR");
}

TEST(DesktopWindowTest, OpensLoadsCallsTheBridgeSnapshotsAndCloses) {
#ifdef QUILLON_SANITIZED
  // The web view's script engine manages its own stacks and signals, which the sanitizers'
  // runtime does not follow; the window is checked in the plain build.
  GTEST_SKIP() << "the desktop window is not run under the sanitizers";
#endif
  const char* xvfbRun = "/usr/bin/xvfb-run";
  if (!fs::exists(xvfbRun)) GTEST_SKIP() << "xvfb-run is not installed";
  std::string pattern = (fs::temp_directory_path() / "quillon-window-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const cli_test::CliRun run = cli_test::runProgram(
      xvfbRun, {"-a", "-s", "-screen 0 1600x1000x24", QUILLON_BINARY, "window", "--data-dir",
                (dir / "data").string(), "--smoke-test", dir.string()});
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  const std::string reportText = cli_test::cli_runner_internal::readWhole(dir / "report.json");
  auto report = parseJson(reportText);
  ASSERT_TRUE(report.ok()) << reportText;
  const Json& page = (*report)["page"];
  EXPECT_EQ(page["status"], 200) << reportText;
  // The page may have made a workspace of its own by then; the answer is a list either way.
  EXPECT_EQ(page["body"].get<std::string>().rfind(R"({"result":[)", 0), 0u) << reportText;
  // A request with a file attached to it, as the import screen sends picked files.
  EXPECT_EQ(page["attached"]["status"], 200) << reportText;
  EXPECT_NE(page["attached"]["body"].get<std::string>().find(R"("patientName":"Nell Ashby")"),
            std::string::npos)
      << reportText;
  EXPECT_EQ(page["title"], "Quillon");
  EXPECT_EQ(page["location"], "quillon://app/index.html");
  EXPECT_EQ(page["shell"], "object");
  EXPECT_GT((*report)["colours"].get<int>(), 1) << "the snapshot is blank";
  const std::string png = cli_test::cli_runner_internal::readWhole(dir / "snapshot.png");
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon
