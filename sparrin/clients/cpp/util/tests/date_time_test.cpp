/*
 * Checks parsing and formatting of RFC 3339 dates as seconds since 1970 plus microseconds. Fixed
 * cases pin each direction, a round trip ties the two together, and damaged texts probe the
 * parser. Parse failures are observed in two ways: through the returned DateTime and through the
 * log that a LogRecorder captures.
 */
#include "sparrin/clients/cpp/util/date_time.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "testing/recorders/LogRecorder.h"

namespace sparrin::client {
namespace {

struct ParseCase {
  const char* text;
  int64_t seconds;
  int32_t microseconds;
};

TEST(DateTimeTest, ParsesZonesFractionsAndCenturies) {
  // A zone ahead of UTC is subtracted and one behind is added: +01:00 takes off 3600 seconds,
  // -00:30 adds 1800. 2147483648 and -2147483649 lie one step outside the int32 range. 2100 is not
  // a leap year, so its 1 March checks the century rule.
  const ParseCase cases[] = {
      {"2013-01-02T03:04:05Z", 1357095845, 0},
      {"2013-01-02T03:04:05.5+01:00", 1357095845 - 3600, 500000},
      {"2013-01-02T03:04:05.123456-00:30", 1357095845 + 1800, 123456},
      {"2013-01-02T03:04:05.123Z", 1357095845, 123000},
      {"1970-01-01T00:00:00Z", 0, 0},
      {"2038-01-19T03:14:08Z", 2147483648LL, 0},
      {"2100-03-01T00:00:00Z", 4107542400LL, 0},
      {"1900-01-01T00:00:00Z", -2208988800LL, 0},
      {"1901-12-13T20:45:51Z", -2147483649LL, 0},
  };
  for (const ParseCase& c : cases) {
    DateTime parsed = ParseRfc3339(c.text);
    EXPECT_EQ(parsed.seconds, c.seconds) << c.text;
    EXPECT_EQ(parsed.microseconds, c.microseconds) << c.text;
  }
}

TEST(DateTimeTest, MalformedTextsGiveTheInvalidDateAndAnError) {
  const char* cases[] = {
      "2013-01-02T03:04:05.1234567Z",  // seven fraction digits
      "2013-01-02T03:04:05+1:00",      // short zone
      "2013-01-02T03:04:05Zx",         // text after Z
      "2013-01-02T03:04:05+01:60",     // minutes 60
      "2013-01-02T03:04:05+24:00",     // hours 24
      "2013-01-02T03:04:05",           // no zone
      "2013-01-02T03:04:05.Z",         // dot without digit
      "2013-01-02 03:04:05Z",          // no T
      "",
      "garbage",
  };
  for (const char* text : cases) {
    // A new recorder for each text keeps the message of an earlier case from satisfying this one.
    testsupport::LogRecorder recorder;
    DateTime parsed = ParseRfc3339(text);
    EXPECT_FALSE(parsed.valid()) << text;
    EXPECT_EQ(parsed.seconds, -1) << text;
    EXPECT_TRUE(recorder.contains("", std::string("Invalid date [") + text + "]")) << text;
  }
}

TEST(DateTimeTest, FormatsMillisecondsOrMicroseconds) {
  // Whole milliseconds print three digits and anything finer prints six: 250000 gives ".250", 1500
  // gives ".001500". Negative microseconds borrow from the seconds, so {10, -500000} is 9.5
  // seconds.
  const std::pair<DateTime, const char*> cases[] = {
      {{0, 0}, "1970-01-01T00:00:00.000Z"},
      {{0, 1500}, "1970-01-01T00:00:00.001500Z"},
      {{0, 250000}, "1970-01-01T00:00:00.250Z"},
      {{1357095845, 123456}, "2013-01-02T03:04:05.123456Z"},
      {{4107542400LL, 0}, "2100-03-01T00:00:00.000Z"},
      {{-2208988800LL, 0}, "1900-01-01T00:00:00.000Z"},
      {{10, -500000}, "1970-01-01T00:00:09.500Z"},
  };
  for (const auto& [date_time, text] : cases) {
    EXPECT_EQ(FormatRfc3339(date_time), text);
  }
}

TEST(DateTimeTest, FormattedDatesParseBackPast2038) {
  // Covers both sides of the int32 limit, a date before 1970 and the last second of year 9999, the
  // largest year with four digits.
  for (int64_t seconds : {int64_t{0}, int64_t{2147483647}, int64_t{2147483648}, int64_t{4102444800},
                          int64_t{-2208988800}, int64_t{253402300799}}) {
    // 0 and 1000 take the three-digit form and 999999 the six-digit one, so both outputs are
    // parsed back.
    for (int32_t micros : {0, 1000, 999999}) {
      DateTime original{seconds, micros};
      EXPECT_EQ(ParseRfc3339(FormatRfc3339(original)), original) << seconds << " " << micros;
    }
  }
}

TEST(DateTimeTest, HostileTextsNeverCrash) {
  const std::string good = "2013-01-02T03:04:05.123456+01:00";
  // The zone comes last and is required in full, so every proper prefix must fail, even the one
  // ending in "+01:0".
  for (size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(ParseRfc3339(good.substr(0, cut)).valid()) << cut;
  }
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string mutated = good;
    mutated[random() % mutated.size()] = static_cast<char>(random() % 256);
    DateTime parsed = ParseRfc3339(mutated);
    // A changed byte can still leave a valid date, for example when one digit replaces another, so
    // validity itself is not asserted.
    if (parsed.valid()) {
      EXPECT_GE(parsed.microseconds, 0);
    }
  }
  // The length of 21 keeps the NUL and the "Z" after the 19 characters of date and time; without
  // it the string would end at the NUL.
  EXPECT_FALSE(ParseRfc3339(std::string("2013-01-02T03:04:05\0Z", 21)).valid());
}

TEST(DateTimeTest, NowIsAfterTheBuildOfThisTest) {
  DateTime now = Now();
  // The lower bound is a fixed date, not the build time, so the test relies on the machine's clock
  // being set later than that.
  EXPECT_GT(now.seconds, ParseRfc3339("2024-01-01T00:00:00Z").seconds);
  EXPECT_GE(now.microseconds, 0);
  EXPECT_LT(now.microseconds, 1000000);
}

}  // namespace
}  // namespace sparrin::client
