/*
 * Draws random record ids and converts between instants and calendar text through the C library's
 * time functions. localMoment first passes its date part to isValidDate, so its later steps can
 * convert those digits unchecked. The state shared between calls is the C library's time zone,
 * which tzset refreshes before each conversion to local time.
 */
#include "core/common/ids.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace quillon {

std::string newId(std::string_view prefix) {
  unsigned char bytes[10];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // Without secure randomness no id may be issued; this never happens on a working system.
    throw std::runtime_error("the secure random source failed");
  }
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string body;
  // Quotient and remainder by 36 give the two digits: byte 255 becomes "73", since 255 = 7 × 36 +
  // 3.
  for (unsigned char b : bytes) {
    body += kDigits[b / 36];
    body += kDigits[b % 36];
  }
  return std::string(prefix) + body.substr(0, 16);
}

std::string nowTimestamp() {
  using namespace std::chrono;
  // One reading of the clock supplies both the seconds and the milliseconds, so the two parts
  // belong to the same instant.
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
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday);
  return buffer;
}

std::string todayDate() { return localDate(std::chrono::system_clock::now()); }

std::optional<LocalMoment> localMoment(std::string_view t) {
  // "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z" or an offset "+HH:MM" / "-HH:MM".
  if (t.size() < 20 || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  if (!isValidDate(t.substr(0, 10))) return std::nullopt;
  // Reads two digits as a number, or gives -1, which the range checks below refuse. It does not
  // check bounds itself: the length test above covers the time, the six-character test the offset.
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
    for (at = digits; at < t.size() && t[at] >= '0' && t[at] <= '9';) ++at;
    if (at == digits) return std::nullopt;
  }
  int offsetMinutes = 0;
  // Takes all the remaining text, so anything after the zone is refused.
  const std::string_view zone = t.substr(at);
  if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const int h = number(at + 1), m = number(at + 4);
    if (h < 0 || h > 23 || m < 0 || m > 59) return std::nullopt;
    // The sign covers the minutes too: "-03:30" is -210.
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
  // An offset tells how far its clock runs ahead of UTC, so it is subtracted: 10:00+02:00 is 08:00
  // UTC.
  const std::time_t instant = timegm(&utc) - static_cast<std::time_t>(offsetMinutes) * 60;
  tzset();
  std::tm local{};
  if (localtime_r(&instant, &local) == nullptr) return std::nullopt;
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return LocalMoment{date, local.tm_hour, local.tm_min};
}

bool isValidDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  // Must come before std::stoi, which accepts signs and leading spaces and throws on text without
  // a number.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  const int year = std::stoi(std::string(t.substr(0, 4)));
  const int month = std::stoi(std::string(t.substr(5, 2)));
  const int day = std::stoi(std::string(t.substr(8, 2)));
  // The month must be in range before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace quillon
