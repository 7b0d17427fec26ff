// The Cesium milk truck, a glTF 1.0 sample model no one here wrote, packed at build time and drawn
// once on the real GL ES 2.0 context: pixels change where its triangles land and nowhere near the
// corners of the target.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/GltfMeshBuilder.h"
#include "effects-framework/model/gltf/tests/SampleModelDraw.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::model::gltf {
namespace {

using testsupport::readPixel;
using testsupport::Rgba;

constexpr int kWidth = 160;
constexpr int kHeight = 100;

class GltfSampleModelDrawTest : public testsupport::RendererTest {
 protected:
  void TearDown() override {
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    RendererTest::TearDown();
  }
};

TEST_F(GltfSampleModelDrawTest, TheMilkTruckCoversItsTriangles) {
  platform::FileInputStream stream(std::string(PLIMO_PACKED_MODELS_DIR) + "/CesiumMilkTruck.glb");
  const auto gltf = GltfLoader().loadBinary(stream);
  testsupport::OffscreenTarget target(kWidth, kHeight);
  glClearColor(0, 0, 0, 0);
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const std::vector<glm::mat4> transforms =
      testing::drawSampleModel(context, *gltf, kWidth, kHeight);
  // The body's three primitives come first (the scene lists its node before the wheels'), then
  // one wheel mesh under each of two wheel nodes.
  ASSERT_EQ(transforms.size(), 5u);

  // The pixels that the body's wide triangles must cover are covered (by that triangle or one in
  // front of it).
  const auto body = renderer::GltfMeshBuilder(context).buildMeshFromGltf(*gltf, renderer::Config{},
                                                                         "Geometry-mesh002");
  ASSERT_FALSE(body.empty());
  size_t checked = 0;
  for (const glm::ivec2& centre :
       testing::coveredPixels(*body[0], transforms[0], kWidth, kHeight)) {
    if (centre.x < 0 || centre.y < 0 || centre.x >= kWidth || centre.y >= kHeight) continue;
    EXPECT_EQ(readPixel(centre.x, centre.y).a, 255) << centre.x << ", " << centre.y;
    ++checked;
  }
  EXPECT_GT(checked, 20u);
  // The model is fitted with a margin: the corners stay clear.
  for (const auto& [x, y] :
       {std::pair{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}}) {
    EXPECT_EQ(readPixel(x, y), (Rgba{0, 0, 0, 0})) << x << ", " << y;
  }
}

}  // namespace
}  // namespace plimo::model::gltf
