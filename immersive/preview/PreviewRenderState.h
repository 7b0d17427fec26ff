// The per-frame record of the 360-degree preview: the presenter fills it, the renderer completes
// it and every layer keeps a copy to draw from; and the interface the renderer and its layers
// share.
#pragma once

#include <cstdint>
#include <memory>

#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/RenderParams.h"
#include "effects-framework/renderer/texture/ITexture.h"

namespace immersive::preview {

struct PreviewTextureSlot {
  std::shared_ptr<plimo::renderer::ITexture> texture;
  // 0 one RGBA texture, 1 a luminance plane and an interleaved chroma plane.
  int32_t format = 0;
};

// Angles and fields of view in degrees, sizes in pixels.
struct PreviewSettings {
  double globeDistance = 3.0;
  float previewFieldOfView = 60.0f;
  float cameraVerticalFieldOfView = 0.0f;
  float cameraHorizontalFieldOfView = 0.0f;
  float rotationSmoothing = 0.5f;
  float captureWidth = 180.0f;
  float captureHeight = 110.0f;
  float panoramaTextureSize = 2048.0f;
  float captureHorizontalOffset = 45.0f;
  int32_t accumulateEvery = 1;
  bool sphericalProjection = true;
  bool edgeFade = false;
  bool showThumbnail = false;
  bool tiltCompensation = false;
};

inline plimo::renderer::RenderParams defaultPreviewRenderParams() {
  plimo::renderer::RenderParams params;
  params.hidden = false;
  params.doubleSided = true;
  params.alpha = 1.0f;
  params.depthTest = false;
  params.depthWrite = true;
  params.cullFace = 0;
  return params;
}

struct PreviewRenderState {
  static constexpr int kTextureSlots = 7;
  // Slots: 0 camera image, 1 overlay target, 2 panorama target, 3 too fast, 4 tilt too high,
  // 5 tilt too low, 6 extra image.
  enum Slot {
    kCamera = 0,
    kOverlay = 1,
    kPanorama = 2,
    kTooFast = 3,
    kTiltHigh = 4,
    kTiltLow = 5,
    kExtra = 6
  };

  plimo::renderer::RenderParams renderParams = defaultPreviewRenderParams();
  PreviewTextureSlot textures[kTextureSlots];
  PreviewSettings settings;
  bool tooFast = false;
  bool tiltTooHigh = false;
  bool tiltTooLow = false;
  float attitude[4] = {0, 0, 0, 1};
  float relativeAngles[3] = {0, 0, 0};
  float globeAngles[3] = {0, 0, 0};
  int32_t viewportWidth = 0;
  int32_t viewportHeight = 0;
  float horizontalFieldOfView = 0;
  float verticalFieldOfView = 0;
  float tiltAngle = 0;
  bool capturing = false;
};

// No virtual destructor: owners delete through the concrete type.
class IRenderable : public plimo::renderer::WithRenderContext {
 public:
  explicit IRenderable(plimo::renderer::RenderContext& context) : WithRenderContext(context) {}
  virtual void update(PreviewRenderState state) = 0;
  virtual void render() = 0;

 protected:
  virtual ~IRenderable() = default;
};

}  // namespace immersive::preview
