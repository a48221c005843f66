// A PDF file: the library's reading within its budget, then rows, spacing and hints rebuilt.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/intake/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Budgets far below the program's own: a mutated runaway file spends a fraction of a second,
  // not seconds, so the run tries many more inputs; the paths to a stop are the same.
  static quillon::DocumentLibraries libraries;
  [[maybe_unused]] static const bool budgeted = [] {
    libraries.pdfBudget.time = std::chrono::milliseconds(250);
    libraries.pdfBudget.memoryBytes = size_t{32} << 20;
    libraries.docxBudget.time = std::chrono::milliseconds(250);
    libraries.docxBudget.memoryBytes = size_t{32} << 20;
    return true;
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto document = quillon::extractDocument("note.pdf", bytes, libraries);
  (void)document;
  return 0;
}
