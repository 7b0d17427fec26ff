// A binary glTF model made here is loaded, built into meshes and drawn on the real GL ES 2.0
// context: the pixels show that positions, colours, indices and primitive modes arrive intact.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/GltfMeshBuilder.h"
#include "effects-framework/model/gltf/tests/GltfTestSupport.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/DrawRenderData.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/VertexColorDrawTest.h"

namespace plimo::renderer {
namespace {

using model::gltf::GltfLoader;
using model::gltf::testing::appendValues;
using model::gltf::testing::makeGlb;
using model::gltf::testing::MemoryInputStream;
using testsupport::readPixel;
using testsupport::Rgba;

// Mesh "left": a red quad of two indexed triangles over the left half. Mesh "right": the right
// half as a green triangle strip whose colours are unsigned bytes (255 reaches the shader as
// 255.0 and saturates to full green).
std::string makeModel() {
  std::string body;
  appendValues<float>(body, {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0});          // 0: 48 bytes
  appendValues<float>(body, {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1});  // 48: 64 bytes
  appendValues<uint16_t>(body, {0, 1, 2, 0, 2, 3});                             // 112: 12 bytes
  appendValues<float>(body, {0, -1, 0, 1, -1, 0, 0, 1, 0, 1, 1, 0});            // 124: 48 bytes
  appendValues<uint8_t>(body, {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255});
  appendValues<uint8_t>(body, {0, 1, 2, 3});  // 188: 4 bytes
  const std::string json = R"({
    "asset": {"version": "1.0"}, "scene": "s",
    "scenes": {"s": {"nodes": ["a", "b"]}},
    "nodes": {"a": {"meshes": ["left"]}, "b": {"meshes": ["right"]}},
    "meshes": {
      "left": {"primitives": [{"attributes": {"POSITION": "lp", "COLOR": "lc"},
                               "indices": "li", "material": "m"}]},
      "right": {"primitives": [{"attributes": {"POSITION": "rp", "COLOR": "rc"},
                                "indices": "ri", "material": "m", "mode": 5}]}},
    "accessors": {
      "lp": {"bufferView": "all", "byteOffset": 0, "byteStride": 12, "componentType": 5126,
             "count": 4, "type": "VEC3"},
      "lc": {"bufferView": "all", "byteOffset": 48, "byteStride": 16, "componentType": 5126,
             "count": 4, "type": "VEC4"},
      "li": {"bufferView": "all", "byteOffset": 112, "byteStride": 2, "componentType": 5123,
             "count": 6, "type": "SCALAR"},
      "rp": {"bufferView": "right", "byteOffset": 0, "byteStride": 12, "componentType": 5126,
             "count": 4, "type": "VEC3"},
      "rc": {"bufferView": "right", "byteOffset": 48, "byteStride": 4, "componentType": 5121,
             "count": 4, "type": "VEC4"},
      "ri": {"bufferView": "right", "byteOffset": 64, "byteStride": 1, "componentType": 5121,
             "count": 4, "type": "SCALAR"}},
    "bufferViews": {
      "all": {"buffer": "binary_glTF", "byteOffset": 0, "byteLength": 192},
      "right": {"buffer": "binary_glTF", "byteOffset": 124, "byteLength": 68}},
    "buffers": {"binary_glTF": {"uri": "data:,", "byteLength": 192}}
  })";
  return makeGlb(json, body);
}

GLenum glModeOf(int primitiveType) {
  switch (primitiveType) {
    case 1:
      return GL_TRIANGLE_STRIP;
    case 2:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLES;
  }
}

class GltfMeshDrawTest : public testsupport::VertexColorDrawTest,
                         public ::testing::WithParamInterface<bool> {};

TEST_P(GltfMeshDrawTest, DrawsTheModelsMeshes) {
  MemoryInputStream stream(makeModel());
  const auto gltf = GltfLoader().loadBinary(stream);
  Config config;
  config.useGlBuffer = GetParam();
  testsupport::GlRecorder recorder;
  const auto meshes = GltfMeshBuilder(context).buildAllMeshesFromGltf(*gltf, config);
  EXPECT_EQ(recorder.calls().size(), 0u);  // building makes no GL call
  ASSERT_EQ(meshes.size(), 2u);
  for (const auto& mesh : meshes) {
    testsupport::drawRenderData(*program, *mesh, glModeOf(mesh->primitiveType));
  }
  EXPECT_EQ(readPixel(3, 8), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(readPixel(12, 8), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(readPixel(12, 2), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(recorder.count("glDrawElements"), 2u);
  EXPECT_EQ(recorder.count("glBufferData"), GetParam() ? 6u : 0u);  // two vertex, one index each
}

INSTANTIATE_TEST_SUITE_P(BufferObjects, GltfMeshDrawTest, ::testing::Bool());

}  // namespace
}  // namespace plimo::renderer
