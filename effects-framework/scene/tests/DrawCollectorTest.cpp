/*
 * Builds small node trees, collects them into draw elements and checks which shapes come out, in
 * what order and with what matrices and render parameters. collect() offers the root to the
 * collector, lets it traverse the tree if the root was accepted, and then takes the elements out.
 * Tests compare raw shape pointers, so both identity and order count. Sort key and parameter tests
 * skip the tree and resolve one shape directly, through its layer, its material and the defaults.
 */
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/scene/DrawCollector.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::scene {
namespace {

using renderer::RenderLayer;

// Construction and resolution need no GL context.
class DrawCollectorTest : public ::testing::Test {
 protected:
  std::shared_ptr<MeshShape> mesh(int order = 0) {
    auto shape = std::make_shared<MeshShape>(context, renderer::Config{false, false});
    shape->setRenderingOrder(order);
    return shape;
  }

  // A null shape is allowed and makes a pure grouping node. The defaults give a visible leaf in
  // the main pass, so a test spells out only what it varies.
  static std::shared_ptr<Node> node(std::shared_ptr<IRenderShape> shape,
                                    std::vector<std::shared_ptr<Node>> children = {},
                                    bool visible = true, RenderPass pass = kMainPass) {
    auto n = std::make_shared<Node>();
    n->shape = std::move(shape);
    n->children = std::move(children);
    n->visible = visible;
    n->renderPass = pass;
    return n;
  }

  // The root is visited by hand because traverse() starts below it; without that call the root's
  // own shape would be missing. A refused root ends the walk before its children are reached. The
  // second grab must be empty, which shows that grabbing hands the elements over instead of
  // copying them.
  std::vector<DrawElement> collect(Node& root, RenderPass pass = kMainPass) {
    DrawCollector collector(view, pass);
    if (collector.visit(root)) root.traverse(collector);
    auto elements = collector.grabDrawElements();
    EXPECT_TRUE(collector.grabDrawElements().empty());
    return elements;
  }

  // The pointers don't own the shapes, so the caller's shared pointers must outlive the
  // comparison.
  static std::vector<IRenderShape*> shapesOf(const std::vector<DrawElement>& elements) {
    std::vector<IRenderShape*> shapes;
    for (const DrawElement& e : elements) shapes.push_back(e.shape.get());
    return shapes;
  }

  // Order matters here: the context is built from glContext and logger, so both must be declared
  // before it.
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  renderer::RenderContext context{glContext, logger};
  ViewParams view;
};

// Visibility cuts off a whole subtree, while a different pass or a hidden layer drops just the
// node's own shape and the walk goes on below it.
TEST_F(DrawCollectorTest, VisibilityPassAndHiddenLayersDecideWhatIsCollected) {
  auto a = mesh();
  auto hiddenChild = mesh();
  auto otherPass = mesh();
  auto underOtherPass = mesh();
  auto hiddenLayer = mesh();
  auto underHiddenLayer = mesh();
  auto layer = std::make_shared<RenderLayer>();
  layer->setHidden(true);
  hiddenLayer->setRenderLayer(layer);

  auto root = node(a, {
                          node(nullptr, {node(hiddenChild, {}, true, kPostProcessPass)}, false),
                          node(otherPass, {node(underOtherPass)}, true, kRefractionPass),
                          node(hiddenLayer, {node(underHiddenLayer)}),
                      });
  // In the main pass, otherPass and hiddenLayer are left out but their children are kept. The list
  // follows the order of the children under the root.
  EXPECT_EQ(shapesOf(collect(*root)),
            (std::vector<IRenderShape*>{a.get(), underOtherPass.get(), underHiddenLayer.get()}));
  // The root belongs to the main pass, yet its refraction child is still found, so a pass mismatch
  // doesn't stop the descent.
  EXPECT_EQ(shapesOf(collect(*root, kRefractionPass)),
            (std::vector<IRenderShape*>{otherPass.get()}));
  // A hidden node hides even children of the collected pass.
  EXPECT_TRUE(collect(*root, kPostProcessPass).empty());
  // A hidden root yields nothing at all.
  root->visible = false;
  EXPECT_TRUE(collect(*root).empty());
}

TEST_F(DrawCollectorTest, ElementsCarryTheNodeTransformAndTheViewAtCollection) {
  view.setInputSize(720, 1280);
  view.setOutputSize(720, 1280);
  view.setFocalPlaneHeight(480);
  view.setFieldOfViewRadians(0.8f);
  auto root = node(mesh());
  // A transform other than identity, so an element that lost its model matrix would fail the
  // comparisons below.
  root->worldTransform = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  const auto elements = collect(*root);
  // Must be an assertion that stops the test, because the next line indexes the first element.
  ASSERT_EQ(elements.size(), 1u);
  const TransformParams& t = elements[0].transform;
  EXPECT_EQ(t.modelMatrix(), root->worldTransform);
  EXPECT_EQ(t.viewMatrix(), view.viewMatrix());
  EXPECT_EQ(t.projectionMatrix(), view.projectionMatrix());
  EXPECT_EQ(t.modelViewProjectionMatrix(),
            view.projectionMatrix() * view.viewMatrix() * root->worldTransform);
}

// The layer's order replaces the shape's and is not added to it: shape 5 with layer -2 gives -2,
// not 3. Negative keys are valid.
TEST_F(DrawCollectorTest, SortKeysComeFromTheLayerElseTheShape) {
  struct Case {
    int shapeOrder;
    std::optional<int> layerOrder;
    int expected;
  };
  for (const Case& c :
       {Case{0, std::nullopt, 0}, Case{5, std::nullopt, 5}, Case{5, -2, -2}, Case{0, 7, 7}}) {
    auto shape = mesh(c.shapeOrder);
    // Without a layer order no layer is attached at all, so those cases exercise the fallback to
    // the shape.
    if (c.layerOrder) {
      auto layer = std::make_shared<RenderLayer>();
      layer->setRenderingOrder(*c.layerOrder);
      shape->setRenderLayer(layer);
    }
    EXPECT_EQ(resolveRenderParams(*shape).getSortKey(), c.expected);
  }
}

TEST_F(DrawCollectorTest, SortingIsStableByKey) {
  auto k2 = mesh(2);
  auto k1a = mesh(1);
  auto k0 = mesh(0);
  auto k1b = mesh(1);
  auto k_1 = mesh(-1);
  // Collection goes parent first, then each child with its subtree, which gives the keys 2, 1, 0,
  // 1, -1.
  auto root = node(k2, {node(k1a, {node(k0)}), node(k1b), node(k_1)});
  auto elements = collect(*root);
  EXPECT_EQ(shapesOf(elements),
            (std::vector<IRenderShape*>{k2.get(), k1a.get(), k0.get(), k1b.get(), k_1.get()}));
  // Sorting yields -1, 0, 1, 1, 2. The two shapes with key 1 must stay in collection order, k1a
  // before k1b, so an unstable sort could break this.
  sortDrawElements(elements);
  EXPECT_EQ(shapesOf(elements),
            (std::vector<IRenderShape*>{k_1.get(), k0.get(), k1a.get(), k1b.get(), k2.get()}));
}

TEST_F(DrawCollectorTest, LayerOverridesMaterialAndMaterialOverridesDefaults) {
  auto shape = mesh();
  const renderer::RenderParams fresh = resolveRenderParams(*shape).getRenderParams();
  EXPECT_FALSE(fresh.hidden);
  EXPECT_TRUE(fresh.doubleSided);
  EXPECT_EQ(fresh.alpha, 1.0f);
  EXPECT_FALSE(fresh.depthTest);
  EXPECT_TRUE(fresh.depthWrite);
  EXPECT_EQ(fresh.cullFace, 0);

  auto& material = *shape->getMaterial();
  // Each material value is the opposite of, or differs from, the default checked above, so a value
  // that isn't carried over shows up.
  material.setCullFace(1);
  material.setDoubleSided(false);
  material.setDepthTestEnabled(true);
  material.setDepthWriteEnabled(false);
  material.setOpacity(0.25f);
  auto layer = std::make_shared<RenderLayer>();
  // The layer puts back two default values over the material's. Cull face 0 is thus an explicit
  // override, not a sign for "unset"; what the layer leaves unset still comes from the material.
  layer->setDepthWrite(true);
  layer->setCullFace(0);
  shape->setRenderLayer(layer);
  const renderer::RenderParams p = resolveRenderParams(*shape).getRenderParams();
  EXPECT_EQ(p.cullFace, 0);
  EXPECT_FALSE(p.doubleSided);
  EXPECT_TRUE(p.depthTest);
  EXPECT_TRUE(p.depthWrite);
  EXPECT_EQ(p.alpha, 0.25f);
  EXPECT_FALSE(p.hidden);
}

// A composite without children resolves to the defaults and key 0. With two children, the opacity
// 0.5 comes from the first and the key 9 from the second; the keys are not summed to 12.
TEST_F(DrawCollectorTest, CompositesResolveChildByChild) {
  MultiRenderShape empty;
  const RenderParamsVisitor none = resolveRenderParams(empty);
  EXPECT_EQ(none.getSortKey(), 0);
  EXPECT_TRUE(none.getRenderParams().doubleSided);

  auto first = mesh(3);
  first->getMaterial()->setOpacity(0.5f);
  auto second = mesh(9);
  second->setMaterial(nullptr);  // no material: keeps what the first child left
  MultiRenderShape composite;
  composite.addRenderShape(first);
  composite.addRenderShape(second);
  const RenderParamsVisitor both = resolveRenderParams(composite);
  EXPECT_EQ(both.getRenderParams().alpha, 0.5f);
  EXPECT_EQ(both.getSortKey(), 9);
}

}  // namespace
}  // namespace plimo::scene
