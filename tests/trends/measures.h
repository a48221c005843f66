// A measured value as the trend and plan tests build them.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/measures/measure.h"

namespace quillon::testing {

inline Measure measure(std::string key, std::string_view kind, std::string label, double value,
                       std::string unit = "") {
  Measure m;
  m.key = std::move(key);
  setKindText(m, kind);  // as a stored record gives it
  m.label = std::move(label);
  m.value = value;
  m.unit = std::move(unit);
  return m;
}

}  // namespace quillon::testing
