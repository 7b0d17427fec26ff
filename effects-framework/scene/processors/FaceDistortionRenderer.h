// The face distortion pass: a copy of its input under the face meshes of the refraction pass,
// each drawn with the vertex distortion material or refracted through its normal map, with the
// faces' own materials given back afterwards.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/scene/processors/IProcessorRenderer.h"
#include "effects-framework/scene/rendershape/CameraQuadShapes.h"

namespace plimo::scene {

// x, y, width, height in 0..1 of the output; y from the top edge down.
struct ScreenRect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

class FXENGINE_EXPORT FaceDistortionRenderer : public IProcessorRenderer,
                                               public renderer::WithRenderContext {
 public:
  FaceDistortionRenderer(renderer::RenderContext& context, const renderer::Config& config,
                         bool enabled);
  ~FaceDistortionRenderer();

  void update(int inputWidth, int inputHeight, int outputWidth, int outputHeight,
              const services::EffectDataSnapshot& snapshot) override;
  void render(renderer::IRenderTarget& destination, const ViewParams& view,
              tree::Node* root) override;
  void setUniformFloat(const std::string&, float) override {}
  void setUniformInt(const std::string&, int) override {}
  void setUniformBool(const std::string&, bool) override {}
  bool requiresColorClear() const override { return false; }
  std::shared_ptr<renderer::CustomRenderTarget> getRenderTarget() override { return target_; }
  bool isEnabled() const override { return enabled_; }

  void resizeTarget(int width, int height, renderer::Texture::FrameBufferFormat format);
  // The whole screen (0, 0, 1, 1) when a corner of the shape's box lies behind the camera.
  static ScreenRect screenRectOfShape(const IRenderShape& shape, const glm::mat4& clipFromModel);

 private:
  static constexpr int kBackgroundUnit = 0;
  static constexpr int kNormalMapUnit = 1;
  static constexpr int kFaceMaskUnit = 2;

  std::shared_ptr<renderer::CustomRenderTarget> target_;
  std::shared_ptr<renderer::Material> backgroundMaterial_;
  std::shared_ptr<renderer::Material> distortionMaterial_;
  std::shared_ptr<renderer::Material> refractionMaterial_;
  ClipSpaceQuadShape backgroundQuad_;
  bool enabled_;
};

}  // namespace plimo::scene
