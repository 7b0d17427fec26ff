/*
 * Serves a read by running on a pool execution that flushes dirty content, obtains the shared
 * reader handle, reads the range and hands the bytes over with the task's result. The context is
 * shared with other tasks of the same item, so after each wait its fields may have changed. The
 * concurrency check compares two tasks by content cache entry, by task name and by the byte range
 * a download still has to write. While a flush runs, flushing_ makes the task refuse company on
 * its own entry.
 */
#include "client/sync/read_content_task.h"

#include <algorithm>
#include <string>
#include <utility>

#include "client/base/logging.h"
#include "client/common/store_delegates.h"
#include "client/sync/content_cache.h"
#include "client/sync/content_cache_calls.h"
#include "client/sync/content_context_impl.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/read_content_task";

}  // namespace

ReadContentTaskImpl::ReadContentTaskImpl(SyncTaskName name, SyncTaskName fetch_content_task_name,
                                         std::shared_ptr<ContentContextImpl> context,
                                         int64_t offset, int64_t size,
                                         const SyncTaskEnvironment& environment)
    : name_(std::move(name)),
      fetch_content_task_name_(std::move(fetch_content_task_name)),
      context_(std::move(context)),
      offset_(offset),
      size_(size),
      services_(environment) {
  static const Location site("ReadContentTaskImpl", kLogPath, __LINE__);
  if (services_.metrics != nullptr) services_.metrics->Attach(site);
}

ReadContentTaskImpl::~ReadContentTaskImpl() = default;

void ReadContentTaskImpl::AppendTraceArguments(TraceArguments* arguments) const {
  arguments->emplace_back("content cache ID", std::to_string(context_->content_cache_id));
  arguments->emplace_back("offset", std::to_string(offset_));
  arguments->emplace_back("size", std::to_string(size_));
}

bool ReadContentTaskImpl::CanRunConcurrentlyWith(const SyncTask& other, State) const {
  // A task without a content context is refused, and one on another cache entry is allowed. On the
  // same entry, only reads and the fetch task of this very context can overlap this one.
  const ContentContextImpl* theirs = other.content_context();
  if (theirs == nullptr) return false;
  if (theirs->content_cache_id != context_->content_cache_id) return true;
  if (other.name() == name_) return !flushing_;
  if (other.name() != fetch_content_task_name_ || flushing_ || theirs != context_.get()) {
    return false;
  }
  switch (theirs->pending_download_state) {
    case ContentContextImpl::IDLE:
      return true;
    case ContentContextImpl::QUEUED:
      return false;
    // The test asks whether the two ranges have an empty intersection. With 100 to 200 still to
    // download, a read of 60 bytes at 40 ends at 100 and may run (100 <= 100), while 61 bytes at
    // 40 must wait (101 > 100).
    case ContentContextImpl::RUNNING:
      // Only the part of the download not yet written is off limits.
      return std::min(theirs->pending_download_end_offset, offset_ + size_) <=
             std::max(theirs->pending_download_offset, offset_);
  }
  return false;
}

void ReadContentTaskImpl::Run(Done done) {
  // The bytes are moved into the result only on success, so a failed read finishes with its status
  // alone.
  services_.pool->Run([this, done = std::move(done)](ExecutionContext* context) mutable {
    SyncTaskResult result(RunInternal(context));
    if (result.status == SUCCESS) result.data = std::move(data_);
    FinishTask(context, std::move(result), std::move(done));
  });
}

Status ReadContentTaskImpl::RunInternal(ExecutionContext* context) {
  ContentContextImpl* content = context_.get();
  if (content->is_closed) return CANCELLED;
  if (content->is_dirty) {
    flushing_ = true;
    const Status flushed = RunWriteContentFlow(FLUSH, 0, content, services_, context);
    flushing_ = false;
    if (flushed != SUCCESS) return flushed;
  }
  if (size_ == 0) return SUCCESS;
  ContentCache* cache = services_.content_cache;
  const int64_t id = content->content_cache_id;
  if (content->read_handle == 0) {
    if (context->cancelled()) return INTERRUPTED;
    ContentCache::Handle opened = 0;
    Status status = OpenForReadAndWait(cache, services_.task_runner, context, id, 0, &opened);
    if (status != SUCCESS) return status;
    // The open waited, so the handle is checked a second time. Overwriting one set meanwhile would
    // lose track of a reader that is still open.
    if (content->read_handle != 0) {
      // Another read opened one meanwhile; that one is the context's.
      status = ContentCallAndWait<>(services_.task_runner, context, [cache, opened](auto done) {
        cache->CloseReader(opened, std::move(done));
      });
      if (status != SUCCESS) return status;
    } else {
      content->read_handle = opened;
    }
  }
  if (context->cancelled()) return INTERRUPTED;
  const bool flag =
      content->has_local_content || content->is_dirty || content->dirty_handle_persisted;
  // Handle and range are copied into locals and captured by value, so the call does not depend on
  // the context's fields while it waits.
  const ContentCache::Handle handle = content->read_handle;
  const int64_t offset = offset_;
  const int64_t size = size_;
  DataBuffer read;
  const Status status = ContentCallAndWait<DataBuffer>(
      services_.task_runner, context,
      [cache, offset, size, flag, handle](auto done) {
        cache->Read(offset, size, flag, handle, std::move(done));
      },
      &read);
  // An interruption keeps its own status; every other cache failure reaches the client as
  // UNAVAILABLE_RESOURCE.
  if (status == INTERRUPTED) return INTERRUPTED;
  if (status != SUCCESS) return UNAVAILABLE_RESOURCE;
  // Never more than was asked for, whatever the cache hands back.
  if (read.size() > size_) read.Resize(size_);
  data_ = std::move(read);
  return SUCCESS;
}

}  // namespace brannic
