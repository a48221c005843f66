// The fixture of the command-line tests that run quillon on a data folder of their own: a fresh
// folder `root_` for the test's files, removed after it, holding the data folder `dataDir_`.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/common/json.h"
#include "tests/cli/cli_runner.h"

namespace quillon::cli_test {

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = cli_runner_internal::makeRunFolder();
    ASSERT_FALSE(root_.empty()) << "could not create a temporary folder";
    dataDir_ = root_ / "data";
    std::filesystem::create_directories(dataDir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Runs quillon with `args` on the data folder.
  CliRun run(std::vector<std::string> args, std::string_view input = {}) {
    args.push_back("--data-dir");
    args.push_back(dataDir_.string());
    return runQuillon(args, input);
  }

  // Runs a command that must succeed and print one JSON value, and returns that value.
  Json json(std::vector<std::string> args, std::string_view input = {}) {
    args.push_back("--json");
    const CliRun result = run(args, input);
    EXPECT_TRUE(result.exitedWith(0))
        << args[0] << (args.size() > 1 ? " " + args[1] : "") << ": " << result.err;
    auto parsed = parseJson(result.out);
    EXPECT_TRUE(parsed.ok()) << result.out;
    return parsed.ok() ? *parsed : Json();
  }

  std::filesystem::path root_;
  std::filesystem::path dataDir_;
};

}  // namespace quillon::cli_test
