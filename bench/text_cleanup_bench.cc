// The whole clean-up of one spoken follow-up visit: fillers, number words, sentences.
#include <benchmark/benchmark.h>

#include <string>

#include "core/text/clean.h"

namespace {

// About 1,500 characters of a chiropractor talking through a follow-up visit, as a
// transcription service returns it: lower case runs, fillers, number words, line breaks.
const std::string& dictation() {
  // Built on the first call and returned by reference, so the benchmarks share one string and none
  // of them copies it. The literals join with nothing between them, so the space or line break
  // ending each piece is what keeps its last word apart from the next.
  static const std::string text =
      "um okay so this is a follow up visit for the low back and neck. uh the patient says the "
      "low back pain is about four out of ten today, you know, down from seven out of ten at "
      "the last visit. she is sleeping better, maybe six hours a night, and she is walking "
      "twice a day for about twenty minutes.\n"
      "so vitals. blood pressure one thirty two over eighty four, heart rate seventy two, "
      "temperature ninety eight point six.\n\n"
      "alright so on exam. cervical rotation is sixty degrees on the left and seventy on the "
      "right, um, flexion forty-five degrees. lumbar flexion is about fifty percent of normal, "
      "I mean it is better than last time. Right hip flexor strength is four plus over five, "
      "left is four minus out of five. grip is five over five bilaterally.\n"
      "let's see, palpation shows hypertonicity in the right upper trapezius and the lumbar "
      "paraspinals, uh, less than before. straight leg raise is negative at seventy degrees. "
      "left shoulder abduction is one hundred and sixty degrees, Pt. says it is near full.\n"
      "okay treatment today. diversified adjustments to C five, C six, T four and L five, "
      "soft tissue work to the traps for ten minutes, and ther ex x fifteen min: chin tucks, "
      "cat camel and bird dog, two sets of ten.\n"
      "so the assessment is that she is improving, about thirty percent better overall. "
      "plan is to see her twice a week for two more weeks and then once a week, um, "
      "re-evaluate in four weeks. home exercises once a day. Dr. Penrose will review the "
      "x-ray. She said. then left happy.";
  return text;
}

// Times the three steps as one chain; the benchmarks after it time each step alone, on the input
// that step gets here.
void BM_CleanupDictation(benchmark::State& state) {
  const std::string& text = dictation();
  for (auto _ : state) {
    // The calls run from the inside out: fillers go first, then number words, and the split works
    // on the result of both.
    auto sentences = quillon::splitSentences(
        quillon::normalizeSpokenNumbers(quillon::removeFillers(text)));
    // Marks the result as used, so the compiler cannot drop the work being timed.
    benchmark::DoNotOptimize(sentences);
  }
  // Set after the loop, when iterations() is the full count: 1,000 passes over 1,500 bytes would
  // report 1,500,000. The bytes are those of the raw text, not of the shorter intermediate
  // strings.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_CleanupDictation)->Unit(benchmark::kMicrosecond);

void BM_RemoveFillers(benchmark::State& state) {
  // After the first call dictation() only hands back the existing string, so the loop measures the
  // removal itself.
  for (auto _ : state) benchmark::DoNotOptimize(quillon::removeFillers(dictation()));
}
BENCHMARK(BM_RemoveFillers)->Unit(benchmark::kMicrosecond);

void BM_NormalizeSpokenNumbers(benchmark::State& state) {
  // Prepared before the loop and so not timed; being const, it gives every pass the same input.
  const std::string cleaned = quillon::removeFillers(dictation());
  for (auto _ : state) benchmark::DoNotOptimize(quillon::normalizeSpokenNumbers(cleaned));
}
BENCHMARK(BM_NormalizeSpokenNumbers)->Unit(benchmark::kMicrosecond);

void BM_SplitSentences(benchmark::State& state) {
  // Both earlier steps run untimed, so only the split is measured, on the same text it receives in
  // the whole chain.
  const std::string cleaned =
      quillon::normalizeSpokenNumbers(quillon::removeFillers(dictation()));
  for (auto _ : state) benchmark::DoNotOptimize(quillon::splitSentences(cleaned));
}
BENCHMARK(BM_SplitSentences)->Unit(benchmark::kMicrosecond);

}  // namespace
