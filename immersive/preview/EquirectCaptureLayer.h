// Paints the camera image into the equirectangular panorama: each panorama texel looks in its
// direction on the sphere, and takes the camera colour when that direction lies in the camera's
// frustum and the capture area. Other texels are discarded, so the panorama target keeps them:
// the layer never samples the target it draws into.
#pragma once

#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "immersive/preview/CameraTextureShader.h"
#include "immersive/preview/RenderLayer.h"

namespace immersive::preview {

class EquirectCaptureShader : public CameraTextureShader {
 public:
  EquirectCaptureShader(const plimo::gl::GlContext& gl, int format, bool sphericalProjection,
                        bool edgeFade);
  ~EquirectCaptureShader() override;

  std::string getSamplerUniformName(int index) const override;
  std::string getSamplerTransformUniformName(int index) const override;
  std::string vertexSource() const override;
  std::string fragmentSource(plimo::gl::GlContext& gl, int format) const override;

  bool sphericalProjection() const { return sphericalProjection_; }

 private:
  bool sphericalProjection_;
  bool edgeFade_;
};

class EquirectCaptureLayer : public RenderLayer {
 public:
  explicit EquirectCaptureLayer(plimo::renderer::RenderContext& context);

  // "u_FGBounds": the capture area in output coordinates, x bounds then y bounds.
  static glm::vec4 foregroundBounds(const PreviewRenderState& state);
  // "u_MVMatrix" and "u_PMatrix" in the spherical mode, and "u_FocalLength".
  static glm::mat4 sphericalModelView(const PreviewRenderState& state);
  static glm::mat4 cameraProjection(const PreviewRenderState& state);
  static float focalLength(const PreviewRenderState& state);

 protected:
  PreviewRenderState adjustState(PreviewRenderState state) override;
  std::shared_ptr<plimo::renderer::TextureShader> createShader() override;
  void beforeRender() override;
  void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) override;
  void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) override;
};

}  // namespace immersive::preview
