// When a queued operation answered with a retryable failure goes again: each operation keeps its
// tries and its next time in the queue, so the back-off grows across push ticks and restarts and
// ends at the engine's limit, where the operation fails for good.
#pragma once

#include <cstdint>

#include "client/FileSyncExport.h"
#include "client/proto/backoff_options.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

class OperationQueue;

// Retries of one operation, and of one chain of the engine's retried tasks, before giving up.
constexpr int64_t kMaxOperationRetries = 50;

// Refusals in a row of the etag an operation sends, after which it goes without one.
constexpr int64_t kMaxPreconditionFailures = 20;

// Whether a try of `operation` sends its item's etag, for the cloud to refuse when the item has
// changed there since.
FILESYNC_EXPORT bool SendsEtag(const Operation& operation);

// The wait after the `retries`-th retryable failure in a row (from 1): the initial delay, times
// the multiplier for each failure before it, never beyond the maximum.
FILESYNC_EXPORT int64_t RetryDelayMillis(const options::ExponentialBackoffOptions& backoff,
                                         int32_t retries);

// Whether the operation may be sent at `now_ms`. A next time further off than the wait its last
// failure got (from `backoff`, or the longer one the cloud asked for) was set by a clock that has
// since gone back: the operation is due, instead of held for as long as the clock went back.
FILESYNC_EXPORT bool IsDueForRetry(const Operation& operation,
                                   const options::ExponentialBackoffOptions& backoff,
                                   int64_t now_ms);

// Fills `delta` for one more retryable `failure` of `operation` at `now_ms`: its tries and next
// time, no sooner than the `asked_wait_ms` the cloud asked for. Returns false when the limit is
// reached: the operation fails for good. A refusal of the
// etag the try sent is no failed try but a stale etag: the item's newer state is fetched and the
// operation goes again, bounded by its own count (from which on it goes without an etag, and a
// refusal counts as a try).
FILESYNC_EXPORT bool ScheduleRetry(const Operation& operation, Status failure,
                                   const options::ExponentialBackoffOptions& backoff,
                                   int64_t now_ms, Operation* delta, int64_t asked_wait_ms = 0);

// Fills `delta` so `operation` fails for good with `failure`, the last try's, once the limit is
// reached; `queue`, which holds it, tells the user once that write is committed.
FILESYNC_EXPORT void GiveUpRetries(const Operation& operation, Status failure,
                                   OperationQueue* queue, Operation* delta);

// Fills `delta` so an operation that went through starts its next failures afresh.
FILESYNC_EXPORT void ClearRetries(const Operation& operation, Operation* delta);

}  // namespace brannic
