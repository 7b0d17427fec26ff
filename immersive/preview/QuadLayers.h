// Layers that draw one texture on one quad with the camera texture shader: the camera image over
// the whole target, the overlay target on a plane that turns with the device, and the image of
// the most urgent warning in a centred square.
#pragma once

#include <memory>

#include "immersive/preview/RenderLayer.h"

namespace immersive::preview {

class CameraImageLayer : public RenderLayer {
 public:
  explicit CameraImageLayer(plimo::renderer::RenderContext& context);

 protected:
  PreviewRenderState adjustState(PreviewRenderState state) override;
  std::shared_ptr<plimo::renderer::TextureShader> createShader() override;
  void beforeRender() override;
  void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) override;
  void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) override;
};

class OverlayCompositeLayer : public RenderLayer {
 public:
  explicit OverlayCompositeLayer(plimo::renderer::RenderContext& context);

  // The model-view matrix of a state (used by the uniforms and by tests).
  static glm::mat4 modelView(const PreviewRenderState& state);

 protected:
  PreviewRenderState adjustState(PreviewRenderState state) override;
  std::shared_ptr<plimo::renderer::TextureShader> createShader() override;
  void beforeRender() override;
  void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) override;
  void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) override;
};

class WarningImageLayer : public RenderLayer {
 public:
  explicit WarningImageLayer(plimo::renderer::RenderContext& context);

  // The slot shown for a state: 3 too fast, else 5 tilt too low, else 4 tilt too high; -1 none.
  static int warningSlot(const PreviewRenderState& state);

 protected:
  std::shared_ptr<plimo::renderer::TextureShader> createShader() override;
  void beforeRender() override;
  void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) override;
  void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) override;
};

}  // namespace immersive::preview
