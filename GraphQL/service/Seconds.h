// Whole seconds, as Java and GraphQL answers give times, and the signed 64-bit nanoseconds the
// graph data client keeps them in.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace velkor::graphql {

inline constexpr int64_t kNanosPerSecond = 1000000000;

// Nothing when the seconds do not fit 64-bit nanoseconds.
inline std::optional<int64_t> nanosOfSeconds(int64_t seconds) {
  if (seconds > std::numeric_limits<int64_t>::max() / kNanosPerSecond ||
      seconds < std::numeric_limits<int64_t>::min() / kNanosPerSecond) {
    return std::nullopt;
  }
  return seconds * kNanosPerSecond;
}

// Truncates toward zero: -1.5 s gives -1.
inline constexpr int64_t secondsOfNanos(int64_t nanos) { return nanos / kNanosPerSecond; }

}  // namespace velkor::graphql
