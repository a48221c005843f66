/*
 * Tests the loaders of the sample notes and the sample archive against three sources of files:
 * maps in memory, the source tree and the content embedded in the build. The in-memory cases pin
 * down order, file names and errors, with a reader function standing between loader and storage.
 * The source-tree case carries the loaded archive on through reading and grouping, to show that
 * the files still produce the patients they were made for. The embedded case checks that the build
 * carries the files, and skips what a given build does not hold.
 */
#include "host/content/samples.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "core/archive/archive.h"
#include "core/intake/extract.h"
#include "host/content/content.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The returned reader owns the map, so it can outlive the caller's copy. std::less<> allows a
// lookup by string_view without building a string first.
ContentReader readerOf(std::map<std::string, std::string, std::less<>> files) {
  return [files = std::move(files)](std::string_view path) -> Result<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return notFound("no embedded file " + std::string(path));
    return it->second;
  };
}

// The index puts b.txt before a.pdf, the reverse of the map's sorted order, so a loader that
// sorted the names would fail. Names come back without their folder.
TEST(SampleArchiveTest, ReadsTheListedFilesInIndexOrder) {
  auto files = loadSampleArchive(readerOf({
      {"/samples/archive/index.json", R"(["b.txt", "a.pdf"])"},
      {"/samples/archive/a.pdf", "%PDF-"},
      {"/samples/archive/b.txt", "note b"},
      {"/samples/archive/unlisted.txt", "left out"},
  }));
  ASSERT_TRUE(files.ok()) << files.error().message;
  EXPECT_THAT(*files, ElementsAre(Field(&SampleFile::name, "b.txt"), Field(&SampleFile::name, "a.pdf")));
  EXPECT_EQ((*files)[0].bytes, "note b");
}

// The reader answers a gap with notFound, yet the loader must report kInternal: the files ship
// with the program, so the caller did nothing wrong. The message has to name the file or say what
// is wrong with the index.
TEST(SampleArchiveTest, AGapInTheShippedArchiveIsAnInternalFaultNamingTheFile) {
  struct Case {
    const char* what;
    std::map<std::string, std::string, std::less<>> files;
    const char* messagePart;
  } cases[] = {
      {"no index", {}, "/samples/archive/index.json"},
      {"index not JSON", {{"/samples/archive/index.json", "[\"a.txt\""}}, "not a JSON array"},
      {"index an object", {{"/samples/archive/index.json", R"({"a":1})"}}, "not a JSON array"},
      {"listed file missing",
       {{"/samples/archive/index.json", R"(["a.txt", "gone.txt"])"}, {"/samples/archive/a.txt", "a"}},
       "/samples/archive/gone.txt"},
      // The index names files inside the archive folder, nothing beyond it.
      {"path in index",
       {{"/samples/archive/index.json", R"(["../fallowmere-note-3.txt"])"},
        {"/samples/fallowmere-note-3.txt", "x"}},
       "not a file name"},
      {"number in index", {{"/samples/archive/index.json", "[1]"}}, "not a file name"},
  };
  for (const Case& c : cases) {
    auto files = loadSampleArchive(readerOf(c.files));
    ASSERT_FALSE(files.ok()) << c.what;
    EXPECT_EQ(files.error().code, ErrorCode::kInternal) << c.what;
    EXPECT_THAT(files.error().message, HasSubstr(c.messagePart)) << c.what;
  }
}

TEST(SampleNotesTest, ReadsTheThreeNotesInOrderAndFailsOnAMissingOne) {
  std::map<std::string, std::string, std::less<>> content = {
      {"/samples/fallowmere-note-1.docx", "1"},
      {"/samples/fallowmere-note-2.pdf", "2"},
      {"/samples/fallowmere-note-3.txt", "3"},
  };
  auto files = loadSampleNotes(readerOf(content));
  ASSERT_TRUE(files.ok());
  EXPECT_THAT(*files, ElementsAre(Field(&SampleFile::name, "fallowmere-note-1.docx"),
                                  Field(&SampleFile::name, "fallowmere-note-2.pdf"),
                                  Field(&SampleFile::name, "fallowmere-note-3.txt")));
  EXPECT_EQ((*files)[2].bytes, "3");

  // readerOf took its own copy of the map, so this erase affects the second load alone. One
  // missing note must fail the whole load, not shorten the list.
  content.erase("/samples/fallowmere-note-2.pdf");
  auto missing = loadSampleNotes(readerOf(content));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ErrorCode::kInternal);
  EXPECT_THAT(missing.error().message, HasSubstr("fallowmere-note-2.pdf"));
}

// The product's sample files as they are in the source tree (the web build copies them into
// the content unchanged).
Result<std::string> readPublicFile(std::string_view path) {
  // The leading slash is cut off because appending an absolute path would replace the source
  // folder instead of extending it. The path must therefore not be empty. Binary mode keeps the
  // Word and PDF bytes unchanged.
  std::ifstream in(std::filesystem::path(QUILLON_SOURCE_DIR) / "web" / "public" /
                       std::string(path.substr(1)),
                   std::ios::binary);
  if (!in) return notFound("no file " + std::string(path));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The import screen's demonstration rests on these eight files: one patient whose reprinted
// note is recognised, and one whose name and dates come from the file names only.
TEST(SampleArchiveTest, TheShippedArchiveGroupsIntoTwoPatientsWithOneReprint) {
  auto files = loadSampleArchive(readPublicFile);
  ASSERT_TRUE(files.ok()) << files.error().message;
  ASSERT_EQ(files->size(), 8u);
  std::vector<ArchiveFile> picked;
  for (const SampleFile& file : *files) picked.push_back({file.name, std::nullopt, file.bytes});
  DocumentLibraries libraries;
  const ArchiveRead read = readArchiveFiles(picked, libraries);
  // Checked before grouping, so a file that could not be read is reported as such and not as a
  // wrong count later.
  EXPECT_THAT(read.errors, IsEmpty());
  const ArchiveGrouping grouping = groupPastNotes(read.parsed, {}, {});
  EXPECT_THAT(grouping.unmatched, IsEmpty());
  // The eight files divide into four notes and one reprint in the first group and three notes in
  // the second. The size is asserted because the groups are indexed below.
  ASSERT_EQ(grouping.groups.size(), 2u);

  const ImportGroup& brannock = grouping.groups[0];
  EXPECT_EQ(brannock.name, "Liesel Brannock");
  EXPECT_EQ(brannock.dob, "1979-03-14");
  ASSERT_EQ(brannock.notes.size(), 4u);
  const char* brannockDates[] = {"2026-05-04", "2026-05-18", "2026-06-08", "2026-07-06"};
  // Compares by position, so the notes must also come in date order.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(brannock.notes[i].date, brannockDates[i]) << brannock.notes[i].file;
    EXPECT_EQ(brannock.notes[i].dob, "1979-03-14") << brannock.notes[i].file;
    // Every note carries values for the trend, read from Word and PDF alike.
    EXPECT_GE(brannock.notes[i].measures.size(), 7u) << brannock.notes[i].file;
  }
  // The reprint is listed apart from the notes and points to the file it repeats, so it does not
  // count as a fifth visit.
  ASSERT_EQ(brannock.duplicates.size(), 1u);
  EXPECT_EQ(brannock.duplicates[0].file, "brannock-2026-07-06-export-copy.txt");
  EXPECT_EQ(brannock.duplicates[0].of, "brannock-2026-07-06.txt");
  EXPECT_THAT(brannock.undated, IsEmpty());

  const ImportGroup& thornbury = grouping.groups[1];
  EXPECT_EQ(thornbury.name, "Tamsin Thornbury");
  // No birth date is found for this group, and it must stay empty rather than be filled with a
  // guess.
  EXPECT_EQ(thornbury.dob, std::nullopt);
  ASSERT_EQ(thornbury.notes.size(), 3u);
  EXPECT_EQ(thornbury.notes[0].date, "2026-04-20");
  EXPECT_EQ(thornbury.notes[2].date, "2026-06-01");
  EXPECT_THAT(thornbury.duplicates, IsEmpty());
  // Name and date come from the file name alone: the text has no patient line and no dates.
  for (const ParsedNote& note : thornbury.notes) {
    EXPECT_EQ(parseArchiveDate(note.text), std::nullopt) << note.file;
    EXPECT_EQ(note.text.find("Thornbury"), std::string::npos) << note.file;
  }
}

// The web content links to the samples by these names; a content build that dropped one would
// leave the your-format and import screens with a dead button.
TEST(SampleFilesTest, TheEmbeddedContentCarriesEveryListedSample) {
  if (findContent("/samples/fallowmere-note-1.docx") == nullptr) {
    GTEST_SKIP() << "this build embeds the placeholder page, not the web content";
  }
  // Called without a reader, unlike in the tests above, so the loader uses its default source.
  auto notes = loadSampleNotes();
  ASSERT_TRUE(notes.ok()) << notes.error().message;
  // The second note is the PDF; its first bytes show that real file content arrived and not just
  // an entry with the right name.
  EXPECT_EQ((*notes)[1].bytes.substr(0, 5), "%PDF-");
  // Placed after the note checks, so those still run on a build without the archive.
  if (findContent("/samples/archive/index.json") == nullptr) {
    GTEST_SKIP() << "this web build predates the sample archive";
  }
  auto archive = loadSampleArchive();
  ASSERT_TRUE(archive.ok()) << archive.error().message;
  EXPECT_EQ(archive->size(), 8u);
}

}  // namespace
}  // namespace quillon
