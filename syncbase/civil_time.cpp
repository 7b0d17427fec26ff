/*
 * Converts between calendar fields and epoch seconds by integer arithmetic, without tables or
 * loops. Both directions count days from 0000-03-01 in 400-year eras of equal length, with years
 * that begin in March. The era and day divisions round down, so dates before 1970 need no separate
 * case.
 */
#include "syncbase/civil_time.h"

#include <limits>

namespace brannic {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDaysPerEra = 146097;       // 400 Gregorian years
constexpr int64_t kEpochFromMarch0 = 719468;  // days from 0000-03-01 to 1970-01-01

// Rounds toward minus infinity where C++ division truncates: -1 / 86400 is 0, but this gives -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Days since 1970-01-01 of year, month 1..12, day (any, carried). Years run from March, so the
// leap day ends one.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31 and 61 for
  // March, April and May.
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * kDaysPerEra + day_of_era - kEpochFromMarch0;
}

}  // namespace

int64_t SecondsFromUtc(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                       int64_t second) {
  // Needs month as it was passed, before the next line changes it. Month 0 becomes December of the
  // year before, month 14 February of the year after.
  year += FloorDiv(month - 1, 12);
  month -= FloorDiv(month - 1, 12) * 12;
  return DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

bool UtcFromSeconds(int64_t seconds, struct tm* parts) {
  const int64_t days = FloorDiv(seconds, kSecondsPerDay);
  const int64_t in_day = seconds - days * kSecondsPerDay;
  const int64_t from_march0 = days + kEpochFromMarch0;
  const int64_t era = FloorDiv(from_march0, kDaysPerEra);
  const int64_t day_of_era = from_march0 - era * kDaysPerEra;
  // Takes the leap days out before dividing by 365: the era's last day, 146096, gives 145999 / 365
  // = 399, not 400.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2);
  if (year - 1900 < std::numeric_limits<int>::min() ||
      year - 1900 > std::numeric_limits<int>::max()) {
    return false;
  }
  parts->tm_year = static_cast<int>(year - 1900);
  parts->tm_mon = static_cast<int>(month - 1);
  parts->tm_mday = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  parts->tm_hour = static_cast<int>(in_day / 3600);
  parts->tm_min = static_cast<int>(in_day / 60 % 60);
  parts->tm_sec = static_cast<int>(in_day % 60);
  // Rounding down keeps this in 0..6 before 1970: day -5 gives -1 + 7 = 6, a Saturday.
  parts->tm_wday = static_cast<int>(FloorDiv(days + 4, 7) * -7 + days + 4);  // 1970-01-01: Thu
  parts->tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
  parts->tm_isdst = 0;
  return true;
}

}  // namespace brannic
