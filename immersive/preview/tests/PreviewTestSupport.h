// Textures and geometry for preview GL tests: one-colour textures, a two-plane YUV texture and
// a full-target quad drawn with a material.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "immersive/preview/RenderLayer.h"

namespace immersive::preview::testsupport {

inline std::shared_ptr<plimo::renderer::Texture> uploadTexture(
    plimo::renderer::RenderContext& context, GLenum format, int width, int height,
    const std::vector<uint8_t>& pixels) {
  auto texture = std::make_shared<plimo::renderer::Texture>(context);
  plimo::renderer::InPlaceImageTextureStorage storage(context, format, format, GL_UNSIGNED_BYTE,
                                                      width, height, pixels.data(), false);
  // GL's default alignment of 4 would expect padded rows: three two-byte texels fill 6 bytes, but
  // GL would step 8. The setting stays in force after the return.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  storage.loadTexture(*texture);
  // Nearest filtering needs no mipmaps and returns texels unmixed, so tests can compare exact
  // colours. Clamping is what ES 2.0 requires for sizes that are not powers of two.
  texture->setFilterMode(GL_NEAREST, GL_NEAREST);
  texture->setWrapMode(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  return texture;
}

// A single texel gives the same colour at every texture coordinate, so a test sees coverage and
// colour without depending on the mapping.
inline std::shared_ptr<plimo::renderer::Texture> solidTexture(
    plimo::renderer::RenderContext& context, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return uploadTexture(context, GL_RGBA, 1, 1, {r, g, b, a});
}

// A luminance plane and an interleaved chroma plane, two samplers: the camera's YUV format.
class TwoPlaneTexture : public plimo::renderer::Texture {
 public:
  // The planes are held by shared pointers and so live at least as long as this texture.
  TwoPlaneTexture(plimo::renderer::RenderContext& context,
                  std::shared_ptr<plimo::renderer::Texture> y,
                  std::shared_ptr<plimo::renderer::Texture> uv)
      : Texture(context), y_(std::move(y)), uv_(std::move(uv)) {}
  // Index 0 selects luminance and every other index chroma. The plane is bound with 0 because it
  // is a texture of its own, with its own first sampler.
  void bind(int samplerIndex) override { (samplerIndex == 0 ? y_ : uv_)->bind(0); }
  int getSamplerCount() override { return 2; }
  int getImageCount() const override { return 2; }

 private:
  std::shared_ptr<plimo::renderer::Texture> y_;
  std::shared_ptr<plimo::renderer::Texture> uv_;
};

// Draws `data` with `material` the way a layer does.
inline void drawWith(plimo::renderer::Material& material,
                     const std::shared_ptr<plimo::renderer::RenderData>& data) {
  material.makeCurrent(defaultPreviewRenderParams());
  // A failed assertion returns from this helper only, and the calling test carries on.
  ASSERT_NE(material.getShaderProgram(), nullptr);
  // Buffers are uploaded once; lowering the flag lets a second draw of the same data skip this.
  if (data->dirty) {
    for (auto& [semantic, stream] : data->vertexStreams) stream.setupGl();
    data->indexStream->setupGl();
    data->dirty = false;
  }
  material.bindRenderData(data, 0);
  data->indexStream->drawElements(GL_TRIANGLES, data->indexCount, GL_UNSIGNED_SHORT, 0);
  material.unbindRenderData(data);
  // In ES 2.0 a buffer left bound would turn a later client-side pointer into an offset within
  // that buffer, so both targets are released.
  plimo::renderer::gl::cachedBindBuffer(material.getGl(), GL_ARRAY_BUFFER, 0);
  plimo::renderer::gl::cachedBindBuffer(material.getGl(), GL_ELEMENT_ARRAY_BUFFER, 0);
  material.doneCurrent();
}

// The corners are at -1 and 1 in clip space, so the quad covers the target when the vertex shader
// passes positions through. Kind 0 stands for separate triangles, which is the mode drawWith uses.
inline std::shared_ptr<plimo::renderer::RenderData> fullQuad(
    plimo::renderer::RenderContext& context) {
  auto data = makeRenderData(context, 0);
  LayerGeometry geometry;
  appendQuad(geometry.positions, geometry.texCoords, geometry.indices, -1, 1, -1, 1);
  geometry.writeTo(*data);
  return data;
}

}  // namespace immersive::preview::testsupport
