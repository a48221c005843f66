// The wording habits the clinic's three sample notes teach, written out by hand, for tests and
// benchmarks that need a learned phrasing without running the learner.
#pragma once

#include "core/format/template.h"

namespace quillon::testing {

inline Phrasing samplePhrasing() {
  Phrasing p;
  p.patientTerm = "Pt";
  p.opener = "Pt reports";
  p.denies = true;
  p.abbreviations = {{"home exercise program", "HEP"},
                     {"home exercises", "HEP"},
                     {"therapeutic exercise", "ther ex"},
                     {"electrical stimulation", "e-stim"},
                     {"electric stim", "e-stim"},
                     {"chiropractic manipulative treatment", "CMT"},
                     {"straight leg raise", "SLR"},
                     {"bilateral", "bilat"},
                     {"bilaterally", "bilat"},
                     {"minutes", "min"},
                     {"re-evaluate", "re-eval"},
                     {"re-evaluation", "re-eval"},
                     {"weeks", "wks"},
                     {"upper trapezius", "upper trap"}};
  p.expressions.freq = "{n}x/wk";
  p.expressions.duration = "x {n} wks";
  p.expressions.minutes = "x {n} min";
  p.expressions.setsReps = "{s}x{r}";
  p.expressions.perDay = "{n}x/day";
  p.sideLetters = true;
  p.slashPairs = {"sprain/strain"};
  p.hyphenated = {"Follow-up", "Re-eval"};
  return p;
}

}  // namespace quillon::testing
