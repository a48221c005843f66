// The readers as the fuzzing harnesses use them: one set for the run, with budgets far below
// the program's own, so that a mutated runaway file spends a fraction of a second rather than
// seconds and the run tries many more inputs. The paths to a stop are the same.
#pragma once

#include <chrono>
#include <cstddef>

#include "core/intake/extract.h"

inline quillon::DocumentLibraries& fuzzLibraries() {
  static quillon::DocumentLibraries libraries;
  [[maybe_unused]] static const bool budgeted = [] {
    libraries.pdfBudget.time = std::chrono::milliseconds(250);
    libraries.pdfBudget.memoryBytes = size_t{32} << 20;
    libraries.docxBudget.time = std::chrono::milliseconds(250);
    libraries.docxBudget.memoryBytes = size_t{32} << 20;
    return true;
  }();
  return libraries;
}
