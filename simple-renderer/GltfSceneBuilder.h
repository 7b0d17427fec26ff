// Turns a loaded glTF 1.0 document into a tree of scene nodes: one node per glTF node with its
// local transform and a shape of its meshes, linked by the children lists under the roots of the
// default scene. The node graph is outside input: unknown ids are skipped and logged, a child that
// would close a cycle is refused, and a hierarchy too deep to walk safely is refused as a whole.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <glm/glm.hpp>

#include "effects-framework/model/gltf/Gltf.h"
#include "effects-framework/model/gltf/GltfMeshBuilder.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/scene/Node.h"

namespace plimo::renderer {

// Messages begin with "GltfSceneBuilder::".
class GltfSceneBuilderException : public std::runtime_error {
 public:
  explicit GltfSceneBuilderException(const std::string& message) : std::runtime_error(message) {}
  ~GltfSceneBuilderException() override;
};

// One build per builder. Requires: the GL thread (the mesh builder's render data belongs to it).
class GltfSceneBuilder : public WithRenderContext {
 public:
  // Levels below a model's root that a hierarchy may have; deeper ones are refused, since the
  // scene's walks and its release recurse once per level.
  static constexpr int kMaxDepth = 1000;

  explicit GltfSceneBuilder(RenderContext& context);

  // The model's root: the default scene's single root node, or a new node holding its roots.
  // Empty when the default scene is missing or names no known node. Throws the mesh builder's
  // exceptions, and GltfSceneBuilderException for a node whose translation, rotation, scale or
  // matrix has the wrong number of values or for a hierarchy deeper than kMaxDepth.
  std::shared_ptr<tree::Node> build(const model::gltf::Gltf& gltf, const Config& config,
                                    std::shared_ptr<Material> material);

  // T x R x S, or the node's matrix as stored when its translation, rotation and scale are the
  // identity. The quaternion is used as it is, without normalising. Throws
  // GltfSceneBuilderException for vectors of the wrong length.
  static glm::mat4 localTransform(const model::gltf::Node& node);
  // Translation (0, 0, 0), rotation (0, 0, 0, 1) and scale (1, 1, 1), compared exactly.
  static bool hasIdentityTrs(const model::gltf::Node& node);

 private:
  GltfMeshBuilder meshBuilder_;
};

}  // namespace plimo::renderer
