// Debian's glTF 1.0 sample models, which no one here wrote: the separate-file models, packed into
// binary containers at build time, load and build into render data whose vertex counts, index
// counts and position bounds match what a small reader of this test finds in the .gltf and .bin
// files; the shipped binary BoxTextured, whose header declares more bytes than the file holds, is
// refused.
#include <gtest/gtest.h>

#include <cstring>
#include <glm/glm.hpp>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/GltfMeshBuilder.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "testing/glrecorder/RendererTest.h"
#include "wemble/FileUtil.h"
#include "wemble/json.h"

namespace plimo::model::gltf {
namespace {

using wemble::dynamic;

struct ExpectedPrimitive {
  int64_t vertexCount;
  int64_t indexCount;
  glm::vec3 low;
  glm::vec3 high;
};

std::string readWholeFile(const std::string& path) {
  std::string bytes;
  if (!wemble::readFile(path.c_str(), bytes)) ADD_FAILURE() << "cannot read " << path;
  return bytes;
}

// The test's own reader: per mesh, per primitive, the POSITION and index accessor counts and the
// bounds of the positions as the .bin file holds them.
std::map<std::string, std::vector<ExpectedPrimitive>> readExpected(const std::string& folder,
                                                                   const std::string& file) {
  const dynamic model = wemble::parseJson(readWholeFile(folder + "/" + file));
  std::map<std::string, std::string> buffers;
  for (const auto& [id, buffer] : model.at("buffers").items()) {
    buffers[id.asString()] = readWholeFile(folder + "/" + buffer.at("uri").asString());
  }
  std::map<std::string, std::vector<ExpectedPrimitive>> expected;
  for (const auto& [meshId, mesh] : model.at("meshes").items()) {
    for (const dynamic& primitive : mesh.at("primitives")) {
      const dynamic& positions =
          model.at("accessors").at(primitive.at("attributes").at("POSITION"));
      const dynamic& view = model.at("bufferViews").at(positions.at("bufferView"));
      const std::string& bytes = buffers.at(view.at("buffer").asString());
      const int64_t stride = positions.getDefault("byteStride", 0).asInt();
      const size_t start = static_cast<size_t>(view.getDefault("byteOffset", 0).asInt() +
                                               positions.getDefault("byteOffset", 0).asInt());
      ExpectedPrimitive item{positions.at("count").asInt(),
                             model.at("accessors").at(primitive.at("indices")).at("count").asInt(),
                             glm::vec3(std::numeric_limits<float>::max()),
                             glm::vec3(-std::numeric_limits<float>::max())};
      for (int64_t i = 0; i < item.vertexCount; ++i) {
        glm::vec3 p;
        std::memcpy(&p, bytes.data() + start + i * (stride == 0 ? 12 : stride), sizeof(p));
        item.low = glm::min(item.low, p);
        item.high = glm::max(item.high, p);
      }
      expected[meshId.asString()].push_back(item);
    }
  }
  return expected;
}

class GltfSampleModelsTest : public ::testing::Test {
 protected:
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  renderer::RenderContext context{glContext, logger};
};

TEST_F(GltfSampleModelsTest, PackedModelsBuildWhatTheirFilesHold) {
  const struct {
    const char* folder;
    const char* file;
    const char* packed;
    size_t meshes;
  } models[] = {
      {"BoxTextured-glTF", "BoxTextured.gltf", "BoxTextured.glb", 1},
      {"CesiumMilkTruck", "CesiumMilkTruck.gltf", "CesiumMilkTruck.glb", 2},
  };
  for (const auto& model : models) {
    SCOPED_TRACE(model.file);
    const auto expected =
        readExpected(std::string(PLIMO_SAMPLE_MODELS_DIR) + "/" + model.folder, model.file);
    ASSERT_EQ(expected.size(), model.meshes);
    platform::FileInputStream stream(std::string(PLIMO_PACKED_MODELS_DIR) + "/" + model.packed);
    const auto gltf = GltfLoader().loadBinary(stream);
    for (const auto& [meshId, primitives] : expected) {
      SCOPED_TRACE(meshId);
      const auto meshes =
          renderer::GltfMeshBuilder(context).buildMeshFromGltf(*gltf, renderer::Config{}, meshId);
      ASSERT_EQ(meshes.size(), primitives.size());
      for (size_t i = 0; i < primitives.size(); ++i) {
        const renderer::RenderData& data = *meshes[i];
        EXPECT_EQ(data.vertexCount, primitives[i].vertexCount);
        EXPECT_EQ(data.indexCount, primitives[i].indexCount);
        const math::Box3 box = renderer::computeBoundingBox(data);
        for (int axis = 0; axis < 3; ++axis) {
          EXPECT_EQ(box.min[axis], primitives[i].low[axis]) << "axis " << axis;
          EXPECT_EQ(box.max[axis], primitives[i].high[axis]) << "axis " << axis;
        }
      }
    }
  }
}

TEST_F(GltfSampleModelsTest, TheShippedBinaryBoxIsRefusedForItsSizeMismatch) {
  // Its header declares 17754 bytes; the file holds 17721, so the body is 33 bytes short.
  platform::FileInputStream stream(std::string(PLIMO_SAMPLE_MODELS_DIR) +
                                   "/BoxTextured-glTF-Binary/BoxTextured.glb");
  try {
    GltfLoader().loadBinary(stream);
    FAIL() << "no exception";
  } catch (const GltfJsonLoadBinaryException& error) {
    EXPECT_STREQ(error.what(),
                 "GltfLoader::loadBinary Binary Buffer data size mismatch. Read 13790 bytes. "
                 "Expected bytes 13757");
  }
}

}  // namespace
}  // namespace plimo::model::gltf
