// The Cesium milk truck, a glTF 1.0 sample model no one here wrote, packed at build time and drawn
// once on the real GL ES 2.0 context: pixels change where its triangles land and nowhere near the
// corners of the target.
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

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

// Files given on the demo's command line are outside input: transforms of the wrong length, a
// node that is its own child and a hierarchy too deep to walk are refused before anything is read
// past its values or recursed for ever.
TEST_F(GltfSampleModelDrawTest, MalformedNodeHierarchiesAreRefused) {
  const auto document = [](const std::function<void(Gltf&)>& spoil) {
    Gltf gltf;
    gltf.scene = "s";
    gltf.scenes["s"].nodes = {"a"};
    gltf.nodes["a"];
    spoil(gltf);
    return gltf;
  };
  const struct {
    const char* what;
    std::function<void(Gltf&)> spoil;
    std::string message;
  } cases[] = {
      {"a matrix of 15 values", [](Gltf& g) { g.nodes["a"].matrix.pop_back(); },
       "node a: matrix holds 15 values, not 16"},
      {"a rotation of 3 values", [](Gltf& g) { g.nodes["a"].rotation.pop_back(); },
       "node a: rotation holds 3 values, not 4"},
      {"a node that is its own child", [](Gltf& g) { g.nodes["a"].children = {"a"}; },
       "node a is its own ancestor"},
      {"a cycle of two",
       [](Gltf& g) {
         g.nodes["a"].children = {"b"};
         g.nodes["b"].children = {"a"};
       },
       "node a is its own ancestor"},
      {"1001 levels",
       [](Gltf& g) {
         for (int i = 0; i < 1001; ++i) {
           g.nodes[i == 0 ? "a" : std::to_string(i)].children = {std::to_string(i + 1)};
         }
         g.nodes[std::to_string(1001)];
       },
       "the node hierarchy is deeper than 1000 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Gltf gltf = document(c.spoil);
    try {
      testing::placeSampleModel(context, gltf);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace plimo::model::gltf
