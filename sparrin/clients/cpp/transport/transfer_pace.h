// How a transport keeps an attempt's time limit (the transport contract in http_request.h): the
// attempt's bytes must keep up with a floor rate, and the attempt ends as timed out once they
// are the limit's length behind it.
#pragma once

#include <cstdint>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/util/status.h"

namespace sparrin::client {

// The slowest transfer an attempt's time limit lets go on, in bytes a second counted either way:
// well under the slowest uplink a phone still carries an upload over, far above a server that
// holds a read open with a byte now and then.
inline constexpr int64_t kFloorBytesPerSecond = 512;

// One attempt's account of its time limit, on the caller's monotonic clock in nanoseconds. The
// attempt starts with the limit's length in hand; time spends it, and every byte that moves
// either way earns back what the floor rate gives a byte, never more than the limit's length in
// hand. Once nothing is left the attempt is behind: no byte moved for the limit's length (the
// wait for the answer included), or a transfer slower than the floor for about that long (at a
// byte a second, the limit and a little; at half the floor, twice the limit).
class SPARRIN_EXPORT TransferPace {
 public:
  // No limit (never behind) when `limit_ms` is 0 or less. `now_ns`: the attempt's start.
  TransferPace(int64_t limit_ms, int64_t now_ns);

  // Counts `bytes` that moved since the last count, by `now_ns` (a transport that looks now and
  // then counts all it saw move in between), and answers whether the attempt keeps up: false
  // once a look found it behind, and from then on, whatever moves later.
  bool Moved(int64_t bytes, int64_t now_ns);
  // As Moved, for `bytes` of the request's body handed to a host that may hold them before they
  // go out unseen (one that reads a body whole, then sends it): at worst they leave at the floor
  // rate after those taken before, and the attempt is not behind until they could have, and the
  // limit's length more. A body of N bytes taken at once: N / kFloorBytesPerSecond seconds beyond
  // the limit. Bytes taken once the attempt is behind earn it no more than Moved gives.
  bool Taken(int64_t bytes, int64_t now_ns);
  // Whether the attempt is behind at `now_ns`, or a look found it so.
  bool Behind(int64_t now_ns) const;
  // Nanoseconds from `now_ns` until the attempt is behind if no byte moves: 0 once it is, and
  // INT64_MAX without a limit.
  int64_t Left(int64_t now_ns) const;

  int64_t limit_ms() const { return limit_ms_; }
  // DEADLINE_EXCEEDED, naming the floor and the limit.
  Status TimedOut() const;

 private:
  int64_t limit_ms_;
  int64_t limit_ns_;        // 0: no limit
  int64_t deadline_ns_;     // behind from here on, unless bytes move first
  int64_t taken_until_ns_;  // when the body taken so far has left, at the floor rate
  bool behind_ = false;     // a look found it behind
};

}  // namespace sparrin::client
