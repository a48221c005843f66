// applyPhrasing on a 200-character dictated sentence with the sample notes' habits (target: at
// most 20 µs), and findHeadingCandidates on a 100-line sample-style note (target: at most
// 200 µs). The composer runs the first once per sentence, the learner the second once per note.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/format/phrasing.h"
#include "core/format/roles.h"
#include "tests/format/sample_phrasing.h"

namespace {

using quillon::ExtractedLine;
using quillon::LineHint;

// 200 characters touching every rewrite: subject, expressions, abbreviations, slash pair,
// hyphenated word, side letters.
constexpr std::string_view kSentence =
    "He says that he did the home exercise program 2 times a day, 2 sets of 10, right upper "
    "trapezius sprain strain; continue 2 times a week for 4 weeks, follow up, e-stim for 10 "
    "minutes with Corwin Ashcombe.";

// Times one rewrite of the same sentence over and over; the phrasing habits are set up once,
// outside the loop.
void BM_ApplyPhrasingSentence(benchmark::State& state) {
  quillon::Template tmpl;
  tmpl.phrasing = quillon::testing::samplePhrasing();
  // Copied into a string before the loop, so the conversion from string_view is not part of the
  // measured time.
  const std::string sentence(kSentence);
  for (auto _ : state) {
    // The name passed here also ends the sentence, so the rewrite meets the patient's name in the
    // text.
    benchmark::DoNotOptimize(quillon::applyPhrasing(sentence, "treatment", tmpl, "Corwin Ashcombe"));
  }
  // Reports the real length beside the time, because the target only holds for a sentence of about
  // 200 characters.
  state.counters["chars"] = static_cast<double>(sentence.size());
}
BENCHMARK(BM_ApplyPhrasingSentence)->Unit(benchmark::kMicrosecond);

// Repeats one visit of 25 lines four times to reach 100. Each copy has seven numbered headings
// marked bold, so the note holds 28 of them among plain, list and empty lines.
std::vector<ExtractedLine> hundredLineNote() {
  // Some lines are near misses on purpose of variety: "ASSESSMENT: Improving" starts like a
  // heading but has no hint, and "C-rot (L): 60 deg" sits unmarked between two list lines.
  const std::vector<ExtractedLine> visit = {
      {"FALLOWMERE SPINE & SPORT CHIROPRACTIC", std::nullopt},
      {"Daily Treatment Note", std::nullopt},
      {"Patient: Liesel Brannock    DOB: 03/14/1979", std::nullopt},
      {"Date of Service: 09/21/2026    Visit #: 4", std::nullopt},
      {"Provider: Dr. Hollis Penrose, DC", std::nullopt},
      {"", std::nullopt},
      {"1. REASON FOR VISIT:", LineHint::kBold},
      {"Follow-up for neck pain with R upper trap tension after long days at the computer.", std::nullopt},
      {"2. INTERVAL HISTORY:", LineHint::kBold},
      {"Pt reports neck pain is better this week, 4/10 at worst. Pt denies numbness or tingling.", std::nullopt},
      {"3. VITALS:", LineHint::kBold},
      {"BP 122/78, HR 72, RR 14.", std::nullopt},
      {"4. OBJECTIVE FINDINGS:", LineHint::kBold},
      {"- C-flex: 40 deg", LineHint::kList},
      {"C-rot (L): 60 deg", std::nullopt},
      {"- Tenderness L supraspinatus.", LineHint::kList},
      {"Spurling's negative bilaterally.", std::nullopt},
      {"5. TREATMENT RENDERED:", LineHint::kBold},
      {"- CMT, diversified, C5, C6, T4.", LineHint::kList},
      {"- E-stim (IFC) x 10 min to cervical paraspinals.", LineHint::kList},
      {"6. ASSESSMENT:", LineHint::kBold},
      {"ASSESSMENT: Improving, responding to care.", std::nullopt},
      {"7. PLAN:", LineHint::kBold},
      {"Continue care 2x/wk x 4 wks. Re-eval in 4 wks.", std::nullopt},
      {"Electronically signed: Hollis Penrose, DC", std::nullopt},
  };
  // Whole visits are appended, so the loop may pass 100 if the visit changes length: 26 lines
  // would give 104.
  std::vector<ExtractedLine> note;
  while (note.size() < 100) note.insert(note.end(), visit.begin(), visit.end());
  // Cuts such an overshoot back to exactly 100; with 25 lines per visit it changes nothing.
  note.resize(100);
  return note;
}

// The note is built once before the loop, so only the search for headings is timed.
void BM_FindHeadingCandidatesNote(benchmark::State& state) {
  const std::vector<ExtractedLine> note = hundredLineNote();
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillon::findHeadingCandidates(note));
  }
  // Shows the line count the time belongs to, as the target is set for 100 lines.
  state.counters["lines"] = static_cast<double>(note.size());
}
BENCHMARK(BM_FindHeadingCandidatesNote)->Unit(benchmark::kMicrosecond);

}  // namespace
