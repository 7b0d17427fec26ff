/*
 * Turns each content request into a task on the task manager and does the follow-up work in the
 * task's completion callback. An open for prefetch or swap leads to a download and then a close,
 * and a short read leads to a download and a second read of the missing tail. Downloads run
 * through a shared record that outlives single runs, so a retry starts a new flow and task but
 * still answers the first request. Callbacks that touch the object again hold a weak copy of its
 * alive flag and test it first, since tasks and the thumbnail card can call back after
 * destruction.
 */
#include "client/sync/sync_engine_content.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/store_delegates.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/close_task.h"
#include "client/sync/cloud_store.h"
#include "client/sync/content_cache.h"
#include "client/sync/content_prefetcher.h"
#include "client/sync/fetch_content_flow.h"
#include "client/sync/fetch_content_task.h"
#include "client/sync/fetch_thumbnail_task.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/open_task.h"
#include "client/sync/read_content_task.h"
#include "client/sync/sync_engine.h"
#include "client/sync/task_conflict_table.h"
#include "client/sync/task_manager.h"
#include "client/sync/write_content_flow.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/sync_engine";

// Retry limit for downloads started by an open or by read-ahead. The tail download of a short read
// uses the smaller limit below.
constexpr int64_t kDownloadRetries = 50;
constexpr int64_t kShortReadRetries = 3;

// Every context this library hands out is a ContentContextImpl; anything else is refused.
std::shared_ptr<ContentContextImpl> ImplOf(const std::shared_ptr<ContentContext>& context) {
  // The cast gives null for a null context as well as for a foreign type, so callers need one null
  // test for both. The result shares ownership, so a callback that captures it keeps the context
  // alive until its task is done.
  return std::dynamic_pointer_cast<ContentContextImpl>(context);
}

// Joins `tail` after `head`.
DataBuffer Joined(DataBuffer head, const DataBuffer& tail) {
  // The order matters: `head` must hold the bytes that come first in the content. It is taken by
  // value so that a caller can move its buffer in and have it extended.
  head.Append(tail.data(), tail.size());
  return head;
}

}  // namespace

// One content download across its runs. The request is answered once: by the flow as soon as the
// cache holds the range, by the retry loop's final result, or, when the task was merged into an
// equal queued download, by the flow that took the request over.
struct SyncEngineContent::Download {
  // Owned here because each flow receives a bare pointer to the context; the flow's callback holds
  // this record and so keeps that pointer valid.
  std::shared_ptr<ContentContextImpl> context;
  int32_t fetch_kind = kReadAheadFetch;
  int64_t offset = 0;
  int64_t size = 0;
  // Drawn once per request, so every retry run reports under the same number.
  int64_t request_number = 0;
  // One policy object serves all runs, so what the retry loop keeps in it carries over from one
  // run to the next.
  std::shared_ptr<RetryPolicy> policy;
  StatusCallback done;
  bool delivered = false;

  // Several paths may call this for the same request, and the first one wins. After a successful
  // flow, for instance, the task's own final result arrives here as well and is ignored.
  void Deliver(Status status) {
    if (delivered) return;
    // Set before the callback runs, so a nested call made from inside the answer returns at once.
    delivered = true;
    // Moving the callback into a local frees what it captured as soon as it has run, even while
    // other lambdas still hold this record. The explicit reset is needed because a moved-from
    // std::function has an unspecified value.
    StatusCallback answer = std::move(done);
    done = nullptr;
    if (answer) answer(status);
  }
};

// The environment is kept by reference, so later changes the engine makes to it are seen here. The
// card may be null; missing thumbnails are then reported but not queued.
SyncEngineContent::SyncEngineContent(TaskManager* task_manager,
                                     const SyncTaskEnvironment& task_context,
                                     ThrottledRequestQueue* thumbnail_card, EngineHooks hooks)
    : task_manager_(task_manager),
      task_context_(task_context),
      thumbnail_card_(thumbnail_card),
      hooks_(std::move(hooks)) {
  if (thumbnail_card_ != nullptr) {
    std::weak_ptr<bool> alive = alive_;
    thumbnail_card_->set_start_function(
        [this, alive](int64_t stable_id, ThrottledRequestQueue::Completion completion) {
          // The flag is tested before `this` is used. The completion is still called, so the card
          // gets an answer for the request it started.
          if (alive.expired()) return completion(INTERRUPTED);
          DownloadThumbnail(stable_id, std::move(completion));
        });
  }
}

// The card may outlive this object; its start function then answers INTERRUPTED.
SyncEngineContent::~SyncEngineContent() { alive_.reset(); }

// Without a local store every request is numbered 0, so numbers tell requests apart only when a
// store is present.
int64_t SyncEngineContent::NextRequestNumber() {
  return task_context_.local_store != nullptr ? task_context_.local_store->NextRequestNumber() : 0;
}

// Makes a fresh policy for each request; sharing one between requests would mix their retry state.
// The back-off settings are read from the options at this moment.
std::shared_ptr<RetryPolicy> SyncEngineContent::MakePolicy(int64_t max_retries,
                                                           bool retry_when_online) const {
  return std::make_shared<RetryPolicy>(max_retries, retry_when_online,
                                       /*merge_before_continuing=*/false,
                                       task_context_.options.backoff_options(),
                                       task_context_.clock);
}

// Opening.

void SyncEngineContent::OpenContent(
    OpenMode mode, int64_t stable_id, const LocalContentEntry& entry,
    std::function<void(Status, std::shared_ptr<ContentContextImpl>)> done) {
  // `entry` matters to opens for swap; the other callers pass a default one.
  auto task = std::make_unique<OpenTaskImpl>(SyncTaskName(kOpenTaskName), mode, stable_id, entry,
                                             task_context_);
  task_manager_->AddTask(TaskManager::APPEND, std::move(task),
                         [done = std::move(done)](SyncTaskResult result) {
                           done(result.status, std::move(result.content_context));
                         });
}

void SyncEngineContent::Open(int64_t stable_id, OpenCallback done) {
  // The extra lambda turns the implementation pointer into the public ContentContext type that the
  // caller's callback takes.
  OpenContent(OPEN_FOR_READ, stable_id, LocalContentEntry(),
              [done = std::move(done)](Status status, std::shared_ptr<ContentContextImpl> context) {
                done(status, std::move(context));
              });
}

void SyncEngineContent::OpenThenDownload(OpenMode mode, int32_t fetch_kind, int64_t stable_id,
                                         const LocalContentEntry& entry, int64_t request_number,
                                         StatusCallback done) {
  std::weak_ptr<bool> alive = alive_;
  OpenContent(mode, stable_id, entry,
              [this, alive, mode, fetch_kind, request_number, done = std::move(done)](
                  Status status, std::shared_ptr<ContentContextImpl> context) {
                // When the object is gone, the request ends here and `done` is not called.
                if (alive.expired()) return;
                OnOpenedForDownload(mode, fetch_kind, request_number, status, std::move(context),
                                    done);
              });
}

// Second step after the open: an open that succeeded goes on to the download, and every other
// outcome answers the request at once.
void SyncEngineContent::OnOpenedForDownload(OpenMode open_mode, int32_t fetch_kind,
                                            int64_t request_number, Status status,
                                            std::shared_ptr<ContentContextImpl> context,
                                            StatusCallback done) {
  if (status == FILE_EXISTS) {
    // The content is cached already.
    BRANNIC_SYNC_CHECK(task_context_.metrics, "OnOpenedForDownload",
                       open_mode == OpenMode::OPEN_FOR_PREFETCH);
    return done(SUCCESS);
  }
  if (status != SUCCESS || context == nullptr) {
    // A success without a context cannot be downloaded into, so it becomes an error; otherwise the
    // caller would be told the content had arrived.
    if (status == SUCCESS) status = GENERIC_ERROR;
    BRANNIC_LOG_SITE(ERROR, kLogPath, "OnOpenedForDownload", __LINE__,
                     "Opening file in mode %d failed with status %s.", open_mode,
                     Status_Name(status).c_str());
    return done(status);
  }
  std::weak_ptr<bool> alive = alive_;
  // The range starts at 0 and spans the full cloud size, so the whole revision is fetched
  // whichever fetch kind is given.
  const int64_t size = context->revision_cloud_content_size;
  // The callers of OpenThenDownload pass the precache and whole-revision kinds, so the
  // retry-when-online argument comes out true on this path. Read-ahead downloads pass false.
  DownloadContent(context, fetch_kind, 0, size, request_number,
                  MakePolicy(kDownloadRetries, fetch_kind != kReadAheadFetch),
                  [this, alive, context, done](Status downloaded) {
                    if (alive.expired()) return;
                    // The context opened here is always closed here.
                    Close(context, [downloaded, done](Status closed) {
                      // A failed download outranks the result of the close. A failed close is
                      // reported when the download itself succeeded.
                      done(downloaded != SUCCESS ? downloaded : closed);
                    });
                  });
}

void SyncEngineContent::Precache(int64_t stable_id, StatusCallback done) {
  ContentCache* cache = task_context_.content_cache.get();
  // No cache and a capacity of zero are treated alike, as a full cache. This also keeps the
  // arithmetic below to positive capacities.
  const int64_t capacity = cache != nullptr ? cache->GetCapacity() : 0;
  if (capacity <= 0) return done(CACHE_FULL_FOR_PRECACHING);
  // Full at 101 percent as the whole percentage counts it (used * 100 / capacity >= 101), which
  // is 100 * (used - capacity) >= capacity: no product that may not fit in 64 bits, and no wider
  // type, which 32-bit targets lack.
  const int64_t used = cache->GetUsedSize();
  // The right side is one percent of the capacity, rounded up. With capacity 250 it is 2 + 1 = 3,
  // so 252 bytes used still pass (100.8 percent, counted as 100) while 253 are refused (101.2,
  // counted as 101). A cache exactly at capacity still accepts the request.
  if (used > capacity && used - capacity >= capacity / 100 + (capacity % 100 != 0 ? 1 : 0)) {
    return done(CACHE_FULL_FOR_PRECACHING);
  }
  // Built after the space checks, so a refusal for lack of room is answered without a log line.
  auto logged = [done = std::move(done)](Status status) {
    if (status == SUCCESS) {
      BRANNIC_LOG_SITE(FINE, kLogPath, "Precache", __LINE__, "File offlined: %s",
                       Status_Name(status).c_str());
    } else {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "Precache", __LINE__, "File offlined: %s",
                       Status_Name(status).c_str());
    }
    done(status);
  };
  OpenThenDownload(OPEN_FOR_PREFETCH, kPrecacheFetch, stable_id, LocalContentEntry(),
                   NextRequestNumber(), std::move(logged));
}

void SyncEngineContent::OpenForSwap(int64_t stable_id, const LocalContentEntry& entry,
                                    StatusCallback done) {
  // The request number is drawn now, before the open is queued, so numbers follow the order of the
  // calls and not the order in which opens finish.
  OpenThenDownload(OPEN_FOR_SWAP, kWholeRevisionFetch, stable_id, entry, NextRequestNumber(),
                   std::move(done));
}

void SyncEngineContent::PrefetchOpen(int64_t stable_id, int64_t download_id, StatusCallback done) {
  // `download_id` takes the place of a number from the local store, so the store's counter does
  // not advance for these requests.
  OpenThenDownload(OPEN_FOR_PREFETCH, kWholeRevisionFetch, stable_id, LocalContentEntry(),
                   download_id, std::move(done));
}

// Downloading.

void SyncEngineContent::DownloadContent(std::shared_ptr<ContentContextImpl> context,
                                        int32_t fetch_kind, int64_t offset, int64_t size,
                                        int64_t request_number, std::shared_ptr<RetryPolicy> policy,
                                        StatusCallback done) {
  // The range is not checked here; callers must pass a non-negative offset and size. The record
  // lives for as long as some callback of a run holds it.
  auto download = std::make_shared<Download>();
  download->context = std::move(context);
  download->fetch_kind = fetch_kind;
  download->offset = offset;
  download->size = size;
  download->request_number = request_number;
  download->policy = std::move(policy);
  download->done = std::move(done);
  StartDownloadRun(download);
}

// Runs once for the first attempt and again for each retry. Everything that must survive a retry
// belongs in Download, and everything about a single attempt in Run.
void SyncEngineContent::StartDownloadRun(const std::shared_ptr<Download>& download) {
  // Whether this run's flow has answered, and whether the task was merged away meanwhile.
  struct Run {
    bool flow_answered = false;
    bool awaiting_flow = false;
  };
  // Each run gets its own flags, so a late callback of an earlier run cannot change how a newer
  // one is judged.
  auto run = std::make_shared<Run>();
  const SyncTaskEnvironment& environment = task_context_;
  auto flow = std::make_unique<FetchContentFlowImpl>(
      download->context.get(), download->fetch_kind, download->offset, download->size,
      /*force=*/false, environment.content_cache.get(), environment.cloud_store,
      download->request_number, environment.activity_reporter, environment.delegate,
      environment.metrics,
      [download, run](Status status) {
        // Recorded for failures too. A CANCELLED task whose flow has already answered was not
        // merged away, and its result must then count as final.
        run->flow_answered = true;
        // A failure is the retry loop's to judge, unless this request now rides on another flow.
        if (status == SUCCESS || run->awaiting_flow) download->Deliver(status);
      },
      environment.task_runner, environment.clock);
  auto task = std::make_unique<FetchContentTaskImpl>(
      SyncTaskName(kFetchContentTaskName), download->context, std::move(flow), environment);
  std::weak_ptr<bool> alive = alive_;
  SyncTask::Done final_done = [download, run](SyncTaskResult result) {
    // Both conditions are needed: CANCELLED with a silent flow means a merge, while CANCELLED
    // after the flow has spoken is a real outcome and falls through to Deliver.
    if (result.status == CANCELLED && !run->flow_answered) {
      // Merged into an equal download, which answers the request through this run's callback.
      run->awaiting_flow = true;
      return;
    }
    download->Deliver(result.status);
  };
  // COALESCE lets the manager merge this task into an equal queued one, where the other tasks here
  // use APPEND. Two reads waiting for the same range can thus share one download.
  task_manager_->AddTask(TaskManager::COALESCE, std::move(task),
                         [this, alive, download, final_done](SyncTaskResult result) {
                           if (alive.expired()) return;
                           // Without a retry loop the first result is final, whatever its status.
                           if (!hooks_.continue_on_retryable_task_complete)
                             return final_done(std::move(result));
                           // The next run reuses the same record, and so the same range, number,
                           // policy and pending answer.
                           TaskFactory again = [this, alive, download] {
                             if (!alive.expired()) StartDownloadRun(download);
                           };
                           hooks_.continue_on_retryable_task_complete(
                               download->policy, std::move(again), final_done, std::move(result));
                         });
}

void SyncEngineContent::PrefetchForRead(const std::shared_ptr<ContentContext>& context,
                                        int64_t offset, int64_t size, StatusCallback done) {
  std::shared_ptr<ContentContextImpl> context_impl = ImplOf(context);
  // The checks come before anything is queued, so `done` runs inside this call when they fail. A
  // size of zero is accepted.
  if (context_impl == nullptr || offset < 0 || size < 0) return done(INVALID_ARGUMENT);
  DownloadContent(std::move(context_impl), kReadAheadFetch, offset, size, NextRequestNumber(),
                  MakePolicy(kDownloadRetries, false), std::move(done));
}

// Reading.

void SyncEngineContent::Read(const std::shared_ptr<ContentContext>& context, int64_t offset,
                             int64_t size, DataCallback done) {
  std::shared_ptr<ContentContextImpl> context_impl = ImplOf(context);
  if (context_impl == nullptr || offset < 0 || size < 0)
    return done(INVALID_ARGUMENT, DataBuffer());
  // The task holds the context through a shared pointer, so the caller may drop its own while the
  // read is queued.
  auto task = std::make_unique<ReadContentTaskImpl>(SyncTaskName(kReadContentTaskName),
                                                    SyncTaskName(kFetchContentTaskName),
                                                    context_impl, offset, size, task_context_);
  std::weak_ptr<bool> alive = alive_;
  task_manager_->AddTask(
      TaskManager::APPEND, std::move(task),
      [this, alive, context_impl, offset, size, done = std::move(done)](SyncTaskResult result) {
        if (alive.expired()) return;
        OnReadComplete(context_impl, offset, size, std::move(result), done);
      });
}

// Decides whether a finished read is complete, ends at the content's end, or needs its tail
// downloaded. The tests depend on their order: the full-length and no-revision cases must be
// settled before the cloud size is consulted.
void SyncEngineContent::OnReadComplete(std::shared_ptr<ContentContextImpl> context_impl,
                                       int64_t offset, int64_t size, SyncTaskResult result,
                                       DataCallback done) {
  const Status status = result.status;
  // UNAVAILABLE_RESOURCE passes this test because it can be cured by a download; other failures go
  // straight to the caller without data.
  if (status != SUCCESS && status != UNAVAILABLE_RESOURCE) return done(status, DataBuffer());
  DataBuffer data = std::move(result.data);
  // Nothing of an unavailable read is trusted: the whole range is downloaded and read again.
  if (status == UNAVAILABLE_RESOURCE) data = DataBuffer();
  if (data.size() == size) return done(status, std::move(data));
  // Without a revision there is no cloud content to fetch the rest from, so the read's own status
  // and bytes are passed on, even if short.
  if (context_impl->revision_id.empty()) return done(status, std::move(data));
  // Position just after the bytes in hand. A read of 50 bytes at offset 100 that returns 20 gives
  // 120; if the cloud content is 120 bytes long, those 20 bytes are the full answer.
  const int64_t end = offset + data.size();
  // At or past the end of the cloud content there is nothing more to fetch.
  if (end >= context_impl->revision_cloud_content_size) {
    BRANNIC_SYNC_CHECK(task_context_.metrics, "OnReadComplete",
                       status == Status::SUCCESS || context_impl->revision_cloud_content_size == 0);
    // An unavailable read that lies at or past the end also becomes SUCCESS here, with an empty
    // buffer, which is how a reader learns of the end.
    return done(SUCCESS, std::move(data));
  }
  BRANNIC_SYNC_CHECK(task_context_.metrics, "OnReadComplete",
                     static_cast<int64_t>(data.size()) <= size);
  if (data.size() > size) {
    data.Resize(size);
    return done(SUCCESS, std::move(data));
  }
  // In the example above, with 200 bytes in the cloud, 30 bytes remain and [120, 150) is
  // downloaded. The range is not cut to the cloud size.
  const int64_t remaining = size - data.size();
  // Kept behind a shared pointer because std::function needs a copyable lambda, and because its
  // const body can still move the buffer out through the pointer.
  auto partial = std::make_shared<DataBuffer>(std::move(data));
  std::weak_ptr<bool> alive = alive_;
  DownloadContent(context_impl, kReadAheadFetch, end, remaining, NextRequestNumber(),
                  MakePolicy(kShortReadRetries, false),
                  [this, alive, context_impl, end, remaining, partial, done](Status downloaded) {
                    if (alive.expired()) return;
                    // The bytes already read are dropped on failure, so a caller does not get part
                    // of the data together with an error.
                    if (downloaded != SUCCESS) return done(downloaded, DataBuffer());
                    ReadAfterDownload(context_impl, end, remaining, std::move(*partial), done);
                  });
}

// Reads just the tail and joins it to the bytes in hand. The result does not go back through
// OnReadComplete, so one Read leads to at most one extra download request, even if the second read
// is short too.
void SyncEngineContent::ReadAfterDownload(std::shared_ptr<ContentContextImpl> context_impl,
                                          int64_t offset, int64_t size, DataBuffer partial,
                                          DataCallback done) {
  auto held = std::make_shared<DataBuffer>(std::move(partial));
  auto task = std::make_unique<ReadContentTaskImpl>(SyncTaskName(kReadContentTaskName),
                                                    SyncTaskName(kFetchContentTaskName),
                                                    context_impl, offset, size, task_context_);
  // The callback does not use this object, so it needs no alive test and answers even after
  // destruction.
  task_manager_->AddTask(TaskManager::APPEND, std::move(task),
                         [held, done = std::move(done)](SyncTaskResult result) {
                           if (result.status == SUCCESS) {
                             // If the tail is itself short, the joined buffer is shorter than the
                             // caller asked for and is still a success.
                             return done(SUCCESS, Joined(std::move(*held), result.data));
                           }
                           if (result.status == UNAVAILABLE_RESOURCE) {
                             // The tail could not be had, but the earlier bytes are valid, so they
                             // are returned as a short read. They may be empty.
                             return done(SUCCESS, std::move(*held));
                           }
                           done(result.status, DataBuffer());
                         });
}

// Writing and closing.

void SyncEngineContent::AddWriteTask(const std::shared_ptr<ContentContextImpl>& context,
                                     int32_t mode, int64_t offset, DataBuffer data,
                                     StatusCallback done) {
  // One task type serves writes, truncates and flushes, and `mode` tells them apart. What `offset`
  // means depends on the mode: for a truncate it carries the new size, and a flush passes 0.
  auto task = std::make_unique<WriteContentTaskImpl>(SyncTaskName(kWriteContentTaskName), context,
                                                     static_cast<WriteContentMode>(mode), offset,
                                                     std::move(data), task_context_);
  task_manager_->AddTask(TaskManager::APPEND, std::move(task),
                         [done = std::move(done)](SyncTaskResult result) { done(result.status); });
}

void SyncEngineContent::Write(const std::shared_ptr<ContentContext>& context, int64_t offset,
                              DataBuffer data, StatusCallback done) {
  std::shared_ptr<ContentContextImpl> context_impl = ImplOf(context);
  if (context_impl == nullptr || offset < 0) return done(INVALID_ARGUMENT);
  // The old thumbnail no longer shows the content.
  if (task_context_.thumbnail_cache != nullptr) {
    // Done when the write is queued, not when it completes, so the thumbnail is dropped even if
    // the write fails later.
    task_context_.thumbnail_cache->Remove({context_impl->stable_id()});
  }
  AddWriteTask(context_impl, WRITE, offset, std::move(data), std::move(done));
}

void SyncEngineContent::Truncate(const std::shared_ptr<ContentContext>& context, int64_t size,
                                 StatusCallback done) {
  std::shared_ptr<ContentContextImpl> context_impl = ImplOf(context);
  if (context_impl == nullptr || size < 0) return done(INVALID_ARGUMENT);
  if (task_context_.thumbnail_cache != nullptr) {
    task_context_.thumbnail_cache->Remove({context_impl->stable_id()});
  }
  // The new length travels in the offset argument, and no data goes with it.
  AddWriteTask(context_impl, TRUNCATE, size, DataBuffer(), std::move(done));
}

void SyncEngineContent::Flush(const std::shared_ptr<ContentContext>& context, StatusCallback done) {
  std::shared_ptr<ContentContextImpl> context_impl = ImplOf(context);
  if (context_impl == nullptr) return done(INVALID_ARGUMENT);
  // Either sign of pending work is enough to queue a flush: a dirty context whose buffer is empty
  // still needs one, and so do buffered bytes in a context not marked dirty.
  if (!context_impl->is_dirty && context_impl->write_buffer.empty()) return done(SUCCESS);
  AddWriteTask(context_impl, FLUSH, 0, DataBuffer(), std::move(done));
}

void SyncEngineContent::Close(const std::shared_ptr<ContentContext>& context, StatusCallback done) {
  std::shared_ptr<ContentContextImpl> context_impl = ImplOf(context);
  if (context_impl == nullptr) return done(INVALID_ARGUMENT);
  ContentContextCache* contexts = task_context_.content_contexts;
  // A reference count of 1 means that this context is the last user of the item. With other users
  // left, or with a context opened for writing, prefetch or swap, the downloads are left running.
  if (context_impl->open_mode == OPEN_FOR_READ && contexts != nullptr &&
      contexts->Contains(context_impl->stable_id()) &&
      contexts->GetRefererenceCount(context_impl->stable_id()) == 1) {
    // The last reader is leaving: its downloads have nobody to serve.
    for (SyncTask* task : task_manager_->GetTasksWithKey(SyncTaskName(kFetchContentTaskName))) {
      // Retry wrappers must be skipped because the cast below is valid only for the fetch task
      // itself. Comparing contexts limits the cancelling to downloads made for the context being
      // closed.
      if (task->IsRetryWrapper() || task->content_context() != context_impl.get()) continue;
      static_cast<FetchContentTaskImpl*>(task)->flow()->Cancel();
    }
  }
  auto task =
      std::make_unique<CloseTaskImpl>(SyncTaskName(kCloseTaskName), context_impl, task_context_);
  std::weak_ptr<bool> alive = alive_;
  // Appended after the cancelling above, so the downloads have been told to stop before the close
  // is queued.
  task_manager_->AddTask(TaskManager::APPEND, std::move(task),
                         [this, alive, done = std::move(done)](SyncTaskResult result) {
                           const bool changed = result.content_modified;
                           // The caller is answered before the push is requested. Since the
                           // callback may destroy this object, the alive flag is tested after it
                           // and before the hooks are touched.
                           done(result.status);
                           if (changed && !alive.expired() && hooks_.run_push_task_soon) {
                             hooks_.run_push_task_soon();
                           }
                         });
}

// Sizes.

int64_t SyncEngineContent::GetContentSize(const fenwel::ds::Item& item) {
  // An open context is asked first because it may hold changes the stored item does not show.
  // Without one, the local content size is tried, then the size recorded in the item, then -1.
  ContentContextImpl* content_context = task_context_.content_contexts != nullptr
                                            ? task_context_.content_contexts->Get(item.stable_id())
                                            : nullptr;
  if (content_context == nullptr) {
    const int64_t local_size = GetLocalContentSize(item);
    // Zero is a valid size for an empty file; only a negative value means that no local size is
    // known.
    if (local_size >= 0) return local_size;
    return item.has_file_size() ? item.file_size() : -1;
  }
  if (content_context->has_local_content || content_context->dirty_handle_persisted) {
    ContentCache* cache = task_context_.content_cache.get();
    // Without a content cache the stored part counts as zero bytes, so the result comes from the
    // write buffer alone.
    const int64_t cached = cache != nullptr ? cache->GetSize(content_context->content_cache_id) : 0;
    if (content_context->write_buffer.empty()) return cached;
    BRANNIC_SYNC_CHECK(task_context_.metrics, "GetContentSize",
                       content_context->write_buffer_start_offset >= 0);
    // Unflushed writes may reach past the cached bytes or lie inside them. With 100 bytes cached,
    // a 50-byte buffer starting at 80 gives 130, while a 20-byte buffer starting at 10 leaves the
    // size at 100.
    return std::max(cached, content_context->write_buffer_start_offset +
                                content_context->write_buffer.TotalSize());
  }
  BRANNIC_SYNC_CHECK(task_context_.metrics, "GetContentSize",
                     content_context->revision_cloud_content_size >= 0);
  return content_context->revision_cloud_content_size;
}

// Thumbnails.

void SyncEngineContent::GetThumbnail(int64_t stable_id, DataCallback done) {
  // A miss is answered inside the call and does not wait for the download; the caller has to ask
  // again to get the image. A hit is still read by a task, so its answer comes through the task
  // manager.
  ContentCache* thumbnails = task_context_.thumbnail_cache;
  if (thumbnails == nullptr || !thumbnails->IsCached(stable_id)) {
    // The latest request goes first: the card's front.
    if (thumbnail_card_ != nullptr) thumbnail_card_->EnqueueFront(stable_id);
    return done(UNAVAILABLE_RESOURCE, DataBuffer());
  }
  std::unique_ptr<SyncTask> task = MakeFetchThumbnailTask(SyncTaskName(kFetchThumbnailTaskName),
                                                          stable_id, false, task_context_);
  task_manager_->AddTask(TaskManager::APPEND, std::move(task),
                         [done = std::move(done)](SyncTaskResult result) {
                           done(result.status, std::move(result.data));
                         });
}

// Started by the thumbnail card, whose completion is `done`. The task is made with the flag set to
// true, where GetThumbnail passes false for an image that is already cached.
void SyncEngineContent::DownloadThumbnail(int64_t stable_id, std::function<void(Status)> done) {
  std::unique_ptr<SyncTask> task =
      MakeFetchThumbnailTask(SyncTaskName(kFetchThumbnailTaskName), stable_id, true, task_context_);
  std::weak_ptr<bool> alive = alive_;
  task_manager_->AddTask(TaskManager::APPEND, std::move(task),
                         [this, alive, stable_id, done = std::move(done)](SyncTaskResult result) {
                           if (!alive.expired()) {
                             // Drawn when the download has ended, and used just for the activity
                             // report.
                             const int64_t number = NextRequestNumber();
                             if (task_context_.activity_reporter != nullptr) {
                               task_context_.activity_reporter->OnRequestFinished(
                                   result.status, stable_id, number);
                             }
                           }
                           // Called even when this object is gone, unlike most answers here, so
                           // the card learns that the request it started has ended.
                           done(result.status);
                         });
}

}  // namespace brannic
