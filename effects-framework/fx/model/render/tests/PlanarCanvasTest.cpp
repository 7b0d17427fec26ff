// The planar canvas of a screen plane, read from a document and laid out on a 720 x 1280 output:
// frames worked out by hand, the flex element kinds, images, texts and dynamic texts.
#include <GLES2/gl2.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/fx/model/render/sync/PlanarSynchronizers.h"
#include "effects-framework/fx/model/render/sync/PlanarTextSynchronizer.h"
#include "effects-framework/fx/model/render/tests/RenderGraphFixture.h"
#include "effects-framework/renderer/shader/MaterialInputs.h"
#include "effects-framework/scene/ui/Layout.h"
#include "effects-framework/scene/ui/text/GlyphAtlas.h"
#include "testing/gl/Pixels.h"

namespace plimo::fx::model {
namespace {

using PlanarCanvasTest = testing::RenderGraphTest;

// Returns a complete dimension object, meant to be spliced in after a key without quotes.
// std::to_string writes six decimals, so px(1.5f) carries the value 1.500000.
std::string px(float value) {
  return R"({"modelName": "dimen", "value": )" + std::to_string(value) + R"(, "unit": "px"})";
}

// The sizes are chosen so that the frames can be worked out by hand. Two items with flexGrow 1
// share a 300 px container, and "nested" puts a container inside that container. The text has a
// placeholder with a fallback after the bar, so its content depends on the weather service.
std::string canvasDocument() {
  return std::string(R"({"version": 16, "modelName": "document", "children": [
  {"modelName": "scene", "identifier": "root", "children": [
    {"modelName": "screenPlane", "identifier": "screen", "planarObjects": [
      {"modelName": "div", "identifier": "div", "width": )") +
         px(100) + R"(, "height": )" + px(50) + R"(, "xOffset": )" + px(10) + R"(},
      {"modelName": "image", "identifier": "image", "horizontalAlignment": "center",
       "width": {"modelName": "dimen", "value": 50, "unit": "percent"}, "height": )" +
         px(100) + R"(},
      {"modelName": "flexContainer", "identifier": "flex", "width": )" +
         px(300) + R"(, "height": )" + px(100) + R"(, "children": [
        {"modelName": "flexItem", "identifier": "one", "flexGrow": 1, "children": [
          {"modelName": "image", "identifier": "inner"}]},
        {"modelName": "flexItem", "identifier": "two", "flexGrow": 1},
        {"modelName": "flexContainer", "identifier": "nested"}]},
      {"modelName": "planarText", "identifier": "text", "text": "Hi ${WEATHER[temperaturevalue]|--}",
       "isDynamicText": true, "color": 16744448, "width": )" +
         px(200) + R"(, "height": )" + px(40) + R"(}]}]}]})";
}

// Each test starts from the same document, already synchronised once. The helpers go from an
// identifier to the model object, then to its synchronizer's node, then to the node's layout
// frame.
class Canvas : public PlanarCanvasTest {
 protected:
  void SetUp() override {
    PlanarCanvasTest::SetUp();
    // The fake service goes into services_ before build(), because build() hands services_ to the
    // synchroniser. The test keeps its own pointer to change the answers later.
    weather_ = std::make_shared<fxtest::FakeWeatherService>();
    services_->weatherService = weather_;
    const std::string json = canvasDocument();
    build(json.c_str());
    // One frame runs before any test body, since nodeOf() and frameOf() read what synchronisation
    // has left on the model objects.
    frame();
    // The cast is unchecked, so "screen" must stay a screenPlane in the document. The pointer
    // refers into document_ and dangles once build() replaces it.
    screen_ = &static_cast<const ScreenPlane&>(object("screen"));
  }

  // Searches the tree with a stack of child lists instead of recursion, so nested objects such as
  // "inner" (flex, then "one", then "inner") are found too. Identifiers should be unique in the
  // document: the first match met ends the search. An unknown identifier throws, so callers need
  // no null check.
  const PlanarObject& planar(const std::string& id) const {
    std::vector<const ModelCollection<PlanarObject>*> pending = {&screen_->planarObjects};
    while (!pending.empty()) {
      const ModelCollection<PlanarObject>* list = pending.back();
      pending.pop_back();
      for (const auto& o : *list) {
        if (o->identifier == id) return *o;
        // A pointer to the child list is enough, as nothing alters the model during the search.
        pending.push_back(&o->children);
      }
    }
    throw std::logic_error("no planar object " + id);
  }
  // Requires an object that has a synchronizer and a node. An object left out of the canvas has no
  // synchronizer and must not be asked for here.
  scene::Node& nodeOf(const std::string& id) const {
    return *planar(id).attachments.synchronizer->getNode().get();
  }
  math::Box2 frameOf(const std::string& id) const {
    std::optional<math::Box2> box = scene::layoutFrame(nodeOf(id));
    // A node without a layout frame gives a box of -1 on each edge. None of the expected frames
    // has such an edge, so the comparison fails with a readable message instead of reading an
    // empty optional.
    return box.value_or(math::Box2{-1, -1, -1, -1});
  }

  std::shared_ptr<fxtest::FakeWeatherService> weather_;
  const ScreenPlane* screen_ = nullptr;
};

// Takes edges, not a position and a size. The checks are non-fatal, so one run reports all the
// wrong edges of a box, each labelled with the object's name.
void expectBox(const math::Box2& box, float minX, float minY, float maxX, float maxY,
               const char* what) {
  EXPECT_FLOAT_EQ(box.minX, minX) << what;
  EXPECT_FLOAT_EQ(box.minY, minY) << what;
  EXPECT_FLOAT_EQ(box.maxX, maxX) << what;
  EXPECT_FLOAT_EQ(box.maxY, maxY) << what;
}

TEST_F(Canvas, FramesOnAPortraitOutput) {
  // The offset of 10 moves the whole box: 10 + 100 = 110 on the right.
  expectBox(frameOf("div"), 10, 0, 110, 50, "div");
  // Half of the 720 output is 360, and centring leaves (720 - 360) / 2 = 180 on the left, so the
  // box runs from 180 to 540. Its top is 0, like the div's: siblings on the plane are not stacked.
  expectBox(frameOf("image"), 180, 0, 540, 100, "image");
  expectBox(frameOf("flex"), 0, 0, 300, 100, "flex");
  // Both growing items take half of the 300 px, 150 each, which leaves no width for "nested". With
  // no height of their own they fill the container's 100.
  expectBox(frameOf("one"), 0, 0, 150, 100, "one");
  expectBox(frameOf("two"), 150, 0, 300, 100, "two");
  expectBox(frameOf("text"), 0, 0, 200, 40, "text");
}

TEST_F(Canvas, FlexElementsFollowTheirParent) {
  EXPECT_NE(dynamic_cast<scene::FlexContainerLayoutElement*>(nodeOf("flex").layoutElement.get()),
            nullptr);
  // "nested" is a container by its model name, yet it gets an item element because its parent is a
  // flex container. The parent decides the kind of element.
  EXPECT_NE(dynamic_cast<scene::FlexItemLayoutElement*>(nodeOf("nested").layoutElement.get()),
            nullptr);
  EXPECT_NE(dynamic_cast<scene::FlexItemLayoutElement*>(nodeOf("one").layoutElement.get()),
            nullptr);
}

TEST_F(Canvas, ImagesRebuildsAndRenderOrder) {
  auto& quad = static_cast<scene::TexturedQuadShape&>(*nodeOf("image").shape);
  // The image names no material, so its quad must use the mapping's default material for the same
  // config.
  EXPECT_EQ(quad.getMaterial(), synchroniser_->getMaterialMapping()->getDefaultMaterial(config_));

  auto* root = static_cast<LayoutRootSynchronizer*>(screen_->attachments.synchronizer.get());
  // Addresses are noted before the rebuild so that reuse of the synchronizer and of the node can
  // be told from a new pair.
  const ISynchronizer* divSync = planar("div").attachments.synchronizer.get();
  scene::Node* divNode = &nodeOf("div");
  root->rebuild();
  EXPECT_EQ(planar("div").attachments.synchronizer.get(), divSync);
  EXPECT_EQ(&nodeOf("div"), divNode);
  // The way back, from a node to its model object, must still work after the rebuild.
  EXPECT_EQ(root->findObject(divNode).get(), &planar("div"));

  root->setRenderOrder(7);
  EXPECT_EQ(quad.getRenderingOrder(), 7);
  // "inner" sits two levels down, in an item of the flex container, so this shows that the order
  // is passed down the tree and not just to direct children.
  EXPECT_EQ(static_cast<scene::TexturedQuadShape&>(*nodeOf("inner").shape).getRenderingOrder(), 7);
}

TEST_F(Canvas, ATextWithoutMaterialIsDrawnInItsColour) {
  auto* text = static_cast<PlanarTextSynchronizer*>(planar("text").attachments.synchronizer.get());
  const std::shared_ptr<renderer::Material>& material = text->getShape()->getMaterial();
  ASSERT_NE(material, nullptr);
  const renderer::ConstantColorInput* colour = nullptr;
  for (const auto& [name, input] : material->getShader()->getVariables()) {
    // The cast gives null for an input of another kind, so the assertion below covers both a
    // missing "base" and one that is not a constant colour.
    if (name == "base") colour = dynamic_cast<const renderer::ConstantColorInput*>(input.get());
  }
  ASSERT_NE(colour, nullptr);
  EXPECT_FLOAT_EQ(colour->red(), 1.0f);
  // 16744448 is 0xFF8000: red 255, green 128, blue 0.
  EXPECT_FLOAT_EQ(colour->green(), 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(colour->blue(), 0.0f);
  EXPECT_FLOAT_EQ(colour->alpha(), 1.0f);
}

TEST_F(Canvas, DynamicTextsFollowTheirKeysOnly) {
  auto* text = static_cast<PlanarTextSynchronizer*>(planar("text").attachments.synchronizer.get());
  // Only differences from this count matter, as the set-up frame may have laid the text out
  // already.
  const int before = text->layoutCount();
  frame();
  EXPECT_EQ(text->layoutCount(), before);  // nothing changed
  weather_->answers["temperaturevalue"] = "21";
  frame();  // refresh names WEATHER; the text runs in the next frame's controller run
  frame();
  EXPECT_EQ(text->layoutCount(), before + 1);
  // The text refers to WEATHER alone, so a change signalled for DATE must not cost a layout.
  synchroniser_->getDynamicTextSource()->changed.emit("DATE");
  frame();
  EXPECT_EQ(text->layoutCount(), before + 1);
  // Swapping the output's sides is a reason for a new layout although the text's content stays the
  // same.
  view_.setOutputSize(1280, 720);
  frame();
  EXPECT_EQ(text->layoutCount(), before + 2);
}

// The text's colour 0x00FF8000 has a zero alpha byte: it is drawn opaque all the same.
TEST_F(PlanarCanvasTest, ATextWithoutMaterialDrawsItsColourOpaque) {
  build((std::string(R"({"version": 16, "modelName": "document", "children": [
    {"modelName": "scene", "identifier": "root", "children": [
      {"modelName": "screenPlane", "identifier": "screen", "planarObjects": [
        {"modelName": "planarText", "identifier": "text", "text": "I", "color": 16744448,
         "fontSize": )") +
         px(1.5f) + R"(, "width": )" + px(2) + R"(, "height": )" + px(2) + R"(}]}]}]})")
            .c_str());
  frame();
  const auto& screen = static_cast<const ScreenPlane&>(object("screen"));
  auto* text =
      static_cast<PlanarTextSynchronizer*>(screen.planarObjects[0]->attachments.synchronizer.get());
  ASSERT_NE(text, nullptr);
  testsupport::OffscreenTarget target(64, 64);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  scene::ViewParams view;
  scene::TransformParams transform;
  // The text box is 2 by 2, so a shift of -1 takes a range of 0 to 2 to -1 to 1, the extent of
  // clip space.
  transform.setModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(-1.0f, -1.0f, 0.0f)));
  const renderer::RenderParams renderParams;
  const scene::DrawParams params(view, transform, renderParams, scene::kMainPass);
  // Two draws are needed. The first only requests the glyph, run() carries out the queued
  // rasterisation, update() brings the result into the atlas, and the second draw can then show
  // it.
  text->getShape()->draw(params);  // asks the atlas for the glyph
  executor_->run();
  synchroniser_->getSyncController()->getGlyphAtlas()->update();
  text->getShape()->draw(params);
  ASSERT_GT(text->getShape()->getIndexCount(), 0);
  testsupport::Rgba brightest{0, 0, 0, 0};
  for (const testsupport::Rgba& pixel : testsupport::readPixels(0, 0, 64, 64)) {
    // Edge pixels of the glyph mix with the blue background. The pixel with the most red is the
    // one best covered, so it shows the text's own colour.
    if (pixel.r > brightest.r) brightest = pixel;
  }
  EXPECT_GT(brightest.r, 240) << brightest;
  EXPECT_NEAR(brightest.g, 128, 12) << brightest;
  EXPECT_LT(brightest.b, 16) << brightest;
  EXPECT_EQ(brightest.a, 255) << brightest;
}

// Documents can hold a flex item outside any flex container: it is left out with one soft error,
// and the rest of the canvas is laid out.
TEST_F(PlanarCanvasTest, AFlexItemUnderAPlainParentIsLeftOut) {
  build(R"({"version": 16, "modelName": "document", "children": [
    {"modelName": "scene", "identifier": "root", "children": [
      {"modelName": "screenPlane", "identifier": "screen", "planarObjects": [
        {"modelName": "flexItem", "identifier": "stray"},
        {"modelName": "div", "identifier": "kept"}]}]}]})");
  // Counted after build(), so that only errors raised by the frames are compared.
  const size_t before = soft_.count();
  EXPECT_NO_THROW(frame());
  // The second frame must not report the stray item again: the count below allows one error for
  // both frames.
  EXPECT_NO_THROW(frame());
  const auto& screen = static_cast<const ScreenPlane&>(object("screen"));
  // The document's list is untouched, so the stray item is still at index 0; it merely gets no
  // synchronizer.
  const auto& stray = *screen.planarObjects[0];
  const auto& kept = *screen.planarObjects[1];
  EXPECT_EQ(stray.attachments.synchronizer, nullptr);
  ASSERT_NE(kept.attachments.synchronizer, nullptr);
  EXPECT_EQ(soft_.count(), before + 1);
  EXPECT_EQ(object("screen").attachments.synchronizer->getNode()->children.size(), 1u);
}

}  // namespace
}  // namespace plimo::fx::model
