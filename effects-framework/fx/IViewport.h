// A viewport: one place on screen where a render session's current effect is drawn over the
// camera image. The application sets its geometry each frame and asks it to render after the
// session's update; script modules and the effect reach it through this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/scene/HitTest.h"
#include "effects-framework/scene/Node.h"
#include "effects-framework/scene/ViewParams.h"

namespace plimo::fx::model {
class SceneObjectBase;
}

namespace plimo::fx {

class BaseEffect;
class RenderSession;

// How the camera image is drawn; chosen when the viewport is made. Other values draw none.
enum class CameraPreviewMode : int32_t { Fullscreen = 0, Projected = 1 };

// The per-frame geometry the application hands to setConfiguration.
struct ViewportConfig {
  int32_t inputWidth = 0;
  int32_t inputHeight = 0;
  int32_t cameraField2 = 0;
  // Degrees: 0, 90, 180 or 270.
  int32_t inputRotation = 0;
  int32_t cameraField4 = 0;
  int32_t cameraField5 = 0;
  uint32_t cameraFlag = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  // 0: the whole image.
  int32_t inputCropWidth = 0;
  int32_t inputCropHeight = 0;
};

// The argument of render.
struct ViewportRenderInput {
  bool useProcessors = false;
  // 0xRRGGBB, the clear colour of projected mode.
  uint32_t backgroundColor = 0;
  // Non-zero: no statistics overlay.
  uint32_t hideOverlay = 0;
  float cameraOpacity = 1.0f;
};

// Decides per node whether it may be drawn in one viewport.
class FXENGINE_EXPORT IVisibilityFilter {
 public:
  virtual bool isVisible(const tree::Node& node) = 0;
  virtual ~IVisibilityFilter();
};

// Requires: every operation runs on the rendering thread that owns the GL context.
class FXENGINE_EXPORT IViewport {
 public:
  virtual ~IViewport();
  virtual void setConfiguration(const ViewportConfig& config) = 0;
  virtual void render(const ViewportRenderInput& input) = 0;
  virtual void setVisibilityFilter(std::shared_ptr<IVisibilityFilter> filter) = 0;
  // x and y in output pixels; a null root tests the effect's scene.
  virtual std::shared_ptr<tree::Node> hitTestFirst(int x, int y,
                                                   const std::shared_ptr<tree::Node>& root) = 0;
  // Nearest first.
  virtual std::vector<scene::Hit> hitTest(int x, int y,
                                          const std::shared_ptr<tree::Node>& root) = 0;
  // In draw order.
  virtual std::vector<scene::Hit> hitTestAll(int x, int y,
                                             const std::shared_ptr<tree::Node>& root) = 0;
  // May be null.
  virtual std::shared_ptr<BaseEffect> currentEffect() const = 0;
  // (width, height).
  virtual std::pair<uint32_t, uint32_t> outputSize() const = 0;
  virtual renderer::Config rendererConfig() const = 0;
  virtual std::shared_ptr<RenderSession> renderSession() const = 0;
  virtual void setCameraNodes(std::shared_ptr<tree::Node> auxNode,
                              std::shared_ptr<tree::Node> cameraNode) = 0;
  virtual std::shared_ptr<tree::Node> auxNode() const = 0;
  virtual std::shared_ptr<tree::Node> cameraNode() const = 0;
  virtual bool isObjectInView(const model::SceneObjectBase* object) = 0;
  virtual bool isInView(const std::shared_ptr<tree::Node>& node) = 0;
  virtual scene::ViewParams& viewParams() = 0;
  virtual void setExtraObject(std::shared_ptr<void> object) = 0;
};

}  // namespace plimo::fx
