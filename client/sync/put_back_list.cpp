#include "client/sync/put_back_list.h"

#include "client/base/logging.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/transaction_helper.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/put_back_list";

}  // namespace

void PutBackList::Add(const std::vector<int64_t>& ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  ids_.insert(ids.begin(), ids.end());
}

std::vector<int64_t> PutBackList::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<int64_t>(ids_.begin(), ids_.end());
}

void PutBackList::Remove(const std::vector<int64_t>& ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int64_t id : ids) ids_.erase(id);
}

Status PutBackInQueue(const std::vector<int64_t>& ids, OperationQueue* queue) {
  for (int64_t id : ids) {
    OperationQueue::Position found = queue->FindOperation(id);
    // A merge beside the push may have settled it meanwhile.
    if (found == queue->end() || found->state() != Operation::PROCESSING) continue;
    Operation delta;
    delta.set_state(Operation::QUEUED);
    const Status status = queue->AddOperation(found, std::move(delta));
    if (status != SUCCESS) return status;
  }
  return SUCCESS;
}

void PutBack(const std::vector<int64_t>& ids, LocalStore* store, ActivityReporter* reporter,
             PutBackList* list, ExecutionContext* context) {
  if (ids.empty()) return;
  TransactionHelper transaction(store);
  const Status status =
      transaction.RunInTransaction(nullptr, context, [&](ExecutionContext* inner) {
        std::unique_ptr<OperationQueue> queue;
        Status result = AcquireOperationQueue(store, reporter, &queue, inner);
        if (result == SUCCESS) result = PutBackInQueue(ids, queue.get());
        if (result == SUCCESS) result = ReleaseOperationQueue(&queue, store, inner);
        return result;
      });
  if (status == SUCCESS) {
    if (list != nullptr) list->Remove(ids);
    return;
  }
  BRANNIC_LOG(ERROR, "Queueing operations again failed with status: %s; the next push does it.",
              Status_Name(status).c_str());
  if (list != nullptr) list->Add(ids);
}

}  // namespace brannic
