// The face distortion shader on the real GL ES 2.0 context: the face mesh draws the camera image
// (sampler 0) onto its displaced vertices.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "effects-framework/scene/face/FaceMeshShape.h"
#include "effects-framework/scene/face/FaceShaders.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/Geometry.h"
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

// Texel (x, y) of the 4 x 4 pattern; the face square samples only texels 2 and 3 of each axis.
Rgba texel(int x, int y) {
  return Rgba{static_cast<uint8_t>(10 + 60 * x), static_cast<uint8_t>(10 + 60 * y), 100, 255};
}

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

  std::vector<uint8_t> pixels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const Rgba c = texel(x, y);
      pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
    }
  }
  auto texture = std::make_shared<renderer::Texture>(context);
  renderer::InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4,
                                               pixels.data(), false);
  storage.loadTexture(*texture);
  texture->setFilterMode(GL_NEAREST, GL_NEAREST);
  shape.getMaterial()->setShader(std::make_shared<FaceDistortionShader>());
  shape.getMaterial()->setSamplerTexture(0, texture);

  // Clip x and y from -1 to 1 over pixels 0 to 7; the square covers pixels 4 to 7 of each axis,
  // and the projected undisplaced position picks the texel: pixels 4 and 5 texel 2, 6 and 7
  // texel 3.
  testsupport::OffscreenTarget target(8, 8);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ViewParams view;
  TransformParams transform;
  const renderer::RenderParams params;
  const Rgba black{0, 0, 0, 255};
  shape.draw(DrawParams(view, transform, params, kMainPass));
  EXPECT_EQ(readPixel(4, 4), texel(2, 2));
  EXPECT_EQ(readPixel(7, 5), texel(3, 2));
  EXPECT_EQ(readPixel(5, 6), texel(2, 3));
  EXPECT_EQ(readPixel(1, 1), black);

  // Offsets of -0.5 in x at strength 2 move the square one unit left; the image stays where the
  // undisplaced square projects.
  std::vector<float> moved(std::begin(kPositions), std::end(kPositions));
  for (size_t i = 0; i < moved.size(); i += 3) moved[i] -= 0.5f;
  const std::vector<float> uvs(std::begin(kTexCoords), std::end(kTexCoords));
  shape.setDeformationMesh(testsupport::makeGeometry(context, 0, moved, {}, 3, false, uvs).get());
  shape.setDistortionStrength(2.0);
  glClear(GL_COLOR_BUFFER_BIT);
  shape.draw(DrawParams(view, transform, params, kMainPass));
  EXPECT_EQ(readPixel(0, 4), texel(2, 2));
  EXPECT_EQ(readPixel(3, 5), texel(3, 2));
  EXPECT_EQ(readPixel(1, 6), texel(2, 3));
  EXPECT_EQ(readPixel(4, 4), black);
  EXPECT_EQ(readPixel(6, 6), black);

  // Moved down by the deformation matrix as well, it covers the lower left quarter.
  shape.clearDeformation();
  shape.setDistortionStrength(1.0);
  glClear(GL_COLOR_BUFFER_BIT);
  glm::mat4 down(1.0f);
  down[3][1] = -1.0f;
  shape.setDeformationMatrix(down);
  shape.draw(DrawParams(view, transform, params, kMainPass));
  EXPECT_EQ(readPixel(4, 0), texel(2, 2));
  EXPECT_EQ(readPixel(7, 3), texel(3, 3));
  EXPECT_EQ(readPixel(6, 6), black);
}

}  // namespace
}  // namespace plimo::scene
