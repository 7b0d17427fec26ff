/*
 * Converts between text and UTC seconds with microseconds: RFC 3339 both ways, HTTP dates for
 * reading only. Parse leaves the date and time to strptime and handles the fraction and zone
 * itself. ParseHttpDate picks one of three forms by the day name and the separator after it, then
 * runs a chain of Take helpers that each consume a prefix of a view. Both readers report failure
 * as a default DateTime, and no state is kept between calls.
 */
#include "sparrin/clients/cpp/util/date_time.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sys/time.h>
#include <time.h>

#include "syncbase/base_logging.h"
#include "syncbase/civil_time.h"

namespace sparrin::client {
namespace {

constexpr int kMaxFractionDigits = 6;
constexpr int32_t kMicrosPerSecond = 1000000;

// The cast matters: std::isdigit is undefined for the negative values a plain char can hold.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Reads "hh:mm" (hours 0..23, minutes 0..59) into seconds.
bool ParseZoneOffset(std::string_view zone, int64_t* seconds) {
  // The exact length is checked first, which makes the indexing below valid and rejects trailing
  // text.
  if (zone.size() != 5 || !IsDigit(zone[0]) || !IsDigit(zone[1]) || zone[2] != ':' ||
      !IsDigit(zone[3]) || !IsDigit(zone[4])) {
    return false;
  }
  int hours = (zone[0] - '0') * 10 + (zone[1] - '0');
  int minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
  if (hours > 23 || minutes > 59) return false;
  *seconds = hours * 3600 + minutes * 60;
  return true;
}

// Consumes `count` digits of `text` into `value`.
bool TakeDigits(std::string_view* text, size_t count, int64_t* value) {
  if (text->size() < count) return false;
  int64_t number = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!IsDigit((*text)[i])) return false;
    number = number * 10 + ((*text)[i] - '0');
  }
  text->remove_prefix(count);
  *value = number;
  return true;
}

bool TakeText(std::string_view* text, std::string_view expected) {
  // substr shortens itself to what is left, so a text shorter than the expected one simply
  // compares unequal.
  if (text->substr(0, expected.size()) != expected) return false;
  text->remove_prefix(expected.size());
  return true;
}

// "Jan".."Dec" into 1..12.
bool TakeMonth(std::string_view* text, int64_t* month) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (size_t i = 0; i < 12; ++i) {
    if (TakeText(text, kMonths[i])) {
      *month = static_cast<int64_t>(i) + 1;
      return true;
    }
  }
  return false;
}

// "hh:mm:ss".
bool TakeTime(std::string_view* text, int64_t* hour, int64_t* minute, int64_t* second) {
  // A failure midway leaves the parts already read consumed, so the view is of no further use to
  // the caller.
  return TakeDigits(text, 2, hour) && TakeText(text, ":") && TakeDigits(text, 2, minute) &&
         TakeText(text, ":") && TakeDigits(text, 2, second);
}

// The short form takes just three letters, so it also matches the start of "Sunday"; the separator
// the caller checks next tells the forms apart.
bool TakeDayName(std::string_view* text, bool long_form) {
  static constexpr std::string_view kDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                               "Friday", "Saturday", "Sunday"};
  for (std::string_view day : kDays) {
    if (TakeText(text, long_form ? day : day.substr(0, 3))) return true;
  }
  return false;
}

DateTime Parse(const std::string& text) {
  const DateTime invalid;
  struct tm broken_down = {};
  const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &broken_down);
  if (rest == nullptr) return invalid;
  // Measured by the string's size rather than up to a terminator, so an embedded NUL and what
  // follows it stay in the tail and fail the zone check.
  std::string_view tail(rest, text.c_str() + text.size() - rest);

  DateTime result;
  result.microseconds = 0;
  // A "." with no digit after it is left in the tail, where it matches no zone and makes the date
  // invalid.
  if (tail.size() >= 2 && tail[0] == '.' && IsDigit(tail[1])) {
    int32_t scale = kMicrosPerSecond;
    int32_t number = 0;
    size_t i = 1;
    for (; i < tail.size() && IsDigit(tail[i]); ++i) {
      // Index 0 is the dot, so i counts digits; a seventh is refused rather than rounded.
      if (static_cast<int>(i) > kMaxFractionDigits) return invalid;
      scale /= 10;
      number = number * 10 + (tail[i] - '0');
    }
    // Scale has lost a factor of ten per digit: ".123" leaves 1000 * 123 = 123000 microseconds.
    result.microseconds = scale * number;
    tail.remove_prefix(i);
  }

  const int64_t utc = brannic::SecondsFromUtc(
      int64_t{broken_down.tm_year} + 1900, broken_down.tm_mon + 1, broken_down.tm_mday,
      broken_down.tm_hour, broken_down.tm_min, broken_down.tm_sec);
  if (tail == "Z") {
    result.seconds = utc;
  } else if (!tail.empty() && (tail[0] == '+' || tail[0] == '-')) {
    int64_t offset = 0;
    if (!ParseZoneOffset(tail.substr(1), &offset)) return invalid;
    // The text holds local time, so a zone ahead of UTC is subtracted: 03:04:05+02:00 is 01:04:05
    // UTC.
    result.seconds = tail[0] == '+' ? utc - offset : utc + offset;
  } else {
    return invalid;
  }
  return result;
}

}  // namespace

DateTime ParseRfc3339(std::string_view text) {
  // strptime needs a terminated string; a NUL inside the text ends the date there and fails it.
  std::string terminated(text);
  DateTime result = Parse(terminated);
  if (result.seconds == -1) {
    BASE_LOG(ERROR) << "Invalid date [" << terminated << "]";
  }
  return result;
}

std::string FormatRfc3339(const DateTime& date_time) {
  int64_t seconds = date_time.seconds + date_time.microseconds / kMicrosPerSecond;
  int32_t micros = date_time.microseconds % kMicrosPerSecond;
  // Division truncates toward zero, so a negative count leaves a negative remainder, which borrows
  // a second: 10 s and -250000 us become 9 s and 750000 us, written as ".750".
  if (micros < 0) {
    micros += kMicrosPerSecond;
    --seconds;
  }
  char fraction[16];
  if (micros % 1000 != 0) {
    std::snprintf(fraction, sizeof(fraction), ".%06d", micros);
  } else {
    std::snprintf(fraction, sizeof(fraction), ".%03d", micros / 1000);
  }
  struct tm broken_down = {};
  // A failed conversion returns before the fields are formatted, giving the caller an empty
  // string.
  if (!brannic::UtcFromSeconds(seconds, &broken_down)) return std::string();
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%02d:%02d:%02d%sZ",
                broken_down.tm_year + 1900, broken_down.tm_mon + 1, broken_down.tm_mday,
                broken_down.tm_hour, broken_down.tm_min, broken_down.tm_sec, fraction);
  return buffer;
}

DateTime ParseHttpDate(std::string_view text) {
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string_view rest = text;
  bool parsed = false;
  // Each form works on its own copy of the view, because a failed attempt may already have
  // consumed the day name. "Sunday, ..." loses "Sun" here, fails on the comma, and starts afresh
  // in the next branch.
  if (std::string_view fixed = rest; TakeDayName(&fixed, false) && TakeText(&fixed, ", ")) {
    // Sun, 06 Nov 1994 08:49:37 GMT
    parsed = TakeDigits(&fixed, 2, &day) && TakeText(&fixed, " ") && TakeMonth(&fixed, &month) &&
             TakeText(&fixed, " ") && TakeDigits(&fixed, 4, &year) && TakeText(&fixed, " ") &&
             TakeTime(&fixed, &hour, &minute, &second) && fixed == " GMT";
  } else if (std::string_view obsolete = rest;
             TakeDayName(&obsolete, true) && TakeText(&obsolete, ", ")) {
    // Sunday, 06-Nov-94 08:49:37 GMT: a two-digit year more than 50 years ahead is in the past.
    parsed = TakeDigits(&obsolete, 2, &day) && TakeText(&obsolete, "-") &&
             TakeMonth(&obsolete, &month) && TakeText(&obsolete, "-") &&
             TakeDigits(&obsolete, 2, &year) && TakeText(&obsolete, " ") &&
             TakeTime(&obsolete, &hour, &minute, &second) && obsolete == " GMT";
    if (parsed) {
      struct tm now = {};
      const time_t seconds = time(nullptr);
      gmtime_r(&seconds, &now);
      const int64_t this_year = int64_t{now.tm_year} + 1900;
      // The current century is assumed first: in 2024, "94" becomes 2094, which is past 2074 and
      // so drops to 1994, while "30" stays 2030.
      year += this_year - this_year % 100;
      if (year > this_year + 50) year -= 100;
    }
  } else if (std::string_view asctime = rest;
             TakeDayName(&asctime, false) && TakeText(&asctime, " ")) {
    // Sun Nov  6 08:49:37 1994
    parsed = TakeMonth(&asctime, &month) && TakeText(&asctime, " ");
    // This form pads a one-digit day with a second space, so finding one here means a single digit
    // follows; "Nov 16" has none and takes two.
    if (parsed && TakeText(&asctime, " ")) {
      parsed = TakeDigits(&asctime, 1, &day);
    } else if (parsed) {
      parsed = TakeDigits(&asctime, 2, &day);
    }
    parsed = parsed && TakeText(&asctime, " ") && TakeTime(&asctime, &hour, &minute, &second) &&
             TakeText(&asctime, " ") && TakeDigits(&asctime, 4, &year) && asctime.empty();
  }
  static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The parsed test must come first: month can still be 0 after a failed parse, and would index
  // before the table.
  if (!parsed || day < 1 || day > kDaysInMonth[month - 1] || hour > 23 || minute > 59 ||
      second > 60) {
    return DateTime();
  }
  DateTime result;
  result.seconds =
      brannic::SecondsFromUtc(year, month, day, hour, minute, std::min<int64_t>(second, 59));
  return result;
}

// This is wall-clock time, which can jump when the system clock is set, so it doesn't suit the
// monotonic now_ns that TransferPace expects.
DateTime Now() {
  struct timeval now = {};
  gettimeofday(&now, nullptr);
  return DateTime{static_cast<int64_t>(now.tv_sec), static_cast<int32_t>(now.tv_usec)};
}

}  // namespace sparrin::client
