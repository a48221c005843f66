// quillon serve as a process: the address line, answering, a clean stop on SIGTERM; and the
// desktop window's self-check under a virtual display.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "tests/cli/cli_runner.h"
#include "tests/cli/serve_process.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

class ServeProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillon-serve-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    serve_.kill();
    fs::remove_all(dir_);
  }

  // Starts quillon with `args` (by default `serve --data-dir <dir>/data`).
  bool start(std::vector<std::string> args = {}) {
    if (args.empty()) args = {"serve", "--data-dir", (dir_ / "data").string()};
    const std::string failed = serve_.start(args, dir_ / "stderr");
    if (!failed.empty()) ADD_FAILURE() << failed;
    return failed.empty();
  }

  fs::path dir_;
  cli_test::ServeProcess serve_;
};

TEST_F(ServeProcessTest, AnswersAndStopsCleanlyOnSigterm) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(start());
  const std::string page =
      cli_test::httpExchange(serve_.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                std::to_string(serve_.port()) +
                              "\r\nConnection: close\r\n\r\n");
  const auto firstAnswer = std::chrono::steady_clock::now();
  EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page;
  // Reported for the record; the speed target is checked by the benchmark.
  std::cout << "cold start to first answer: "
            << std::chrono::duration<double, std::milli>(firstAnswer - started).count() << " ms\n";

  const auto [status, answer] = serve_.rpc({{"method", "listWorkspaces"}});
  EXPECT_EQ(status, "200") << answer;
  EXPECT_NE(answer.find(R"({"result":[]})"), std::string::npos) << answer;
  const std::string refused =
      cli_test::httpExchange(serve_.port(), cli_test::rpcRequest(serve_.port(), "0123",
                                                                 R"({"method":"listWorkspaces"})"));
  EXPECT_EQ(refused.rfind("HTTP/1.1 403", 0), 0u) << refused;

  const int ended = serve_.stop(SIGTERM);
  ASSERT_TRUE(WIFEXITED(ended));
  EXPECT_EQ(WEXITSTATUS(ended), 0);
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
  const auto [status, answer] = serve_.rpc({{"method", "listWorkspaces"}});
  EXPECT_NE(answer.find("Synthetic records"), std::string::npos) << status << answer;
}

// Started as `serve --data-dir D/` (or `D/.`) on a folder not there yet, the bridge's writeFile
// overwrote the meta and the workspace database: the data folder was compared as spelled.
// It is one path from the start now, and the record files are also refused by identity, so
// a hard link to one under Documents/Quillon cannot reach it either.
TEST_F(ServeProcessTest, NoSpellingOfTheDataFolderLetsTheBridgeWriteTheRecordFiles) {
  const fs::path documents = dir_ / "Documents";
  fs::create_directories(documents / "Quillon");
  ::setenv("QUILLON_DOCUMENTS_DIR", documents.c_str(), 1);
  const auto rpc = [this](const Json& request) { return serve_.rpc(request); };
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

    serve_.kill();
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
