/*
 * Turns camera frames into person masks. postFrame() hands a frame to the background processor,
 * which was given the runner: createJob() makes the result with its promise, process() computes
 * the mask and fulfils it, and getSegmentation() returns the processor's latest result. The
 * runner's mutex covers the network and the transformer, which process() and loadModels() would
 * otherwise use at the same time.
 */
#include "effects-framework/AREngineServices/SegmentationProvider.h"

#include <utility>
#include <vector>

#include "effects-framework/common/InvariantException.h"

namespace plimo::dataprovider {

SegmentationRunner::SegmentationRunner() = default;
SegmentationRunner::~SegmentationRunner() = default;

fx::BackgroundProcessor::JobHandle SegmentationRunner::createJob(
    const fx::BackgroundProcessor::Frame& frame) {
  auto result = std::make_shared<SegmentationResult>();
  const auto [width, height] =
      image::PlaneTransformer::rotatedSize(frame.description.width, frame.description.height,
                                           frame.description.mirrored, frame.description.rotation);
  // This is the size process() scales the mask to: a 1280 x 720 frame at 90 degrees gets 720 x
  // 1280.
  result->width = width;
  result->height = height;
  return {result, frame.timestamp};
}

void SegmentationRunner::process(const fx::BackgroundProcessor::Frame& frame,
                                 const std::shared_ptr<fx::BackgroundProcessor::IJob>& job) {
  const fx::FrameDescription& d = frame.description;
  // Every plane must hold what the scaler reads of it.
  const auto enough = [](const std::vector<uint8_t>& plane, int64_t width, int64_t height,
                         int64_t stride) {
    // The last row needs only its width, not a whole stride: 4 x 3 pixels with stride 8 need 2 x 8
    // + 4 = 20 bytes.
    return width > 0 && height > 0 && stride >= width &&
           static_cast<int64_t>(plane.size()) >= (height - 1) * stride + width;
  };
  const int64_t chromaWidth = (static_cast<int64_t>(d.width) + 1) / 2;
  const int64_t chromaHeight = (static_cast<int64_t>(d.height) + 1) / 2;
  if (!enough(frame.yPlane, d.width, d.height, frame.yStride) ||
      !enough(frame.uPlane, chromaWidth, chromaHeight, frame.uStride) ||
      !enough(frame.vPlane, chromaWidth, chromaHeight, frame.vStride)) {
    throw InvariantException("Segmentation frame does not hold its planes");
  }
  std::vector<uint8_t> mask;
  {
    // Held until the mask is copied, because the planes below point into the transformer's buffers
    // and the network must not be reloaded between reading its input size and predicting.
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t inputWidth = network_.inputWidth_;
    const int32_t inputHeight = network_.inputHeight_;
    // Scaled to the size that becomes the network's input once turned upright, so that a
    // non-square network reads planes of its own width at 90 and 270 degrees too.
    const auto [scaledWidth, scaledHeight] =
        image::PlaneTransformer::rotatedSize(inputWidth, inputHeight, d.mirrored, d.rotation);
    // For a network input of 256 x 144 and a frame at 90 degrees, the planes are scaled to 144 x
    // 256 and the rotation makes them 256 x 144.
    const image::PlaneTransformer::Planes scaled = transformer_.scaleI420(
        {frame.yPlane.data(), frame.yStride}, {frame.uPlane.data(), frame.uStride},
        {frame.vPlane.data(), frame.vStride}, d.width, d.height, scaledWidth, scaledHeight);
    const image::PlaneTransformer::Planes upright = transformer_.rotateMirrorPlanes(
        {scaled.y, scaled.stride}, {scaled.u, scaled.stride}, {scaled.v, scaled.stride},
        scaled.width, scaled.height, d.mirrored, d.rotation);
    if (!network_.predict(upright.y, upright.stride, upright.u, upright.stride, upright.v,
                          upright.stride)) {
      throw InvariantException("Person segmentation model failed");
    }
    const auto [width, height] =
        image::PlaneTransformer::rotatedSize(d.width, d.height, d.mirrored, d.rotation);
    // The mask is stretched to the upright frame and is not turned back to the camera's
    // orientation.
    const uint8_t* scaledMask = transformer_.scaleMask({network_.mask(), inputWidth}, inputWidth,
                                                       inputHeight, width, height);
    // Copied under the lock, since the next frame overwrites the scale buffer.
    mask.assign(scaledMask, scaledMask + transformer_.scaledMaskSize());
  }
  // The cast is unchecked, so the job must come from createJob(). A promise takes one value, so a
  // second run on the same job would throw; if a step above throws, the promise stays unset.
  static_cast<SegmentationResult&>(*job).maskPromise.set_value(std::move(mask));
}

void SegmentationRunner::loadModels(const std::string& initNetPath,
                                    const std::string& predictNetPath) {
  // Waits for a frame being processed and holds back the next one until loading ends.
  std::lock_guard<std::mutex> lock(mutex_);
  network_.init(initNetPath, predictNetPath);
}

SegmentationProvider::SegmentationProvider(platform::ILogger& logger, int32_t maxResultAge,
                                           int32_t maxWait, int32_t maxQueueAge,
                                           std::shared_ptr<fx::BackgroundProcessor::IClock> clock)
    : runner_(std::make_shared<SegmentationRunner>()),
      background_(logger, runner_, maxResultAge, maxWait, maxQueueAge, std::move(clock)) {}

SegmentationProvider::~SegmentationProvider() = default;

std::shared_ptr<SegmentationResult> SegmentationProvider::getSegmentation() {
  // The unchecked cast relies on the runner being the one source of jobs; a null result stays
  // null.
  return std::static_pointer_cast<SegmentationResult>(background_.getLatest());
}

void SegmentationProvider::postFrame(const fx::FrameDescription& description, const uint8_t* yBegin,
                                     const uint8_t* yEnd, int32_t yStride, const uint8_t* uBegin,
                                     const uint8_t* uEnd, int32_t uStride, const uint8_t* vBegin,
                                     const uint8_t* vEnd, int32_t vStride) {
  background_.post(description, yBegin, yEnd, yStride, uBegin, uEnd, uStride, vBegin, vEnd,
                   vStride);
}

void SegmentationProvider::loadModels(const std::string& initNetPath,
                                      const std::string& predictNetPath) {
  runner_->loadModels(initNetPath, predictNetPath);
}

}  // namespace plimo::dataprovider
