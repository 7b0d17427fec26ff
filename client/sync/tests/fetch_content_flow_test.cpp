// The fetch content flow: how requests merge, when a running download reads ahead or stops,
// when buffered chunks reach the cache, and what a failed write or a server that sends more or
// fewer bytes than asked leaves behind. Precise chunk timing is fed by hand; whole downloads go
// through the real data source against the fake cloud into the file-backed cache.
#include "client/sync/fetch_content_flow.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/tests/content_test_support.h"

namespace brannic {
namespace {

using testing::Pattern;

constexpr int64_t kCacheId = 5;
constexpr char kCloudId[] = "f1";

class FetchContentFlowTest : public testing::ContentTaskTest {
 public:
  std::shared_ptr<ContentContextImpl> Context(int64_t size) {
    return std::make_shared<ContentContextImpl>(OPEN_FOR_READ, 42, kCloudId, kCacheId, "r1", size,
                                                true, false, true, false, "bin", false, "f.bin",
                                                &harness_->metrics());
  }
  // A flow whose request answers into `answers`, one slot per answer.
  std::unique_ptr<FetchContentFlowImpl> Flow(ContentContextImpl* context, int32_t mode,
                                             int64_t offset, int64_t length,
                                             std::vector<Status>* answers,
                                             CloudStore* cloud = nullptr) {
    return std::make_unique<FetchContentFlowImpl>(
        context, mode, offset, length, false, &harness_->cache(),
        cloud != nullptr ? cloud : harness_->cloud_store(), 7, reporter_.get(), &delegate_,
        &harness_->metrics(), [answers](Status status) { answers->push_back(status); },
        harness_->store().runner(), &harness_->clock());
  }
  // Starts the flow; returns once it first waits.
  void Start(FetchContentFlowImpl* flow) {
    harness_->store().Start([this, flow](ExecutionContext* context) {
      result_ = flow->RunInternal(context);
      ended_ = true;
    });
  }
  void RunPosted() {
    auto& runner = *harness_->store().runner();
    while (runner.queued() > 0) runner.RunNext();
  }
  Status Run(FetchContentFlowImpl* flow) {
    Start(flow);
    harness_->RunUntil([&] { return ended_; });
    return result_;
  }
  int Downloads() {
    int count = 0;
    for (const Json::Value& request : cloud_->Log()) {
      count += request["query"].toStyledString().find("media") != std::string::npos;
    }
    return count;
  }

  Status result_ = UNKNOWN_STATUS;
  bool ended_ = false;
};

struct MergeCase {
  int64_t offset, length, other_offset, other_length;
  bool merged;
  int64_t start, size;
};

TEST_F(FetchContentFlowTest, QueuedRequestsMergeWhenTheirRangesMeet) {
  const MergeCase cases[] = {
      {0, 100, 100, 50, true, 0, 150},
      {100, 50, 0, 100, true, 0, 150},
      {0, 100, 50, 10, true, 0, 100},
      {0, 100, 200, 50, false, 0, 100},
  };
  SeedCloudFile(kCloudId, Pattern(1000));
  cloud_->Log(true);
  for (const MergeCase& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int64_t>{row.offset, row.other_offset}));
    harness_->cache().Remove({kCacheId});
    auto context = Context(1000);
    std::vector<Status> first, second;
    auto flow = Flow(context.get(), 1, row.offset, row.length, &first);
    auto other = Flow(context.get(), 1, row.other_offset, row.other_length, &second);
    EXPECT_EQ(context->pending_fetch_content_task_instances, 2);
    ASSERT_EQ(flow->Merge(other.get()), row.merged);
    EXPECT_EQ(flow->merge_refused(), !row.merged);
    EXPECT_EQ(flow->download_start_offset(), row.start);
    EXPECT_EQ(flow->download_length(), row.size);
    if (!row.merged) continue;
    other.reset();
    EXPECT_EQ(context->pending_fetch_content_task_instances, 1);
    ended_ = false;
    EXPECT_EQ(Run(flow.get()), SUCCESS);
    EXPECT_EQ(first, std::vector<Status>{SUCCESS});
    EXPECT_EQ(second, std::vector<Status>{SUCCESS});
    EXPECT_EQ(Downloads(), 1);
    cloud_->Log(true);
    EXPECT_EQ(harness_->cache().EntryBytes(kCacheId).substr(0, row.start + row.size),
              Pattern(row.start + row.size));
    EXPECT_TRUE(context->is_downloaded);
    EXPECT_EQ(context->pending_download_state, ContentContextImpl::IDLE);
  }
}

// First chunk after 200 ms, then 1000 bytes per ms: a new request is taken up to
// 100000 + 200 x 1000 bytes in. A refused one leaves the download to stop, without reading
// ahead, at the first chunk once nobody waits.
TEST_F(FetchContentFlowTest, ARunningDownloadReadsAheadOnlyAsFarAsOneFirstChunkDelay) {
  for (int64_t asked : {300000, 300001}) {
    SCOPED_TRACE(asked);
    TearDown();
    SetUp();
    harness_->cache().set_answer_inline(true);
    testing::ChunkFeedStore feed;
    auto context = Context(1000000);
    std::vector<Status> first, second;
    auto flow = Flow(context.get(), 1, 0, 100000, &first, &feed);
    ended_ = false;
    Start(flow.get());
    harness_->RunUntil([&] { return !feed.downloads.empty(); });
    EXPECT_EQ(feed.downloads[0].length, 1000000);
    harness_->clock().AdvanceMillis(200);
    EXPECT_EQ(feed.Feed(1000), SUCCESS);
    RunPosted();
    harness_->clock().AdvanceMillis(99);
    for (int i = 0; i < 99; ++i) EXPECT_EQ(feed.Feed(1000), SUCCESS);
    RunPosted();
    EXPECT_TRUE(first.empty());

    auto other = Flow(context.get(), 1, asked, 10, &second, &feed);
    const bool taken = asked == 300000;
    ASSERT_EQ(flow->MergeWhenRunning(other.get()), taken);
    other.reset();
    if (taken) {
      EXPECT_EQ(flow->download_length(), 300010);
      while (feed.fed() < 300010) feed.Feed(1000);
      RunPosted();
      feed.End(SUCCESS);
      harness_->RunUntil([&] { return ended_; });
      EXPECT_EQ(result_, SUCCESS);
      EXPECT_EQ(second, std::vector<Status>{SUCCESS});
      EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), Pattern(feed.fed()));
      continue;
    }
    EXPECT_TRUE(flow->merge_refused());
    // The next write covers the request; the chunk after it stops the download.
    while (first.empty()) {
      EXPECT_EQ(feed.Feed(1000), SUCCESS);
      RunPosted();
    }
    EXPECT_EQ(feed.fed(), 132000);
    EXPECT_EQ(feed.Feed(1000), SUCCESS);
    RunPosted();
    EXPECT_EQ(feed.Feed(1000), CANCELLED);
    feed.End(CANCELLED);
    harness_->RunUntil([&] { return ended_; });
    EXPECT_EQ(result_, SUCCESS);
    EXPECT_EQ(first, std::vector<Status>{SUCCESS});
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), Pattern(133000));
  }
}

// An answer that is the whole file for a Range from the middle of it (a server that ignored the
// Range) is taken to the file's end: the download does not stop once its request has its bytes,
// since one asked again would bring the file from its start once more, and a request far past the
// read-ahead rides on it. An answer of the asked bytes stops there and takes no such request.
TEST_F(FetchContentFlowTest, AWholeFileAnswerRunsToTheEndAndCarriesLaterRequests) {
  constexpr int64_t kSize = 1000000;
  constexpr int64_t kOffset = 200000;
  constexpr int64_t kChunk = FetchContentFlowImpl::kRangeFlushBytes;
  constexpr int64_t kLater = 900000;
  for (bool whole_file : {false, true}) {
    SCOPED_TRACE(whole_file ? "the whole file" : "the asked bytes");
    TearDown();
    SetUp();
    harness_->cache().set_answer_inline(true);
    testing::ChunkFeedStore feed;
    auto context = Context(kSize);
    std::vector<Status> first, second;
    auto flow = Flow(context.get(), 1, kOffset, kChunk, &first, &feed);
    ended_ = false;
    Start(flow.get());
    harness_->RunUntil([&] { return !feed.downloads.empty(); });
    ASSERT_EQ(feed.downloads[0].offset, kOffset);
    // The writer tells the callback before the answer's first piece.
    if (whole_file) {
      EXPECT_TRUE(feed.downloads[0].chunks.WholeFile()) << "the rest of the file was refused";
    }
    EXPECT_EQ(feed.Feed(kChunk), SUCCESS);
    RunPosted();
    EXPECT_EQ(first, std::vector<Status>{SUCCESS});
    // The flow hears of the piece past the request on its own thread, and its stop comes at the
    // next one.
    EXPECT_EQ(feed.Feed(kChunk), SUCCESS);
    RunPosted();
    EXPECT_EQ(feed.Feed(kChunk), whole_file ? SUCCESS : CANCELLED);
    RunPosted();
    auto later = Flow(context.get(), 1, kLater, 10, &second, &feed);
    EXPECT_EQ(flow->MergeWhenRunning(later.get()), whole_file);
    later.reset();
    if (whole_file) {
      while (feed.fed() < kSize)
        ASSERT_EQ(feed.Feed(std::min(kChunk, kSize - feed.fed())), SUCCESS);
      RunPosted();
    }
    feed.End(whole_file ? SUCCESS : CANCELLED);
    harness_->RunUntil([&] { return ended_; });
    EXPECT_EQ(result_, SUCCESS);
    EXPECT_EQ(second, whole_file ? std::vector<Status>{SUCCESS} : std::vector<Status>{});
    const int64_t end = whole_file ? kSize : kOffset + 2 * kChunk;
    const std::string cached = harness_->cache().EntryBytes(kCacheId);
    ASSERT_EQ(static_cast<int64_t>(cached.size()), end);
    EXPECT_EQ(cached.substr(kOffset), Pattern(end - kOffset, kOffset));
  }
}

TEST_F(FetchContentFlowTest, ModeOneWritesEverySixtyFourKibibytesModeTwoEveryFourMebibytes) {
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    TearDown();
    SetUp();
    harness_->cache().set_answer_inline(true);
    testing::ChunkFeedStore feed;
    auto context = Context(10000000);
    std::vector<Status> answers;
    auto flow = Flow(context.get(), mode, 0, 100, &answers, &feed);
    ended_ = false;
    Start(flow.get());
    harness_->RunUntil([&] { return !feed.downloads.empty(); });
    EXPECT_EQ(feed.Feed(70000), SUCCESS);
    RunPosted();
    EXPECT_EQ(harness_->cache().CallsTo("Write").size(), mode == 1 ? 1u : 0u);
    EXPECT_EQ(answers.size(), mode == 1 ? 1u : 0u);
    feed.End(SUCCESS);
    harness_->RunUntil([&] { return ended_; });
    EXPECT_EQ(result_, SUCCESS);
    EXPECT_EQ(harness_->cache().CallsTo("Write").size(), 1u);
    EXPECT_EQ(answers, std::vector<Status>{SUCCESS});
    EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), Pattern(70000));
  }
}

// The flush points themselves: nothing is written one byte short of them, and the bytes reach
// the cache, in one write, once they are buffered.
TEST_F(FetchContentFlowTest, EachModeWritesExactlyAtItsFlushPoint) {
  struct Case {
    int32_t mode;
    int64_t flush_bytes;
  };
  for (const Case& c : {Case{1, 64 * 1024}, Case{2, 4 * 1024 * 1024}}) {
    SCOPED_TRACE(c.mode);
    TearDown();
    SetUp();
    harness_->cache().set_answer_inline(true);
    testing::ChunkFeedStore feed;
    auto context = Context(10000000);
    std::vector<Status> answers;
    auto flow = Flow(context.get(), c.mode, 0, 100, &answers, &feed);
    ended_ = false;
    Start(flow.get());
    harness_->RunUntil([&] { return !feed.downloads.empty(); });
    constexpr int64_t kChunk = 32 * 1024;
    while (feed.fed() + kChunk < c.flush_bytes) {
      ASSERT_EQ(feed.Feed(kChunk), SUCCESS);
      RunPosted();
    }
    ASSERT_EQ(feed.Feed(c.flush_bytes - 1 - feed.fed()), SUCCESS);
    RunPosted();
    EXPECT_EQ(harness_->cache().CallsTo("Write").size(), 0u) << "written before the flush point";
    EXPECT_TRUE(answers.empty());
    ASSERT_EQ(feed.Feed(1), SUCCESS);
    RunPosted();
    EXPECT_EQ(harness_->cache().CallsTo("Write").size(), 1u);
    EXPECT_EQ(answers, std::vector<Status>{SUCCESS});
    EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), Pattern(c.flush_bytes));
    feed.End(SUCCESS);
    harness_->RunUntil([&] { return ended_; });
    EXPECT_EQ(result_, SUCCESS);
  }
}

// A transport that runs on the engine's own thread (one that blocks in its request, without a
// cloud thread) hands over the whole body before that thread runs anything posted to it: the
// chunks still reach the cache as they arrive, so what waits in memory stays bounded whatever the
// file's size, and the download ends whole, in order.
TEST_F(FetchContentFlowTest, ABodyHandedOverOnTheEnginesThreadReachesTheCacheAsItArrives) {
  constexpr int64_t kSize = int64_t{8} << 20;
  constexpr int64_t kChunk = 16 * 1024;
  constexpr int64_t kMostWaiting = int64_t{2} << 20;
  int64_t handed = 0;
  harness_->cache().set_write_observer(
      [&handed](int64_t, int64_t, int64_t size) { handed += size; });
  testing::ChunkFeedStore feed;
  auto context = Context(kSize);
  std::vector<Status> answers;
  auto flow = Flow(context.get(), 1, 0, kSize, &answers, &feed);
  Start(flow.get());
  harness_->RunUntil([&] { return !feed.downloads.empty(); });
  int64_t most_waiting = 0;
  while (feed.fed() < kSize) {
    ASSERT_EQ(feed.Feed(kChunk), SUCCESS);
    most_waiting = std::max(most_waiting, feed.fed() - handed);
  }
  EXPECT_LE(most_waiting, kMostWaiting);
  feed.End(SUCCESS);
  harness_->RunUntil([&] { return ended_; });
  EXPECT_EQ(result_, SUCCESS);
  EXPECT_EQ(answers, std::vector<Status>{SUCCESS});
  EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), Pattern(kSize));
}

// Under such a transport no cache write can answer before the transport returns, so the requests
// never stop waiting as far as the flow hears: the download still stops once the bytes asked
// have reached the cache, in each mode, rather than taking the whole rest of the revision before
// the first read is answered; and every byte it handed over by then, paid for, is kept, also
// when the bytes asked are a small part of what came at once.
TEST_F(FetchContentFlowTest, ABodyHandedOverOnTheEnginesThreadStopsPastTheBytesAsked) {
  constexpr int64_t kSize = int64_t{64} << 20;
  constexpr int64_t kChunk = 16 * 1024;
  constexpr int64_t kMostPastTheAsked = int64_t{2} << 20;
  for (const auto& [mode, asked] : {std::pair<int32_t, int64_t>{1, int64_t{1} << 20},
                                    {2, int64_t{1} << 20},
                                    {1, int64_t{64} << 10}}) {
    SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(asked) + " bytes asked");
    TearDown();
    SetUp();
    ended_ = false;
    testing::ChunkFeedStore feed;
    auto context = Context(kSize);
    std::vector<Status> answers;
    auto flow = Flow(context.get(), mode, 0, asked, &answers, &feed);
    Start(flow.get());
    harness_->RunUntil([&] { return !feed.downloads.empty(); });
    Status fed = SUCCESS;
    while (fed == SUCCESS && feed.fed() < kSize) fed = feed.Feed(kChunk);
    EXPECT_EQ(fed, CANCELLED) << "the whole revision came";
    EXPECT_LE(feed.fed(), asked + kMostPastTheAsked);
    feed.End(fed == SUCCESS ? SUCCESS : CANCELLED);
    harness_->RunUntil([&] { return ended_; });
    EXPECT_EQ(result_, SUCCESS);
    EXPECT_EQ(answers, std::vector<Status>{SUCCESS});
    const std::string cached = harness_->cache().EntryBytes(kCacheId);
    ASSERT_GE(static_cast<int64_t>(cached.size()), asked);
    EXPECT_EQ(static_cast<int64_t>(cached.size()), feed.fed()) << "bytes that came were dropped";
    EXPECT_EQ(cached, Pattern(static_cast<int64_t>(cached.size())));
  }
}

TEST_F(FetchContentFlowTest, AFailedCacheWriteAnswersOnlyTheRequestsItCovered) {
  harness_->cache().set_answer_inline(true);
  harness_->cache().FailWritesFrom(70000, GENERIC_ERROR);
  testing::ChunkFeedStore feed;
  auto context = Context(1000000);
  std::vector<Status> first, second;
  auto flow = Flow(context.get(), 1, 0, 100, &first, &feed);
  auto other = Flow(context.get(), 1, 100, 100000, &second, &feed);
  ASSERT_TRUE(flow->Merge(other.get()));
  other.reset();
  Start(flow.get());
  harness_->RunUntil([&] { return !feed.downloads.empty(); });
  for (int i = 0; i < 66; ++i) feed.Feed(1000);
  RunPosted();
  EXPECT_EQ(first, std::vector<Status>{SUCCESS});
  EXPECT_TRUE(second.empty());
  for (int i = 0; i < 66; ++i) feed.Feed(1000);
  RunPosted();
  EXPECT_EQ(second, std::vector<Status>{GENERIC_ERROR});
  // Nothing after a failed write is taken in.
  EXPECT_EQ(feed.Feed(1000), CANCELLED);
  feed.End(CANCELLED);
  harness_->RunUntil([&] { return ended_; });
  EXPECT_EQ(result_, GENERIC_ERROR);
  EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), Pattern(66000));
  EXPECT_FALSE(context->is_downloaded);
}

// Bytes handed over before their answer's status came: they answer no request, the download is not
// stopped on them, and the cache holds them only once the download ends well.
TEST_F(FetchContentFlowTest, UnconfirmedBytesAnswerNoOneAndAreHeldOnlyOnceTheDownloadEndsWell) {
  constexpr int64_t kSize = 200000;
  harness_->cache().set_answer_inline(true);
  for (const Status end : {SUCCESS, TEMPORARILY_UNAVAILABLE}) {
    SCOPED_TRACE(Status_Name(end));
    harness_->cache().Remove({kCacheId});
    ended_ = false;
    testing::ChunkFeedStore feed;
    auto context = Context(kSize);
    std::vector<Status> answers;
    auto flow = Flow(context.get(), 1, 0, 1000, &answers, &feed);
    Start(flow.get());
    harness_->RunUntil([&] { return !feed.downloads.empty(); });
    for (int64_t fed = 0; fed < kSize; fed += 1000) {
      ASSERT_EQ(feed.Feed(1000, false), SUCCESS) << "stopped at " << fed;
      RunPosted();
      EXPECT_TRUE(answers.empty()) << "answered at " << fed;
      EXPECT_EQ(harness_->cache().GetCachedSize(kCacheId), 0) << "held at " << fed;
    }
    feed.End(end);
    harness_->RunUntil([&] { return ended_; });
    EXPECT_EQ(result_, end);
    EXPECT_EQ(answers, std::vector<Status>{end});
    EXPECT_EQ(harness_->cache().GetCachedSize(kCacheId), end == SUCCESS ? kSize : 0);
    if (end == SUCCESS) {
      EXPECT_TRUE(harness_->cache().EntryBytes(kCacheId) == Pattern(kSize));
    }
  }
}

// Downloads through one store, one after another. The first asks to the revision's end and
// comes with its first chunk after 200 ms, then 1000 bytes a ms. When those bytes came before
// their answer's code, each later download asks only what its requests need and one first chunk
// delay's read-ahead (200 x 1000 bytes), never past the end, and a running one takes no request
// past its Range; a whole-revision fetch still asks the whole revision. When the code came first,
// every Range runs to the end as before, and the flow stops the download.
TEST_F(FetchContentFlowTest, AfterBytesCameBeforeTheirCodeDownloadsAskWhatTheyNeedAndTheReadAhead) {
  constexpr int64_t kSize = 1000000;
  constexpr int64_t kReadAhead = 200 * 1000;
  struct Later {
    int32_t mode;
    int64_t offset, length;
    int64_t asked_code_last, asked_code_first;
  };
  const Later laters[] = {
      {1, 300000, 50000, 50000 + kReadAhead, kSize - 300000},
      {1, 950000, 100000, 50000, 50000},
      {2, 0, kSize, kSize, kSize},
  };
  harness_->cache().set_answer_inline(true);
  for (const bool code_last : {true, false}) {
    SCOPED_TRACE(code_last ? "code last" : "code first");
    testing::ChunkFeedStore feed;
    // Feeds the last download until it ends or is stopped, and ends it.
    auto feed_to_end = [&](int64_t piece, bool timed) {
      const int64_t end = feed.downloads.back().offset + feed.downloads.back().length;
      Status fed = SUCCESS;
      while (fed == SUCCESS && feed.fed() < end) {
        if (timed) harness_->clock().AdvanceMillis(1);
        fed = feed.Feed(std::min(piece, end - feed.fed()), !code_last);
        RunPosted();
      }
      feed.End(fed == SUCCESS ? SUCCESS : CANCELLED);
      harness_->RunUntil([&] { return ended_; });
    };
    {
      harness_->cache().Remove({kCacheId});
      ended_ = false;
      auto context = Context(kSize);
      std::vector<Status> answers;
      auto flow = Flow(context.get(), 1, 0, 100000, &answers, &feed);
      Start(flow.get());
      harness_->RunUntil([&] { return !feed.downloads.empty(); });
      EXPECT_EQ(feed.downloads[0].length, kSize) << "the first download asks short";
      harness_->clock().AdvanceMillis(199);
      feed_to_end(1000, true);
      EXPECT_EQ(result_, SUCCESS);
      EXPECT_EQ(answers, std::vector<Status>{SUCCESS});
    }
    for (const Later& later : laters) {
      SCOPED_TRACE(later.offset);
      harness_->cache().Remove({kCacheId});
      ended_ = false;
      auto context = Context(kSize);
      std::vector<Status> answers, inside, past;
      auto flow = Flow(context.get(), later.mode, later.offset, later.length, &answers, &feed);
      Start(flow.get());
      const size_t count = feed.downloads.size();
      harness_->RunUntil([&] { return feed.downloads.size() > count; });
      const testing::ChunkFeedStore::Download& download = feed.downloads.back();
      EXPECT_EQ(download.offset, later.offset);
      EXPECT_EQ(download.length, code_last ? later.asked_code_last : later.asked_code_first);
      // A request inside the Range rides on the download; one past its end only where the Range
      // runs to the revision's end.
      const bool merges = later.offset == 300000;
      if (merges) {
        auto other = Flow(context.get(), 1, 320000, 10000, &inside, &feed);
        EXPECT_TRUE(flow->MergeWhenRunning(other.get()));
        other = Flow(context.get(), 1, 320000, 300000, &past, &feed);
        EXPECT_EQ(flow->MergeWhenRunning(other.get()), !code_last);
      }
      feed_to_end(10000, false);
      EXPECT_EQ(result_, SUCCESS);
      EXPECT_EQ(answers, std::vector<Status>{SUCCESS});
      if (merges) {
        EXPECT_EQ(inside, std::vector<Status>{SUCCESS});
        EXPECT_EQ(past, code_last ? std::vector<Status>{} : std::vector<Status>{SUCCESS});
      }
      const std::string held = harness_->cache().EntryBytes(kCacheId);
      const int64_t needed = std::min(later.length, kSize - later.offset);
      ASSERT_GE(static_cast<int64_t>(held.size()), later.offset + needed);
      EXPECT_TRUE(held.substr(later.offset, needed) == Pattern(needed, later.offset));
    }
  }
}

// The first download through a store, asked to the revision's end for a request of 100000 bytes.
// Where its first bytes come before their answer's code and its Range reaches more than 4 MiB
// past the request, it is stopped at those bytes, before it takes any in, and asked again for the
// request's bytes alone, which answer it. A Range that reaches less far past is read to its end,
// and a download whose code comes first is stopped by the flow, as before.
TEST_F(FetchContentFlowTest, AFirstDownloadThatCannotBeStoppedAndReachesFarIsAskedAgainBounded) {
  constexpr int64_t kNeeded = 100000;
  const struct {
    const char* what;
    int64_t size;
    bool code_last;
    bool asked_again;
  } rows[] = {
      {"code last, far past", 10000000, true, true},
      {"code last, near", 1000000, true, false},
      {"code first, far past", 10000000, false, false},
  };
  harness_->cache().set_answer_inline(true);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    harness_->cache().Remove({kCacheId});
    ended_ = false;
    testing::ChunkFeedStore feed;
    auto context = Context(row.size);
    std::vector<Status> answers;
    auto flow = Flow(context.get(), 1, 0, kNeeded, &answers, &feed);
    Start(flow.get());
    harness_->RunUntil([&] { return !feed.downloads.empty(); });
    EXPECT_EQ(feed.downloads[0].length, row.size);
    EXPECT_EQ(feed.Feed(1000, !row.code_last), SUCCESS);
    RunPosted();
    Status fed = feed.Feed(1000, !row.code_last);
    RunPosted();
    EXPECT_EQ(fed == CANCELLED, row.asked_again);
    if (row.asked_again) {
      feed.End(CANCELLED);
      harness_->RunUntil([&] { return feed.downloads.size() > 1 || ended_; });
      ASSERT_EQ(feed.downloads.size(), 2u) << "not asked again";
      EXPECT_EQ(feed.downloads[1].offset, 0);
      EXPECT_EQ(feed.downloads[1].length, kNeeded);
      EXPECT_TRUE(answers.empty());
      fed = SUCCESS;
    }
    const int64_t end = feed.downloads.back().offset + feed.downloads.back().length;
    while (fed == SUCCESS && feed.fed() < end) {
      fed = feed.Feed(std::min<int64_t>(10000, end - feed.fed()), !row.code_last);
      RunPosted();
    }
    feed.End(fed == SUCCESS ? SUCCESS : CANCELLED);
    harness_->RunUntil([&] { return ended_; });
    EXPECT_EQ(result_, SUCCESS);
    EXPECT_EQ(answers, std::vector<Status>{SUCCESS});
    EXPECT_EQ(feed.downloads.size(), row.asked_again ? 2u : 1u);
    EXPECT_TRUE(harness_->cache().EntryBytes(kCacheId).substr(0, kNeeded) == Pattern(kNeeded));
  }
}

// Whatever the server sends, nothing lands past the revision's end, and fewer or more bytes than
// a 206 names is never a success.
TEST_F(FetchContentFlowTest, AServerSendingMoreOrFewerBytesThanAskedLeavesNoGhostBytes) {
  constexpr int64_t kSize = 100;
  auto plain = [](const std::string& body, int status = 206) {
    Json::Value answer;
    answer["status"] = status;
    answer["body_base64"] = testing::Base64Encode(body);
    answer["headers"]["Content-Type"] = "application/octet-stream";
    // A 206 names the bytes it carries (at most the asked ones), whatever it then sends.
    const size_t named = std::min(body.size(), static_cast<size_t>(kSize));
    answer["headers"]["Content-Range"] =
        "bytes 0-" + std::to_string(named - 1) + "/" + std::to_string(kSize);
    return answer;
  };
  Json::Value answers(Json::arrayValue);
  answers.append(plain(Pattern(50)));
  answers.append(plain(Pattern(150)));
  Json::Value cut = plain(Pattern(kSize));
  cut["cut"] = 30;
  answers.append(cut);
  for (const Json::Value& hostile : testing::FakeCloud::HostileAnswers()) answers.append(hostile);
  for (Json::ArrayIndex i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    TearDown();
    SetUp();
    SeedCloudFile(kCloudId, Pattern(kSize));
    Json::Value script(Json::arrayValue);
    script.append(answers[i]);
    cloud_->Script(std::string("/fenwel/apiv2/files/") + kCloudId, script, "GET");
    auto context = Context(kSize);
    std::vector<Status> answered;
    auto flow = Flow(context.get(), 1, 0, kSize, &answered);
    ended_ = false;
    const Status status = Run(flow.get());
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0], status);
    const std::string cached = harness_->cache().EntryBytes(kCacheId);
    EXPECT_LE(cached.size(), static_cast<size_t>(kSize));
    if (status == SUCCESS) {
      EXPECT_EQ(cached.size(), static_cast<size_t>(kSize));
    } else {
      EXPECT_FALSE(context->is_downloaded);
    }
    if (i == 0) {
      EXPECT_EQ(status, UNAVAILABLE_RESOURCE);
      EXPECT_EQ(cached, Pattern(50));
    }
    // A 206 carrying more than the range it names is refused, though the range is all asked.
    if (i == 1) {
      EXPECT_NE(status, SUCCESS);
    }
    if (i == 2) {
      EXPECT_NE(status, SUCCESS);
    }
  }
}

TEST_F(FetchContentFlowTest, AHundredMegabyteRevisionStreamsIntoTheCacheUnchanged) {
  constexpr int64_t kSize = 100 * 1000 * 1000;
  const std::string source = Pattern(kSize);
  SeedCloudFile(kCloudId, source);
  auto context = Context(kSize);
  std::vector<Status> answers;
  auto flow = Flow(context.get(), 2, 0, kSize, &answers);
  EXPECT_EQ(Run(flow.get()), SUCCESS);
  EXPECT_EQ(answers, std::vector<Status>{SUCCESS});
  EXPECT_EQ(std::hash<std::string>()(harness_->cache().EntryBytes(kCacheId)),
            std::hash<std::string>()(source));
  EXPECT_TRUE(context->is_downloaded);
}

// Chunks already on their way when the flow is told to stop, and a transport that finishes the
// body anyway: the request hears CANCELLED, not that the download fell short.
TEST_F(FetchContentFlowTest, AStopAskedOfTheFlowIsACancelEvenWhenTheBodyArrivedWhole) {
  testing::ChunkFeedStore feed;
  auto context = Context(30000);
  std::vector<Status> answers;
  auto flow = Flow(context.get(), 1, 0, 30000, &answers, &feed);
  Start(flow.get());
  harness_->RunUntil([&] { return !feed.downloads.empty(); });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(feed.Feed(10000), SUCCESS);
  flow->Cancel();
  feed.End(SUCCESS);
  harness_->RunUntil([&] { return ended_; });
  EXPECT_EQ(result_, CANCELLED);
  EXPECT_EQ(answers, std::vector<Status>{CANCELLED});
}

}  // namespace
}  // namespace brannic
