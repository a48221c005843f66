/*
 * Converts between calendar dates, day counts from 1970-01-01 and timestamps in text form. Day
 * arithmetic goes through the count: a date is turned into a number, shifted, and turned back.
 * Text is read strictly, and input that does not fit yields nothing instead of a guess, except in
 * addDays, which hands unreadable input back. Timestamps are normalised to UTC with milliseconds,
 * while the local functions use the machine's time zone.
 */
#include "core/common/dates.h"

#include <cstdio>
#include <ctime>

namespace quillon {

// After Howard Hinnant's days_from_civil and civil_from_days.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2 ? 1 : 0;
  // Integer division rounds towards zero; the shift by 399 makes it round down for negative years,
  // so year -1 lands in era -1.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The fraction gives the days before a month counted from March: April is month 1, and (153 + 2)
  // / 5 is 31, the length of March.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. That date has era 4
  // and doe 135080, and 584388 + 135080 - 719468 is 0.
  return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil. For 0 it finds era 4, doe 135080, yoe 369, doy 306 and mp 10,
// which is January 1; the year is 369 + 1600, plus 1 because January belongs to the next calendar
// year.
CivilDate civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out of the day count before dividing by 365, so the last day of a leap
  // year does not spill into the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  CivilDate date;
  date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

// The month is used as an index and must be 1 to 12; callers test that first. 1900 is no leap
// year, 2000 is one.
int daysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

namespace {

// "YYYY-MM-DD" read as numbers, the month and day not yet checked against the calendar.
std::optional<CivilDate> readDateDigits(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  int64_t parts[3] = {0, 0, 0};
  // Start and length of the year, month and day within the ten characters.
  constexpr std::pair<size_t, size_t> kSpans[3] = {{0, 4}, {5, 2}, {8, 2}};
  for (int i = 0; i < 3; ++i) {
    for (size_t k = 0; k < kSpans[i].second; ++k) {
      const char c = t[kSpans[i].first + k];
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  return CivilDate{parts[0], static_cast<int>(parts[1]), static_cast<int>(parts[2])};
}

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view t, size_t& pos, size_t count, int64_t* out) {
  if (pos + count > t.size()) return false;
  int64_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = t[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // The position and the output change only on success, so a failed read leaves both as they were.
  pos += count;
  *out = value;
  return true;
}

// Milliseconds since the epoch, or nothing.
std::optional<int64_t> parseInstant(std::string_view t) {
  size_t pos = 0;
  // These defaults fill in what a short form leaves out: "2024" is read as 2024-01-01 at midnight
  // UTC.
  int64_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0;
  if (!digits(t, pos, 4, &year)) return std::nullopt;
  if (pos < t.size() && t[pos] == '-') {
    ++pos;
    if (!digits(t, pos, 2, &month)) return std::nullopt;
    if (pos < t.size() && t[pos] == '-') {
      ++pos;
      if (!digits(t, pos, 2, &day)) return std::nullopt;
    }
  }
  // The month is tested before daysInMonth is called, which relies on its range.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<int>(month)))
    return std::nullopt;
  int64_t offsetMinutes = 0;
  if (pos < t.size()) {
    if (t[pos] != 'T') return std::nullopt;
    ++pos;
    if (!digits(t, pos, 2, &hour) || pos >= t.size() || t[pos] != ':') return std::nullopt;
    ++pos;
    if (!digits(t, pos, 2, &minute)) return std::nullopt;
    if (pos < t.size() && t[pos] == ':') {
      ++pos;
      if (!digits(t, pos, 2, &second)) return std::nullopt;
      if (pos < t.size() && t[pos] == '.') {
        ++pos;
        // Any number of fraction digits; milliseconds are the first three.
        size_t count = 0;
        int64_t scale = 100;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
          // "5" counts as 500 ms and "1239" as 123 ms: digits after the third are read but
          // dropped, not rounded.
          if (count < 3) millis += (t[pos] - '0') * scale;
          scale /= 10;
          ++count;
          ++pos;
        }
        if (count == 0) return std::nullopt;
      }
    }
    if (hour > 24 || minute > 59 || second > 59) return std::nullopt;
    // 24:00 is accepted only as the exact end of a day; the sum below turns it into 00:00 of the
    // next.
    if (hour == 24 && (minute != 0 || second != 0 || millis != 0)) return std::nullopt;
    // A time without an offset would be local time, which differs between machines: it is
    // not a timestamp of the product and is not read.
    if (pos >= t.size()) return std::nullopt;
    if (t[pos] == 'Z') {
      ++pos;
    } else if (t[pos] == '+' || t[pos] == '-') {
      const int64_t sign = t[pos] == '-' ? -1 : 1;
      ++pos;
      int64_t oh = 0, om = 0;
      if (!digits(t, pos, 2, &oh) || pos >= t.size() || t[pos] != ':') return std::nullopt;
      ++pos;
      if (!digits(t, pos, 2, &om) || oh > 23 || om > 59) return std::nullopt;
      offsetMinutes = sign * (oh * 60 + om);
    } else {
      return std::nullopt;
    }
    if (pos != t.size()) return std::nullopt;
  }
  const int64_t days = daysFromCivil(year, month, day);
  // The offset is subtracted to reach UTC, so 10:00+02:00 becomes 08:00.
  return ((days * 24 + hour) * 60 + minute - offsetMinutes) * 60000 + second * 1000 + millis;
}

std::string printInstant(int64_t ms) {
  int64_t days = ms / 86400000;
  int64_t rest = ms % 86400000;
  // Division rounds towards zero, so times before 1970 leave a negative rest. For -1 ms it becomes
  // 86399999 on day -1, which prints as 1969-12-31T23:59:59.999Z.
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  const CivilDate date = civilFromDays(days);
  const int64_t y = date.year;
  const int m = date.month;
  const int d = date.day;
  char buffer[64];
  const int hh = static_cast<int>(rest / 3600000);
  const int mm = static_cast<int>(rest / 60000 % 60);
  const int ss = static_cast<int>(rest / 1000 % 60);
  const int sss = static_cast<int>(rest % 1000);
  // Readable input can still land outside four digits: 9999-12-31T24:00Z is the first moment of
  // year 10000.
  if (y >= 0 && y <= 9999) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(y),
                  static_cast<int>(m), static_cast<int>(d), hh, mm, ss, sss);
  } else {
    // Years outside 0–9999 in the expanded form JavaScript prints.
    std::snprintf(buffer, sizeof buffer, "%c%06d-%02d-%02dT%02d:%02d:%02d.%03dZ", y < 0 ? '-' : '+',
                  static_cast<int>(y < 0 ? -y : y), static_cast<int>(m), static_cast<int>(d), hh,
                  mm, ss, sss);
  }
  return buffer;
}

}  // namespace

// Adds the calendar check to the digit check, so "2023-02-29" is refused and "2024-02-29"
// accepted.
std::optional<CivilDate> parseDate(std::string_view text) {
  const std::optional<CivilDate> date = readDateDigits(text);
  if (!date || date->month < 1 || date->month > 12 || date->day < 1 ||
      date->day > daysInMonth(date->year, date->month))
    return std::nullopt;
  return date;
}

bool isValidDate(std::string_view text) { return parseDate(text).has_value(); }

std::string isoDate(const CivilDate& date) {
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(date.year),
                date.month, date.day);
  return text;
}

// Has two distinct failure results: text that is not a date comes back unchanged, and a shift or
// result out of range gives an empty string. A day up to 31 is accepted in any month and rolls
// over, so "2023-02-31" plus 0 is "2023-03-03".
std::string addDays(std::string_view date, int64_t days) {
  const std::optional<CivilDate> from = readDateDigits(date);
  if (!from || from->month < 1 || from->month > 12 || from->day < 1 || from->day > 31)
    return std::string(date);
  if (days > kMaxDayShift || days < -kMaxDayShift) return {};
  const CivilDate to = civilFromDays(daysFromCivil(from->year, from->month, from->day) + days);
  if (to.year < 0 || to.year > 9999) return {};
  return isoDate(to);
}

std::string nowTimestamp() {
  using namespace std::chrono;
  // The clock is read once, so the seconds and the milliseconds belong to the same moment.
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buffer;
}

std::string localDate(std::chrono::system_clock::time_point instant) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  // localtime_r need not read TZ again; tzset makes a changed TZ count.
  tzset();
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return isoDate({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
}

std::string todayDate() { return localDate(std::chrono::system_clock::now()); }

// Stricter than parseInstant: seconds and an offset are required and hour 24 is refused. The
// result is the date, hour and minute on this machine's clock.
std::optional<LocalMoment> localMoment(std::string_view t) {
  // "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z" or an offset "+HH:MM" / "-HH:MM".
  if (t.size() < 20 || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  if (!isValidDate(t.substr(0, 10))) return std::nullopt;
  // Reads two characters without a bounds check, so callers must have tested the length first.
  // Returns -1 for anything but two digits, which the range tests then reject.
  const auto number = [&](size_t at) {
    const char a = t[at], b = t[at + 1];
    return a >= '0' && a <= '9' && b >= '0' && b <= '9' ? (a - '0') * 10 + (b - '0') : -1;
  };
  const int hour = number(11), minute = number(14), second = number(17);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    const size_t digits = at + 1;
    // The fraction is only skipped, since the result goes no finer than minutes.
    for (at = digits; at < t.size() && t[at] >= '0' && t[at] <= '9';) ++at;
    if (at == digits) return std::nullopt;
  }
  int offsetMinutes = 0;
  const std::string_view zone = t.substr(at);
  if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const int h = number(at + 1), m = number(at + 4);
    if (h < 0 || h > 23 || m < 0 || m > 59) return std::nullopt;
    offsetMinutes = (zone[0] == '-' ? -1 : 1) * (h * 60 + m);
  } else if (zone != "Z") {
    return std::nullopt;
  }
  std::tm utc{};
  utc.tm_year = std::stoi(std::string(t.substr(0, 4))) - 1900;
  utc.tm_mon = number(5) - 1;
  utc.tm_mday = number(8);
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  // timegm reads the fields as UTC, and taking the offset away gives the true instant: 09:30+02:00
  // becomes 07:30 UTC.
  const std::time_t instant = timegm(&utc) - static_cast<std::time_t>(offsetMinutes) * 60;
  tzset();
  std::tm local{};
  if (localtime_r(&instant, &local) == nullptr) return std::nullopt;
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return LocalMoment{date, local.tm_hour, local.tm_min};
}

// Different spellings of one instant come out as the same text: "2024-05-01T10:00+02:00" gives
// "2024-05-01T08:00:00.000Z".
std::optional<std::string> canonicalTimestamp(std::string_view text) {
  const auto instant = parseInstant(text);
  if (!instant) return std::nullopt;
  return printInstant(*instant);
}

}  // namespace quillon
