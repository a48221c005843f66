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
#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

using ::quillon::cli_test::CliRun;
using ::quillon::cli_test::runQuillon;
using ::testing::HasSubstr;

class TamperCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillon-tamper-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dataDir_ = pattern;
    ws_ = json({"workspace", "create", "--name", "Harbour Physio"})["id"];
    const std::string patient =
        json({"patient", "add", "--workspace", ws_, "--name", "Avery Quint"})["id"];
    other_ = json({"patient", "add", "--workspace", ws_, "--name", "Odile Farrant"})["id"];
    visit_ = json({"visit", "start", "--workspace", ws_, "--patient", patient})["id"];
    json({"visit", "write", "--workspace", ws_, "--visit", visit_},
         "Neck pain for two weeks. Pain 6/10. Plan: home exercises.");
    json({"visit", "finalize", "--workspace", ws_, "--visit", visit_});
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }

  CliRun run(std::vector<std::string> args, std::string_view input = {}) {
    args.push_back("--data-dir");
    args.push_back(dataDir_.string());
    return runQuillon(args, input);
  }

  Json json(std::vector<std::string> args, std::string_view input = {}) {
    args.push_back("--json");
    const CliRun result = run(args, input);
    EXPECT_TRUE(result.exitedWith(0)) << args[0] << " " << args[1] << ": " << result.err;
    auto parsed = parseJson(result.out);
    EXPECT_TRUE(parsed.ok()) << result.out;
    return parsed.ok() ? *parsed : Json();
  }

  std::filesystem::path file() const { return dataDir_ / ("quillon-ws-" + ws_ + ".sqlite"); }

  void tamper(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    EXPECT_EQ(sqlite3_changes(db), 1) << sql;
    sqlite3_close(db);
  }

  std::filesystem::path dataDir_;
  std::string ws_;
  std::string other_;
  std::string visit_;
};

TEST_F(TamperCommandTest, AuditVerifySaidChainIntactAfterAFinalizedNoteWasEdited) {
  EXPECT_TRUE(run({"audit", "verify", "--workspace", ws_}).exitedWith(0));
  tamper("UPDATE visits SET json = json_set(json, '$.sections[0].body', 'Pain 2/10.') "
         "WHERE id = '" + visit_ + "'");
  const CliRun verify = run({"audit", "verify", "--workspace", ws_});
  EXPECT_TRUE(verify.exitedWith(1)) << verify.out << verify.err;
  EXPECT_EQ(verify.out, visit_ +
                            ": Record changed: The note's content was changed after its "
                            "fingerprint was sealed.\n");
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

  // Patients are not part of the chain check: the record of actions is whole.
  EXPECT_TRUE(run({"audit", "verify", "--workspace", ws_}).exitedWith(0));

  const std::filesystem::path note = dataDir_ / "b-0302.txt";
  std::ofstream(note) << "Patient: Liesel Brannock\nDate: 2026-03-02\nPain 5/10.\n";
  const CliRun imported = run({"import", "run", "--workspace", ws_, note.string()});
  EXPECT_TRUE(imported.exitedWith(0)) << imported.out << imported.err;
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
