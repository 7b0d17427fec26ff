/*
 * Keeps a transfer's time limit as one moving deadline: time closes in on it, and moved bytes push
 * it later by their share at the floor rate, up to a cap. Moved and Taken update that state and
 * latch behind_ at the first look that reaches the deadline, while Behind and Left only read it.
 * Sums and products stop at kMax instead of overflowing.
 */
#include "sparrin/clients/cpp/transport/transfer_pace.h"

#include <algorithm>
#include <limits>
#include <string>

namespace sparrin::client {
namespace {

constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// 0 for no limit; a limit too long to count in nanoseconds is the longest that can be.
int64_t LimitNanos(int64_t limit_ms) {
  if (limit_ms <= 0) return 0;
  return limit_ms > kMax / kNanosPerMilli ? kMax : limit_ms * kNanosPerMilli;
}

// What the floor rate gives `bytes` (>= 0), kept at kMax.
int64_t Earned(int64_t bytes) {
  const int64_t whole = bytes / kFloorBytesPerSecond;
  // The spare second leaves room for the remainder's share added below.
  if (whole > kMax / kNanosPerSecond - 1) return kMax;
  // Splitting off whole seconds keeps the products in range: 768 bytes give 1 s plus 256 / 512 s,
  // so 1.5 s.
  return whole * kNanosPerSecond +
         bytes % kFloorBytesPerSecond * kNanosPerSecond / kFloorBytesPerSecond;
}

// a + b for b >= 0, kept at kMax.
int64_t AddCapped(int64_t a, int64_t b) { return a > kMax - b ? kMax : a + b; }

}  // namespace

TransferPace::TransferPace(int64_t limit_ms, int64_t now_ns)
    : limit_ms_(limit_ms),
      limit_ns_(LimitNanos(limit_ms)),
      deadline_ns_(AddCapped(now_ns, limit_ns_)),
      taken_until_ns_(now_ns) {}

bool TransferPace::Moved(int64_t bytes, int64_t now_ns) {
  if (limit_ns_ == 0) return true;
  if (behind_) return false;
  if (bytes > 0) {
    // Measured from taken_until_ns_ when that is later, so answer bytes can't cut short the time
    // Taken granted.
    const int64_t full = AddCapped(std::max(now_ns, taken_until_ns_), limit_ns_);
    const int64_t deadline = AddCapped(deadline_ns_, Earned(bytes));
    deadline_ns_ = deadline < full ? deadline : full;
  }
  behind_ = now_ns >= deadline_ns_;
  return !behind_;
}

bool TransferPace::Taken(int64_t bytes, int64_t now_ns) {
  if (limit_ns_ != 0 && !behind_ && bytes > 0 && now_ns < deadline_ns_) {
    // With a 1000 ms limit, 10240 bytes taken at 500 ms leave by 20500 ms, which puts the deadline
    // at 21500 ms.
    taken_until_ns_ = AddCapped(std::max(taken_until_ns_, now_ns), Earned(bytes));
    deadline_ns_ = std::max(deadline_ns_, AddCapped(taken_until_ns_, limit_ns_));
  }
  return Moved(bytes, now_ns);
}

bool TransferPace::Behind(int64_t now_ns) const {
  return limit_ns_ != 0 && (behind_ || now_ns >= deadline_ns_);
}

int64_t TransferPace::Left(int64_t now_ns) const {
  if (limit_ns_ == 0) return kMax;
  return Behind(now_ns) ? 0 : deadline_ns_ - now_ns;
}

Status TransferPace::TimedOut() const {
  return Status(DEADLINE_EXCEEDED, "The transfer fell " + std::to_string(limit_ms_) +
                                       " ms behind " + std::to_string(kFloorBytesPerSecond) +
                                       " bytes a second");
}

}  // namespace sparrin::client
