// The file-backed test cache: entries written and read back through handles as real files,
// answers from its own thread or inside the call, dirty counts, locks, sizes, and the call log.
#include "testing/filesync/file_content_cache.h"

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brannic::testing {
namespace {

// Waits for one answer of the cache, which may come from its thread.
template <typename... Values, typename Call>
std::tuple<Status, Values...> Await(Call&& call) {
  // Shared, because std::function needs a copyable callable and a promise can only be moved. An
  // answer given inside the call sets the value before the wait below, which then returns at once.
  // A second answer would throw from set_value, and a call that is never answered blocks the test.
  auto answered = std::make_shared<std::promise<std::tuple<Status, Values...>>>();
  std::function<void(Status, Values...)> answer = [answered](Status status, Values... values) {
    answered->set_value(std::make_tuple(status, std::move(values)...));
  };
  call(answer);
  return answered->get_future().get();
}

// The parameter says whether the cache answers inside the call (true) or from its own thread
// (false).
class FileContentCacheTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { cache_.set_answer_inline(GetParam()); }
  FileContentCache cache_;
};

TEST_P(FileContentCacheTest, WritesReachTheFileAndReadsComeBackThroughHandles) {
  // The handles are plain variables: a lambda may not capture a structured binding before C++20.
  auto [opened, write_handle] =
      Await<ContentCache::Handle>([&](auto done) { cache_.OpenForWrite(12, std::move(done)); });
  ASSERT_EQ(opened, SUCCESS);
  const ContentCache::Handle writer = write_handle;
  DataBufferList chunks;
  chunks.PushBack(DataBuffer("hello ", 6));
  chunks.PushBack(DataBuffer("world", 5));
  auto [written] = Await<>([&](auto done) { cache_.Write(std::move(chunks), 0, writer, done); });
  EXPECT_EQ(written, SUCCESS);
  // The two chunks make eleven bytes, "hello world"; cutting at 8 leaves "hello wo".
  auto [cut] = Await<>([&](auto done) { cache_.Truncate(8, writer, done); });
  EXPECT_EQ(cut, SUCCESS);
  EXPECT_EQ(std::get<0>(Await<>([&](auto done) { cache_.CloseReader(writer, done); })), SUCCESS);
  EXPECT_EQ(cache_.EntryBytes(12), "hello wo");
  EXPECT_EQ(cache_.GetCachedSize(12), 8);
  EXPECT_TRUE(cache_.IsCached(12));
  EXPECT_FALSE(cache_.IsCached(13));

  auto [read_open, read_handle] =
      Await<ContentCache::Handle>([&](auto done) { cache_.OpenForRead(12, 0, std::move(done)); });
  ASSERT_EQ(read_open, SUCCESS);
  const ContentCache::Handle reader = read_handle;
  std::vector<std::pair<int64_t, int64_t>> progress;
  // Set before the read, so that the read's progress is reported to it.
  cache_.SetProgressObserver(reader, [&](Status, int64_t offset, int64_t length) {
    progress.emplace_back(offset, length);
  });
  // Asks for 100 bytes from offset 6 of an 8-byte entry: the read succeeds with the two that are
  // there, and the progress is offset 6, length 2.
  auto [read, bytes] =
      Await<DataBuffer>([&](auto done) { cache_.Read(6, 100, false, reader, std::move(done)); });
  EXPECT_EQ(read, SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "wo");
  EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{6, 2}}));
  // A reader cannot write, and a closed handle is gone.
  DataBufferList more;
  more.PushBack(DataBuffer("x", 1));
  EXPECT_EQ(
      std::get<0>(Await<>([&](auto done) { cache_.Write(std::move(more), 0, reader, done); })),
      INVALID_ARGUMENT);
  Await<>([&](auto done) { cache_.CloseReader(reader, done); });
  EXPECT_EQ(std::get<0>(Await<>([&](auto done) { cache_.CloseReader(reader, done); })),
            INVALID_ARGUMENT);
  // Both handles were closed, and the refused second close did not disturb the count.
  EXPECT_EQ(cache_.open_handles(), 0u);

  auto [missing, none] =
      Await<ContentCache::Handle>([&](auto done) { cache_.OpenForRead(99, 0, std::move(done)); });
  EXPECT_EQ(missing, UNAVAILABLE_RESOURCE);
  auto [max_status, max_id] = Await<int64_t>([&](auto done) { cache_.GetMaxId(done); });
  // Still 12: the failed open of 99 made no entry.
  EXPECT_EQ(max_id, 12);
}

TEST_P(FileContentCacheTest, DirtyCountsLocksAndRemovalDecideEviction) {
  cache_.PutEntry(3, "abc");
  cache_.IncrementDirtyCount(3);
  cache_.IncrementDirtyCount(3);
  // Dirty marks are counted: two up and one down leave one, so the entry still cannot be evicted.
  // Only the next decrement frees it.
  cache_.DecrementDirtyCount(3);
  EXPECT_TRUE(cache_.HasDirtyCount(3));
  EXPECT_FALSE(cache_.CanEvict(3));
  cache_.DecrementDirtyCount(3);
  EXPECT_TRUE(cache_.CanEvict(3));
  // A lock blocks eviction on its own, with the dirty count at zero.
  cache_.Lock(3);
  EXPECT_TRUE(cache_.IsLocked(3));
  EXPECT_FALSE(cache_.CanEvict(3));
  cache_.Unlock(3);
  EXPECT_EQ(cache_.GetUsedSize(), 3);
  // Entry 4 does not exist; removing it does no harm, and the log still names both ids.
  cache_.Remove({3, 4});
  EXPECT_FALSE(cache_.IsCached(3));
  EXPECT_EQ(cache_.GetUsedSize(), 0);

  EXPECT_EQ(cache_.CallsTo("DecrementDirtyCount"),
            (std::vector<std::string>{"DecrementDirtyCount 3", "DecrementDirtyCount 3"}));
  EXPECT_EQ(cache_.CallsTo("Remove"), std::vector<std::string>{"Remove 3 4"});
  // PutEntry came first but is not in the log, so preparing entries does not disturb checks on
  // calls.
  EXPECT_EQ(cache_.calls().front(), "IncrementDirtyCount 3");
  cache_.ClearCalls();
  EXPECT_TRUE(cache_.calls().empty());
}

TEST_P(FileContentCacheTest, FailuresCanBeOrdered) {
  cache_.PutEntry(5, "0123456789");
  cache_.FailOpensWith(DATABASE_IO_ERROR);
  EXPECT_EQ(std::get<0>(Await<ContentCache::Handle>(
                [&](auto done) { cache_.OpenForRead(5, 1, std::move(done)); })),
            DATABASE_IO_ERROR);
  // SUCCESS ends the ordered failure, and the same open works again.
  cache_.FailOpensWith(SUCCESS);
  auto [opened, read_handle] =
      Await<ContentCache::Handle>([&](auto done) { cache_.OpenForRead(5, 1, std::move(done)); });
  ASSERT_EQ(opened, SUCCESS);
  const ContentCache::Handle reader = read_handle;
  // Fails reads that reach offset 4 or beyond. The first read covers bytes 0 to 3 and passes; the
  // second starts at 2 but covers 2 to 5, so it fails as a whole.
  cache_.FailReadsFrom(4, TEMPORARILY_UNAVAILABLE);
  EXPECT_EQ(std::get<0>(Await<DataBuffer>(
                [&](auto done) { cache_.Read(0, 4, false, reader, std::move(done)); })),
            SUCCESS);
  EXPECT_EQ(std::get<0>(Await<DataBuffer>(
                [&](auto done) { cache_.Read(2, 4, false, reader, std::move(done)); })),
            TEMPORARILY_UNAVAILABLE);
  Await<>([&](auto done) { cache_.CloseReader(reader, done); });
}

// Runs each test once per answering mode, since callers must cope with both.
INSTANTIATE_TEST_SUITE_P(Answers, FileContentCacheTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Inline" : "FromItsThread"; });

}  // namespace
}  // namespace brannic::testing
