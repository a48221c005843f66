// Record ids. Records carry dates and timestamps too; their calendar is core/common/dates.h,
// included here for that reason.
#pragma once

#include <string>
#include <string_view>

#include "core/common/dates.h"

namespace quillon {

// `prefix` ("w_", "p_", "v_", "f_") followed by 16 characters of 0–9 and a–z: ten bytes from
// the operating system's secure random source, each written as a two-digit base-36 number,
// joined, and cut to 16. Thread-safe.
std::string newId(std::string_view prefix);

}  // namespace quillon
