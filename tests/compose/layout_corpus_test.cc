// The layouts practices really write, each learned from three of its notes and then used to
// compose one dictation. Every folder of tests/layouts/ is one layout: its notes (some as Word
// and PDF), and in expected.json what learning them must give — the sections with their roles,
// the heading style, the header, the sign-off and the warnings — and the lines the composed
// note must begin with, in order. Adding a layout is adding a folder.
//
// expected.json:
//   files         the notes in upload order; paths starting "web/" are taken from the source
//                 tree, others from the layout's folder
//   sections      [[heading, role], ...] in template order
//   headingStyle  the fields of the heading style to check
//   header        the template's header exactly as stored
//   signoff, warnings
//   considered    (optional) the start of each line `learnFormat` lists as weighed and rejected
//   composed      prefixes that lines of the composed plain text must start with, in order
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "core/compose/compose.h"
#include "core/format/learner.h"
#include "core/format/template.h"
#include "core/intake/note_files.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDictation =
    "This is Corwin Ashcombe, follow up for neck pain. He says the neck is about the same as last "
    "week, worse in the mornings. On exam, tenderness in the right upper trapezius. Treatment "
    "today, diversified adjustment to C5, C6 and T4, e-stim to the cervical paraspinals for 12 "
    "minutes. He tolerated it fine. Assessment, cervical sprain/strain, improving slowly. Plan, "
    "continue care 2 times a week for 4 weeks.";

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<fs::path> layoutFolders() {
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(fs::path(QUILLON_TEST_DATA) / "layouts"))
    if (entry.is_directory()) folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  return folders;
}

TEST(LayoutCorpus, HasTwelveLayoutsOrMore) { EXPECT_GE(layoutFolders().size(), 12u); }

TEST(LayoutCorpus, EachLayoutIsLearnedAndComposedAsWritten) {
  DocumentLibraries libraries;
  for (const fs::path& folder : layoutFolders()) {
    SCOPED_TRACE(folder.filename().string());
    const auto parsed = parseJson(readText(folder / "expected.json"));
    ASSERT_TRUE(parsed.ok()) << "expected.json is no JSON";
    const Json& expected = parsed.value();

    std::vector<std::string> paths;
    for (const Json& file : expected.at("files")) {
      const std::string name = file.get<std::string>();
      paths.push_back(name.starts_with("web/") ? std::string(QUILLON_SOURCE_DIR) + "/" + name
                                               : (folder / name).string());
    }
    const NoteFilesRead read = readNoteFilePaths(paths, libraries);
    ASSERT_TRUE(read.errors.empty()) << read.errors.front();

    std::vector<ConsideredLine> considered;
    const Template t = learnFormat(read.notes, &considered);
    const Json learned = templateToJson(t);

    Json sections = Json::array();
    for (const TemplateSection& s : t.sections) sections.push_back({s.heading, s.role});
    EXPECT_EQ(sections, expected.at("sections"));
    for (const auto& [field, value] : expected.at("headingStyle").items())
      EXPECT_EQ(learned.at("headingStyle").at(field), value) << "headingStyle." << field;
    EXPECT_EQ(learned.at("header"), expected.at("header"));
    EXPECT_EQ(learned.at("signoff"), expected.at("signoff"));
    EXPECT_EQ(learned.at("warnings"), expected.at("warnings"));
    if (expected.contains("considered")) {
      std::vector<std::string> texts;
      for (const ConsideredLine& line : considered) texts.push_back(line.text);
      for (const Json& wanted : expected.at("considered"))
        EXPECT_NE(std::find(texts.begin(), texts.end(), wanted.get<std::string>()), texts.end())
            << "not listed as considered: " << wanted.get<std::string>();
    }

    ComposeContext context;
    context.patientName = "Corwin Ashcombe";
    context.dob = "1979-04-12";
    context.dateOfService = "2026-09-21";
    context.visitNumber = 7;
    const ComposedNote note = composeNote(kDictation, t, context);
    const std::string text = renderNoteText(note, t.headingStyle.inlineBody);
    const std::vector<std::string> lines = splitLines(text);
    size_t at = 0;
    for (const Json& prefix : expected.at("composed")) {
      const std::string wanted = prefix.get<std::string>();
      while (at < lines.size() && !lines[at].starts_with(wanted)) ++at;
      EXPECT_LT(at, lines.size()) << "no line starting \"" << wanted << "\" in order in:\n" << text;
      if (at == lines.size()) break;
      ++at;
    }
  }
}

}  // namespace
}  // namespace quillon
