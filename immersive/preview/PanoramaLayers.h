// Layers that show the panorama or frame the view: the globe the panorama is wrapped around, the
// viewfinder outline that turns red on a warning, and the small panorama thumbnail.
#pragma once

#include <memory>

#include "effects-framework/renderer/shader/CustomTextureShader.h"
#include "immersive/preview/RenderLayer.h"

namespace immersive::preview {

// The name bound on unit 0 when there is no panorama: no texture of the system uses it.
constexpr uint32_t kEmptyTextureName = 0xFFFFFFFFu;

class PanoramaGlobeShader : public plimo::renderer::CustomTextureShader {
 public:
  using CustomTextureShader::CustomTextureShader;
  ~PanoramaGlobeShader() override;
};

class PanoramaGlobeLayer : public RenderLayer {
 public:
  explicit PanoramaGlobeLayer(plimo::renderer::RenderContext& context);

  static glm::mat4 modelView(const PreviewRenderState& state);

 protected:
  PreviewRenderState adjustState(PreviewRenderState state) override;
  std::shared_ptr<plimo::renderer::TextureShader> createShader() override;
  void beforeRender() override;
  void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) override;
  void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) override;
};

class ViewfinderFrameLayer : public RenderLayer {
 public:
  explicit ViewfinderFrameLayer(plimo::renderer::RenderContext& context);

 protected:
  PreviewRenderState adjustState(PreviewRenderState state) override;
  std::shared_ptr<plimo::renderer::TextureShader> createShader() override;
  void beforeRender() override;
  void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) override;
  void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) override;
};

class PanoramaThumbnailLayer : public RenderLayer {
 public:
  explicit PanoramaThumbnailLayer(plimo::renderer::RenderContext& context);

 protected:
  std::shared_ptr<plimo::renderer::TextureShader> createShader() override;
  void beforeRender() override;
  void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) override;
  void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) override;
};

}  // namespace immersive::preview
