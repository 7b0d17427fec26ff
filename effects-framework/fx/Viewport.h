// The viewport of a render session: the camera image behind the session's current effect, the
// effect's scene tree through the draw collection and its processor chain, the statistics overlay
// and the camera gizmo. It owns its view parameters; the session holds it weakly, it holds the
// session strongly.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/tracking/FaceVO.h"
#include "effects-framework/fx/IViewport.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/scene/DebugFont.h"
#include "effects-framework/scene/rendershape/CameraQuadShapes.h"
#include "effects-framework/scene/rendershape/DebugTextShape.h"
#include "effects-framework/scene/rendershape/LineShape.h"
#include "effects-framework/scene/rendershape/Point.h"
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"

namespace plimo::fx {

// Requires: every operation on the rendering thread that owns the GL context.
class FXENGINE_EXPORT Viewport final : public IViewport, public renderer::WithRenderContext {
 public:
  // Throws InvariantException "Precondition violation: null session_".
  Viewport(std::shared_ptr<RenderSession> session, CameraPreviewMode mode,
           const renderer::Config& config);
  ~Viewport() override;
  Viewport(const Viewport&) = delete;
  Viewport& operator=(const Viewport&) = delete;

  // Sizes are clamped to 0..4096, the largest texture GL ES 2.0 devices make.
  void setConfiguration(const ViewportConfig& config) override;
  // Errors of shapes, processors and the effect propagate; the effect's root is detached and the
  // nodes the filter hid are shown again all the same.
  void render(const ViewportRenderInput& input) override;
  void setVisibilityFilter(std::shared_ptr<IVisibilityFilter> filter) override;
  std::shared_ptr<tree::Node> hitTestFirst(int x, int y,
                                           const std::shared_ptr<tree::Node>& root) override;
  std::vector<scene::Hit> hitTest(int x, int y, const std::shared_ptr<tree::Node>& root) override;
  std::vector<scene::Hit> hitTestAll(int x, int y,
                                     const std::shared_ptr<tree::Node>& root) override;
  std::shared_ptr<BaseEffect> currentEffect() const override;
  std::pair<uint32_t, uint32_t> outputSize() const override;
  renderer::Config rendererConfig() const override { return config_; }
  std::shared_ptr<RenderSession> renderSession() const override { return session_; }
  void setCameraNodes(std::shared_ptr<tree::Node> auxNode,
                      std::shared_ptr<tree::Node> cameraNode) override;
  std::shared_ptr<tree::Node> auxNode() const override { return auxNode_; }
  std::shared_ptr<tree::Node> cameraNode() const override { return cameraNode_; }
  bool isObjectInView(const model::SceneObjectBase* object) override;
  bool isInView(const std::shared_ptr<tree::Node>& node) override;
  scene::ViewParams& viewParams() override { return viewParams_; }
  void setExtraObject(std::shared_ptr<void> object) override { extraObject_ = std::move(object); }

  // Hooks of the render session.
  void onEffectStarted();
  void onEffectInstalled();

  CameraPreviewMode mode() const { return mode_; }
  const ViewportConfig& configuration() const { return config; }

 private:
  struct CameraSetup {
    glm::mat4 cameraWorld{1.0f};
    glm::mat4 backgroundModel{1.0f};
    glm::mat4 cameraView{1.0f};
  };

  void drawShape(scene::IRenderShape& shape, const scene::TransformParams& transform);
  void drawBackground(const glm::mat4& model, const glm::vec4& color, float opacity,
                      bool clearColour);
  void drawScene(tree::Node& root);
  void filterVisibility(tree::Node& root);
  void updateWorldTransforms(tree::Node& root);
  void updateSpaceTransforms(tree::Node& root, const CameraSetup& camera);
  CameraSetup setUpCamera(const std::shared_ptr<tree::Node>& cameraNode, int32_t facing);
  void drawLandmarks(const tracking::FaceVO& face);
  void drawOverlay();
  void drawGizmo();
  std::vector<scene::Hit> castRay(int x, int y, const std::shared_ptr<tree::Node>& root,
                                  bool byDistance);

  std::shared_ptr<RenderSession> session_;
  CameraPreviewMode mode_;
  renderer::Config config_;
  std::shared_ptr<scene::ClipSpaceQuadShape> backgroundShape_;
  std::shared_ptr<scene::VideoPlaneQuadShape> projectedBackgroundShape_;
  std::shared_ptr<renderer::Material> cameraMaterial_;
  scene::ViewParams viewParams_;
  std::vector<tree::Node*> hiddenNodes_;
  std::shared_ptr<IVisibilityFilter> visibilityFilter_;
  std::shared_ptr<scene::Point> landmarkShape_;
  ViewportConfig lastCamera_;
  std::shared_ptr<scene::DebugFontResources> overlayResources_;
  std::shared_ptr<scene::DebugTextShape> fpsText_;
  std::shared_ptr<scene::DebugTextShape> framesText_;
  std::shared_ptr<scene::TexturedQuadShape> overlayBackground_;
  std::shared_ptr<scene::AxesShape> cameraGizmo_;
  std::shared_ptr<void> extraObject_;
  std::shared_ptr<tree::Node> cameraNode_;
  std::shared_ptr<tree::Node> auxNode_;
  ViewportConfig config;
};

}  // namespace plimo::fx
