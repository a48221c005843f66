// Small text helpers shared by the composer and the review flags. Not API.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/utf8.h"
#include "core/text/internal/js_space.h"

namespace quillon::compose_internal {

using text_internal::isJsSpace;
using text_internal::spaceLengthAt;
inline std::string_view trim(std::string_view text) { return text_internal::trimJs(text); }

inline std::string_view trimEnd(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return trimmed;
  return text.substr(0, static_cast<size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// ASCII lower case: byte offsets stay valid, which Unicode case mapping would not promise.
inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace quillon::compose_internal
