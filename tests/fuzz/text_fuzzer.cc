// Dictated text: filler removal, spoken numbers, sentences and the values found in it. These
// never fail on any text; clean-up is idempotent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/measures/extract.h"
#include "core/text/clean.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = quillon::normalizeSpokenNumbers(quillon::removeFillers(text));
  (void)quillon::splitSentences(cleaned);
  (void)quillon::extractMeasures(text);
  (void)quillon::extractMeasures(cleaned);
  return 0;
}
