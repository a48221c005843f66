// Learning a format from the three shipped sample notes, already read into lines: the work the
// your-format screen waits on after the files are read.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/format/learner.h"
#include "core/intake/note_files.h"

namespace quillon {
namespace {

std::vector<ExtractedDocument> sampleNotes() {
  DocumentLibraries libraries;
  const std::string folder = std::string(QUILLON_SOURCE_DIR) + "/web/public/samples/";
  return readNoteFilePaths({folder + "fallowmere-note-1.docx", folder + "fallowmere-note-2.pdf",
                            folder + "fallowmere-note-3.txt"},
                           libraries)
      .notes;
}

void BM_LearnFormatFromSampleNotes(benchmark::State& state) {
  const std::vector<ExtractedDocument> notes = sampleNotes();
  if (notes.size() != 3) {
    state.SkipWithError("the sample notes could not be read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(learnFormat(notes));
}
BENCHMARK(BM_LearnFormatFromSampleNotes)->Unit(benchmark::kMicrosecond);

// The format screen learns once and keeps the lines weighed as headings as it goes, instead of
// learning a second time when no section was found: what keeping them costs every upload.
void BM_LearnFormatKeepingTheLinesWeighed(benchmark::State& state) {
  const std::vector<ExtractedDocument> notes = sampleNotes();
  if (notes.size() != 3) {
    state.SkipWithError("the sample notes could not be read");
    return;
  }
  std::vector<ConsideredLine> considered;
  for (auto _ : state) {
    considered.clear();
    benchmark::DoNotOptimize(learnFormat(notes, &considered));
  }
}
BENCHMARK(BM_LearnFormatKeepingTheLinesWeighed)->Unit(benchmark::kMicrosecond);

// A layout the learner has to work harder for: Title Case headings without a colon, a bold
// letterhead and a varying note title above the patient details, a name-only sign-off.
void BM_LearnFormatFromTitleCaseLayout(benchmark::State& state) {
  DocumentLibraries libraries;
  const std::string folder = std::string(QUILLON_SOURCE_DIR) + "/tests/layouts/title-case-chiro-docs/";
  const std::vector<ExtractedDocument> notes =
      readNoteFilePaths({folder + "note-1.docx", folder + "note-2.pdf", folder + "note-3.txt"}, libraries)
          .notes;
  if (notes.size() != 3) {
    state.SkipWithError("the layout's notes could not be read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(learnFormat(notes));
}
BENCHMARK(BM_LearnFormatFromTitleCaseLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillon
