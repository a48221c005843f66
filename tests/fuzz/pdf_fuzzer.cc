// A PDF file: the library's reading within its budget, then rows, spacing and hints rebuilt.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/intake/extract.h"
#include "tests/fuzz/fuzz_libraries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto document = quillon::extractDocument("note.pdf", bytes, fuzzLibraries());
  (void)document;
  return 0;
}
