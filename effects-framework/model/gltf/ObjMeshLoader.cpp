/*
 * Fills a RenderData from OBJ text in two steps: a reader turns the stream into plain arrays, and
 * build copies those into vertex and index streams. The reader is a stored function, so load works
 * the same whether it parses OBJ or a caller supplies the geometry. Within build, streams are
 * sized before they are filled, and the indices are checked last.
 */
#include "effects-framework/model/gltf/ObjMeshLoader.h"

#include <utility>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/mesh/GeometryDataRecorder.h"
#include "effects-framework/renderer/mesh/ObjParser.h"

namespace plimo::renderer {

ObjMeshLoader::ObjMeshLoader(RenderContext& context)
    : ObjMeshLoader(context, &ObjMeshLoader::readObjGeometry) {}

ObjGeometry ObjMeshLoader::readObjGeometry(platform::IInputStream& stream) {
  ObjParser parser(stream);
  ObjElementCounter counter;
  parser.parse(counter);
  // The recorder is built from the finished counts, so the counting pass has to come first.
  GeometryDataRecorder recorder(counter);
  parser.parse(recorder);
  GeometryData data;
  recorder.build(data);
  ObjGeometry geometry;
  // Taken before the move below empties the array; 12 floats make 4 vertices.
  geometry.vertexCount = static_cast<int32_t>(data.positions.size() / 3);
  geometry.positions = std::move(data.positions);
  geometry.texCoords = std::move(data.texCoords);
  geometry.normals = std::move(data.normals);
  geometry.indices = std::move(data.indices);
  return geometry;
}

ObjMeshLoader::ObjMeshLoader(RenderContext& context, ObjGeometryReader reader)
    : WithRenderContext(context), reader_(std::move(reader)) {}

std::shared_ptr<RenderData> ObjMeshLoader::load(platform::IInputStream& stream,
                                                const Config& config) const {
  return build(reader_(stream), config);
}

std::shared_ptr<RenderData> ObjMeshLoader::build(const ObjGeometry& geometry,
                                                 const Config& config) const {
  ElementStream::ElementLayout layout;
  layout.add(VertexStream::PosField(3));
  // These flags steer both the layout and the fills, so put never asks for a stream the layout
  // lacks.
  const bool hasTexCoords = !geometry.texCoords.empty();
  const bool hasNormals = !geometry.normals.empty();
  if (hasTexCoords) layout.add(VertexStream::TexCoordField(0, 2));
  if (hasNormals) layout.add(VertexStream::NormalField());
  ElementStream::ElementLayout indexLayout;
  indexLayout.add(IndexStream::IndexField());
  auto data = std::make_shared<RenderData>(getContext(), std::move(layout), std::move(indexLayout),
                                           config.useGlBuffer, 0);

  for (auto& [semantic, stream] : data->vertexStreams) stream.resize(geometry.vertexCount);
  data->vertexCount = geometry.vertexCount;
  // The element count comes from the array, not from vertexCount: 8 texture floats at 2 per vertex
  // write 4 elements.
  auto put = [&](LayoutField::Semantic semantic, const std::vector<float>& values, int per) {
    data->vertexStreams.at(semantic).putFloat(semantic, values.data(), 0, 0,
                                              static_cast<int>(values.size() / per));
  };
  put(LayoutField::kPosition, geometry.positions, 3);
  if (hasTexCoords) put(LayoutField::kTexCoords0, geometry.texCoords, 2);
  if (hasNormals) put(LayoutField::kNormal, geometry.normals, 3);

  const int indexCount = static_cast<int>(geometry.indices.size());
  data->indexStream->resize(indexCount);
  data->indexCount = indexCount;
  data->indexStream->putUnsignedShort(LayoutField::kIndex, geometry.indices.data(), 0, 0,
                                      indexCount);
  // Needs vertexCount and the filled index stream, hence its place at the end.
  data->checkIndices();
  return data;
}

}  // namespace plimo::renderer
