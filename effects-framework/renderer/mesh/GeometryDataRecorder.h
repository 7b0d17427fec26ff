// The recording pass over OBJ text and the merge of equal face corners into indexed vertices:
// what a mesh loader lays out as streams.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/mesh/ObjParser.h"

namespace plimo::renderer {

struct GeometryData {
  int32_t elementCount = 0;       // number of indices
  std::vector<float> positions;   // 3 per unique vertex
  std::vector<float> texCoords;   // 2 per unique vertex, or none
  std::vector<float> normals;     // 3 per unique vertex, or none
  std::vector<uint16_t> indices;  // 3 per triangle
};

class FXENGINE_EXPORT GeometryDataRecorder : public ObjParserVisitorBase {
 public:
  // The most unique vertices 16-bit indices can reach.
  static constexpr size_t kMaxVertices = 65536;

  // Reserves room for what the counting pass found.
  explicit GeometryDataRecorder(const ObjElementCounter& counter);

  void insertVertex(const FloatTokenParser<3>& parser) override;
  void insertTexCoord(const FloatTokenParser<2>& parser) override;
  void insertNormal(const FloatTokenParser<3>& parser) override;
  void insertFace(const std::array<IndexTriple, 3>& corners) override;

  // Throws std::runtime_error, leaving `out` unchanged, when a corner refers to an entry that was
  // never recorded (index 0 or past the list) or the text has more unique vertices than
  // kMaxVertices.
  void build(GeometryData& out) const;

  std::vector<float> positions;
  std::vector<float> texCoords;
  std::vector<float> normals;
  std::vector<int32_t> positionIndices;
  std::vector<int32_t> texCoordIndices;
  std::vector<int32_t> normalIndices;
};

}  // namespace plimo::renderer
