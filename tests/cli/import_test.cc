// quillon import scan and run over a small temporary archive: grouping, duplicates, a run into
// the synthetic workspace and a second scan that finds every note already imported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::quillon::cli_test::CliRun;
using ::quillon::cli_test::runQuillon;
using ::testing::HasSubstr;

// Builds a small archive in a fresh temporary folder and drives the import commands over it,
// reading their JSON through json(). The main test depends on its order: scan, create a workspace,
// run the import, then scan again against that workspace. The archive holds a note, a reprint of
// it, a note identified by its file name alone and a picture.
class ImportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs this writable string; the finished
    // path is then copied into root_.
    std::string pattern = (fs::temp_directory_path() / "quillon-import-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    write("archive/2026/brannock-0302.txt",
          "Patient: Liesel Brannock    DOB: 03/14/1979\nDate of Service: 03/02/2026\n"
          "Neck pain 6/10.\n");
    // The reprint has an extra "Printed on" line, so it is not byte for byte the same as the first
    // file, yet the scan must still report it as a duplicate.
    write("archive/2026/brannock-0302-reprint.txt",
          "Patient: Liesel Brannock    DOB: 03/14/1979\nPrinted on 04/01/2026\n"
          "Date of Service: 03/02/2026\nNeck pain 6/10.\n");
    // The text holds neither a name nor a date. Both come from the file name, whose surname-first
    // order the scan turns round and whose last part becomes the note's date.
    write("archive/Thornbury_Tamsin_2026-04-20.txt", "Low back pain 3/10.\n");
    write("archive/notes.png", "not a note");
    fs::create_directories(root_ / "empty");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }

  // Uses EXPECT because ASSERT needs a function returning void. After a failed parse the caller
  // gets a null value, not a dereferenced error.
  Json json(const CliRun& run) {
    EXPECT_TRUE(run.exitedWith(0)) << run.err;
    auto parsed = parseJson(run.out);
    EXPECT_TRUE(parsed.ok()) << run.out;
    return parsed.ok() ? *parsed : Json();
  }

  fs::path root_;
};

TEST_F(ImportCommandTest, ScanRunAndScanAgain) {
  const std::string archive = (root_ / "archive").string();
  const std::string data = (root_ / "data").string();
  const Json scan = json(runQuillon({"import", "scan", "--json", archive}));
  ASSERT_EQ(scan["groups"].size(), 2u) << scan.dump();
  EXPECT_EQ(scan["groups"][0]["name"], "Liesel Brannock");
  EXPECT_EQ(scan["groups"][0]["notes"].size(), 1u);
  // Both paths are relative to the scanned folder, and "of" names the file that was kept as the
  // note.
  EXPECT_EQ(
      scan["groups"][0]["duplicates"],
      Json::parse(R"([{"file":"2026/brannock-0302-reprint.txt","of":"2026/brannock-0302.txt"}])"));
  EXPECT_EQ(scan["groups"][1]["name"], "Tamsin Thornbury");
  EXPECT_EQ(scan["groups"][1]["notes"][0]["date"], "2026-04-20");
  // The picture is passed over silently: it is neither a note nor an error.
  EXPECT_EQ(scan["errors"], Json::array());
  EXPECT_FALSE(fs::exists(root_ / "data"));  // a scan writes nothing

  const Json workspace =
      json(runQuillon({"workspace", "create-synthetic", "--data-dir", data, "--json"}));
  // The id is generated when the workspace is created, so it has to be read from the output before
  // the commands below can name it.
  const std::string ws = workspace["id"];
  // The choice is a group key, lowercase surname then given name, followed by "=skip". It affects
  // that group alone: the first group still adds its note.
  const Json run = json(runQuillon({"import", "run", "--json", "--data-dir", data, "--workspace",
                                    ws, "--choice", "thornbury|tamsin|=skip", archive}));
  ASSERT_EQ(run["groups"].size(), 2u) << run.dump();
  EXPECT_EQ(run["groups"][0]["patient"]["name"], "Liesel Brannock");
  // The group has two files but adds one note, because the reprint is left out.
  EXPECT_EQ(run["groups"][0]["added"], 1);
  EXPECT_EQ(run["groups"][1]["skipped"], true);
  EXPECT_EQ(run["groups"][1]["added"], 0);

  const Json patients =
      json(runQuillon({"patient", "list", "--data-dir", data, "--workspace", ws, "--json"}));
  const std::string dump = patients.dump();
  EXPECT_THAT(dump, HasSubstr("Liesel Brannock"));
  EXPECT_THAT(dump, ::testing::Not(HasSubstr("Tamsin Thornbury")));

  // Scanning again against the workspace: the imported note (and its reprint) repeat a note
  // already in Quillon; the skipped group is still new.
  const Json again = json(
      runQuillon({"import", "scan", "--json", "--data-dir", data, "--workspace", ws, archive}));
  ASSERT_EQ(again["groups"].size(), 2u) << again.dump();
  EXPECT_EQ(again["groups"][0]["notes"], Json::array());
  for (const Json& duplicate : again["groups"][0]["duplicates"]) {
    EXPECT_EQ(duplicate["of"], "a note already in Quillon");
  }
  // The loop above would pass on an empty list, so this count is what proves that both the note
  // and its reprint were reported.
  EXPECT_EQ(again["groups"][0]["duplicates"].size(), 2u);
  EXPECT_EQ(again["groups"][0]["matchReason"], "Same name and date of birth");
  EXPECT_EQ(again["groups"][1]["notes"].size(), 1u);
}

TEST_F(ImportCommandTest, NothingReadable) {
  const CliRun empty = runQuillon({"import", "scan", (root_ / "empty").string()});
  EXPECT_TRUE(empty.exitedWith(1));
  EXPECT_THAT(empty.err, HasSubstr("No PDF, Word or text files were found there."));

  // The file starts like a PDF but has no usable content, so it is picked up by the scan and then
  // reported by name, unlike the empty folder, where no file was found.
  write("bad/broken.pdf", "%PDF-1.4 not really");
  const CliRun bad = runQuillon({"import", "scan", (root_ / "bad").string()});
  EXPECT_TRUE(bad.exitedWith(1));
  EXPECT_THAT(bad.err, HasSubstr("broken.pdf: "));

  // A choice has the form key=action, and "oops" has no equals sign. That is a usage error with
  // exit code 2, distinct from the 1 given when nothing could be read.
  const CliRun usage =
      runQuillon({"import", "run", "--data-dir", (root_ / "data").string(), "--workspace",
                  "Synthetic records", "--choice", "oops", (root_ / "archive").string()});
  EXPECT_TRUE(usage.exitedWith(2)) << usage.err;
}

}  // namespace
}  // namespace quillon
