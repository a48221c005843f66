// quillon pdf and quillon export over a data folder of their own, with the deliverables
// folder pointed at a temporary Documents folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/ids.h"
#include "core/common/json.h"
#include "core/records/audit.h"
#include "core/records/store.h"
#include "tests/cli/cli_runner.h"
#include "tests/output/finalized_visit.h"
#include "tests/output/pdf_text.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using cli_test::CliRun;
using cli_test::runQuillon;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Seeds a temporary data folder through the record store, then runs the pdf and export commands
// against it and checks the files, the printed paths and the audit trail. SetUp creates a practice
// workspace and a synthetic one holding the same patient, a finalized visit and a draft. An
// environment variable points the deliverables folder into the same temporary folder. The pdf()
// and exportRecords() helpers build the command lines, and actions() reopens a store afterwards to
// see what was recorded.
constexpr const char* kVisitId = "v_0000000000000003";
constexpr const char* kDraftId = "v_0000000000000004";

// Reads in binary so that PDF bytes arrive unchanged. A file that cannot be opened gives an empty
// string, which the callers' checks on the content then catch.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class OutputCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    documents_ = scratch_.path() / "Documents";
    // The program runs as a child process and inherits this setting, so it must be in place before
    // a command is started.
    setenv("QUILLON_DOCUMENTS_DIR", documents_.c_str(), 1);
    practice_ = {"w_00000000000000aa",     "My practice",
                 WorkspaceKind::kPractice, "acct-1",
                 "dr@example.org",         "2026-03-01T08:00:00.000Z"};
    synthetic_ = {"w_00000000000000bb", "Synthetic records", WorkspaceKind::kSample,
                  std::nullopt,         std::nullopt,        "2026-03-01T08:00:00.000Z"};
    auto meta = openMetaDatabase(data());
    ASSERT_TRUE(meta.ok()) << meta.error().message;
    ASSERT_TRUE(saveWorkspace(**meta, practice_).ok());
    ASSERT_TRUE(saveWorkspace(**meta, synthetic_).ok());
    // Both workspaces get the same ids, so a command has to use the workspace it was given to
    // reach the right copy.
    for (const Workspace* workspace : {&practice_, &synthetic_}) {
      auto store = WorkspaceStore::open(data(), workspace->id);
      ASSERT_TRUE(store.ok()) << store.error().message;
      ASSERT_TRUE((*store)->put(testing::samplePatient()).ok());
      ASSERT_TRUE((*store)->put(testing::finalizedVisit()).ok());
      // These four entries are the baseline: a test that expects four actions afterwards is saying
      // that the command recorded nothing.
      for (const char* action : {"created", "dictation-added", "note-written", "finalized"}) {
        ASSERT_TRUE(appendAuditEntry(**store, kVisitId, "Dr. Marlow", action).ok());
      }
      // The draft begins as a copy of the finalized visit, so the finalization time, hash and plan
      // have to be cleared along with the status for it to be a consistent draft.
      Visit draft = testing::finalizedVisit();
      draft.id = kDraftId;
      draft.visitNumber = 4;
      draft.status = VisitStatus::kDraft;
      draft.finalizedAt.reset();
      draft.finalizedHash.reset();
      draft.plan.reset();
      ASSERT_TRUE((*store)->put(draft).ok());
    }
  }
  // The environment belongs to the whole test process, so the setting is removed to keep it from
  // reaching later tests.
  void TearDown() override { unsetenv("QUILLON_DOCUMENTS_DIR"); }

  fs::path data() const { return scratch_.path() / "data"; }
  std::string deliverables() const { return documents_.string() + "/Quillon"; }

  // Returns each entry as "action|detail", so an entry without detail ends in a bare bar, as in
  // "created|". It also verifies the audit chain on each call, which means a command that broke
  // the chain fails the test even when the names match. If the store or the list cannot be read,
  // it records a failure and returns an empty list.
  std::vector<std::string> actions(const Workspace& workspace) {
    auto store = WorkspaceStore::open(data(), workspace.id);
    EXPECT_TRUE(store.ok());
    std::vector<std::string> names;
    if (!store.ok()) return names;
    auto entries = listAuditEntries(**store, kVisitId);
    EXPECT_TRUE(entries.ok());
    if (!entries.ok()) return names;
    EXPECT_TRUE(verifyChain(*entries).ok);
    for (const AuditEntry& entry : *entries) names.push_back(entry.action + "|" + entry.detail);
    return names;
  }

  // The workspace may be given by name or by id; the tests use both. Extra options go after the
  // required ones.
  CliRun pdf(const std::string& workspace, const std::string& visit,
             std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"pdf", "--data-dir", data().string(), "--workspace",
                                     workspace, "--visit", visit};
    args.insert(args.end(), extra.begin(), extra.end());
    return runQuillon(args);
  }
  CliRun exportRecords(const std::string& workspace, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"export", "--data-dir", data().string(), "--workspace",
                                     workspace};
    args.insert(args.end(), extra.begin(), extra.end());
    return runQuillon(args);
  }

  testing::TempDir scratch_;
  fs::path documents_;
  Workspace practice_;
  Workspace synthetic_;
};

TEST_F(OutputCommandsTest, PdfGoesIntoTheNextVersionFolderAndIsRecorded) {
  const std::string folder = deliverables() + "/Marguerite Ellery/visit-3/";
  const std::string name = "Marguerite-Ellery-2026-03-14-visit-3.pdf";

  const CliRun first = pdf("My practice", kVisitId);
  ASSERT_TRUE(first.exitedWith(0)) << first.err;
  EXPECT_EQ(first.out, folder + "v1/" + name + "\n");
  // The same visit again, this time with the workspace given by id. Unchanged content still gets a
  // new version folder, so v1 is left as it was.
  const CliRun second = pdf(practice_.id, kVisitId);
  ASSERT_TRUE(second.exitedWith(0)) << second.err;
  EXPECT_EQ(second.out, folder + "v2/" + name + "\n");

  const testing::PdfOnDisk saved(readFile(folder + "v1/" + name));
  const std::string text = saved.text();
  EXPECT_THAT(text, HasSubstr("Patient reports neck pain 3/10"));
  EXPECT_THAT(text, HasSubstr("Plan for next visit (approved)"));
  EXPECT_THAT(text, HasSubstr("content fingerprint 9f2c4e1a7b3d5f60"));
  EXPECT_THAT(text, HasSubstr("Marguerite Ellery · 03/14/2026 · Quillon"));
  EXPECT_THAT(text, HasSubstr("Page 1 of 1 · Powered by Velmora"));

  // Each of the two runs adds its own entry after the four seeded ones.
  EXPECT_THAT(actions(practice_),
              ElementsAre("created|", "dictation-added|", "note-written|", "finalized|",
                          "exported|PDF · saved to Documents", "exported|PDF · saved to Documents"));
}

TEST_F(OutputCommandsTest, PdfOfTheSyntheticWorkspaceToAChosenFile) {
  const std::string target = (scratch_.path() / "note.pdf").string();
  const CliRun run = pdf("Synthetic records", kVisitId, {"-o", target, "--actor", "Tester"});
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  EXPECT_EQ(run.out, target + "\n");
  const testing::PdfOnDisk saved(readFile(target));
  // The footer carries the workspace name between the date and the product name, which marks the
  // page as synthetic; the practice PDF above has no such part.
  EXPECT_THAT(saved.text(), HasSubstr("Marguerite Ellery · 03/14/2026 · Synthetic records · Quillon"));
  // A file of the caller's choosing leaves the deliverables folder alone.
  EXPECT_FALSE(fs::exists(deliverables() + "/Marguerite Ellery"));
}

// A patient named "Ann \u202EFDP.exe\u202C Lee" got a folder and a file whose names displayed
// as another file type, and the command line printed the override raw, reversing the rest of the
// terminal line. The names on disk lose the override; the command line shows it escaped.
TEST_F(OutputCommandsTest, ANameWithARightToLeftOverrideCannotDisguiseAFile) {
  Patient patient = testing::samplePatient();
  patient.name = "Ann \u202EFDP.exe\u202C Lee";
  {
    // The patient keeps its id, so this put changes the name the seeded visit is printed under.
    // The block lets go of the store before the program opens the same workspace.
    auto store = WorkspaceStore::open(data(), practice_.id);
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE((*store)->put(patient).ok());
  }
  const CliRun run = pdf("My practice", kVisitId);
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  // Both override characters are gone. The folder keeps the spaces of the name, while the file
  // name has hyphens in their place.
  EXPECT_EQ(run.out, deliverables() + "/Ann FDP.exe Lee/visit-3/v1/Ann-FDP.exe-Lee-2026-03-14-visit-3.pdf\n");
  // The printed line less its final newline must be the real path on disk, so the cleaned name is
  // the one actually used.
  EXPECT_TRUE(fs::exists(run.out.substr(0, run.out.size() - 1)));

  const CliRun shown = runQuillon({"patient", "show", "--data-dir", data().string(), "--workspace",
                                   practice_.id, "--patient", patient.id});
  ASSERT_TRUE(shown.exitedWith(0)) << shown.err;
  // Here the stored name is unchanged and is made visible: each control character is printed as a
  // backslash escape.
  EXPECT_THAT(shown.out, ::testing::StartsWith("Ann \\u202eFDP.exe\\u202c Lee\n"));
  EXPECT_THAT(shown.out, ::testing::Not(HasSubstr("\u202E")));
}

// A draft is refused with exit code 2, while an unknown visit, an unknown workspace or a target
// that cannot be written gives 1.
TEST_F(OutputCommandsTest, PdfRefusalsWriteNothing) {
  const struct {
    std::vector<std::string> args;
    int exit;
    const char* message;
  } cases[] = {
      {{"My practice", kDraftId}, 2, "is a draft"},
      {{"My practice", "v_00000000000000zz"}, 1, ""},
      {{"No such practice", kVisitId}, 1, ""},
      {{"My practice", kVisitId, "-o", "/nonexistent-folder/x/note.pdf"}, 1, "could not be written"},
  };
  for (const auto& c : cases) {
    // The first two entries of each row are the workspace and the visit, and the rest are extra
    // options. Each row must have at least two entries for this range to be valid.
    std::vector<std::string> extra(c.args.begin() + 2, c.args.end());
    const CliRun run = pdf(c.args[0], c.args[1], extra);
    EXPECT_TRUE(run.exitedWith(c.exit)) << c.args[1] << ": " << run.exit_code << " " << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << c.args[1];
    EXPECT_THAT(run.out, IsEmpty()) << c.args[1];
  }
  EXPECT_FALSE(fs::exists(deliverables() + "/Marguerite Ellery"));
  // This covers the failed write as well: an export is recorded only if the file was saved, so the
  // trail still has its four seeded entries.
  EXPECT_EQ(actions(practice_).size(), 4u);
}

TEST_F(OutputCommandsTest, ExportSavesEveryRecordAndNeverOverwrites) {
  // The file name holds the current date, so the expected name is worked out at run time.
  const std::string name = "quillon-records-" + todayDate() + ".json";
  const CliRun first = exportRecords("My practice");
  ASSERT_TRUE(first.exitedWith(0)) << first.err;
  EXPECT_EQ(first.out, deliverables() + "/v1/" + name + "\n");
  const CliRun second = exportRecords("My practice");
  ASSERT_TRUE(second.exitedWith(0)) << second.err;
  // A second export on the same day has the same file name, so it goes to v2 and does not replace
  // the first.
  EXPECT_EQ(second.out, deliverables() + "/v2/" + name + "\n");

  auto json = parseJson(readFile(deliverables() + "/v1/" + name));
  ASSERT_TRUE(json.ok());
  EXPECT_EQ((*json)["workspace"]["id"], practice_.id);
  EXPECT_EQ((*json)["workspace"]["synthetic"], false);
  EXPECT_EQ((*json)["patients"].size(), 1u);
  // Drafts are exported too: the two visits are the finalized one and the draft.
  EXPECT_EQ((*json)["visits"].size(), 2u);
  EXPECT_EQ((*json)["audit"].size(), 4u);
  // No template was saved for this workspace, and the key is expected as null.
  EXPECT_TRUE((*json)["template"].is_null());
  // Exporting records is not an action on a note.
  EXPECT_EQ(actions(practice_).size(), 4u);

  const CliRun synthetic = exportRecords("Synthetic records");
  ASSERT_TRUE(synthetic.exitedWith(0)) << synthetic.err;
  // v1 and v2 already exist by now, yet this file goes into v1: its name differs, and a new
  // version is needed only where a file of that name is already there.
  EXPECT_EQ(synthetic.out,
            deliverables() + "/v1/quillon-records-synthetic-" + todayDate() + ".json\n");

  const std::string target = (scratch_.path() / "all.json").string();
  const CliRun chosen = exportRecords(practice_.id, {"--output", target});
  ASSERT_TRUE(chosen.exitedWith(0)) << chosen.err;
  auto written = parseJson(readFile(target));
  ASSERT_TRUE(written.ok());
  // Choosing the target changes where the file goes, not the visits in it.
  EXPECT_EQ((*written)["visits"], (*json)["visits"]);
}

}  // namespace
}  // namespace quillon
