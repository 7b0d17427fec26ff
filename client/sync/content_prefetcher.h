// Downloads ahead of use: a queue of requests keyed by an item's stable id that starts only a
// few at a time and the next when one completes, and the content prefetcher that feeds the
// engine's prefetch opens through such a queue and reports each prefetch as a download.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>

#include "client/FileSyncExport.h"
#include "client/proto/item.pb.h"
#include "client/proto/status.pb.h"
#include "syncbase/clock.h"

namespace brannic {

class ActivityReporter;
class ContentCache;
class LocalStore;

// An id is waiting or running at most once. Requires: every call on the engine's thread.
class FILESYNC_EXPORT ThrottledRequestQueue {
 public:
  using Completion = std::function<void(Status)>;
  // Starts the request for `id`; calls the completion once, now or later.
  using StartFunction = std::function<void(int64_t id, Completion completion)>;

  static constexpr int32_t kDefaultMaxRunning = 3;
  static constexpr int32_t kDefaultMaxQueueAgeMs = std::numeric_limits<int32_t>::max();

  explicit ThrottledRequestQueue(int32_t max_running = kDefaultMaxRunning,
                                 int32_t max_queue_age_ms = kDefaultMaxQueueAgeMs,
                                 Clock* clock = Clock::System());
  ThrottledRequestQueue(const ThrottledRequestQueue&) = delete;
  ThrottledRequestQueue& operator=(const ThrottledRequestQueue&) = delete;
  // Completions still to come do nothing once the queue is gone.
  ~ThrottledRequestQueue();

  void set_start_function(StartFunction start) { start_ = std::move(start); }
  void set_max_running(int32_t max_running) { max_running_ = max_running; }
  void set_max_queue_age_ms(int32_t max_queue_age_ms) { max_queue_age_ms_ = max_queue_age_ms; }

  // Record now as the id's time; a new id joins the end, or the front, of the waiting list.
  void EnqueueBack(int64_t id) { Enqueue(id, false); }
  void EnqueueFront(int64_t id) { Enqueue(id, true); }
  // Waiting or running.
  bool IsQueued(int64_t id) const { return entries_.count(id) != 0; }
  // Takes a waiting id out; false when it is running or absent.
  bool RemoveQueued(int64_t id);
  // Starts waiting ids while fewer than the limit run; ids waiting too long are dropped.
  void Pump();

  int32_t running() const { return running_; }
  size_t waiting() const { return waiting_.size(); }

 private:
  void Enqueue(int64_t id, bool front);
  void Complete(int64_t id);
  int64_t NowMs() const { return clock_->WallMicros() / 1000; }

  int32_t running_ = 0;
  int32_t max_running_;
  int32_t max_queue_age_ms_;
  Clock* clock_;
  StartFunction start_;
  std::list<int64_t> waiting_;
  std::unordered_map<int64_t, int64_t> enqueue_times_;
  // The id's place in the waiting list; none while it runs.
  std::unordered_map<int64_t, std::optional<std::list<int64_t>::iterator>> entries_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Keeps items' content in the content cache ahead of use. Requires: engine's thread.
class FILESYNC_EXPORT ContentPrefetcher {
 public:
  // The engine's prefetch open: opens the item's content for prefetch, downloads it, and calls
  // `done` once.
  using PrefetchOpen =
      std::function<void(int64_t stable_id, int64_t download_id, std::function<void(Status)> done)>;
  // The fetch mode of whole-revision downloads, under which prefetches are reported.
  static constexpr int32_t kPrefetchMode = 2;

  // None of the first three is owned.
  ContentPrefetcher(ActivityReporter* reporter, ContentCache* content_cache, LocalStore* store,
                    PrefetchOpen open,
                    int32_t max_running = ThrottledRequestQueue::kDefaultMaxRunning,
                    int32_t max_queue_age_ms = ThrottledRequestQueue::kDefaultMaxQueueAgeMs,
                    Clock* clock = Clock::System());
  ContentPrefetcher(const ContentPrefetcher&) = delete;
  ContentPrefetcher& operator=(const ContentPrefetcher&) = delete;
  // Opens still running find the prefetcher gone when they finish.
  ~ContentPrefetcher() { *alive_ = false; }

  // Queues the item's content; nothing when its prefetch is already waiting or running.
  void Schedule(const fenwel::ds::Item& item);
  // Drops a prefetch that has not started, reporting it finished; a running one goes on.
  void Cancel(const fenwel::ds::Item& item);

  ThrottledRequestQueue& queue() { return queue_; }

 private:
  void Start(int64_t stable_id, ThrottledRequestQueue::Completion completion);

  ActivityReporter* reporter_;
  ContentCache* content_cache_;
  LocalStore* store_;
  PrefetchOpen open_;
  std::unordered_map<int64_t, int64_t> download_ids_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ThrottledRequestQueue queue_;
};

}  // namespace brannic
