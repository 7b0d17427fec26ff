#include "native/rivozorevoder/DataProviders/FaceTracker/Common/FaceTrackerDataProviderCommon.h"

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include <omnil/SoftError.h>

#include "native/rivozorevoder/DataProviders/JavaBytes.h"
#include "zxjni/Hybrid.h"

namespace plimo::dataprovider {

FaceTrackingJob::FaceTrackingJob() : faces(promise.get_future().share()) {}
FaceTrackingJob::~FaceTrackingJob() = default;

void FaceTrackingJob::fail(std::exception_ptr error) {
  try {
    promise.set_exception(std::move(error));
  } catch (const std::future_error&) {
  }
}

FaceTrackingFrameProcessor::FaceTrackingFrameProcessor(
    platform::ILogger& logger, std::shared_ptr<tracking::IFaceTracker> tracker)
    : provider_(logger, std::move(tracker)) {}

fx::BackgroundProcessor::JobHandle FaceTrackingFrameProcessor::createJob(
    const fx::BackgroundProcessor::Frame& frame) {
  return {std::make_shared<FaceTrackingJob>(), frame.timestamp};
}

void FaceTrackingFrameProcessor::process(
    const fx::BackgroundProcessor::Frame& frame,
    const std::shared_ptr<fx::BackgroundProcessor::IJob>& job) {
  const int32_t maxFaces = maxFaces_;
  std::vector<tracking::FaceVO> faces = provider_.trackFrame(
      frame.description, frame.yPlane.data(), static_cast<uint32_t>(std::max(maxFaces, 0)));
  static_cast<FaceTrackingJob&>(*job).promise.set_value(std::move(faces));
}

FaceTrackingPipeline::FaceTrackingPipeline(platform::ILogger& logger,
                                           std::shared_ptr<tracking::IFaceTracker> tracker,
                                           int64_t maxResultAgeMicros, int64_t maxWaitMicros,
                                           int64_t maxQueueAgeMicros,
                                           std::shared_ptr<fx::BackgroundProcessor::IClock> clock)
    : processor_(std::make_shared<FaceTrackingFrameProcessor>(logger, std::move(tracker))),
      background_(logger, processor_, maxResultAgeMicros, maxWaitMicros, maxQueueAgeMicros,
                  std::move(clock)) {}

FaceTrackingPipeline::~FaceTrackingPipeline() = default;

std::shared_ptr<fx::BackgroundProcessor::IJob> FaceTrackingPipeline::getLatest() {
  return background_.getLatest();
}

void FaceTrackingPipeline::post(const fx::FrameDescription& description, const uint8_t* begin,
                                const uint8_t* end) {
  background_.post(description, begin, end);
}

void FaceTrackingPipeline::setMaxFaces(int32_t maxFaces) { processor_->setMaxFaces(maxFaces); }

namespace android {

FaceTrackerDataProviderCommon::FaceTrackerDataProviderCommon() = default;

// The pipeline goes first (its worker uses the logger and the tracker), then the logger, then
// the tracker: the reverse of the member order.
FaceTrackerDataProviderCommon::~FaceTrackerDataProviderCommon() = default;

void FaceTrackerDataProviderCommon::init(int32_t maxResultAge, int32_t maxWait,
                                         int32_t maxQueueAge) {
  auto pipeline = std::make_shared<FaceTrackingPipeline>(logger_, getFaceTracker(), maxResultAge,
                                                         maxWait, maxQueueAge, clock_);
  std::shared_ptr<FaceTrackingPipeline> previous;
  {
    std::lock_guard<std::mutex> lock(imageMutex_);
    previous = std::exchange(pipeline_, std::move(pipeline));
    pipelinePresent_ = true;
  }
  // The old worker is joined here, outside the frame lock.
}

void FaceTrackerDataProviderCommon::destroy() {
  std::shared_ptr<FaceTrackingPipeline> previous;
  std::lock_guard<std::mutex> lock(imageMutex_);
  previous = std::exchange(pipeline_, nullptr);
  pipelinePresent_ = false;
}

void FaceTrackerDataProviderCommon::setMaxFaces(int32_t maxFaces) {
  std::shared_ptr<FaceTrackingPipeline> pipeline = getPipeline();
  if (pipeline) pipeline->setMaxFaces(maxFaces);
}

void FaceTrackerDataProviderCommon::setFieldOfView(float radians) {
  std::lock_guard<std::mutex> lock(imageMutex_);
  description_.fieldOfView = radians;
}

void FaceTrackerDataProviderCommon::setStillImageCapture(bool stillImage) {
  getFaceTracker()->setStillImageMode(stillImage);
}

void FaceTrackerDataProviderCommon::disableRandomSampling() {
  getFaceTracker()->useRandomSampling(false);
}

void FaceTrackerDataProviderCommon::setupImageSourceFacet(int32_t width, int32_t height,
                                                          int32_t rowStride, int32_t rotation,
                                                          bool mirror) {
  std::lock_guard<std::mutex> lock(imageMutex_);
  description_.width = width;
  description_.height = height;
  description_.rowStride = rowStride;
  description_.rotation = rotation;
  description_.mirrored = mirror;
  expectedYSize_ = static_cast<int64_t>(width) + (static_cast<int64_t>(height) - 1) * rowStride;
  hasImage_ = false;
  badSizeWarned_ = false;
}

void FaceTrackerDataProviderCommon::loadModels(jobjectArray modelFiles, jobjectArray filePaths) {
  std::lock_guard<std::mutex> lock(modelsMutex_);
  if (modelsLoaded_) return;
  if (modelFiles == nullptr || filePaths == nullptr) {
    throw std::invalid_argument("null modelFiles or filePaths");
  }
  JNIEnv* env = velkor::jni::Environment::current();
  const jsize count = env->GetArrayLength(modelFiles);
  if (count != env->GetArrayLength(filePaths)) {
    throw std::runtime_error("size mismatch between modelFiles and filePaths");
  }
  std::unordered_map<std::string, std::string> paths;
  for (jsize i = 0; i < count; ++i) {
    auto name = velkor::jni::adopt_local<velkor::jni::JString>(
        static_cast<jstring>(env->GetObjectArrayElement(modelFiles, i)));
    velkor::jni::throwPendingJniExceptionAsCppException();
    auto path = velkor::jni::adopt_local<velkor::jni::JString>(
        static_cast<jstring>(env->GetObjectArrayElement(filePaths, i)));
    velkor::jni::throwPendingJniExceptionAsCppException();
    paths.emplace(velkor::jni::stringArgument(name.get()), velkor::jni::stringArgument(path.get()));
  }
  getFaceTracker()->loadModels(paths);
  modelsLoaded_ = true;
}

void FaceTrackerDataProviderCommon::releaseModels() {
  std::lock_guard<std::mutex> lock(modelsMutex_);
  modelsLoaded_ = false;
  hasImage_ = false;
}

bool FaceTrackerDataProviderCommon::isFaceTrackerReady() { return modelsLoaded_; }

bool FaceTrackerDataProviderCommon::hasImage() { return hasImage_; }

std::shared_ptr<FaceTrackingPipeline> FaceTrackerDataProviderCommon::getPipeline() {
  std::lock_guard<std::mutex> lock(imageMutex_);
  return pipeline_;
}

void FaceTrackerDataProviderCommon::setClockForTesting(
    std::shared_ptr<fx::BackgroundProcessor::IClock> clock) {
  clock_ = std::move(clock);
}

bool FaceTrackerDataProviderCommon::sizeAcceptedLocked(int64_t size) {
  const fx::FrameDescription& d = description_;
  // The tracker reads (height - 1) x stride + width bytes: a stride below the width, or an
  // empty image, cannot be read safely whatever the size.
  const bool readable = d.width > 0 && d.height > 0 && d.rowStride >= d.width;
  const int64_t yPlane = static_cast<int64_t>(d.height) * d.rowStride;
  if (readable && size >= 0 &&
      (size == yPlane || size == expectedYSize_ || size == yPlane + yPlane / 2)) {
    return true;
  }
  if (!badSizeWarned_) {
    badSizeWarned_ = true;
    const std::string message =
        "Bad size of image data. Expected: Y plane or YUV planes. Received " +
        std::to_string(size) + ", expected " + std::to_string(yPlane) + " (for Y plane)";
    const std::string path = velkor::omnil::softerror::sourcePath(__FILE__);
    const int line = __LINE__;
    velkor::omnil::softerror::printSoftError(
        __FILE__,
        "bool plimo::dataprovider::android::FaceTrackerDataProviderCommon::canWriteImage(int)",
        line, velkor::omnil::softerror::Severity::Error, "app",
        "Assert triggered on line: %d, in file: %s. Msg: %s", line, path.c_str(), message.c_str());
  }
  return false;
}

void FaceTrackerDataProviderCommon::writeFrame(const uint8_t* data, int64_t size) {
  if (!pipelinePresent_ || !isFaceTrackerReady()) return;
  // One lock across the size test and the post, so a new image source cannot slip between.
  std::lock_guard<std::mutex> lock(imageMutex_);
  if (!pipeline_) return;
  if (data == nullptr || !sizeAcceptedLocked(size)) return;
  const int64_t count = std::min(expectedYSize_, size);
  pipeline_->post(description_, data, data + count);
  hasImage_ = true;
}

void FaceTrackerDataProviderCommon::writeImage(jbyteArray frame) {
  if (!pipelinePresent_ || !isFaceTrackerReady()) return;
  ByteArrayElements bytes(frame);
  writeFrame(bytes.data(), bytes.size());
}

void FaceTrackerDataProviderCommon::writeImage(jobject yPlane) {
  const DirectBytes bytes = directBytes(yPlane);
  writeFrame(bytes.data, bytes.size);
}

}  // namespace android
}  // namespace plimo::dataprovider
