#include "client/sync/put_back_list.h"

#include <unordered_map>

#include "client/base/logging.h"
#include "client/sync/call_and_wait.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/operation_retry.h"
#include "client/sync/operation_util.h"
#include "client/sync/transaction_helper.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/put_back_list";

bool IsCopyWithoutFile(const Operation& operation) {
  return IsCopy(operation) && !operation.has_prefetched_id();
}

// Whether the request went out, or what the cloud answered, is not known here: the try counts as
// one answered with a retryable failure, and the cloud may hold what it asked for. A copy whose
// file the cut step had learnt (`made`) goes back with it.
Operation PutBackDelta(OperationQueue::Position operation, const std::string& made,
                       const PutBackRetries& retries, OperationQueue* queue) {
  Operation delta;
  if (IsCopyWithoutFile(*operation) && !made.empty()) {
    delta.set_prefetched_id(made);
  } else {
    MarkOutcomeUnknown(*operation, TEMPORARILY_UNAVAILABLE, &delta);
  }
  const int64_t now_ms = retries.clock->WallMicros() / 1000;
  if (ScheduleRetry(*operation, TEMPORARILY_UNAVAILABLE, retries.backoff, now_ms, &delta)) {
    delta.set_state(Operation::QUEUED);
    return delta;
  }
  GiveUpRetries(*operation, TEMPORARILY_UNAVAILABLE, queue, &delta);
  return delta;
}

}  // namespace

void PutBackList::Add(const PutBackOperations& operations) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, made] : operations) {
    std::string& kept = operations_[id];
    if (!made.empty()) kept = made;
  }
}

PutBackOperations PutBackList::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return operations_;
}

void PutBackList::Remove(const PutBackOperations& operations) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : operations) operations_.erase(entry.first);
}

Status PutBackInQueue(const PutBackOperations& operations, const PutBackRetries& retries,
                      OperationQueue* queue, LocalStore* store, ExecutionContext* context) {
  std::unordered_map<int64_t, std::string> made_files;
  for (const auto& [id, made] : operations) {
    OperationQueue::Position found = queue->FindOperation(id);
    // A merge beside the push may have settled it meanwhile.
    if (found == queue->end() || found->state() != Operation::PROCESSING) continue;
    Operation delta = PutBackDelta(found, made, retries, queue);
    if (delta.has_prefetched_id()) made_files[found->stable_id()] = made;
    const Status status = queue->AddOperation(found, std::move(delta));
    if (status != SUCCESS) return status;
  }
  if (made_files.empty()) return SUCCESS;
  // The store knows the copy by its file, as a create by its reserved id: a fetch before the copy
  // settles takes the file for the copy instead of adding a second item.
  return CallAndWait<>(context, [&](auto done) {
    store->PersistStableIdToItemIdMappings(std::move(made_files), std::move(done));
  });
}

Status PutBackAllInQueue(const PutBackRetries& retries, OperationQueue* queue) {
  for (auto it = queue->begin(); it != queue->end(); ++it) {
    if (it->state() != Operation::PROCESSING) continue;
    // The process before may have sent it: its answer, if any, died with it.
    Operation delta = PutBackDelta(it, std::string(), retries, queue);
    const Status status = queue->AddOperation(it, std::move(delta));
    if (status != SUCCESS) return status;
  }
  return SUCCESS;
}

void PutBack(const PutBackOperations& operations, const PutBackRetries& retries, LocalStore* store,
             PutBackList* list, ExecutionContext* context) {
  if (operations.empty()) return;
  TransactionHelper transaction(store);
  const Status status =
      transaction.RunInTransaction(nullptr, context, [&](ExecutionContext* inner) {
        std::unique_ptr<OperationQueue> queue;
        Status result = AcquireOperationQueue(store, retries.reporter, &queue, inner);
        if (result == SUCCESS) {
          result = PutBackInQueue(operations, retries, queue.get(), store, inner);
        }
        if (result == SUCCESS) result = ReleaseOperationQueue(&queue, store, inner);
        return result;
      });
  if (status == SUCCESS) {
    if (list != nullptr) list->Remove(operations);
    return;
  }
  BRANNIC_LOG(ERROR, "Queueing operations again failed with status: %s; the next push does it.",
              Status_Name(status).c_str());
  if (list != nullptr) list->Add(operations);
}

}  // namespace brannic
