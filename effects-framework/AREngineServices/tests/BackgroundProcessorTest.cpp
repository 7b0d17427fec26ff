/*
 * Drives the processor's worker through chosen interleavings: a fake clock replaces time, and a
 * processor with a gate holds a job in process while the test posts more frames. Frames are told
 * apart by their first luma byte, which becomes the job's value; the bytes 66 and 77 make
 * createJob and process throw. The tests wait for started, finished, clock-read or error-report
 * events instead of sleeping. Ages and waits are given to the processor in microseconds, while the
 * clock counts nanoseconds.
 */
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/AREngineServices/BackgroundProcessor.h"
#include "effects-framework/common/InvariantException.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx {
namespace {

class NullLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

// Time moves only when a test moves it, or when a wait runs to its deadline.
class FakeClock : public BackgroundProcessor::IClock {
 public:
  int64_t nowNanos() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reads from a thread other than the one that built the clock are counted, so a test can tell
    // that the worker has looked at the time.
    if (std::this_thread::get_id() != owner_) {
      ++foreignReads_;
      changed_.notify_all();
    }
    return now_;
  }
  void waitUntil(std::condition_variable&, std::unique_lock<std::mutex>&,
                 int64_t deadline) override {
    // Returns at once with the time set to the deadline, so a bounded wait costs no real time but
    // shows up as an exact step of now(); a deadline already past never moves time back.
    std::lock_guard<std::mutex> lock(mutex_);
    if (deadline > now_) now_ = deadline;
  }
  void advance(int64_t nanos) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += nanos;
  }
  int64_t now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  int foreignReads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return foreignReads_;
  }
  void awaitForeignReads(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return foreignReads_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_ = 1'000'000;
  int foreignReads_ = 0;
  const std::thread::id owner_ = std::this_thread::get_id();
};

// result is initialised from promise and so must be declared after it; being shared, it can be
// read more than once, where a plain future allows one get().
struct TestJob : BackgroundProcessor::IJob {
  std::promise<int> promise;
  std::shared_future<int> result = promise.get_future().share();
  void fail(std::exception_ptr error) override { promise.set_exception(error); }
};

// Records the first byte of every frame it is given; `process` can be held at a gate.
class GatedProcessor : public BackgroundProcessor::IProcessor {
 public:
  BackgroundProcessor::JobHandle createJob(const BackgroundProcessor::Frame& frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frame.yPlane[0] == 66) throw std::runtime_error("no job");
    created_.push_back(frame.yPlane[0]);
    return {std::make_shared<TestJob>(), frame.timestamp};
  }
  void process(const BackgroundProcessor::Frame& frame,
               const std::shared_ptr<BackgroundProcessor::IJob>& job) override {
    std::unique_lock<std::mutex> lock(mutex_);
    started_.push_back(frame.yPlane[0]);
    changed_.notify_all();
    // The wait releases mutex_, so the test can still call created() or setOpen() while a job is
    // held here.
    changed_.wait(lock, [&] { return open_; });
    if (frame.yPlane[0] == 77) throw InvariantException("invalid degrees parameter");
    // The promise is set before finished_ grows, so once awaitFinished returns the value can be
    // read without blocking. Frame 77 never reaches finished_.
    static_cast<TestJob&>(*job).promise.set_value(frame.yPlane[0]);
    finished_.push_back(frame.yPlane[0]);
    changed_.notify_all();
  }
  void setOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  void awaitStarted(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return started_.size() >= count; });
  }
  void awaitFinished(uint8_t value) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
      for (uint8_t v : finished_) {
        if (v == value) return true;
      }
      return false;
    });
  }
  std::vector<uint8_t> created() {
    std::lock_guard<std::mutex> lock(mutex_);
    return created_;
  }
  std::vector<uint8_t> finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  std::vector<uint8_t> created_, started_, finished_;
};

class BackgroundProcessorTest : public testing::Test {
 protected:
  void make(int64_t maxResultAge, int64_t maxWait, int64_t maxQueueAge) {
    processor_ = std::make_shared<GatedProcessor>();
    clock_ = std::make_shared<FakeClock>();
    background_ = std::make_unique<BackgroundProcessor>(logger_, processor_, maxResultAge, maxWait,
                                                        maxQueueAge, clock_);
  }
  void post(uint8_t value) {
    const uint8_t bytes[] = {value, 1, 2, 3};
    FrameDescription description;
    description.width = 2;
    description.height = 2;
    description.rowStride = 2;
    background_->post(description, bytes, bytes + 4);
  }
  // Blocks until the job is answered and rethrows a stored failure; the cast holds because
  // GatedProcessor makes nothing but TestJob.
  int valueOf(const std::shared_ptr<BackgroundProcessor::IJob>& job) {
    return static_cast<TestJob&>(*job).result.get();
  }

  NullLogger logger_;
  std::shared_ptr<GatedProcessor> processor_;
  std::shared_ptr<FakeClock> clock_;
  // Declared last and so destroyed first, while logger_, which it was given, still exists.
  std::unique_ptr<BackgroundProcessor> background_;
};

TEST_F(BackgroundProcessorTest, NewestWaitingFrameWins) {
  make(1'000'000, 0, 1'000'000);
  processor_->setOpen(false);
  post(1);
  // Frame 1 must have left the waiting place first, or frame 2 could replace it and the expected
  // list would lose its 1.
  processor_->awaitStarted(1);
  post(2);
  post(3);
  processor_->setOpen(true);
  processor_->awaitFinished(3);
  EXPECT_EQ(processor_->created(), (std::vector<uint8_t>{1, 3}));
  EXPECT_EQ(valueOf(background_->getLatest()), 3);
}

TEST_F(BackgroundProcessorTest, FrameOlderThanTheQueueAgeIsDropped) {
  make(1'000'000, 0, 5);
  processor_->setOpen(false);
  post(1);
  processor_->awaitStarted(1);
  post(2);
  // The limit of 5 microseconds is 5'000 ns, so one nanosecond more makes frame 2 too old.
  clock_->advance(5'001);
  const int readsBefore = clock_->foreignReads();
  processor_->setOpen(true);
  // The worker's age test of frame 2 is its only clock read.
  clock_->awaitForeignReads(readsBefore + 1);
  // Posted only after the age test of frame 2; any earlier, frame 3 could replace it and the age
  // limit would go untested.
  post(3);
  processor_->awaitFinished(3);
  EXPECT_EQ(processor_->created(), (std::vector<uint8_t>{1, 3}));
}

TEST_F(BackgroundProcessorTest, LatestWaitsItsBoundThenAnswersWhatItHas) {
  // Results count as recent for 10 microseconds, and getLatest may wait 250, which is 250'000 ns
  // on the fake clock.
  make(10, 250, 1'000'000);
  const int64_t start = clock_->now();
  EXPECT_EQ(background_->getLatest(), nullptr);
  EXPECT_EQ(clock_->now(), start + 250'000);

  post(4);
  processor_->awaitFinished(4);
  // Recent: no wait.
  const int64_t fresh = clock_->now();
  EXPECT_EQ(valueOf(background_->getLatest()), 4);
  EXPECT_EQ(clock_->now(), fresh);
  // Stale: the whole bound, then the old job.
  clock_->advance(10'001);
  const int64_t stale = clock_->now();
  EXPECT_EQ(valueOf(background_->getLatest()), 4);
  EXPECT_EQ(clock_->now(), stale + 250'000);
}

TEST_F(BackgroundProcessorTest, EmptyFrameIsNeverTaken) {
  make(1'000'000, 0, 1'000'000);
  FrameDescription description;
  background_->post(description, nullptr, nullptr);
  post(5);
  processor_->awaitFinished(5);
  EXPECT_EQ(processor_->created(), (std::vector<uint8_t>{5}));
}

TEST_F(BackgroundProcessorTest, DestructionDuringProcessWaitsForIt) {
  make(1'000'000, 0, 1'000'000);
  processor_->setOpen(false);
  post(6);
  processor_->awaitStarted(1);
  std::atomic<bool> finishedAtReturn{false};
  // reset() blocks until process returns, so it needs a thread of its own while this one opens the
  // gate.
  std::thread destroyer([&] {
    background_.reset();
    finishedAtReturn = !processor_->finished().empty();
  });
  processor_->setOpen(true);
  destroyer.join();
  EXPECT_TRUE(finishedAtReturn);
  EXPECT_EQ(processor_->created(), (std::vector<uint8_t>{6}));
}

TEST_F(BackgroundProcessorTest, FailingWorkIsReportedStoredInTheJobAndTheWorkerGoesOn) {
  testsupport::SoftErrorRecorder softErrors;
  make(1'000'000, 0, 1'000'000);
  post(77);
  processor_->awaitStarted(1);
  // The job can be fetched once process has started, possibly before it has an answer; valueOf
  // then waits for the failure.
  std::shared_ptr<BackgroundProcessor::IJob> failed = background_->getLatest();
  ASSERT_NE(failed, nullptr);
  try {
    valueOf(failed);
    ADD_FAILURE() << "no failure stored";
  } catch (const InvariantException& e) {
    EXPECT_STREQ(e.what(), "invalid degrees parameter");
  }
  post(66);  // createJob throws: no job, the latest stays
  while (softErrors.count() < 2) std::this_thread::yield();
  // Both reports are in by now, so frame 8 cannot have replaced frame 66 in the waiting place.
  post(8);
  processor_->awaitFinished(8);
  EXPECT_EQ(valueOf(background_->getLatest()), 8);
  ASSERT_EQ(softErrors.count(), 2u);
  EXPECT_EQ(softErrors.reports()[0].message, "Background job failed: invalid degrees parameter");
  EXPECT_EQ(softErrors.reports()[1].message, "Background job failed: no job");
  EXPECT_EQ(softErrors.reports()[0].file, "effects-framework/AREngineServices/BackgroundProcessor");
}

TEST_F(BackgroundProcessorTest, SecondShutdownIsASoftError) {
  testsupport::SoftErrorRecorder softErrors;
  make(1'000'000, 0, 1'000'000);
  background_->shutdown();
  background_->shutdown();
  EXPECT_EQ(softErrors.count(), 1u);
  // Destruction after an explicit shutdown adds no further report.
  background_.reset();
  EXPECT_EQ(softErrors.count(), 1u);
}

}  // namespace
}  // namespace plimo::fx
