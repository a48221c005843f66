#include "core/common/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace quillon {
namespace {

// One table for the calendar: whether a text is a date, and the date some days later.
TEST(DatesTest, TheCalendar) {
  struct Case {
    const char* date;
    bool valid;
    int64_t days;          // added to the date
    const char* expected;  // what addDays gives
  };
  const Case cases[] = {
      {"2026-07-28", true, 28, "2026-08-25"},
      {"2026-12-20", true, 28, "2027-01-17"},
      {"2026-03-20", true, 28, "2026-04-17"},  // across a daylight-saving change in many zones
      {"2028-02-28", true, 1, "2028-02-29"},
      {"2024-02-29", true, 365, "2025-02-28"},
      {"2000-02-29", true, -1, "2000-02-28"},  // 2000 was a leap year
      {"1900-03-01", true, -1, "1900-02-28"},  // 1900 was not
      {"2026-03-01", true, -1, "2026-02-28"},
      {"1970-01-01", true, -1, "1969-12-31"},
      {"2023-02-29", false, 0, "2023-03-01"},  // a day past the month's end rolls over
      {"2026-02-30", false, 0, "2026-03-02"},
      {"2026-04-31", false, 1, "2026-05-02"},
      {"2023-13-01", false, 1, "2023-13-01"},  // no such month: left as it was
      {"2023-00-10", false, 1, "2023-00-10"},
      {"2023-01-00", false, 1, "2023-01-00"},
      {"2023-1-01", false, 7, "2023-1-01"},
      {"2023-01-01T10:00:00Z", false, 7, "2023-01-01T10:00:00Z"},
      {"not a date", false, 7, "not a date"},
      {"", false, 1, ""},
      {"9999-12-31", true, 1, ""},  // no four-digit year to write
      {"0001-01-01", true, -1, "0000-12-31"},
      {"2026-05-04", true, 5'000'000, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidDate(c.date), c.valid) << c.date;
    EXPECT_EQ(addDays(c.date, c.days), c.expected) << c.date << " + " << c.days;
    if (c.valid) {
      EXPECT_EQ(isoDate(*parseDate(c.date)), c.date);
    }
  }
}

TEST(DatesTest, DaysCountFromTheEpochBothWays) {
  for (int64_t days : {-719468LL, -1LL, 0LL, 1LL, 20'000LL, 2'932'896LL}) {
    const CivilDate date = civilFromDays(days);
    EXPECT_EQ(daysFromCivil(date.year, date.month, date.day), days) << days;
  }
  EXPECT_EQ(civilFromDays(0), (CivilDate{1970, 1, 1}));
  EXPECT_EQ(daysFromCivil(2026, 12, 18), 20'805);
}

// The local calendar date, not the UTC one: an evening visit west of UTC, or a morning one far
// east of it, falls on a different UTC day.
TEST(DatesTest, TodayIsTheLocalCalendarDate) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  struct Case {
    const char* tz;
    std::time_t instant;
    const char* expected;
  };
  // 1773545400 is 2026-03-15T03:30:00Z; 1773599400 is 2026-03-15T18:30:00Z.
  const Case cases[] = {
      {"UTC0", 1773545400, "2026-03-15"},
      {"<-07>7", 1773545400, "2026-03-14"},    // 8:30 pm the evening before
      {"<+14>-14", 1773599400, "2026-03-16"},  // 8:30 am the next morning
      {"<-12>12", 1773599400, "2026-03-15"},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    EXPECT_EQ(localDate(std::chrono::system_clock::from_time_t(c.instant)), c.expected) << c.tz;
  }
  // todayDate follows TZ too: 14 hours east of UTC the date is never behind UTC's.
  setenv("TZ", "<+14>-14", 1);
  EXPECT_GE(todayDate(), nowTimestamp().substr(0, 10));
  if (before) {
    setenv("TZ", before->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(DatesTest, NowIsATimestampAndTodayADate) {
  const std::string ts = nowTimestamp();
  ASSERT_EQ(ts.size(), 24u);
  EXPECT_EQ(ts[10], 'T');
  EXPECT_EQ(ts.back(), 'Z');
  EXPECT_TRUE(isValidDate(todayDate()));
}

}  // namespace
}  // namespace quillon
