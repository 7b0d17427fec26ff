// The 360-degree capture preview: projects the camera image into an equirectangular panorama
// held off screen, shows it on a turning globe over a dimmed background, and composites an
// overlay (camera image, viewfinder frame, warnings) drawn into a second off-screen target.
#pragma once

#include <cstdint>
#include <memory>

#include "effects-framework/renderer/RenderTarget.h"
#include "immersive/preview/PanoPreviewExport.h"
#include "immersive/preview/PreviewRenderState.h"

namespace immersive::preview {

class PanoramaGlobeLayer;
class GlobeRingLayer;
class CaptureAreaLayer;
class DimOverlayLayer;
class DotGridLayer;
class OverlayCompositeLayer;
class ViewfinderFrameLayer;
class WarningImageLayer;
class CameraImageLayer;
class EquirectCaptureLayer;
class PanoramaThumbnailLayer;

// x, y, z, w.
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
};
Quaternion multiply(const Quaternion& a, const Quaternion& b);
Quaternion conjugate(const Quaternion& q);
// Degrees: (-a1, a2, -a3) of the preview's Euler convention.
void eulerAngles(const Quaternion& q, float out[3]);
// The smoothed step from `from` towards `to` by `t`, along the short path.
Quaternion smoothStep(const Quaternion& from, const Quaternion& to, float t);

// Whether `size` can name a panorama texture at all: a finite number from 1 to the largest int,
// which the renderer truncates to whole texels. Needs no GL context.
PANOPREVIEW_EXPORT bool isPanoramaTextureSizeInRange(double size);
// GL_MAX_TEXTURE_SIZE of the current context. Requires: a current GL context.
PANOPREVIEW_EXPORT int maxTextureSizeOfCurrentContext();

// GL thread only. Deleted through its own type.
class PANOPREVIEW_EXPORT ImmersivePreviewRenderer : public IRenderable {
 public:
  explicit ImmersivePreviewRenderer(plimo::renderer::RenderContext& context);
  ~ImmersivePreviewRenderer();
  ImmersivePreviewRenderer(const ImmersivePreviewRenderer&) = delete;
  ImmersivePreviewRenderer& operator=(const ImmersivePreviewRenderer&) = delete;

  void update(PreviewRenderState state) override;
  void render() override;

  void startCapture();
  void stopCapture();
  void hideCapture(bool hidden);
  bool isCaptureActive() const { return capturing_; }

  // For tests and the presenter's diagnostics.
  const PreviewRenderState& storedState() const { return state_; }
  uint32_t frameCounter() const { return frameCounter_; }
  const std::shared_ptr<plimo::renderer::CustomRenderTarget>& panoramaTarget() const {
    return panoramaTarget_;
  }
  const std::shared_ptr<plimo::renderer::CustomRenderTarget>& overlayTarget() const {
    return overlayTarget_;
  }
  Quaternion globeRotation() const { return globeRotation_; }

 private:
  void unbindTextures();

  std::shared_ptr<PanoramaGlobeLayer> globe_;
  std::shared_ptr<GlobeRingLayer> ring_;
  std::shared_ptr<CaptureAreaLayer> filledArea_;
  std::shared_ptr<CaptureAreaLayer> areaOutline_;
  std::shared_ptr<DimOverlayLayer> dim_;
  std::shared_ptr<DotGridLayer> dots_;
  std::shared_ptr<OverlayCompositeLayer> overlay_;
  std::shared_ptr<ViewfinderFrameLayer> frame_;
  std::shared_ptr<WarningImageLayer> warning_;
  std::shared_ptr<CameraImageLayer> cameraImage_;
  std::shared_ptr<EquirectCaptureLayer> capture_;
  std::shared_ptr<PanoramaThumbnailLayer> thumbnail_;
  std::shared_ptr<plimo::renderer::CustomRenderTarget> panoramaTarget_;
  std::shared_ptr<plimo::renderer::CustomRenderTarget> overlayTarget_;
  bool startPending_ = false;
  bool capturing_ = false;
  bool hidden_ = false;
  uint32_t frameCounter_ = 0;
  Quaternion startAttitude_;
  Quaternion previousAttitude_;
  Quaternion globeRotation_;
  float startTilt_ = 0;
  PreviewRenderState state_;
  int32_t savedFramebuffer_ = -1;
};

}  // namespace immersive::preview
