// Calendar dates and timestamps: the one place that knows the calendar. A date is "YYYY-MM-DD"
// on the proleptic Gregorian calendar; a timestamp is ISO 8601 in UTC with milliseconds
// ("2026-12-15T02:47:38.123Z"), so timestamps sort correctly as text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

struct CivilDate {
  int64_t year = 1970;
  int month = 1;  // 1–12
  int day = 1;    // 1–31

  bool operator==(const CivilDate&) const = default;
};

// Days since 1970-01-01 (negative before it) and back. Any month and day numbers are counted on
// ("2026-01-32" is 2026-02-01), which is what adding days relies on.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);
CivilDate civilFromDays(int64_t days);

// 28–31; `month` is 1–12.
int daysInMonth(int64_t year, int month);

// The date `text` names when it is "YYYY-MM-DD" and exists in the calendar.
std::optional<CivilDate> parseDate(std::string_view text);
bool isValidDate(std::string_view text);

// "YYYY-MM-DD"; years outside 0–9999 are written with as many digits as they need.
std::string isoDate(const CivilDate& date);

// The calendar date `days` after `date` ("YYYY-MM-DD"; negative days go back), counted on the
// calendar alone so that no time zone or daylight-saving change moves the day. A day past the
// month's end (up to 31) rolls into the next month, as the web's date type does. Text that is not
// such a date is returned unchanged; a result outside four-digit years is empty.
std::string addDays(std::string_view date, int64_t days);

// The most days addDays moves a date by; a larger shift leaves every four-digit year.
inline constexpr int64_t kMaxDayShift = 4'000'000;

// The current time as a timestamp: "2026-12-15T02:47:38.123Z".
std::string nowTimestamp();

// Today's date on this computer's calendar: the local time zone (TZ, else the system's) decides,
// so a visit started at 7 pm in a clinic west of UTC is dated that evening, not the next day.
// Timestamps (nowTimestamp) stay in UTC.
std::string todayDate();

// The calendar date of `instant` in the local time zone; todayDate() is this at the current
// instant. Reads TZ as the C library does (tzset), so a test or a caller that changes TZ sees
// the change.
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
// (30 February, 25:00). The local time zone is read as localDate reads it.
std::optional<LocalMoment> localMoment(std::string_view timestamp);

// Reads an ISO 8601 timestamp as JavaScript's Date does for its date-time string format
// ("2026-05-04", "2026-05-04T10:00Z", "2026-05-04T10:00:00.5+02:00", …; a time needs "Z" or an
// offset) and prints it back as "YYYY-MM-DDTHH:MM:SS.sssZ". Nothing when the text is not such
// a timestamp or names no real instant (month 13, 30 February, 25:00).
std::optional<std::string> canonicalTimestamp(std::string_view text);

}  // namespace quillon
