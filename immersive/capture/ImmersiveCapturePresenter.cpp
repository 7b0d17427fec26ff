/*
 * Gathers textures, settings, attitude and speed from separate setters and turns them into one
 * render state for the preview renderer. The setters check and keep values; prepareForRender
 * assembles the state and renderFrame then draws, so the former comes first in each frame, with
 * the graphics context current. Whether a capture is active is known to the renderer, which is
 * asked when the speed and tilt warnings are decided. A logger passes formatted messages on as
 * soft errors.
 */
#include "immersive/capture/ImmersiveCapturePresenter.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include <omnil/SoftError.h>

#include "effects-framework/common/InvariantException.h"
#include "immersive/preview/ImmersivePreviewRenderer.h"
#include "immersive/preview/ImmersiveSpeedChecker.h"

namespace immersive::capture {

namespace softerror = velkor::omnil::softerror;
using preview::PreviewRenderState;

namespace {

constexpr char kSourceFile[] = "immersive/capture/ImmersiveCapturePresenter";

// One for the whole process, not per presenter: building another presenter replaces it.
std::unique_ptr<preview::ImmersiveSpeedChecker> speedChecker;

void requireRenderer(const std::unique_ptr<preview::ImmersivePreviewRenderer>& renderer) {
  if (!renderer) throw plimo::InvariantException("Preview renderer should be set before use it");
}

}  // namespace

// Level 1 becomes 2 and levels 2 to 4 become 1; an unknown level is itself reported and becomes 3,
// so the caller's message still goes out.
int convertLogLevel(plimo::platform::LogLevel level) {
  switch (static_cast<int>(level)) {
    case 1:
      return 2;
    case 2:
    case 3:
    case 4:
      return 1;
    default:
      softerror::printSoftError(kSourceFile,
                                "velkor::omnil::softerror::Severity "
                                "immersive::capture::convertLogLevel(plimo::platform::LogLevel)",
                                44, softerror::Severity::Error, "app",
                                "Assert triggered on line: %d, in file: %s", 44, kSourceFile);
      return 3;
  }
}

void Logger::log(plimo::platform::LogLevel level, const char* format, ...) {
  // Longer messages are cut to 255 characters and the terminator.
  char message[256] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  const auto severity = static_cast<softerror::Severity>(convertLogLevel(level));
  softerror::reportSoftError(
      kSourceFile,
      "virtual void immersive::capture::Logger::log(plimo::platform::LogLevel, const char*, ...)",
      57, severity, "ImmersiveCapturePresneter", message, 1000);
}

// Takes x, y, z, w and gives degrees. A quarter turn about x is tilt 0, no rotation is 90, and 100
// degrees about x is -10.
float tiltOfAttitude(const float q[4]) {
  const float rx = -0.70710677f, rw = 0.70710677f;
  // p = q * r with r a quarter turn about x.
  const float px = q[3] * rx + q[0] * rw;
  const float py = q[1] * rw + q[2] * rx;
  const float pz = q[2] * rw - q[1] * rx;
  const float pw = q[3] * rw - q[0] * rx;
  return -57.29578f * std::atan2(2 * (px * pw + py * pz), pw * pw - px * px - py * py + pz * pz);
}

ImmersiveCapturePresenter::ImmersiveCapturePresenter()
    : renderer_(std::make_unique<preview::ImmersivePreviewRenderer>(renderContext_)) {
  // Puts the default shape into the settings map, so the first frame has values for it.
  setCaptureShape(CaptureShape());
  speedChecker = std::make_unique<preview::ImmersiveSpeedChecker>();
}

ImmersiveCapturePresenter::~ImmersiveCapturePresenter() = default;

void ImmersiveCapturePresenter::renderFrame() {
  requireRenderer(renderer_);
  renderer_->render();
}

void ImmersiveCapturePresenter::transitionToState(int state) {
  switch (state) {
    case kCapturing:
      renderer_->startCapture();
      break;
    case kStopped:
      renderer_->stopCapture();
      break;
    case kHidden:
      renderer_->hideCapture(true);
      break;
    // A state other than the three is ignored without an error.
    default:
      break;
  }
}

void ImmersiveCapturePresenter::setTextureForTarget(
    std::shared_ptr<plimo::renderer::ITexture> texture, int format, int target) {
  if (target < 81 || target > 86)
    throw plimo::InvariantException("Texture target is not supported");
  if (format != kRgba && format != kYuv) {
    throw plimo::InvariantException("Data format is not supported");
  }
  // A later texture for the same target replaces the earlier one.
  textureMap_[target] = {std::move(texture), format == kYuv};
}

namespace {

constexpr int kPanoramaTextureSize = 57;

}  // namespace

// 54 names no setting of the preview, and a panorama size that is no number of texels (NaN,
// 1e30, 3e9, 0, -5) no texture: refused here rather than drawing into an incomplete framebuffer
// for the rest of the capture. The context's own limit is checked where the context is current.
void ImmersiveCapturePresenter::setSettings(int key, double value) {
  if (key < 49 || key > 61 || key == 54 ||
      (key == kPanoramaTextureSize && !preview::isPanoramaTextureSizeInRange(value))) {
    throw plimo::InvariantException("Specified configuration setup is not supported");
  }
  // Kept as given and converted on each frame; a key that was never set leaves the render state's
  // own default.
  settingsMap_[key] = value;
}

// Spreads the shape over its settings keys and also keeps it whole, because the tilt warnings read
// it from shape_.
void ImmersiveCapturePresenter::setCaptureShape(CaptureShape shape) {
  setSettings(55, shape.width);
  setSettings(56, shape.height);
  setSettings(58, shape.horizontalOffset);
  setSettings(49, shape.rotationSmoothing);
  setSettings(61, shape.tiltCompensation ? 1 : 0);
  shape_ = shape;
}

void ImmersiveCapturePresenter::setAngularVelocity(double x, double y, double z) {
  const double speed = std::sqrt(z * z + y * y + x * x);
  // The limits are 64 and 96 degrees per second, in radians. Below the first the flag clears,
  // above the second it is set, and between them it keeps its value, so a speed wavering around
  // one limit does not make the warning flicker. Without an active capture it is cleared at any
  // speed.
  if (speed < 1.117010721276371 || !renderer_->isCaptureActive()) {
    tooFast_ = false;
  } else if (speed > 1.6755160819145563) {
    tooFast_ = true;
  }
}

void ImmersiveCapturePresenter::setGravityAlignedAttitude(float w, float x, float y, float z) {
  attitude_[0] = x;
  attitude_[1] = y;
  attitude_[2] = z;
  // The w argument comes first but is stored last, the order tiltOfAttitude reads.
  attitude_[3] = w;
}

void ImmersiveCapturePresenter::prepareForRender(int width, int height) {
  requireRenderer(renderer_);
  PreviewRenderState s;
  for (int i = 0; i < 4; ++i) s.attitude[i] = attitude_[i];
  s.viewportWidth = width;
  s.viewportHeight = height;
  for (const auto& [target, entry] : textureMap_) {
    if (target == kUnused) continue;
    // The five targets map to slot 0 and slots 3 to 6; none fills 1 or 2.
    int slot = -1;
    switch (target) {
      case kCameraImage:
        slot = 0;
        break;
      case kTooFastWarning:
        slot = 3;
        break;
      case kTiltTooHighWarning:
        slot = 4;
        break;
      case kTiltTooLowWarning:
        slot = 5;
        break;
      case kExtraImage:
        slot = 6;
        break;
      default:
        throw plimo::InvariantException("Texture target is not supported");
    }
    s.textures[slot] = {entry.first, entry.second ? 1 : 0};
  }
  auto& settings = s.settings;
  for (const auto& [key, value] : settingsMap_) {
    const float f = static_cast<float>(value);
    switch (key) {
      case 49:
        settings.rotationSmoothing = f;
        break;
      case 50:
        settings.globeDistance = value;
        break;
      case 51:
        settings.previewFieldOfView = f;
        break;
      case 52:
        settings.cameraVerticalFieldOfView = f;
        break;
      case 53:
        settings.cameraHorizontalFieldOfView = f;
        break;
      case 55:
        settings.captureWidth = f;
        break;
      case 56:
        settings.captureHeight = f;
        break;
      case 57:
        settings.panoramaTextureSize = f;
        break;
      case 58:
        settings.captureHorizontalOffset = f;
        break;
      case 59:
        settings.sphericalProjection = value != 0;
        break;
      case 60:
        settings.showThumbnail = value != 0;
        break;
      case 61:
        settings.tiltCompensation = value != 0;
        break;
      default:
        throw plimo::InvariantException("Configuration target is not supported");
    }
  }
  // A size past what this context can make would leave the panorama without a framebuffer.
  if (largestTextureSize_ == 0) largestTextureSize_ = preview::maxTextureSizeOfCurrentContext();
  // The size stays in the map, so each later call throws too until a smaller one is set.
  if (static_cast<int64_t>(settings.panoramaTextureSize) > largestTextureSize_) {
    throw plimo::InvariantException("Specified configuration setup is not supported");
  }
  s.tooFast = tooFast_;
  if (shape_.tiltCompensation && !renderer_->isCaptureActive()) {
    const float t = tiltOfAttitude(attitude_);
    // A quarter of the capture height is the limit on either side: height 60 allows tilts from -15
    // to 15 degrees. Both hints stay off once a capture is active.
    const float q = shape_.height * 0.25f;
    s.tiltTooHigh = t > q;
    s.tiltTooLow = t < -q;
  }
  s.verticalFieldOfView = settings.previewFieldOfView;
  if (settings.tiltCompensation) s.tiltAngle = tiltOfAttitude(attitude_);
  // Focal length in pixels from the vertical angle (the factor is pi / 360), then back to the
  // horizontal angle: 1080 by 1920 at 90 degrees gives 960 and about 58.7 degrees.
  const float f = static_cast<float>(
      height / (2 * std::tan(settings.previewFieldOfView * 0.008726646259971648)));
  s.horizontalFieldOfView = static_cast<float>(std::atan(width / (2.0 * f)) * 114.59155902616465);
  renderer_->update(s);
}

}  // namespace immersive::capture
