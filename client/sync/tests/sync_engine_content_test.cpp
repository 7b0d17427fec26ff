// The engine's content side over the real task manager and content tasks: the SQLite store, the
// file-backed cache, the cloud store against the fake cloud and a fake clock. Reads that come up
// short, precaching against the cache's room, flushes, closes of shared contexts, sizes, and the
// order in which missing thumbnails are downloaded.
#include "client/sync/sync_engine_content.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/content_prefetcher.h"
#include "client/sync/sync_engine.h"
#include "client/sync/task_conflict_table.h"
#include "client/sync/task_manager.h"
#include "client/sync/tests/content_test_support.h"
#include "testing/filesync/manual_task_runner.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::Pattern;

// The cache entry id given to the opened item. Tests put bytes under it to set how much of the
// 100-byte content a read finds locally.
constexpr int64_t kCacheId = 5;

// Copies by explicit length, so a zero byte in the content doesn't cut the string short.
std::string Bytes(const DataBuffer& data) {
  return std::string(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(data.size()));
}

// Runs SyncEngineContent over a real task manager, with the engine's two hooks replaced by
// recorders. The table tests call TearDown and SetUp by hand before each row, so the pair must
// leave nothing behind and be repeatable on one fixture object.
class SyncEngineContentTest : public testing::ContentTaskTest {
 public:
  // The base class goes first because the lines below reach through harness_. The counters are
  // cleared by hand since rows of a table test share the fixture object and would otherwise
  // inherit the previous row's values.
  void SetUp() override {
    ContentTaskTest::SetUp();
    pushes_ = 0;
    policies_.clear();
    environment_ = Environment();
    // The manager's ten-minute report needs a runner of its own: the harness's ignores delays.
    manager_ = std::make_unique<TaskManagerImpl>(MakeEngineTaskConflictTable(), &report_runner_,
                                                 nullptr, &harness_->metrics(), &harness_->clock());
    // A limit of one running download is what makes the thumbnail order observable: with two, the
    // second request would start beside the first instead of waiting.
    card_ = std::make_unique<ThrottledRequestQueue>(1, 600000, &harness_->clock());
    SyncEngineContent::EngineHooks hooks;
    // Only counts the request; no push task is made, so the manager's size isn't disturbed by one.
    hooks.run_push_task_soon = [this] { ++pushes_; };
    // The engine's loop without its waits: retryable failures run again until the limit.
    hooks.continue_on_retryable_task_complete = [this](std::shared_ptr<RetryPolicy> policy,
                                                       SyncEngineContent::TaskFactory factory,
                                                       SyncTask::Done done, SyncTaskResult result) {
      // Recorded before the retry decision, so a run that succeeds leaves an entry too. One
      // successful download with a limit of 3 gives {3}, and one failure followed by a success
      // would give {3, 3}.
      policies_.push_back(policy->max_retries);
      const bool retryable =
          result.status == TEMPORARILY_UNAVAILABLE || result.status == UNAVAILABLE_WHILE_OFFLINE;
      // With max_retries 3 and retries counted from 0, failures one to three each schedule another
      // run and the fourth is handed to done, making four runs at most.
      if (!retryable || policy->retries >= policy->max_retries) return done(std::move(result));
      ++policy->retries;
      // Posted rather than called, so the finished task's callback returns before the next attempt
      // is built.
      harness_->store().runner()->PostDelayedTask(0, factory);
    };
    content_ =
        std::make_unique<SyncEngineContent>(manager_.get(), environment_, card_.get(), hooks);
  }
  // Draining comes first because queued callbacks still point into these objects. content_ then
  // goes before manager_ and card_, which it was given as raw pointers, and the base class comes
  // last because the manager and the queue use the harness's clock.
  void TearDown() override {
    harness_->Drain();
    content_.reset();
    manager_.reset();
    card_.reset();
    ContentTaskTest::TearDown();
  }

  // Runs the engine's thread until `answered` holds, then lets stragglers arrive.
  template <typename Predicate>
  void RunUntil(Predicate answered) {
    harness_->RunUntil(answered);
    harness_->Drain();
  }

  struct ReadAnswer {
    int calls = 0;
    Status status = UNKNOWN_STATUS;
    std::string bytes;
  };
  // The callback writes to a local by reference, so the method must not return before the answer
  // arrives. RunUntil also drains afterwards, which lets a wrongly repeated answer show up in the
  // count of calls.
  ReadAnswer Read(const std::shared_ptr<ContentContext>& context, int64_t offset, int64_t size) {
    ReadAnswer answer;
    content_->Read(context, offset, size, [&](Status status, DataBuffer data) {
      ++answer.calls;
      answer.status = status;
      answer.bytes = Bytes(data);
    });
    RunUntil([&] { return answer.calls > 0; });
    EXPECT_EQ(answer.calls, 1);
    return answer;
  }
  // Turns a call that answers with a bare status into a blocking one. The caller's lambda receives
  // the callback and passes it on, and exactly one answer is expected even after the stragglers
  // have run.
  Status Answer(std::function<void(SyncEngineContent::StatusCallback)> call) {
    int calls = 0;
    Status answer = UNKNOWN_STATUS;
    call([&](Status status) {
      ++calls;
      answer = status;
    });
    RunUntil([&] { return calls > 0; });
    EXPECT_EQ(calls, 1);
    return answer;
  }
  // The wait ends when status leaves UNKNOWN_STATUS, so that value can't serve as an answer here.
  // A failed open is reported without stopping the test, and the caller may then get a null
  // context.
  std::shared_ptr<ContentContext> OpenThroughEngine(int64_t stable_id) {
    std::shared_ptr<ContentContext> opened;
    Status status = UNKNOWN_STATUS;
    content_->Open(stable_id, [&](Status answer, std::shared_ptr<ContentContext> context) {
      status = answer;
      opened = std::move(context);
    });
    RunUntil([&] { return status != UNKNOWN_STATUS; });
    EXPECT_EQ(status, SUCCESS);
    return opened;
  }
  // The byte ranges the fake cloud was asked to download, in order.
  std::vector<std::string> DownloadRanges() {
    std::vector<std::string> ranges;
    for (const Json::Value& request : cloud_->Log()) {
      // Requests for metadata are skipped; only those with "media" in the query fetch content.
      if (request["query"].toStyledString().find("media") == std::string::npos) continue;
      // Stands for a download sent without a Range header, so it can't be confused with a real
      // range.
      std::string range = "all";
      for (const Json::Value& header : request["headers"]) {
        // The comparison is case-sensitive, hence the two spellings.
        if (header[0].asString() == "Range" || header[0].asString() == "range") {
          range = header[1].asString();
        }
      }
      ranges.push_back(range);
    }
    return ranges;
  }

  SyncTaskEnvironment environment_;
  testing::ManualTaskRunner report_runner_;
  std::unique_ptr<TaskManagerImpl> manager_;
  std::unique_ptr<ThrottledRequestQueue> card_;
  std::unique_ptr<SyncEngineContent> content_;
  int pushes_ = 0;
  // The retry limit of each task completion that reached the hook, in order; empty when nothing
  // had to be downloaded.
  std::vector<int64_t> policies_;
};

// 100 bytes of cloud content; the cache holds what `cached` says before the read.
TEST_F(SyncEngineContentTest, ReadsComeBackWholeOrAsFarAsTheContentGoes) {
  struct Case {
    const char* name;
    int64_t cached;  // bytes of the entry present; -1 for no entry at all
    int64_t offset, size;
    Status status;
    std::string bytes;
    // Expected beginnings of the Range headers, one per download.
    std::vector<std::string> downloads;
    std::vector<int64_t> policies;
  };
  // Pattern(n, start) is n bytes of the content from position start. Reading 100 bytes at 60 of a
  // 100-byte file leaves 40, hence Pattern(40, 60). With 40 bytes cached, a read from 0 stops at
  // 40 and the download begins there.
  const std::vector<Case> cases = {
      {"a read of 0 bytes", -1, 10, 0, SUCCESS, "", {}, {}},
      {"the whole range cached", 100, 10, 20, SUCCESS, Pattern(20, 10), {}, {}},
      {"past the end gives the bytes that exist", 100, 60, 100, SUCCESS, Pattern(40, 60), {}, {}},
      {"wholly past the end", 100, 150, 10, SUCCESS, "", {}, {}},
      {"a short read downloads the rest and reads again",
       40,
       0,
       100,
       SUCCESS,
       Pattern(100),
       {"bytes=40-"},
       {3}},
      // The read fails unavailable: nothing of it is kept, the whole range comes down.
      {"an unavailable read downloads the whole range",
       -1,
       10,
       50,
       SUCCESS,
       Pattern(50, 10),
       {"bytes=10-"},
       {3}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    auto context = OpenItem(100, kCacheId);
    // -1 leaves the cache without an entry, which the engine meets as an unavailable read; 0 would
    // put an empty entry there instead.
    if (row.cached >= 0) harness_->cache().PutEntry(kCacheId, Pattern(row.cached));
    ReadAnswer answer = Read(context, row.offset, row.size);
    EXPECT_EQ(answer.status, row.status);
    EXPECT_EQ(answer.bytes, row.bytes);
    std::vector<std::string> ranges = DownloadRanges();
    // Must be fatal, because the loop below indexes row.downloads by the size of ranges.
    ASSERT_EQ(ranges.size(), row.downloads.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      // rfind with position 0 is a starts-with test. Only the first byte is pinned: "bytes=40-"
      // accepts whatever end the downloader chooses.
      EXPECT_EQ(ranges[i].rfind(row.downloads[i], 0), 0u) << ranges[i];
    }
    // The download's task may end after the read it fed was answered.
    harness_->Drain();
    EXPECT_EQ(policies_, row.policies) << "short reads retry at most three times";
  }
}

// The cache can supply 40 of the 100 bytes. Once the rest can't be fetched, those 40 must not be
// passed on with the failure, or a caller could take them for content.
TEST_F(SyncEngineContentTest, AShortReadWhoseDownloadFailsAnswersTheFailureWithoutData) {
  auto context = OpenItem(100, kCacheId);
  harness_->cache().PutEntry(kCacheId, Pattern(40));
  Json::Value missing(Json::arrayValue);
  for (int i = 0; i < 5; ++i) {
    missing[i]["status"] = 404;
    missing[i]["reason"] = "notFound";
    missing[i]["message"] = "File not found";
  }
  cloud_->Script("/fenwel/apiv2/files/f1", missing, "GET");
  ReadAnswer answer = Read(context, 0, 100);
  EXPECT_NE(answer.status, SUCCESS);
  EXPECT_EQ(answer.bytes, "");
}

TEST_F(SyncEngineContentTest, BadContextsAndRangesAreRefused) {
  ReadAnswer answer = Read(nullptr, 0, 10);
  EXPECT_EQ(answer.status, INVALID_ARGUMENT);
  auto context = OpenItem(100, kCacheId);
  EXPECT_EQ(Read(context, -1, 10).status, INVALID_ARGUMENT);
  EXPECT_EQ(Read(context, 0, -10).status, INVALID_ARGUMENT);
  EXPECT_EQ(Answer([&](auto done) { content_->Flush(nullptr, done); }), INVALID_ARGUMENT);
  EXPECT_EQ(Answer([&](auto done) { content_->Truncate(context, -1, done); }), INVALID_ARGUMENT);
  // The refused calls leave no task behind in the manager.
  EXPECT_EQ(manager_->size(), 0u);
}

TEST_F(SyncEngineContentTest, FlushMakesATaskOnlyForPendingWrites) {
  auto context = OpenItem(10, kCacheId);
  harness_->cache().PutEntry(kCacheId, Pattern(10));
  bool answered = false;
  content_->Flush(context, [&](Status status) {
    answered = true;
    EXPECT_EQ(status, SUCCESS);
  });
  // Checked without running the engine's thread, so the callback must have been called inside
  // Flush itself.
  EXPECT_TRUE(answered) << "nothing pending: answered at once";
  EXPECT_EQ(manager_->size(), 0u);

  EXPECT_EQ(Answer([&](auto done) { content_->Write(context, 0, DataBuffer("abc", 3), done); }),
            SUCCESS);
  answered = false;
  content_->Flush(context, [&](Status status) {
    answered = true;
    EXPECT_EQ(status, SUCCESS);
  });
  // The write is still pending, so this flush has to go through a task and can't answer before the
  // thread runs.
  EXPECT_FALSE(answered);
  EXPECT_EQ(manager_->size(), 1u);
  RunUntil([&] { return answered; });
  // Three written bytes replace positions 0 to 2, and the other seven are the original content
  // from position 3.
  EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), "abc" + Pattern(7, 3));
}

TEST_F(SyncEngineContentTest, WritesDropTheThumbnailAndAChangingCloseAsksForAPush) {
  auto context = OpenItem(10, kCacheId);
  harness_->cache().PutEntry(kCacheId, Pattern(10));
  const int64_t stable_id = std::static_pointer_cast<ContentContextImpl>(context)->stable_id();
  thumbnails_.PutEntry(stable_id, "old thumbnail");
  EXPECT_EQ(Answer([&](auto done) { content_->Truncate(context, 4, done); }), SUCCESS);
  EXPECT_FALSE(thumbnails_.IsCached(stable_id));
  // Changing the content alone asks for no push; the request comes with the close.
  EXPECT_EQ(pushes_, 0);
  EXPECT_EQ(Answer([&](auto done) { content_->Close(context, done); }), SUCCESS);
  EXPECT_EQ(pushes_, 1);
  EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), Pattern(4));
}

// A download of the item is held in the fake cloud while one of its readers closes.
TEST_F(SyncEngineContentTest, OnlyTheLastReaderClosingStopsTheItemsDownloads) {
  // How many readers hold the context, and how the prefetch must end when one of them closes.
  struct Case {
    int opens;
    Status prefetch;
  };
  for (const Case& row : {Case{2, SUCCESS}, Case{1, CANCELLED}}) {
    SCOPED_TRACE(row.opens);
    TearDown();
    SetUp();
    const int64_t size = 200000;
    auto first = OpenItem(size, kCacheId);
    auto context = std::static_pointer_cast<ContentContextImpl>(first);
    std::shared_ptr<ContentContext> second;
    if (row.opens == 2) {
      second = OpenThroughEngine(context->stable_id());
      ASSERT_EQ(second.get(), first.get()) << "read opens share the live context";
    }
    // The fake cloud keeps this reply back until Release, which fixes the download in its running
    // state while the close is made.
    Json::Value held(Json::arrayValue);
    held[0]["status"] = 206;
    held[0]["hold"] = true;
    held[0]["body_base64"] = testing::Base64Encode(Pattern(size));
    held[0]["headers"]["Content-Type"] = "application/octet-stream";
    cloud_->Script("/fenwel/apiv2/files/f1", held, "GET");

    Status prefetched = UNKNOWN_STATUS;
    content_->PrefetchForRead(first, 0, size, [&](Status status) { prefetched = status; });
    // Calls the harness directly: the fixture's RunUntil would also drain, while the test needs to
    // stop as soon as the download is running.
    harness_->RunUntil(
        [&] { return context->pending_download_state == ContentContextImpl::RUNNING; });
    Status closed = UNKNOWN_STATUS;
    // Issued before Release and without waiting, so the close meets an unfinished download. With
    // one reader the prefetch ends CANCELLED; with two it carries on to SUCCESS.
    content_->Close(first, [&](Status status) { closed = status; });
    cloud_->Release();
    RunUntil([&] { return prefetched != UNKNOWN_STATUS && closed != UNKNOWN_STATUS; });
    EXPECT_EQ(prefetched, row.prefetch);
    EXPECT_EQ(closed, SUCCESS);
    if (second) {
      EXPECT_EQ(Answer([&](auto done) { content_->Close(second, done); }), SUCCESS);
    }
  }
}

TEST_F(SyncEngineContentTest, PrecacheRefusesAFullCacheAndOfflinesOtherwise) {
  struct Case {
    const char* name;
    int64_t capacity;
    int64_t used;
    Status status;
  };
  // Usage counts in whole percent, rounded down, and 101 is refused. For a capacity of 1001, 1012
  // used is 101.09 percent and gives 101, while 1011 is 100.99 percent and gives 100, which still
  // passes.
  const std::vector<Case> cases = {
      {"no capacity", 0, 0, CACHE_FULL_FOR_PRECACHING},
      {"101 percent used", 1000, 1010, CACHE_FULL_FOR_PRECACHING},
      {"100.9 percent used, 100 as a whole percentage", 1000, 1009, SUCCESS},
      {"101 percent of a capacity that 100 does not divide", 1001, 1012, CACHE_FULL_FOR_PRECACHING},
      {"just under 101 percent of it", 1001, 1011, SUCCESS},
      {"100 percent used", 1000, 1000, SUCCESS},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    fenwel::ds::Item item = testing::ContentItem("f1", "f.bin", "r1", 100);
    SeedCloudFile("f1", Pattern(100));
    const fenwel::ds::Item seeded = Seed(item);
    harness_->cache().set_capacity(row.capacity);
    // Stored under another id than the item's, so it fills the cache without making the item's own
    // content present.
    if (row.used > 0) harness_->cache().PutEntry(900, std::string(row.used, 'x'));
    cloud_->Log(true);
    EXPECT_EQ(Answer([&](auto done) { content_->Precache(seeded.stable_id(), done); }), row.status);
    EXPECT_EQ(DownloadRanges().size(), row.status == SUCCESS ? 1u : 0u);
    // Holds for refused rows as well: a context left open would stay in this table.
    EXPECT_EQ(environment_.content_contexts->size(), 0u) << "the opened context is closed";
    if (row.status == SUCCESS) {
      // One completed run under a limit of 50, where downloads made for reads get 3.
      EXPECT_EQ(policies_, std::vector<int64_t>{50});
    }
  }
}

TEST_F(SyncEngineContentTest, PrecacheOfOfflineContentDownloadsNothingAndOfNoItemFails) {
  testing::ScopedLogCapture log;
  fenwel::ds::Item item = testing::ContentItem("f1", "f.bin", "r1", 100);
  SeedCloudFile("f1", Pattern(100));
  const fenwel::ds::Item seeded = Seed(item);
  harness_->cache().set_capacity(1000000);
  EXPECT_EQ(Answer([&](auto done) { content_->Precache(seeded.stable_id(), done); }), SUCCESS);
  // Forgets the first precache's requests, so the check below sees only what the second one sends.
  cloud_->Log(true);
  EXPECT_EQ(Answer([&](auto done) { content_->Precache(seeded.stable_id(), done); }), SUCCESS);
  EXPECT_TRUE(DownloadRanges().empty()) << "already offline";

  const Status missing = Answer([&](auto done) { content_->Precache(987654, done); });
  EXPECT_NE(missing, SUCCESS);
  // The expected text is built from the status returned, so the test ties log and answer together
  // without fixing which failure it is.
  EXPECT_TRUE(log.sink().Contains("Opening file in mode 1 failed with status " +
                                  Status_Name(missing) + "."));
  EXPECT_TRUE(log.sink().Contains("File offlined: " + Status_Name(missing)));
}

TEST_F(SyncEngineContentTest, ContentSizeFromTheOpenContextTheItemOrNothing) {
  fenwel::ds::Item bare;
  bare.set_stable_id(4242);
  EXPECT_EQ(content_->GetContentSize(bare), -1);
  fenwel::ds::Item sized = bare;
  sized.set_file_size(77);
  EXPECT_EQ(content_->GetContentSize(sized), 77);
  SetLocalContentSize(12, &sized);
  EXPECT_EQ(content_->GetContentSize(sized), 12) << "the local size wins";

  auto context = OpenItem(100, kCacheId);
  auto impl = std::static_pointer_cast<ContentContextImpl>(context);
  // Carries nothing but the id, so a size can only come from the open context.
  fenwel::ds::Item opened;
  opened.set_stable_id(impl->stable_id());
  EXPECT_EQ(content_->GetContentSize(opened), 100) << "the cloud revision's size";
  harness_->cache().PutEntry(kCacheId, Pattern(100));
  // Four bytes at 98 end at 102, two past the old end, so the content has to grow.
  EXPECT_EQ(Answer([&](auto done) { content_->Write(context, 98, DataBuffer("abcd", 4), done); }),
            SUCCESS);
  EXPECT_EQ(Answer([&](auto done) { content_->Flush(context, done); }), SUCCESS);
  EXPECT_EQ(content_->GetContentSize(opened), 102) << "locally written content";
  EXPECT_EQ(Answer([&](auto done) { content_->Close(context, done); }), SUCCESS);
}

TEST_F(SyncEngineContentTest, MissingThumbnailsDownloadLatestRequestFirst) {
  Json::Value seed;
  std::vector<int64_t> ids;
  const std::vector<std::string> names = {"X", "A", "B", "C"};
  for (size_t i = 0; i < names.size(); ++i) {
    fenwel::ds::Item item = testing::CloudItem(names[i], names[i] + ".png", {}, "image/png");
    item.set_has_thumbnail(true);
    ids.push_back(Seed(item).stable_id());
    seed["files"][static_cast<int>(i)]["id"] = names[i];
    seed["files"][static_cast<int>(i)]["title"] = names[i] + ".png";
    seed["files"][static_cast<int>(i)]["mimeType"] = "image/png";
    seed["files"][static_cast<int>(i)]["thumbnail_base64"] =
        testing::Base64Encode("png " + names[i]);
  }
  cloud_->Seed(seed);
  cloud_->Log(true);
  std::vector<Status> answers;
  // The first request for a missing thumbnail answers at once with no data; the download it starts
  // only fills the cache for later requests.
  auto ask = [&](int64_t id) {
    content_->GetThumbnail(id, [&](Status status, DataBuffer data) {
      answers.push_back(status);
      EXPECT_EQ(data.size(), 0);
    });
  };
  // X takes the one download slot; A, B and C wait, and A asked again keeps its place.
  for (int64_t id : {ids[0], ids[1], ids[2], ids[3], ids[1]}) ask(id);
  EXPECT_EQ(answers, std::vector<Status>(5, UNAVAILABLE_RESOURCE)) << "answered at once";
  // The queue being idle isn't enough by itself; the manager must have finished its tasks too
  // before the cache is checked.
  RunUntil([&] { return card_->running() == 0 && card_->waiting() == 0 && manager_->size() == 0; });
  std::vector<std::string> order;
  for (const Json::Value& request : cloud_->Log()) {
    const std::string path = request["path"].asString();
    const size_t thumb = path.find("-thumb");
    // Takes the file id between the leading slash and the equals sign: in a path starting "/X=",
    // the sign is at index 2, so one character is kept.
    if (thumb != std::string::npos) order.push_back(path.substr(1, path.find('=') - 1));
  }
  // X was already running when the others came. If the repeated request had moved A to the front,
  // A would follow X instead of coming last.
  EXPECT_EQ(order, (std::vector<std::string>{"X", "C", "B", "A"}));
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_TRUE(thumbnails_.IsCached(ids[i])) << names[i];
  }
  DataBuffer got;
  Status status = UNKNOWN_STATUS;
  content_->GetThumbnail(ids[3], [&](Status answer, DataBuffer data) {
    status = answer;
    got = std::move(data);
  });
  RunUntil([&] { return status != UNKNOWN_STATUS; });
  EXPECT_EQ(status, SUCCESS);
  EXPECT_EQ(Bytes(got), "png C");
}

}  // namespace
}  // namespace brannic
