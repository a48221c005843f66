// quillon extract, run as a user would: several files, one unreadable, JSON and text output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built program through a shell inside a scratch folder and compares its exit code,
// standard output and standard error with literal text. SetUp makes the folder, named after the
// process id, and fills it with one readable note and one picture; TearDown removes it. run()
// changes into that folder first, so tests pass bare file names and the same bare names come back
// in the messages.
struct CommandRun {
  int exit_code;
  std::string out;
  std::string err;
};

class ExtractCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillon-extract-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // The tab, the trailing spaces and the CRLF are there to be normalised: the expected output
    // has four spaces for the tab, no trailing spaces, and an empty second line after the line
    // break.
    write("visit.txt", "S:\tPt reports neck pain  \r\n");
    write("photo.jpg", "\xFF\xD8\xFF\xE0 not a note");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  CommandRun run(const std::string& arguments, const std::string& subcommand = "extract") {
    // popen hands back standard output only, so standard error is redirected to a file and read
    // afterwards.
    const fs::path err = dir_ / "stderr";
    // The paths are quoted but the subcommand and arguments are not, so the shell splits "import
    // scan" or a list of files into separate words.
    const std::string command = "cd '" + dir_.string() + "' && '" + QUILLON_BINARY + "' " +
                                subcommand + " " + arguments + " 2>'" + err.string() + "'";
    CommandRun result;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    // pclose waits for the program to end, so the error file is complete before it is opened
    // below.
    const int status = pclose(pipe);
    // A program ended by a signal has no exit status; -1 matches none of the expected codes.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream file(err);
    result.err.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return result;
  }

  fs::path dir_;
};

TEST_F(ExtractCommandTest, ReadsTheReadableFilesAndReportsTheOthers) {
  const CommandRun r = run("visit.txt photo.jpg missing.pdf");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "[{\"name\":\"visit.txt\",\"kind\":\"text\",\"lines\":[{\"text\":\"S:    Pt reports "
            "neck pain\"},{\"text\":\"\"}]}]\n");
  EXPECT_EQ(r.err,
            "photo.jpg: photo.jpg is not a PDF, Word (.docx) or text file.\n"
            "missing.pdf: No such file or directory\n");
}

TEST_F(ExtractCommandTest, TextOutputJoinsLines) {
  const CommandRun r = run("--text visit.txt");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "S:    Pt reports neck pain\n\n");
}

// extract, learn and import scan given a named pipe waited for a writer for ever. Anything but a
// regular file is refused at once, and the other files are still read.
TEST_F(ExtractCommandTest, APipeIsRefusedInsteadOfWaitedOn) {
  // Nothing opens this pipe for writing, so a command that simply opened it for reading would
  // block and hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "notes.pdf").c_str(), 0600), 0);
  const std::string refusal = "notes.pdf: not a regular file (a pipe, device or socket), so it was not read";
  const struct {
    const char* command;
    int exit_code;
  } cases[] = {{"extract", 0}, {"learn", 0}, {"import scan", 0}};
  for (const auto& c : cases) {
    const CommandRun r = run("notes.pdf visit.txt", c.command);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.command << ": " << r.err;
    EXPECT_NE(r.err.find(refusal), std::string::npos) << c.command << ": " << r.err;
    EXPECT_FALSE(r.out.empty()) << c.command;
  }
  // fidelity differs from the commands in the table: one refused file makes the whole run fail,
  // even with a readable note beside it.
  const CommandRun fidelity = run("notes.pdf visit.txt", "fidelity");
  EXPECT_NE(fidelity.exit_code, 0);
  EXPECT_NE(fidelity.err.find(refusal), std::string::npos) << fidelity.err;
}

TEST_F(ExtractCommandTest, FailsWhenNothingCouldBeRead) {
  const CommandRun r = run("photo.jpg missing.pdf");
  // The exit code tells of the failure, while standard output is still a valid, empty JSON array.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "[]\n");
}

}  // namespace
