// An extracted line as the reading tests compare it: its text and the hint the reader gave it.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "core/text/document.h"

namespace quillon::testing {

struct Line {
  std::string text;
  std::optional<LineHint> hint;
  bool operator==(const Line&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Line& line) {
  os << '"' << line.text << '"';
  if (line.hint) os << " [" << static_cast<int>(*line.hint) << ']';
  return os;
}

inline constexpr auto kHeading = LineHint::kHeading;
inline constexpr auto kBold = LineHint::kBold;
inline constexpr auto kList = LineHint::kList;

}  // namespace quillon::testing
