// The base of the preview's layers: one material, one RenderData and the last state given. The
// base runs the update protocol (shader, uniforms and geometry only when flagged) and the draw;
// a layer supplies its shader, uniforms, geometry and state adjustment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/renderer/shader/TextureShader.h"
#include "immersive/preview/PreviewRenderState.h"

namespace immersive::preview {

// GL thread only. Held by std::shared_ptr made for the concrete class.
class RenderLayer : public IRenderable {
 public:
  explicit RenderLayer(plimo::renderer::RenderContext& context);

  void update(PreviewRenderState state) final;
  void render() final;
  virtual ~RenderLayer();

  const std::shared_ptr<plimo::renderer::Material>& getMaterial() const { return material_; }
  const std::shared_ptr<plimo::renderer::RenderData>& getRenderData() const { return renderData_; }
  PreviewRenderState storedState() const { return state_; }

 protected:
  virtual void beforeRender();
  virtual void afterRender();
  virtual std::shared_ptr<plimo::renderer::TextureShader> createShader();
  virtual PreviewRenderState adjustState(PreviewRenderState state);
  virtual void setUniforms(const std::shared_ptr<plimo::renderer::Material>& material);
  virtual void buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& renderData);

  void setRenderData(std::shared_ptr<plimo::renderer::RenderData> renderData);
  void markShaderDirty() { needsShader_ = true; }
  void markUniformsDirty() { needsUniforms_ = true; }
  void markGeometryDirty() { needsGeometry_ = true; }
  // Keeps "u_TextureReady" in step with whether the slot holds a texture.
  void setLayerTexture(int index, std::shared_ptr<plimo::renderer::ITexture> texture);

 private:
  PreviewRenderState state_;
  std::shared_ptr<plimo::renderer::Material> material_;
  std::shared_ptr<plimo::renderer::RenderData> renderData_;
  bool needsShader_ = true;
  bool needsUniforms_ = true;
  bool needsGeometry_ = true;
};

// Position (3 floats), texture coordinates set 0 (2 floats) and colour; 16-bit indices.
std::shared_ptr<plimo::renderer::RenderData> makeRenderData(plimo::renderer::RenderContext& context,
                                                            int32_t primitiveKind);

// 0 triangles, 1 strip, 2 fan, 3 lines; anything else triangles.
uint32_t glModeOfPrimitiveKind(int32_t primitiveKind);

// Collected geometry written into a RenderData's streams from element 0.
struct LayerGeometry {
  std::vector<float> positions;
  std::vector<float> texCoords;
  std::vector<float> colors;
  std::vector<uint16_t> indices;

  void writeTo(plimo::renderer::RenderData& data) const;
};

void appendFanIndices(std::vector<uint16_t>& indices, int start, int count);
void appendQuad(std::vector<float>& positions, std::vector<float>& texCoords,
                std::vector<uint16_t>& indices, float x0, float x1, float y0, float y1);

// Perspective of the preview camera: near 0.01, far 10.
glm::mat4 previewProjection(const PreviewRenderState& state);
// Distance at which a plane of `size` fills `angle` degrees; NaN unless both are above 0.
float planeDistance(float angle, float size);
float cameraVerticalAngle(const PreviewRenderState& state);
float cameraHorizontalAngle(const PreviewRenderState& state);
std::string makeColorFragmentShader(float r, float g, float b, float a);

}  // namespace immersive::preview
