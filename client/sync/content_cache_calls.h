// Content cache and disk calls for straight-line flows. The content cache answers on any thread
// and disk work runs on the blocking-IO runner, while an execution context may only be resumed on
// the engine's thread: each adapter brings the answer back through the engine's runner, then
// resumes the waiting context. A late answer after a cancelled wait touches nothing the flow owns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/base/execution_context.h"
#include "client/base/task_runner.h"
#include "client/proto/status.pb.h"
#include "client/sync/content_cache.h"

namespace brannic {

// Requires: on `context`, whose owner thread is `engine`'s (a null `engine` resumes on the
// answering thread: for callers whose cache answers inside the call).
FILESYNC_EXPORT Status OpenForWriteAndWait(ContentCache* cache, TaskRunner* engine,
                                           ExecutionContext* context, int64_t content_cache_id,
                                           ContentCache::Handle* handle);
FILESYNC_EXPORT Status OpenForReadAndWait(ContentCache* cache, TaskRunner* engine,
                                          ExecutionContext* context, int64_t content_cache_id,
                                          int32_t mode, ContentCache::Handle* handle);
FILESYNC_EXPORT Status ReadAndWait(ContentCache* cache, TaskRunner* engine,
                                   ExecutionContext* context, ContentCache::Handle handle,
                                   int64_t offset, int64_t length, bool flag, DataBuffer* out);
FILESYNC_EXPORT Status CloseReaderAndWait(ContentCache* cache, TaskRunner* engine,
                                          ExecutionContext* context, ContentCache::Handle handle);
// Runs `work` on `blocking` and waits for its status.
FILESYNC_EXPORT Status RunBlockingAndWait(TaskRunner* blocking, TaskRunner* engine,
                                          ExecutionContext* context, std::function<Status()> work);

}  // namespace brannic
