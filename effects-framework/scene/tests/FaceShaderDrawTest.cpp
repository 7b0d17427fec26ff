// The face distortion shader on the real GL ES 2.0 context: the face mesh draws the camera image
// (sampler 0) onto its displaced vertices.
#include <gtest/gtest.h>

#include <memory>

#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "effects-framework/scene/face/FaceMeshShape.h"
#include "effects-framework/scene/face/FaceShaders.h"
#include "effects-framework/scene/tests/Geometry.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::scene {
namespace {

using testsupport::readPixel;
using testsupport::Rgba;

const float kPositions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const float kTexCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
const float kNormals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
const uint16_t kSquare[] = {0, 1, 2, 0, 2, 3};

class FaceShaderDrawTest : public testsupport::RendererTest {
 protected:
  void TearDown() override {
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    RendererTest::TearDown();
  }
};

TEST_F(FaceShaderDrawTest, DistortionRedrawsTheImageOnTheDisplacedMesh) {
  fx::TarvexHelper model(
      {std::begin(kPositions), std::end(kPositions)},
      {std::begin(kTexCoords), std::end(kTexCoords)}, {std::begin(kNormals), std::end(kNormals)},
      {std::begin(kSquare), std::end(kSquare)}, {std::begin(kSquare), std::end(kSquare)},
      {std::begin(kSquare), std::end(kSquare)}, {std::begin(kSquare), std::end(kSquare)});
  FaceMeshShape shape(context, renderer::Config{}, &model);
  shape.selectIndexSet(0);
  tracking::FaceVO face;
  face.timestamp = 0;  // never taken: the model's own square stays
  shape.updateGeometry(face);
  shape.clearDeformation();

  auto texture = testgeometry::solidTexture(context, 220, 30, 10);
  shape.getMaterial()->setShader(std::make_shared<FaceDistortionShader>());
  shape.getMaterial()->setSamplerTexture(0, texture);

  testsupport::OffscreenTarget target(8, 8);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ViewParams view;
  TransformParams transform;
  const renderer::RenderParams params;
  shape.draw(DrawParams(view, transform, params, kMainPass));
  // The square covers the upper right quarter of clip space.
  EXPECT_EQ(readPixel(6, 6), (Rgba{220, 30, 10, 255}));
  EXPECT_EQ(readPixel(1, 1), (Rgba{0, 0, 0, 255}));

  // Moved left by the deformation matrix, it covers the upper left quarter.
  glClear(GL_COLOR_BUFFER_BIT);
  glm::mat4 left(1.0f);
  left[3][0] = -1.0f;
  shape.setDeformationMatrix(left);
  shape.draw(DrawParams(view, transform, params, kMainPass));
  EXPECT_EQ(readPixel(1, 6), (Rgba{220, 30, 10, 255}));
  EXPECT_EQ(readPixel(6, 6), (Rgba{0, 0, 0, 255}));
}

}  // namespace
}  // namespace plimo::scene
