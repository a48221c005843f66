// Finding the note files of a chosen folder and reading them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/intake/batch.h"
#include "tests/records/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Builds small folder trees in a temporary directory and checks which files collectArchiveFiles
// selects, then how readArchiveFiles turns files into parsed notes and errors. The two steps meet
// in ArchiveFile, which carries a display path and either a path on disk or the content itself.
// Missing parent folders are created before writing, because an ofstream does not create them, and
// binary mode keeps line endings as given.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> paths(const ArchiveSelection& selection) {
  std::vector<std::string> out;
  for (const ArchiveFile& f : selection.files) out.push_back(f.path);
  return out;
}

TEST(CollectArchiveFilesTest, WalksTheFolderWithoutLeavingIt) {
  TempDir dir;
  const fs::path folder = dir.path() / "archive";
  const fs::path outside = dir.path() / "elsewhere";
  write(folder / "b.TXT", "Patient: B One");
  write(folder / "b-reprint.txt", "Patient: B One");
  write(folder / "2026" / "a.pdf", "%PDF-1.4 broken");
  write(folder / "2026" / "deep" / "c.md", "Patient: C One");
  write(folder / "notes.docx.bak", "x");
  write(folder / "image.png", "x");
  write(outside / "secret.txt", "Patient: Someone Else");
  fs::create_directories(outside / "more");
  write(outside / "more" / "other.txt", "Patient: Someone Else");
  // This link and dir-out lead out of the chosen folder and must add nothing, while link-in.txt
  // stays inside and is listed under its own name. The loop link points back at the folder, so
  // following it would list the same files again and again.
  fs::create_symlink(outside / "secret.txt", folder / "link-out.txt");
  fs::create_directory_symlink(outside / "more", folder / "dir-out");
  fs::create_directory_symlink(folder, folder / "2026" / "loop");
  fs::create_symlink(folder / "b.TXT", folder / "link-in.txt");

  const ArchiveSelection selection = collectArchiveFiles({folder});
  EXPECT_TRUE(selection.errors.empty());
  // Plain byte order would put b-reprint.txt before b.TXT, since '-' is below '.'; the expected
  // order is the other way round.
  EXPECT_EQ(paths(selection), (std::vector<std::string>{"2026/a.pdf", "2026/deep/c.md", "b.TXT",
                                                        "b-reprint.txt", "link-in.txt"}));

  // A file named on its own is taken under its bare name; an empty folder and a missing path
  // are reported.
  fs::create_directories(dir.path() / "empty" / "sub");
  // The folder does hold a file, but not of an accepted type, so it is reported like an empty one.
  write(dir.path() / "empty" / "sub" / "readme.rtf", "x");
  const ArchiveSelection mixed =
      collectArchiveFiles({outside / "secret.txt", dir.path() / "empty", dir.path() / "missing"});
  EXPECT_EQ(paths(mixed), (std::vector<std::string>{"secret.txt"}));
  ASSERT_EQ(mixed.errors.size(), 2u);
  EXPECT_EQ(mixed.errors[0], (dir.path() / "empty").string() + ": " + std::string(kNoArchiveFiles));
  EXPECT_EQ(mixed.errors[1].rfind((dir.path() / "missing").string() + ": ", 0), 0u);
}

TEST(ReadArchiveFilesTest, ReadsInOrderAndReportsBadFiles) {
  TempDir dir;
  write(dir.path() / "sub" / "Doe_Jane_2026-04-20.txt", "Pain 3/10.\r\n");
  std::vector<ArchiveFile> files;
  files.push_back(
      {"sub/Doe_Jane_2026-04-20.txt", dir.path() / "sub" / "Doe_Jane_2026-04-20.txt", ""});
  files.push_back({"broken.pdf", std::nullopt, "%PDF-1.4 not really"});
  files.push_back({"gone.txt", dir.path() / "gone.txt", ""});
  files.push_back({"upload.txt", std::nullopt, "Patient: Mary Major\nDate: 2026-01-02\n"});
  // A sent file meets the same limit as one read from disk.
  files.push_back({"scan.txt", std::nullopt, std::string(kMaxNoteFileBytes + 1, 'a')});
  std::vector<size_t> progress;
  // The callback packs both counts into one number: with five files the first call gives 1 * 10 +
  // 5 = 15 and the last 55, files that fail included. The temporary DocumentLibraries lives until
  // this full expression ends, which covers the call.
  const ArchiveRead read = readArchiveFiles(
      files, *std::make_unique<DocumentLibraries>(),
      {.progress = [&](size_t done, size_t total) { progress.push_back(done * 10 + total); }});
  ASSERT_EQ(read.parsed.size(), 2u);
  EXPECT_EQ(read.parsed[0].file, "sub/Doe_Jane_2026-04-20.txt");
  // The text names no patient and no date, so both come from the file name.
  EXPECT_EQ(read.parsed[0].patientName, "Jane Doe");
  EXPECT_EQ(read.parsed[0].date, "2026-04-20");
  EXPECT_EQ(read.parsed[0].text, "Pain 3/10.\n");
  EXPECT_EQ(read.parsed[1].patientName, "Mary Major");
  ASSERT_EQ(read.errors.size(), 3u);
  EXPECT_EQ(read.errors[0].rfind("broken.pdf: ", 0), 0u);
  EXPECT_EQ(read.errors[1].rfind("gone.txt: ", 0), 0u);
  EXPECT_EQ(read.errors[2], "scan.txt: " + tooLargeNoteFile().message);
  EXPECT_EQ(progress, (std::vector<size_t>{15, 25, 35, 45, 55}));
}

}  // namespace
}  // namespace quillon
