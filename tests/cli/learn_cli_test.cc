// quillon learn: the template learned from note files, with unreadable files reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/common/json.h"
#include "core/format/template.h"
#include "tests/cli/cli_runner.h"

namespace quillon {
namespace {

using cli_test::runQuillon;

// Runs the learn command over sample notes from the source tree and checks the template or
// explanation it prints. Without --explain the output is template JSON, which is parsed back and
// inspected; with it the output is readable text, matched by its opening words and by phrases.
// Unreadable files are reported on standard error, and the run fails only when no note is left to
// learn from.
const std::string kSamples = std::string(QUILLON_SOURCE_DIR) + "/web/public/samples/";

TEST(LearnCommand, LearnsFromReadableFilesAndReportsTheOthers) {
  const std::filesystem::path picture =
      std::filesystem::temp_directory_path() / "quillon-learn-cli-scan.png";
  {
    // The inner block closes the stream, so the bytes are on disk before the program opens the
    // file.
    std::ofstream out(picture, std::ios::binary);
    out << "\x89PNG\r\n\x1a\n not a note";
  }
  const auto run = runQuillon({"learn", kSamples + "fallowmere-note-1.docx", picture.string(),
                               kSamples + "fallowmere-note-3.txt"});
  // Removed before the first assertion, since a failing ASSERT would return early and leave the
  // file behind.
  std::filesystem::remove(picture);
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  // One line for the picture, starting with its name; the notes are still learned.
  EXPECT_THAT(run.err, ::testing::StartsWith("quillon-learn-cli-scan.png: "));
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  const Result<Template> learned = parseTemplate(run.out);
  ASSERT_TRUE(learned.ok()) << learned.error().message;
  // The picture was the second of three arguments but leaves no gap here, so the third file is
  // found at index 1.
  ASSERT_EQ(learned->learnedFrom.size(), 2u);
  EXPECT_EQ(learned->learnedFrom[1].name, "fallowmere-note-3.txt");
  EXPECT_EQ(learned->sections.size(), 7u);
  EXPECT_THAT(learned->warnings,
              ::testing::ElementsAre(
                  "Learned from 2 notes. Three gives a steadier read of your format."));
}

TEST(LearnCommand, ExplainNamesTheLinesWeighedAsHeadings) {
  const std::string layout = std::string(QUILLON_TEST_DATA) + "/layouts/running-text/";
  const auto run = runQuillon({"learn", "--explain", layout + "note-1.txt", layout + "note-2.txt",
                               layout + "note-3.txt"});
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  EXPECT_THAT(run.out, ::testing::StartsWith("No repeated headings were found."));
  EXPECT_THAT(run.out, ::testing::HasSubstr("Sections: none found.\n"));
  // The line occurs in all three notes and is still turned down, so repetition alone does not make
  // a heading: its form or its wording must support it too.
  EXPECT_THAT(run.out, ::testing::HasSubstr(
                           "  \"Today's visit\" (3 of 3 notes): stands on its own line but is not "
                           "in capitals, bold, numbered or followed by a colon, and names no kind "
                           "of section\n"));

  // The counterpart to the case above: a Word, a PDF and a text note together yield named
  // sections, each with its kind in brackets.
  const auto samples = runQuillon({"learn", "--explain", kSamples + "fallowmere-note-1.docx",
                                   kSamples + "fallowmere-note-2.pdf",
                                   kSamples + "fallowmere-note-3.txt"});
  ASSERT_TRUE(samples.exitedWith(0)) << samples.err;
  EXPECT_THAT(samples.out, ::testing::StartsWith("Sections: REASON FOR VISIT (complaint), "));
}

TEST(LearnCommand, NothingReadableFails) {
  const auto run = runQuillon({"learn", kSamples + "no-such-note.pdf"});
  EXPECT_TRUE(run.exitedWith(1));
  // The command was given a full path, but the message begins with the file name alone.
  EXPECT_THAT(run.err, ::testing::StartsWith("no-such-note.pdf: "));
  EXPECT_TRUE(run.out.empty());
}

}  // namespace
}  // namespace quillon
