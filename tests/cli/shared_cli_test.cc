// quillon workspace share and connect: a practice's records moved from one computer into a
// shared database and joined from a second computer, which then sees and adds to them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "tests/cli/cli_runner.h"
#include "tests/records/engines.h"

namespace quillon {
namespace {

using ::quillon::cli_test::CliRun;
using ::quillon::cli_test::runQuillon;
using ::testing::HasSubstr;
using testing::Engine;
using testing::EnginePlace;
using testing::TempDir;

CliRun runIn(const TempDir& dir, std::vector<std::string> args) {
  args.push_back("--data-dir");
  args.push_back(dir.path().string());
  return runQuillon(args);
}

Json jsonIn(const TempDir& dir, std::vector<std::string> args) {
  args.push_back("--json");
  const CliRun result = runIn(dir, args);
  EXPECT_TRUE(result.exitedWith(0)) << args[0] << " " << args[1] << ": " << result.err;
  auto parsed = parseJson(result.out);
  EXPECT_TRUE(parsed.ok()) << result.out;
  return parsed.ok() ? *parsed : Json();
}

TEST(SharedCommandTest, ShareFromOneComputerAndJoinFromAnother) {
  EnginePlace database(Engine::kPostgres);
  if (!database.skipReason().empty()) GTEST_SKIP() << database.skipReason();
  TempDir first;
  TempDir second;
  ASSERT_TRUE(runIn(first, {"workspace", "create", "--name", "Harbour Physio"}).exitedWith(0));
  ASSERT_TRUE(runIn(first, {"patient", "add", "--workspace", "Harbour Physio", "--name",
                            "Ines Calloway", "--dob", "1971-06-30"})
                  .exitedWith(0));
  const Json visit = jsonIn(first, {"visit", "start", "--workspace", "Harbour Physio",
                                    "--patient", "Ines Calloway"});
  const std::filesystem::path file =
      first.path() / ("quillon-ws-" + jsonIn(first, {"workspace", "list"})[0]["id"].get<std::string>() +
                      ".sqlite");
  const auto fileBefore = std::filesystem::last_write_time(file);

  const Json shared = jsonIn(first, {"workspace", "share", "Harbour Physio", "--postgres",
                                     database.conninfo()});
  EXPECT_EQ(shared["copied"]["patients"], 1);
  EXPECT_EQ(shared["copied"]["visits"], 1);
  EXPECT_TRUE(shared.contains("postgres"));
  EXPECT_EQ(std::filesystem::last_write_time(file), fileBefore);  // left as it was

  // Sharing again into the same database is refused: it is not empty any more.
  const CliRun again =
      runIn(first, {"workspace", "share", "Harbour Physio", "--postgres", database.conninfo()});
  EXPECT_FALSE(again.exitedWith(0));

  // A password in the connection is refused, and not repeated back.
  const CliRun withPassword = runIn(second, {"workspace", "connect", "--name", "Harbour Physio",
                                             "--postgres", database.conninfo() + " password=hunter2"});
  EXPECT_FALSE(withPassword.exitedWith(0));
  EXPECT_THAT(withPassword.err, HasSubstr("pgpass"));
  EXPECT_THAT(withPassword.err + withPassword.out, ::testing::Not(HasSubstr("hunter2")));

  const Json joined = jsonIn(second, {"workspace", "connect", "--name", "Harbour Physio",
                                      "--postgres", database.conninfo()});
  EXPECT_EQ(joined["id"], shared["id"]);
  const CliRun patients = runIn(second, {"patient", "list", "--workspace", "Harbour Physio"});
  ASSERT_TRUE(patients.exitedWith(0)) << patients.err;
  EXPECT_THAT(patients.out, HasSubstr("Ines Calloway"));

  // The second computer's visit follows the first computer's in number.
  const Json next = jsonIn(second, {"visit", "start", "--workspace", "Harbour Physio",
                                    "--patient", "Ines Calloway"});
  EXPECT_EQ(next["visitNumber"], visit["visitNumber"].get<int>() + 1);
  const CliRun check = runIn(first, {"audit", "verify", "--workspace", "Harbour Physio", "--visit",
                                     next["id"].get<std::string>()});
  EXPECT_TRUE(check.exitedWith(0)) << check.err << check.out;
}

}  // namespace
}  // namespace quillon
