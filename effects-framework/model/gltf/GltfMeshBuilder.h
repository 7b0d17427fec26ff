// Builds renderer geometry from the meshes of a glTF 1.0 document: one RenderData per primitive,
// a vertex stream per recognised attribute and a 16-bit index stream, read through the accessors
// and buffer views from the buffers' loaded bytes (a byteStride of 0 is tightly packed). Every
// offset, stride, count and type comes from the file and is checked against the buffer view and
// buffer before anything is allocated or copied: what cannot be read right is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/model/gltf/Gltf.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/RenderData.h"
#include "wemble/zxvector.h"

namespace plimo::renderer {

// Messages begin with "GltfMeshBuilder::readBuffer " or "GltfMeshBuilder::readAccessor ".
class FXENGINE_EXPORT GltfMeshBuilderException : public std::runtime_error {
 public:
  explicit GltfMeshBuilderException(const std::string& message) : std::runtime_error(message) {}
  ~GltfMeshBuilderException() override;
};

// Makes no GL call: the streams create their GL buffers at the first draw.
class FXENGINE_EXPORT GltfMeshBuilder : public WithRenderContext {
 public:
  using Meshes = wemble::zxvector<std::shared_ptr<RenderData>>;

  explicit GltfMeshBuilder(RenderContext& context);

  // One RenderData per primitive of mesh `meshId`, in primitive order; empty when the id names no
  // mesh. A primitive of points or lines (modes 0 to 3) ends the mesh there, indexed or not. The
  // vertex count is POSITION's. Throws GltfMeshBuilderException for accessor, buffer view and
  // buffer faults: an id that names nothing, a mode outside 0 to 6, a primitive without indices,
  // an unknown component type or type string, indices of a componentType other than 5121, 5123
  // and 5125, an attribute whose component count is not its field's (a VEC3 COLOR takes alpha
  // 1), an accessor reaching past its buffer view, a negative offset, a byteOffset or byteStride
  // that is not a multiple of the component size, an UNSIGNED_INT index above 65535. Throws
  // InvariantException when the indices reach past the vertices.
  Meshes buildMeshFromGltf(const model::gltf::Gltf& gltf, const Config& config,
                           const std::string& meshId) const;
  // The meshes of the node's mesh list, in list order; a mesh listed twice is built twice. Throws
  // GltfMeshBuilderException, besides the above, for an id naming no mesh, so a node naming a
  // mesh the file lacks is refused by every loader that builds node by node.
  Meshes buildNodeMeshesFromGltf(const model::gltf::Gltf& gltf, const Config& config,
                                 const std::string& nodeId, const model::gltf::Node& node) const;
  // buildNodeMeshesFromGltf for every node, in the node map's order.
  Meshes buildAllMeshesFromGltf(const model::gltf::Gltf& gltf, const Config& config) const;

 private:
  void appendMeshFromGltf(const model::gltf::Gltf& gltf, const Config& config,
                          const std::string& meshId, Meshes& out) const;
};

}  // namespace plimo::renderer
