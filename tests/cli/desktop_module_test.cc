// The desktop window as a module loaded on demand: the program itself carries none of the
// window libraries, finds the module beside itself, and when the module is missing or broken
// says so and, started without a subcommand, serves to a browser instead.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

class DesktopModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillon-module-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A copy of the program in a folder of its own, without the window module beside it.
  std::string lonelyProgram() {
    const fs::path copy = dir_ / "quillon";
    std::error_code error;
    fs::create_hard_link(QUILLON_BINARY, copy, error);
    if (error) fs::copy_file(QUILLON_BINARY, copy);
    return copy.string();
  }

  // Runs `program` with no arguments on a display, keeps its standard output until the serve
  // address shows (or 10 s pass), then stops it.
  std::string startWithoutSubcommand(const std::string& program, std::string& err) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const std::string errPath = (dir_ / "stderr").string();
    const std::string home = (dir_ / "home").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::freopen(errPath.c_str(), "w", stderr);
      // The fallback serves the per-user data folder: keep it inside the test's folder.
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
      ::setenv("DISPLAY", ":0", 1);
      ::execl(program.c_str(), program.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    pollfd poller{out[0], POLLIN, 0};
    while (text.find("#k=") == std::string::npos && ::poll(&poller, 1, 10000) > 0) {
      char buffer[256];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // Only the start matters here; a stop signal sent before the server loop has begun could
    // be missed.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    err = cli_test::cli_runner_internal::readWhole(errPath);
    return text;
  }

  fs::path dir_;
};

TEST_F(DesktopModuleTest, TheProgramDoesNotLinkTheWindowLibraries) {
  if (!fs::exists("/usr/bin/readelf")) GTEST_SKIP() << "readelf is not installed";
  FILE* pipe = popen(("/usr/bin/readelf -d '" + std::string(QUILLON_BINARY) + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string dynamic;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) dynamic.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_NE(dynamic.find("NEEDED"), std::string::npos) << dynamic;
  for (const char* library : {"webkit", "gtk", "gdk", "soup", "javascriptcore"}) {
    EXPECT_EQ(dynamic.find(library), std::string::npos) << library << " in\n" << dynamic;
  }
}

TEST_F(DesktopModuleTest, TheModuleLoadsBesideTheProgram) {
#ifdef QUILLON_SANITIZED
  GTEST_SKIP() << "the window libraries are not run under the sanitizers";
#endif
  const fs::path module = fs::path(QUILLON_BINARY).parent_path() / "libquillon-desktop.so";
  if (!fs::exists(module)) GTEST_SKIP() << "this build has no desktop window";
  // A display that does not exist: the module must load (every name it needs from the
  // program resolved) and then find no display, which is a different message.
  ::setenv("DISPLAY", ":32123", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  const cli_test::CliRun run =
      cli_test::runProgram(QUILLON_BINARY, {"window", "--data-dir", (dir_ / "data").string()});
  EXPECT_TRUE(run.exitedWith(1)) << run.err;
  EXPECT_NE(run.err.find("no display could be opened"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("cannot be opened"), std::string::npos) << run.err;
}

TEST_F(DesktopModuleTest, AMissingOrBrokenModuleIsReportedAndServeTakesOver) {
  if (!fs::exists(fs::path(QUILLON_BINARY).parent_path() / "libquillon-desktop.so")) {
    GTEST_SKIP() << "this build has no desktop window";
  }
  const std::string program = lonelyProgram();
  const std::string module = (dir_ / "libquillon-desktop.so").string();
  struct Case {
    const char* what;
    const char* moduleBytes;  // null: no module file at all
    const char* says;
  };
  const Case cases[] = {
      {"missing", nullptr, "its module "},
      {"not a library", "this is not a shared object", "its module could not be loaded ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(module);
    if (c.moduleBytes) std::ofstream(module) << c.moduleBytes;

    ::setenv("DISPLAY", ":0", 1);
    const cli_test::CliRun window =
        cli_test::runProgram(program, {"window", "--data-dir", (dir_ / "data").string()});
    EXPECT_TRUE(window.exitedWith(1)) << window.err;
    EXPECT_NE(window.err.find("quillon: the desktop window cannot be opened: "), std::string::npos)
        << window.err;
    EXPECT_NE(window.err.find(c.says), std::string::npos) << window.err;
    if (!c.moduleBytes) {
      EXPECT_NE(window.err.find(module + " is missing"), std::string::npos) << window.err;
    }

    std::string err;
    const std::string out = startWithoutSubcommand(program, err);
    EXPECT_NE(out.find("Quillon is running at http://127.0.0.1:"), std::string::npos) << out << err;
    EXPECT_NE(err.find("the desktop window cannot be opened"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace quillon
