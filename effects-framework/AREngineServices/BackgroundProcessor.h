// Runs a data provider's expensive per-frame work on one worker thread of its own. Producers
// post camera frames; only the newest frame not yet taken is kept; the worker turns it into a
// job through the owner's processor, publishes the job as the latest one, then does the work.
// Consumers ask for the latest job and wait, within a bound, for a recent enough one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "effects-framework/fx/services/BackgroundJob.h"
#include "effects-framework/platform/ILogger.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::fx {

struct FrameDescription {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowStride = 0;
  int32_t rotation = 0;
  float fieldOfView = 0;
  bool mirrored = false;
};

class FXBRIDGE_EXPORT BackgroundProcessor : public platform::WithLogger {
 public:
  struct Frame {
    FrameDescription description;
    std::vector<uint8_t> yPlane;
    std::vector<uint8_t> uPlane;
    std::vector<uint8_t> vPlane;
    int32_t yStride = 0;
    int32_t uStride = 0;
    int32_t vStride = 0;
    // Steady clock at the post, nanoseconds.
    int64_t timestamp = 0;
  };

  using IJob = IBackgroundJob;

  struct JobHandle {
    std::shared_ptr<IJob> job;
    int64_t timestamp = 0;
  };

  class FXBRIDGE_EXPORT IProcessor {
   public:
    // The job for the frame, not yet completed.
    virtual JobHandle createJob(const Frame& frame) = 0;
    // Does the work and completes the job.
    virtual void process(const Frame& frame, const std::shared_ptr<IJob>& job) = 0;
    virtual ~IProcessor();
  };

  // The steady clock, or a test's own.
  class FXBRIDGE_EXPORT IClock {
   public:
    virtual ~IClock();
    virtual int64_t nowNanos() = 0;
    // Waits on `wake` (with `lock` held) until notified or until the clock reaches the
    // deadline; may return early.
    virtual void waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                           int64_t deadlineNanos) = 0;
  };
  static std::shared_ptr<IClock> steadyClock();

  // Starts the worker; std::system_error when it cannot.
  BackgroundProcessor(platform::ILogger& logger, const std::shared_ptr<IProcessor>& processor,
                      int64_t maxResultAgeMicros, int64_t maxWaitMicros, int64_t maxQueueAgeMicros,
                      std::shared_ptr<IClock> clock = steadyClock());
  ~BackgroundProcessor();
  BackgroundProcessor(const BackgroundProcessor&) = delete;
  BackgroundProcessor& operator=(const BackgroundProcessor&) = delete;

  // Copies the plane(s); a frame still waiting is replaced. An empty Y range is never taken.
  void post(const FrameDescription& description, const uint8_t* yBegin, const uint8_t* yEnd);
  void post(const FrameDescription& description, const uint8_t* yBegin, const uint8_t* yEnd,
            int32_t yStride, const uint8_t* uBegin, const uint8_t* uEnd, int32_t uStride,
            const uint8_t* vBegin, const uint8_t* vEnd, int32_t vStride);
  // The latest job, after waiting up to maxWaitMicros for one posted within maxResultAgeMicros;
  // empty when none was ever published.
  std::shared_ptr<IJob> getLatest();
  // Stops and joins the worker (after the frame in work); a second call reports a soft error.
  void shutdown();

 private:
  void put(Frame frame);
  void run();

  const std::shared_ptr<IProcessor> processor_;
  const int64_t maxResultAgeMicros_;
  const int64_t maxWaitMicros_;
  const int64_t maxQueueAgeMicros_;
  const std::shared_ptr<IClock> clock_;

  std::mutex pendingMutex_;
  std::condition_variable pendingWake_;
  Frame pending_;
  bool stopped_ = false;

  std::mutex resultsMutex_;
  std::condition_variable resultsWake_;
  std::shared_ptr<IJob> latest_;
  int64_t latestTimestamp_ = 0;

  std::thread worker_;
};

}  // namespace plimo::fx
