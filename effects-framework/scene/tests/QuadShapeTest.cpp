// Textured, clip-space and video-plane quads on the real GL ES 2.0 context: where their pixels
// land in each space, the texture rectangle, setters that change nothing, and the screen-space
// quad drawn at a real focal plane.
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/scene/rendershape/CameraQuadShapes.h"
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"
#include "effects-framework/scene/tests/ShapeDrawFixture.h"
#include "effects-framework/scene/tests/ShapeSlots.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/GlRecorder.h"

namespace plimo::scene {
namespace {

using namespace plimo::renderer;
using testsupport::readPixel;
using testsupport::Rgba;

class QuadShapeTest : public testgeometry::ShapeDrawTest {
 protected:
  std::shared_ptr<Texture> texture(int width, int height, const std::vector<uint8_t>& pixels) {
    auto result = std::make_shared<Texture>(context);
    InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE,
                                       static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                       pixels.data(), false);
    storage.loadTexture(*result);
    result->setFilterMode(GL_NEAREST, GL_NEAREST);
    return result;
  }

  // A view with its camera at the focal plane: the view matrix moves by the plane's distance.
  TransformParams viewTransform() {
    TransformParams transform;
    transform.setViewMatrix(view.viewMatrix());
    transform.setProjectionMatrix(view.projectionMatrix());
    return transform;
  }
};

TEST_F(QuadShapeTest, ScreenSpaceQuadFillsTheMiddleAtARealFocalPlane) {
  ASSERT_GT(view.focalPlaneDistance(), 1.0f);
  TexturedQuadShape quad(context, Config{}, true);
  quad.getMaterial()->setSamplerTexture(0, testsupport::solidTexture(context, 200, 0, 0));
  quad.setPosition(0.25f, 0.25f);
  quad.setSize(0.5f, 0.5f);
  EXPECT_EQ(quad.getBoundingBox().min, glm::vec3(-0.5f, -0.5f, 0.0f));
  EXPECT_EQ(quad.getBoundingBox().max, glm::vec3(0.5f, 0.5f, 0.0f));
  draw(quad, viewTransform());
  expectLitBox(2, 2, 6, 6);

  // Drawn the way the default view matrix would place it (moved by minus the focal-plane
  // distance, no projection), every vertex lies behind the clip volume and nothing shows.
  clear();
  TexturedQuadShape literal(context, Config{}, false);
  literal.getMaterial()->setSamplerTexture(0, testsupport::solidTexture(context, 200, 0, 0));
  TransformParams defaultView;
  defaultView.setViewMatrix(view.defaultViewMatrix());
  draw(literal, defaultView);
  expectLitBox(0, 0, 0, 0);
}

TEST_F(QuadShapeTest, UnitSpaceTextureRectShowsTheWholeTextureInTheUpperLeftQuarter) {
  // Rows from the top of the image: red, green / blue, white.
  auto image = texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
  TexturedQuadShape quad(context, Config{}, false);
  quad.getMaterial()->setSamplerTexture(0, image);
  quad.setTextureRect(0.0f, 0.0f, 0.5f, 0.5f);
  EXPECT_EQ(quad.getBoundingBox().min, glm::vec3(0.0f, 0.5f, 0.0f));
  EXPECT_EQ(quad.getBoundingBox().max, glm::vec3(0.5f, 1.0f, 0.0f));
  TransformParams unitToClip;
  unitToClip.setModelMatrix(
      glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(-1, -1, 0)), glm::vec3(2, 2, 1)));
  draw(quad, unitToClip);
  expectLitBox(0, 4, 4, 8);
  EXPECT_EQ(readPixel(0, 7), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(readPixel(3, 7), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(readPixel(0, 4), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(readPixel(3, 4), (Rgba{255, 255, 255, 255}));
}

TEST_F(QuadShapeTest, SettersGivenTheirCurrentValuesUploadNothing) {
  TexturedQuadShape quad(context, Config{true, false}, true);
  quad.setupGl();
  draw(quad);
  testsupport::GlRecorder recorder;
  quad.setPosition(0.0f, 0.0f);
  quad.setSize(1.0f, 1.0f);
  quad.setTextureRect(0.0f, 0.0f, 1.0f, 1.0f);
  draw(quad);
  EXPECT_EQ(recorder.count("glBufferData") + recorder.count("glBufferSubData"), 0u);
  recorder.clear();
  quad.setPosition(0.5f, 0.0f);
  draw(quad);
  EXPECT_GT(recorder.count("glBufferData") + recorder.count("glBufferSubData"), 0u);
  EXPECT_TRUE(quad.containsPoint(0.5f, 1.0f));  // edges are inside
  EXPECT_FALSE(quad.containsPoint(0.49f, 0.5f));
}

TEST_F(QuadShapeTest, CornersFromAMatrixAndTheVisitorSlots) {
  ClipSpaceQuadShape quad(context, Config{});
  quad.setCornersFromMatrix(glm::mat4(glm::vec4(2, 0, 0, 0), glm::vec4(0, 3, 0, 0),
                                      glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1)));
  const auto& data = quad.getRenderData()->vertexStreams.at(LayoutField::kPosition).getData();
  const auto* floats = reinterpret_cast<const float*>(data.data());
  EXPECT_EQ(std::vector<float>(floats, floats + 12),
            (std::vector<float>{2, -3, 0, 2, 3, 0, -2, 3, 0, -2, -3, 0}));
  EXPECT_EQ(quad.getBoundingBox().min, glm::vec3(-2, -3, 0));
  EXPECT_EQ(quad.getBoundingBox().max, glm::vec3(2, 3, 0));

  TexturedQuadShape textured(context, Config{}, false);
  VideoPlaneQuadShape plane(context, Config{});
  testgeometry::ShapeSlots slots;
  textured.accept(slots);
  quad.accept(slots);
  plane.accept(slots);
  EXPECT_EQ(slots.slots, (std::vector<int>{3, 7, 8}));
}

TEST_F(QuadShapeTest, ClipSpaceQuadCropsTheCameraAndIgnoresTheDrawTransform) {
  // Six rows from the bottom (GL's first row): 10, 20, ... 60 in red.
  std::vector<uint8_t> rows;
  for (uint8_t r = 10; r <= 60; r += 10) rows.insert(rows.end(), {r, 0, 0, 255});
  ClipSpaceQuadShape quad(context, Config{});
  quad.getMaterial()->setSamplerTexture(0, texture(1, 6, rows));
  quad.setCornersFromMatrix(glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 1.5f, 0, 0),
                                      glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1)));
  draw(quad);
  // y spans -1.5 to 1.5: the first and last rows of the image fall outside.
  EXPECT_EQ(readPixel(4, 0).r, 20);
  EXPECT_EQ(readPixel(4, 7).r, 50);
  const auto picture = testsupport::readPixels(0, 0, kSize, kSize);

  clear();
  TransformParams odd;
  odd.setModelMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0.7f, -3, 2)));
  odd.setProjectionMatrix(glm::perspective(1.0f, 1.0f, 0.1f, 10.0f));
  draw(quad, odd);
  EXPECT_EQ(testsupport::readPixels(0, 0, kSize, kSize), picture);
}

TEST_F(QuadShapeTest, VideoPlaneIsScaledToTheRotatedInput) {
  view.setInputSize(720, 1280);
  VideoPlaneQuadShape plane(context, Config{});
  draw(plane, viewTransform());
  const glm::mat4 model = plane.getTransform().modelMatrix();
  EXPECT_EQ(glm::vec3(model[0][0], model[1][1], model[2][2]), glm::vec3(360, 640, 1));
}

}  // namespace
}  // namespace plimo::scene
