#include "effects-framework/AREngineServices/BackgroundProcessor.h"

#include <chrono>
#include <exception>
#include <utility>

#include <omnil/SoftError.h>
#include <wemble/ThreadName.h>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::fx {

namespace {

class SteadyClock : public BackgroundProcessor::IClock {
 public:
  int64_t nowNanos() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                 int64_t deadlineNanos) override {
    wake.wait_until(lock,
                    std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNanos)));
  }
};

void reportWorkerError(const char* function, const std::exception_ptr& error) {
  std::string text = "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  velkor::omnil::softerror::printSoftError(__FILE__, function, __LINE__,
                                           velkor::omnil::softerror::Severity::Error, "app",
                                           "Background job failed: %s", text.c_str());
}

}  // namespace

BackgroundProcessor::IProcessor::~IProcessor() = default;
BackgroundProcessor::IClock::~IClock() = default;

std::shared_ptr<BackgroundProcessor::IClock> BackgroundProcessor::steadyClock() {
  static const std::shared_ptr<IClock> clock = std::make_shared<SteadyClock>();
  return clock;
}

BackgroundProcessor::BackgroundProcessor(platform::ILogger& logger,
                                         const std::shared_ptr<IProcessor>& processor,
                                         int64_t maxResultAgeMicros, int64_t maxWaitMicros,
                                         int64_t maxQueueAgeMicros, std::shared_ptr<IClock> clock)
    : WithLogger(logger),
      processor_(processor),
      maxResultAgeMicros_(maxResultAgeMicros),
      maxWaitMicros_(maxWaitMicros),
      maxQueueAgeMicros_(maxQueueAgeMicros),
      clock_(clock ? std::move(clock) : steadyClock()) {
  worker_ = std::thread([this] { run(); });
}

BackgroundProcessor::~BackgroundProcessor() {
  if (worker_.joinable()) shutdown();
}

void BackgroundProcessor::post(const FrameDescription& description, const uint8_t* yBegin,
                               const uint8_t* yEnd) {
  Frame frame;
  frame.description = description;
  if (yBegin != nullptr && yEnd > yBegin) frame.yPlane.assign(yBegin, yEnd);
  frame.yStride = description.rowStride;
  frame.timestamp = clock_->nowNanos();
  put(std::move(frame));
}

void BackgroundProcessor::post(const FrameDescription& description, const uint8_t* yBegin,
                               const uint8_t* yEnd, int32_t yStride, const uint8_t* uBegin,
                               const uint8_t* uEnd, int32_t uStride, const uint8_t* vBegin,
                               const uint8_t* vEnd, int32_t vStride) {
  Frame frame;
  frame.description = description;
  if (yBegin != nullptr && yEnd > yBegin) frame.yPlane.assign(yBegin, yEnd);
  if (uBegin != nullptr && uEnd > uBegin) frame.uPlane.assign(uBegin, uEnd);
  if (vBegin != nullptr && vEnd > vBegin) frame.vPlane.assign(vBegin, vEnd);
  frame.yStride = yStride;
  frame.uStride = uStride;
  frame.vStride = vStride;
  frame.timestamp = clock_->nowNanos();
  put(std::move(frame));
}

void BackgroundProcessor::put(Frame frame) {
  Frame replaced;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    replaced = std::exchange(pending_, std::move(frame));
  }
  pendingWake_.notify_one();
}

std::shared_ptr<BackgroundProcessor::IJob> BackgroundProcessor::getLatest() {
  const int64_t start = clock_->nowNanos();
  const int64_t deadline = start + maxWaitMicros_ * 1000;
  std::unique_lock<std::mutex> lock(resultsMutex_);
  while (latestTimestamp_ + maxResultAgeMicros_ * 1000 < start) {
    if (clock_->nowNanos() >= deadline) break;
    clock_->waitUntil(resultsWake_, lock, deadline);
  }
  return latest_;
}

void BackgroundProcessor::shutdown() {
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    stopped_ = true;
  }
  pendingWake_.notify_one();
  if (!worker_.joinable()) {
    reportSoftAssert(__FILE__, __PRETTY_FUNCTION__, __LINE__);
    return;
  }
  worker_.join();
}

void BackgroundProcessor::run() {
  wemble::setThreadName("BgndProcessor");
  for (;;) {
    Frame frame;
    {
      std::unique_lock<std::mutex> lock(pendingMutex_);
      pendingWake_.wait(lock, [this] { return stopped_ || !pending_.yPlane.empty(); });
      if (stopped_) return;
      frame = std::exchange(pending_, Frame());
    }
    if (frame.timestamp + maxQueueAgeMicros_ * 1000 < clock_->nowNanos()) continue;
    // A failing processor must not end the worker, nor leave a published job without an
    // answer for its readers.
    JobHandle handle;
    try {
      handle = processor_->createJob(frame);
    } catch (...) {
      reportWorkerError(__PRETTY_FUNCTION__, std::current_exception());
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(resultsMutex_);
      latest_ = handle.job;
      latestTimestamp_ = handle.timestamp;
    }
    resultsWake_.notify_one();
    try {
      processor_->process(frame, handle.job);
    } catch (...) {
      reportWorkerError(__PRETTY_FUNCTION__, std::current_exception());
      if (handle.job) handle.job->fail(std::current_exception());
    }
  }
}

}  // namespace plimo::fx
