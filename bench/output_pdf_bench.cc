// renderNotePdf on a realistic three-page visit note (header, nine sections with bulleted and
// numbered lists, sign-off, approved plan, finalization line). Target: at most 2 ms per note.
// bench/output_pdf_peer.sh renders the same note with a JavaScript PDF library for comparison.
#include <benchmark/benchmark.h>

#include "core/output/note_pdf.h"
#include "tests/output/note_fixture.h"

namespace {

const char* const kNotePath = QUILLON_SOURCE_DIR "/tests/output/three_page_note.json";

void BM_RenderNotePdfThreePages(benchmark::State& state) {
  const quillon::NoteDocument doc = quillon::testing::loadNoteDocument(kNotePath);
  size_t bytes = 0;
  for (auto _ : state) {
    quillon::Result<std::string> pdf = quillon::renderNotePdf(doc);
    if (!pdf.ok()) {
      state.SkipWithError(pdf.error().message.c_str());
      return;
    }
    bytes = pdf->size();
    benchmark::DoNotOptimize(pdf);
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderNotePdfThreePages)->Unit(benchmark::kMicrosecond);

// Text preparation alone: safe text and wrapping of every body of the note.
void BM_WrapNoteBodies(benchmark::State& state) {
  const quillon::NoteDocument doc = quillon::testing::loadNoteDocument(kNotePath);
  for (auto _ : state) {
    for (const auto& section : doc.sections) {
      benchmark::DoNotOptimize(quillon::wrapText(quillon::pdfSafeText(section.body),
                                                 quillon::PdfFont::kTimesRoman, 11));
    }
  }
}
BENCHMARK(BM_WrapNoteBodies)->Unit(benchmark::kMicrosecond);

}  // namespace
