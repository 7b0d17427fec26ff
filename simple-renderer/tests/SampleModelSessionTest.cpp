// Debian's glTF 1.0 sample models, packed into binary containers at build time, through the
// render session: the box and the milk truck cover the pixels their triangles must cover and
// leave the rest yellow; the package's own binary box, which declares 33 bytes it does not hold,
// is refused; every truncation of a packed model fails cleanly, and changed bytes either load or
// fail cleanly.
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/GltfMeshBuilder.h"
#include "effects-framework/model/gltf/tests/GlbEdit.h"
#include "effects-framework/model/gltf/tests/SampleModelDraw.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "simple-renderer/SimpleRenderSession.h"
#include "simple-renderer/tests/ModelFiles.h"
#include "simple-renderer/tests/SessionTest.h"
#include "testing/files/TempDir.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using testsupport::readPixel;
using testsupport::Rgba;

constexpr Rgba kYellow{255, 255, 0, 255};
constexpr int kSize = 200;

std::string packed(const std::string& name) {
  return std::string(PLIMO_PACKED_MODELS_DIR) + "/" + name;
}

struct PlacedMesh {
  std::string meshId;
  glm::mat4 world;
};

// The glTF rule, written with glm: the stored matrix when translation, rotation and scale are
// the identity, else T x R x S.
void place(const model::gltf::Gltf& gltf, const std::string& id, const glm::mat4& parent,
           std::vector<PlacedMesh>& out) {
  const model::gltf::Node& node = gltf.nodes.at(id);
  const bool identity = node.translation == wemble::zxvector<float>{0, 0, 0} &&
                        node.rotation == wemble::zxvector<float>{0, 0, 0, 1} &&
                        node.scale == wemble::zxvector<float>{1, 1, 1};
  const glm::mat4 local =
      identity ? glm::make_mat4(node.matrix.data())
               : glm::translate(glm::mat4(1.0f), glm::make_vec3(node.translation.data())) *
                     glm::mat4_cast(glm::quat(node.rotation[3], node.rotation[0], node.rotation[1],
                                              node.rotation[2])) *
                     glm::scale(glm::mat4(1.0f), glm::make_vec3(node.scale.data()));
  const glm::mat4 world = parent * local;
  for (const auto& mesh : node.meshes) out.push_back({mesh, world});
  for (const auto& child : node.children) place(gltf, child, world, out);
}

class SampleModelSessionTest : public testing::SessionTest<kSize, kSize> {
 protected:
  // Draws the packed model and checks it against its own triangles.
  void expectDrawn(const std::string& name, glm::vec3 eye, glm::vec3 lookAt, size_t minCovered) {
    session->setCameraPosition(eye, lookAt);
    session->loadModelAtPath(packed(name));
    ASSERT_EQ(session->root()->children.size(), 1u);
    session->render(kSize, kSize);
    const std::vector<Rgba> pixels = testsupport::readPixels(0, 0, kSize, kSize);

    platform::FileInputStream stream(packed(name));
    const auto gltf = model::gltf::GltfLoader().loadBinary(stream);
    std::vector<PlacedMesh> placed;
    for (const auto& root : gltf->scenes.at(gltf->scene).nodes) {
      place(*gltf, root, glm::mat4(1.0f), placed);
    }
    const glm::mat4 viewProjection =
        session->view().projectionMatrix() * session->view().viewMatrix();
    testsupport::RecordingLogger meshLogger;
    plimo::gl::GlContext meshGl;
    RenderContext meshContext{meshGl, meshLogger};
    glm::vec2 low(std::numeric_limits<float>::max());
    glm::vec2 high(-std::numeric_limits<float>::max());
    size_t covered = 0;
    for (const PlacedMesh& item : placed) {
      const glm::mat4 mvp = viewProjection * item.world;
      for (const auto& data :
           GltfMeshBuilder(meshContext).buildMeshFromGltf(*gltf, Config{}, item.meshId)) {
        for (const glm::ivec2& p : model::gltf::testing::coveredPixels(*data, mvp, kSize, kSize)) {
          ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < kSize && p.y < kSize) << "framing";
          EXPECT_NE(pixels[p.y * kSize + p.x], kYellow) << p.x << ", " << p.y;
          ++covered;
        }
        const auto& positions = data->vertexStreams.at(LayoutField::kPosition).getData();
        for (int32_t v = 0; v < data->vertexCount; ++v) {
          glm::vec3 position;
          std::memcpy(&position, positions.data() + v * sizeof(position), sizeof(position));
          const glm::vec4 clip = mvp * glm::vec4(position, 1.0f);
          const glm::vec2 at = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * float(kSize);
          low = glm::min(low, at);
          high = glm::max(high, at);
        }
      }
    }
    EXPECT_GE(covered, minCovered);
    // Outside the projection of every vertex, with a pixel to spare, all stays yellow.
    size_t outside = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (x > low.x - 1 && x < high.x + 1 && y > low.y - 1 && y < high.y + 1) continue;
        ASSERT_EQ(pixels[y * kSize + x], kYellow) << x << ", " << y;
        ++outside;
      }
    }
    EXPECT_GT(outside, static_cast<size_t>(kSize * kSize / 4));
    EXPECT_TRUE(logger.lines.empty());
  }
};

TEST_F(SampleModelSessionTest, TheBoxIsDrawn) {
  // The front and back faces are wide enough to check; the sides are seen edge on.
  expectDrawn("BoxTextured.glb", {0, 0, 11}, {0, 0, 0}, 4);
}

TEST_F(SampleModelSessionTest, TheMilkTruckIsDrawn) {
  expectDrawn("CesiumMilkTruck.glb", {3, 2.5f, 15}, {0, 1.3f, 0}, 50);
}

TEST_F(SampleModelSessionTest, TheShippedBinaryBoxIsRefusedWithTheSceneUnchanged) {
  session->loadModelAtPath(packed("BoxTextured.glb"));
  try {
    session->loadModelAtPath(std::string(PLIMO_SAMPLE_MODELS_DIR) +
                             "/BoxTextured-glTF-Binary/BoxTextured.glb");
    FAIL() << "accepted";
  } catch (const model::gltf::GltfJsonLoadBinaryException& error) {
    EXPECT_EQ(std::string(error.what())
                  .rfind("GltfLoader::loadBinary Binary Buffer data size mismatch", 0),
              0u)
        << error.what();
  }
  EXPECT_EQ(session->root()->children.size(), 1u);
}

// Fault: the scene builder built a node's meshes one by one, where a mesh the file lacks was
// skipped: such a model loaded with no error and drew nothing, or only its other meshes.
TEST_F(SampleModelSessionTest, AModelWhoseNodeNamesAMissingMeshIsRefusedWithTheSceneUnchanged) {
  session->loadModelAtPath(packed("BoxTextured.glb"));
  ASSERT_EQ(session->root()->children.size(), 1u);
  const std::string box = testing::readFile(packed("BoxTextured.glb"));
  const std::string real = "\"meshes\":[\"Geometry-mesh002\"]";
  testsupport::TempDir folder{"missingmesh"};
  const std::string path = folder.file("edited.glb");
  const char* const replacements[] = {"\"meshes\":[\"nope\"]",
                                      "\"meshes\":[\"Geometry-mesh002\",\"nope\"]"};
  for (const char* replacement : replacements) {
    SCOPED_TRACE(replacement);
    const std::string edited = model::gltf::testing::replaceInGlbContent(box, real, replacement);
    ASSERT_FALSE(edited.empty());
    testing::writeFile(path, edited);
    try {
      session->loadModelAtPath(path);
      ADD_FAILURE() << "accepted";
    } catch (const GltfMeshBuilderException& error) {
      EXPECT_NE(std::string(error.what())
                    .find("node \"Geometry-mesh002Node\" names in its meshes the mesh \"nope\", "
                          "which does not exist"),
                std::string::npos)
          << error.what();
    }
    ASSERT_EQ(session->root()->children.size(), 1u);
  }
  // The same edit naming the real mesh loads, beside the first box.
  testing::writeFile(path, model::gltf::testing::replaceInGlbContent(box, real, real));
  session->loadModelAtPath(path);
  EXPECT_EQ(session->root()->children.size(), 2u);
}

TEST_F(SampleModelSessionTest, EveryTruncationOfAPackedModelFailsCleanly) {
  testsupport::TempDir folder{"basicrender"};
  const std::string path = folder.file("cut.glb");
  // Every length of the box; of the truck, every length through its header and JSON content
  // and then every 97th through its body.
  const struct {
    const char* name;
    bool everyLength;
  } models[] = {{"BoxTextured.glb", true}, {"CesiumMilkTruck.glb", false}};
  for (const auto& model : models) {
    SCOPED_TRACE(model.name);
    const std::string bytes = testing::readFile(packed(model.name));
    ASSERT_GT(bytes.size(), 1000u);
    uint32_t contentLength = 0;
    std::memcpy(&contentLength, bytes.data() + 12, 4);
    const size_t contentEnd = 20 + static_cast<size_t>(contentLength);
    for (size_t length = 0; length < bytes.size();
         length += model.everyLength || length < contentEnd + 64 ? 1 : 97) {
      testing::writeFile(path, bytes.substr(0, length));
      try {
        session->loadModelAtPath(path);
        ADD_FAILURE() << length << " bytes accepted";
      } catch (const std::exception&) {
      }
      ASSERT_TRUE(session->root()->children.empty()) << length;
    }
  }
  EXPECT_TRUE(logger.lines.empty());
  session->render(kSize, kSize);
  EXPECT_EQ(readPixel(kSize / 2, kSize / 2), kYellow);
}

TEST_F(SampleModelSessionTest, ChangedBytesLoadOrFailCleanly) {
  testsupport::TempDir folder{"basicrender"};
  const std::string path = folder.file("changed.glb");
  const std::string bytes = testing::readFile(packed("BoxTextured.glb"));
  std::mt19937 random(34);
  size_t loaded = 0;
  for (int round = 0; round < 600; ++round) {
    std::string changed = bytes;
    for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) {
      changed[random() % changed.size()] = static_cast<char>(random() % 256);
    }
    testing::writeFile(path, changed);
    const size_t before = session->root()->children.size();
    try {
      session->loadModelAtPath(path);
    } catch (const std::exception&) {
      ASSERT_EQ(session->root()->children.size(), before) << round;
    }
    loaded = session->root()->children.size();
  }
  EXPECT_GT(loaded, 0u);  // most changes land in names and numbers that still make a model
  session->setCameraPosition({0, 0, 11}, {0, 0, 0});
  session->render(kSize, kSize);
}

}  // namespace
}  // namespace plimo::renderer
