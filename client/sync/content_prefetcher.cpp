/*
 * Runs requests through a limited number of slots and puts prefetches on top of that. Schedule
 * numbers a prefetch, reports it requested and queues it; Pump hands the front id to the start
 * function, here Start, which calls the engine's open. When the open finishes, its completion
 * frees the slot and pumps again, and then the prefetch is reported finished. Enqueueing a new id
 * pumps too, so a request can start, and even finish, inside the call that queued it.
 */
#include "client/sync/content_prefetcher.h"

#include <algorithm>
#include <utility>

#include "client/common/item_util.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/content_cache.h"
#include "client/sync/local_store/local_store.h"

namespace brannic {

ThrottledRequestQueue::ThrottledRequestQueue(int32_t max_running, int32_t max_queue_age_ms,
                                             Clock* clock)
    : max_running_(max_running), max_queue_age_ms_(max_queue_age_ms), clock_(clock) {
  enqueue_times_.max_load_factor(1.0f);
  entries_.max_load_factor(1.0f);
}

ThrottledRequestQueue::~ThrottledRequestQueue() { *alive_ = false; }

void ThrottledRequestQueue::Enqueue(int64_t id, bool front) {
  // An id already waiting or running gets a new time but keeps its place; for a waiting one this
  // restarts the age Pump checks.
  enqueue_times_[id] = NowMs();
  if (IsQueued(id)) return;
  auto position =
      front ? waiting_.insert(waiting_.begin(), id) : waiting_.insert(waiting_.end(), id);
  entries_[id] = position;
  Pump();
}

bool ThrottledRequestQueue::RemoveQueued(int64_t id) {
  auto found = entries_.find(id);
  if (found == entries_.end() || !found->second) return false;
  waiting_.erase(*found->second);
  entries_.erase(found);
  enqueue_times_.erase(id);
  return true;
}

void ThrottledRequestQueue::Pump() {
  while (running_ < max_running_ && !waiting_.empty()) {
    const int64_t id = waiting_.front();
    waiting_.pop_front();
    // The pop destroyed the list node, so the stored iterator must go; the id itself stays in the
    // map, which keeps it from being queued twice while it runs.
    entries_[id] = std::nullopt;
    auto time = enqueue_times_.find(id);
    const int64_t age = NowMs() - (time == enqueue_times_.end() ? 0 : time->second);
    // With a limit of 5000 ms, a request queued at 1000 is dropped from 6000 on, without taking a
    // slot or reaching the start function.
    if (age >= max_queue_age_ms_) {
      entries_.erase(id);
      enqueue_times_.erase(id);
      continue;
    }
    ++running_;
    // Once only, and not after the queue is gone: a late or repeated completion could
    // otherwise free the slot of a later request of the same id.
    auto completed = std::make_shared<bool>(false);
    std::shared_ptr<bool> alive = alive_;
    if (!start_) {
      Complete(id);
      continue;
    }
    // The completion may run before this returns, and Complete then pumps from inside this loop,
    // so slots and list are tested afresh on each turn.
    start_(id, [this, id, completed, alive](Status) {
      if (*completed || !*alive) return;
      *completed = true;
      Complete(id);
    });
  }
}

void ThrottledRequestQueue::Complete(int64_t id) {
  --running_;
  entries_.erase(id);
  enqueue_times_.erase(id);
  Pump();
}

ContentPrefetcher::ContentPrefetcher(ActivityReporter* reporter, ContentCache* content_cache,
                                     LocalStore* store, PrefetchOpen open, int32_t max_running,
                                     int32_t max_queue_age_ms, Clock* clock)
    : reporter_(reporter),
      content_cache_(content_cache),
      store_(store),
      open_(std::move(open)),
      queue_(max_running, max_queue_age_ms, clock) {
  download_ids_.max_load_factor(1.0f);
  queue_.set_start_function([this](int64_t stable_id, ThrottledRequestQueue::Completion done) {
    Start(stable_id, std::move(done));
  });
}

void ContentPrefetcher::Schedule(const fenwel::ds::Item& item) {
  const int64_t stable_id = item.stable_id();
  // A repeat must stop here: going on would replace the number of the prefetch already queued and
  // report a second request.
  if (queue_.IsQueued(stable_id)) return;
  const int64_t download_id = store_->NextRequestNumber();
  download_ids_[stable_id] = download_id;

  int64_t cached = 0;
  int64_t total = item.file_size();
  LocalContentEntry entry;
  if (HasLocalProperty(kContentEntryKey, item) && LoadContentEntry(item, &entry)) {
    cached = content_cache_ ? content_cache_->GetCachedSize(entry.id()) : 0;
    total = entry.revision_size();
  }
  if (reporter_) {
    // Reported before queueing, because the enqueue may start the prefetch at once. The cached
    // size is capped: 120 bytes cached of a 100-byte total are reported as 100.
    reporter_->OnDownloadRequested(stable_id, download_id, kPrefetchMode, std::min(cached, total),
                                   total, GetLocalTitle(item));
  }
  queue_.EnqueueBack(stable_id);
}

void ContentPrefetcher::Start(int64_t stable_id, ThrottledRequestQueue::Completion completion) {
  auto found = download_ids_.find(stable_id);
  const int64_t download_id = found == download_ids_.end() ? 0 : found->second;
  std::shared_ptr<bool> alive = alive_;
  open_(stable_id, download_id,
        [this, alive, stable_id, download_id, completion = std::move(completion)](Status status) {
          // Frees the slot first, which may start the next prefetch before this one is reported
          // finished. The flag is read only afterwards, and the members only if it still holds.
          completion(status);
          if (!*alive) return;
          download_ids_.erase(stable_id);
          if (reporter_)
            reporter_->OnDownloadFinished(stable_id, download_id, kPrefetchMode, status);
        });
}

void ContentPrefetcher::Cancel(const fenwel::ds::Item& item) {
  const int64_t stable_id = item.stable_id();
  if (!queue_.RemoveQueued(stable_id)) return;
  auto found = download_ids_.find(stable_id);
  const int64_t download_id = found == download_ids_.end() ? 0 : found->second;
  if (found != download_ids_.end()) download_ids_.erase(found);
  if (reporter_) reporter_->OnDownloadFinished(stable_id, download_id, kPrefetchMode, SUCCESS);
}

}  // namespace brannic
