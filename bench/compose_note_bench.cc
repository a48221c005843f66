// composeNote of the first sample dictation: the work done each time a dictation is added to
// a visit. Targets: 200 µs in the plain layout, 300 µs in a learned format. The "Checked"
// variants add the value check (the note read once more and paired with the dictation), which
// may add at most 20% to composing.
#include <benchmark/benchmark.h>

#include "core/compose/compose.h"
#include "core/compose/fidelity.h"
#include "core/compose/samples.h"
#include "core/measures/extract.h"
#include "tests/compose/learned_template.h"

namespace quillon {
namespace {

ComposeContext corwin() {
  ComposeContext context;
  context.patientName = "Corwin Ashcombe";
  context.dob = "1979-04-12";
  context.dateOfService = "2026-09-21";
  context.visitNumber = 1;
  return context;
}

void BM_ComposeFirstSamplePlain(benchmark::State& state) {
  const Template tmpl = plainLayout();
  const ComposeContext context = corwin();
  for (auto _ : state) benchmark::DoNotOptimize(composeNote(kSampleDictationFirst, tmpl, context));
}
BENCHMARK(BM_ComposeFirstSamplePlain)->Unit(benchmark::kMicrosecond);

void BM_ComposeFirstSampleLearned(benchmark::State& state) {
  const Template tmpl = testing::learnedLikeTemplate();
  const ComposeContext context = corwin();
  for (auto _ : state) benchmark::DoNotOptimize(composeNote(kSampleDictationFirst, tmpl, context));
}
BENCHMARK(BM_ComposeFirstSampleLearned)->Unit(benchmark::kMicrosecond);

void composeAndCheck(benchmark::State& state, const Template& tmpl) {
  const ComposeContext context = corwin();
  for (auto _ : state) {
    const ComposedNote note = composeNote(kSampleDictationFirst, tmpl, context);
    benchmark::DoNotOptimize(checkValueFidelity(dictatedSide(note), writtenSide(note.sections)));
  }
}

void BM_ComposeFirstSamplePlainChecked(benchmark::State& state) {
  composeAndCheck(state, plainLayout());
}
BENCHMARK(BM_ComposeFirstSamplePlainChecked)->Unit(benchmark::kMicrosecond);

void BM_ComposeFirstSampleLearnedChecked(benchmark::State& state) {
  composeAndCheck(state, testing::learnedLikeTemplate());
}
BENCHMARK(BM_ComposeFirstSampleLearnedChecked)->Unit(benchmark::kMicrosecond);

// The check's own share: reading the composed note's values and pairing them.
void BM_CheckFirstSampleLearned(benchmark::State& state) {
  const ComposedNote note =
      composeNote(kSampleDictationFirst, testing::learnedLikeTemplate(), corwin());
  for (auto _ : state)
    benchmark::DoNotOptimize(checkValueFidelity(dictatedSide(note), writtenSide(note.sections)));
}
BENCHMARK(BM_CheckFirstSampleLearned)->Unit(benchmark::kMicrosecond);


// Reading the values of the composed note in the plain layout: the check's largest share.
void BM_ReadNoteFirstSamplePlain(benchmark::State& state) {
  static const std::string text = [] {
    std::string bodies;
    for (const auto& section : composeNote(kSampleDictationFirst, plainLayout(), corwin()).sections)
      bodies += section.body + "\n";
    return bodies;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(extractMeasures(text));
}
BENCHMARK(BM_ReadNoteFirstSamplePlain)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillon
