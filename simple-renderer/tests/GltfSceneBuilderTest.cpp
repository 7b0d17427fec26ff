// The scene builder without GL: transforms against glm, shapes per mesh count, placement of
// shared children, the roots of the default scene, and node graphs from outside input (unknown
// ids, self-children, cycles, empty scenes, deep chains, random and mutated graphs).
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <unordered_set>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/GltfMeshBuilder.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "simple-renderer/GltfSceneBuilder.h"
#include "simple-renderer/tests/ModelFiles.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using model::gltf::Gltf;
using tree::Node;

class GltfSceneBuilderTest : public ::testing::Test {
 protected:
  // Each call uses a new builder, so only the logger, context and material carry over from one
  // build to the next.
  std::shared_ptr<Node> build(const Gltf& gltf) {
    return GltfSceneBuilder(context).build(gltf, Config{}, material);
  }
  // Counts since the log was last cleared, so several builds in one test add up.
  size_t errorsLogged() const {
    return std::count_if(logger.lines.begin(), logger.lines.end(),
                         [](const auto& line) { return line.level == platform::LogLevel::Error; });
  }

  testsupport::RecordingLogger logger;
  // The declaration order matters: `context` takes the logger and this object, and `material`
  // takes `context`.
  plimo::gl::GlContext glContext;
  RenderContext context{glContext, logger};
  std::shared_ptr<Material> material = std::make_shared<Material>(context);
};

// Node `i` of a mesh-less document carries translation (i + 1, 0, 0), so the scene node says
// which glTF node it came from.
model::gltf::Node plainNode(int i, std::vector<std::string> children = {}) {
  model::gltf::Node node;
  node.translation = {static_cast<float>(i + 1), 0, 0};
  for (auto& child : children) node.children.push_back(child);
  return node;
}
// Undoes plainNode: id 4 is stored as x = 5 and read back as 4. A node with the identity matrix
// gives -1, which is no document id.
int idOf(const Node& node) { return static_cast<int>(node.localMatrix[3][0]) - 1; }

// The keys must be numeric, because std::stoi reads them. Child and root ids are passed on
// unchecked, so they may name nodes that do not exist.
Gltf graph(const std::map<std::string, std::vector<std::string>>& children,
           std::vector<std::string> roots) {
  Gltf gltf;
  for (const auto& [id, list] : children) {
    gltf.nodes.emplace(id, plainNode(std::stoi(id), list));
  }
  gltf.scene = "s";
  for (auto& root : roots) gltf.scenes["s"].nodes.push_back(root);
  return gltf;
}

std::vector<int> childIds(const Node& node) {
  std::vector<int> ids;
  for (const auto& child : node.children) ids.push_back(idOf(*child));
  return ids;
}

TEST_F(GltfSceneBuilderTest, LocalTransformIsTrsOrTheStoredMatrix) {
  model::gltf::Node translated;
  translated.translation = {1, 2, 3};
  // A translation other than zero makes the TRS count, so these sevens must not show up in the
  // result.
  for (float& v : translated.matrix) v = 7;  // ignored
  EXPECT_FALSE(GltfSceneBuilder::hasIdentityTrs(translated));
  EXPECT_EQ(GltfSceneBuilder::localTransform(translated),
            glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));

  model::gltf::Node stored;
  // The translation, rotation and scale keep their defaults, which count as the identity, so the
  // matrix is what gets used.
  for (int i = 0; i < 16; ++i) stored.matrix[i] = static_cast<float>(i + 1);
  EXPECT_TRUE(GltfSceneBuilder::hasIdentityTrs(stored));
  const glm::mat4 m = GltfSceneBuilder::localTransform(stored);
  // The sixteen values run column by column: index 6 is column 1, row 2, and holds 7.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i / 4][i % 4], static_cast<float>(i + 1));

  // Rotations (not normalised in the last case) and scales against glm.
  const struct {
    glm::quat rotation;  // w, x, y, z
    glm::vec3 scale, translation;
  } cases[] = {
      {glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 3))), {2, 3, 4}, {-1, 5, 0.5f}},
      {glm::angleAxis(3.0f, glm::vec3(0, 1, 0)), {1, 1, 1}, {0, 0, 0}},
      {glm::quat(1.5f, 0.5f, -0.25f, 2.0f), {1, -1, 0.5f}, {0, 0, 10}},
  };
  for (const auto& c : cases) {
    model::gltf::Node node;
    // glTF puts w last while glm's constructor takes it first, hence the reordering.
    node.rotation = {c.rotation.x, c.rotation.y, c.rotation.z, c.rotation.w};
    node.scale = {c.scale.x, c.scale.y, c.scale.z};
    node.translation = {c.translation.x, c.translation.y, c.translation.z};
    // mat4_cast uses the quaternion as it stands. The last case has a squared length of 6.5625, so
    // a builder that normalised rotations would fail here.
    const glm::mat4 expected = glm::translate(glm::mat4(1.0f), c.translation) *
                               glm::mat4_cast(c.rotation) * glm::scale(glm::mat4(1.0f), c.scale);
    const glm::mat4 actual = GltfSceneBuilder::localTransform(node);
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        // The two sides may round differently, so this comparison has a tolerance where the pure
        // translation above is exact.
        EXPECT_NEAR(actual[col][row], expected[col][row], 1e-5f) << col << " " << row;
      }
    }
  }
}

TEST_F(GltfSceneBuilderTest, TransformVectorsOfTheWrongLengthAreRefused) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"("translation": [1, 2])", "translation holds 2 values, not 3"},
      {R"("rotation": [0, 0, 1])", "rotation holds 3 values, not 4"},
      {R"("scale": [])", "scale holds 0 values, not 3"},
      {R"("matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5])",
       "matrix holds 17 values, not 16"},
  };
  for (const auto& c : cases) {
    testing::ModelOptions options;
    options.plainNodes = {{"bad", c.json}};
    // With no quads and no roots given, the root list is empty. The node "bad" is thus refused
    // although the scene does not reach it.
    const std::string bytes = testing::makeQuadModel({}, options);
    model::gltf::testing::MemoryInputStream stream(bytes);
    // Outside the try: the loader has to accept the odd lengths, and the refusal must come from
    // the build.
    const auto gltf = model::gltf::GltfLoader().loadBinary(stream);
    try {
      build(*gltf);
      ADD_FAILURE() << c.json;
    } catch (const GltfSceneBuilderException& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("GltfSceneBuilder::localTransform ") + c.message);
    }
  }
}

TEST_F(GltfSceneBuilderTest, ShapesFollowTheNumberOfMeshes) {
  testing::ModelOptions options;
  options.plainNodes = {{"both", R"("meshes": ["a", "b"])"}, {"none", R"("meshes": [])"}};
  // Without this flag the roots would be the quads' own nodes, and "both" and "none" would be left
  // out.
  options.rootsGiven = true;
  options.roots = {"a", "both", "none"};
  const std::string bytes = testing::makeQuadModel(
      {{"a", 0, 0, 1, 1, 0, {1, 0, 0}}, {"b", 1, 0, 2, 1, 0, {0, 1, 0}}}, options);
  model::gltf::testing::MemoryInputStream stream(bytes);
  const auto gltf = model::gltf::GltfLoader().loadBinary(stream);
  const auto root = build(*gltf);
  ASSERT_EQ(root->children.size(), 3u);

  // One mesh gives a plain MeshShape; two or more are wrapped in a MultiRenderShape, as the next
  // child shows.
  auto* single = dynamic_cast<scene::MeshShape*>(root->children[0]->shape.get());
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->getMaterial(), material);

  auto* multi = dynamic_cast<scene::MultiRenderShape*>(root->children[1]->shape.get());
  ASSERT_NE(multi, nullptr);
  for (size_t i = 0; i < 2; ++i) {
    auto* part = dynamic_cast<scene::MeshShape*>(multi->getRenderShape(i).get());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getMaterial(), material);
  }
  // Index 2 is past the end, which shows that the shape holds exactly the two parts.
  EXPECT_THROW(multi->getRenderShape(2), std::out_of_range);
  // In mesh order: the first part spans x 0..1, the second 1..2.
  EXPECT_EQ(multi->getRenderShape(0)->getBoundingBox().min.x, 0.0f);
  EXPECT_EQ(multi->getRenderShape(1)->getBoundingBox().min.x, 1.0f);

  EXPECT_EQ(root->children[2]->shape, nullptr);  // a node without meshes builds nothing

  // A mesh id naming no mesh refuses the model, alone or beside a real one.
  for (const char* meshes : {R"("meshes": ["nope"])", R"("meshes": ["a", "nope"])"}) {
    // The second round pairs the missing mesh with a valid one: the whole model must be refused,
    // not just the part that cannot be built.
    options.plainNodes = {{"both", R"("meshes": ["a", "b"])"}, {"none", meshes}};
    model::gltf::testing::MemoryInputStream refused(testing::makeQuadModel(
        {{"a", 0, 0, 1, 1, 0, {1, 0, 0}}, {"b", 1, 0, 2, 1, 0, {0, 1, 0}}}, options));
    const auto bad = model::gltf::GltfLoader().loadBinary(refused);
    try {
      build(*bad);
      ADD_FAILURE() << meshes << " accepted";
    } catch (const GltfMeshBuilderException& error) {
      EXPECT_STREQ(error.what(),
                   "GltfMeshBuilder::readAccessor node \"none\" names in its meshes the mesh "
                   "\"nope\", which does not exist");
    }
  }
}

TEST_F(GltfSceneBuilderTest, RootsOfTheDefaultScene) {
  const std::map<std::string, std::vector<std::string>> nodes = {
      {"0", {"1"}}, {"1", {}}, {"2", {}}};
  // One root: that very node, with its own transform.
  auto one = build(graph(nodes, {"0"}));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(idOf(*one), 0);
  EXPECT_EQ(childIds(*one), std::vector<int>{1});
  // Two roots: a new identity node holding both.
  auto two = build(graph(nodes, {"2", "0"}));
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->localMatrix, glm::mat4(1.0f));
  // Children follow the order of the scene's root list, here 2 before 0, not the order of the ids.
  EXPECT_EQ(childIds(*two), (std::vector<int>{2, 0}));
  EXPECT_EQ(two->children[0]->parent.lock(), two);
  EXPECT_EQ(errorsLogged(), 0u);

  // No root, an unknown single root, an unknown default scene: empty, each logged.
  EXPECT_EQ(build(graph(nodes, {})), nullptr);
  EXPECT_EQ(build(graph(nodes, {"9"})), nullptr);
  Gltf unknownScene = graph(nodes, {"0"});
  unknownScene.scene = "elsewhere";
  EXPECT_EQ(build(unknownScene), nullptr);
  Gltf noScene = graph(nodes, {"0"});
  noScene.scene.clear();
  EXPECT_EQ(build(noScene), nullptr);
  // One line for each of the four failed builds above; the count stood at zero before them.
  EXPECT_EQ(errorsLogged(), 4u);

  // Unknown ids among several roots are skipped, logged once each.
  logger.lines.clear();
  auto some = build(graph(nodes, {"7", "2", "8"}));
  // The new root stays even though one usable root remains. Had node 2 been returned itself, the
  // list would be empty.
  EXPECT_EQ(childIds(*some), std::vector<int>{2});
  EXPECT_EQ(errorsLogged(), 2u);
}

TEST_F(GltfSceneBuilderTest, AChildOfTwoParentsIsPlacedOnceAndCopiedOnce) {
  // 2 is listed under 0 and 1 and has child 3.
  const Gltf gltf = graph({{"0", {"2"}}, {"1", {"2"}}, {"2", {"3"}}, {"3", {}}}, {"0", "1"});
  // The parent met first in the table's order keeps the subtree.
  std::string first;
  // The test looks up the table's iteration order instead of assuming one, since that order
  // decides which parent keeps the subtree.
  for (const auto& [id, node] : gltf.nodes) {
    if (id == "0" || id == "1") {
      first = id;
      break;
    }
  }
  const auto root = build(gltf);
  ASSERT_EQ(root->children.size(), 2u);
  // The roots were listed as 0, 1, so child 0 of the result is node 0 whichever parent came first.
  const auto& keeper = root->children[first == "0" ? 0 : 1];
  const auto& other = root->children[first == "0" ? 1 : 0];
  ASSERT_EQ(keeper->children.size(), 1u);
  ASSERT_EQ(other->children.size(), 1u);
  const auto& placed = keeper->children[0];
  const auto& copy = other->children[0];
  EXPECT_NE(placed, copy);
  EXPECT_EQ(childIds(*placed), std::vector<int>{3});
  // The copy stays without children, so node 3 appears once in the whole tree.
  EXPECT_TRUE(copy->children.empty());
  EXPECT_EQ(copy->localMatrix, placed->localMatrix);
  EXPECT_EQ(copy->shape, placed->shape);
  EXPECT_EQ(copy->parent.lock(), other);
  EXPECT_EQ(placed->parent.lock(), keeper);
  EXPECT_EQ(errorsLogged(), 0u);
}

// Walks the result without recursion and checks that it is a tree of bounded depth whose links
// agree both ways, and that every edge it holds is one the document lists.
void expectSoundTree(const std::shared_ptr<Node>& root, const Gltf& gltf, bool rootIsNew) {
  // An empty result is acceptable here; callers that need a tree check for one themselves.
  if (!root) return;
  std::unordered_set<const Node*> seen;
  std::vector<std::pair<std::shared_ptr<Node>, int>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    // Catches shared nodes and cycles alike. It also guarantees an end, because a failed ASSERT
    // returns from this function.
    ASSERT_TRUE(seen.insert(node.get()).second) << "a node reached twice";
    // A new root adds one level above the document's own hierarchy, hence the extra 1.
    ASSERT_LE(depth, GltfSceneBuilder::kMaxDepth + 1);
    const bool isNewRoot = rootIsNew && node == root;
    // A multiset, because a document may list a child twice. With "0": ["1", "1"] the tree may
    // hold two such edges; each one uses up a listing, and a third would fail.
    std::multiset<std::string> listed;
    if (!isNewRoot) {
      // A new root has no entry in the table and `at` would throw for it, so it is kept out of
      // this lookup.
      const auto& children = gltf.nodes.at(std::to_string(idOf(*node))).children;
      listed.insert(children.begin(), children.end());
    }
    for (const auto& child : node->children) {
      ASSERT_EQ(child->parent.lock(), node);
      if (!isNewRoot) {
        const auto it = listed.find(std::to_string(idOf(*child)));
        ASSERT_NE(it, listed.end()) << idOf(*node) << " holds " << idOf(*child);
        listed.erase(it);
      }
      pending.emplace_back(child, depth + 1);
    }
  }
}

TEST_F(GltfSceneBuilderTest, HostileGraphsGiveSoundTrees) {
  // `errors` is the exact number of error lines expected. In the two-cycle, 0 -> 1 and 1 -> 0
  // cannot both stand, so one edge is dropped and logged; a repeated child or a root that is also
  // a child logs nothing.
  const struct {
    const char* name;
    std::map<std::string, std::vector<std::string>> nodes;
    std::vector<std::string> roots;
    size_t errors;
  } cases[] = {
      {"unknown child", {{"0", {"5", "1"}}, {"1", {}}}, {"0"}, 1},
      {"self child", {{"0", {"0", "1"}}, {"1", {}}}, {"0"}, 1},
      {"two-cycle", {{"0", {"1"}}, {"1", {"0"}}}, {"0"}, 1},
      {"three-cycle", {{"0", {"1"}}, {"1", {"2"}}, {"2", {"0"}}}, {"1", "2"}, 1},
      {"repeated child", {{"0", {"1", "1"}}, {"1", {}}}, {"0"}, 0},
      {"empty scene", {{"0", {}}}, {}, 1},
      {"root that is a child", {{"0", {"1"}}, {"1", {}}}, {"0", "1"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logger.lines.clear();
    const Gltf gltf = graph(c.nodes, c.roots);
    const auto root = build(gltf);
    // The number of listed roots decides whether a new root is made, even when some of them are
    // unknown.
    expectSoundTree(root, gltf, c.roots.size() > 1);
    EXPECT_EQ(errorsLogged(), c.errors);
  }
  // A cycle keeps every node once: 0 -> 1 -> 0 gives one edge, whichever way round.
  const auto cycle = build(graph({{"0", {"1"}}, {"1", {"0"}}}, {"0", "1"}));
  ASSERT_EQ(cycle->children.size(), 2u);
  // Both nodes are roots, so each hangs directly under the new root and neither sits below the
  // other.
  EXPECT_EQ(cycle->children[0]->children.size() + cycle->children[1]->children.size(), 0u);
}

TEST_F(GltfSceneBuilderTest, DeepHierarchiesAreRefusedWhole) {
  // A chain of n nodes is n - 1 levels deep: the first length just meets the limit, the second
  // exceeds it by one, and the third shows that a far longer chain ends in the same exception.
  for (int length : {GltfSceneBuilder::kMaxDepth + 1, GltfSceneBuilder::kMaxDepth + 2, 20000}) {
    SCOPED_TRACE(length);
    std::map<std::string, std::vector<std::string>> chain;
    for (int i = 0; i < length; ++i) {
      chain[std::to_string(i)] = i + 1 < length ? std::vector<std::string>{std::to_string(i + 1)}
                                                : std::vector<std::string>{};
    }
    const Gltf gltf = graph(chain, {"0"});
    if (length == GltfSceneBuilder::kMaxDepth + 1) {
      // kMaxDepth levels below the root: accepted.
      const auto root = build(gltf);
      expectSoundTree(root, gltf, false);
      int depth = 0;
      // Each node has at most one child, so following the first one counts every level.
      for (Node* node = root.get(); !node->children.empty(); node = node->children[0].get())
        ++depth;
      EXPECT_EQ(depth, GltfSceneBuilder::kMaxDepth);
    } else {
      try {
        build(gltf);
        ADD_FAILURE() << "accepted";
      } catch (const GltfSceneBuilderException& error) {
        EXPECT_EQ(std::string(error.what()),
                  "GltfSceneBuilder::build node hierarchy deeper than 1000 levels");
      }
    }
  }
}

TEST_F(GltfSceneBuilderTest, RandomAndMutatedGraphsGiveSoundTrees) {
  // The seed is fixed and the standard defines this generator's sequence, so a failing round can
  // be repeated.
  std::mt19937 random(34);
  // Gives 0 to n - 1. n must not be 0, since the remainder would be undefined.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 400; ++round) {
    // With at most 24 nodes no graph comes near the depth limit, so an exception is always a
    // failure here.
    const int count = 1 + pick(24);
    std::map<std::string, std::vector<std::string>> nodes;
    if (round % 2 == 0) {
      // Random children lists, unknown ids among them.
      for (int i = 0; i < count; ++i) {
        auto& list = nodes[std::to_string(i)];
        // Up to three children. The last three values name no node: with count 5 the draw is 0 to
        // 7, and 5, 6 and 7 are unknown.
        for (int k = pick(4); k > 0; --k) list.push_back(std::to_string(pick(count + 3)));
      }
    } else {
      // A valid tree, then a few mutations: an extra edge, a dropped edge, a renamed child.
      for (int i = 0; i < count; ++i) nodes[std::to_string(i)];
      // Every node takes a parent with a smaller number, node 3 for example one of 0 to 2, so the
      // start is a tree rooted at 0 without cycles.
      for (int i = 1; i < count; ++i) nodes[std::to_string(pick(i))].push_back(std::to_string(i));
      for (int m = 1 + pick(3); m > 0; --m) {
        auto& list = nodes[std::to_string(pick(count))];
        switch (pick(3)) {
          case 0:
            // The id exists, so the new edge can give a child a second parent, make a node its own
            // child or close a cycle.
            list.push_back(std::to_string(pick(count)));
            break;
          case 1:
            // The check for an empty list also keeps pick from being called with 0.
            if (!list.empty()) list.erase(list.begin() + pick(static_cast<int>(list.size())));
            break;
          default:
            // No node has the id "x", so this child becomes unknown and its old subtree loses a
            // parent.
            if (!list.empty()) list[pick(static_cast<int>(list.size()))] = "x";
        }
      }
    }
    std::vector<std::string> roots;
    // None to three roots, possibly repeated; the value `count` names no node.
    for (int k = pick(4); k > 0; --k) roots.push_back(std::to_string(pick(count + 1)));
    const Gltf gltf = graph(nodes, roots);
    SCOPED_TRACE(round);
    std::shared_ptr<Node> root;
    // Declared beforehand because the macro runs its statement in a scope of its own. The result
    // may be null, which the next check accepts.
    ASSERT_NO_THROW(root = build(gltf));
    expectSoundTree(root, gltf, roots.size() > 1);
  }
}

}  // namespace
}  // namespace plimo::renderer
