/*
 * Runs a table of calls against one stub cache and compares each immediate answer with a fixed
 * one. A case's closure makes the call, an adapter lambda stores what the callback brought in an
 * Answer, and the loop checks that against the expected pair. The cases share one cache, and the
 * notifications reach it before the loop, so an answer that depended on remembered state would
 * come out different.
 */
#include "client/common/stub_content_cache.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brannic {
namespace {

// What one call answered: a status and a number when there was a callback, and the number a
// query returned. Callbacks must have run before the call returned.
struct Answer {
  std::optional<Status> status;
  int64_t value = 0;
  bool operator==(const Answer& other) const {
    return status == other.status && value == other.value;
  }
};

std::string Describe(const Answer& answer) {
  return (answer.status ? Status_Name(*answer.status) : std::string("no callback")) + ", " +
         std::to_string(answer.value);
}

TEST(StubContentCacheTest, AnswersEveryOperationAtOnceAsACacheThatKeepsNothing) {
  std::shared_ptr<StubContentCache> cache = StubContentCache::Create();
  ReaderStream stream(3);
  // The adapters write through a pointer to the calling closure's local Answer, so a callback may
  // use it just until that closure returns. If none has run by then, the status is still empty and
  // the comparison with an expected status fails.
  auto size_answer = [](Answer* out) {
    return [out](Status status, int64_t value) { *out = {status, value}; };
  };
  auto buffer_answer = [](Answer* out) {
    // A buffer with data would show as a size; the empty buffer has neither.
    return [out](Status status, DataBuffer buffer) {
      *out = {status, buffer.size() + buffer.capacity() + (buffer.data() ? 1 : 0)};
    };
  };
  auto status_answer = [](Answer* out) { return [out](Status status) { *out = {status, 0}; }; };
  struct Case {
    const char* operation;
    std::function<Answer()> call;
    // Queries without a callback expect an empty status: {{}, 1} is a returned true, while
    // {SUCCESS, 1} is a callback's status and number.
    Answer expected;
  };
  const std::vector<Case> cases = {
      {"Initialize",
       [&] {
         Answer a;
         cache->Initialize(options::ContentCacheOptions(), nullptr, nullptr, size_answer(&a));
         return a;
       },
       {SUCCESS, 0}},
      {"OpenForWrite",
       [&] {
         Answer a;
         cache->OpenForWrite(5, size_answer(&a));
         return a;
       },
       {UNSUPPORTED, 0}},
      {"OpenForRead",
       [&] {
         Answer a;
         cache->OpenForRead(5, 0, size_answer(&a));
         return a;
       },
       {UNAVAILABLE_RESOURCE, 0}},
      {"CloseReader",
       [&] {
         Answer a;
         cache->CloseReader(1, status_answer(&a));
         return a;
       },
       {UNSUPPORTED, 0}},
      {"Read",
       [&] {
         Answer a;
         cache->Read(0, 100, true, 1, buffer_answer(&a));
         return a;
       },
       {UNSUPPORTED, 0}},
      {"Write",
       [&] {
         Answer a;
         cache->Write(DataBufferList(), 0, 1, status_answer(&a));
         return a;
       },
       {UNSUPPORTED, 0}},
      {"Truncate",
       [&] {
         Answer a;
         cache->Truncate(10, 1, status_answer(&a));
         return a;
       },
       {UNSUPPORTED, 0}},
      {"ReadStream",
       [&] {
         Answer a;
         cache->ReadStream(&stream, 0, 10, false, buffer_answer(&a));
         return a;
       },
       {UNSUPPORTED, 0}},
      {"GetStreamSize",
       [&] {
         Answer a;
         cache->GetStreamSize(&stream, size_answer(&a));
         return a;
       },
       {UNSUPPORTED, 0}},
      {"GetMaxId",
       [&] {
         Answer a;
         cache->GetMaxId(size_answer(&a));
         return a;
       },
       {SUCCESS, 1}},
      {"GetCachedLengthAt",
       [&] {
         Answer a;
         cache->GetCachedLengthAt(5, 0, false, size_answer(&a));
         return a;
       },
       {UNSUPPORTED, 0}},
      {"HasDirtyCount",
       [&] {
         return Answer{{}, cache->HasDirtyCount(5)};
       },
       {{}, 0}},
      {"CanEvict",
       [&] {
         return Answer{{}, cache->CanEvict(5)};
       },
       {{}, 1}},
      {"IsLocked",
       [&] {
         return Answer{{}, cache->IsLocked(5)};
       },
       {{}, 0}},
      {"IsCached",
       [&] {
         return Answer{{}, cache->IsCached(5)};
       },
       {{}, 0}},
      {"GetCapacity",
       [&] {
         return Answer{{}, cache->GetCapacity()};
       },
       {{}, -1}},
      {"GetUsedSize",
       [&] {
         return Answer{{}, cache->GetUsedSize()};
       },
       {{}, -1}},
      {"GetSize",
       [&] {
         return Answer{{}, cache->GetSize(5)};
       },
       {{}, 0}},
      {"GetCachedSize",
       [&] {
         return Answer{{}, cache->GetCachedSize(5)};
       },
       {{}, 0}},
      {"GetDiagnostics",
       [&] {
         // The cast is needed because size() is unsigned, and narrowing it to int64_t inside
         // braces would not compile.
         return Answer{{}, static_cast<int64_t>(cache->GetDiagnostics(5).size())};
       },
       {{}, 0}},
  };
  // Notifications first: they must leave every answer above unchanged.
  cache->NotifyPendingWrite(5);
  // Id 5 is also the one the queries ask about: a cache that kept this count or the lock would
  // answer 1 to HasDirtyCount or IsLocked, where the table expects 0.
  cache->IncrementDirtyCount(5);
  cache->Lock(5);
  // Registered before the cases run, so that a progress report from one of them fails the test.
  cache->SetProgressObserver(1, [](Status, int64_t, int64_t) { ADD_FAILURE() << "observed"; });
  for (const Case& c : cases) {
    Answer got = c.call();
    EXPECT_EQ(got, c.expected) << c.operation << ": got " << Describe(got) << ", expected "
                               << Describe(c.expected);
  }
  // These calls give no answer to compare; they come last to undo the notifications and need only
  // return.
  cache->Unlock(5);
  cache->DecrementDirtyCount(5);
  cache->Remove({5});
  // Holds only if Create made the object under a shared_ptr; otherwise shared_from_this would
  // throw instead of returning the same owner.
  EXPECT_EQ(cache->shared_from_this(), cache);
}

}  // namespace
}  // namespace brannic
