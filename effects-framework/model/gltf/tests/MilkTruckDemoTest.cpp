// Runs gltf_milk_truck_demo on the packed truck and reads the PNG it wrote: where the body is in
// front, its pixels are the image's texels at their texture coordinates; where the glass is in
// front, the glass's flat colour. The model is placed again here, the way the demo places it.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/model/gltf/tests/SampleModelDraw.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "testing/files/ProgramOutput.h"
#include "testing/files/TempDir.h"
#include "testing/gl/PngFile.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::model::gltf {
namespace {

constexpr char kModel[] = PLIMO_PACKED_MODELS_DIR "/CesiumMilkTruck.glb";
constexpr char kImage[] = PLIMO_PACKED_MODELS_DIR "/CesiumMilkTruck.png";
// The file's diffuse colour of "glass", in bytes.
constexpr float kGlass[3] = {0.0f, 0.0405063f * 255.0f, 0.0212407f * 255.0f};

// A triangle on the screen: pixel corners, depths and texture coordinates.
struct ScreenTriangle {
  glm::vec2 corner[3];
  float depth[3];
  glm::vec2 uv[3];
  // Barycentric weights of `p`; false when `p` lies outside.
  bool weights(const glm::vec2& p, glm::vec3& w) const {
    const glm::vec2 a = corner[1] - corner[0];
    const glm::vec2 b = corner[2] - corner[0];
    const float area = a.x * b.y - a.y * b.x;
    if (std::fabs(area) < 1e-6f) return false;
    const glm::vec2 d = p - corner[0];
    w.y = (d.x * b.y - d.y * b.x) / area;
    w.z = (a.x * d.y - a.y * d.x) / area;
    w.x = 1.0f - w.y - w.z;
    return w.x >= 0.0f && w.y >= 0.0f && w.z >= 0.0f;
  }
  float depthAt(const glm::vec3& w) const {
    return w.x * depth[0] + w.y * depth[1] + w.z * depth[2];
  }
};

std::vector<ScreenTriangle> screenTriangles(const renderer::RenderData& data, const glm::mat4& mvp,
                                            int width, int height) {
  const auto& positions = data.vertexStreams.at(renderer::LayoutField::kPosition).getData();
  const auto& coordinates = data.vertexStreams.at(renderer::LayoutField::kTexCoords0).getData();
  const auto& indexBytes = data.indexStream->getData();
  std::vector<ScreenTriangle> triangles;
  for (int32_t t = 0; t + 2 < data.indexCount; t += 3) {
    ScreenTriangle triangle;
    for (int k = 0; k < 3; ++k) {
      uint16_t index;
      std::memcpy(&index, indexBytes.data() + (t + k) * sizeof(uint16_t), sizeof(index));
      glm::vec3 p;
      std::memcpy(&p, positions.data() + index * sizeof(p), sizeof(p));
      std::memcpy(&triangle.uv[k], coordinates.data() + index * sizeof(glm::vec2),
                  sizeof(glm::vec2));
      const glm::vec4 clip = mvp * glm::vec4(p, 1.0f);
      triangle.corner[k] = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * glm::vec2(width, height);
      triangle.depth[k] = clip.z / clip.w;
    }
    triangles.push_back(triangle);
  }
  return triangles;
}

class MilkTruckDemoTest : public testsupport::RendererTest {};

TEST_F(MilkTruckDemoTest, TheBodyShowsTheImageAndTheGlassItsColour) {
  testsupport::TempDir folder("milk-truck-demo");
  const std::string output = folder.file("truck.png");
  const std::string command =
      std::string("'") + MILK_TRUCK_DEMO + "' '" + kModel + "' '" + output + "'";
  std::string line;
  ASSERT_TRUE(testsupport::firstLineOfProgram(command, line)) << command;
  EXPECT_EQ(line, "milk truck drawn: " + output + "\n");

  // Both read with rows from the bottom: the picture as GL drew it, the image upside down.
  std::vector<uint8_t> picture;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(testsupport::readPng(output, picture, width, height));
  std::vector<uint8_t> image;
  int imageWidth = 0;
  int imageHeight = 0;
  ASSERT_TRUE(testsupport::readPng(kImage, image, imageWidth, imageHeight));
  auto pixel = [&](int x, int y) {
    return picture.data() + (static_cast<size_t>(y) * width + x) * 4;
  };
  // The texel at texture coordinates (0, 0) is the image's top left.
  auto texel = [&](int tx, int ty) {
    return image.data() + (static_cast<size_t>(imageHeight - 1 - ty) * imageWidth + tx) * 4;
  };
  auto uniformAround = [&](int tx, int ty) {
    constexpr int kReach = 3;
    if (tx < kReach || ty < kReach || tx >= imageWidth - kReach || ty >= imageHeight - kReach) {
      return false;
    }
    for (int dy = -kReach; dy <= kReach; ++dy) {
      for (int dx = -kReach; dx <= kReach; ++dx) {
        if (std::memcmp(texel(tx + dx, ty + dy), texel(tx, ty), 4) != 0) return false;
      }
    }
    return true;
  };

  platform::FileInputStream stream(kModel);
  const auto gltf = GltfLoader().loadBinary(stream);
  const std::vector<testing::PlacedMesh> placed = testing::placeSampleModel(context, *gltf);
  const glm::mat4 fit = testing::fitSampleModel(placed, width, height);
  std::vector<std::vector<ScreenTriangle>> meshes;
  for (const testing::PlacedMesh& item : placed) {
    meshes.push_back(screenTriangles(*item.mesh, fit * item.world, width, height));
  }
  // The front-most primitive at a pixel centre, with its weights there; -1 for none.
  auto frontAt = [&](const glm::vec2& p, glm::vec3& weights, const ScreenTriangle*& hit) {
    int front = -1;
    float nearest = 0.0f;
    for (size_t m = 0; m < meshes.size(); ++m) {
      for (const ScreenTriangle& triangle : meshes[m]) {
        glm::vec3 w;
        if (!triangle.weights(p, w)) continue;
        const float depth = triangle.depthAt(w);
        if (front < 0 || depth < nearest) {
          front = static_cast<int>(m);
          nearest = depth;
          weights = w;
          hit = &triangle;
        }
      }
    }
    return front;
  };

  constexpr int kStep = 7;
  int bodyCompared = 0;
  int glassCompared = 0;
  std::set<std::array<uint8_t, 3>> colours;
  for (int y = kStep / 2; y < height; y += kStep) {
    for (int x = kStep / 2; x < width; x += kStep) {
      glm::vec3 w(0.0f);
      const ScreenTriangle* triangle = nullptr;
      const int front = frontAt(glm::vec2(x + 0.5f, y + 0.5f), w, triangle);
      if (front < 0) continue;
      // Skip pixels close to another primitive's edge, where either may win.
      if (std::min({w.x, w.y, w.z}) < 0.05f) continue;
      const uint8_t* shown = pixel(x, y);
      const std::string& material = placed[static_cast<size_t>(front)].material;
      if (material == "Effect-truck") {
        const glm::vec2 uv = w.x * triangle->uv[0] + w.y * triangle->uv[1] + w.z * triangle->uv[2];
        const int tx = static_cast<int>(uv.x * imageWidth);
        const int ty = static_cast<int>(uv.y * imageHeight);
        if (!uniformAround(tx, ty)) continue;
        const uint8_t* expected = texel(tx, ty);
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(shown[c], expected[c], 3) << "channel " << c << " at " << x << ", " << y
                                                << " (texel " << tx << ", " << ty << ")";
        }
        colours.insert({expected[0], expected[1], expected[2]});
        ++bodyCompared;
      } else if (material == "Effect-glass") {
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(shown[c], kGlass[c], 2) << "channel " << c << " at " << x << ", " << y;
        }
        ++glassCompared;
      }
    }
  }
  EXPECT_GE(bodyCompared, 100);
  // The white paint, the logo's sky and hills at least: a flat colour cannot pass.
  EXPECT_GE(colours.size(), 3u);
  EXPECT_GE(glassCompared, 10);
}

}  // namespace
}  // namespace plimo::model::gltf
