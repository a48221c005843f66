// quillon workspace share and connect: a practice's records moved from one computer into a
// shared database and joined from a second computer, which then sees and adds to them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/common/json.h"
#include "tests/cli/cli_runner.h"
#include "tests/cli/serve_process.h"
#include "tests/records/engines.h"

namespace quillon {
namespace {

using ::quillon::cli_test::CliRun;
using ::quillon::cli_test::runQuillon;
using ::testing::HasSubstr;
using testing::Engine;
using testing::EnginePlace;
using testing::TempDir;

// Each TempDir stands for one computer: the folder is passed as --data-dir on each run, so two
// folders have nothing in common but the database they are both joined to. The argument list is
// taken by value, so appending here leaves the caller's list unchanged.
CliRun runIn(const TempDir& dir, std::vector<std::string> args) {
  args.push_back("--data-dir");
  args.push_back(dir.path().string());
  return runQuillon(args);
}

// Runs a command through runIn with --json added and gives back its parsed output. A failed run or
// unreadable output is recorded as a failure without stopping the test, and an empty Json is
// returned in place of the answer.
Json jsonIn(const TempDir& dir, std::vector<std::string> args) {
  args.push_back("--json");
  const CliRun result = runIn(dir, args);
  // The message quotes args[0] and args[1], so callers pass at least a command and its subcommand.
  EXPECT_TRUE(result.exitedWith(0)) << args[0] << " " << args[1] << ": " << result.err;
  auto parsed = parseJson(result.out);
  EXPECT_TRUE(parsed.ok()) << result.out;
  return parsed.ok() ? *parsed : Json();
}

TEST(SharedCommandTest, ShareFromOneComputerAndJoinFromAnother) {
  EnginePlace database(Engine::kPostgres);
  // Where the engine gives a reason it cannot be used, the test is skipped with that reason
  // instead of failing.
  if (!database.skipReason().empty()) GTEST_SKIP() << database.skipReason();
  TempDir first;
  TempDir second;
  ASSERT_TRUE(runIn(first, {"workspace", "create", "--name", "Harbour Physio"}).exitedWith(0));
  ASSERT_TRUE(runIn(first, {"patient", "add", "--workspace", "Harbour Physio", "--name",
                            "Ines Calloway", "--dob", "1971-06-30"})
                  .exitedWith(0));
  // Kept until the end, where the second computer's visit must be numbered one higher than this
  // one.
  const Json visit = jsonIn(first, {"visit", "start", "--workspace", "Harbour Physio",
                                    "--patient", "Ines Calloway"});
  // The workspace's own file carries its id in its name. Entry 0 of the list is the right one
  // because this folder has had just one workspace created in it.
  const std::filesystem::path file =
      first.path() / ("quillon-ws-" + jsonIn(first, {"workspace", "list"})[0]["id"].get<std::string>() +
                      ".sqlite");
  // Read after the patient and the visit are written and before the share, so a later difference
  // in time can only come from the share or what follows it.
  const auto fileBefore = std::filesystem::last_write_time(file);

  const Json shared = jsonIn(first, {"workspace", "share", "Harbour Physio", "--postgres",
                                     database.conninfo()});
  // One patient and one visit were added above, so the share has to report exactly one of each.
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
  // Both streams are joined before the search, so the password may appear in neither of them.
  EXPECT_THAT(withPassword.err + withPassword.out, ::testing::Not(HasSubstr("hunter2")));

  const Json joined = jsonIn(second, {"workspace", "connect", "--name", "Harbour Physio",
                                      "--postgres", database.conninfo()});
  // An equal id shows that the second computer joined the shared workspace and did not make one of
  // its own under the same name.
  EXPECT_EQ(joined["id"], shared["id"]);
  // The patient was never added in the second folder, so the name can only have come through the
  // database.
  const CliRun patients = runIn(second, {"patient", "list", "--workspace", "Harbour Physio"});
  ASSERT_TRUE(patients.exitedWith(0)) << patients.err;
  EXPECT_THAT(patients.out, HasSubstr("Ines Calloway"));

  // The second computer's visit follows the first computer's in number.
  const Json next = jsonIn(second, {"visit", "start", "--workspace", "Harbour Physio",
                                    "--patient", "Ines Calloway"});
  // Numbering goes on from the shared records and does not start again per computer: if the first
  // visit got 1, this one must get 2.
  EXPECT_EQ(next["visitNumber"], visit["visitNumber"].get<int>() + 1);
  // The visit was started on the second computer but is verified from the first. The first
  // computer's old file does not hold it, so this passes only if the first computer now reads the
  // shared database too.
  const CliRun check = runIn(first, {"audit", "verify", "--workspace", "Harbour Physio", "--visit",
                                     next["id"].get<std::string>()});
  EXPECT_TRUE(check.exitedWith(0)) << check.err << check.out;
}

// Two computers, each running the program on its own data folder and joined to one shared
// database, start and write visits of one patient at the same time: every write each was told
// was done is there, the visit numbers are 1..N without a gap or a twin, and every chain holds.
TEST(SharedCommandTest, TwoRunningProgramsWriteOnePatientAtOnce) {
  EnginePlace database(Engine::kPostgres);
  if (!database.skipReason().empty()) GTEST_SKIP() << database.skipReason();
  TempDir first;
  TempDir second;
  // The folders connect one after the other, before any server runs, so the only simultaneous work
  // in this test is the visits started further down.
  for (const TempDir* folder : {&first, &second}) {
    const CliRun joined = runIn(*folder, {"workspace", "connect", "--name", "Harbour Physio",
                                          "--postgres", database.conninfo()});
    ASSERT_TRUE(joined.exitedWith(0)) << joined.err;
  }
  cli_test::ServeProcess programs[2];
  const TempDir* folders[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    // An empty string from start() means the program is running; otherwise it holds the reason.
    // Each program gets its own folder and its own error log, so neither can get in the other's
    // way on disk.
    const std::string failed = programs[i].start(
        {"serve", "--data-dir", folders[i]->path().string()}, folders[i]->path() / "serve.err");
    ASSERT_EQ(failed, "");
  }
  const Json listed = programs[0].call("listWorkspaces", Json::object());
  // Both folders connected under one name, and exactly one workspace may result. Its id is then
  // used with both programs, which works only because they joined the same one.
  ASSERT_EQ(listed.size(), 1u) << listed;
  const std::string ws = listed[0]["id"];
  std::string why;
  // The patient is made once, before the threads start. Both threads then only read ws and
  // patient.
  const Json patient = programs[0].call(
      "createPatient", {{"wsId", ws}, {"name", "Ines Calloway"}, {"dob", "1971-06-30"}}, &why);
  ASSERT_TRUE(patient.is_object()) << why;

  // Eight visits from each of two programs make 16, so the numbers expected at the end are 1 to
  // 16.
  constexpr int kEach = 8;
  std::vector<std::string> written[2];
  std::vector<std::string> failures[2];
  std::vector<std::thread> computers;
  for (int i = 0; i < 2; ++i) {
    // The loop counter i is captured by value because it changes while the thread runs; the rest
    // is captured by reference. Each thread touches only its own element of programs, written and
    // failures, so no lock is needed. Problems are collected as text and checked after the join.
    computers.emplace_back([&, i] {
      const std::string actor = "computer " + std::to_string(i + 1);
      for (int n = 0; n < kEach; ++n) {
        std::string failed;
        const Json visit = programs[i].call(
            "createVisit", {{"wsId", ws}, {"patientId", patient["id"]}, {"actor", actor}}, &failed);
        // An answer that is not an object counts as a failure. The loop goes on with the next
        // visit, so one refusal does not hide how the others fare.
        if (!visit.is_object()) {
          failures[i].push_back("start: " + failed);
          continue;
        }
        const Json note = programs[i].call(
            "writeNote",
            {{"wsId", ws}, {"visitId", visit["id"]}, {"actor", actor},
             {"dictation", "Neck pain six out of ten, computer " + std::to_string(i + 1) +
                               ", visit " + std::to_string(n + 1) + "."}},
            &failed);
        if (!note.is_object()) {
          failures[i].push_back("write: " + failed);
          continue;
        }
        // Reached only when both the visit and its note were answered with an object, so this list
        // holds exactly what the program reported as done.
        written[i].push_back(visit["id"]);
      }
    });
  }
  // The vectors may be read only after both threads have ended.
  for (std::thread& computer : computers) computer.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_THAT(failures[i], ::testing::IsEmpty()) << "computer " << i + 1;
    EXPECT_EQ(written[i].size(), static_cast<size_t>(kEach));
  }

  // Read back through the other program than the one that wrote.
  const Json visits = programs[1].call("all", {{"wsId", ws}, {"store", "visits"}}, &why);
  ASSERT_TRUE(visits.is_array()) << why;
  // A set keeps one copy of each number, so its size tells twins apart: 16 visits with one number
  // used twice would leave 15 entries.
  std::set<int64_t> numbers;
  std::set<std::string> stored;
  for (const Json& visit : visits) {
    numbers.insert(visit["visitNumber"].get<int64_t>());
    stored.insert(visit["id"].get<std::string>());
    // A visit without sections would mean that its note was lost although the visit itself was
    // stored.
    EXPECT_FALSE(visit["sections"].empty()) << visit["id"];
  }
  EXPECT_EQ(visits.size(), 2u * kEach);
  // Together with the two checks below this rules out gaps: 16 different whole numbers whose
  // smallest is 1 and largest is 16 must be all of 1 to 16.
  EXPECT_EQ(numbers.size(), visits.size()) << "two visits took one number";
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 2 * kEach);
  for (int i = 0; i < 2; ++i) {
    for (const std::string& id : written[i]) EXPECT_TRUE(stored.contains(id)) << id;
  }
  // Both programs are stopped first, so the check that follows relies on what reached the database
  // and not on anything a running program still holds.
  programs[0].kill();
  programs[1].kill();
  // No --visit is given, so the check is for the workspace as a whole and not for one note.
  const CliRun check = runIn(second, {"audit", "verify", "--workspace", "Harbour Physio"});
  EXPECT_TRUE(check.exitedWith(0)) << check.err << check.out;
}

}  // namespace
}  // namespace quillon
