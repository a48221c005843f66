#include "core/output/deliverables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A Documents folder of its own for every test; nothing touches the real one.
class DeliverablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = fs::temp_directory_path() /
            ("quillon-deliverables-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(root_);
    documents_ = root_ / "Documents";
    options_.documentsDir = documents_.string();
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string dir() const { return documents_.string() + "/Quillon"; }

  Result<std::string> save(const std::vector<std::string>& parts, const std::string& name,
                           const std::string& content = "%PDF-1.4 test") {
    return saveDeliverable(parts, name, content, options_);
  }

  fs::path root_;
  fs::path documents_;
  DeliverableOptions options_;
};

TEST_F(DeliverablesTest, EachSaveTakesTheFirstVersionFolderWithoutThatFile) {
  const std::vector<std::string> parts = {"Jane Doe", "visit-3"};
  const std::string name = "Jane-Doe-2026-03-14-visit-3.pdf";
  const std::string base = dir() + "/Jane Doe/visit-3/";

  Result<std::string> first = save(parts, name, "first");
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(*first, base + "v1/" + name);
  EXPECT_EQ(readFile(*first), "first");

  Result<std::string> second = save(parts, name, "second");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, base + "v2/" + name);
  EXPECT_EQ(readFile(*first), "first");  // never overwritten

  // The smallest free number is used again once its file is gone.
  fs::remove(*first);
  EXPECT_EQ(*save(parts, name), base + "v1/" + name);
  // The test is on the file: a changed date of service gives a new name, which fits in v1.
  EXPECT_EQ(*save(parts, "Jane-Doe-2026-03-15-visit-3.pdf"),
            base + "v1/Jane-Doe-2026-03-15-visit-3.pdf");

  // A workspace export has no path parts.
  EXPECT_EQ(*save({}, "quillon-records-2026-03-14.json"),
            dir() + "/v1/quillon-records-2026-03-14.json");
  EXPECT_EQ(*save({}, "quillon-records-2026-03-14.json"),
            dir() + "/v2/quillon-records-2026-03-14.json");
}

TEST(SafePathPartTest, UnsafeRunsBecomeOneDash) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Jane Doe", "Jane Doe"},
      {"O'Brien/Smith", "O'Brien-Smith"},
      {"C:\\Users", "C-Users"},
      {"a*?\"<>|b", "a-b"},
      {"..", "-"},
      {"...", "-"},
      {".", "-"},
      {"", "-"},
      {"../../etc", "..-..-etc"},
      {"a.b", "a.b"},
      {std::string("nul\0byte", 8), "nul-byte"},
      {"tab\tand\nnewline", "tab-and-newline"},
      {"Zo\u00EB \u00C5sa \u674E", "Zo\u00EB \u00C5sa \u674E"},
      {"bad\xFFutf8", "bad\uFFFDutf8"},
  };
  for (const auto& c : cases) EXPECT_EQ(safePathPart(c.in), c.out) << c.in;
  EXPECT_EQ(safeFileName("a/b:c.pdf"), "a-b-c.pdf");
  EXPECT_EQ(safeFileName(".."), "-");
}

// A patient named with a right-to-left override ("Ann \u202EFDP.exe\u202C Lee") gave a folder
// and a file whose names displayed as another file type. Characters that are shown as nothing
// are dropped from names; the joiners some scripts need stay.
TEST(SafePathPartTest, NamesLoseTheCharactersThatReorderOrHideText) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Ann \u202EFDP.exe\u202C Lee", "Ann FDP.exe Lee"},
      {"\u2067Lee\u2069 \u200Fmark\u200E \u061C", "Lee mark "},
      {"zero\u200Bwidth\uFEFFbom\u00ADsoft\u2060joiner", "zerowidthbomsoftjoiner"},
      {"tag\U000E0041\U000E007Fs", "tags"},
      {"\u202E", "-"},
      {"\u202E..", "-"},
      {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
      {"\U0001F469\u200D\U0001F52C", "\U0001F469\u200D\U0001F52C"},
  };
  for (const auto& c : cases) EXPECT_EQ(safePathPart(c.in), c.out) << c.out;
  EXPECT_EQ(safeFileName("Ann-\u202Efdp.exe\u202C-Lee-2026-05-04-visit-1.pdf"),
            "Ann-fdp.exe-Lee-2026-05-04-visit-1.pdf");
}

TEST(SafePathPartTest, LongNamesAreCutAtACharacterBoundaryKeepingTheExtension) {
  std::string name;
  for (int i = 0; i < 300; ++i) name += "\u00E9";  // two bytes each
  const std::string part = safePathPart(name);
  EXPECT_LE(part.size(), kMaxPartBytes);
  EXPECT_EQ(part, name.substr(0, part.size()));
  EXPECT_EQ(part.size() % 2, 0u);

  const std::string file = safeFileName(std::string(300, 'x') + "-2026-03-14-visit-3.pdf");
  EXPECT_LE(file.size(), kMaxPartBytes);
  EXPECT_THAT(file, StartsWith("xxxx"));
  EXPECT_THAT(file, ::testing::EndsWith(".pdf"));
}

TEST_F(DeliverablesTest, HostileNamesNeverLeaveTheFolder) {
  const std::string long_name(300, 'n');
  const struct {
    std::vector<std::string> parts;
    std::string name;
  } cases[] = {
      {{"..", "visit-1"}, "..-2026-03-14-visit-1.pdf"},
      {{"../../../tmp", "visit-1"}, "x.pdf"},
      {{"/etc/passwd"}, "/etc/passwd"},
      {{"a\\..\\..\\b"}, "..\\..\\c.pdf"},
      {{"C:"}, "C:.pdf"},
      {{std::string("a\0/../b", 7)}, std::string("x\0.pdf", 6)},
      {{long_name, "visit-2"}, long_name + ".pdf"},
      {{"", "."}, ".."},
      {{"\u2067\u05E9\u05DC\u05D5\u05DD"}, "\U0001F600.pdf"},
  };
  const fs::path root = fs::canonical(*deliverablesDir(options_));
  for (const auto& c : cases) {
    Result<std::string> saved = save(c.parts, c.name, "content");
    ASSERT_TRUE(saved.ok()) << c.name << ": " << saved.error().message;
    const fs::path canonical = fs::canonical(*saved);
    EXPECT_THAT(canonical.string(), StartsWith(root.string() + "/")) << *saved;
    EXPECT_EQ(readFile(canonical), "content");
    // Every level under the folder is one safe part: no level escapes or vanishes.
    const fs::path relative = canonical.lexically_relative(root);
    EXPECT_EQ(std::distance(relative.begin(), relative.end()),
              static_cast<long>(c.parts.size()) + 2)
        << relative;
  }
  // Nothing was written next to the Documents folder.
  std::vector<fs::path> outside;
  for (const auto& entry : fs::directory_iterator(root_)) outside.push_back(entry.path());
  EXPECT_EQ(outside, std::vector<fs::path>{documents_});
}

TEST_F(DeliverablesTest, SymbolicLinksLeadingOutAreRefused) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  ASSERT_TRUE(deliverablesDir(options_).ok());
  fs::create_directory_symlink(elsewhere, dir() + "/Linked Patient");

  Result<std::string> saved = save({"Linked Patient", "visit-1"}, "note.pdf");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().code, ErrorCode::kPermissionDenied);
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // A link planted where the file would go is never followed: the save moves on to v2.
  fs::create_directories(dir() + "/P/v1");
  fs::create_symlink(elsewhere / "target.pdf", dir() + "/P/v1/note.pdf");
  Result<std::string> next = save({"P"}, "note.pdf");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, dir() + "/P/v2/note.pdf");
  EXPECT_FALSE(fs::exists(elsewhere / "target.pdf"));

  // A link inside the folder that stays inside it is fine.
  fs::create_directories(dir() + "/Real");
  fs::create_directory_symlink(dir() + "/Real", dir() + "/Alias");
  EXPECT_TRUE(save({"Alias"}, "note.pdf").ok());
}

TEST_F(DeliverablesTest, FailuresAreReportedNotHidden) {
  // The deliverables folder is taken by a file.
  fs::create_directories(documents_);
  std::ofstream(documents_ / "Quillon") << "not a folder";
  Result<std::string> saved = save({"P"}, "note.pdf");
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error().message, HasSubstr("Quillon"));

  // A patient folder name taken by a file.
  fs::remove(documents_ / "Quillon");
  ASSERT_TRUE(deliverablesDir(options_).ok());
  std::ofstream(dir() + "/P") << "file";
  EXPECT_FALSE(save({"P"}, "note.pdf").ok());
}

TEST_F(DeliverablesTest, DocumentsFolderComesFromTheOverrideThenTheEnvironment) {
  Result<std::string> explicit_dir = deliverablesDir(options_);
  ASSERT_TRUE(explicit_dir.ok());
  EXPECT_EQ(*explicit_dir, documents_.string() + "/Quillon");
  EXPECT_TRUE(fs::is_directory(*explicit_dir));

  const fs::path from_env = root_ / "EnvDocs";
  setenv("QUILLON_DOCUMENTS_DIR", from_env.c_str(), 1);
  Result<std::string> env_dir = deliverablesDir();
  unsetenv("QUILLON_DOCUMENTS_DIR");
  ASSERT_TRUE(env_dir.ok());
  EXPECT_EQ(*env_dir, from_env.string() + "/Quillon");
  EXPECT_TRUE(fs::is_directory(*env_dir));

  // No override, no home folder and no xdg-user-dir: the folder is unknown.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  unsetenv("HOME");
  setenv("PATH", (root_ / "empty-bin").c_str(), 1);
  Result<std::string> unknown = deliverablesDir();
  if (!home.empty()) setenv("HOME", home.c_str(), 1);
  setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "unknown path");
}

TEST_F(DeliverablesTest, RevealOpensTheFolderWithoutAShell) {
  fs::create_directories(root_);
  const fs::path log = root_ / "opened.txt";
  const fs::path opener = root_ / "fake-opener";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << log.string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);

  Result<std::string> saved = save({"Name; rm -rf ~", "visit-1"}, "$(touch x).pdf");
  ASSERT_TRUE(saved.ok());
  ASSERT_TRUE(revealInFolder(*saved, {opener.string()}).ok());
  for (int i = 0; i < 200 && !fs::exists(log); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // One argument, the folder itself, passed through untouched.
  EXPECT_EQ(readFile(log), "1|" + dir() + "/Name; rm -rf ~/visit-1/v1");

  // A missing opener is reported, never fatal.
  Status missing = revealInFolder(*saved, {(root_ / "no-such-opener").string()});
  EXPECT_FALSE(missing.ok());

  // An opener that finds no file manager fails at once, and the caller hears of it; one that
  // is still busy when the wait ends counts as having opened the folder.
  const fs::path failing = root_ / "failing-opener";
  std::ofstream(failing) << "#!/bin/sh\nexit 3\n";
  fs::permissions(failing, fs::perms::owner_all);
  Status failed = revealInFolder(*saved, {failing.string()});
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error().message, HasSubstr("ended with status 3"));
  const fs::path slow = root_ / "slow-opener";
  std::ofstream(slow) << "#!/bin/sh\nsleep 1\n";
  fs::permissions(slow, fs::perms::owner_all);
  EXPECT_TRUE(revealInFolder(*saved, {slow.string(), 100}).ok());
}

}  // namespace
}  // namespace quillon
