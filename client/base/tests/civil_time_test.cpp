// UTC dates on 64-bit seconds, checked against known instants on both sides of the range a
// 32-bit time_t holds, against glibc's timegm and gmtime_r where time_t holds the instant, and
// with the carries timegm makes.
#include "syncbase/civil_time.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace brannic {
namespace {

// Puts every compared field into one string, so a mismatch shows the whole date. tm_year counts
// from 1900 and tm_mon from 0, hence the two additions.
std::string Text(const struct tm& parts) {
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d wday %d yday %d",
                parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                parts.tm_sec, parts.tm_wday, parts.tm_yday);
  return text;
}

TEST(CivilTimeTest, InstantsOnBothSidesOfThe32BitRange) {
  struct Case {
    int64_t year, month, day, hour, minute, second;
    int64_t seconds;
    const char* text;
  };
  // The table includes 1969-12-31T23:59:59, which is -1, and 2147483648, one second past what a
  // signed 32-bit count holds. 29 February 2000 has yday 59, the 31 days of January plus 28,
  // counted from 0.
  const Case cases[] = {
      {1970, 1, 1, 0, 0, 0, 0, "1970-01-01T00:00:00 wday 4 yday 0"},
      {1969, 12, 31, 23, 59, 59, -1, "1969-12-31T23:59:59 wday 3 yday 364"},
      {1900, 1, 1, 0, 0, 0, -2208988800, "1900-01-01T00:00:00 wday 1 yday 0"},
      {1, 1, 1, 0, 0, 0, -62135596800, "0001-01-01T00:00:00 wday 1 yday 0"},
      {2038, 1, 19, 3, 14, 8, 2147483648, "2038-01-19T03:14:08 wday 2 yday 18"},
      {2100, 1, 1, 0, 0, 0, 4102444800, "2100-01-01T00:00:00 wday 5 yday 0"},
      {2000, 2, 29, 12, 0, 0, 951825600, "2000-02-29T12:00:00 wday 2 yday 59"},
      {9999, 12, 31, 23, 59, 59, 253402300799, "9999-12-31T23:59:59 wday 5 yday 364"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SecondsFromUtc(c.year, c.month, c.day, c.hour, c.minute, c.second), c.seconds);
    struct tm parts = {};
    ASSERT_TRUE(UtcFromSeconds(c.seconds, &parts));
    EXPECT_EQ(Text(parts), c.text);
  }
}

TEST(CivilTimeTest, FieldsPastTheirRangeCarryAsTimegmCarriesThem) {
  const int64_t new_year_2001 = 978307200;
  EXPECT_EQ(SecondsFromUtc(2000, 13, 1, 0, 0, 0), new_year_2001);
  EXPECT_EQ(SecondsFromUtc(2000, 12, 31, 23, 59, 60), new_year_2001);
  // Day 0 of January is 31 December 2000, and its hour 24 is the midnight that starts 2001. The
  // next line reaches the same instant through month 0, which is December of the year before.
  EXPECT_EQ(SecondsFromUtc(2001, 1, 0, 24, 0, 0), new_year_2001);
  EXPECT_EQ(SecondsFromUtc(2001, 0, 31, 24, 0, 0), new_year_2001);
  // February 2001 has 28 days, so day 31 runs 3 days into March.
  EXPECT_EQ(SecondsFromUtc(2001, 2, 31, 0, 0, 0), SecondsFromUtc(2001, 3, 3, 0, 0, 0));
}

TEST(CivilTimeTest, AgreesWithGlibcWhereTimeTHoldsTheInstant) {
  // A 64-bit time_t fails this comparison and gets the year 1 as its lower end, while a 32-bit one
  // keeps its own minimum. The upper end is chosen the same way.
  const int64_t lowest = std::numeric_limits<time_t>::min() > INT64_MIN / 2
                             ? std::numeric_limits<time_t>::min()
                             : -62135596800;  // 0001-01-01
  const int64_t highest = std::numeric_limits<time_t>::max() < INT64_MAX / 2
                              ? std::numeric_limits<time_t>::max()
                              : 253402300799;  // 9999-12-31T23:59:59
  // With a 64-bit time_t the step is 15768222 seconds, about 182.5 days. It is no whole number of
  // days, so the samples also move through the time of day.
  const int64_t step = (highest - lowest) / 20011;
  // Stopping one step short keeps seconds from passing highest, so the cast to time_t fits.
  for (int64_t seconds = lowest; seconds <= highest - step; seconds += step) {
    const time_t when = static_cast<time_t>(seconds);
    struct tm expected = {};
    ASSERT_NE(gmtime_r(&when, &expected), nullptr) << seconds;
    struct tm parts = {};
    ASSERT_TRUE(UtcFromSeconds(seconds, &parts)) << seconds;
    ASSERT_EQ(Text(parts), Text(expected)) << seconds;
    // timegm may rewrite the fields it is given, so it comes after expected has been compared.
    ASSERT_EQ(timegm(&expected), when);
    ASSERT_EQ(SecondsFromUtc(int64_t{parts.tm_year} + 1900, parts.tm_mon + 1, parts.tm_mday,
                             parts.tm_hour, parts.tm_min, parts.tm_sec),
              seconds);
  }
}

TEST(CivilTimeTest, AYearPastTmYearIsRefused) {
  struct tm parts = {};
  parts.tm_year = 7;
  // Half of the int64_t maximum is roughly 146 billion years, more than the int in tm_year can
  // hold. The 7 set beforehand shows that a refusal leaves the output alone.
  EXPECT_FALSE(UtcFromSeconds(std::numeric_limits<int64_t>::max() / 2, &parts));
  EXPECT_EQ(parts.tm_year, 7);
}

}  // namespace
}  // namespace brannic
