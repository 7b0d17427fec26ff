// The Cesium milk truck, a glTF 1.0 sample model no one here wrote, packed at build time and drawn
// once on the real GL ES 2.0 context: pixels change where its triangles land and nowhere near the
// corners of the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

// For each triangle of the mesh wide enough that its inscribed circle has a radius of a pixel or
// more, the pixel holding the circle's centre: that pixel's centre lies inside the triangle, so
// drawing the triangle covers it whatever the rasteriser's edge rules.
std::vector<glm::ivec2> coveredPixels(const renderer::RenderData& data, const glm::mat4& mvp) {
  const auto& positions = data.vertexStreams.at(renderer::LayoutField::kPosition).getData();
  const auto& indexBytes = data.indexStream->getData();
  std::vector<glm::ivec2> pixels;
  for (int32_t t = 0; t + 2 < data.indexCount; t += 3) {
    glm::vec2 corner[3];
    for (int k = 0; k < 3; ++k) {
      uint16_t index;
      std::memcpy(&index, indexBytes.data() + (t + k) * sizeof(uint16_t), sizeof(index));
      glm::vec3 p;
      std::memcpy(&p, positions.data() + index * sizeof(p), sizeof(p));
      const glm::vec4 clip = mvp * glm::vec4(p, 1.0f);
      corner[k] = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * glm::vec2(kWidth, kHeight);
    }
    // Side k lies opposite corner k.
    const float a = glm::distance(corner[1], corner[2]);
    const float b = glm::distance(corner[0], corner[2]);
    const float c = glm::distance(corner[0], corner[1]);
    const glm::vec2 e1 = corner[1] - corner[0];
    const glm::vec2 e2 = corner[2] - corner[0];
    const float area = 0.5f * std::fabs(e1.x * e2.y - e1.y * e2.x);
    if (a + b + c == 0.0f || 2.0f * area / (a + b + c) < 1.0f) continue;
    const glm::vec2 centre = (a * corner[0] + b * corner[1] + c * corner[2]) / (a + b + c);
    pixels.emplace_back(static_cast<int>(std::floor(centre.x)),
                        static_cast<int>(std::floor(centre.y)));
  }
  return pixels;
}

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
  for (const glm::ivec2& centre : coveredPixels(*body[0], transforms[0])) {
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
