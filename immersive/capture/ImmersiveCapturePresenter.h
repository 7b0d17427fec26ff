// The entry point of the 360-degree capture preview: the application feeds it textures,
// attitude, angular velocity and settings, and on its GL thread prepares and renders each frame.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/ForwardingShaderLogger.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/gl/GlStateCache.h"
#include "effects-framework/renderer/texture/ITexture.h"
#include "immersive/capture/PanoCaptureExport.h"

namespace immersive::preview {
class ImmersivePreviewRenderer;
}

namespace immersive::capture {

struct PANOCAPTURE_EXPORT CaptureShape {
  float width = 180.0f;
  float height = 110.0f;
  float horizontalOffset = 0.0f;
  float rotationSmoothing = 0.5f;
  bool tiltCompensation = false;
};

// Turns log calls into soft errors (category "ImmersiveCapturePresneter").
class PANOCAPTURE_EXPORT Logger : public plimo::platform::ILogger {
 public:
  void log(plimo::platform::LogLevel level, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
};

// 1 gives severity 2, 2 to 4 give 1; anything else is reported and gives 3.
PANOCAPTURE_EXPORT int convertLogLevel(plimo::platform::LogLevel level);

// The tilt of a gravity-aligned attitude (x, y, z, w), in degrees.
PANOCAPTURE_EXPORT float tiltOfAttitude(const float attitude[4]);

// One thread only; the GL thread for prepareForRender, renderFrame and destruction.
class PANOCAPTURE_EXPORT ImmersiveCapturePresenter {
 public:
  enum CaptureState { kCapturing = 17, kStopped = 18, kHidden = 19 };
  enum TextureTarget {
    kCameraImage = 81,
    kUnused = 82,
    kTooFastWarning = 83,
    kTiltTooHighWarning = 84,
    kTiltTooLowWarning = 85,
    kExtraImage = 86
  };
  enum TextureDataFormat { kRgba = 33, kYuv = 34 };

  ImmersiveCapturePresenter();
  ~ImmersiveCapturePresenter();
  ImmersiveCapturePresenter(const ImmersiveCapturePresenter&) = delete;
  ImmersiveCapturePresenter& operator=(const ImmersiveCapturePresenter&) = delete;

  void prepareForRender(int width, int height);
  void renderFrame();
  void transitionToState(int state);
  void setTextureForTarget(std::shared_ptr<plimo::renderer::ITexture> texture, int format,
                           int target);
  void setSettings(int key, double value);
  void setCaptureShape(CaptureShape shape);
  CaptureShape getCaptureShape() const { return shape_; }
  void setAngularVelocity(double x, double y, double z);
  void setGravityAlignedAttitude(float w, float x, float y, float z);

  // For tests.
  bool isTooFast() const { return tooFast_; }
  preview::ImmersivePreviewRenderer* renderer() const { return renderer_.get(); }
  plimo::gl::GlContext& glContext() { return glContext_; }
  plimo::renderer::RenderContext& renderContext() { return renderContext_; }

 private:
  // Declared first so that it is destroyed last: the renderer logs through it.
  Logger logger_;
  plimo::renderer::ForwardingShaderLogger shaderLogger_{logger_};
  plimo::gl::GlContext glContext_;
  plimo::renderer::RenderContext renderContext_{glContext_, logger_, &shaderLogger_};
  CaptureShape shape_;
  std::unique_ptr<preview::ImmersivePreviewRenderer> renderer_;
  float attitude_[4] = {0, 0, 0, 1};
  std::map<int, double> settingsMap_;
  std::map<int, std::pair<std::shared_ptr<plimo::renderer::ITexture>, bool>> textureMap_;
  bool tooFast_ = false;
  // GL_MAX_TEXTURE_SIZE of the presenter's context, read at the first prepareForRender.
  int largestTextureSize_ = 0;
};

}  // namespace immersive::capture
