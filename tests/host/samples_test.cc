#include "host/content/samples.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/content/content.h"

namespace quillon {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;

ContentReader readerOf(std::map<std::string, std::string, std::less<>> files) {
  return [files = std::move(files)](std::string_view path) -> Result<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return notFound("no embedded file " + std::string(path));
    return it->second;
  };
}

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

  content.erase("/samples/fallowmere-note-2.pdf");
  auto missing = loadSampleNotes(readerOf(content));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ErrorCode::kInternal);
  EXPECT_THAT(missing.error().message, HasSubstr("fallowmere-note-2.pdf"));
}

// The web content links to the samples by these names; a content build that dropped one would
// leave the your-format and import screens with a dead button.
TEST(SampleFilesTest, TheEmbeddedContentCarriesEveryListedSample) {
  if (findContent("/samples/fallowmere-note-1.docx") == nullptr) {
    GTEST_SKIP() << "this build embeds the placeholder page, not the web content";
  }
  auto notes = loadSampleNotes();
  ASSERT_TRUE(notes.ok()) << notes.error().message;
  EXPECT_EQ((*notes)[1].bytes.substr(0, 5), "%PDF-");
  if (findContent("/samples/archive/index.json") == nullptr) {
    GTEST_SKIP() << "this web build predates the sample archive";
  }
  auto archive = loadSampleArchive();
  ASSERT_TRUE(archive.ok()) << archive.error().message;
  EXPECT_EQ(archive->size(), 8u);
}

}  // namespace
}  // namespace quillon
