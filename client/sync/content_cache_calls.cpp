/*
 * Turns the cache's callback calls into calls that return a status: each goes through
 * ContentCallAndWait, which waits on the execution context while the answer travels back over the
 * engine's runner. The short adapters open, read and close. The cut and copy flows are built from
 * them, opening handles of their own and closing them after a failed step as well as a good one. A
 * flow returns its first failure; a close error shows only when the steps before it succeeded.
 */
#include "client/sync/content_cache_calls.h"

#include <mutex>
#include <utility>

namespace brannic {
namespace {

// An open whose wait ended without its answer (the flow cancelled, its client gone) closes the
// handle the answer brings instead of dropping it open: on the cache's thread when the answer
// comes after, on the engine's when it came but was not yet delivered.
Status OpenAndWait(ContentCache* cache, const std::shared_ptr<TaskRunner>& engine,
                   ExecutionContext* context,
                   const std::function<void(ContentCache::HandleCallback)>& open,
                   ContentCache::Handle* handle) {
  // Shared by the flow and the cache's callback, so it lives until both are done with it. The
  // mutex settles which of them closes an unwanted handle: the callback if it finds `ended` set,
  // the flow if it finds `opened` set, never both.
  struct Late {
    std::mutex mutex;
    bool ended = false;
    ContentCache::Handle opened = 0;
  };
  auto late = std::make_shared<Late>();
  const Status status = ContentCallAndWait<ContentCache::Handle>(
      engine, context,
      [&](auto answer) {
        open([cache, late, answer = std::move(answer)](Status opened,
                                                       ContentCache::Handle made) mutable {
          {
            std::lock_guard<std::mutex> lock(late->mutex);
            if (late->ended) {
              if (opened == SUCCESS && made != 0) cache->CloseReader(made, [](Status) {});
              return;
            }
            if (opened == SUCCESS) late->opened = made;
          }
          // The lock is released by now because a null `engine` runs the answer right here, and
          // the flow it resumes takes the same mutex.
          answer(opened, made);
        });
      },
      handle);
  std::lock_guard<std::mutex> lock(late->mutex);
  late->ended = true;
  // Example: the cache answers SUCCESS with handle 7, but the context is cancelled before the
  // posted answer runs. The wait returns a failure while `opened` is 7, so 7 is closed here. A
  // failed open leaves `opened` at 0 and there is nothing to close.
  if (status != SUCCESS && late->opened != 0) cache->CloseReader(late->opened, [](Status) {});
  return status;
}

}  // namespace

Status OpenForWriteAndWait(ContentCache* cache, const std::shared_ptr<TaskRunner>& engine,
                           ExecutionContext* context, int64_t content_cache_id,
                           ContentCache::Handle* handle) {
  return OpenAndWait(
      cache, engine, context,
      [&](ContentCache::HandleCallback done) {
        cache->OpenForWrite(content_cache_id, std::move(done));
      },
      handle);
}

Status OpenForReadAndWait(ContentCache* cache, const std::shared_ptr<TaskRunner>& engine,
                          ExecutionContext* context, int64_t content_cache_id, int32_t mode,
                          ContentCache::Handle* handle) {
  return OpenAndWait(
      cache, engine, context,
      [&](ContentCache::HandleCallback done) {
        cache->OpenForRead(content_cache_id, mode, std::move(done));
      },
      handle);
}

Status ReadAndWait(ContentCache* cache, const std::shared_ptr<TaskRunner>& engine,
                   ExecutionContext* context, ContentCache::Handle handle, int64_t offset,
                   int64_t length, bool flag, DataBuffer* out) {
  return ContentCallAndWait<DataBuffer>(
      engine, context,
      [&](auto answer) { cache->Read(offset, length, flag, handle, std::move(answer)); }, out);
}

Status CloseReaderAndWait(ContentCache* cache, const std::shared_ptr<TaskRunner>& engine,
                          ExecutionContext* context, ContentCache::Handle handle) {
  return ContentCallAndWait<>(engine, context,
                              [&](auto answer) { cache->CloseReader(handle, std::move(answer)); });
}

namespace {

// A cancelled context makes no call, so its handle is closed without waiting, not held for good.
Status CloseHandleAndWait(ContentCache* cache, const std::shared_ptr<TaskRunner>& engine,
                          ExecutionContext* context, ContentCache::Handle handle) {
  if (!context->cancelled()) return CloseReaderAndWait(cache, engine, context, handle);
  cache->CloseReader(handle, [](Status) {});
  // Nobody waits for that close, so its result is unknown and the caller is told INTERRUPTED even
  // if it succeeds.
  return INTERRUPTED;
}

}  // namespace

Status CutContentEntryAndWait(ContentCache* cache, const std::shared_ptr<TaskRunner>& engine,
                              ExecutionContext* context, int64_t content_cache_id, int64_t length) {
  ContentCache::Handle writer = 0;
  Status status = OpenForWriteAndWait(cache, engine, context, content_cache_id, &writer);
  if (status != SUCCESS) return status;
  status = ContentCallAndWait<>(
      engine, context, [&](auto answer) { cache->Truncate(length, writer, std::move(answer)); });
  // Runs after a failed cut too: `writer` is open by now and nothing else would close it.
  const Status closed = CloseHandleAndWait(cache, engine, context, writer);
  return status == SUCCESS ? closed : status;
}

Status CutContentEntryToHeldAndWait(ContentCache* cache, const std::shared_ptr<TaskRunner>& engine,
                                    ExecutionContext* context, int64_t content_cache_id,
                                    int64_t* kept) {
  *kept = cache->GetCachedSize(content_cache_id);
  // `kept` is set before the cut and keeps that value if the cut fails. Example: an entry 1000
  // bytes long that holds bytes 0 to 399 and 600 to 999 gives 400, so the cut drops the later
  // piece along with the hole before it.
  return CutContentEntryAndWait(cache, engine, context, content_cache_id, *kept);
}

Status CopyContentEntryAndWait(ContentCache* cache, const std::shared_ptr<TaskRunner>& engine,
                               ExecutionContext* context, int64_t from, int64_t to,
                               int64_t* copied) {
  // 128 KiB, the most one read asks for. Example: a source of 300000 bytes, read in full pieces,
  // goes over as 131072, 131072 and 37856 bytes; the read at offset 300000 then brings nothing and
  // ends the loop.
  constexpr int64_t kChunkBytes = 0x20000;
  *copied = 0;
  ContentCache::Handle reader = 0;
  Status status = OpenForReadAndWait(cache, engine, context, from, 0, &reader);
  if (status != SUCCESS) return status;
  ContentCache::Handle writer = 0;
  status = OpenForWriteAndWait(cache, engine, context, to, &writer);
  if (status == SUCCESS) {
    for (;;) {
      DataBuffer chunk;
      status = ReadAndWait(cache, engine, context, reader, *copied, kChunkBytes, true, &chunk);
      // An empty chunk leaves the status at SUCCESS whether it marks the end or a hole; the size
      // comparison after the loop tells the two apart.
      if (status != SUCCESS || chunk.size() == 0) break;
      // Taken before the chunk is moved into the write, since `copied` still has to advance by it
      // afterwards.
      const int64_t length = chunk.size();
      status = ContentCallAndWait<>(engine, context, [&](auto answer) {
        cache->Write(DataBufferList(std::move(chunk)), *copied, writer, std::move(answer));
      });
      // Leaves `copied` at the bytes whose writes succeeded, which the caller can read even when
      // the copy fails.
      if (status != SUCCESS) break;
      *copied += length;
    }
    // A source not held whole ends the copy at its first hole: no part passes for the copy.
    if (status == SUCCESS && *copied != cache->GetSize(from)) status = UNAVAILABLE_RESOURCE;
    // An entry written before (a copy whose transaction rolled back) keeps no tail of its own.
    if (status == SUCCESS) {
      status = ContentCallAndWait<>(engine, context, [&](auto answer) {
        cache->Truncate(*copied, writer, std::move(answer));
      });
    }
    const Status closed = CloseHandleAndWait(cache, engine, context, writer);
    if (status == SUCCESS) status = closed;
  }
  // Also reached when the writer could not be opened, so the reader is closed on every path past
  // its own open.
  const Status closed = CloseHandleAndWait(cache, engine, context, reader);
  return status == SUCCESS ? closed : status;
}

// A context already cancelled returns INTERRUPTED and `work` is not posted. One cancelled during
// the wait does not withdraw the posted task: `work` may still run after this returns, with its
// status dropped, so it must not refer to the caller's locals.
Status RunBlockingAndWait(TaskRunner* blocking, const std::shared_ptr<TaskRunner>& engine,
                          ExecutionContext* context, std::function<Status()> work) {
  return ContentCallAndWait<>(engine, context, [&](auto answer) {
    blocking->PostTask(
        Location("RunBlockingAndWait", "sync/content_cache_calls", 0),
        [work = std::move(work), answer = std::move(answer)]() mutable { answer(work()); });
  });
}

}  // namespace brannic
