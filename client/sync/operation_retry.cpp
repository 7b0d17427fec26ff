/*
 * Computes when a failed operation may be tried again and records that, or the final failure, in a
 * delta; the operation itself is only read. ScheduleRetry stores the retry count, the due time and
 * any wait asked for, and IsDueForRetry later reads all three. A false return means the retries
 * are used up, the case GiveUpRetries records, while ClearRetries zeroes the bookkeeping.
 */
#include "client/sync/operation_retry.h"

#include <algorithm>

#include "client/base/logging.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/operation_util.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/operation_retry";

}  // namespace

int64_t RetryDelayMillis(const options::ExponentialBackoffOptions& backoff, int32_t retries) {
  const int64_t max_delay = std::max<int64_t>(backoff.max_delay_ms(), 0);
  int64_t delay = std::clamp<int64_t>(backoff.initial_delay_ms(), 0, max_delay);
  const int64_t multiplier = std::max<int64_t>(backoff.multiplier(), 1);
  for (int32_t i = 1; i < retries && delay < max_delay; ++i) {
    // Dividing first keeps the product from overflowing. With initial 100, multiplier 3 and
    // maximum 1000, retries 1 to 4 give 100, 300, 900 and 1000, as 900 exceeds 1000 / 3.
    delay = delay > max_delay / multiplier ? max_delay : delay * multiplier;
  }
  return delay;
}

bool IsDueForRetry(const Operation& operation, const options::ExponentialBackoffOptions& backoff,
                   int64_t now_ms) {
  if (!operation.has_next_retry_millis() || operation.next_retry_millis() <= now_ms) return true;
  const int64_t waited =
      std::max(RetryDelayMillis(backoff, std::max<int32_t>(operation.retry_count(), 1)),
               operation.asked_wait_millis());
  // A remaining wait longer than the one scheduled means the clock was set back, so the operation
  // is due now: with a 2000 ms wait, 50000 ms remaining returns true.
  return operation.next_retry_millis() - now_ms > waited;
}

bool SendsEtag(const Operation& operation) {
  return GetOperationType(operation) == METADATA_UPDATE && operation.final_item().has_etag() &&
         operation.precondition_failed_count() < kMaxPreconditionFailures;
}

bool ScheduleRetry(const Operation& operation, Status failure,
                   const options::ExponentialBackoffOptions& backoff, int64_t now_ms,
                   Operation* delta, int64_t asked_wait_ms) {
  // The cloud refused the change unmade: counted as a try, a change whose last try the cloud
  // carried out (its answer lost) would be given up and undone when its resend meets the etag
  // that change moved on.
  if (failure == PRECONDITION_FAILED && SendsEtag(operation)) return true;
  const int32_t retries = operation.retry_count() + 1;
  // Tested before delta is written, so a refusal leaves it unchanged.
  if (retries > kMaxOperationRetries) return false;
  delta->set_retry_count(retries);
  asked_wait_ms = std::max<int64_t>(asked_wait_ms, 0);
  delta->set_next_retry_millis(now_ms +
                               std::max(RetryDelayMillis(backoff, retries), asked_wait_ms));
  // A zero replaces an earlier asked wait, which would otherwise keep widening the window
  // IsDueForRetry accepts.
  if (asked_wait_ms > 0 || operation.has_asked_wait_millis()) {
    delta->set_asked_wait_millis(asked_wait_ms);
  }
  return true;
}

void GiveUpRetries(const Operation& operation, Status failure, OperationQueue* queue,
                   Operation* delta) {
  BRANNIC_LOG(ERROR, "Operation %lld failed %lld times in a row; it is given up.",
              static_cast<long long>(operation.id()), static_cast<long long>(kMaxOperationRetries));
  // The callback captures its own copy of the operation, so it does not depend on the caller's
  // reference.
  queue->TellOnceStored([ended = operation, failure](ActivityReporter* log) {
    log->OnOperationGivenUp(ended, failure);
  });
  delta->set_failed_status(static_cast<fenwel::ds::ResultStatus>(failure));
  delta->set_state(Operation::FAILED);
  delta->set_failure_source(Operation::GENERAL_FAILURE);
  delta->set_opaque_value_20(operation.opaque_value_20() + 1);
}

void ClearRetries(const Operation& operation, Operation* delta) {
  if (operation.has_retry_count()) delta->set_retry_count(0);
  if (operation.has_next_retry_millis()) delta->set_next_retry_millis(0);
  if (operation.has_asked_wait_millis()) delta->set_asked_wait_millis(0);
}

}  // namespace brannic
