// quillon search over a temporary data folder: text for people, JSON for scripts, and the
// refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

using ::quillon::cli_test::CliRun;
using ::quillon::cli_test::runQuillon;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test one patient with two finalized notes of identical text, so that results can
// differ only by date and id. The visit ids are kept in the order in which search is expected to
// return them.
class SearchCommandTest : public cli_test::CliTest {
 protected:
  // The base fixture is set up first, because the commands below run through it.
  void SetUp() override {
    CliTest::SetUp();
    ws_ = json({"workspace", "create", "--name", "Search practice"})["id"];
    patient_ = json({"patient", "add", "--workspace", ws_, "--name", "Jonas Müller"})["id"];
    for (const std::string date : {"2026-01-05", "2026-02-09"}) {
      const std::string visit =
          json({"visit", "start", "--workspace", ws_, "--patient", patient_, "--date", date})["id"];
      json({"visit", "write", "--workspace", ws_, "--visit", visit},
           "Neck pain five out of ten after gardening. Plan heat.");
      json({"visit", "finalize", "--workspace", ws_, "--visit", visit});
      visits_.insert(visits_.begin(), visit);  // newest first
    }
  }

  std::string ws_;
  std::string patient_;
  std::vector<std::string> visits_;
};

TEST_F(SearchCommandTest, PrintsPatientsThenNotesNewestFirst) {
  const CliRun byName = run({"search", "--workspace", ws_, "muller"});
  ASSERT_TRUE(byName.exitedWith(0)) << byName.err;
  // The name column is as wide as "Jonas Müller", 12 characters, plus two spaces. The ü counts as
  // one character although it takes two bytes in UTF-8. The query "muller" finds it without the
  // umlaut.
  EXPECT_THAT(byName.out,
              HasSubstr("Patients: 1 found\nName          Id\nJonas Müller  " + patient_));
  EXPECT_THAT(byName.out, HasSubstr("Notes: 0 found\nNo note contains it."));

  const CliRun notes = run({"search", "--workspace", ws_, "GARDENING", "--limit", "1"});
  ASSERT_TRUE(notes.exitedWith(0)) << notes.err;
  EXPECT_THAT(notes.out, HasSubstr("No patient's name contains it."));
  // The limit shortens the list but not the count, so the reader can tell that one note was left
  // out.
  EXPECT_THAT(notes.out, HasSubstr("Notes: 2 found, the newest 1 shown"));
  EXPECT_THAT(notes.out, HasSubstr("2026-02-09  Jonas Müller  2"));
  EXPECT_THAT(notes.out, Not(HasSubstr("2026-01-05")));
}

TEST_F(SearchCommandTest, JsonIsTheCoreAnswer) {
  const Json all = json({"search", "--workspace", ws_, " pain "});
  // The query comes back trimmed, and the ids must be in newest-first order.
  EXPECT_EQ(all.dump(), Json({{"query", "pain"},
                              {"patientIds", Json::array()},
                              {"visitIds", visits_},
                              {"visitCount", 2}})
                            .dump());
  // Query syntax is text: found nowhere, and no error.
  for (const std::string query : {"\"\"", "pain\" OR \"plan", "NEAR(pain", "*ain"}) {
    // Read as syntax, some of these would match: both "pain" and "plan" are in the notes, and
    // "*ain" would fit "pain".
    const Json found = json({"search", "--workspace", ws_, query});
    EXPECT_EQ(found["visitCount"], 0) << query;
    EXPECT_EQ(found["patientIds"], Json::array()) << query;
  }
  // Two characters are just enough, and the match ignores case.
  EXPECT_EQ(json({"search", "--workspace", ws_, "mü"})["patientIds"], Json::array({patient_}));
}

TEST_F(SearchCommandTest, RefusesTooShortQueriesAndUnknownWorkspaces) {
  // Three characters as typed, but only one once the spaces are trimmed.
  const CliRun shortQuery = run({"search", "--workspace", ws_, " p "});
  EXPECT_TRUE(shortQuery.exitedWith(2));
  EXPECT_THAT(shortQuery.err, HasSubstr("at least 2 characters"));
  const CliRun unknown = run({"search", "--workspace", "No such practice", "pain"});
  // Either failure code is accepted; the "quillon: " prefix shows that the program itself reported
  // the error.
  EXPECT_TRUE(unknown.exitedWith(1) || unknown.exitedWith(2)) << unknown.exit_code;
  EXPECT_THAT(unknown.err, HasSubstr("quillon: "));
}

}  // namespace
}  // namespace quillon
