// The face-tracker data provider: carries the camera frames of the Android host to the face
// tracker on a background worker and hands the application the latest tracking job, whose
// future yields the frame's faces. Java configures it (timing, models, still-image mode).
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <jni.h>

#include "effects-framework/AREngineServices/BackgroundProcessor.h"
#include "effects-framework/FaceTrackerProvider/FaceTracker.h"
#include "effects-framework/GraphicsEngineUtil/android/Logger.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "servicehost/FrameConsumers.h"
#include "zxjni/HybridData.h"

namespace plimo::dataprovider {

// One frame's faces.
class FXBRIDGE_EXPORT FaceTrackingJob : public fx::BackgroundProcessor::IJob {
 public:
  FaceTrackingJob();
  ~FaceTrackingJob() override;
  void fail(std::exception_ptr error) override;

  std::promise<std::vector<tracking::FaceVO>> promise;
  std::shared_future<std::vector<tracking::FaceVO>> faces;
};

class FXBRIDGE_EXPORT IFaceTrackingDataProvider {
 public:
  // The latest job (a FaceTrackingJob), after the background processor's bounded wait.
  virtual std::shared_ptr<fx::BackgroundProcessor::IJob> getLatest() = 0;

 protected:
  virtual ~IFaceTrackingDataProvider() = default;
};

class FXBRIDGE_EXPORT FaceTrackingFrameProcessor : public fx::BackgroundProcessor::IProcessor {
 public:
  FaceTrackingFrameProcessor(platform::ILogger& logger,
                             std::shared_ptr<tracking::IFaceTracker> tracker);
  fx::BackgroundProcessor::JobHandle createJob(
      const fx::BackgroundProcessor::Frame& frame) override;
  void process(const fx::BackgroundProcessor::Frame& frame,
               const std::shared_ptr<fx::BackgroundProcessor::IJob>& job) override;
  void setMaxFaces(int32_t maxFaces) { maxFaces_ = maxFaces; }

 private:
  tracking::FaceTrackerProvider provider_;
  std::atomic<int32_t> maxFaces_{1};
};

class FXBRIDGE_EXPORT FaceTrackingPipeline : public IFaceTrackingDataProvider {
 public:
  FaceTrackingPipeline(platform::ILogger& logger, std::shared_ptr<tracking::IFaceTracker> tracker,
                       int64_t maxResultAgeMicros, int64_t maxWaitMicros, int64_t maxQueueAgeMicros,
                       std::shared_ptr<fx::BackgroundProcessor::IClock> clock = nullptr);
  ~FaceTrackingPipeline();

  std::shared_ptr<fx::BackgroundProcessor::IJob> getLatest() override;
  void post(const fx::FrameDescription& description, const uint8_t* begin, const uint8_t* end);
  void setMaxFaces(int32_t maxFaces);

 private:
  // The worker stops before the processor and its tracker go.
  std::shared_ptr<FaceTrackingFrameProcessor> processor_;
  fx::BackgroundProcessor background_;
};

namespace android {

class FXBRIDGE_EXPORT FaceTrackerDataProviderCommon
    : public velkor::jni::HybridPeer,
      public services::android::FaceTrackerFrameConsumer {
 public:
  FaceTrackerDataProviderCommon();
  ~FaceTrackerDataProviderCommon() override;

  // A new pipeline with the three timings (microseconds) replaces the old one, whose worker is
  // stopped; frames are accepted once models are loaded too.
  virtual void init(int32_t maxResultAge, int32_t maxWait, int32_t maxQueueAge);
  virtual void destroy();
  virtual void setMaxFaces(int32_t maxFaces);
  virtual void setFieldOfView(float radians);
  virtual void setStillImageCapture(bool stillImage);
  virtual void disableRandomSampling();
  void setupImageSourceFacet(int32_t width, int32_t height, int32_t rowStride, int32_t rotation,
                             bool mirror) override;
  // Once: a second call while loaded does nothing. Unequal arrays throw std::runtime_error
  // "size mismatch between modelFiles and filePaths"; a null array or element throws.
  virtual void loadModels(jobjectArray modelFiles, jobjectArray filePaths);
  virtual void releaseModels();
  virtual bool isFaceTrackerReady();
  virtual bool hasImage();
  void writeImage(jbyteArray frame) override;
  void writeImage(jobject yPlane) override;
  virtual std::shared_ptr<FaceTrackingPipeline> getPipeline();
  // The tracker core, made on first use.
  virtual std::shared_ptr<tracking::IFaceTracker> getFaceTracker() = 0;

  // Test hook: the clock of the pipelines made from now on.
  void setClockForTesting(std::shared_ptr<fx::BackgroundProcessor::IClock> clock);

 protected:
  std::mutex trackerMutex_;
  std::shared_ptr<tracking::IFaceTracker> faceTracker_;
  platform::AndroidLogger logger_;

 private:
  // Accepts a frame of `size` bytes and posts its Y plane; refuses it otherwise.
  void writeFrame(const uint8_t* data, int64_t size);
  bool sizeAcceptedLocked(int64_t size);

  std::shared_ptr<FaceTrackingPipeline> pipeline_;
  fx::FrameDescription description_;
  int64_t expectedYSize_ = 0;
  std::atomic<bool> hasImage_{false};
  std::atomic<bool> modelsLoaded_{false};
  std::atomic<bool> pipelinePresent_{false};
  bool badSizeWarned_ = false;
  std::shared_ptr<fx::BackgroundProcessor::IClock> clock_;
  std::mutex modelsMutex_;
  std::mutex imageMutex_;
};

}  // namespace android
}  // namespace plimo::dataprovider
