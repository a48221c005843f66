// quillon measures, run as a script would: text on standard input, JSON on standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Feeds text to the measures command on standard input and compares the JSON it prints.
// runMeasures writes the text to a temporary file named after the process id, lets the shell
// redirect it, collects the output and removes the file.
struct MeasuresRun {
  int exit_code;
  std::string out;
};

MeasuresRun runMeasures(const std::string& input) {
  const fs::path in = fs::temp_directory_path() /
                      ("quillon-measures-" + std::to_string(getpid()) + ".txt");
  // The temporary stream closes at the end of this statement, so the whole input is on disk before
  // the shell opens it.
  std::ofstream(in, std::ios::binary) << input;
  const std::string command =
      std::string("'") + QUILLON_BINARY + "' measures < '" + in.string() + "'";
  MeasuresRun result;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  fs::remove(in);
  return result;
}

TEST(MeasuresCommand, EmptyInputGivesAnEmptyArray) {
  const MeasuresRun r = runMeasures("");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "[]\n");
}

TEST(MeasuresCommand, PrintsEveryFieldWithCodePointOffsets) {
  // "é" is two bytes: the offsets must count it once.
  const MeasuresRun r = runMeasures("Café visit. Grip (L): 4+/5\r\nBP 120/80");
  EXPECT_EQ(r.exit_code, 0);
  // "Café visit. " is 12 code points but 13 bytes, so the first measure starts at 12. Its 14
  // characters end at 26, an exclusive end; CR and LF count one each, which puts "BP 120/80" at 28
  // to 37. The grade "4+" is given the value 4.3.
  EXPECT_EQ(r.out,
            R"([{"key":"strength.grip.L","kind":"strength","label":"Left Grip Strength",)"
            R"("value":4.3,"unit":"/5","grade":"4+","muscle":"grip","side":"L",)"
            R"("raw":"Grip (L): 4+/5","start":12,"end":26},)"
            R"({"key":"bp","kind":"bp","label":"Blood pressure","value":120,"value2":80,)"
            R"("unit":"mmHg","raw":"BP 120/80","start":28,"end":37}])"
            "\n");
}

}  // namespace
