// Every value and every number said in a dictation is in the note written from it, with the
// same meaning: a property over two thousand generated dictations, in the plain layout, in the
// format learned from the three sample notes and in two formats that write values in other
// styles. The composer's own ledger is checked too: the note's numbers are exactly the cleaned
// dictation's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/compose/compose.h"
#include "core/compose/fidelity.h"
#include "core/format/learner.h"
#include "core/format/template.h"
#include "core/text/clean.h"
#include "core/text/ledger.h"
#include "tests/tools/dictation_generator.h"

namespace quillon {
namespace {

constexpr int kDictations = 2000;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

ExtractedDocument textNote(std::string name, const std::string& text) {
  ExtractedDocument doc;
  doc.name = std::move(name);
  doc.kind = DocumentKind::kText;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    doc.lines.push_back({text.substr(start, end == std::string::npos ? end : end - start),
                         std::nullopt});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return doc;
}

Template sampleNotesFormat() {
  const std::string source = std::string(QUILLON_SOURCE_DIR);
  const std::vector<std::string> paths = {source + "/tools/samples/source/fallowmere-note-1.txt",
                                          source + "/tools/samples/source/fallowmere-note-2.txt",
                                          source + "/web/public/samples/fallowmere-note-3.txt"};
  std::vector<ExtractedDocument> notes;
  for (const std::string& path : paths) {
    const std::string text = readFile(path);
    EXPECT_FALSE(text.empty()) << path;
    notes.push_back(textNote(path, text));
  }
  return learnFormat(notes);
}

// Compact spine letters with an "x", abbreviated motions, sides in words in parentheses after
// the motion, "=" and "degrees", lower case, and the vitals on one line joined by bars.
Template compactFormat() {
  Template t = plainLayout();
  RomStyle& rom = t.measureStyle.rom;
  rom.regionForm = RomRegionForm::kLetterX;
  rom.joiner = " ";
  rom.motionForm = RomMotionForm::kAbbr;
  rom.sidePos = RomSidePos::kAfterMotion;
  rom.sideForm = RomSideForm::kParenWord;
  rom.sep = " = ";
  rom.unit = " degrees";
  rom.caps = RomCaps::kLower;
  t.measureStyle.strength.pattern = "{Muscle} ({S}): {grade}/5";
  t.measureStyle.exemplar = {{"pain", "Pain: {v}/10"}, {"painq", "{q} {v}/10"},
                             {"bp", "BP {v}/{v2} mmHg"}, {"hr", "HR {v} bpm"},
                             {"ndi", "NDI: {v}%"}};
  t.measureStyle.layout = {{"objective", "inline"}, {"subjective", "inline"}};
  t.measureStyle.inlineJoin = {{"objective", " | "}, {"subjective", "; "}};
  return t;
}

// Side letters before the region, spine letters with a slash, a colon before the number, and
// every value its own bullet line.
Template letterFormat() {
  Template t = plainLayout();
  RomStyle& rom = t.measureStyle.rom;
  rom.regionForm = RomRegionForm::kLetter;
  rom.joiner = "/";
  rom.motionForm = RomMotionForm::kFull;
  rom.sidePos = RomSidePos::kBeforeRegion;
  rom.sideForm = RomSideForm::kLetter;
  rom.sep = ": ";
  rom.unit = "°";
  t.measureStyle.strength.pattern = "{S} {muscle} {grade}/5";
  t.measureStyle.exemplar = {{"pain", "pain {v}/10"}, {"spo2", "SpO2 {v}%"},
                             {"odi", "ODI {v}%"}};
  for (TemplateSection& section : t.sections)
    if (section.role == "objective") section.style = "bullets";
  t.measureStyle.layout = {{"objective", "list"}};
  return t;
}

struct Format {
  const char* name;
  Template tmpl;
};

TEST(ValueFidelity, EveryDictatedValueIsInTheNoteInEveryFormat) {
  const std::vector<Format> formats = {{"plain layout", plainLayout()},
                                       {"sample notes", sampleNotesFormat()},
                                       {"compact", compactFormat()},
                                       {"letters", letterFormat()}};
  ComposeContext context;
  context.patientName = "Corwin Ashcombe";
  context.dateOfService = "2026-09-21";
  context.visitNumber = 3;
  // QUILLON_FIDELITY_SEED tries other dictations when hunting.
  const char* seed = std::getenv("QUILLON_FIDELITY_SEED");
  testing::DictationGenerator generator(seed ? std::strtoull(seed, nullptr, 10) : 20);
  std::vector<std::string> dictations;
  for (int i = 0; i < kDictations; ++i) dictations.push_back(generator.next());

  // Failures printed in full per format; QUILLON_FIDELITY_SHOW raises it when hunting.
  const char* show = std::getenv("QUILLON_FIDELITY_SHOW");
  const int shown = show ? std::atoi(show) : 5;
  for (const Format& format : formats) {
    int values = 0;
    int numbers = 0;
    int failures = 0;
    for (const std::string& dictation : dictations) {
      const ComposedNote note = composeNote(dictation, format.tmpl, context);
      const FidelityReport report = checkValueFidelity(dictatedSide(note), writtenSide(note.sections));
      values += report.dictated;
      numbers += report.numbersSaid;
      // The ledger, counted independently of the report: every number of the cleaned
      // dictation, and no other, in the note's own text.
      std::vector<std::string> said;
      for (const SaidNumber& n : note.said) said.push_back(n.value);
      std::sort(said.begin(), said.end());
      std::vector<std::string> written = writtenSide(note.sections).numbers;
      std::sort(written.begin(), written.end());
      const std::vector<std::string> cleaned =
          numberMultiset(normalizeSpokenNumbers(removeFillers(dictation)));
      const bool ledger = said == written && said == cleaned;
      if (report.clean() && ledger) continue;
      if (++failures > shown) continue;
      std::string lines;
      for (const auto* list : {&report.missing, &report.changed, &report.added})
        for (const ValueDifference& d : *list) lines += "\n  " + d.change + ": " + d.text;
      if (!ledger) lines += "\n  the note's numbers are not the dictation's";
      ADD_FAILURE() << format.name << "\ndictation: " << dictation << "\nnote:\n"
                    << renderNoteText(note, false) << lines;
    }
    EXPECT_EQ(failures, 0) << format.name;
    // The generator is worth something only while it keeps producing values.
    EXPECT_GT(values, kDictations * 4) << format.name;
    EXPECT_GT(numbers, kDictations * 7) << format.name;
  }
}

}  // namespace
}  // namespace quillon
