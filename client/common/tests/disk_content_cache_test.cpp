// The content cache a host gives the client, over a real folder, with its disk work on a real
// blocking thread: entries written, cut and read back through handles; upload streams; what a
// cache started again on the same folder finds; counts, locks and removal; refused handles.
#include "client/common/disk_content_cache.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/file_stream.h"
#include "client/base/thread.h"
#include "client/common/held_ranges.h"
#include "testing/filesync/chunk_feed_store.h"
#include "testing/filesync/file_content_cache.h"
#include "testing/filesync/fork_alone.h"
#include "testing/filesync/small_disk.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

using testing::FileContentCache;
using testing::Pattern;
using testing::TempDir;

// Opens once a count of events happened.
class Latch {
 public:
  explicit Latch(int count) : count_(count) {}
  void CountDown() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--count_ == 0) reached_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    reached_.wait(lock, [this] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  int count_;
};

// A blocking runner of many threads, as a host may give: each task runs on a thread of its own.
class ThreadPerTaskRunner : public TaskRunner {
 public:
  ThreadPerTaskRunner() : TaskRunner(nullptr) {}
  ~ThreadPerTaskRunner() override { Join(); }
  void PostDelayedTask(uint32_t /*delay_ms*/, Closure closure) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Latch* started = started_;
    threads_.emplace_back([started, closure = std::move(closure)] {
      if (started != nullptr) started->CountDown();
      closure();
    });
  }
  // Tasks posted from now on count `started` down as they begin.
  void CountStarts(Latch* started) {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = started;
  }
  void Join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  Latch* started_ = nullptr;
};

// Waits for one answer of the cache (it comes from the blocking thread).
template <typename... Values>
struct Answer {
  std::promise<std::tuple<Status, Values...>> promise;
  std::function<void(Status, Values...)> callback() {
    return [this](Status status, Values... values) {
      promise.set_value(std::make_tuple(status, std::move(values)...));
    };
  }
  std::tuple<Status, Values...> Get() { return promise.get_future().get(); }
};

class DiskContentCacheTest : public ::testing::Test {
 protected:
  std::shared_ptr<DiskContentCache> Start(int64_t* entries = nullptr) {
    auto cache = DiskContentCache::Create(folder_);
    Answer<int64_t> started;
    cache->Initialize(options::ContentCacheOptions(), nullptr, Io(), started.callback());
    auto [status, count] = started.Get();
    EXPECT_EQ(status, SUCCESS);
    if (entries != nullptr) *entries = count;
    return cache;
  }
  // Runs `body` in a child whose folder is a 1 MiB tmpfs of a mount namespace of its own; the
  // child's exit code is the verdict (0 passes). Skips where no tmpfs can be mounted.
  void OnASmallDisk(const std::function<void()>& body) {
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    io_.reset();
    const int verdict = testing::RunOnSmallDisk(folder_, "1m", [&] {
      body();
      return 0;
    });
    if (verdict == testing::kCannotMountSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(verdict, 0);
  }
  // A cache without a runner answers inside each call: a forked child needs no thread of the
  // parent for it.
  std::shared_ptr<DiskContentCache> StartInline(bool* started) {
    auto cache = DiskContentCache::Create(folder_);
    cache->Initialize(options::ContentCacheOptions(), nullptr, nullptr,
                      [&](Status status, int64_t) { *started = status == SUCCESS; });
    return cache;
  }
  static ContentCache::Handle Open(ContentCache* cache, int64_t id, bool write,
                                   Status expected = SUCCESS) {
    Answer<ContentCache::Handle> opened;
    if (write) {
      cache->OpenForWrite(id, opened.callback());
    } else {
      cache->OpenForRead(id, 0, opened.callback());
    }
    auto [status, handle] = opened.Get();
    EXPECT_EQ(status, expected) << id;
    return handle;
  }
  static Status Close(ContentCache* cache, ContentCache::Handle handle) {
    Answer<> closed;
    cache->CloseReader(handle, closed.callback());
    return std::get<0>(closed.Get());
  }
  static std::string Read(ContentCache* cache, ContentCache::Handle handle, int64_t offset,
                          int64_t length) {
    Answer<DataBuffer> read;
    cache->Read(offset, length, false, handle, read.callback());
    auto [status, data] = read.Get();
    EXPECT_EQ(status, SUCCESS);
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
  }
  static Status Write(ContentCache* cache, ContentCache::Handle handle, int64_t offset,
                      const std::string& bytes) {
    DataBufferList chunks;
    chunks.PushBack(DataBuffer(bytes.data(), static_cast<int64_t>(bytes.size())));
    Answer<> wrote;
    cache->Write(std::move(chunks), offset, handle, wrote.callback());
    return std::get<0>(wrote.Get());
  }

  // The disk thread of the caches Start makes, started with the first of them.
  std::shared_ptr<TaskRunner> Io() {
    if (!io_) io_ = std::make_unique<Thread>("content io", nullptr);
    return io_->task_runner();
  }
  // Forks a second process's cache. The disk thread ends first (no cache of the test may still
  // use it), so the child is forked beside no thread of the test's.
  pid_t ForkChild() {
    io_.reset();
    return testing::ForkAlone();
  }

  TempDir dir_;
  const std::string folder_ = dir_.File("content");
  std::unique_ptr<Thread> io_;
};

TEST_F(DiskContentCacheTest, WrittenBytesAreReadBackAndOutliveTheCache) {
  int64_t entries = -1;
  {
    auto cache = Start(&entries);
    EXPECT_EQ(entries, 0);
    const ContentCache::Handle writer = Open(cache.get(), 7, true);
    EXPECT_EQ(Write(cache.get(), writer, 0, "hello world"), SUCCESS);
    EXPECT_EQ(Write(cache.get(), writer, 6, "there"), SUCCESS);
    Answer<> cut;
    cache->Truncate(9, writer, cut.callback());
    EXPECT_EQ(std::get<0>(cut.Get()), SUCCESS);
    EXPECT_EQ(Read(cache.get(), writer, 0, 100), "hello the");
    EXPECT_EQ(Close(cache.get(), writer), SUCCESS);
    EXPECT_EQ(cache->GetSize(7), 9);
    EXPECT_TRUE(cache->IsCached(7));
    EXPECT_FALSE(cache->IsCached(8));
    EXPECT_EQ(cache->GetUsedSize(), 9);
    Answer<int64_t> at;
    cache->GetCachedLengthAt(7, 4, false, at.callback());
    EXPECT_EQ(at.Get(), std::make_tuple(SUCCESS, int64_t{5}));
  }
  // As after a restart: the entry is there, and the largest id is known.
  auto cache = Start(&entries);
  EXPECT_EQ(entries, 1);
  Answer<int64_t> largest;
  cache->GetMaxId(largest.callback());
  EXPECT_EQ(largest.Get(), std::make_tuple(SUCCESS, int64_t{7}));
  const ContentCache::Handle reader = Open(cache.get(), 7, false);
  EXPECT_EQ(Read(cache.get(), reader, 6, 2), "th");
  // A reader takes no writes.
  EXPECT_EQ(Write(cache.get(), reader, 0, "x"), INVALID_ARGUMENT);
  EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
}

TEST_F(DiskContentCacheTest, AnUploadReadsItsStreamAndTellsItsObserver) {
  auto cache = Start();
  const ContentCache::Handle writer = Open(cache.get(), 3, true);
  ASSERT_EQ(Write(cache.get(), writer, 0, "0123456789"), SUCCESS);
  ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
  const ContentCache::Handle upload = Open(cache.get(), 3, false);
  std::promise<int64_t> observed;
  cache->SetProgressObserver(upload, [&](Status status, int64_t offset, int64_t length) {
    if (status == SUCCESS) observed.set_value(offset + length);
  });
  ReaderStream stream(upload);
  Answer<int64_t> size;
  cache->GetStreamSize(&stream, size.callback());
  EXPECT_EQ(size.Get(), std::make_tuple(SUCCESS, int64_t{10}));
  Answer<DataBuffer> part;
  cache->ReadStream(&stream, 4, 3, false, part.callback());
  auto [status, data] = part.Get();
  EXPECT_EQ(status, SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()), "456");
  EXPECT_EQ(observed.get_future().get(), 7);
  EXPECT_EQ(Close(cache.get(), upload), SUCCESS);
}

TEST_F(DiskContentCacheTest, CountsLocksAndRemovalKeepTheirEntriesApart) {
  auto cache = Start();
  for (int64_t id : {1, 2}) {
    const ContentCache::Handle writer = Open(cache.get(), id, true);
    ASSERT_EQ(Write(cache.get(), writer, 0, "bytes"), SUCCESS);
    ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
  }
  cache->IncrementDirtyCount(1);
  cache->IncrementDirtyCount(1);
  cache->DecrementDirtyCount(1);
  EXPECT_TRUE(cache->HasDirtyCount(1));
  EXPECT_FALSE(cache->CanEvict(1));
  cache->DecrementDirtyCount(1);
  EXPECT_FALSE(cache->HasDirtyCount(1));
  cache->Lock(2);
  EXPECT_TRUE(cache->IsLocked(2));
  EXPECT_FALSE(cache->CanEvict(2));
  EXPECT_TRUE(cache->CanEvict(1));
  cache->Remove({2});
  EXPECT_FALSE(cache->IsCached(2));
  EXPECT_FALSE(cache->IsLocked(2));
  EXPECT_TRUE(cache->IsCached(1));
  EXPECT_NE(cache->GetDiagnostics(2).find("absent"), std::string::npos);
}

// A download killed between two of its writes leaves no entry a restarted client would take for the
// whole content (it asks for the content again); entries written to the end stay.
TEST_F(DiskContentCacheTest, AnEntryWhoseWriterWasKilledHoldsNothingAfterTheRestart) {
  const pid_t child = ForkChild();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without a runner the cache answers inside each call: no thread of the parent is needed.
    auto cache = DiskContentCache::Create(folder_);
    bool started = false;
    cache->Initialize(options::ContentCacheOptions(), nullptr, nullptr,
                      [&](Status status, int64_t) { started = status == SUCCESS; });
    bool ok = started;
    ContentCache::Handle whole = 0;
    ContentCache::Handle part = 0;
    cache->OpenForWrite(4, [&](Status status, ContentCache::Handle handle) {
      ok = ok && status == SUCCESS;
      whole = handle;
    });
    DataBufferList chunks;
    chunks.PushBack(DataBuffer("written whole", 13));
    cache->Write(std::move(chunks), 0, whole, [&](Status status) { ok = ok && status == SUCCESS; });
    cache->CloseReader(whole, [&](Status status) { ok = ok && status == SUCCESS; });
    cache->OpenForWrite(5, [&](Status status, ContentCache::Handle handle) {
      ok = ok && status == SUCCESS;
      part = handle;
    });
    DataBufferList first;
    first.PushBack(DataBuffer("the first half", 14));
    cache->Write(std::move(first), 0, part, [&](Status status) { ok = ok && status == SUCCESS; });
    if (!ok) _exit(3);
    raise(SIGKILL);
    _exit(4);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << wstatus;

  int64_t entries = -1;
  auto cache = Start(&entries);
  EXPECT_FALSE(cache->IsCached(5));
  EXPECT_EQ(cache->GetCachedSize(5), 0);
  // The entry stays, holding nothing of what was never recorded, or goes.
  if (entries == 2) {
    const ContentCache::Handle half = Open(cache.get(), 5, false);
    EXPECT_EQ(Read(cache.get(), half, 0, 100), "");
    EXPECT_EQ(Close(cache.get(), half), SUCCESS);
  } else {
    EXPECT_EQ(entries, 1);
    Open(cache.get(), 5, false, UNAVAILABLE_RESOURCE);
  }
  Answer<int64_t> at;
  cache->GetCachedLengthAt(5, 0, false, at.callback());
  const auto [at_status, at_length] = at.Get();
  EXPECT_TRUE(at_status == UNAVAILABLE_RESOURCE || (at_status == SUCCESS && at_length == 0))
      << at_status << " " << at_length;
  const ContentCache::Handle reader = Open(cache.get(), 4, false);
  EXPECT_EQ(Read(cache.get(), reader, 0, 100), "written whole");
  EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
  // Written again and closed, the entry stays over the next restart.
  const ContentCache::Handle writer = Open(cache.get(), 5, true);
  EXPECT_EQ(Write(cache.get(), writer, 0, "all of it"), SUCCESS);
  EXPECT_EQ(Close(cache.get(), writer), SUCCESS);
  cache.reset();
  Start(&entries);
  EXPECT_EQ(entries, 2);
}

// What a close, a confirm or a cut recorded stays held through a later writer's kill or a
// shutdown with it open, overwritten or not: only the bytes written since are not held; nothing
// the later writer put there is read as held.
TEST_F(DiskContentCacheTest, WhatWasRecordedStaysHeldThroughALaterWritersKillOrShutdown) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  const std::string recorded = Pattern(3 * kMiB, 7);
  const std::string other(100, 'x');
  struct Case {
    const char* name;
    // After the entry was written with `recorded` and closed: the later writer's steps.
    std::function<void(DiskContentCache*, ContentCache::Handle)> later;
    // What stays held over the restart, as [from, to) ranges of `expected`'s bytes.
    std::vector<std::pair<int64_t, int64_t>> held;
    int64_t length;  // what a record of the entry would call its bytes, for the reads
    std::string expected;
  };
  const std::string cut = recorded.substr(0, 2 * kMiB);
  const std::vector<Case> cases = {
      {"overwrite",
       [&](DiskContentCache* cache, ContentCache::Handle writer) {
         ASSERT_EQ(Write(cache, writer, kMiB + kMiB / 2, other), SUCCESS);
       },
       {{0, 3 * kMiB}},
       3 * kMiB,
       recorded},
      {"append",
       [&](DiskContentCache* cache, ContentCache::Handle writer) {
         ASSERT_EQ(Write(cache, writer, 3 * kMiB, other), SUCCESS);
       },
       {{0, 3 * kMiB}},
       3 * kMiB,
       recorded},
      {"confirm then write",
       [&](DiskContentCache* cache, ContentCache::Handle writer) {
         ASSERT_EQ(Write(cache, writer, 3 * kMiB, other), SUCCESS);
         Answer<> confirmed;
         cache->Confirm(writer, confirmed.callback());
         ASSERT_EQ(std::get<0>(confirmed.Get()), SUCCESS);
         ASSERT_EQ(Write(cache, writer, 0, other), SUCCESS);
       },
       {{0, 3 * kMiB + 100}},
       3 * kMiB + 100,
       recorded + other},
      {"cut then write",
       [&](DiskContentCache* cache, ContentCache::Handle writer) {
         Answer<> truncated;
         cache->Truncate(2 * kMiB, writer, truncated.callback());
         ASSERT_EQ(std::get<0>(truncated.Get()), SUCCESS);
         ASSERT_EQ(Write(cache, writer, 2 * kMiB + 10, other), SUCCESS);
       },
       {{0, 2 * kMiB}},
       2 * kMiB,
       cut},
      {"cut short then lengthened",
       [&](DiskContentCache* cache, ContentCache::Handle writer) {
         Answer<> shortened;
         cache->Truncate(kMiB / 2, writer, shortened.callback());
         ASSERT_EQ(std::get<0>(shortened.Get()), SUCCESS);
         Answer<> lengthened;
         cache->Truncate(kMiB, writer, lengthened.callback());
         ASSERT_EQ(std::get<0>(lengthened.Get()), SUCCESS);
         ASSERT_EQ(Write(cache, writer, kMiB / 4, other), SUCCESS);
       },
       {{0, kMiB}},
       kMiB,
       recorded.substr(0, kMiB / 2) + std::string(kMiB / 2, '\0')},
  };
  for (const bool killed : {true, false}) {
    for (const Case& one : cases) {
      SCOPED_TRACE(std::string(one.name) + (killed ? ", killed" : ", shut down"));
      const int64_t kId = 9;
      {
        auto cache = Start();
        const ContentCache::Handle writer = Open(cache.get(), kId, true);
        ASSERT_EQ(Write(cache.get(), writer, 0, recorded), SUCCESS);
        ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
      }
      if (killed) {
        const pid_t child = ForkChild();
        ASSERT_GE(child, 0);
        if (child == 0) {
          bool started = false;
          auto cache = StartInline(&started);
          ContentCache::Handle writer = 0;
          cache->OpenForWrite(kId, [&](Status status, ContentCache::Handle handle) {
            started = started && status == SUCCESS;
            writer = handle;
          });
          if (!started) _exit(3);
          one.later(cache.get(), writer);
          if (::testing::Test::HasFailure()) _exit(4);
          raise(SIGKILL);
          _exit(5);
        }
        int wstatus = 0;
        ASSERT_EQ(waitpid(child, &wstatus, 0), child);
        ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << wstatus;
      } else {
        auto cache = Start();
        const ContentCache::Handle writer = Open(cache.get(), kId, true);
        one.later(cache.get(), writer);
        const ContentCache::Handle reader = Open(cache.get(), kId, false);
        (void)reader;
        // Shut down with both open.
      }
      auto cache = Start();
      // A gap in the held ranges answers a short read; each held range reads its bytes.
      int64_t from_start = 0;
      if (!one.held.empty() && one.held.front().first == 0) from_start = one.held.front().second;
      EXPECT_EQ(cache->GetCachedSize(kId), from_start);
      EXPECT_FALSE(cache->IsCached(kId) && from_start < one.length);
      const ContentCache::Handle reader = Open(cache.get(), kId, false);
      int64_t at = 0;
      for (const auto& [start, end] : one.held) {
        if (start > at) {
          EXPECT_EQ(Read(cache.get(), reader, at, 10), "") << "at " << at;
        }
        const std::string got = Read(cache.get(), reader, start, end - start);
        EXPECT_EQ(got.size(), static_cast<size_t>(end - start)) << "from " << start;
        EXPECT_TRUE(got == one.expected.substr(start, end - start)) << "from " << start;
        at = end;
      }
      if (at < one.length) {
        EXPECT_EQ(Read(cache.get(), reader, at, 10), "") << "at " << at;
      }
      EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
      cache->Remove({kId});
    }
  }
}

// The step a forked child is killed at, by the before-image's step hook.
const char* kill_at = nullptr;
void KillAtStep(const char* step) {
  if (kill_at != nullptr && std::string(step) == kill_at) raise(SIGKILL);
}

// A later change to a recorded entry killed at each of its steps (its before-image half kept,
// kept with the entry not changed yet, the entry half changed, the next record saved with the
// before-image still there, a start putting the bytes back): the start after it finds exactly the
// bytes one of the two records names, whole, and no before-image is left.
TEST_F(DiskContentCacheTest, AKillAtEveryStepOfAChangeLeavesOneRecordsBytesWhole) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  constexpr int64_t kId = 9;
  const std::string recorded = Pattern(3 * kMiB, 7);
  // Over three blocks and past the end, in two chunks: the entry is half changed between them.
  constexpr int64_t kAt = kMiB / 2;
  const std::string first = Pattern(kMiB, 101);
  const std::string second = Pattern(2 * kMiB, 202);
  const std::string changed = recorded.substr(0, kAt) + first + second;
  const std::string cut = recorded.substr(0, kMiB);
  const std::string nothing;
  struct Case {
    const char* change;
    const char* step;
    bool restored;  // the start puts bytes back (the change was under way)
    const std::string* expected;
  };
  const std::vector<Case> cases = {
      {"write", "image begun", false, &recorded},
      {"write", "image kept", true, &recorded},
      {"write", "entry changing", true, &recorded},
      {"write", "record saved", false, &changed},
      {"unconfirmed", "image kept", true, &recorded},
      {"unconfirmed", "entry changing", true, &recorded},
      {"unconfirmed", "record saved", false, &changed},
      {"cut", "record saved", false, &cut},
      {"cut", "image kept", true, &cut},
      {"cut", "entry changing", true, &cut},
      {"cut to nothing", "record saved", false, &nothing},
      {"cut to nothing", "image kept", true, &nothing},
      {"cut to nothing", "entry changing", true, &nothing},
      {"earlier format", "image kept", true, &recorded},
      {"earlier format", "entry changing", true, &recorded},
      {"earlier format", "record saved", false, &changed},
      {"restart", "restoring", true, &recorded},
  };
  const std::string image = folder_ + "/" + std::to_string(kId) + kBeforeImageSuffix;
  // Killed at `step` while doing `change`.
  const auto killed = [&](const std::string& change, const char* step) {
    const pid_t child = ForkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A start over the before-image a killed write left, killed as it puts the bytes back.
      kill_at = change == "restart" ? nullptr : step;
      SetBeforeImageStepHookForTesting(&KillAtStep);
      bool started = false;
      if (change == "restart") {
        kill_at = step;
        StartInline(&started);
        _exit(5);
      }
      auto cache = StartInline(&started);
      ContentCache::Handle writer = 0;
      cache->OpenForWrite(kId, [&](Status status, ContentCache::Handle handle) {
        started = started && status == SUCCESS;
        writer = handle;
      });
      if (!started) _exit(3);
      Status status = SUCCESS;
      if (change == "cut" || change == "cut to nothing") {
        cache->Truncate(change == "cut" ? kMiB : 0, writer,
                        [&](Status answer) { status = answer; });
        if (status != SUCCESS) _exit(4);
      }
      DataBufferList chunks;
      chunks.PushBack(DataBuffer(first.data(), static_cast<int64_t>(first.size())));
      chunks.PushBack(DataBuffer(second.data(), static_cast<int64_t>(second.size())));
      const auto answered = [&](Status answer) { status = answer; };
      if (change == "unconfirmed") {
        cache->WriteUnconfirmed(std::move(chunks), kAt, writer, answered);
        if (status == SUCCESS) cache->Confirm(writer, answered);
      } else {
        cache->Write(std::move(chunks), kAt, writer, answered);
        if (status == SUCCESS) cache->CloseReader(writer, answered);
      }
      _exit(status == SUCCESS ? 5 : 4);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << wstatus;
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(std::string(one.change) + ", killed at " + one.step);
    if (std::string(one.change) == "earlier format") {
      // Written whole and recorded when its writer closed, by the cache's earlier format.
      mkdir(folder_.c_str(), 0700);
      FILE* entry = std::fopen((folder_ + "/" + std::to_string(kId)).c_str(), "wb");
      ASSERT_NE(entry, nullptr);
      ASSERT_EQ(std::fwrite(recorded.data(), 1, recorded.size(), entry), recorded.size());
      ASSERT_EQ(std::fclose(entry), 0);
      const std::string record = "held 1 " + std::to_string(recorded.size()) + "\n0 " +
                                 std::to_string(recorded.size()) + "\n";
      FILE* held = std::fopen((folder_ + "/" + std::to_string(kId) + ".held").c_str(), "wb");
      ASSERT_NE(held, nullptr);
      ASSERT_EQ(std::fwrite(record.data(), 1, record.size(), held), record.size());
      ASSERT_EQ(std::fclose(held), 0);
    } else {
      auto cache = Start();
      const ContentCache::Handle writer = Open(cache.get(), kId, true);
      ASSERT_EQ(Write(cache.get(), writer, 0, recorded), SUCCESS);
      ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
    }
    if (std::string(one.change) == "restart") {
      killed("write", "entry changing");
      ASSERT_EQ(access(image.c_str(), F_OK), 0) << "the killed write left no before-image";
    }
    killed(one.change, one.step);
    auto cache = Start();
    const std::string& expected = *one.expected;
    EXPECT_EQ(cache->RestoredAtStart(kId), one.restored);
    // An entry put back is its record's length again.
    if (one.restored) {
      EXPECT_EQ(cache->GetSize(kId), static_cast<int64_t>(expected.size()));
    }
    EXPECT_NE(access(image.c_str(), F_OK), 0) << "a before-image is left after the start";
    EXPECT_EQ(cache->GetCachedSize(kId), static_cast<int64_t>(expected.size()));
    const ContentCache::Handle reader = Open(cache.get(), kId, false);
    const std::string got = Read(cache.get(), reader, 0, 4 * kMiB);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the entry holds neither record's bytes";
    EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
    // A writer after the start finds the same, and records it so.
    const ContentCache::Handle writer = Open(cache.get(), kId, true);
    EXPECT_EQ(Close(cache.get(), writer), SUCCESS);
    cache.reset();
    cache = Start();
    EXPECT_EQ(cache->GetCachedSize(kId), static_cast<int64_t>(expected.size()));
    cache->Remove({kId});
  }
}

// Two writers of one entry: the close of the one that wrote over the recorded bytes answers
// SUCCESS for them while the other stays open, so a kill after it keeps them, not the record
// before.
TEST_F(DiskContentCacheTest, AWritersCloseRecordsItsBytesWhileAnotherWriterStaysOpen) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  constexpr int64_t kId = 9;
  const std::string recorded = Pattern(3 * kMiB, 7);
  const std::string over = Pattern(kMiB + 10, 31);
  {
    auto cache = Start();
    const ContentCache::Handle writer = Open(cache.get(), kId, true);
    ASSERT_EQ(Write(cache.get(), writer, 0, recorded), SUCCESS);
    ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
  }
  const pid_t child = ForkChild();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool started = false;
    auto cache = StartInline(&started);
    ContentCache::Handle handles[2] = {0, 0};
    for (ContentCache::Handle& handle : handles) {
      cache->OpenForWrite(kId, [&](Status status, ContentCache::Handle opened) {
        started = started && status == SUCCESS;
        handle = opened;
      });
    }
    if (!started) _exit(3);
    DataBufferList chunks;
    chunks.PushBack(DataBuffer(over.data(), static_cast<int64_t>(over.size())));
    Status status = GENERIC_ERROR;
    cache->Write(std::move(chunks), kMiB / 2, handles[1], [&](Status answer) { status = answer; });
    if (status != SUCCESS) _exit(4);
    cache->CloseReader(handles[1], [&](Status answer) { status = answer; });
    if (status != SUCCESS) _exit(5);
    raise(SIGKILL);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << wstatus;
  std::string expected = recorded;
  expected.replace(kMiB / 2, over.size(), over);
  auto cache = Start();
  EXPECT_FALSE(cache->RestoredAtStart(kId));
  EXPECT_TRUE(cache->IsCached(kId));
  const ContentCache::Handle reader = Open(cache.get(), kId, false);
  EXPECT_TRUE(Read(cache.get(), reader, 0, 4 * kMiB) == expected)
      << "the closed writer's bytes are not held";
  EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
}

// A start that cannot put a killed write's kept bytes back (the entry cannot be written past a
// mebibyte, as on a failing disk) leaves the before-image; a writer opening the entry then neither
// reads as held the bytes it keeps nor records them so.
TEST_F(DiskContentCacheTest, AWriterAfterAStartThatCouldNotPutKeptBytesBackHoldsNoneOfThem) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  constexpr int64_t kId = 9;
  const std::string recorded = Pattern(3 * kMiB, 7);
  const std::string over = Pattern(3 * kMiB, 55);
  {
    auto cache = Start();
    const ContentCache::Handle writer = Open(cache.get(), kId, true);
    ASSERT_EQ(Write(cache.get(), writer, 0, recorded), SUCCESS);
    ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
  }
  const auto in_child = [&](const std::function<int()>& body) {
    const pid_t child = ForkChild();
    if (child == 0) _exit(body());
    int wstatus = 0;
    EXPECT_EQ(waitpid(child, &wstatus, 0), child);
    return wstatus;
  };
  const int killed = in_child([&] {
    kill_at = "entry changing";
    SetBeforeImageStepHookForTesting(&KillAtStep);
    bool started = false;
    auto cache = StartInline(&started);
    ContentCache::Handle writer = 0;
    cache->OpenForWrite(kId, [&](Status status, ContentCache::Handle handle) {
      started = started && status == SUCCESS;
      writer = handle;
    });
    if (!started) return 3;
    DataBufferList chunks;
    chunks.PushBack(DataBuffer(over.data(), static_cast<int64_t>(over.size())));
    cache->Write(std::move(chunks), 0, writer, [](Status) {});
    return 4;
  });
  ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
  const int verdict = in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(kMiB), static_cast<rlim_t>(kMiB)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    bool started = false;
    auto cache = StartInline(&started);
    ContentCache::Handle writer = 0;
    cache->OpenForWrite(kId, [&](Status status, ContentCache::Handle handle) {
      started = started && status == SUCCESS;
      writer = handle;
    });
    if (!started) return 4;
    std::string got;
    cache->Read(0, 3 * kMiB, false, writer, [&](Status, DataBuffer data) {
      got.assign(reinterpret_cast<const char*>(data.data()), data.size());
    });
    if (got != recorded.substr(0, got.size())) return 5;
    Status closed = GENERIC_ERROR;
    cache->CloseReader(writer, [&](Status status) { closed = status; });
    return closed == SUCCESS ? 0 : 6;
  });
  ASSERT_TRUE(WIFEXITED(verdict)) << verdict;
  EXPECT_EQ(WEXITSTATUS(verdict), 0) << "5: the writer read bytes the kept ones were to replace";
  // Where the entry can be written again, the start puts the kept bytes back.
  auto cache = Start();
  EXPECT_TRUE(cache->IsCached(kId));
  const ContentCache::Handle reader = Open(cache.get(), kId, false);
  EXPECT_TRUE(Read(cache.get(), reader, 0, 4 * kMiB) == recorded);
  EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
}

// A before-image a killed write left, damaged on disk afterwards (a piece's bytes or its head
// changed, a length far past its end, a piece cut short, bytes added after the last piece): the
// start never crashes, and whatever it then holds of the entry is the recorded bytes, never the
// killed write's.
TEST_F(DiskContentCacheTest, ADamagedBeforeImageNeverLetsTheKilledWritesBytesBeHeld) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  constexpr int64_t kId = 9;
  const std::string recorded = Pattern(3 * kMiB, 7);
  const std::string over = Pattern(3 * kMiB, 55);
  const std::string image = folder_ + "/" + std::to_string(kId) + kBeforeImageSuffix;
  // Each piece: its offset, length and check (8 bytes each), then its bytes.
  constexpr size_t kPieceHead = 24;
  struct Case {
    const char* damage;
    std::function<void(std::string*, size_t pieces_at)> apply;
  };
  const auto piece_at = [&](size_t pieces_at, int piece) {
    return pieces_at + static_cast<size_t>(piece) * (kPieceHead + static_cast<size_t>(kMiB));
  };
  const std::vector<Case> cases = {
      {"a byte of the first piece",
       [&](std::string* kept, size_t at) { (*kept)[piece_at(at, 0) + kPieceHead + 10] ^= 1; }},
      {"a byte of the last piece",
       [&](std::string* kept, size_t at) { (*kept)[piece_at(at, 2) + kPieceHead + 10] ^= 1; }},
      {"the middle piece's length far past the end",
       [&](std::string* kept, size_t at) { (*kept)[piece_at(at, 1) + 8 + 6] = 0x7f; }},
      {"the first piece's offset far past the end",
       [&](std::string* kept, size_t at) { (*kept)[piece_at(at, 0) + 6] = 0x40; }},
      {"the middle piece cut short",
       [&](std::string* kept, size_t at) { kept->resize(piece_at(at, 1) + kPieceHead + 100); }},
      {"bytes after the last piece",
       [&](std::string* kept, size_t) { kept->append(std::string(kPieceHead + 40, '\x55')); }},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.damage);
    {
      auto cache = Start();
      const ContentCache::Handle writer = Open(cache.get(), kId, true);
      ASSERT_EQ(Write(cache.get(), writer, 0, recorded), SUCCESS);
      ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
    }
    // Killed once the write over the three recorded blocks changed the entry.
    const pid_t child = ForkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
      kill_at = "entry changing";
      SetBeforeImageStepHookForTesting(&KillAtStep);
      bool started = false;
      auto cache = StartInline(&started);
      ContentCache::Handle writer = 0;
      cache->OpenForWrite(kId, [&](Status status, ContentCache::Handle handle) {
        started = started && status == SUCCESS;
        writer = handle;
      });
      if (!started) _exit(3);
      DataBufferList chunks;
      chunks.PushBack(DataBuffer(over.data(), static_cast<int64_t>(over.size())));
      cache->Write(std::move(chunks), 0, writer, [](Status) {});
      _exit(4);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << wstatus;
    std::string kept;
    {
      std::FILE* file = std::fopen(image.c_str(), "rb");
      ASSERT_NE(file, nullptr);
      char buffer[65536];
      size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) kept.append(buffer, got);
      std::fclose(file);
    }
    const size_t pieces_at = kept.find('\n') + 1 + std::stoul(kept.substr(9));
    ASSERT_EQ(kept.size(), piece_at(pieces_at, 3));
    one.apply(&kept, pieces_at);
    {
      std::FILE* file = std::fopen(image.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(std::fwrite(kept.data(), 1, kept.size(), file), kept.size());
      ASSERT_EQ(std::fclose(file), 0);
    }
    for (int start = 0; start < 2; ++start) {
      auto cache = Start();
      // The host hears of the killed write's loss at the first start.
      EXPECT_EQ(cache->RestoredAtStart(kId), start == 0);
      EXPECT_NE(access(image.c_str(), F_OK), 0) << "a before-image is left after the start";
      const ContentCache::Handle reader = Open(cache.get(), kId, false);
      for (int64_t at = 0; at < 3 * kMiB; at += kMiB / 2) {
        const std::string got = Read(cache.get(), reader, at, kMiB / 2);
        EXPECT_TRUE(got == recorded.substr(static_cast<size_t>(at), got.size()))
            << "start " << start << ": bytes at " << at << " are not the recorded ones";
      }
      EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
      EXPECT_EQ(cache->IsCached(kId), cache->GetCachedSize(kId) == 3 * kMiB);
    }
    auto cache = Start();
    cache->Remove({kId});
  }
}

// /dev/full answers every write as a full disk does.
TEST_F(DiskContentCacheTest, AFullDiskIsToldApartFromOtherFailures) {
  struct stat info {};
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full here";
  auto cache = Start();
  ASSERT_EQ(symlink("/dev/full", (folder_ + "/3").c_str()), 0);
  const ContentCache::Handle writer = Open(cache.get(), 3, true);
  EXPECT_EQ(Write(cache.get(), writer, 0, "bytes"), kNoSpaceLeft);
  Close(cache.get(), writer);
}

// Two processes on one folder: the second one's start finds the first one's entry marked while it
// is being written, and keeps it; the writer's later bytes and close land in the entry.
TEST_F(DiskContentCacheTest, AStartBesideALiveWriterInAnotherProcessKeepsItsEntry) {
  int written[2];
  int resume[2];
  ASSERT_EQ(pipe(written), 0);
  ASSERT_EQ(pipe(resume), 0);
  const pid_t child = ForkChild();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool started = false;
    auto cache = StartInline(&started);
    const ContentCache::Handle writer = Open(cache.get(), 6, true);
    bool ok =
        started && writer != 0 && Write(cache.get(), writer, 0, "the first part, ") == SUCCESS;
    char go = 0;
    ok = ok && ::write(written[1], "w", 1) == 1 && ::read(resume[0], &go, 1) == 1;
    ok = ok && Write(cache.get(), writer, 16, "then the rest") == SUCCESS &&
         Close(cache.get(), writer) == SUCCESS;
    _exit(ok ? 0 : 3);
  }
  char step = 0;
  ASSERT_EQ(::read(written[0], &step, 1), 1);
  int64_t entries = -1;
  auto cache = Start(&entries);
  EXPECT_EQ(entries, 1);
  ASSERT_EQ(::write(resume[1], "r", 1), 1);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
  for (int fd : {written[0], written[1], resume[0], resume[1]}) close(fd);
  ASSERT_TRUE(cache->IsCached(6));
  const ContentCache::Handle reader = Open(cache.get(), 6, false);
  EXPECT_EQ(Read(cache.get(), reader, 0, 100), "the first part, then the rest");
  EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
  cache.reset();
  Start(&entries);
  EXPECT_EQ(entries, 1);
}

// Two processes on one folder: while the first writes a new entry and overwrites the start of a
// recorded one, and after it is killed, the second never reads or uploads as held what the first
// has not recorded; what the first left alone stays held, and a start after the kill holds the
// recorded entry whole again.
TEST_F(DiskContentCacheTest, AnotherProcesssUnrecordedWritesAreNeverHeldHere) {
  const std::string recorded = Pattern(3 << 20, 3);
  {
    auto cache = Start();
    const ContentCache::Handle writer = Open(cache.get(), 9, true);
    ASSERT_EQ(Write(cache.get(), writer, 0, recorded), SUCCESS);
    ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
  }
  int written[2];
  int hold[2];
  ASSERT_EQ(pipe(written), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t child = ForkChild();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool started = false;
    auto cache = StartInline(&started);
    const ContentCache::Handle fresh = Open(cache.get(), 8, true);
    const ContentCache::Handle over = Open(cache.get(), 9, true);
    bool ok = started && fresh != 0 && over != 0 &&
              Write(cache.get(), fresh, 0, "half of a new file") == SUCCESS &&
              Write(cache.get(), over, 0, "changed") == SUCCESS;
    ok = ok && ::write(written[1], "w", 1) == 1;
    char never = 0;
    if (::read(hold[0], &never, 1) != 1) _exit(ok ? 0 : 3);  // waits for the kill
    _exit(ok ? 0 : 3);
  }
  char step = 0;
  ASSERT_EQ(::read(written[0], &step, 1), 1);
  auto cache = Start();
  const auto upload_refused = [&](int64_t id) {
    Answer<ContentCache::Handle> upload;
    cache->OpenForRead(id, 1, upload.callback());
    EXPECT_EQ(std::get<0>(upload.Get()), UNAVAILABLE_RESOURCE) << id;
  };
  const auto check = [&](const char* when, bool restored) {
    SCOPED_TRACE(when);
    EXPECT_FALSE(cache->IsCached(8));
    EXPECT_EQ(cache->GetCachedSize(8), 0);
    const ContentCache::Handle fresh = Open(cache.get(), 8, false);
    EXPECT_EQ(Read(cache.get(), fresh, 0, 100), "");
    EXPECT_EQ(Close(cache.get(), fresh), SUCCESS);
    upload_refused(8);
    EXPECT_EQ(cache->IsCached(9), restored);
    const ContentCache::Handle over = Open(cache.get(), 9, false);
    EXPECT_TRUE(Read(cache.get(), over, 0, 100) == (restored ? recorded.substr(0, 100) : ""));
    EXPECT_TRUE(Read(cache.get(), over, 2 << 20, 100) == recorded.substr(2 << 20, 100));
    EXPECT_EQ(Close(cache.get(), over), SUCCESS);
    if (!restored) upload_refused(9);
  };
  check("while the other writes", false);
  kill(child, SIGKILL);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  for (int fd : {written[0], written[1], hold[0], hold[1]}) close(fd);
  check("after the other was killed", false);
  cache.reset();
  cache = Start();
  check("started again", true);
  EXPECT_TRUE(cache->RestoredAtStart(9));
  EXPECT_FALSE(cache->RestoredAtStart(8));
}

// A reader and an upload opened here before another process's cache began to write a recorded
// entry: what it writes but has not recorded is never read, uploaded or held here, while the
// recorded bytes it left alone still read.
TEST_F(DiskContentCacheTest, HandlesOpenBeforeAnotherProcessWritesNeverServeItsUnrecordedBytes) {
  const std::string recorded = Pattern(3 << 20, 5);
  {
    auto cache = Start();
    const ContentCache::Handle writer = Open(cache.get(), 9, true);
    ASSERT_EQ(Write(cache.get(), writer, 0, recorded), SUCCESS);
    ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
  }
  // Answers inside each call: the child is forked while this cache lives.
  bool started = false;
  auto cache = StartInline(&started);
  ASSERT_TRUE(started);
  const ContentCache::Handle reader = Open(cache.get(), 9, false);
  Answer<ContentCache::Handle> opened;
  cache->OpenForRead(9, 1, opened.callback());
  const auto [upload_status, upload] = opened.Get();
  ASSERT_EQ(upload_status, SUCCESS);
  ReaderStream stream(upload);
  ASSERT_TRUE(cache->IsCached(9));
  ASSERT_EQ(Read(cache.get(), reader, 0, 8), recorded.substr(0, 8));
  int written[2];
  int hold[2];
  ASSERT_EQ(pipe(written), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t child = ForkChild();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool started = false;
    auto other = StartInline(&started);
    const ContentCache::Handle writer = Open(other.get(), 9, true);
    bool ok = started && writer != 0 && Write(other.get(), writer, 0, "UNSAVED!") == SUCCESS;
    ok = ok && ::write(written[1], "w", 1) == 1;
    char never = 0;
    if (::read(hold[0], &never, 1) != 1) _exit(ok ? 0 : 3);  // waits for the kill
    _exit(ok ? 0 : 3);
  }
  char step = 0;
  ASSERT_EQ(::read(written[0], &step, 1), 1);
  const auto stream_read = [&](int64_t offset, int64_t length) {
    Answer<DataBuffer> part;
    cache->ReadStream(&stream, offset, length, false, part.callback());
    auto [status, data] = part.Get();
    return std::make_pair(status,
                          std::string(reinterpret_cast<const char*>(data.data()), data.size()));
  };
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(Read(cache.get(), reader, 0, 8), "");
    EXPECT_FALSE(cache->IsCached(9));
    EXPECT_EQ(cache->GetCachedSize(9), 0);
    Answer<int64_t> length;
    cache->GetCachedLengthAt(9, 0, false, length.callback());
    EXPECT_EQ(length.Get(), std::make_tuple(SUCCESS, int64_t{0}));
    EXPECT_EQ(stream_read(0, 8).first, UNAVAILABLE_RESOURCE);
    Answer<int64_t> size;
    cache->GetStreamSize(&stream, size.callback());
    EXPECT_EQ(std::get<0>(size.Get()), UNAVAILABLE_RESOURCE);
    // What the other left alone is still the recorded entry's.
    EXPECT_TRUE(Read(cache.get(), reader, 2 << 20, 100) == recorded.substr(2 << 20, 100));
    const auto untouched = stream_read(2 << 20, 100);
    EXPECT_EQ(untouched.first, SUCCESS);
    EXPECT_TRUE(untouched.second == recorded.substr(2 << 20, 100));
  };
  check("while the other writes");
  kill(child, SIGKILL);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  for (int fd : {written[0], written[1], hold[0], hold[1]}) close(fd);
  check("after the other was killed");
  EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
  EXPECT_EQ(Close(cache.get(), upload), SUCCESS);
}

// The store names an entry the only copy of its content while another process's cache is still
// writing it, its first writer unclosed or its second past what the first closed with: what that
// writer has not recorded is not this cache's to read or upload, only copy or not.
TEST_F(DiskContentCacheTest,
       AnOnlyCopyWrittenByALiveWriterInAnotherProcessHoldsOnlyWhatIsRecorded) {
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "written again after a close" : "first writer unclosed");
    int written[2];
    int resume[2];
    ASSERT_EQ(pipe(written), 0);
    ASSERT_EQ(pipe(resume), 0);
    const pid_t child = ForkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool started = false;
      auto cache = StartInline(&started);
      ContentCache::Handle writer = Open(cache.get(), 6, true);
      bool ok =
          started && writer != 0 && Write(cache.get(), writer, 0, "the first part, ") == SUCCESS;
      if (reopened) {
        ok = ok && Close(cache.get(), writer) == SUCCESS;
        writer = Open(cache.get(), 6, true);
        ok = ok && writer != 0 && Write(cache.get(), writer, 16, "then more") == SUCCESS;
      }
      char go = 0;
      ok = ok && ::write(written[1], "w", 1) == 1 && ::read(resume[0], &go, 1) == 1;
      ok = ok && Close(cache.get(), writer) == SUCCESS;
      _exit(ok ? 0 : 3);
    }
    char step = 0;
    ASSERT_EQ(::read(written[0], &step, 1), 1);
    auto cache = Start();
    cache->MarkOnlyCopy(6);
    const int64_t recorded = reopened ? 16 : 0;
    EXPECT_FALSE(cache->IsCached(6));
    EXPECT_LE(cache->GetCachedSize(6), recorded);
    // An upload opens for reading in its mode, 1: only an entry held whole.
    Answer<ContentCache::Handle> upload;
    cache->OpenForRead(6, 1, upload.callback());
    EXPECT_NE(std::get<0>(upload.Get()), SUCCESS) << "an upload of bytes not recorded was opened";
    const ContentCache::Handle reader = Open(cache.get(), 6, false);
    EXPECT_LE(static_cast<int64_t>(Read(cache.get(), reader, 0, 100).size()), recorded);
    EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
    ASSERT_EQ(::write(resume[1], "r", 1), 1);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    for (int fd : {written[0], written[1], resume[0], resume[1]}) close(fd);
    cache.reset();
    std::filesystem::remove_all(folder_);
  }
}

// A small tmpfs of a mount namespace of its own cannot take a write: the write is told the disk
// is full and refused whole, so the entry it would have changed keeps its bytes, as does a cache
// started again, and the whole entry written before it is not lost.
TEST_F(DiskContentCacheTest, AWriteAFullDiskCannotTakeLeavesTheEntryAsItWas) {
  OnASmallDisk([&] {
    const std::string whole(600 << 10, 'w');
    const std::string refused(600 << 10, 'c');
    const std::string before = "the bytes before the write";
    bool started = false;
    auto cache = StartInline(&started);
    const ContentCache::Handle first = Open(cache.get(), 8, true);
    if (!started || Write(cache.get(), first, 0, whole) != SUCCESS) _exit(3);
    if (Close(cache.get(), first) != SUCCESS) _exit(4);
    const ContentCache::Handle second = Open(cache.get(), 7, true);
    if (Write(cache.get(), second, 0, before) != SUCCESS) _exit(5);
    if (Write(cache.get(), second, 0, refused) != kNoSpaceLeft) _exit(6);
    if (cache->GetSize(7) != static_cast<int64_t>(before.size())) _exit(7);
    if (Close(cache.get(), second) != SUCCESS) _exit(8);
    cache.reset();
    auto fresh = StartInline(&started);
    if (!started) _exit(9);
    if (!fresh->IsCached(7) || fresh->GetCachedSize(7) != static_cast<int64_t>(before.size())) {
      _exit(10);
    }
    const ContentCache::Handle reader = Open(fresh.get(), 7, false);
    if (Read(fresh.get(), reader, 0, 1 << 20) != before) _exit(11);
    const ContentCache::Handle kept = Open(fresh.get(), 8, false);
    if (Read(fresh.get(), kept, 0, static_cast<int64_t>(whole.size())) != whole) _exit(12);
    _exit(0);
  });
}

// On the same small tmpfs, a write over a recorded entry whose before-image finds no room is
// refused whole: the entry keeps the recorded bytes, held whole now and after a restart, with no
// before-image left; one that finds room keeps the entry's block once however often it is written.
TEST_F(DiskContentCacheTest, AWriteOverRecordedBytesWithNoRoomToKeepThemLeavesTheEntryAsItWas) {
  OnASmallDisk([&] {
    const std::string recorded(400 << 10, 'r');
    const std::string image = folder_ + "/8" + kBeforeImageSuffix;
    bool started = false;
    auto cache = StartInline(&started);
    const ContentCache::Handle first = Open(cache.get(), 8, true);
    if (!started || Write(cache.get(), first, 0, recorded) != SUCCESS) _exit(3);
    if (Close(cache.get(), first) != SUCCESS) _exit(4);
    // A small entry left open takes most of what is left.
    const ContentCache::Handle filler = Open(cache.get(), 7, true);
    if (Write(cache.get(), filler, 0, std::string(500 << 10, 'f')) != SUCCESS) _exit(5);
    const ContentCache::Handle second = Open(cache.get(), 8, true);
    if (Write(cache.get(), second, 10, "over it") != kNoSpaceLeft) _exit(6);
    if (access(image.c_str(), F_OK) == 0) _exit(7);
    if (!cache->IsCached(8)) _exit(8);
    const ContentCache::Handle reader = Open(cache.get(), 8, false);
    if (Read(cache.get(), reader, 0, 1 << 20) != recorded) _exit(9);
    if (Close(cache.get(), reader) != SUCCESS) _exit(10);
    // With room again, many writes over one block keep it once.
    if (Close(cache.get(), filler) != SUCCESS) _exit(11);
    cache->Remove({7});
    for (int at = 0; at < 100; ++at) {
      if (Write(cache.get(), second, at * 1000, "again") != SUCCESS) _exit(12);
    }
    struct stat kept {};
    if (stat(image.c_str(), &kept) != 0 || kept.st_size > (500 << 10)) _exit(13);
    if (Close(cache.get(), second) != SUCCESS) _exit(14);
    if (access(image.c_str(), F_OK) == 0) _exit(15);
    cache.reset();
    auto fresh = StartInline(&started);
    if (!started || !fresh->IsCached(8) || fresh->RestoredAtStart(8)) _exit(16);
    _exit(0);
  });
}

// The same small tmpfs filled to its last page by an entry left open, then given back a page at
// a time: each time a new entry is written and closed. What the cache answered SUCCESS for, write
// and close, a cache started again serves whole; the record of what an entry holds never finds the
// disk too full at its close, so the entry is never dropped as one a kill tore.
TEST_F(DiskContentCacheTest, BytesAWriteAndItsCloseWereToldLandedStayOverARestartOfAFullDisk) {
  OnASmallDisk([&] {
    constexpr int64_t kPage = 4096;
    bool started = false;
    auto cache = StartInline(&started);
    const ContentCache::Handle filler = Open(cache.get(), 90, true);
    if (!started) _exit(3);
    int64_t filled = 0;
    while (Write(cache.get(), filler, filled, std::string(kPage, 'f')) == SUCCESS) filled += kPage;
    std::vector<int64_t> acknowledged;
    for (int64_t page = 1; page <= 4; ++page) {
      filled -= kPage;
      Answer<> cut;
      cache->Truncate(filled, filler, cut.callback());
      if (std::get<0>(cut.Get()) != SUCCESS) _exit(4);
      // An open whose record and the room of its next save do not fit is refused as a write.
      Answer<ContentCache::Handle> opened;
      cache->OpenForWrite(page, opened.callback());
      const auto [open_status, entry] = opened.Get();
      if (open_status == kNoSpaceLeft) continue;
      if (open_status != SUCCESS) _exit(5);
      const Status wrote = Write(cache.get(), entry, 0, std::string(kPage, 'a' + page));
      if (wrote != SUCCESS && wrote != kNoSpaceLeft) _exit(5);
      if (Close(cache.get(), entry) != SUCCESS) _exit(6);
      if (wrote == SUCCESS) acknowledged.push_back(page);
    }
    // With room again, a write is taken: the sweep proves something either way.
    Answer<> emptied;
    cache->Truncate(0, filler, emptied.callback());
    if (std::get<0>(emptied.Get()) != SUCCESS) _exit(7);
    const ContentCache::Handle roomy = Open(cache.get(), 50, true);
    if (Write(cache.get(), roomy, 0, std::string(kPage, 'r')) != SUCCESS) _exit(8);
    if (Close(cache.get(), roomy) != SUCCESS) _exit(9);
    acknowledged.push_back(50);
    cache.reset();
    auto fresh = StartInline(&started);
    if (!started) _exit(10);
    for (int64_t id : acknowledged) {
      if (!fresh->IsCached(id)) _exit(20 + static_cast<int>(id));
      const ContentCache::Handle reader = Open(fresh.get(), id, false);
      const char expected = id == 50 ? 'r' : static_cast<char>('a' + id);
      if (Read(fresh.get(), reader, 0, kPage) != std::string(kPage, expected)) _exit(30);
      if (Close(fresh.get(), reader) != SUCCESS) _exit(31);
    }
    _exit(0);
  });
}

// The same small tmpfs: an entry written in many short pieces, whose record outgrows the room a
// writer first takes for it, is closed once the disk is full. A close that answers SUCCESS has its
// record on disk: a cache started again holds every piece.
TEST_F(DiskContentCacheTest, ACloseAnswersSuccessOnlyWithItsGrownRecordOnAFullDisk) {
  OnASmallDisk([&] {
    constexpr int64_t kPage = 4096;
    constexpr int kPieces = 500;
    constexpr int64_t kStride = 40;
    bool started = false;
    auto cache = StartInline(&started);
    if (!started) _exit(3);
    const ContentCache::Handle pieces = Open(cache.get(), 7, true);
    int written = 0;
    for (int piece = 0; piece < kPieces; ++piece) {
      const Status wrote = Write(cache.get(), pieces, piece * kStride, "p");
      if (wrote != SUCCESS && wrote != kNoSpaceLeft) _exit(4);
      if (wrote != SUCCESS) break;
      ++written;
    }
    if (written < kPieces / 2) _exit(5);  // the disk was too small to prove anything
    const ContentCache::Handle filler = Open(cache.get(), 90, true);
    int64_t filled = 0;
    while (Write(cache.get(), filler, filled, std::string(kPage, 'f')) == SUCCESS) filled += kPage;
    const Status closed = Close(cache.get(), pieces);
    if (closed != SUCCESS && closed != kNoSpaceLeft) _exit(6);
    cache.reset();
    if (closed != SUCCESS) _exit(0);
    auto fresh = StartInline(&started);
    if (!started) _exit(7);
    for (int piece = 0; piece < written; ++piece) {
      Answer<int64_t> held;
      fresh->GetCachedLengthAt(7, piece * kStride, false, held.callback());
      const auto [status, length] = held.Get();
      if (status != SUCCESS || length != 1) _exit(8);
    }
    _exit(0);
  });
}

// The same small tmpfs: a write refused by the full disk, then, with room made, the entry written
// again whole through the same handle and closed. Those bytes were acknowledged: a cache started
// again serves them, as it serves an entry whose refused write was followed by a smaller one.
TEST_F(DiskContentCacheTest, AnEntryWrittenAgainAfterARefusedWriteStaysOverARestart) {
  OnASmallDisk([&] {
    const std::string filler(600 << 10, 'f');
    const std::string whole(600 << 10, 'w');
    bool started = false;
    auto cache = StartInline(&started);
    const ContentCache::Handle first = Open(cache.get(), 8, true);
    if (!started || Write(cache.get(), first, 0, filler) != SUCCESS) _exit(3);
    if (Close(cache.get(), first) != SUCCESS) _exit(4);
    const ContentCache::Handle mended = Open(cache.get(), 7, true);
    if (Write(cache.get(), mended, 0, whole) != kNoSpaceLeft) _exit(5);
    cache->Remove({8});
    // The same handle writes it all again, and its close is told it landed.
    if (Write(cache.get(), mended, 0, whole) != SUCCESS) _exit(6);
    if (Close(cache.get(), mended) != SUCCESS) _exit(7);
    const std::string rest(1 << 20, 'r');
    const ContentCache::Handle left = Open(cache.get(), 12, true);
    if (Write(cache.get(), left, 0, rest) != kNoSpaceLeft) _exit(8);
    if (Write(cache.get(), left, 0, "the head again") != SUCCESS) _exit(9);
    if (Close(cache.get(), left) != SUCCESS) _exit(10);
    cache.reset();
    auto fresh = StartInline(&started);
    if (!started) _exit(11);
    if (!fresh->IsCached(7)) _exit(12);
    const ContentCache::Handle reader = Open(fresh.get(), 7, false);
    if (Read(fresh.get(), reader, 0, static_cast<int64_t>(whole.size())) != whole) _exit(13);
    const ContentCache::Handle head = Open(fresh.get(), 12, false);
    if (Read(fresh.get(), head, 0, 1 << 20) != "the head again") _exit(14);
    _exit(0);
  });
}

// Reads on a runner of many threads race the close of their handle, with the next open taking the
// descriptor number the close gives up: the close comes once every read has begun, and each read
// answers its entry's own bytes (or, had it not found its handle yet, a refusal), never a failure
// or another entry's bytes.
TEST_F(DiskContentCacheTest, ReadsRacingTheCloseOfTheirHandleReadTheirOwnEntry) {
  const std::string own(4 << 20, 'a');
  const std::string other(4 << 20, 'b');
  auto runner = std::make_shared<ThreadPerTaskRunner>();
  auto cache = DiskContentCache::Create(folder_);
  Answer<int64_t> started;
  cache->Initialize(options::ContentCacheOptions(), nullptr, runner, started.callback());
  ASSERT_EQ(std::get<0>(started.Get()), SUCCESS);
  for (const auto& [id, bytes] : {std::make_pair(1, own), std::make_pair(2, other)}) {
    const ContentCache::Handle writer = Open(cache.get(), id, true);
    ASSERT_EQ(Write(cache.get(), writer, 0, bytes), SUCCESS);
    ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
  }
  constexpr int kRounds = 40;
  constexpr int kReads = 3;
  for (int round = 0; round < kRounds; ++round) {
    const ContentCache::Handle reader = Open(cache.get(), 1, false);
    Latch begun(kReads);
    runner->CountStarts(&begun);
    std::vector<Answer<DataBuffer>> reads(kReads);
    for (Answer<DataBuffer>& read : reads) {
      cache->Read(0, static_cast<int64_t>(own.size()), false, reader, read.callback());
    }
    runner->CountStarts(nullptr);
    begun.Wait();
    Answer<> closed;
    cache->CloseReader(reader, closed.callback());
    const ContentCache::Handle next = Open(cache.get(), 2, false);
    for (Answer<DataBuffer>& read : reads) {
      auto [status, data] = read.Get();
      // A read that found its handle gone already is refused.
      if (status == INVALID_ARGUMENT && data.size() == 0) continue;
      ASSERT_EQ(status, SUCCESS) << "round " << round;
      ASSERT_TRUE(std::string(reinterpret_cast<const char*>(data.data()), data.size()) == own)
          << "round " << round << ": another entry's bytes";
    }
    EXPECT_EQ(std::get<0>(closed.Get()), SUCCESS);
    EXPECT_EQ(Close(cache.get(), next), SUCCESS);
    runner->Join();
  }
}

TEST_F(DiskContentCacheTest, AbsentEntriesAndUnknownHandlesAreRefused) {
  auto cache = Start();
  Open(cache.get(), 9, false, UNAVAILABLE_RESOURCE);
  Open(cache.get(), 0, true, INVALID_ARGUMENT);
  EXPECT_EQ(Close(cache.get(), 12345), INVALID_ARGUMENT);
  EXPECT_EQ(Write(cache.get(), 12345, 0, "x"), INVALID_ARGUMENT);
  Answer<DataBuffer> read;
  cache->Read(0, 1, false, 12345, read.callback());
  EXPECT_EQ(std::get<0>(read.Get()), INVALID_ARGUMENT);
  EXPECT_EQ(cache->GetSize(9), 0);
}

TEST_F(DiskContentCacheTest, AFolderThatCannotBeMadeFailsTheStart) {
  auto cache = DiskContentCache::Create(dir_.File("missing") + "/below/content");
  Answer<int64_t> started;
  cache->Initialize(options::ContentCacheOptions(), nullptr, Io(), started.callback());
  EXPECT_EQ(std::get<0>(started.Get()), GENERIC_ERROR);
}

// A transport may block the client's own thread while it reads an upload body from the cache
// (the simplest the transport contract allows). Without a blocking-IO thread the client hands the
// cache its own runner as the blocking one; the read is still answered while that thread waits.
TEST_F(DiskContentCacheTest, AReadWaitedForOnTheClientsOwnThreadIsAnswered) {
  Thread client("client", nullptr);
  auto cache = DiskContentCache::Create(folder_);
  Answer<int64_t> started;
  cache->Initialize(options::ContentCacheOptions(), client.task_runner(), client.task_runner(),
                    started.callback());
  ASSERT_EQ(std::get<0>(started.Get()), SUCCESS);
  const ContentCache::Handle writer = Open(cache.get(), 8, true);
  ASSERT_EQ(Write(cache.get(), writer, 0, "upload body"), SUCCESS);
  ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
  const ContentCache::Handle upload = Open(cache.get(), 8, false);
  ReaderStream stream(upload);
  std::promise<std::string> sent;
  client.PostTask(Location("Test", "test", __LINE__), [&] {
    // As a blocking DoExecute does: wait, on this thread, for each part of the body.
    std::string body;
    for (int64_t offset = 0;;) {
      auto part = std::make_shared<std::promise<DataBuffer>>();
      cache->ReadStream(&stream, offset, 4, true,
                        [part](Status, DataBuffer data) { part->set_value(std::move(data)); });
      std::future<DataBuffer> answer = part->get_future();
      if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        sent.set_value("<the read never came>");
        return;
      }
      DataBuffer data = answer.get();
      if (data.size() == 0) break;
      body.append(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(data.size()));
      offset += data.size();
    }
    sent.set_value(body);
  });
  EXPECT_EQ(sent.get_future().get(), "upload body");
  EXPECT_EQ(Close(cache.get(), upload), SUCCESS);
  client.Stop();
}

// Whether a child forked from this process, which runs threads, can start and join one of its
// own: qemu-user cannot (its fork with threads stops the child on an assertion of its own).
bool ForkedChildCanStartAThread() {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    std::thread([] {}).join();
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

// The caches' disk thread is the process's: a child forked after it started has none of its
// threads, so its caches must still be answered there.
TEST_F(DiskContentCacheTest, ACacheInAForkedChildIsAnswered) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in a child forked with threads";
#endif
  auto answered_in = [](const std::string& folder) {
    Thread client("client", nullptr);
    auto cache = DiskContentCache::Create(folder);
    std::promise<Status> started;
    cache->Initialize(options::ContentCacheOptions(), client.task_runner(), client.task_runner(),
                      [&](Status status, int64_t) { started.set_value(status); });
    std::future<Status> answer = started.get_future();
    const bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    client.Stop();
    return answered && answer.get() == SUCCESS;
  };
  ASSERT_TRUE(answered_in(folder_));
  if (!ForkedChildCanStartAThread()) {
    GTEST_SKIP() << "a child forked with threads cannot start one here (qemu-user's fork stops "
                    "such a child on an assertion)";
  }
  // Beside the caches' disk thread, idle by now, on purpose: ForkAlone would refuse it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(answered_in(dir_.File("child")) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's cache was never answered";
}

// A write stopped inside its change of the entry: it tells that through a pipe, then waits to be
// killed.
int paused_pipe = -1;
void PauseWhileChanging(const char* step) {
  if (std::string(step) != "entry changing") return;
  const char paused = 'p';
  if (write(paused_pipe, &paused, 1) != 1) _exit(9);
  while (true) pause();
}

// With a blocking runner of many threads, a flush of one writer runs while another writer's
// write over recorded bytes is changing the entry: what it records, and a kill then, never leaves
// the unanswered write's bytes held as the recorded ones.
TEST_F(DiskContentCacheTest, AFlushRunningBesideAWriteOverRecordedBytesNeverHoldsThem) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in a child forked with threads";
#endif
  if (!ForkedChildCanStartAThread()) {
    GTEST_SKIP() << "a child forked with threads cannot start one here";
  }
  constexpr int64_t kMiB = int64_t{1} << 20;
  constexpr int64_t kId = 9;
  const std::string recorded = Pattern(3 * kMiB, 7);
  const std::string over = Pattern(kMiB, 31);
  {
    auto cache = Start();
    const ContentCache::Handle writer = Open(cache.get(), kId, true);
    ASSERT_EQ(Write(cache.get(), writer, 0, recorded), SUCCESS);
    ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
  }
  const pid_t child = ForkChild();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int paused[2];
    if (pipe(paused) != 0) _exit(3);
    auto runner = std::make_shared<ThreadPerTaskRunner>();
    auto cache = DiskContentCache::Create(folder_);
    Answer<int64_t> started;
    cache->Initialize(options::ContentCacheOptions(), nullptr, runner, started.callback());
    if (std::get<0>(started.Get()) != SUCCESS) _exit(3);
    ContentCache::Handle writers[2] = {0, 0};
    for (ContentCache::Handle& writer : writers) {
      Answer<ContentCache::Handle> opened;
      cache->OpenForWrite(kId, opened.callback());
      const auto [status, handle] = opened.Get();
      if (status != SUCCESS) _exit(4);
      writer = handle;
    }
    paused_pipe = paused[1];
    SetBeforeImageStepHookForTesting(&PauseWhileChanging);
    DataBufferList chunks;
    chunks.PushBack(DataBuffer(over.data(), static_cast<int64_t>(over.size())));
    cache->Write(std::move(chunks), kMiB / 2, writers[0], [](Status) {});
    char got = 0;
    if (read(paused[0], &got, 1) != 1) _exit(5);
    Answer<> flushed;
    cache->Confirm(writers[1], flushed.callback());
    if (std::get<0>(flushed.Get()) != SUCCESS) _exit(6);
    raise(SIGKILL);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << wstatus;
  auto cache = Start();
  const ContentCache::Handle reader = Open(cache.get(), kId, false);
  for (int64_t at = 0; at < 3 * kMiB; at += kMiB / 4) {
    const std::string got = Read(cache.get(), reader, at, kMiB / 4);
    EXPECT_TRUE(got == recorded.substr(static_cast<size_t>(at), got.size()))
        << "bytes at " << at << " are not the recorded ones";
  }
  EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
}

namespace {

// One entry's writes and cuts, and what it holds after them: its length, what is held from the
// start, and from each probe offset on.
struct HeldCase {
  const char* name;
  // A write of `length` bytes at `offset`, or, with `length` -1, a cut to `offset`.
  std::vector<std::pair<int64_t, int64_t>> steps;
  int64_t size;
  int64_t from_start;
  std::vector<std::pair<int64_t, int64_t>> held_at;  // offset, held length from it
};

const HeldCase kHeldCases[] = {
    {"a download begun mid-file",
     {{200000, 100000}},
     300000,
     0,
     {{0, 0}, {199999, 0}, {200000, 100000}, {250000, 50000}, {300000, 0}}},
    {"two ranges with a hole between",
     {{0, 100}, {200, 100}},
     300,
     100,
     {{0, 100}, {50, 50}, {100, 0}, {150, 0}, {200, 100}}},
    {"written from the start", {{0, 300}}, 300, 300, {{0, 300}, {299, 1}, {300, 0}}},
    {"a hole filled later", {{200, 100}, {0, 200}}, 300, 300, {{0, 300}, {200, 100}}},
    {"cut inside the held tail", {{200, 100}, {250, -1}}, 250, 0, {{0, 0}, {200, 50}}},
    {"extended by a cut after a hole",
     {{200, 100}, {400, -1}},
     400,
     0,
     {{0, 0}, {200, 200}, {350, 50}}},
    {"written whole, then cut shorter", {{0, 300}, {100, -1}}, 100, 100, {{0, 100}}},
    {"written whole, then extended", {{0, 100}, {150, -1}}, 150, 150, {{0, 150}, {120, 30}}},
};

// Both caches the client is run with keep the same rule: the package's disk cache and the test
// cache the suite's whole-client tests use.
enum class CacheKind { kDisk, kTest };

class HeldRangesTest : public DiskContentCacheTest,
                       public ::testing::WithParamInterface<std::tuple<CacheKind, HeldCase>> {
 protected:
  std::shared_ptr<ContentCache> StartCache() {
    if (std::get<0>(GetParam()) == CacheKind::kDisk) return Start();
    auto cache = std::make_shared<FileContentCache>(folder_);
    Answer<int64_t> started;
    cache->Initialize(options::ContentCacheOptions(), nullptr, nullptr, started.callback());
    EXPECT_EQ(std::get<0>(started.Get()), SUCCESS);
    return cache;
  }
  static int64_t HeldAt(ContentCache* cache, int64_t offset) {
    Answer<int64_t> at;
    cache->GetCachedLengthAt(kId, offset, false, at.callback());
    auto [status, length] = at.Get();
    EXPECT_EQ(status, SUCCESS);
    return length;
  }
  // Checks every answer the case names, through `cache`.
  void Check(ContentCache* cache, const HeldCase& held, const std::string& bytes) {
    EXPECT_EQ(cache->GetSize(kId), held.size);
    EXPECT_EQ(cache->GetCachedSize(kId), held.from_start);
    const bool whole = held.from_start == held.size;
    EXPECT_EQ(cache->IsCached(kId), whole);
    EXPECT_EQ(HoldsWhole(cache, kId, held.size), whole);
    const ContentCache::Handle reader = Open(cache, kId, false);
    for (const auto& [offset, length] : held.held_at) {
      EXPECT_EQ(HeldAt(cache, offset), length) << "at " << offset;
      // A read gives the held bytes from the offset and stops at the first hole.
      EXPECT_EQ(Read(cache, reader, offset, held.size), bytes.substr(offset, length))
          << "read at " << offset;
    }
    EXPECT_EQ(Close(cache, reader), SUCCESS);
    // An upload opens only an entry held whole, and then sends it all.
    Answer<ContentCache::Handle> upload;
    cache->OpenForRead(kId, 1, upload.callback());
    auto [opened, handle] = upload.Get();
    EXPECT_EQ(opened, whole ? SUCCESS : UNAVAILABLE_RESOURCE);
    if (opened != SUCCESS) return;
    ReaderStream stream(handle);
    Answer<DataBuffer> body;
    cache->ReadStream(&stream, 0, held.size, true, body.callback());
    auto [read, data] = body.Get();
    EXPECT_EQ(read, SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.size()),
              bytes.substr(0, held.size));
    EXPECT_EQ(Close(cache, handle), SUCCESS);
  }
  static constexpr int64_t kId = 9;
};

TEST_P(HeldRangesTest, AnEntryAnswersOnlyTheBytesItsWritesPutThereAndSoAfterARestart) {
  const HeldCase& held = std::get<1>(GetParam());
  // The file as its steps leave it, zeros where nothing was written.
  std::string bytes;
  {
    std::shared_ptr<ContentCache> cache = StartCache();
    const ContentCache::Handle writer = Open(cache.get(), kId, true);
    for (const auto& [offset, length] : held.steps) {
      if (length < 0) {
        Answer<> cut;
        cache->Truncate(offset, writer, cut.callback());
        ASSERT_EQ(std::get<0>(cut.Get()), SUCCESS);
        bytes.resize(static_cast<size_t>(offset), '\0');
        continue;
      }
      const std::string part = Pattern(length, offset);
      ASSERT_EQ(Write(cache.get(), writer, offset, part), SUCCESS);
      if (bytes.size() < static_cast<size_t>(offset + length)) {
        bytes.resize(static_cast<size_t>(offset + length), '\0');
      }
      bytes.replace(static_cast<size_t>(offset), part.size(), part);
    }
    ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
    Check(cache.get(), held, bytes);
  }
  // A cache started again on the folder holds what the one before it held.
  std::shared_ptr<ContentCache> again = StartCache();
  Check(again.get(), held, bytes);
}

INSTANTIATE_TEST_SUITE_P(BothCaches, HeldRangesTest,
                         ::testing::Combine(::testing::Values(CacheKind::kDisk, CacheKind::kTest),
                                            ::testing::ValuesIn(kHeldCases)),
                         [](const ::testing::TestParamInfo<std::tuple<CacheKind, HeldCase>>& info) {
                           std::string name =
                               std::get<0>(info.param) == CacheKind::kDisk ? "Disk_" : "Test_";
                           for (const char* c = std::get<1>(info.param).name; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// Bytes written unconfirmed replace what their range held and hold nothing until their handle
// confirms them: confirmed they are held, over a restart too; a handle closed first leaves them
// unheld, so neither a read nor an upload ever gives them.
TEST_F(DiskContentCacheTest, UnconfirmedBytesAreHeldOnlyOnceTheirHandleConfirmsThem) {
  constexpr int64_t kId = 4;
  const std::string held(100, 'h');
  const std::string unconfirmed(100, 'u');
  for (const CacheKind kind : {CacheKind::kDisk, CacheKind::kTest}) {
    for (const bool confirm : {true, false}) {
      SCOPED_TRACE(std::string(kind == CacheKind::kDisk ? "disk cache" : "test cache") +
                   (confirm ? ", confirmed" : ", closed unconfirmed"));
      const auto start = [&]() -> std::shared_ptr<ContentCache> {
        if (kind == CacheKind::kDisk) return Start();
        auto cache = std::make_shared<FileContentCache>(folder_);
        Answer<int64_t> started;
        cache->Initialize(options::ContentCacheOptions(), nullptr, nullptr, started.callback());
        EXPECT_EQ(std::get<0>(started.Get()), SUCCESS);
        return cache;
      };
      std::shared_ptr<ContentCache> cache = start();
      cache->Remove({kId});
      ContentCache::Handle writer = Open(cache.get(), kId, true);
      ASSERT_EQ(Write(cache.get(), writer, 0, held), SUCCESS);
      DataBufferList chunks;
      chunks.PushBack(DataBuffer(unconfirmed.data(), static_cast<int64_t>(unconfirmed.size())));
      Answer<> wrote;
      cache->WriteUnconfirmed(std::move(chunks), 50, writer, wrote.callback());
      ASSERT_EQ(std::get<0>(wrote.Get()), SUCCESS);
      EXPECT_EQ(cache->GetSize(kId), 150);
      EXPECT_EQ(cache->GetCachedSize(kId), 50);
      Answer<ContentCache::Handle> refused;
      cache->OpenForRead(kId, 1, refused.callback());
      EXPECT_EQ(std::get<0>(refused.Get()), UNAVAILABLE_RESOURCE);
      if (confirm) {
        Answer<> confirmed;
        cache->Confirm(writer, confirmed.callback());
        ASSERT_EQ(std::get<0>(confirmed.Get()), SUCCESS);
        EXPECT_EQ(cache->GetCachedSize(kId), 150);
      }
      ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
      cache.reset();
      cache = start();
      const std::string want = held.substr(0, 50) + (confirm ? unconfirmed : "");
      EXPECT_EQ(cache->GetCachedSize(kId), static_cast<int64_t>(want.size()));
      const ContentCache::Handle reader = Open(cache.get(), kId, false);
      EXPECT_EQ(Read(cache.get(), reader, 0, 150), want);
      EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
    }
  }
}

// Entries a cache before the held records left hold nothing, whatever their file shows: one
// written from its start, one a download begun mid-file left with a hole before its bytes, and one
// of 3,000 bytes first read at 1,000, whose zeros before its bytes share their block with them so
// that no hole shows. Nor does one whose record is damaged, or one made again outside the cache
// beside its old record. An entry the client's store names the only copy of its content is held
// whole as it stands, from the next look on; one with a record holds what its record says.
TEST_F(DiskContentCacheTest, EntriesWithoutARecordHoldNothingUnlessTheyAreTheOnlyCopy) {
  const std::string head(300000, 'h');
  {
    auto first = Start();
    for (int64_t id : {7, 12}) {
      const ContentCache::Handle writer = Open(first.get(), id, true);
      ASSERT_EQ(Write(first.get(), writer, 0, head), SUCCESS);
      if (id == 12) {
        ASSERT_EQ(Write(first.get(), writer, 400000, "tail"), SUCCESS);
      }
      ASSERT_EQ(Close(first.get(), writer), SUCCESS);
    }
  }
  ASSERT_EQ(unlink((folder_ + "/7").c_str()), 0);
  const auto put = [&](int64_t id, int64_t offset, const std::string& bytes) {
    const int fd = open((folder_ + "/" + std::to_string(id)).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  put(4, 0, head);
  put(5, 200000, head.substr(0, 100000));
  put(6, 0, head);
  put(7, 200000, head.substr(0, 50000));
  put(8, 1000, head.substr(0, 2000));
  put(9, 0, head);
  put(10, 200000, head.substr(0, 100000));
  put(11, 0, head);
  const std::string damaged = folder_ + "/6" + kHeldRecordSuffix;
  FILE* record = std::fopen(damaged.c_str(), "w");
  ASSERT_NE(record, nullptr);
  std::fputs("held 1\n0 not-a-number\n", record);
  std::fclose(record);

  auto cache = Start();
  // Looked at before it is named the only copy; named after.
  EXPECT_EQ(cache->GetCachedSize(11), 0);
  for (int64_t id : {6, 9, 10, 11, 12}) cache->MarkOnlyCopy(id);
  struct Row {
    int64_t id;
    int64_t held_from_start;
    bool whole;
    std::string first_bytes;  // what a read of 100 bytes at 0 gives
  };
  const std::string none;
  const std::string bytes = head.substr(0, 100);
  // The only copy is served as it stands: the gap before its bytes is its own zeros.
  const std::string zeros(100, '\0');
  const Row rows[] = {
      {4, 0, false, none},       {5, 0, false, none},       {6, 0, false, none},
      {7, 0, false, none},       {8, 0, false, none},       {9, 300000, true, bytes},
      {10, 300000, true, zeros}, {11, 300000, true, bytes}, {12, 300000, false, bytes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("entry " + std::to_string(row.id));
    EXPECT_EQ(cache->IsCached(row.id), row.whole);
    EXPECT_EQ(cache->GetCachedSize(row.id), row.held_from_start);
    const ContentCache::Handle reader = Open(cache.get(), row.id, false);
    EXPECT_EQ(Read(cache.get(), reader, 0, 100), row.first_bytes);
    EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
  }
  // Held whole over the next start only while the store still names it the only copy.
  cache.reset();
  auto next = Start();
  EXPECT_FALSE(next->IsCached(9));
  next->MarkOnlyCopy(9);
  EXPECT_TRUE(next->IsCached(9));
}

// Offsets past 4 GiB are 64-bit throughout: a sparse write at 5 GiB is held there and only there,
// over a restart, and the gap before it is no byte of the entry.
TEST_F(DiskContentCacheTest, AWriteAtFiveGibibytesIsHeldThereOverARestart) {
  constexpr int64_t kFar = int64_t{5} << 30;
  {
    auto cache = Start();
    const ContentCache::Handle writer = Open(cache.get(), 3, true);
    ASSERT_EQ(Write(cache.get(), writer, 0, "head"), SUCCESS);
    const Status far = Write(cache.get(), writer, kFar, "far bytes");
    if (far != SUCCESS) GTEST_SKIP() << "this file system takes no file of 5 GiB";
    ASSERT_EQ(Close(cache.get(), writer), SUCCESS);
  }
  auto cache = Start();
  EXPECT_EQ(cache->GetSize(3), kFar + 9);
  EXPECT_EQ(cache->GetCachedSize(3), 4);
  EXPECT_FALSE(cache->IsCached(3));
  Answer<int64_t> length;
  cache->GetCachedLengthAt(3, kFar + 4, false, length.callback());
  EXPECT_EQ(length.Get(), std::make_tuple(SUCCESS, int64_t{5}));
  const ContentCache::Handle reader = Open(cache.get(), 3, false);
  EXPECT_EQ(Read(cache.get(), reader, kFar, 100), "far bytes");
  EXPECT_EQ(Read(cache.get(), reader, 0, 100), "head");
  EXPECT_EQ(Read(cache.get(), reader, kFar - 10, 100), "");
  EXPECT_EQ(Close(cache.get(), reader), SUCCESS);
}

// A record's save cut by a kill at any of its steps leaves the record it replaced or the one it
// saved, never a mix of the two read as damaged: the bytes the old record named stay held.
TEST_F(DiskContentCacheTest, ARecordWhoseSaveIsKilledReadsAsTheOldOrTheNew) {
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  const std::string entry = folder_ + "/7";
  const int fd = open(entry.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 3000), 0);
  close(fd);
  // Two ranges, then the one they join into: the second is shorter, so its text over the first's
  // leaves the first's last line behind it.
  HeldRanges split;
  split.Hold(0, 1000);
  split.Hold(2000, 3000);
  HeldRanges whole;
  whole.Hold(0, 3000);
  ASSERT_TRUE(SaveHeldRanges(entry, split, true));
  int mixed = 0;
  for (int round = 0; round < 400; ++round) {
    int saved[2];
    ASSERT_EQ(pipe(saved), 0);
    const pid_t child = ForkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(saved[0]);
      for (int i = 0;; ++i) {
        if (!SaveHeldRanges(entry, i % 2 == 0 ? whole : split, false)) _exit(3);
        if (write(saved[1], "s", 1) != 1) _exit(4);
      }
    }
    close(saved[1]);
    // Killed somewhere in a save a few saves in.
    char got[8];
    size_t want = 1 + static_cast<size_t>(round % 5);
    while (want > 0) {
      const ssize_t read_now = read(saved[0], got, want);
      if (read_now <= 0) break;
      want -= static_cast<size_t>(read_now);
    }
    kill(child, SIGKILL);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    close(saved[0]);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the saving child ended by itself: " << wstatus;
    const HeldRanges held = LoadHeldRanges(entry);
    if (!(held == split) && !(held == whole)) ++mixed;
  }
  EXPECT_EQ(mixed, 0) << "kills that left a record naming neither the old ranges nor the new";
  // Saved again after the kills, the record reads as saved.
  ASSERT_TRUE(SaveHeldRanges(entry, split, true));
  EXPECT_TRUE(LoadHeldRanges(entry) == split);
}

}  // namespace
}  // namespace brannic
