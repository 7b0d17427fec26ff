// Mesh and composite shapes drawn on the real GL ES 2.0 context: pixels of the drawn geometry,
// the one indexed draw per shape, the GL mode per primitive type, and the uploads.
#include <memory>
#include <string>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "effects-framework/scene/tests/ShapeSlots.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::scene {
namespace {

using namespace plimo::renderer;
using testsupport::readPixel;
using testsupport::Rgba;

// Each test draws into an 8 x 8 target cleared to opaque black, so a pixel that still reads 0, 0,
// 0, 255 was not touched by any shape.
class MeshShapeTest : public testsupport::RendererTest {
 protected:
  std::shared_ptr<Texture> texture(uint8_t r, uint8_t g, uint8_t b) {
    return testsupport::solidTexture(context, r, g, b);
  }

  // The left half of clip space, as a quad with texture coordinates.
  std::shared_ptr<RenderData> leftHalf(int primitiveType = 0) {
    // Two triangles share the diagonal from corner 0 to corner 2, with three floats per position.
    // Clip x from -1 to 0 maps to pixel columns 0 to 3 of 8, which is why the tests probe column 1
    // for the shape and column 6 for the background.
    return testsupport::makeGeometry(context, primitiveType,
                                     {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0}, {0, 1, 2, 0, 2, 3},
                                     3, true, {0, 0, 1, 0, 1, 1, 0, 1});
  }

  std::shared_ptr<MeshShape> mesh(uint8_t red) {
    auto shape = std::make_shared<MeshShape>(context, Config{});
    shape->getMaterial()->setSamplerTexture(0, texture(red, 0, 0));
    shape->setRenderData(leftHalf());
    return shape;
  }

  void draw(IRenderShape& shape, const glm::mat4& model = glm::mat4(1.0f)) {
    TransformParams transform;
    transform.setModelMatrix(model);
    // DrawParams keeps references: the render parameters must outlive it.
    const RenderParams renderParams;
    const DrawParams params(view, transform, renderParams, kMainPass);
    shape.draw(params);
  }

  void SetUp() override {
    RendererTest::SetUp();
    target = std::make_unique<testsupport::OffscreenTarget>(8, 8);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  void TearDown() override {
    // The target must go before the base tear-down, because members are otherwise destroyed only
    // after it. Turning shader reports into failures makes a test fail even when its pixels happen
    // to match.
    target.reset();
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    RendererTest::TearDown();
  }

  ViewParams view;
  std::unique_ptr<testsupport::OffscreenTarget> target;
};

TEST_F(MeshShapeTest, DrawsItsGeometryWithTheModelMatrix) {
  auto shape = mesh(200);
  draw(*shape);
  // The centre of column 1 lies at clip x = 1.5 / 8 * 2 - 1 = -0.625, inside the quad; column 6
  // lies at 0.625, outside it.
  EXPECT_EQ(readPixel(1, 4), (Rgba{200, 0, 0, 255}));
  EXPECT_EQ(readPixel(6, 4), (Rgba{0, 0, 0, 255}));

  // Moved right by half of clip space, it covers the right half instead.
  glClear(GL_COLOR_BUFFER_BIT);
  draw(*shape, glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f)));
  EXPECT_EQ(readPixel(1, 4), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(readPixel(6, 4), (Rgba{200, 0, 0, 255}));
}

TEST_F(MeshShapeTest, UploadsOnlyWhenDirtyButSetupGlAlways) {
  auto shape = mesh(200);
  testsupport::GlRecorder recorder;
  draw(*shape);
  // Setting the render data leaves the upload to the first draw, which clears the dirty flag; the
  // second draw then has no buffer to fill.
  EXPECT_FALSE(shape->getRenderData()->dirty);
  EXPECT_EQ(recorder.count("glDrawElements"), 1u);
  const size_t uploads = recorder.count("glBufferData");
  EXPECT_GT(uploads, 0u);
  recorder.clear();
  draw(*shape);
  EXPECT_EQ(recorder.count("glBufferData"), 0u);
  shape->setupGl();
  draw(*shape);
  // The recorder is not cleared after the second draw, so this total also covers it. Both calls
  // are summed because a buffer may be filled again by either one, and the total must equal that
  // of the first draw.
  EXPECT_EQ(recorder.count("glBufferData") + recorder.count("glBufferSubData"), uploads);
}

TEST_F(MeshShapeTest, DrawsEndWithAFlushOnlyWhenTheConfigAsks) {
  for (const bool flush : {false, true}) {
    auto shape = std::make_shared<MeshShape>(context, Config{true, flush});
    shape->setRenderData(leftHalf());
    draw(*shape);  // uploads and program building out of the way
    testsupport::GlRecorder recorder;
    // The counter is read right after the recorder starts, so both cover exactly the second draw.
    // Equal numbers mean each GL call of the draw went through the counting context.
    const int32_t before = glContext.glCallCount;
    draw(*shape);
    EXPECT_EQ(recorder.count("glFlush"), flush ? 1u : 0u);
    EXPECT_EQ(glContext.glCallCount - before, static_cast<int32_t>(recorder.calls().size()));
    // Calling back() on an empty list is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(recorder.calls().empty());
    if (flush) {
      EXPECT_EQ(recorder.calls().back().name, "glFlush");
    }
  }
}

TEST_F(MeshShapeTest, PrimitiveTypesChooseTheGlMode) {
  struct Case {
    int type;
    GLenum mode;
  };
  // Types 0 to 3 each have their own mode, while 5 shares GL_TRIANGLES with 0. The geometry stays
  // the same throughout, so only the first argument of the draw call tells the cases apart.
  for (const Case& c : {Case{0, GL_TRIANGLES}, Case{1, GL_TRIANGLE_STRIP}, Case{2, GL_TRIANGLE_FAN},
                        Case{3, GL_LINES}, Case{5, GL_TRIANGLES}}) {
    auto shape = std::make_shared<MeshShape>(context, Config{});
    shape->setRenderData(leftHalf(c.type));
    testsupport::GlRecorder recorder;
    draw(*shape);
    const auto drawsMade = recorder.callsOf("glDrawElements");
    ASSERT_EQ(drawsMade.size(), 1u) << c.type;
    EXPECT_EQ(drawsMade[0].intArg(0), static_cast<int64_t>(c.mode)) << c.type;
  }
}

TEST_F(MeshShapeTest, EmptyAndResetShapesDrawNothing) {
  MeshShape fresh(context, Config{});
  // A box with min above max is the empty box; a box of zeros would instead be a point at the
  // origin.
  EXPECT_GT(fresh.getBoundingBox().min.x, fresh.getBoundingBox().max.x);
  testsupport::GlRecorder recorder;
  draw(fresh);
  const auto drawsMade = recorder.callsOf("glDrawElements");
  ASSERT_EQ(drawsMade.size(), 1u);
  // A shape without data still makes its one draw call, but with an index count of 0, so counting
  // calls alone would not show that it is empty.
  EXPECT_EQ(drawsMade[0].intArg(1), 0);

  auto shape = mesh(200);
  EXPECT_EQ(shape->getBoundingBox().min, glm::vec3(-1.0f, -1.0f, 0.0f));
  EXPECT_EQ(shape->getBoundingBox().max, glm::vec3(0.0f, 1.0f, 0.0f));
  shape->resetRenderData();
  EXPECT_GT(shape->getBoundingBox().min.x, shape->getBoundingBox().max.x);
  EXPECT_EQ(shape->getRenderData()->indexCount, 0);
  draw(*shape);
  EXPECT_EQ(readPixel(1, 4), (Rgba{0, 0, 0, 255}));
}

// Composes sources that link but read an attribute the engine has no stream for.
class UnbuildableShader : public TextureShader {
 public:
  // The position is computed from a_Unknown, which keeps the attribute active after linking. A
  // linker may drop an unused one, and the lookup would then have nothing to fail on.
  std::pair<std::string, std::string> composeShaderCode() override {
    return {"attribute vec4 a_Unknown;\nvoid main() { gl_Position = a_Unknown; }\n",
            "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n"};
  }
};

TEST_F(MeshShapeTest, AMaterialWithoutAProgramSkipsTheDraw) {
  auto shape = mesh(200);
  shape->getMaterial()->setShader(std::make_shared<UnbuildableShader>());
  testsupport::GlRecorder recorder;
  draw(*shape);
  draw(*shape);
  EXPECT_EQ(recorder.count("glDrawElements"), 0u);
  EXPECT_EQ(readPixel(1, 4), (Rgba{0, 0, 0, 255}));
  // Two draws leave a single line, so the failed build is remembered and not reported again on
  // every frame.
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_NE(logger.lines[0].text.find("cannot find attribute"), std::string::npos);
}

TEST_F(MeshShapeTest, HomogeneousPositionsGiveTheDividedBox) {
  // Four components per position: (2, 4, 6, 2) divides to (1, 2, 3) and (-3, 3, 9, 3) to (-1, 1,
  // 3). Undivided values would give a box reaching to z = 9.
  auto data = testsupport::makeGeometry(context, 0, {2, 4, 6, 2, -3, 3, 9, 3}, {}, 4, true);
  MeshShape shape(context, Config{});
  shape.setRenderData(data);
  EXPECT_EQ(shape.getBoundingBox().min, glm::vec3(-1.0f, 1.0f, 3.0f));
  EXPECT_EQ(shape.getBoundingBox().max, glm::vec3(1.0f, 2.0f, 3.0f));
}

TEST_F(MeshShapeTest, CompositeForwardsToEveryChildInOrder) {
  MultiRenderShape empty;
  EXPECT_GT(empty.getBoundingBox().min.x, empty.getBoundingBox().max.x);
  testsupport::GlRecorder recorder;
  draw(empty);
  EXPECT_EQ(recorder.count("glDrawElements"), 0u);

  auto red = mesh(200);
  auto green = std::make_shared<MeshShape>(context, Config{});
  green->getMaterial()->setSamplerTexture(0, texture(0, 150, 0));
  green->setRenderData(leftHalf());
  MultiRenderShape composite;
  composite.addRenderShape(red);
  // This child must not disturb the joined box, yet it adds a draw call with no indices, which
  // makes three calls below for two visible quads.
  composite.addRenderShape(std::make_shared<MeshShape>(context, Config{}));  // empty box
  composite.addRenderShape(green);
  EXPECT_EQ(composite.getRenderShape(2), green);
  EXPECT_THROW(composite.getRenderShape(3), std::out_of_range);
  EXPECT_EQ(composite.getBoundingBox().min, glm::vec3(-1.0f, -1.0f, 0.0f));
  EXPECT_EQ(composite.getBoundingBox().max, glm::vec3(0.0f, 1.0f, 0.0f));

  testgeometry::ShapeSlots visitor;
  composite.accept(visitor);
  // The composite records no slot of its own; it passes the visitor on, and each of its three mesh
  // children records 1.
  EXPECT_EQ(visitor.slots, (std::vector<int>{1, 1, 1}));

  recorder.clear();
  draw(composite);
  EXPECT_EQ(recorder.count("glDrawElements"), 3u);
  // The last child drew over the first.
  EXPECT_EQ(readPixel(1, 4), (Rgba{0, 150, 0, 255}));
}

}  // namespace
}  // namespace plimo::scene
