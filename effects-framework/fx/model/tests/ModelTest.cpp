/*
 * Pins the behaviour of the plain model structs without scripting or reflection: default values,
 * copy and move of scene objects, identifier search, visitor dispatch and the generated
 * placeholder image. Objects are built by hand, mostly through the object() helper, then changed
 * or visited and compared field by field. Scene children are held by shared pointer, so several
 * tests compare addresses to tell a shared child from a copied one. Small visitor subclasses
 * record what reached them in a vector, which is compared with the full expected sequence.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/PlaceholderImage.h"
#include "effects-framework/fx/model/render/sync/Changes.h"
#include "effects-framework/fx/model/tests/ModelTestSupport.h"

namespace plimo::fx::model {
namespace {

// Returns a pointer of the concrete type T, not of a base, so callers can compare it with search
// results or call accept() on exactly that class.
template <typename T = SceneObject>
std::shared_ptr<T> object(const std::string& identifier) {
  auto result = std::make_shared<T>();
  result->identifier = identifier;
  return result;
}

TEST(ModelDefaults, MatchTheDocumentFormat) {
  Document document;
  EXPECT_FLOAT_EQ(document.cameraNear, 10);
  EXPECT_FLOAT_EQ(document.cameraFar, 50000);
  EXPECT_EQ(document.minimumSupportedNumberOfFaces, 1);
  EXPECT_EQ(document.maximumSupportedNumberOfFaces, 1);
  EXPECT_TRUE(document.script.needsFaceTracker);

  HighPolyFace face;
  EXPECT_EQ(face.indicesType, HighPolyFace::IndicesType::WithoutMouth);
  EXPECT_EQ(face.renderPass, HighPolyFace::RenderPass::Main);
  EXPECT_EQ(face.faceDistortionMode, HighPolyFace::FaceDistortionMode::Vertex);
  EXPECT_DOUBLE_EQ(face.faceDistortionStrength, 1.0);

  PlanarFlexContainer flex;
  EXPECT_EQ(flex.flexDirection, FlexDirection::Row);
  EXPECT_EQ(flex.flexWrap, FlexWrap::NoWrap);
  EXPECT_EQ(flex.justifyContent, JustifyContent::FlexStart);
  EXPECT_EQ(flex.alignItems, FlexAlign::Stretch);
  EXPECT_EQ(flex.alignContent, FlexAlign::Stretch);
  EXPECT_FALSE(flex.minWidth.hasValue() || flex.maxHeight.hasValue() || flex.align.hasValue() ||
               flex.flexGrow.hasValue() || flex.flexBasis.hasValue());

  PlanarText text;
  EXPECT_EQ(text.fontSize, Dimen(10, Dimen::Unit::Px));
  EXPECT_FALSE(text.lineSpacing.hasValue());
  EXPECT_FALSE(text.maxLines.hasValue());
  EXPECT_EQ(text.scalingOption, ScalingOption::Ignore);

  SequenceTexture sequence;
  EXPECT_TRUE(sequence.loop);
  EXPECT_EQ(sequence.currentFrame, -1);

  // The unit takes part in equality even at zero: 0 px equals a default Dimen, but 0 px and 0 dp
  // differ.
  EXPECT_EQ(Dimen(0, Dimen::Unit::Px), Dimen());
  EXPECT_NE(Dimen(0, Dimen::Unit::Px), Dimen(0, Dimen::Unit::Dp));
}

class Synchronizer : public ISynchronizer {
 public:
  void synchronize() override {}
  const shared_ref<scene::Node>& getNode() const override { return node_; }

 private:
  shared_ref<scene::Node> node_{std::make_shared<scene::Node>()};
};

TEST(SceneObjects, CopySharesChildrenAndDropsAttachments) {
  SceneObject original;
  original.identifier = "root";
  original.attachments.synchronizer = std::make_shared<Synchronizer>();
  auto a = object("a");
  auto b = object("b");
  original.children.push_back(a);
  original.children.push_back(b);

  // The child list is copied but its pointers are shared: copy.children[0] is the same object as
  // a. The synchronizer belongs to one object, so the copy starts with none and the original keeps
  // its own.
  SceneObject copy(original);
  EXPECT_EQ(copy.identifier, "root");
  EXPECT_EQ(copy.attachments.synchronizer, nullptr);
  EXPECT_NE(original.attachments.synchronizer, nullptr);
  ASSERT_EQ(copy.children.size(), 2u);
  EXPECT_EQ(copy.children[0], a);
  // remove() takes the raw address. Shrinking the copy's list from 2 to 1 must leave the
  // original's at 2, which shows that the lists themselves are separate.
  copy.children.remove(a.get());
  EXPECT_EQ(copy.children.size(), 1u);
  EXPECT_EQ(original.children.size(), 2u);
  EXPECT_EQ(original.children[0], a);
}

TEST(SceneObjects, MoveTakesStringsAndChildren) {
  Plane source;
  source.identifier = "p";
  source.layerIdentifier = "l";
  source.hidden = true;
  source.textureWidth = 3;
  source.attachments.synchronizer = std::make_shared<Synchronizer>();
  source.children.push_back(object("c"));

  Plane moved(std::move(source));
  EXPECT_EQ(moved.identifier, "p");
  EXPECT_EQ(moved.layerIdentifier, "l");
  EXPECT_TRUE(moved.hidden);
  EXPECT_DOUBLE_EQ(moved.textureWidth, 3);
  EXPECT_EQ(moved.children.size(), 1u);
  EXPECT_EQ(moved.attachments.synchronizer, nullptr);
  // Reading the source after the move is deliberate: the model promises empty strings and children
  // here, while the standard leaves a moved-from std::string unspecified. The synchronizer ends up
  // on neither side.
  EXPECT_TRUE(source.identifier.empty());
  EXPECT_TRUE(source.children.empty());
  EXPECT_EQ(source.attachments.synchronizer, nullptr);

  // Move assignment swaps strings and children, copies the rest, keeps the subscribers.
  SceneObject left;
  left.identifier = "left";
  auto subscription = left.attachments.propertyChanged.subscribe([](int32_t) {});
  left.attachments.synchronizer = std::make_shared<Synchronizer>();
  SceneObject right;
  right.identifier = "right";
  right.rendering_order = 9;
  right.children.push_back(object("rc"));
  left = std::move(right);
  EXPECT_EQ(left.identifier, "right");
  EXPECT_EQ(left.rendering_order, 9);
  EXPECT_EQ(left.children.size(), 1u);
  EXPECT_EQ(left.attachments.propertyChanged.size(), 1u);
  // The two attachments are treated differently: the subscriber count stays 1, while the
  // synchronizer set on left before the assignment is gone.
  EXPECT_EQ(left.attachments.synchronizer, nullptr);
  // The swap is visible from the other side: right now holds left's old identifier and its empty
  // child list.
  EXPECT_EQ(right.identifier, "left");
  EXPECT_TRUE(right.children.empty());
}

TEST(SceneObjects, FindByIdentifierSearchesTheWholeSubtree) {
  SceneObject root;
  root.identifier = "root";
  auto a = object("a");
  auto deep = object<Mesh>("deep");
  auto a1 = object("a1");
  a1->children.push_back(deep);
  a->children.push_back(a1);
  root.children.push_back(a);
  root.children.push_back(object("b"));

  // The search starts with the object itself, then goes down: "deep" is found three levels below,
  // through a and a1. Identifiers must match whole, so "dee" does not find "deep".
  EXPECT_EQ(root.findByIdentifier("root"), &root);
  EXPECT_EQ(root.findByIdentifier("deep"), deep.get());
  EXPECT_EQ(root.findByIdentifier("a1"), a1.get());
  EXPECT_NE(root.findByIdentifier("b"), nullptr);
  EXPECT_EQ(root.findByIdentifier("missing"), nullptr);
  EXPECT_EQ(root.findByIdentifier("dee"), nullptr);
  EXPECT_EQ(SceneObject().findByIdentifier("x"), nullptr);
}

using Walk = testing::WalkRecorder;

TEST(SceneObjects, PreOrderWalkOfASingleObject) {
  Walk walk;
  object("only")->visitPreOrder(walk);
  EXPECT_EQ(walk.calls, (std::vector<std::string>{"enter only", "leave only"}));
}

// Overrides just the Plane overload; other kinds end in the default visitor and leave no entry.
class PlaneOnly : public SceneObjectVisitorDefault {
 public:
  void visit(const Plane& plane) override { seen.push_back(plane.identifier); }
  ~PlaneOnly() override = default;
  std::vector<std::string> seen;
};

class TextureKinds : public TextureVisitorDefault {
 public:
  void visit(const SubTexture&) override { seen.push_back("sub"); }
  void visit(const BrushTexture&) override { seen.push_back("brush"); }
  ~TextureKinds() override = default;
  std::vector<std::string> seen;
};

TEST(Visitors, DispatchToTheObjectsOwnKind) {
  PlaneOnly planes;
  // ScreenPlane is a kind of Plane, yet its accept() must not land in visit(const Plane&). If it
  // did, seen would be "screen", "plane" instead of "plane" alone.
  object<ScreenPlane>("screen")->accept(planes);
  object<Plane>("plane")->accept(planes);
  object<Camera>("camera")->accept(planes);
  EXPECT_EQ(planes.seen, std::vector<std::string>{"plane"});

  TextureKinds textures;
  for (const std::shared_ptr<TextureBase>& texture : std::vector<std::shared_ptr<TextureBase>>{
           std::make_shared<ImageTexture>(), std::make_shared<SubTexture>(),
           std::make_shared<BrushTexture>()}) {
    texture->accept(textures);
  }
  EXPECT_EQ(textures.seen, (std::vector<std::string>{"sub", "brush"}));

  Plane plane;
  plane.planarObjects.push_back(std::make_shared<PlanarDiv>());
  // Goes through the second base of Plane. Equal addresses prove that planarChildren() hands out
  // the member itself, not a copy.
  const PlanarObjectContainer& container = plane;
  EXPECT_EQ(&container.planarChildren(), &plane.planarObjects);
}

TEST(PlaceholderImage, DarkTopLeftCheckerboardOfFourPixelSquares) {
  const std::vector<uint8_t>& pixels = placeholderImagePixels();
  // 64 x 64 pixels of 4 bytes give 16384. The next check expects a second call to return the same
  // buffer.
  ASSERT_EQ(pixels.size(), 16384u);
  EXPECT_EQ(&pixels, &placeholderImagePixels());
  auto pixel = [&](int x, int y) {
    // Rows are 64 pixels wide, so pixel (4, 0) starts at byte 16 and pixel (0, 4) at byte 1024.
    const uint8_t* p = &pixels[(y * 64 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  const std::vector<int> dark{60, 62, 63, 255};
  const std::vector<int> light{234, 234, 234, 255};
  EXPECT_EQ(pixel(0, 0), dark);
  EXPECT_EQ(pixel(3, 3), dark);
  EXPECT_EQ(pixel(4, 0), light);
  EXPECT_EQ(pixel(0, 4), light);
  EXPECT_EQ(pixel(4, 4), dark);
  // A pixel is dark when x / 4 + y / 4 is even. Here 63 / 4 = 15 and 59 / 4 = 14, the sum 29 is
  // odd, so the pixel is light.
  EXPECT_EQ(pixel(63, 59), light);
  // ASSERT stops at the first wrong byte instead of reporting up to 4096 failures.
  for (std::size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 255);
}

}  // namespace
}  // namespace plimo::fx::model
