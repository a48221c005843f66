// Runs the built quillon program with given arguments and standard input, and captures what
// it writes and how it ends. Standard input, output and error go through temporary files, so
// a command that writes megabytes while its input is still being fed cannot deadlock.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::cli_test {

struct CliRun {
  std::string out;
  std::string err;
  int exit_code = -1;  // the exit status when the program exited normally
  int signal = 0;      // the signal that ended it, 0 when it exited normally

  bool exitedWith(int code) const { return signal == 0 && exit_code == code; }
};

namespace cli_runner_internal {

inline std::string readWhole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A fresh private folder for one run's files.
inline std::filesystem::path makeRunFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillon-cli-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace cli_runner_internal

// Runs `binary` with `args`, feeding `input` on standard input.
inline CliRun runProgram(const std::string& binary, const std::vector<std::string>& args,
                         std::string_view input = {}) {
  namespace fs = std::filesystem;
  CliRun run;
  const fs::path folder = cli_runner_internal::makeRunFolder();
  if (folder.empty()) {
    run.err = "could not create a temporary folder";
    return run;
  }
  const fs::path in_path = folder / "stdin";
  const fs::path out_path = folder / "stdout";
  const fs::path err_path = folder / "stderr";
  {
    std::ofstream in(in_path, std::ios::binary);
    in.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  std::vector<std::string> argv_text = {binary};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open(in_path.c_str(), O_RDONLY);
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  if (pid > 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = cli_runner_internal::readWhole(out_path);
    run.err = cli_runner_internal::readWhole(err_path);
  } else {
    run.err = "could not start " + binary;
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return run;
}

#ifdef QUILLON_BINARY
// Runs the quillon program built with these tests.
inline CliRun runQuillon(const std::vector<std::string>& args, std::string_view input = {}) {
  return runProgram(QUILLON_BINARY, args, input);
}
#endif

}  // namespace quillon::cli_test
