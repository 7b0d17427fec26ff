// UTC calendar dates on 64-bit seconds since the Unix epoch (the proleptic Gregorian calendar),
// without time_t: timegm and gmtime_r go through it, and it is 32 bits on 32-bit targets, where
// it holds only 1901 to 2038.
#pragma once

#include <cstdint>
#include <ctime>

namespace brannic {

// Seconds since the epoch of a UTC date and time; fields past their range carry over into the
// next larger one, as timegm carries them.
int64_t SecondsFromUtc(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                       int64_t second);

// Fills the date, time, weekday and day-of-year fields of `parts` with the UTC time of `seconds`;
// false, `parts` unchanged, when the year does not fit tm_year.
bool UtcFromSeconds(int64_t seconds, struct tm* parts);

}  // namespace brannic
