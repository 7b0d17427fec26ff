/*
 * Casts rays through small node trees and checks which triangles are hit, where, and in what
 * order. Each test builds a unit-style square, wraps it in a mesh shape and a node, and sends a
 * `HitTestVisitor` first to the root and then, if the root admits it, down the tree. The collected
 * hits are read either by distance, which keeps back faces, or as visible hits, which follow
 * culling, drawing order and depth testing. World matrices are set by hand on every node, so
 * moving a parent does not move its children here.
 */
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/scene/HitTest.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::scene {
namespace {

using renderer::ElementStream;
using renderer::IndexStream;
using renderer::LayoutField;
using renderer::RenderData;
using renderer::VertexStream;

// A mesh shape whose geometry was emptied.
class EmptiedMeshShape : public MeshShape {
 public:
  using MeshShape::MeshShape;
  // Drops the inherited geometry after construction, leaving a shape that is present but has
  // nothing to intersect.
  void empty() { renderData_.reset(); }
};

// Ray casting reads CPU-side geometry only: no GL context needed.
class HitTestTest : public ::testing::Test {
 protected:
  // The square (-1, -1)..(1, 1) at z = 0, counter-clockwise seen from +z, as two triangles.
  std::shared_ptr<RenderData> square(std::vector<short> indices = {0, 1, 2, 0, 2, 3},
                                     int components = 3) {
    const std::vector<float> xyz = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    std::vector<float> values;
    for (size_t v = 0; v < 4; ++v) {
      // With two components z is left out of the data and the layout alike, which gives the
      // malformed positions that the exception test needs.
      for (int c = 0; c < components; ++c) values.push_back(xyz[v * 3 + c]);
    }
    return testsupport::makeGeometry(context, 0, values, indices, components);
  }

  std::shared_ptr<MeshShape> mesh(std::shared_ptr<RenderData> data, int order = 0) {
    // Culling, depth testing and double-sidedness stay at the material's defaults unless a test
    // changes them.
    auto shape = std::make_shared<MeshShape>(context, renderer::Config{false, false});
    shape->setRenderData(std::move(data));
    shape->setRenderingOrder(order);
    return shape;
  }

  // Nodes must be owned by a `shared_ptr`, because the visitor takes shared ownership of the node
  // it records; a node on the stack makes it throw. The world matrix is stored as given and is not
  // combined with a parent's.
  static std::shared_ptr<Node> node(std::shared_ptr<IRenderShape> shape,
                                    const glm::mat4& world = glm::mat4(1.0f),
                                    std::vector<std::shared_ptr<Node>> children = {}) {
    auto n = std::make_shared<Node>();
    n->shape = std::move(shape);
    n->worldTransform = world;
    n->children = std::move(children);
    return n;
  }

  HitTestVisitor cast(Node& root, glm::vec3 origin, glm::vec3 direction) {
    HitTestVisitor visitor(logger, origin, direction, glm::vec2(0.0f));
    // `traverse` covers the descendants only, so the root is visited separately. A false result
    // from `visit` means that the whole subtree is to be skipped.
    if (visitor.visit(root)) root.traverse(visitor);
    return visitor;
  }

  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  // Built from the two members above it, so it has to stay declared after them.
  renderer::RenderContext context{glContext, logger};
};

TEST_F(HitTestTest, HitsAreMeasuredInWorldAndPlacedInModelSpace) {
  // The scale applies first, so the square spans -2 to 2 in x and y and lies at z = -2.
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -2.0f)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
  auto root = node(mesh(square()), world);
  auto hits =
      cast(*root, glm::vec3(0.8f, -0.4f, 10.0f), glm::vec3(0.0f, 0.0f, -3.0f)).takeHitsByDistance();
  ASSERT_EQ(hits.size(), 1u);
  const Hit& hit = hits[0];
  // From z = 10 to z = -2 is 12 world units. The direction has length 3, so a distance left in
  // multiples of it would come out as 4.
  EXPECT_FLOAT_EQ(hit.distance, 12.0f);
  // The world hit (0.8, -0.4) divided by the scale of 2 gives the model-space point (0.4, -0.2).
  EXPECT_NEAR(hit.point.x, 0.4f, 1e-6f);
  EXPECT_NEAR(hit.point.y, -0.2f, 1e-6f);
  EXPECT_NEAR(hit.point.z, 0.0f, 1e-6f);
  EXPECT_FALSE(hit.backFacing);
  EXPECT_EQ(hit.node, root);
  EXPECT_EQ(hit.worldMatrix, world);
  EXPECT_EQ(hit.inverseWorldMatrix, glm::inverse(world));
  ASSERT_TRUE(hit.triangleIndex);
  // The diagonal runs along x = y, and a point with x greater than y falls in the first triangle.
  EXPECT_EQ(*hit.triangleIndex, 0);
  EXPECT_EQ(hit.renderData, static_cast<MeshShape&>(*root->shape).getRenderData());
  // The barycentric weights rebuild the point from the triangle (0, 1, 2).
  const glm::vec3 w = *hit.barycentric;
  // For (0.4, -0.2) the weights are 0.3, 0.3 and 0.4: x = -0.3 + 0.3 + 0.4 and y = -0.3 - 0.3 +
  // 0.4.
  const glm::vec3 rebuilt =
      w.x * glm::vec3(-1, -1, 0) + w.y * glm::vec3(1, -1, 0) + w.z * glm::vec3(1, 1, 0);
  EXPECT_NEAR(rebuilt.x, hit.point.x, 1e-6f);
  EXPECT_NEAR(rebuilt.y, hit.point.y, 1e-6f);
  // Depth testing has not been enabled on this material. The last test enables it and gets finite
  // depths.
  EXPECT_TRUE(std::isinf(hit.effectiveDepth));
}

TEST_F(HitTestTest, AShapeWithoutGeometryIsSkippedWithASoftError) {
  testsupport::SoftErrorRecorder softErrors;
  auto emptied = std::make_shared<EmptiedMeshShape>(context, renderer::Config{false, false});
  emptied->empty();
  // The empty shape hangs below a sound one, so the test also shows that the root's hit survives
  // and that the cast ends normally.
  auto root = node(mesh(square()), glm::mat4(1.0f), {node(emptied)});
  auto hits =
      cast(*root, glm::vec3(0.5f, -0.3f, 5.0f), glm::vec3(0.0f, 0.0f, -1.0f)).takeHitsByDistance();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].node, root);
  EXPECT_EQ(softErrors.reports().size(), 1u);
}

TEST_F(HitTestTest, RaysThatMissOrMeetNoTriangle) {
  struct Case {
    const char* what;
    std::vector<short> indices;
    glm::vec3 origin;
    glm::vec3 direction;
    size_t hits;
  };
  // Three indices leave only the half of the square where x is greater than y. The point (0.5,
  // -0.5) lies inside it and (-0.5, 0.5) in the absent half. An index of -1 reads as 65535 when
  // taken as unsigned 16 bits. A hit at distance zero counts; one behind the origin does not. Bad
  // indices cost the triangle, not the cast: nothing is thrown.
  const Case cases[] = {
      {"straight on", {0, 1, 2}, {0.5f, -0.5f, 1}, {0, 0, -1}, 1},
      {"parallel to the plane", {0, 1, 2}, {-5, -0.5f, 0}, {1, 0, 0}, 0},
      {"two equal indices", {0, 1, 1}, {0.5f, -0.5f, 1}, {0, 0, -1}, 0},
      {"index past the vertices", {0, 1, 9}, {0.5f, -0.5f, 1}, {0, 0, -1}, 0},
      {"index past everything", {0, -1, 2}, {0.5f, -0.5f, 1}, {0, 0, -1}, 0},
      {"origin on the surface", {0, 1, 2}, {0.5f, -0.5f, 0}, {0, 0, -1}, 1},
      {"surface behind the origin", {0, 1, 2}, {0.5f, -0.5f, -1}, {0, 0, -1}, 0},
      {"outside the triangle", {0, 1, 2}, {-0.5f, 0.5f, 1}, {0, 0, -1}, 0},
  };
  for (const Case& c : cases) {
    auto root = node(mesh(square(c.indices)));
    EXPECT_EQ(cast(*root, c.origin, c.direction).takeHitsByDistance().size(), c.hits) << c.what;
  }
}

TEST_F(HitTestTest, LinesAndPositionlessGeometryHaveNoTriangles) {
  auto lines = square({0, 1, 1, 2});
  lines->primitiveType = 3;
  auto shape = mesh(square());
  ElementStream::ElementLayout normalsOnly;
  normalsOnly.add(VertexStream::NormalField());
  ElementStream::ElementLayout indexLayout;
  indexLayout.add(IndexStream::IndexField());
  // This layout carries normals but no positions. The visitor has to pass over such data quietly,
  // since an exception out of `cast` would fail the test.
  auto positionless = std::make_shared<RenderData>(context, normalsOnly, indexLayout, false, 0);
  for (auto data : {lines, positionless}) {
    auto root = node(mesh(data));
    EXPECT_TRUE(cast(*root, {0, 0, 1}, {0, 0, -1}).takeHitsByDistance().empty());
  }
}

TEST_F(HitTestTest, HiddenAndCollapsingNodesSkipTheirSubtrees) {
  auto child = node(mesh(square()));
  // A node without a shape is only a group: it gives no hit itself, but its children are still
  // reached.
  auto root = node(nullptr, glm::mat4(1.0f), {child});
  EXPECT_EQ(cast(*root, {0.5f, -0.5f, 1}, {0, 0, -1}).takeHitsByDistance().size(), 1u);

  // The child's own flag stays true, so the empty result comes from the parent alone.
  root->visible = false;
  EXPECT_TRUE(cast(*root, {0.5f, -0.5f, 1}, {0, 0, -1}).takeHitsByDistance().empty());

  root->visible = true;
  // The inverse of this matrix scales by only 5e-7, and the visitor gives up on the node. The
  // child keeps its identity matrix and would be hit, so this shows that the descent stops too.
  root->worldTransform = glm::scale(glm::mat4(1.0f), glm::vec3(2e6f));
  EXPECT_TRUE(cast(*root, {0.5f, -0.5f, 1}, {0, 0, -1}).takeHitsByDistance().empty());
}

TEST_F(HitTestTest, BrokenGeometryThrowsAndKeepsEarlierHits) {
  // The root's square is sound; the child's positions have two components, which the visitor
  // rejects with an exception instead of a soft error.
  auto root = node(mesh(square()), glm::mat4(1.0f), {node(mesh(square({0, 1, 2}, 2)))});
  // The visitor is driven by hand because `cast` would lose it, and the hits gathered so far, when
  // the exception passes through.
  HitTestVisitor visitor(logger, {0.5f, -0.5f, 1}, {0, 0, -1}, glm::vec2(0.0f));
  ASSERT_TRUE(visitor.visit(*root));
  EXPECT_THROW(root->traverse(visitor), InvariantException);
  EXPECT_EQ(visitor.takeHitsByDistance().size(), 1u);

  // No `shared_ptr` owns this node, so asking it for shared ownership of itself throws
  // `std::bad_weak_ptr`.
  Node unowned;
  unowned.shape = mesh(square());
  EXPECT_THROW(visitor.visit(unowned), std::bad_weak_ptr);
}

TEST_F(HitTestTest, BackFacesOfSingleSidedShapesAreNotVisible) {
  auto shape = mesh(square());
  shape->getMaterial()->setDoubleSided(false);
  // With 0 the back faces are culled, with 1 the front faces, as the two halves of this test show.
  // The square is counter-clockwise seen from +z, so a ray from z = -1 meets its back.
  shape->getMaterial()->setCullFace(0);
  auto root = node(shape);
  auto fromBehind = cast(*root, {0.5f, -0.5f, -1}, {0, 0, 1});
  // The list by distance ignores culling: it keeps the back face and only marks it.
  auto all = fromBehind.takeHitsByDistance();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].backFacing);
  EXPECT_TRUE(cast(*root, {0.5f, -0.5f, -1}, {0, 0, 1}).takeVisibleHits().empty());
  EXPECT_EQ(cast(*root, {0.5f, -0.5f, 1}, {0, 0, -1}).takeVisibleHits().size(), 1u);

  // Front culling keeps only the back.
  shape->getMaterial()->setCullFace(1);
  EXPECT_TRUE(cast(*root, {0.5f, -0.5f, 1}, {0, 0, -1}).takeVisibleHits().empty());
  EXPECT_EQ(cast(*root, {0.5f, -0.5f, -1}, {0, 0, 1}).takeVisibleHits().size(), 1u);
}

TEST_F(HitTestTest, VisibleOrderFollowsDrawOrderAndDepthTesting) {
  // The near square gets rendering order 0 and the far one 1, so draw order and distance disagree
  // and each can be told from the other.
  auto nearShape = mesh(square(), 0);
  auto farShape = mesh(square(), 1);
  auto nearNode = node(nearShape, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 1)));
  auto farNode = node(farShape);
  auto root = node(nullptr, glm::mat4(1.0f), {nearNode, farNode});
  const glm::vec3 origin(0.5f, -0.5f, 5);
  const glm::vec3 down(0, 0, -1);

  auto byDistance = cast(*root, origin, down).takeHitsByDistance();
  ASSERT_EQ(byDistance.size(), 2u);
  EXPECT_EQ(byDistance[0].node, nearNode);

  // Depth test off: the later draw covers the earlier one, however far away.
  auto visible = cast(*root, origin, down).takeVisibleHits();
  ASSERT_EQ(visible.size(), 2u);
  // The first visible hit is the one on top, that is, the surface drawn last.
  EXPECT_EQ(visible[0].node, farNode);
  EXPECT_EQ(visible[1].node, nearNode);

  // Depth test on: the nearer surface wins although it is drawn first.
  nearShape->getMaterial()->setDepthTestEnabled(true);
  farShape->getMaterial()->setDepthTestEnabled(true);
  visible = cast(*root, origin, down).takeVisibleHits();
  ASSERT_EQ(visible.size(), 2u);
  EXPECT_EQ(visible[0].node, nearNode);
  // From z = 5 the squares at z = 1 and z = 0 are 4 and 5 away; with depth testing on, these
  // distances decide the order.
  EXPECT_FLOAT_EQ(visible[0].effectiveDepth, 4.0f);
  EXPECT_FLOAT_EQ(visible[1].effectiveDepth, 5.0f);
}

}  // namespace
}  // namespace plimo::scene
