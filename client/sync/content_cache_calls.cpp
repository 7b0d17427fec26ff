#include "client/sync/content_cache_calls.h"

#include <tuple>
#include <utility>

#include "client/sync/synchronous_store_calls.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/content_cache_calls";

// The answer callback of CallAndWait, called on the engine's thread whichever thread answers.
template <typename Answer>
auto OnEngine(TaskRunner* engine, const char* function, Answer answer) {
  return [engine, function, answer = std::move(answer)](auto... values) mutable {
    if (engine == nullptr) return answer(std::move(values)...);
    auto held = std::make_shared<std::tuple<decltype(values)...>>(std::move(values)...);
    auto target = std::make_shared<Answer>(std::move(answer));
    engine->PostTask(Location(function, kLogPath, 0),
                     [held, target]() { std::apply(*target, std::move(*held)); });
  };
}

}  // namespace

Status OpenForWriteAndWait(ContentCache* cache, TaskRunner* engine, ExecutionContext* context,
                           int64_t content_cache_id, ContentCache::Handle* handle) {
  return CallAndWait<ContentCache::Handle>(
      context,
      [&](auto answer) {
        cache->OpenForWrite(content_cache_id, OnEngine(engine, "OpenForWrite", std::move(answer)));
      },
      handle);
}

Status OpenForReadAndWait(ContentCache* cache, TaskRunner* engine, ExecutionContext* context,
                          int64_t content_cache_id, int32_t mode, ContentCache::Handle* handle) {
  return CallAndWait<ContentCache::Handle>(
      context,
      [&](auto answer) {
        cache->OpenForRead(content_cache_id, mode,
                           OnEngine(engine, "OpenForRead", std::move(answer)));
      },
      handle);
}

Status ReadAndWait(ContentCache* cache, TaskRunner* engine, ExecutionContext* context,
                   ContentCache::Handle handle, int64_t offset, int64_t length, bool flag,
                   DataBuffer* out) {
  return CallAndWait<DataBuffer>(
      context,
      [&](auto answer) {
        cache->Read(offset, length, flag, handle, OnEngine(engine, "Read", std::move(answer)));
      },
      out);
}

Status CloseReaderAndWait(ContentCache* cache, TaskRunner* engine, ExecutionContext* context,
                          ContentCache::Handle handle) {
  return CallAndWait<>(context, [&](auto answer) {
    cache->CloseReader(handle, OnEngine(engine, "CloseReader", std::move(answer)));
  });
}

Status RunBlockingAndWait(TaskRunner* blocking, TaskRunner* engine, ExecutionContext* context,
                          std::function<Status()> work) {
  return CallAndWait<>(context, [&](auto answer) {
    auto reply = OnEngine(engine, "RunBlockingAndWait", std::move(answer));
    blocking->PostTask(Location("RunBlockingAndWait", kLogPath, 0),
                       [work = std::move(work), reply]() mutable { reply(work()); });
  });
}

}  // namespace brannic
