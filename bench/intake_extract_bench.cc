// Reading the synthetic note corpus made by tools/intake_corpus.py: 200 PDFs and 200 Word
// files, each iteration reading all of them with one set of libraries, as a batch import does.
// The corpus folder is $QUILLON_INTAKE_CORPUS, else build/intake-corpus in the source tree.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/intake/batch.h"
#include "core/intake/extract.h"

namespace {

namespace fs = std::filesystem;

struct File {
  std::string name;
  std::string bytes;
};

std::vector<File> corpus(const std::string& kind) {
  const char* env = std::getenv("QUILLON_INTAKE_CORPUS");
  const fs::path root = env ? fs::path(env) : fs::path(QUILLON_SOURCE_DIR) / "build" / "intake-corpus";
  std::vector<File> files;
  if (!fs::is_directory(root / kind)) return files;
  for (const auto& entry : fs::directory_iterator(root / kind)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files.push_back({entry.path().filename().string(),
                     std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
  }
  return files;
}

void extractAll(benchmark::State& state, const std::string& kind) {
  const std::vector<File> files = corpus(kind);
  if (files.empty()) {
    state.SkipWithError("no corpus: run tools/intake_corpus.py build/intake-corpus");
    return;
  }
  quillon::DocumentLibraries libraries;
  size_t lines = 0;
  for (auto _ : state) {
    for (const File& file : files) {
      auto document = quillon::extractDocument(file.name, file.bytes, libraries);
      if (document.ok()) lines += document->lines.size();
    }
  }
  benchmark::DoNotOptimize(lines);
  state.counters["files"] = static_cast<double>(files.size());
}

// The same corpus through the batch reader, as the archive import and `quillon extract` read
// it: on a few worker threads (one per processor, at most four), results in input order.
void extractAllThreaded(benchmark::State& state, const std::string& kind) {
  const std::vector<File> files = corpus(kind);
  if (files.empty()) {
    state.SkipWithError("no corpus: run tools/intake_corpus.py build/intake-corpus");
    return;
  }
  std::vector<quillon::NoteFile> notes;
  for (const File& file : files) notes.push_back({file.name, file.bytes});
  quillon::DocumentLibraries libraries;
  size_t lines = 0;
  for (auto _ : state) {
    quillon::extractDocuments(
        notes.size(), [&](size_t index) -> quillon::Result<quillon::NoteFile> { return notes[index]; },
        [&](size_t, quillon::Result<quillon::ExtractedDocument> document) {
          if (document.ok()) lines += document->lines.size();
        },
        libraries);
  }
  benchmark::DoNotOptimize(lines);
  state.counters["files"] = static_cast<double>(files.size());
}

void BM_ExtractPdfCorpus(benchmark::State& state) { extractAll(state, "pdf"); }
void BM_ExtractPdfCorpusThreaded(benchmark::State& state) { extractAllThreaded(state, "pdf"); }
void BM_ExtractDocxCorpusThreaded(benchmark::State& state) { extractAllThreaded(state, "docx"); }
void BM_ExtractDocxCorpus(benchmark::State& state) { extractAll(state, "docx"); }
void BM_ExtractTextCorpus(benchmark::State& state) { extractAll(state, "txt"); }

// The line builder alone, on words already read: the part of PDF reading that is ours.
void BM_PdfLinesOnly(benchmark::State& state) {
  const std::vector<File> files = corpus("pdf");
  if (files.empty()) {
    state.SkipWithError("no corpus: run tools/intake_corpus.py build/intake-corpus");
    return;
  }
  quillon::DocumentLibraries libraries;
  std::vector<std::vector<quillon::PdfPage>> documents;
  for (const File& file : files) {
    auto pages = quillon::readPdfPages(file.bytes, libraries);
    if (pages.ok()) documents.push_back(std::move(*pages));
  }
  for (auto _ : state) {
    for (const auto& pages : documents) benchmark::DoNotOptimize(quillon::pdfLines(pages));
  }
}

BENCHMARK(BM_ExtractPdfCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractPdfCorpusThreaded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractDocxCorpusThreaded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractDocxCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractTextCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfLinesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
