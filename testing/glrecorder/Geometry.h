// Geometry and textures for renderer and scene tests: render data from tight position (and
// optional texture-coordinate) arrays and 16-bit indices, with the counts set as a mesh builder
// sets them; the quads the tests draw are made here.
#pragma once

#include <memory>
#include <vector>

#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"

namespace testsupport {

// `positions` holds `components` floats per vertex; `texCoords`, when given, two per vertex.
inline std::shared_ptr<plimo::renderer::RenderData> makeGeometry(
    plimo::renderer::RenderContext& context, int primitiveType, const std::vector<float>& positions,
    const std::vector<short>& indices, int components = 3, bool useGlBuffer = false,
    const std::vector<float>& texCoords = {}) {
  using plimo::renderer::LayoutField;
  plimo::renderer::ElementStream::ElementLayout vertexLayout;
  vertexLayout.add(plimo::renderer::VertexStream::PosField(components));
  if (!texCoords.empty()) vertexLayout.add(plimo::renderer::VertexStream::TexCoordField(0, 2));
  plimo::renderer::ElementStream::ElementLayout indexLayout;
  indexLayout.add(plimo::renderer::IndexStream::IndexField());
  auto data = std::make_shared<plimo::renderer::RenderData>(context, vertexLayout, indexLayout,
                                                            useGlBuffer, primitiveType);
  const int vertices = static_cast<int>(positions.size()) / components;
  for (auto& [semantic, stream] : data->vertexStreams) stream.resize(vertices);
  data->vertexStreams.at(LayoutField::kPosition)
      .putFloat(LayoutField::kPosition, positions.data(), 0, 0, vertices);
  if (!texCoords.empty()) {
    data->vertexStreams.at(LayoutField::kTexCoords0)
        .putFloat(LayoutField::kTexCoords0, texCoords.data(), 0, 0, vertices);
  }
  data->vertexCount = vertices;
  const int count = static_cast<int>(indices.size());
  data->indexStream->resize(count);
  data->indexStream->putShort(LayoutField::kIndex, indices.data(), 0, 0, count);
  data->indexCount = count;
  return data;
}

// A 1 x 1 opaque texture of one colour.
inline std::shared_ptr<plimo::renderer::Texture> solidTexture(
    plimo::renderer::RenderContext& context, uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t pixels[] = {r, g, b, 255};
  auto texture = std::make_shared<plimo::renderer::Texture>(context);
  plimo::renderer::InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE,
                                                      1, 1, pixels, false);
  storage.loadTexture(*texture);
  return texture;
}

}  // namespace testsupport
