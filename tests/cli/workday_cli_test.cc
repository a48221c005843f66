// A clinician's day on the command line over a temporary data folder: a practice workspace of
// this computer, the format taught from sample notes, readable lists and views, options in any
// position, the local calendar date, and mistakes refused with nothing written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/common/ids.h"
#include "core/common/json.h"
#include "core/records/records.h"
#include "core/records/store.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::quillon::cli_test::CliRun;
using ::quillon::cli_test::runQuillon;
using ::testing::HasSubstr;
using ::testing::Not;

// Ends in a slash, so the tests append a bare file name to it.
const std::string kSamples = std::string(QUILLON_SOURCE_DIR) + "/web/public/samples/";

// Reads the whole file unchanged. A file that cannot be opened gives an empty string, which the
// callers' searches then fail to match.
std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A date `years` after today's (local) one, for dates that must stay in the future.
std::string yearsFromToday(int years) {
  // Keeps the month and sets the day to 01, so the result is a real date even when today is 29
  // February. For example, 2026-05-18 with 1 gives 2027-05-01, and with 2 gives 2028-05-01.
  const std::string today = todayDate();
  return std::to_string(std::stoi(today.substr(0, 4)) + years) + today.substr(4, 3) + "-01";
}

// Adds to the shared command-line fixture a way to read all records straight from the store, so
// that a test can compare the data folder before and after a command without relying on that
// command's own output.
class WorkdayTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    data_ = dataDir_.string();
  }

  // Every record of the data folder, as text: the workspaces, the preference that opens one at
  // start, and each workspace's patients, visits, format and record of actions.
  std::string snapshot() {
    // The databases are opened anew on each call and released on return, so a snapshot shows what
    // is stored at that moment. A failure to open or list is returned as text, which differs from
    // a snapshot of readable records.
    std::string text;
    auto meta = openMetaDatabase(data_);
    if (!meta.ok()) return "meta: " + meta.error().message;
    auto workspaces = listWorkspaces(**meta);
    if (!workspaces.ok()) return "workspaces: " + workspaces.error().message;
    auto current = getPref(**meta, "current");
    // A dash stands for a preference that is not set or could not be read.
    text += "current " + (current.ok() && *current ? toJson(**current) : std::string("-")) + "\n";
    for (const Workspace& workspace : *workspaces) {
      text += toJson(workspaceToJson(workspace)) + "\n";
      auto store = WorkspaceStore::open(data_, workspace.id);
      if (!store.ok()) return "store: " + store.error().message;
      WorkspaceStore& records = **store;
      auto patients = records.all<Patient>();
      auto visits = records.all<Visit>();
      auto formats = records.all<TemplateEntry>();
      auto entries = records.all<AuditEntry>();
      // All four kinds have to be readable; a partial snapshot is never returned.
      if (!patients.ok() || !visits.ok() || !formats.ok() || !entries.ok()) return "unreadable";
      // Records are written in the order the store returns them, so two snapshots are equal only
      // when both content and order are.
      for (const Patient& p : *patients) text += toJson(patientToJson(p)) + "\n";
      for (const Visit& v : *visits) text += toJson(visitToJson(v)) + "\n";
      for (const TemplateEntry& t : *formats) text += toJson(templateEntryToJson(t)) + "\n";
      for (const AuditEntry& a : *entries) text += toJson(auditEntryToJson(a)) + "\n";
    }
    return text;
  }

  std::string data_;
};

// Follows one practice through the steps in the order they depend on each other: workspace,
// format, patient, then two visits that are started, written and finalized, and at last the views
// that draw on all of it.
TEST_F(WorkdayTest, APracticeOnThisComputerFromFormatToNote) {
  const CliRun created = run({"workspace", "create", "--name", "Harbour Physio"});
  ASSERT_TRUE(created.exitedWith(0)) << created.err;
  EXPECT_THAT(created.out, HasSubstr("\"Harbour Physio\""));
  EXPECT_THAT(created.out, HasSubstr("this computer only"));
  const Json listed = json({"workspace", "list"});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["kind"], "practice");
  // A practice on this computer is tied to no account, so its email is present but empty.
  EXPECT_EQ(listed[0]["email"], "");
  // From here on the workspace is named to the commands by its name and not by its id.
  const std::string ws = "Harbour Physio";
  // MatchesRegex must match the whole output, so an extra line or column would fail. The spaces
  // are matched loosely because column widths depend on the content.
  EXPECT_THAT(run({"workspace", "list"}).out,
              ::testing::MatchesRegex("Name +Kind +Id\nHarbour Physio +practice, this computer "
                                      "only +w_[0-9a-z]{16}\n"));

  // Before anything is learned the plain layout is in use, and said to be.
  EXPECT_THAT(run({"format", "show", "--workspace", ws}).out, HasSubstr("No format learned yet"));
  // The three samples are a Word file, a PDF and plain text, so learning has to read each of these
  // kinds.
  const CliRun learned =
      run({"format", "learn", "--workspace", ws, kSamples + "fallowmere-note-1.docx",
           kSamples + "fallowmere-note-2.pdf", kSamples + "fallowmere-note-3.txt"});
  ASSERT_TRUE(learned.exitedWith(0)) << learned.err;
  EXPECT_THAT(learned.out, HasSubstr("Learned from 3 notes:"));
  EXPECT_THAT(learned.out, HasSubstr("fallowmere-note-2.pdf"));
  EXPECT_THAT(learned.out, HasSubstr("Headings are numbered 1., 2., 3., in capitals"));
  // A separate run prints the same text as `format learn` did, which shows that the learned format
  // was stored and not just reported.
  EXPECT_EQ(run({"format", "show", "--workspace", ws}).out, learned.out);
  EXPECT_EQ(json({"format", "show", "--workspace", ws})["learnedFrom"].size(), 3u);

  const CliRun added =
      run({"patient", "add", "--workspace", ws, "--name", "Ines Calloway", "--dob", "1971-06-30"});
  ASSERT_TRUE(added.exitedWith(0)) << added.err;
  // The id is generated anew in each run, so only its shape is fixed: p_ and 16 digits or
  // lower-case letters.
  EXPECT_THAT(added.out, ::testing::MatchesRegex(
                             "Added Ines Calloway, born 1971-06-30 \\(p_[0-9a-z]{16}\\)\\.\n"));

  // Two visits; the note is written in the learned format, numbered capital headings.
  const CliRun first = runQuillon({"sample-dictation", "first"});
  const CliRun followUp = runQuillon({"sample-dictation", "follow-up"});
  std::vector<std::string> visits;
  // The pairs hold pointers to the two outputs to avoid copying them; both runs outlive the loop.
  // The dates are given, so the list and the course of values below can be compared exactly.
  for (const auto& [date, dictation] :
       {std::pair{"2026-05-04", &first.out}, std::pair{"2026-05-18", &followUp.out}}) {
    const Json visit =
        json({"visit", "start", "--workspace", ws, "--patient", "Ines Calloway", "--date", date});
    visits.push_back(visit["id"]);
    const CliRun written =
        run({"visit", "write", "--workspace", ws, "--visit", visits.back()}, *dictation);
    ASSERT_TRUE(written.exitedWith(0)) << written.err;
    // The number and the capitals come from the learned format; they are the style reported by
    // `format learn` above.
    EXPECT_THAT(written.out, HasSubstr("1. REASON FOR VISIT:"));
    // Each visit is finalized before the next is started, so the second one follows a closed note.
    ASSERT_TRUE(
        run({"visit", "finalize", "--workspace", ws, "--visit", visits.back()}).exitedWith(0));
  }

  const CliRun visitList = run({"visit", "list", "--workspace", ws, "--patient", "Ines Calloway"});
  ASSERT_TRUE(visitList.exitedWith(0)) << visitList.err;
  // The visits stand oldest first, and the patient's visit numbers follow the dates.
  EXPECT_THAT(visitList.out,
              ::testing::MatchesRegex("Date +Patient +Visit +Status +Id\n"
                                      "2026-05-04 +Ines Calloway +1 +finalized +v_[0-9a-z]{16}\n"
                                      "2026-05-18 +Ines Calloway +2 +finalized +v_[0-9a-z]{16}\n"));
  // Without --patient the list covers the whole workspace, which still holds only these two
  // visits.
  EXPECT_EQ(json({"visit", "list", "--workspace", ws}).size(), 2u);

  const CliRun shown = run({"patient", "show", "--workspace", ws, "--patient", "Ines Calloway"});
  ASSERT_TRUE(shown.exitedWith(0)) << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("Ines Calloway\nBorn 1971-06-30 · p_"));
  EXPECT_THAT(shown.out, HasSubstr("Values across visits:"));
  // The sample visits' pain went from 6/10 to 4/10: a course, and the change judged.
  EXPECT_THAT(shown.out, ::testing::ContainsRegex(
                             "[Pp]ain[^\n]* 6/10 \\(2026-05-04\\) → 4/10 \\(2026-05-18\\) +better, "
                             "meaningful\n"));
  const Json shownJson = json({"patient", "show", "--workspace", ws, "--patient", "Ines Calloway"});
  EXPECT_EQ(shownJson["visits"].size(), 2u);
  EXPECT_FALSE(shownJson["series"].empty());
}

// Runs one and the same command with its global options last, first and in between. The outputs
// must be identical, so it is enough to check the content of one of them.
TEST_F(WorkdayTest, GlobalOptionsStandBeforeOrAfterTheCommand) {
  ASSERT_TRUE(run({"workspace", "create-synthetic"}).exitedWith(0));
  // Called through runQuillon with the data folder spelled out, because the position of --data-dir
  // is part of what is tested.
  const CliRun after = runQuillon(
      {"patient", "list", "--workspace", "Synthetic records", "--data-dir", data_, "--json"});
  const CliRun before = runQuillon(
      {"--data-dir", data_, "--json", "patient", "list", "--workspace", "Synthetic records"});
  const CliRun between = runQuillon(
      {"patient", "--json", "list", "--data-dir", data_, "--workspace", "Synthetic records"});
  ASSERT_TRUE(after.exitedWith(0)) << after.err;
  EXPECT_THAT(after.out, HasSubstr("\"Corwin Ashcombe\""));
  EXPECT_EQ(before.out, after.out) << before.err;
  EXPECT_EQ(between.out, after.out) << between.err;

  // --actor before the command is who the record of actions names.
  const CliRun started =
      runQuillon({"--actor", "Dr. Penrose", "--data-dir", data_, "--json", "visit", "start",
                  "--workspace", "Synthetic records", "--patient", "Corwin Ashcombe"});
  ASSERT_TRUE(started.exitedWith(0)) << started.err;
  const std::string visit = (*parseJson(started.out))["id"];
  // Entry 0 is the first one in the new visit's record of actions, written by the `visit start`
  // just run, so it has to carry the name given with --actor.
  EXPECT_EQ(
      json({"audit", "list", "--workspace", "Synthetic records", "--visit", visit})[0]["actor"],
      "Dr. Penrose");
}

// Today is the computer's calendar date: in a time zone where the date is not UTC's, a visit
// started without a date takes the local one.
TEST_F(WorkdayTest, VisitsAreDatedByTheLocalCalendar) {
  ASSERT_TRUE(run({"workspace", "create-synthetic"}).exitedWith(0));
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Twelve hours behind UTC in the UTC morning is still yesterday; fourteen ahead in the UTC
  // afternoon is already tomorrow.
  const char* zone = utc.tm_hour < 12 ? "<-12>12" : "<+14>-14";
  const char* saved = std::getenv("TZ");
  // Copied to a string before setenv runs, because the pointer from getenv may no longer be valid
  // once the variable is changed.
  const std::string before = saved ? saved : "";
  setenv("TZ", zone, 1);
  // Taken while the changed zone is in force, as is the visit below, so that the two dates can be
  // compared.
  const std::string local = todayDate();
  const Json visit =
      json({"visit", "start", "--workspace", "Synthetic records", "--patient", "Corwin Ashcombe"});
  // The zone is put back before anything is checked, so later tests in this process do not inherit
  // it. A variable that was not set is removed again, since an empty TZ does not mean the same as
  // none.
  if (saved) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Makes the C library read TZ again, so the restored zone takes effect in this process.
  tzset();
  EXPECT_EQ(visit["date"], local);
  // The first ten characters of createdAt are its date. Were it equal to the visit's date, the
  // zone would have made no difference and the check above would prove little.
  EXPECT_NE(visit["date"], visit["createdAt"].get<std::string>().substr(0, 10)) << zone;
}

// Runs a table of wrong commands against one workspace. Each must exit with its code, explain
// itself on the error stream and leave the snapshot of all records as it was.
TEST_F(WorkdayTest, MistakesAreRefusedAndNothingIsWritten) {
  ASSERT_TRUE(run({"workspace", "create-synthetic"}).exitedWith(0));
  const std::string ws = "Synthetic records";
  // The synthetic workspace starts with a single patient, so entry 0 is Corwin Ashcombe.
  const Json corwin = json({"patient", "list", "--workspace", ws})[0];
  const std::string corwinId = corwin["id"];
  fs::create_directories(root_ / "archive");
  std::ofstream(root_ / "archive" / "brannock.txt")
      << "Patient: Liesel Brannock    DOB: 03/14/1979\nDate of Service: 03/02/2026\n"
         "Neck pain 6/10.\n";
  const std::string archive = (root_ / "archive").string();
  // The group key is surname, first name and date of birth, with the names in lower case. The
  // note's 03/14/1979 is read month first and becomes 1979-03-14.
  const std::string key = "brannock|liesel|1979-03-14";
  // Stops the test if the scan does not offer this key. Otherwise the import cases below would be
  // refused for an unknown key and not for the wrong choice they are meant to try.
  ASSERT_THAT(run({"import", "scan", "--workspace", ws, archive}).out, HasSubstr("key: " + key));

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // Wrong arguments exit with 2; the sample note that does not exist exits with 1. The second case
  // shows that a duplicate is found despite other capitals and extra spaces: " corwin  ASHCOMBE "
  // is taken for Corwin Ashcombe. In the import cases the key is valid wherever the choice is what
  // is wrong, and the name of three spaces counts as no name.
  const Case cases[] = {
      {{"patient", "add", "--workspace", ws, "--name", "Nova Tull", "--dob", yearsFromToday(1)},
       2,
       "is after today"},
      {{"patient", "add", "--workspace", ws, "--name", " corwin  ASHCOMBE ", "--dob", "1975-05-09"},
       2,
       "already has Corwin Ashcombe, born 1975-05-09 (" + corwinId + ")"},
      {{"visit", "start", "--workspace", ws, "--patient", "Corwin Ashcombe", "--date",
        yearsFromToday(2)},
       2,
       "more than a year after today"},
      {{"import", "run", "--workspace", ws, "--choice", "nosuch=new", archive},
       2,
       "\"nosuch\" is not a group key"},
      {{"import", "run", "--workspace", ws, "--choice", key + "=maybe", archive},
       2,
       "\"maybe\" is none of them"},
      {{"import", "run", "--workspace", ws, "--choice", key + "=p_0000000000000000", archive},
       2,
       "\"p_0000000000000000\" is none of them"},
      {{"import", "run", "--workspace", ws, "--choice", key + "=new", "--choice", key + "=skip",
        archive},
       2,
       "given two choices"},
      {{"import", "run", "--workspace", ws, "--choice", "oops", archive}, 2, "KEY=new"},
      {{"format", "learn", "--workspace", ws, kSamples + "no-such-note.pdf"},
       1,
       "format is unchanged"},
      {{"workspace", "create", "--name", "   "}, 2, "name"},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, so a command that did write something is reported under its own
    // case and does not upset the ones after it.
    const std::string before = snapshot();
    const CliRun result = run(c.args);
    // Labels a failure with the command, the subcommand and the last argument, which is enough to
    // find the case in the table.
    const std::string joined = c.args[0] + " " + c.args[1] + " " + c.args.back();
    EXPECT_TRUE(result.exitedWith(c.exitCode)) << joined << ": " << result.exit_code << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << joined;
    EXPECT_EQ(snapshot(), before) << joined;
  }

  // Said to be a different person, the same name and date of birth is added.
  const CliRun allowed = run({"patient", "add", "--workspace", ws, "--name", "Corwin Ashcombe",
                              "--dob", "1975-05-09", "--allow-duplicate"});
  EXPECT_TRUE(allowed.exitedWith(0)) << allowed.err;
  // One patient was there before, so two now: none of the refused commands added another.
  EXPECT_EQ(json({"patient", "list", "--workspace", ws}).size(), 2u);
  // A year ahead to the day is still a booking, not a slip.
  const std::string today = todayDate();
  const std::string yearAhead = std::to_string(std::stoi(today.substr(0, 4)) + 1) + today.substr(4);
  // On 29 February the same day next year does not exist, for example 2029-02-29 after 2028-02-29,
  // so the check is left out then.
  if (isValidDate(yearAhead)) {
    // The patient is given by id, because after the addition above two patients share the name
    // Corwin Ashcombe.
    EXPECT_EQ(json({"visit", "start", "--workspace", ws, "--patient", corwinId, "--date",
                    yearAhead})["date"],
              yearAhead);
  }
}

// Two files with the same text under different names make one note and one duplicate, in the
// scan's summary as well as in the import's report.
TEST_F(WorkdayTest, ImportScanSummarisesEachGroupAndRunReportsWhatItDid) {
  fs::create_directories(root_ / "archive");
  std::ofstream(root_ / "archive" / "brannock-1.txt")
      << "Patient: Liesel Brannock    DOB: 03/14/1979\nDate of Service: 03/02/2026\nNeck pain "
         "6/10.\n";
  std::ofstream(root_ / "archive" / "brannock-1-copy.txt")
      << "Patient: Liesel Brannock    DOB: 03/14/1979\nDate of Service: 03/02/2026\nNeck pain "
         "6/10.\n";
  const std::string archive = (root_ / "archive").string();
  // Run without a workspace or a data folder: scanning an archive needs neither. The workspace is
  // created only after it.
  const CliRun scan = runQuillon({"import", "scan", archive});
  ASSERT_TRUE(scan.exitedWith(0)) << scan.err;
  EXPECT_EQ(scan.out,
            "1 patient group:\n"
            "Liesel Brannock, born 1979-03-14 — 1 note to bring in, 1 duplicate left out\n"
            "    key: brannock|liesel|1979-03-14\n");
  ASSERT_TRUE(run({"workspace", "create-synthetic"}).exitedWith(0));
  const CliRun imported = run({"import", "run", "--workspace", "Synthetic records", archive});
  ASSERT_TRUE(imported.exitedWith(0)) << imported.err;
  // No --choice is needed here, since the date of birth is known and nobody else has the name. The
  // patient is new to the workspace, so the id is matched by shape only.
  EXPECT_THAT(imported.out,
              ::testing::MatchesRegex("Liesel Brannock: 1 visit added to Liesel Brannock "
                                      "\\(p_[0-9a-z]{16}\\); 1 duplicate left out\n"));
}

// Three notes name John Smith: two with different dates of birth and one with none. The last could
// belong to either patient, so the import must not file it without being told where.
TEST_F(WorkdayTest, ImportRunFilesANoteOfTwoNamesakesOnlyWhereTold) {
  fs::create_directories(root_ / "namesakes");
  std::ofstream(root_ / "namesakes" / "a.txt")
      << "Patient: John Smith    DOB: 01/02/1960\nDate of Service: 03/01/2026\nNeck pain 4/10.\n";
  std::ofstream(root_ / "namesakes" / "b.txt")
      << "Patient: John Smith    DOB: 04/05/1985\nDate of Service: 03/02/2026\nBack pain 5/10.\n";
  std::ofstream(root_ / "namesakes" / "c.txt")
      << "Patient: John Smith\nDate of Service: 03/03/2026\nKnee pain 3/10.\n";
  const std::string archive = (root_ / "namesakes").string();
  const CliRun scan = runQuillon({"import", "scan", archive});
  ASSERT_TRUE(scan.exitedWith(0)) << scan.err;
  // The question mark in the key stands where the date of birth would be. Both candidates come
  // from the archive itself, as the workspace does not exist yet.
  EXPECT_THAT(scan.out, ::testing::HasSubstr(
                            "John Smith — 1 note to bring in\n"
                            "    no date of birth in these notes, and 2 patients have this name: "
                            "born 1960-01-02 (in this archive); born 1985-04-05 (in this archive)\n"
                            "    choose with --choice KEY=PATIENT_ID, KEY=new or KEY=skip\n"
                            "    key: smith|john|?\n"));

  ASSERT_TRUE(run({"workspace", "create-synthetic"}).exitedWith(0));
  const CliRun refused = run({"import", "run", "--workspace", "Synthetic records", archive});
  // The one open question stops the whole import: the two notes that do have a date of birth are
  // not brought in either, as the patient list below shows.
  EXPECT_TRUE(refused.exitedWith(2)) << refused.err;
  EXPECT_THAT(refused.err, ::testing::HasSubstr("--choice \"smith|john|?=PATIENT_ID\""));
  EXPECT_THAT(run({"patient", "list", "--workspace", "Synthetic records"}).out,
              ::testing::Not(::testing::HasSubstr("John Smith")));

  // The same import with the open group answered. A skip counts as an answer, so the run now
  // succeeds.
  const CliRun told = run({"import", "run", "--workspace", "Synthetic records", "--choice",
                           "smith|john|?=skip", archive});
  ASSERT_TRUE(told.exitedWith(0)) << told.err;
  EXPECT_THAT(told.out, ::testing::HasSubstr("John Smith: skipped\n"));
}

// One version everywhere: the build's, the program's and the one the Help screen shows.
TEST(VersionTest, TheProgramTheBuildAndTheWebContentAgree) {
  // The files are read into named strings because the match only points into the text it searched;
  // the text has to outlive it.
  const std::string source = QUILLON_SOURCE_DIR;
  std::smatch match;
  const std::string cmake = readText(fs::path(source) / "CMakeLists.txt");
  ASSERT_TRUE(std::regex_search(cmake, match, std::regex(R"(project\(quillon VERSION ([0-9.]+))")));
  // Copied out of the match, which the next search overwrites.
  const std::string version = match[1];
  const std::string config = readText(fs::path(source) / "web/src/app/config.ts");
  ASSERT_TRUE(std::regex_search(config, match, std::regex(R"(version: '([0-9.]+)')")));
  EXPECT_EQ(match[1], version);
  // The whole output is compared, so the program prints its name, the version and a line feed and
  // nothing else.
  const CliRun run = runQuillon({"--version"});
  EXPECT_EQ(run.out, "quillon " + version + "\n");
}

}  // namespace
}  // namespace quillon
