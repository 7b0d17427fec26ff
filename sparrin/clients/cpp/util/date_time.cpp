#include "sparrin/clients/cpp/util/date_time.h"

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

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Reads "hh:mm" (hours 0..23, minutes 0..59) into seconds.
bool ParseZoneOffset(std::string_view zone, int64_t* seconds) {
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

DateTime Parse(const std::string& text) {
  const DateTime invalid;
  struct tm broken_down = {};
  const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &broken_down);
  if (rest == nullptr) return invalid;
  std::string_view tail(rest, text.c_str() + text.size() - rest);

  DateTime result;
  result.microseconds = 0;
  if (tail.size() >= 2 && tail[0] == '.' && IsDigit(tail[1])) {
    int32_t scale = kMicrosPerSecond;
    int32_t number = 0;
    size_t i = 1;
    for (; i < tail.size() && IsDigit(tail[i]); ++i) {
      if (static_cast<int>(i) > kMaxFractionDigits) return invalid;
      scale /= 10;
      number = number * 10 + (tail[i] - '0');
    }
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
  if (!brannic::UtcFromSeconds(seconds, &broken_down)) return std::string();
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%02d:%02d:%02d%sZ",
                broken_down.tm_year + 1900, broken_down.tm_mon + 1, broken_down.tm_mday,
                broken_down.tm_hour, broken_down.tm_min, broken_down.tm_sec, fraction);
  return buffer;
}

DateTime Now() {
  struct timeval now = {};
  gettimeofday(&now, nullptr);
  return DateTime{static_cast<int64_t>(now.tv_sec), static_cast<int32_t>(now.tv_usec)};
}

}  // namespace sparrin::client
