#include "client/sync/content_cache_calls.h"

#include <utility>

namespace brannic {

Status OpenForWriteAndWait(ContentCache* cache, TaskRunner* engine, ExecutionContext* context,
                           int64_t content_cache_id, ContentCache::Handle* handle) {
  return ContentCallAndWait<ContentCache::Handle>(
      engine, context,
      [&](auto answer) { cache->OpenForWrite(content_cache_id, std::move(answer)); }, handle);
}

Status OpenForReadAndWait(ContentCache* cache, TaskRunner* engine, ExecutionContext* context,
                          int64_t content_cache_id, int32_t mode, ContentCache::Handle* handle) {
  return ContentCallAndWait<ContentCache::Handle>(
      engine, context,
      [&](auto answer) { cache->OpenForRead(content_cache_id, mode, std::move(answer)); }, handle);
}

Status ReadAndWait(ContentCache* cache, TaskRunner* engine, ExecutionContext* context,
                   ContentCache::Handle handle, int64_t offset, int64_t length, bool flag,
                   DataBuffer* out) {
  return ContentCallAndWait<DataBuffer>(
      engine, context,
      [&](auto answer) { cache->Read(offset, length, flag, handle, std::move(answer)); }, out);
}

Status CloseReaderAndWait(ContentCache* cache, TaskRunner* engine, ExecutionContext* context,
                          ContentCache::Handle handle) {
  return ContentCallAndWait<>(engine, context,
                              [&](auto answer) { cache->CloseReader(handle, std::move(answer)); });
}

Status RunBlockingAndWait(TaskRunner* blocking, TaskRunner* engine, ExecutionContext* context,
                          std::function<Status()> work) {
  return ContentCallAndWait<>(engine, context, [&](auto answer) {
    blocking->PostTask(
        Location("RunBlockingAndWait", "sync/content_cache_calls", 0),
        [work = std::move(work), answer = std::move(answer)]() mutable { answer(work()); });
  });
}

}  // namespace brannic
