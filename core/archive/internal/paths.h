// The file name a picked path ends in, for headings, error lines and name parsing. Archives come
// from either kind of system, so both "/" and "\" separate folders.
#pragma once

#include <string_view>

namespace quillon::archive_internal {

inline std::string_view fileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace quillon::archive_internal
