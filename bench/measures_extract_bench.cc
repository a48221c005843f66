// extractMeasures on a realistic visit note of about 5 KB (subjective, vitals, cervical and
// lumbar range of motion in both notations, strength grades, pain scores, disability indices,
// girth and walking distance). Target: at most 150 µs per note on one core.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/measures/extract.h"

namespace {

std::string readNote() {
  std::ifstream file(QUILLON_SOURCE_DIR "/tests/measures/clinical_note.txt", std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

void BM_ExtractMeasuresClinicalNote(benchmark::State& state) {
  const std::string note = readNote();
  if (note.empty()) {
    state.SkipWithError("tests/measures/clinical_note.txt is missing");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillon::extractMeasures(note));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(note.size()));
}
BENCHMARK(BM_ExtractMeasuresClinicalNote)->Unit(benchmark::kMicrosecond);

// One dictated sentence, as the note composer runs it sentence by sentence.
void BM_ExtractMeasuresSentence(benchmark::State& state) {
  const std::string sentence = "Cervical ROM: flexion 40, extension 50, rotation to the left 60.";
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillon::extractMeasures(sentence));
  }
}
BENCHMARK(BM_ExtractMeasuresSentence)->Unit(benchmark::kMicrosecond);

}  // namespace
