// The sync engine's content side: opens, reads, writes, truncates, flushes and closes of an item's
// content, its size, making items available offline, read-ahead, and thumbnails. Each request
// becomes a content task on the engine's task manager; around them sit the download after an open
// for prefetch or swap, the continuation of short reads, the cache-space check of precaching,
// thumbnail invalidation on writes, and the background download of missing thumbnails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/base/task_runner.h"
#include "client/proto/item.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/status.pb.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/sync_task.h"

namespace brannic {

class TaskManager;
class ThrottledRequestQueue;
struct RetryPolicy;

// Requires: made, called and destroyed on the engine's thread; everything borrowed outlives it.
// Answers that would come after it is gone are dropped.
class FILESYNC_EXPORT SyncEngineContent {
 public:
  using StatusCallback = std::function<void(Status)>;
  using DataCallback = std::function<void(Status, DataBuffer)>;
  using OpenCallback = std::function<void(Status, std::shared_ptr<ContentContext>)>;
  // Makes the next run of a retried download.
  using TaskFactory = std::function<void()>;
  // The engine's retry loop: hands a final result to `done`, or runs `factory` again later.
  using RetryLoop = std::function<void(std::shared_ptr<RetryPolicy> policy, TaskFactory factory,
                                       SyncTask::Done done, SyncTaskResult result)>;

  // What the content side asks of the engine that owns it.
  struct EngineHooks {
    // A push soon, after a close that changed content.
    Closure run_push_task_soon;
    RetryLoop continue_on_retryable_task_complete;
  };

  // `task_context` is the engine's: its local store numbers the requests, its caches, context
  // cache, event log, options (back-off of field 5) and clock serve every task. The card's start
  // function becomes this object's thumbnail download; its limits stay the engine's.
  SyncEngineContent(TaskManager* task_manager, const SyncTaskEnvironment& task_context,
                    ThrottledRequestQueue* thumbnail_card, EngineHooks hooks);
  ~SyncEngineContent();
  SyncEngineContent(const SyncEngineContent&) = delete;
  SyncEngineContent& operator=(const SyncEngineContent&) = delete;

  // SUCCESS and data from the thumbnail cache; UNAVAILABLE_RESOURCE at once when it holds none,
  // and the thumbnail is then downloaded in the background, the latest request first.
  void GetThumbnail(int64_t stable_id, DataCallback done);
  // Makes the item's content available offline; CACHE_FULL_FOR_PRECACHING when the content cache
  // has no room.
  void Precache(int64_t stable_id, StatusCallback done);
  void Open(int64_t stable_id, OpenCallback done);
  // At most `size` bytes from `offset`; bytes missing from the cache are downloaded first.
  void Read(const std::shared_ptr<ContentContext>& context, int64_t offset, int64_t size,
            DataCallback done);
  void PrefetchForRead(const std::shared_ptr<ContentContext>& context, int64_t offset, int64_t size,
                       StatusCallback done);
  void Write(const std::shared_ptr<ContentContext>& context, int64_t offset, DataBuffer data,
             StatusCallback done);
  void Truncate(const std::shared_ptr<ContentContext>& context, int64_t size, StatusCallback done);
  // SUCCESS at once when nothing is pending.
  void Flush(const std::shared_ptr<ContentContext>& context, StatusCallback done);
  void Close(const std::shared_ptr<ContentContext>& context, StatusCallback done);
  // The size of the item's content as known here; -1 when nothing knows it.
  int64_t GetContentSize(const fenwel::ds::Item& item);
  // The file dance's open: opens for swap, downloads the whole revision, closes.
  void OpenForSwap(int64_t stable_id, const LocalContentEntry& entry, StatusCallback done);
  // The pinned-content prefetcher's open, numbered `download_id` by the prefetcher.
  void PrefetchOpen(int64_t stable_id, int64_t download_id, StatusCallback done);

  // Fetch kinds handed to the content download.
  static constexpr int32_t kReadAheadFetch = 1;
  static constexpr int32_t kWholeRevisionFetch = 2;
  static constexpr int32_t kPrecacheFetch = 3;

 private:
  struct Download;

  void OpenContent(OpenMode mode, int64_t stable_id, const LocalContentEntry& entry,
                   std::function<void(Status, std::shared_ptr<ContentContextImpl>)> done);
  void OpenThenDownload(OpenMode mode, int32_t fetch_kind, int64_t stable_id,
                        const LocalContentEntry& entry, int64_t request_number,
                        StatusCallback done);
  void OnOpenedForDownload(OpenMode mode, int32_t fetch_kind, int64_t request_number, Status status,
                           std::shared_ptr<ContentContextImpl> context, StatusCallback done);
  // Downloads [offset, offset + size) into the cache under `policy`; `done` once.
  void DownloadContent(std::shared_ptr<ContentContextImpl> context, int32_t fetch_kind,
                       int64_t offset, int64_t size, int64_t request_number,
                       std::shared_ptr<RetryPolicy> policy, StatusCallback done);
  void StartDownloadRun(const std::shared_ptr<Download>& download);
  void OnReadComplete(std::shared_ptr<ContentContextImpl> context, int64_t offset, int64_t size,
                      SyncTaskResult result, DataCallback done);
  void ReadAfterDownload(std::shared_ptr<ContentContextImpl> context, int64_t offset, int64_t size,
                         DataBuffer partial, DataCallback done);
  void AddWriteTask(const std::shared_ptr<ContentContextImpl>& context, int32_t mode,
                    int64_t offset, DataBuffer data, StatusCallback done);
  void DownloadThumbnail(int64_t stable_id, std::function<void(Status)> done);
  std::shared_ptr<RetryPolicy> MakePolicy(int64_t max_retries, bool retry_when_online) const;
  int64_t NextRequestNumber();

  TaskManager* task_manager_;
  const SyncTaskEnvironment& task_context_;
  ThrottledRequestQueue* thumbnail_card_;
  EngineHooks hooks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brannic
