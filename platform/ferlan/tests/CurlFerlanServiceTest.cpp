/*
 * Tests the service against a loopback HTTP server with real libcurl transfers. Callbacks record
 * how each request ended in a shared Results, and the test thread waits on its condition variable
 * before it checks the counts. The cases cover resources left after many requests, cancelling by
 * token and by destruction, the low-speed limit and the body limit. Most use an inline executor;
 * the body limit test uses a manual one, so that notifications stay queued until the test runs
 * them.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "ferlan/CurlFerlanService.h"
#include "omnil/executor/InlineSerialExecutor.h"
#include "omnil/executor/ManualSerialExecutor.h"
#include "testing/http/LoopbackHttpServer.h"

namespace velkor::ferlan {
namespace {

// A multiple of kInFlight, here 50 rounds of 20; otherwise the last round would send more than
// kRequests and the exact counts would not hold.
constexpr int kRequests = 1000;
constexpr int kInFlight = 20;
// Room for the allocator's own growth; a thread stack left behind per request is far more.
constexpr long kAddressSpaceSlackKb = 1024 * 1024;

// How the requests of one test ended.
struct Results {
  // Guards the fields below, which are written by callbacks and read by the waiting test.
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  int succeeded = 0;
  int cancelled = 0;
  int bodies = 0;
  int64_t bodyBytes = 0;
  std::string lastBody;
  FerlanError lastError;

  // Counts requests ended since the Results was made, whether by success or error. The bound of 60
  // seconds turns a lost notification into a failed test instead of a hang.
  bool waitFinished(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished >= count; });
  }
  bool waitBody() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return bodies > 0; });
  }
};

class RecordingCallbacks : public FerlanCallbacks {
 public:
  explicit RecordingCallbacks(std::shared_ptr<Results> results) : results_(std::move(results)) {}
  void onRequestSent() override {}
  void onUploadProgress(int64_t, int64_t) override {}
  // status_ and body_ need no lock, because the callbacks of one request run one at a time.
  void onResponse(FerlanResponse&& response) override { status_ = response.statusCode; }
  void onBody(std::unique_ptr<const FerlanBuffer> buffer) override {
    body_.append(buffer->data(), buffer->length());
    std::lock_guard<std::mutex> lock(results_->mutex);
    ++results_->bodies;
    results_->bodyBytes += static_cast<int64_t>(buffer->length());
    results_->changed.notify_all();
  }
  void onEOM(FerlanSummary&&) override {
    finish([&](Results& r) {
      // An answer with another status still counts as finished, so the wait ends and the check of
      // succeeded fails.
      if (status_ == 200) ++r.succeeded;
      r.lastBody = body_;
    });
  }
  void onError(const FerlanError& error) override {
    finish([&](Results& r) {
      if (error.category == kFerlanErrorCancelled) ++r.cancelled;
      r.lastError = error;
    });
  }
  void onRetry() override {}

 private:
  template <class F>
  void finish(F record) {
    std::lock_guard<std::mutex> lock(results_->mutex);
    // The outcome is recorded before finished goes up, under the same lock, so a waiter that sees
    // the count also sees the details.
    record(*results_);
    ++results_->finished;
    results_->changed.notify_all();
  }

  std::shared_ptr<Results> results_;
  int status_ = 0;
  std::string body_;
};

// Returns -1 when the directory cannot be opened. For /proc/self/fd the count includes the
// descriptor opendir itself holds; it is in both readings and cancels out when they are compared.
int entriesOf(const char* directory) {
  int count = 0;
  DIR* dir = ::opendir(directory);
  if (dir == nullptr) return -1;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

long addressSpaceKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The text after the seven characters of "VmSize:" is blanks, a number and " kB"; stol skips
    // the blanks and stops at the unit.
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return -1;
}

class CurlFerlanServiceTest : public testing::Test {
 protected:
  std::unique_ptr<FerlanRequestToken> send(const std::string& path,
                                           const std::shared_ptr<Results>& results) {
    return send(service_, path, results);
  }
  std::unique_ptr<FerlanRequestToken> send(CurlFerlanService& service, const std::string& path,
                                           const std::shared_ptr<Results>& results) {
    FerlanRequest request;
    request.url = server_.url(path);
    // The observer is null because the service does not use it.
    return service.sendRequest(std::move(request), nullptr,
                               std::make_unique<RecordingCallbacks>(results), executor_);
  }
  // An answer that sends 100 bytes of its body, then holds the connection until released.
  void serveHeld(const std::string& path) {
    testsupport::Resource held;
    held.body = std::string(10000, 'x');
    // The body is cut well short of its 10000 bytes, so the transfer cannot complete by itself
    // while the connection is held.
    held.cutAfter = 100;
    held.holdAfterCut = true;
    server_.set(path, held);
  }

  // Declared before the service, so it is destroyed after it and still stands while the service
  // shuts down.
  testsupport::LoopbackHttpServer server_;
  std::shared_ptr<mobile::omnil::executor::InlineSerialExecutor> executor_ =
      std::make_shared<mobile::omnil::executor::InlineSerialExecutor>();
  CurlFerlanService service_;
};

TEST_F(CurlFerlanServiceTest, FinishedRequestsLeaveNoThreadDescriptorOrStackBehind) {
  testsupport::Resource hello;
  hello.body = "hello";
  server_.set("/r", hello);
  auto warmUp = std::make_shared<Results>();
  // The first request brings up what is created once and then kept, so that it is part of the
  // baseline and not taken for a leak.
  send("/r", warmUp);
  ASSERT_TRUE(warmUp->waitFinished(1));
  // The server's side of each connection is closed too before descriptors are counted.
  ASSERT_TRUE(server_.waitClosed(1));
  const int threads = entriesOf("/proc/self/task");
  const int descriptors = entriesOf("/proc/self/fd");
  const long addressSpace = addressSpaceKb();

  auto results = std::make_shared<Results>();
  for (int sent = 0; sent < kRequests; sent += kInFlight) {
    // The returned token is dropped at once, which does not cancel the request.
    for (int i = 0; i < kInFlight; ++i) send("/r", results);
    // The count is cumulative: 20 after the first round, 40 after the second. Waiting for it keeps
    // at most kInFlight requests open.
    ASSERT_TRUE(results->waitFinished(sent + kInFlight));
  }
  // One more than kRequests, for the connection of the warm-up.
  ASSERT_TRUE(server_.waitClosed(1 + kRequests));
  EXPECT_EQ(results->succeeded, kRequests);
  EXPECT_EQ(results->lastBody, "hello");
  EXPECT_EQ(entriesOf("/proc/self/task"), threads);
  EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors);
  EXPECT_LT(addressSpaceKb() - addressSpace, kAddressSpaceSlackKb);
}

TEST_F(CurlFerlanServiceTest, ACancelEndsAHeldRequestWithACancelledError) {
  serveHeld("/held");
  auto results = std::make_shared<Results>();
  auto token = send("/held", results);
  // May come before the thread has started the transfer or while it is held; both paths end in the
  // cancelled error.
  token->cancel();
  ASSERT_TRUE(results->waitFinished(1));
  EXPECT_EQ(results->cancelled, 1);
  server_.release();
}

// The service's clock runs two hours on at every reading, so that the hour's wait is over at
// the first look after destruction begins.
TEST_F(CurlFerlanServiceTest, DestructionCancelsAHeldRequestOnceItsWaitIsOver) {
  serveHeld("/held");
  auto readings = std::make_shared<std::atomic<int>>(0);
  CurlFerlanLimits limits;
  limits.shutdownWait = std::chrono::hours(1);
  limits.clock = [readings] {
    // The first reading, taken in stop, is 2 h and puts the deadline at 3 h. The second, on the
    // service's thread, is 4 h, so the time left is -1 h and the request is cancelled without a
    // real wait.
    return std::chrono::steady_clock::time_point(std::chrono::hours(2 * ++*readings));
  };
  auto service = std::make_unique<CurlFerlanService>(limits);
  auto results = std::make_shared<Results>();
  auto token = send(*service, "/held", results);
  // Makes sure that the transfer is running and held before destruction begins.
  ASSERT_TRUE(results->waitBody());
  service.reset();
  // No wait is needed: destruction joins the thread that posts the last notification, and the
  // executor runs it inline.
  EXPECT_EQ(results->finished, 1);
  EXPECT_EQ(results->cancelled, 1);
  // One reading sets the deadline and at least one more compares against it.
  EXPECT_GE(readings->load(), 2);
  server_.release();
}

// libcurl measures the speed itself: the held answer moves too little for the second allowed.
TEST_F(CurlFerlanServiceTest, AStalledAnswerEndsWithATimeOutBelowTheLowSpeedLimit) {
  serveHeld("/held");
  CurlFerlanLimits limits;
  // Above the speed of the 100 bytes averaged over libcurl's window of a few seconds.
  limits.lowSpeedBytesPerSecond = 1000;
  limits.lowSpeedTime = std::chrono::seconds(1);
  CurlFerlanService service(limits);
  auto results = std::make_shared<Results>();
  auto token = send(service, "/held", results);
  ASSERT_TRUE(results->waitFinished(1));
  EXPECT_EQ(results->lastError.category, kFerlanErrorTransport);
  // A failure that is neither a cancel nor an oversized body carries libcurl's own result as its
  // code.
  EXPECT_EQ(results->lastError.code, static_cast<int>(CURLE_OPERATION_TIMEDOUT));
  server_.release();
}

// The executor never runs while the answer arrives, so everything curl's thread hands on waits
// in its queue: a limit checked only where the chunks are read would let the whole answer pile
// up there.
TEST_F(CurlFerlanServiceTest, AnAnswerPastItsLimitStopsWithNoMoreThanTheLimitHandedOn) {
  constexpr int64_t kLimit = 1024 * 1024;
  testsupport::Resource large;
  // At 32 times the limit, the answer cannot be taken whole by mistake and still pass the check on
  // the queued bytes.
  large.body = std::string(32 * kLimit, 'x');
  server_.set("/large", large);
  auto executor = std::make_shared<mobile::omnil::executor::ManualSerialExecutor>();
  auto results = std::make_shared<Results>();
  auto service = std::make_unique<CurlFerlanService>();
  FerlanRequest request;
  request.url = server_.url("/large");
  request.maxBodyBytes = kLimit;
  auto token = service->sendRequest(std::move(request), nullptr,
                                    std::make_unique<RecordingCallbacks>(results), executor);
  // The connection closes once the refused chunk has made libcurl stop.
  ASSERT_TRUE(server_.waitClosed(1));
  // Destruction waits for the transfer to end, so every notification is queued by now.
  service.reset();
  // The queued notifications hold the callbacks themselves, so they can run after the service is
  // gone.
  executor->runUntilIdle();
  const int64_t queuedBytes = results->bodyBytes;
  EXPECT_EQ(results->finished, 1);
  EXPECT_EQ(results->lastError.category, kFerlanErrorTransport);
  EXPECT_EQ(results->lastError.domain, kFerlanDomain);
  EXPECT_EQ(results->lastError.code, kFerlanBodyTooLarge);
  EXPECT_LE(queuedBytes, kLimit);
  // Chunks that arrived before the limit are still handed on, so a refusal of the whole answer
  // would fail here.
  EXPECT_GT(queuedBytes, 0);
}

TEST_F(CurlFerlanServiceTest, AnAnswerWithinItsLimitArrivesWhole) {
  // With 0 extra the body ends exactly at the limit of 100000, which must not count as passing it;
  // with 1 extra a byte is to spare.
  for (const int64_t extra : {int64_t{0}, int64_t{1}}) {
    SCOPED_TRACE(extra);
    testsupport::Resource exact;
    exact.body = std::string(100000, 'y');
    server_.set("/exact", exact);
    auto results = std::make_shared<Results>();
    FerlanRequest request;
    request.url = server_.url("/exact");
    request.maxBodyBytes = static_cast<int64_t>(exact.body.size()) + extra;
    auto token = service_.sendRequest(std::move(request), nullptr,
                                      std::make_unique<RecordingCallbacks>(results), executor_);
    ASSERT_TRUE(results->waitFinished(1));
    EXPECT_EQ(results->succeeded, 1);
    EXPECT_EQ(results->lastBody.size(), exact.body.size());
  }
}

}  // namespace
}  // namespace velkor::ferlan
