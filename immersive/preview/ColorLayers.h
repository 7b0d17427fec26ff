// Layers drawn in one constant colour: the dim overlay behind the globe, the capture area in the
// panorama (filled once, outlined every frame), the ring around the globe, and the dot grid
// painted into every new panorama.
#pragma once

#include <memory>
#include <string>

#include "immersive/preview/RenderLayer.h"

namespace immersive::preview {

// The vertex source shared by the solid-colour layers.
extern const char kColorLayerVertexSource[];

class DimOverlayLayer : public RenderLayer {
 public:
  explicit DimOverlayLayer(plimo::renderer::RenderContext& context);

 protected:
  std::shared_ptr<plimo::renderer::TextureShader> createShader() override;
  void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) override;
  void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) override;
};

class CaptureAreaLayer : public RenderLayer {
 public:
  CaptureAreaLayer(plimo::renderer::RenderContext& context, bool filled);

 protected:
  PreviewRenderState adjustState(PreviewRenderState state) override;
  std::shared_ptr<plimo::renderer::TextureShader> createShader() override;
  void beforeRender() override;
  void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) override;
  void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) override;

 private:
  bool filled_;
};

class GlobeRingLayer : public RenderLayer {
 public:
  explicit GlobeRingLayer(plimo::renderer::RenderContext& context);

 protected:
  PreviewRenderState adjustState(PreviewRenderState state) override;
  std::shared_ptr<plimo::renderer::TextureShader> createShader() override;
  void beforeRender() override;
  void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) override;
  void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) override;
};

class DotGridLayer : public RenderLayer {
 public:
  explicit DotGridLayer(plimo::renderer::RenderContext& context);

  static std::string fragmentSource();

 protected:
  std::shared_ptr<plimo::renderer::TextureShader> createShader() override;
  void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) override;
  void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) override;
};

}  // namespace immersive::preview
