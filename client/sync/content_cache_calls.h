// Content cache and disk calls for straight-line flows. The content cache answers on any thread
// and disk work runs on the blocking-IO runner, while an execution context may only be resumed on
// the engine's thread: each adapter brings the answer back through the engine's runner, then
// resumes the waiting context. A late answer after a cancelled wait touches nothing the flow owns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/base/execution_context.h"
#include "client/base/task_runner.h"
#include "client/proto/status.pb.h"
#include "client/sync/content_cache.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {

// Wraps `answer` so that it runs on `runner` (inline when `runner` is null). The wrapper keeps
// its share of the runner: a cache may answer on its own thread after the client has gone.
template <typename... Values, typename Answer>
auto PostAnswerTo(std::shared_ptr<TaskRunner> runner, Answer answer) {
  return [runner = std::move(runner), answer = std::move(answer)](Status status,
                                                                  Values... values) mutable {
    if (runner == nullptr) return answer(status, std::move(values)...);
    auto held = std::make_shared<std::tuple<Status, Values...>>(status, std::move(values)...);
    runner->PostDelayedTask(0, [answer, held]() mutable { std::apply(answer, std::move(*held)); });
  };
}

// `call` is given the answer callback (Status, Values...) and makes the cache call; the wait
// ends on the engine's thread. INTERRUPTED without a call when the context is cancelled.
template <typename... Values, typename Call>
Status ContentCallAndWait(const std::shared_ptr<TaskRunner>& runner, ExecutionContext* context,
                          Call call, Values*... outputs) {
  return CallAndWait<Values...>(
      context, [&](auto answer) { call(PostAnswerTo<Values...>(runner, std::move(answer))); },
      outputs...);
}

// Requires: on `context`, whose owner thread is `engine`'s (a null `engine` resumes on the
// answering thread: for callers whose cache answers inside the call).
FILESYNC_EXPORT Status OpenForWriteAndWait(ContentCache* cache,
                                           const std::shared_ptr<TaskRunner>& engine,
                                           ExecutionContext* context, int64_t content_cache_id,
                                           ContentCache::Handle* handle);
FILESYNC_EXPORT Status OpenForReadAndWait(ContentCache* cache,
                                          const std::shared_ptr<TaskRunner>& engine,
                                          ExecutionContext* context, int64_t content_cache_id,
                                          int32_t mode, ContentCache::Handle* handle);
FILESYNC_EXPORT Status ReadAndWait(ContentCache* cache, const std::shared_ptr<TaskRunner>& engine,
                                   ExecutionContext* context, ContentCache::Handle handle,
                                   int64_t offset, int64_t length, bool flag, DataBuffer* out);
FILESYNC_EXPORT Status CloseReaderAndWait(ContentCache* cache,
                                          const std::shared_ptr<TaskRunner>& engine,
                                          ExecutionContext* context, ContentCache::Handle handle);
// Cuts (or lengthens) entry `content_cache_id` to `length` through a writer of its own.
FILESYNC_EXPORT Status CutContentEntryAndWait(ContentCache* cache,
                                              const std::shared_ptr<TaskRunner>& engine,
                                              ExecutionContext* context, int64_t content_cache_id,
                                              int64_t length);
// Cuts entry `content_cache_id` to the bytes the cache holds whole from its start, making it again
// empty when the cache dropped it, so that what stays is all the entry's own: for content lost
// before the cloud held it, which the item then goes on with. `kept` takes the entry's new length.
FILESYNC_EXPORT Status CutContentEntryToHeldAndWait(ContentCache* cache,
                                                    const std::shared_ptr<TaskRunner>& engine,
                                                    ExecutionContext* context,
                                                    int64_t content_cache_id, int64_t* kept);
// Copies entry `from` into entry `to`, chunk by chunk; `copied` takes the bytes written. A source
// not held whole is no copy's content: UNAVAILABLE_RESOURCE.
FILESYNC_EXPORT Status CopyContentEntryAndWait(ContentCache* cache,
                                               const std::shared_ptr<TaskRunner>& engine,
                                               ExecutionContext* context, int64_t from, int64_t to,
                                               int64_t* copied);
// Runs `work` on `blocking` and waits for its status.
FILESYNC_EXPORT Status RunBlockingAndWait(TaskRunner* blocking,
                                          const std::shared_ptr<TaskRunner>& engine,
                                          ExecutionContext* context, std::function<Status()> work);

}  // namespace brannic
