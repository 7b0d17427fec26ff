/*
 * Builds the node tree in passes over one table that maps glTF ids to scene nodes. The first pass
 * creates each node with its matrix and shape, the second links children to parents, then the
 * depth is checked and the default scene's roots are picked. The links have to wait for the full
 * table, since a node may name a child that comes later. While linking, a guard stands ready to
 * cut the links again if the build fails.
 */
#include "simple-renderer/GltfSceneBuilder.h"

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "effects-framework/scene/rendershape/MeshShape.h"

namespace plimo::renderer {

using model::gltf::Gltf;
using platform::LogLevel;
using tree::Node;

// Defined here and not in the header, so that the class's virtual table has one home.
GltfSceneBuilderException::~GltfSceneBuilderException() = default;

namespace {

using NodeTable = std::unordered_map<std::string, std::shared_ptr<Node>>;

void checkLength(const wemble::zxvector<float>& values, size_t expected, const char* what) {
  // Three rotation values, for example, give "GltfSceneBuilder::localTransform rotation holds 3
  // values, not 4".
  if (values.size() != expected) {
    throw GltfSceneBuilderException(std::string("GltfSceneBuilder::localTransform ") + what +
                                    " holds " + std::to_string(values.size()) + " values, not " +
                                    std::to_string(expected));
  }
}

// Drops every link of the working table's nodes, so that releasing them never recurses through
// a long chain of children.
class UnlinkOnFailure {
 public:
  explicit UnlinkOnFailure(NodeTable& table) : table_(table) {}
  ~UnlinkOnFailure() {
    if (armed_) {
      // The table still holds every node while the links are cut, so clearing one list frees at
      // most childless copies and never starts a chain of releases.
      for (auto& [id, node] : table_) node->children.clear();
    }
  }
  void release() { armed_ = false; }

 private:
  NodeTable& table_;
  bool armed_ = true;
};

// The number of levels from `node` up to its top; more than `limit` counts as limit + 1.
int levelsAbove(const Node& node, int limit) {
  // Counting stops at limit + 1, which bounds the walk however long the chain is.
  int levels = 0;
  for (std::shared_ptr<Node> up = node.parent.lock(); up && levels <= limit;
       up = up->parent.lock()) {
    ++levels;
  }
  return levels;
}

// True when `candidate` is `node` or one of its ancestors, looking at most `limit` levels up.
bool isSelfOrAncestor(const Node& node, const Node& candidate, int limit) {
  const Node* up = &node;
  // Parent links are weak, so this handle keeps the current ancestor alive while the raw pointer
  // looks at it.
  std::shared_ptr<Node> hold;
  for (int level = 0; level <= limit; ++level) {
    if (up == &candidate) return true;
    hold = up->parent.lock();
    if (!hold) return false;
    up = hold.get();
  }
  return false;
}

// The deepest level below a top node of the table's forest, walked without recursion.
int deepestLevel(const NodeTable& table) {
  // A top node is level 0, so a chain of three nodes gives 2. Nodes with a parent are skipped as
  // starting points, because they are reached from their top.
  int deepest = 0;
  std::vector<std::pair<const Node*, int>> pending;
  for (const auto& [id, node] : table) {
    if (node->parent.lock()) continue;
    pending.emplace_back(node.get(), 0);
    while (!pending.empty()) {
      const auto [current, level] = pending.back();
      pending.pop_back();
      if (level > deepest) deepest = level;
      for (const auto& child : current->children) pending.emplace_back(child.get(), level + 1);
    }
  }
  return deepest;
}

}  // namespace

GltfSceneBuilder::GltfSceneBuilder(RenderContext& context)
    : WithRenderContext(context), meshBuilder_(context) {}

bool GltfSceneBuilder::hasIdentityTrs(const model::gltf::Node& node) {
  const auto& t = node.translation;
  const auto& r = node.rotation;
  const auto& s = node.scale;
  return t.size() == 3 && t[0] == 0.0f && t[1] == 0.0f && t[2] == 0.0f && r.size() == 4 &&
         r[0] == 0.0f && r[1] == 0.0f && r[2] == 0.0f && r[3] == 1.0f && s.size() == 3 &&
         s[0] == 1.0f && s[1] == 1.0f && s[2] == 1.0f;
}

glm::mat4 GltfSceneBuilder::localTransform(const model::gltf::Node& node) {
  // Lengths are checked first, because the code below indexes the vectors without further tests.
  checkLength(node.translation, 3, "translation");
  checkLength(node.rotation, 4, "rotation");
  checkLength(node.scale, 3, "scale");
  checkLength(node.matrix, 16, "matrix");
  glm::mat4 m(1.0f);
  if (hasIdentityTrs(node)) {
    // The stored matrix is column by column, as in glm: value 13 goes to m[3][1], the y
    // translation.
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = node.matrix[i];
    return m;
  }
  const float x = node.rotation[0], y = node.rotation[1], z = node.rotation[2];
  const float w = node.rotation[3];
  // r0, r1 and r2 are the columns of the rotation. A quarter turn about z, (0, 0, 0.7071, 0.7071),
  // gives r0 of about (0, 1, 0), so x turns into y.
  const glm::vec3 r0(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
  const glm::vec3 r1(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x));
  const glm::vec3 r2(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
  // Scaling whole columns applies the scale before the rotation: with x scale 2, the r0 above
  // becomes (0, 2, 0).
  m[0] = glm::vec4(r0 * node.scale[0], 0.0f);
  m[1] = glm::vec4(r1 * node.scale[1], 0.0f);
  m[2] = glm::vec4(r2 * node.scale[2], 0.0f);
  m[3] = glm::vec4(node.translation[0], node.translation[1], node.translation[2], 1.0f);
  return m;
}

std::shared_ptr<Node> GltfSceneBuilder::build(const Gltf& gltf, const Config& config,
                                              std::shared_ptr<Material> material) {
  platform::ILogger& logger = getLogger();
  NodeTable table;
  table.reserve(gltf.nodes.size());
  for (const auto& [id, gltfNode] : gltf.nodes) {
    auto node = std::make_shared<Node>();
    node->localMatrix = localTransform(gltfNode);
    // Done for every node in the document, even one the default scene never reaches, so a bad mesh
    // there can still fail the build.
    const GltfMeshBuilder::Meshes meshes =
        meshBuilder_.buildNodeMeshesFromGltf(gltf, config, id, gltfNode);
    auto makeShape = [&](std::shared_ptr<RenderData> data) {
      auto shape = std::make_shared<scene::MeshShape>(getContext(), config);
      shape->setRenderData(std::move(data));
      shape->setMaterial(material);
      return shape;
    };
    if (meshes.size() == 1) {
      node->shape = makeShape(meshes[0]);
    } else if (meshes.size() > 1) {
      auto multi = std::make_shared<scene::MultiRenderShape>();
      for (auto& data : meshes) multi->addRenderShape(makeShape(data));
      node->shape = std::move(multi);
    }
    table.emplace(id, std::move(node));
  }

  const auto scene = gltf.scenes.find(gltf.scene);
  if (scene == gltf.scenes.end()) {
    logger.log(LogLevel::Error, "GltfSceneBuilder: default scene \"%s\" not found",
               gltf.scene.c_str());
    return nullptr;
  }

  // Declared after the table, so on an exception it is destroyed first, while the nodes it must
  // unlink still exist.
  UnlinkOnFailure unlink(table);
  bool tooDeep = false;
  // The node table's own order, as in the first pass.
  for (const auto& [id, gltfNode] : gltf.nodes) {
    const std::shared_ptr<Node>& parent = table.at(id);
    for (const std::string& childId : gltfNode.children) {
      const auto found = table.find(childId);
      if (found == table.end()) {
        logger.log(LogLevel::Error, "GltfSceneBuilder: node \"%s\" names unknown child \"%s\"",
                   id.c_str(), childId.c_str());
        continue;
      }
      const std::shared_ptr<Node>& child = found->second;
      // Bounds every walk up from the parent, here and in addChild.
      if (levelsAbove(*parent, kMaxDepth) >= kMaxDepth) {
        // A parent already 1000 levels down would put this child at 1001.
        tooDeep = true;
        break;
      }
      // Comes before the cycle test: an ancestor that has a parent itself gets a childless copy,
      // which cannot close a cycle, so only a top node can be refused below.
      if (child->parent.lock()) {
        // Placed once already: a childless copy here.
        auto copy = std::make_shared<Node>(*child);
        // Copying a node copies its links too. Both are cleared, so the copy shares the shape but
        // neither the original's children nor its place in the tree.
        copy->children.clear();
        copy->parent.reset();
        parent->addChild(copy);
        continue;
      }
      if (isSelfOrAncestor(*parent, *child, kMaxDepth)) {
        logger.log(LogLevel::Error,
                   "GltfSceneBuilder: child \"%s\" of node \"%s\" is the node or one of its "
                   "ancestors; refused",
                   childId.c_str(), id.c_str());
        continue;
      }
      parent->addChild(child);
    }
    if (tooDeep) break;
  }
  // The check while linking looks only upwards. If a parent at level 400 takes a child that
  // already has 700 levels below it, the depth becomes 1101, and only this walk down sees it.
  if (tooDeep || deepestLevel(table) > kMaxDepth) {
    throw GltfSceneBuilderException("GltfSceneBuilder::build node hierarchy deeper than " +
                                    std::to_string(kMaxDepth) + " levels");
  }

  std::shared_ptr<Node> root;
  const auto& rootIds = scene->second.nodes;
  if (rootIds.size() == 1) {
    const auto found = table.find(rootIds[0]);
    if (found != table.end()) {
      root = found->second;
    } else {
      logger.log(LogLevel::Error, "GltfSceneBuilder: scene \"%s\" names unknown root \"%s\"",
                 gltf.scene.c_str(), rootIds[0].c_str());
    }
  } else if (rootIds.size() > 1) {
    root = std::make_shared<Node>();
    for (const std::string& rootId : rootIds) {
      const auto found = table.find(rootId);
      if (found == table.end()) {
        logger.log(LogLevel::Error, "GltfSceneBuilder: scene \"%s\" names unknown root \"%s\"",
                   gltf.scene.c_str(), rootId.c_str());
        continue;
      }
      root->addChild(found->second);
    }
  } else {
    logger.log(LogLevel::Error, "GltfSceneBuilder: scene \"%s\" has no root nodes",
               gltf.scene.c_str());
  }
  // From here the links must survive, since the returned root needs them. Releasing nodes outside
  // the returned tree is fine now, as the depth has been checked.
  unlink.release();
  return root;
}

}  // namespace plimo::renderer
