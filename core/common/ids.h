// Record ids, dates and timestamps.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// `prefix` ("w_", "p_", "v_", "f_") followed by 16 characters of 0–9 and a–z: ten bytes from
// the operating system's secure random source, each written as a two-digit base-36 number,
// joined, and cut to 16. Thread-safe.
std::string newId(std::string_view prefix);

// The current time as ISO 8601 in UTC with milliseconds: "2026-12-15T02:47:38.123Z".
std::string nowTimestamp();

// Today's date in UTC, "YYYY-MM-DD": the first ten characters of nowTimestamp().
std::string todayDate();

// True when `text` is a "YYYY-MM-DD" date that exists in the calendar.
bool isValidDate(std::string_view text);

}  // namespace quillon
