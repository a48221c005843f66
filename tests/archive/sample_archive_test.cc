// The sample archive shipped with the application reads as the two patients it was made for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/common/json.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string instead of an error, so a missing sample
// shows up only in the checks that follow. Binary mode hands the bytes over as they are stored.
std::string readWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(SampleArchiveTest, TwoPatientsOneReprint) {
  const fs::path folder = fs::path(QUILLON_SOURCE_DIR) / "web" / "public" / "samples" / "archive";
  auto index = parseJson(readWhole(folder / "index.json"));
  ASSERT_TRUE(index.ok());
  ASSERT_EQ(index->size(), 8u);
  // Uploaded as the screen uploads them: bare names, bytes in hand.
  std::vector<ArchiveFile> files;
  // The names are taken in the order the index lists them, which need not be the order in which a
  // folder is walked.
  for (const Json& name : *index) {
    files.push_back(
        {name.get<std::string>(), std::nullopt, readWhole(folder / name.get<std::string>())});
  }
  // And as a picked folder: the reprint must still be the one reported as repeating.
  const ArchiveSelection picked = collectArchiveFiles({folder});
  ASSERT_TRUE(picked.errors.empty());
  // The folder also holds index.json, yet the count must equal the eight names listed in it.
  ASSERT_EQ(picked.files.size(), 8u);
  const std::vector<ArchiveFile>* ways[] = {&files, &picked.files};
  for (const std::vector<ArchiveFile>* way : ways) {
    SCOPED_TRACE(way == &files ? "uploaded" : "folder");
    // Fresh libraries for each way keep the second reading from leaning on anything the first one
    // left behind.
    DocumentLibraries libraries;
    const ArchiveRead read = readArchiveFiles(*way, libraries);
    // The message is evaluated only when the check fails, that is when there is an error, so
    // front() has an element to return.
    EXPECT_TRUE(read.errors.empty()) << read.errors.front();
    const ArchiveGrouping grouping = groupPastNotes(read.parsed, {}, {});
    EXPECT_TRUE(grouping.unmatched.empty());
    ASSERT_EQ(grouping.groups.size(), 2u);

    const ImportGroup& brannock = grouping.groups[0];
    EXPECT_EQ(brannock.name, "Liesel Brannock");
    // Four notes and one repeat here, with three notes in the other group, account for all eight
    // files.
    EXPECT_EQ(brannock.notes.size(), 4u);
    ASSERT_EQ(brannock.duplicates.size(), 1u);
    // In byte order '-' comes before '.', so the copy's name sorts ahead of the original's. A list
    // in name order would offer the copy first, and the copy must still be the one reported.
    EXPECT_EQ(brannock.duplicates[0].file, "brannock-2026-07-06-export-copy.txt");
    EXPECT_EQ(brannock.duplicates[0].of, "brannock-2026-07-06.txt");

    const ImportGroup& thornbury = grouping.groups[1];
    EXPECT_EQ(thornbury.name, "Tamsin Thornbury");
    EXPECT_EQ(thornbury.dob, std::nullopt);
    EXPECT_TRUE(thornbury.duplicates.empty());
    std::vector<std::string> dates;
    for (const ParsedNote& note : thornbury.notes) dates.push_back(note.date.value_or(""));
    EXPECT_EQ(dates, (std::vector<std::string>{"2026-04-20", "2026-05-11", "2026-06-01"}));
    // This walks the parsed notes rather than the groups, so the reprint has to yield measures
    // too.
    for (const ParsedNote& note : read.parsed) {
      EXPECT_FALSE(note.measures.empty()) << note.file;
    }
  }
}

}  // namespace
}  // namespace quillon
