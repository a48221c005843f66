/*
 * Runs `quillon roles` as a process and compares its standard output with the lines it was fed:
 * one JSON object per line, blank lines included, and a last line needs no line break. Both the
 * role found by a lead-in and the best-scoring role are reported.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

using cli_test::CliRun;
using cli_test::runQuillon;

TEST(RolesCli, OneObjectPerLine) {
  const CliRun run = runQuillon({"roles"},
                                "On exam, Spurling's negative bilaterally.\r\n"
                                "Plan to continue care\n"
                                "\n"
                                "Tolerated it fine.\n");
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  // The comparison is exact, down to the last digit of 3.5999999999999996, so even a different
  // order of floating-point additions in the scoring could fail it. The carriage return of the
  // first line must not appear in "rest".
  EXPECT_EQ(run.out,
            R"({"leadIn":{"role":"objective","rest":"Spurling's negative bilaterally."},"best":{"role":"objective","score":3.5999999999999996}})"
            "\n"
            R"({"leadIn":{"role":"plan","rest":"Plan to continue care"},"best":{"role":"plan","score":2.8}})"
            "\n"
            R"({"leadIn":null,"best":{"role":"other","score":0}})"
            "\n"
            R"({"leadIn":null,"best":{"role":"other","score":0}})"
            "\n");
}

TEST(RolesCli, FallbackRoleAndEmptyInput) {
  const CliRun run = runQuillon({"roles", "--fallback", "treatment"}, "Tolerated it fine.");
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  // With no score for any role, the fallback takes the place of "other".
  EXPECT_EQ(run.out, R"({"leadIn":null,"best":{"role":"treatment","score":0}})" "\n");

  const CliRun empty = runQuillon({"roles"}, "");
  ASSERT_TRUE(empty.exitedWith(0)) << empty.err;
  EXPECT_EQ(empty.out, "");

  const CliRun bad = runQuillon({"roles", "--fallback", "soap"}, "x");
  EXPECT_TRUE(bad.exitedWith(2));
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("--fallback"), std::string::npos) << bad.err;
}

TEST(RolesCli, HostileInputGetsAnAnswerPerLine) {
  std::string binary;
  // As 131 is odd, every run of 256 steps yields each byte value once, so there are 256 line
  // breaks: 257 lines, plus the long one, makes 258.
  for (int i = 0; i < 65536; ++i) binary += static_cast<char>(i * 131 % 256);
  const CliRun run = runQuillon({"roles"}, binary + "\n" + std::string(200'000, 'a'));
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  size_t lines = 0;
  for (char c : run.out) lines += c == '\n';
  size_t expected = 1;
  for (char c : binary) expected += c == '\n';
  EXPECT_EQ(lines, expected + 1);
}

}  // namespace
}  // namespace quillon
