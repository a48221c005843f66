// Switches of the extractor that only tests need. Not API.
#pragma once

#include <string_view>
#include <vector>

#include "core/measures/extract.h"
#include "core/measures/measure.h"

namespace quillon {

struct ExtractOptions {
  // Skip text in which a stage's words cannot occur. The result is the same either way; the
  // switch exists so that tests can prove it.
  bool prefilter = true;
};

std::vector<Measure> extractMeasures(std::string_view text, const ExtractOptions& options);
MeasureReading readMeasures(std::string_view text, const ExtractOptions& options);

}  // namespace quillon
