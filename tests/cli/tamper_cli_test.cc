// The record edited, damaged or removed behind Quillon's back, as the command line meets it:
// `audit verify` names what changed, `export` and `import run` go on past a damaged record,
// and a workspace whose file is gone is reported instead of being made again empty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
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

class TamperCommandTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ws_ = json({"workspace", "create", "--name", "Harbour Physio"})["id"];
    const std::string patient =
        json({"patient", "add", "--workspace", ws_, "--name", "Avery Quint"})["id"];
    other_ = json({"patient", "add", "--workspace", ws_, "--name", "Odile Farrant"})["id"];
    visit_ = json({"visit", "start", "--workspace", ws_, "--patient", patient})["id"];
    json({"visit", "write", "--workspace", ws_, "--visit", visit_},
         "Neck pain for two weeks. Pain 6/10. Plan: home exercises.");
    json({"visit", "finalize", "--workspace", ws_, "--visit", visit_});
  }
  std::filesystem::path file() const { return dataDir_ / ("quillon-ws-" + ws_ + ".sqlite"); }

  // Runs `sql` on the workspace file (the meta database's with `meta`), as a hand-edit would.
  // The last statement must change one row.
  void tamper(const std::string& sql, bool meta = false) {
    sqlite3* db = nullptr;
    const std::filesystem::path target = meta ? dataDir_ / "quillon-meta.sqlite" : file();
    ASSERT_EQ(sqlite3_open(target.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    EXPECT_EQ(sqlite3_changes(db), 1) << sql;
    sqlite3_close(db);
  }

  std::string ws_;
  std::string other_;
  std::string visit_;
};

// Each edit the audit check once passed as intact (exit 0), and the line it prints now for the
// note it reaches, over a finalized note and an imported one of the same patient.
TEST_F(TamperCommandTest, AuditVerifyNamesEveryEditOfASealedNote) {
  const std::filesystem::path archive = dataDir_ / "b-0302.txt";
  std::ofstream(archive) << "Patient: Avery Quint\nDate: 2026-03-02\nPain 5/10.\n";
  ASSERT_TRUE(run({"import", "run", "--workspace", ws_, archive.string()}).exitedWith(0));
  std::string imported;
  for (const Json& visit : json({"visit", "list", "--workspace", ws_})) {
    if (visit["status"] == "imported") imported = visit["id"];
  }
  ASSERT_FALSE(imported.empty());
  const std::string patient = json({"visit", "show", "--workspace", ws_, "--visit", visit_})
                                  ["patientId"].get<std::string>();
  EXPECT_TRUE(run({"audit", "verify", "--workspace", ws_}).exitedWith(0));

  const std::filesystem::path pristine = dataDir_.string() + "-pristine";
  std::filesystem::copy(dataDir_, pristine, std::filesystem::copy_options::recursive);
  struct Case {
    const char* what;
    bool onFinalized;  // else on the imported note
    std::string sql;   // "%" stands for the note's id
    std::string line;  // what verify prints for that note, after its id and ": "
  };
  const std::string chainMissing =
      "Chain broken: The note is locked, but its record of actions is missing.";
  const std::string textEdit =
      "UPDATE visits SET json = json_set(json, '$.sections[0].body', 'Pain 1/10.') WHERE id = '%'";
  const Case cases[] = {
      {"text edited", true, textEdit,
       "Record changed: The note's content was changed after its fingerprint was sealed."},
      {"whole chain deleted with its head", true,
       "DELETE FROM audit WHERE note_id = '%'; DELETE FROM audit_heads WHERE note_id = '%'",
       chainMissing},
      {"whole chain deleted with its head, then the text edited", true,
       "DELETE FROM audit WHERE note_id = '%'; DELETE FROM audit_heads WHERE note_id = '%'; " +
           textEdit,
       chainMissing},
      {"imported note's chain deleted with its head", false,
       "DELETE FROM audit WHERE note_id = '%'; DELETE FROM audit_heads WHERE note_id = '%'",
       chainMissing},
      {"values edited", true,
       "UPDATE visits SET json = json_set(json, '$.measures[0].value', 1) WHERE id = '%'",
       "Record changed: The note's values were changed after the note was sealed."},
      {"imported note's values edited", false,
       "UPDATE visits SET json = json_set(json, '$.measures[0].value', 1) WHERE id = '%'",
       "Record changed: The note's values were changed after the note was sealed."},
      {"date of service changed", true,
       "UPDATE visits SET json = json_set(json, '$.date', '2025-12-01') WHERE id = '%'",
       "Record changed: The date of service was changed after the note was sealed."},
      {"imported note's date of service changed", false,
       "UPDATE visits SET json = json_set(json, '$.date', '2025-12-01') WHERE id = '%'",
       "Record changed: The date of service was changed after the note was sealed."},
      {"moved to another patient", true,
       "UPDATE visits SET json = json_set(json, '$.patientId', '" + other_ + "') WHERE id = '%'",
       "Record changed: The note was moved to another patient after it was sealed."},
      {"imported note moved to another patient", false,
       "UPDATE visits SET json = json_set(json, '$.patientId', '" + other_ + "') WHERE id = '%'",
       "Record changed: The note was moved to another patient after it was sealed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dataDir_);
    std::filesystem::copy(pristine, dataDir_, std::filesystem::copy_options::recursive);
    const std::string target = c.onFinalized ? visit_ : imported;
    std::string sql = c.sql;
    for (size_t at = sql.find('%'); at != std::string::npos; at = sql.find('%', at)) {
      sql.replace(at, 1, target);
    }
    tamper(sql);
    const CliRun verify = run({"audit", "verify", "--workspace", ws_});
    EXPECT_TRUE(verify.exitedWith(1)) << verify.out << verify.err;
    EXPECT_THAT(verify.out, HasSubstr(target + ": " + c.line + "\n"));
    // The other note is still checked, and intact.
    EXPECT_THAT(verify.out, HasSubstr((c.onFinalized ? imported : visit_) + ": Chain intact"));
  }

  // The patient renamed: both notes name it.
  std::filesystem::remove_all(dataDir_);
  std::filesystem::copy(pristine, dataDir_, std::filesystem::copy_options::recursive);
  tamper("UPDATE patients SET json = json_set(json, '$.name', 'Avery Quill') WHERE id = '" +
         patient + "'");
  CliRun verify = run({"audit", "verify", "--workspace", ws_});
  EXPECT_TRUE(verify.exitedWith(1));
  for (const std::string& note : {visit_, imported}) {
    EXPECT_THAT(verify.out, HasSubstr(note + ": Record changed: The patient's name was changed "
                                             "after the note was sealed.\n"));
  }

  // The heads table dropped and the last entry deleted: the workspace says its chain ends
  // were removed, and the note that lost its sealing entry says so.
  std::filesystem::remove_all(dataDir_);
  std::filesystem::copy(pristine, dataDir_, std::filesystem::copy_options::recursive);
  tamper("DROP TABLE audit_heads; DELETE FROM audit WHERE note_id = '" + visit_ +
         "' AND seq = 3");
  verify = run({"audit", "verify", "--workspace", ws_});
  EXPECT_TRUE(verify.exitedWith(1));
  EXPECT_THAT(verify.out, HasSubstr("Workspace " + ws_ +
                                    ": The record of every chain's end was removed; entries "
                                    "removed from the end of a chain before it was found cannot "
                                    "be seen (found "));
  EXPECT_THAT(verify.out, HasSubstr(visit_ + ": Chain broken: The note is locked, but its record "
                                             "of actions never sealed it.\n"));
  std::filesystem::remove_all(pristine);
}

TEST_F(TamperCommandTest, ADamagedRecordBlockedExportVerifyAndImport) {
  tamper("UPDATE patients SET json = '{\"id\": \"" + other_ + "\", \"name\": 7}' WHERE id = '" +
         other_ + "'");

  const std::filesystem::path out = dataDir_ / "export.json";
  const CliRun exported = run({"export", "--workspace", ws_, "-o", out.string()});
  EXPECT_TRUE(exported.exitedWith(1)) << exported.err;
  EXPECT_THAT(exported.err, HasSubstr("left out " + other_));
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = parseJson(text);
  ASSERT_TRUE(parsed.ok()) << text;
  EXPECT_EQ((*parsed)["patients"].size(), 1u);
  EXPECT_EQ((*parsed)["visits"].size(), 1u);
  EXPECT_EQ((*parsed)["audit"].size(), 4u);

  // Seals name patients, so the damaged one is a fault of the record; the note is still
  // checked, and intact.
  const CliRun verify = run({"audit", "verify", "--workspace", ws_});
  EXPECT_TRUE(verify.exitedWith(1));
  EXPECT_THAT(verify.out, HasSubstr(other_ + ": skipped, "));
  EXPECT_THAT(verify.out, HasSubstr(visit_ + ": Chain intact — 4 entries"));

  const std::filesystem::path note = dataDir_ / "b-0302.txt";
  std::ofstream(note) << "Patient: Liesel Brannock\nDate: 2026-03-02\nPain 5/10.\n";
  const CliRun imported = run({"import", "run", "--workspace", ws_, note.string()});
  EXPECT_TRUE(imported.exitedWith(0)) << imported.out << imported.err;
}

// One damaged workspace row in the meta database made every workspace unreachable.
TEST_F(TamperCommandTest, ADamagedWorkspaceRowHidesNoOtherWorkspace) {
  const std::string other = json({"workspace", "create", "--name", "Fallowmere PT"})["id"];
  tamper("UPDATE workspaces SET json = '{\"id\": 5}' WHERE id = '" + other + "'", true);

  const CliRun list = run({"workspace", "list"});
  EXPECT_TRUE(list.exitedWith(1));
  EXPECT_THAT(list.out, HasSubstr(ws_));
  EXPECT_THAT(list.err, HasSubstr("left out " + other + ": "));
  EXPECT_TRUE(run({"patient", "list", "--workspace", "Harbour Physio"}).exitedWith(0));
  EXPECT_TRUE(run({"audit", "verify", "--workspace", ws_}).exitedWith(0));
  const CliRun named = run({"patient", "list", "--workspace", other});
  EXPECT_TRUE(named.exitedWith(1));
  EXPECT_THAT(named.err, HasSubstr("the record \"" + other + "\" of workspaces is damaged"));
}

TEST_F(TamperCommandTest, ADeletedWorkspaceFileWasSilentlyRecreatedEmpty) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(file().string() + suffix);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"patient", "list", "--workspace", ws_},
        std::vector<std::string>{"audit", "verify", "--workspace", ws_},
        std::vector<std::string>{"export", "--workspace", ws_, "-o",
                                 (dataDir_ / "e.json").string()}}) {
    const CliRun result = run(args);
    EXPECT_TRUE(result.exitedWith(1)) << args[0];
    EXPECT_THAT(result.err,
                HasSubstr("The records of workspace \"Harbour Physio\" (" + ws_ + ") are missing"));
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// A patient's name typed with an escape sequence reached the terminal raw in the patient list.
TEST_F(TamperCommandTest, ControlCharactersInListsAreEscaped) {
  json({"patient", "add", "--workspace", ws_, "--name", "Ann\x1b]0;owned\x07 Lee"});
  const CliRun list = run({"patient", "list", "--workspace", ws_});
  EXPECT_TRUE(list.exitedWith(0));
  EXPECT_THAT(list.out, HasSubstr("Ann\\x1b]0;owned\\x07 Lee"));
  EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace quillon
