#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "DownloadService/FerlanDownloadService.h"
#include "DownloadService/tests/TempDir.h"
#include "ferlan/CurlFerlanService.h"
#include "omnil/executor/ThreadSerialExecutor.h"
#include "testing/http/LoopbackHttpServer.h"
#include "testing/recorders/SoftErrorRecorder.h"
#include "wemble/json.h"

namespace velkor::downloadservice {
namespace {

using testsupport::readAll;
using testsupport::Resource;

constexpr const char* kVersion = "Mon, 01 Jan 2024 00:00:00 GMT";

std::string makeBody(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return body;
}

// What the caller saw of one download.
struct Outcome {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int64_t, int64_t>> progress;
  int successes = 0;
  int failures = 0;
  std::string path;
  std::string contentAtSuccess;
  ferlan::FerlanError error;
  wemble::Optional<DownloadServiceSummary> summary;

  bool waitFinished() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [this] { return successes + failures > 0; });
  }
  bool waitProgress() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [this] { return !progress.empty(); });
  }
};

class RecordingCallbacks : public DownloadServiceCallbacks {
 public:
  explicit RecordingCallbacks(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
  void onSuccess(const std::string& path, const DownloadServiceSummary& summary) override {
    std::lock_guard<std::mutex> lock(outcome_->mutex);
    ++outcome_->successes;
    outcome_->path = path;
    outcome_->contentAtSuccess = readAll(path);
    outcome_->summary = summary;
    outcome_->changed.notify_all();
  }
  void onProgress(int64_t bytes, int64_t expected) override {
    std::lock_guard<std::mutex> lock(outcome_->mutex);
    outcome_->progress.emplace_back(bytes, expected);
    outcome_->changed.notify_all();
  }
  void onFailure(const ferlan::FerlanError& error, const DownloadServiceSummary& summary) override {
    std::lock_guard<std::mutex> lock(outcome_->mutex);
    ++outcome_->failures;
    outcome_->error = error;
    outcome_->summary = summary;
    outcome_->changed.notify_all();
  }

 private:
  std::shared_ptr<Outcome> outcome_;
};

// Runs the download's notifications one at a time, on the test's thread, when the test asks.
class SteppedExecutor : public mobile::omnil::executor::SerialExecutor {
 public:
  void add(Func func) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(func));
    added_.notify_all();
  }
  // Waits until `count` tasks are queued; false when they did not come.
  bool waitPending(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return added_.wait_for(lock, std::chrono::seconds(30), [&] { return queue_.size() >= count; });
  }
  // Waits for the next task and runs it; false when none came.
  bool runNext() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!added_.wait_for(lock, std::chrono::seconds(30), [this] { return !queue_.empty(); })) {
      return false;
    }
    Func task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<Func> queue_;
};

class DownloadServiceTest : public testing::Test {
 protected:
  DownloadServiceTest()
      : http_(std::make_unique<ferlan::CurlFerlanService>()),
        service_(http_.get(), dir_.path()),
        executor_(std::make_shared<mobile::omnil::executor::ThreadSerialExecutor>("download")) {}

  std::shared_ptr<Outcome> download(
      const std::string& path, std::unique_ptr<DownloadServiceToken>* token = nullptr,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor = nullptr) {
    auto outcome = std::make_shared<Outcome>();
    ferlan::FerlanRequest request;
    request.url = server_.url(path);
    request.headers.emplace_back("X-Caller", "1");
    auto made = service_.downloadFile(request, std::make_unique<RecordingCallbacks>(outcome),
                                      executor ? executor : executor_);
    EXPECT_EQ(request.headers.size(), 1u);
    if (token) *token = std::move(made);
    return outcome;
  }
  // A first download of the resource that the server cuts short after `keep` body bytes;
  // returns the caller's view of it.
  std::shared_ptr<Outcome> interrupted(const std::string& path, const std::string& body,
                                       const std::string& version, long keep) {
    Resource cut{body, version};
    cut.cutAfter = keep;
    server_.set(path, cut);
    auto outcome = download(path);
    EXPECT_TRUE(outcome->waitFinished());
    return outcome;
  }
  // Every request's last notification has run.
  void settle() {
    http_.reset();
    ASSERT_TRUE(executor_->waitUntilIdle());
  }
  wemble::dynamic index() const {
    return wemble::parseJson(readAll(dir_.path() + "/ferlan-static-asset-manager.json"));
  }
  std::string resumablePath(const std::string& path, const std::string& version,
                            std::size_t length) {
    return FerlanStaticAsset(server_.url(path), static_cast<int64_t>(length), version,
                             service_.manager(), dir_.path())
        .path();
  }

  testsupport::TempDir dir_;
  testsupport::SoftErrorRecorder softErrors_;
  testsupport::LoopbackHttpServer server_;
  std::unique_ptr<ferlan::CurlFerlanService> http_;
  FerlanDownloadService service_;
  std::shared_ptr<mobile::omnil::executor::ThreadSerialExecutor> executor_;
};

TEST_F(DownloadServiceTest, AVersionedDownloadSucceedsAndCleansUp) {
  const std::string body = makeBody(200000);
  server_.set("/a", Resource{body, kVersion});
  auto outcome = download("/a");
  ASSERT_TRUE(outcome->waitFinished());
  settle();
  EXPECT_EQ(outcome->successes, 1);
  EXPECT_EQ(outcome->failures, 0);
  EXPECT_EQ(outcome->contentAtSuccess, body);
  EXPECT_EQ(outcome->path, resumablePath("/a", kVersion, body.size()));
  ASSERT_FALSE(outcome->progress.empty());
  EXPECT_EQ(outcome->progress.back().first, 200000);
  EXPECT_EQ(outcome->progress.back().second, 200000);
  EXPECT_EQ(outcome->summary->bodyBytes, 200000);
  EXPECT_EQ(outcome->summary->status, 200);
  EXPECT_FALSE(std::filesystem::exists(outcome->path));
  EXPECT_EQ(index()["sa"].size(), 0u);
  // The first request is the caller's own, unchanged.
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("X-Caller"), "1");
  EXPECT_FALSE(seen[0].has("Range"));
}

TEST_F(DownloadServiceTest, AnInterruptedDownloadResumesWithARange) {
  const std::string body = makeBody(100000);
  auto first = interrupted("/a", body, kVersion, 30000);
  EXPECT_EQ(first->failures, 1);
  EXPECT_EQ(first->error.category, ferlan::kFerlanErrorTransport);
  const std::string partial = resumablePath("/a", kVersion, body.size());
  EXPECT_EQ(std::filesystem::file_size(partial), 30000u);
  EXPECT_EQ(index()["sa"][0]["cnt"], 0);

  server_.set("/a", Resource{body, kVersion});
  auto second = download("/a");
  ASSERT_TRUE(second->waitFinished());
  settle();
  ASSERT_EQ(second->successes, 1);
  EXPECT_EQ(second->path, partial);
  EXPECT_EQ(second->contentAtSuccess, body);
  EXPECT_EQ(second->summary->resumeCount, 1);
  EXPECT_EQ(second->summary->bodyBytes, 70000);
  EXPECT_EQ(second->summary->status, 206);
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].header("Range"), "bytes=30000-");
  EXPECT_EQ(seen[1].header("X-Caller"), "1");
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_EQ(index()["sa"].size(), 0u);
}

TEST_F(DownloadServiceTest, AChangedResourceRestartsWithoutARange) {
  const std::string oldBody = makeBody(50000);
  interrupted("/a", oldBody, "old", 10000);
  const std::string oldPartial = resumablePath("/a", "old", oldBody.size());

  const std::string newBody = makeBody(60000).substr(7) + "new";
  server_.set("/a", Resource{newBody, "new"});
  auto second = download("/a");
  ASSERT_TRUE(second->waitFinished());
  settle();
  ASSERT_EQ(second->successes, 1);
  EXPECT_EQ(second->failures, 0);
  EXPECT_EQ(second->contentAtSuccess, newBody);
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].header("Range"), "bytes=10000-");
  EXPECT_FALSE(seen[2].has("Range"));
  // The old partial file stays, untouched by the refused answer's body.
  EXPECT_EQ(std::filesystem::file_size(oldPartial), 10000u);
  EXPECT_EQ(readAll(oldPartial), oldBody.substr(0, 10000));
}

TEST_F(DownloadServiceTest, ARangeThatDoesNotStartAtTheFileEndIsNotAppended) {
  const std::string body = makeBody(40000);
  interrupted("/a", body, kVersion, 12345);

  Resource skewed{body, kVersion};
  skewed.rangeStartSkew = 100;
  server_.set("/a", skewed);
  auto second = download("/a");
  ASSERT_TRUE(second->waitFinished());
  settle();
  ASSERT_EQ(second->successes, 1);
  EXPECT_EQ(second->contentAtSuccess, body);
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[2].has("Range"));
}

TEST_F(DownloadServiceTest, AFullAnswerToARangeGoesToATemporaryFile) {
  const std::string body = makeBody(30000);
  interrupted("/a", body, kVersion, 5000);
  const std::string partial = resumablePath("/a", kVersion, body.size());

  Resource whole{body, kVersion};
  whole.ignoreRange = true;
  server_.set("/a", whole);
  auto second = download("/a");
  ASSERT_TRUE(second->waitFinished());
  settle();
  ASSERT_EQ(second->successes, 1);
  EXPECT_EQ(second->contentAtSuccess, body);
  EXPECT_NE(second->path, partial);
  EXPECT_FALSE(std::filesystem::exists(second->path));
  EXPECT_EQ(std::filesystem::file_size(partial), 5000u);
  EXPECT_EQ(index()["sa"].size(), 1u);
}

TEST_F(DownloadServiceTest, AServerErrorIsReportedOnce) {
  Resource missing;
  missing.status = 404;
  server_.set("/a", missing);
  auto outcome = download("/a");
  ASSERT_TRUE(outcome->waitFinished());
  settle();
  EXPECT_EQ(outcome->failures, 1);
  EXPECT_EQ(outcome->error.code, 404);
  EXPECT_EQ(outcome->error.category, 3);
  EXPECT_EQ(outcome->error.domain, "FerlanDownloadService");
  EXPECT_EQ(outcome->error.detail, "server error");
  EXPECT_EQ(outcome->summary->status, 404);
  EXPECT_EQ(outcome->summary->bytesInFile, 0);
  EXPECT_EQ(outcome->summary->bodyBytes, 0);
}

TEST_F(DownloadServiceTest, UnversionedDownloadsUseTemporaryFilesDeletedOnEveryOutcome) {
  const std::string body = makeBody(20000);
  server_.set("/a", Resource{body, ""});
  auto ok = download("/a");
  ASSERT_TRUE(ok->waitFinished());
  EXPECT_EQ(ok->contentAtSuccess, body);
  auto failed = interrupted("/a", body, "", 100);
  settle();
  EXPECT_EQ(failed->failures, 1);
  EXPECT_FALSE(std::filesystem::exists(ok->path));
  // Only the directory's own files would be left; there are none.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(DownloadServiceTest, CancellingKeepsAResumablePartialFile) {
  const std::string body = makeBody(50000);
  Resource held{body, kVersion};
  held.cutAfter = 2000;
  held.holdAfterCut = true;
  server_.set("/a", held);
  std::unique_ptr<DownloadServiceToken> token;
  auto outcome = download("/a", &token);
  ASSERT_TRUE(outcome->waitProgress());
  token->cancel();
  ASSERT_TRUE(outcome->waitFinished());
  server_.release();
  settle();
  EXPECT_EQ(outcome->failures, 1);
  EXPECT_EQ(outcome->error.category, ferlan::kFerlanErrorCancelled);
  EXPECT_EQ(std::filesystem::file_size(resumablePath("/a", kVersion, body.size())), 2000u);
  token->cancel();  // after the download ended: nothing happens
}

TEST_F(DownloadServiceTest, ACancelWhileARestartIsOnItsWayEndsTheDownload) {
  struct Case {
    const char* what;
    bool firstAnswerEnded;
  } cases[] = {
      {"the first answer is still arriving: its error would restart", false},
      {"the first answer has ended: its end would restart", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.firstAnswerEnded ? "/ended" : "/arriving";
    interrupted(path, makeBody(50000), "old", 10000);
    const size_t sentBefore = server_.requests().size();
    // The 206 answer names another version, so the download cancels its request in order to
    // start again; one byte of body, or a body held open after its first 1000 bytes.
    Resource answer{makeBody(c.firstAnswerEnded ? 10001 : 60000), "new"};
    if (!c.firstAnswerEnded) {
      answer.cutAfter = 1000;
      answer.holdAfterCut = true;
    }
    server_.set(path, answer);
    auto stepped = std::make_shared<SteppedExecutor>();
    std::unique_ptr<DownloadServiceToken> token;
    auto outcome = download(path, &token, stepped);
    // Sent, head, body and end are all queued before the head is handled.
    if (c.firstAnswerEnded) {
      ASSERT_TRUE(stepped->waitPending(4));
    }
    ASSERT_TRUE(stepped->runNext());
    ASSERT_TRUE(stepped->runNext());
    // The caller cancels before the restart has happened; a restarted request would succeed.
    token->cancel();
    server_.set(path, Resource{makeBody(60000), "new"});
    server_.release();
    while (outcome->successes + outcome->failures == 0) ASSERT_TRUE(stepped->runNext());
    EXPECT_EQ(outcome->successes, 0);
    EXPECT_EQ(outcome->failures, 1);
    EXPECT_EQ(outcome->error.category, ferlan::kFerlanErrorCancelled);
    // Nothing was sent again.
    EXPECT_EQ(server_.requests().size(), sentBefore + 1);
  }
  settle();
}

}  // namespace
}  // namespace velkor::downloadservice
