// Record ids, dates and timestamps.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// `prefix` ("w_", "p_", "v_", "f_") followed by 16 characters of 0–9 and a–z: ten bytes from
// the operating system's secure random source, each written as a two-digit base-36 number,
// joined, and cut to 16. Thread-safe.
std::string newId(std::string_view prefix);

// The current time as ISO 8601 in UTC with milliseconds: "2026-12-15T02:47:38.123Z".
std::string nowTimestamp();

// Today's date on this computer's calendar, "YYYY-MM-DD": the local time zone (TZ, else the
// system's) decides, so a visit started at 7 pm in a clinic west of UTC is dated that evening,
// not the next day. Time stamps (nowTimestamp) stay in UTC.
std::string todayDate();

// The calendar date of `instant` in the local time zone, "YYYY-MM-DD"; todayDate() is this at
// the current instant. Reads TZ as the C library does (tzset), so a test or a caller that
// changes TZ sees the change.
std::string localDate(std::chrono::system_clock::time_point instant);

// A stored timestamp on this computer's clock: its local calendar date ("YYYY-MM-DD") and the
// hour (0–23) and minute of the local time.
struct LocalMoment {
  std::string date;
  int hour = 0;
  int minute = 0;

  bool operator==(const LocalMoment&) const = default;
};

// The local moment of `timestamp`, a timestamp as nowTimestamp writes it
// ("YYYY-MM-DDTHH:MM:SS.sssZ"; the seconds' fraction may be missing, and an offset "+02:00"
// may stand for the "Z"). Nothing for any other text or an instant that does not exist
// (30 February, 25:00). The local time zone is read as
// localDate reads it.
std::optional<LocalMoment> localMoment(std::string_view timestamp);

// True when `text` is a "YYYY-MM-DD" date that exists in the calendar.
bool isValidDate(std::string_view text);

}  // namespace quillon
