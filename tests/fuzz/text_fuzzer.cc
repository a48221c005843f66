// Dictated text: filler removal, spoken numbers, sentences and the values found in it. These
// never fail on any text; clean-up is idempotent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/utf8.h"
#include "core/measures/extract.h"
#include "core/text/clean.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Text reaches the core as valid UTF-8 (every reader sanitizes it at the boundary), so the
  // fuzzer's bytes are made so too: the core's patterns rely on it.
  const std::string text =
      quillon::sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string cleaned = quillon::normalizeSpokenNumbers(quillon::removeFillers(text));
  (void)quillon::splitSentences(cleaned);
  (void)quillon::extractMeasures(text);
  (void)quillon::extractMeasures(cleaned);
  return 0;
}
