// RFC 3339 date-times of the remote files API ("2013-01-02T03:04:05.123Z"): parsing, formatting
// and the clock. Seconds are 64-bit so dates past 2038 and before 1901 survive a round trip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sparrin/SparrinExport.h"

namespace sparrin::client {

struct SPARRIN_EXPORT DateTime {
  int64_t seconds = -1;  // since the Unix epoch; -1 with 0 microseconds is the invalid date
  int32_t microseconds = 0;

  bool valid() const { return !(seconds == -1 && microseconds == 0); }
  bool operator==(const DateTime& other) const {
    return seconds == other.seconds && microseconds == other.microseconds;
  }
};

// Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction of up to six digits and "Z" or "+hh:mm" /
// "-hh:mm". Anything else gives the invalid date, logged at ERROR as "Invalid date [<text>]".
SPARRIN_EXPORT DateTime ParseRfc3339(std::string_view text);
// UTC with ".mmm" for whole milliseconds, else ".uuuuuu"; empty when the year cannot be shown.
SPARRIN_EXPORT std::string FormatRfc3339(const DateTime& date_time);
// An HTTP date in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT", the obsolete
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994"), whole seconds; the invalid
// date for anything else. The day's name is not checked against the date.
SPARRIN_EXPORT DateTime ParseHttpDate(std::string_view text);
// The system clock.
SPARRIN_EXPORT DateTime Now();

}  // namespace sparrin::client
