/*
 * Runs the `clean` and `sentences` commands as a user would, with text on standard input, and
 * checks the exit code and what is printed. Ordinary text is compared with its exact output.
 * Binary data, very long lines and broken UTF-8 must still end in a normal exit with some output,
 * which for `sentences` has to parse as JSON.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/json.h"
#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

using cli_test::CliRun;
using cli_test::runQuillon;

TEST(TextCli, CleanPrintsTheCleanedDictationAndOneLineFeed) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The output ends in one line feed however the input ended: with CR LF in the first case, with
  // no line end in the second, and with nothing at all in the last.
  const std::vector<Case> cases = {
      {"um so blood pressure one thirty two over eighty four\r\n", "Blood pressure 132/84\n"},
      // Carriage returns go before the clean-up, so CR LF line ends behave like LF ones.
      {"pain seven out of ten.\r\nokay she slept well\r\n\r\nbetter", "Pain 7/10.\nShe slept well better\n"},
      {"", "\n"},
  };
  for (const auto& [input, expected] : cases) {
    const CliRun run = runQuillon({"clean"}, input);
    EXPECT_TRUE(run.exitedWith(0)) << run.err;
    EXPECT_EQ(run.out, expected) << "input: " << input;
  }
}

TEST(TextCli, SentencesPrintsAJsonArray) {
  // The full stop in "Dr." must not end a sentence, while the line feed must end one even without
  // punctuation after it or "Sleep ok".
  const CliRun run = runQuillon({"sentences"}, "Dr. Penrose saw her. Pain is 5/10.\nSleep ok");
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  EXPECT_EQ(run.out, R"(["Dr. Penrose saw her.","Pain is 5/10.","Sleep ok"])" "\n");
  const CliRun empty = runQuillon({"sentences"}, "");
  ASSERT_TRUE(empty.exitedWith(0)) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");
}

TEST(TextCli, HostileInputGetsAnAnswer) {
  std::string binary;
  // 131 is odd, so i * 131 % 256 runs through all 256 byte values before repeating: 0, 131, 6, 137
  // and so on. The 65536 steps make 256 such rounds, NUL and control bytes included.
  for (int i = 0; i < 65536; ++i) binary += static_cast<char>(i * 131 % 256);
  const std::vector<std::string> inputs = {
      binary,
      std::string(100'000, '9') + "\n",
      "\xff\xfe pain \xc3 seven out of ten \xed\xa0\x80.",
  };
  for (const std::string& input : inputs) {
    for (const char* command : {"clean", "sentences"}) {
      const CliRun run = runQuillon({command}, input);
      EXPECT_TRUE(run.exitedWith(0)) << command << ": " << run.err;
      EXPECT_FALSE(run.out.empty()) << command;
      if (std::string(command) == "sentences") {
        EXPECT_TRUE(parseJson(run.out).ok()) << "not JSON: " << run.out.substr(0, 200);
      }
    }
  }
  // A line of digits is no number word and passes through whole.
  EXPECT_EQ(runQuillon({"clean"}, std::string(100'000, '9')).out, std::string(100'000, '9') + "\n");
  // Invalid UTF-8 comes out as U+FFFD.
  EXPECT_EQ(runQuillon({"clean"}, "a\xff").out, "A\xef\xbf\xbd\n");
}

}  // namespace
}  // namespace quillon
