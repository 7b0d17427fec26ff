/*
 * Walks the default scene depth first, turning each node's meshes into render data paired with the
 * node's world transform. The placed list then yields an orthographic view that centres and scales
 * the whole model, and drawing multiplies that view by each world transform. Placement and fitting
 * can be called without drawing, so a caller can recompute where the model lands. The transforms
 * that drawing returns are in placement order and suit coveredPixels, which picks pixels a
 * triangle is sure to cover.
 */
#include "effects-framework/model/gltf/tests/SampleModelDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <GLES2/gl2.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "effects-framework/model/gltf/GltfMeshBuilder.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "testing/glrecorder/DrawRenderData.h"

namespace plimo::model::gltf::testing {
namespace {

// The normal is transformed with w = 0, so translation does not affect it. Taking abs of the dot
// product lights faces turned either way, which keeps v_Light between 0.35 and 1.0.
constexpr char kVertexSource[] =
    "attribute vec4 a_Position;\n"
    "attribute vec3 a_Normal;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "uniform mat4 u_ModelMatrix;\n"
    "varying float v_Light;\n"
    "void main() {\n"
    "  gl_Position = u_MVPMatrix * a_Position;\n"
    "  vec3 n = normalize((u_ModelMatrix * vec4(a_Normal, 0.0)).xyz);\n"
    "  v_Light = 0.35 + 0.65 * abs(dot(n, normalize(vec3(0.3, 0.5, 1.0))));\n"
    "}\n";
// Not a complete shader by itself: drawSampleModel puts kFragmentShaderPreamble in front of it.
constexpr char kFragmentBody[] =
    "varying float v_Light;\n"
    "void main() { gl_FragColor = vec4(vec3(0.95, 0.75, 0.3) * v_Light, 1.0); }\n";
// The model fills this share of the shorter side.
constexpr float kFill = 0.9f;

// A node hierarchy deeper than this is refused, as the simple renderer's scene builder does.
constexpr int kMaxDepth = 1000;

void checkLength(const wemble::zxvector<float>& values, size_t expected, const char* what,
                 const std::string& nodeId) {
  if (values.size() != expected) {
    throw std::runtime_error("node " + nodeId + ": " + what + " holds " +
                             std::to_string(values.size()) + " values, not " +
                             std::to_string(expected));
  }
}

// The lengths are checked first because make_mat4 and the indexing below read a fixed number of
// floats without checking.
glm::mat4 localTransform(const std::string& nodeId, const Node& node) {
  checkLength(node.matrix, 16, "matrix", nodeId);
  checkLength(node.translation, 3, "translation", nodeId);
  checkLength(node.rotation, 4, "rotation", nodeId);
  checkLength(node.scale, 3, "scale", nodeId);
  glm::mat4 matrix = glm::make_mat4(node.matrix.data());
  const glm::vec3 translation(node.translation[0], node.translation[1], node.translation[2]);
  // glm::quat takes w first, while glTF stores x, y, z, w.
  const glm::quat rotation(node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]);
  const glm::vec3 scale(node.scale[0], node.scale[1], node.scale[2]);
  // Scale acts first, then rotation, translation and the node's matrix. With identity matrix and
  // rotation, scale 2 and translation (1, 0, 0), the point (1, 0, 0) goes to (3, 0, 0).
  return matrix * glm::translate(glm::mat4(1.0f), translation) * glm::mat4_cast(rotation) *
         glm::scale(glm::mat4(1.0f), scale);
}

// `path` holds the nodes above this one: a node met again there closes a cycle.
void collect(const Gltf& gltf, const std::string& nodeId, const glm::mat4& parent,
             const renderer::GltfMeshBuilder& builder, std::vector<std::string>& path,
             std::vector<PlacedMesh>& out) {
  const auto node = gltf.nodes.find(nodeId);
  if (node == gltf.nodes.end()) throw std::runtime_error("unknown node " + nodeId);
  // Only ancestors count, so a node reached through two different parents is placed twice rather
  // than refused.
  if (std::find(path.begin(), path.end(), nodeId) != path.end()) {
    throw std::runtime_error("node " + nodeId + " is its own ancestor");
  }
  // A root has no nodes above it, so level 1000 arrives with 999 and passes, and the next level
  // throws. This bounds the recursion.
  if (path.size() >= static_cast<size_t>(kMaxDepth)) {
    throw std::runtime_error("the node hierarchy is deeper than " + std::to_string(kMaxDepth) +
                             " levels");
  }
  const glm::mat4 world = parent * localTransform(nodeId, node->second);
  for (const std::string& meshId : node->second.meshes) {
    const auto meshes = builder.buildMeshFromGltf(gltf, renderer::Config{}, meshId);
    // One render data per leading triangle primitive, in primitive order.
    const auto& primitives = gltf.meshes.at(meshId).primitives;
    for (size_t i = 0; i < meshes.size(); ++i) {
      out.push_back({meshes[i], world, i < primitives.size() ? primitives[i].material : ""});
    }
  }
  // Pushed for the children only and popped afterwards, so siblings do not see this node as an
  // ancestor.
  path.push_back(nodeId);
  for (const std::string& child : node->second.children) {
    collect(gltf, child, world, builder, path, out);
  }
  path.pop_back();
}

}  // namespace

std::vector<PlacedMesh> placeSampleModel(renderer::RenderContext& context, const Gltf& gltf) {
  const auto scene = gltf.scenes.find(gltf.scene);
  if (scene == gltf.scenes.end()) throw std::runtime_error("no default scene");
  const renderer::GltfMeshBuilder builder(context);
  std::vector<PlacedMesh> placed;
  std::vector<std::string> path;
  for (const std::string& nodeId : scene->second.nodes) {
    collect(gltf, nodeId, glm::mat4(1.0f), builder, path, placed);
  }
  return placed;
}

glm::mat4 fitSampleModel(const std::vector<PlacedMesh>& placed, int width, int height) {
  // World bounds from the corners of each mesh's own box.
  glm::vec3 low(std::numeric_limits<float>::max());
  // The bounds start inverted so that the first point replaces both. numeric_limits<float>::min()
  // would not do for `high`, being the smallest positive normal value.
  glm::vec3 high(-std::numeric_limits<float>::max());
  for (const PlacedMesh& item : placed) {
    const math::Box3 box = renderer::computeBoundingBox(*item.mesh);
    // The bits of `corner` choose max or min per axis: 5 is binary 101, giving max x, min y, max
    // z. All eight are needed, since a rotation can make any of them the outermost.
    for (int corner = 0; corner < 8; ++corner) {
      const glm::vec3 local((corner & 1) ? box.max.x : box.min.x,
                            (corner & 2) ? box.max.y : box.min.y,
                            (corner & 4) ? box.max.z : box.min.z);
      const glm::vec3 p = glm::vec3(item.world * glm::vec4(local, 1.0f));
      low = glm::min(low, p);
      high = glm::max(high, p);
    }
  }
  const glm::vec3 centre = (low + high) * 0.5f;
  // The lower limit keeps a flat model from causing a division by zero below.
  const glm::vec3 extent = glm::max(high - low, glm::vec3(1e-6f));
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  // Clip space is 2 units wide. For a 200 x 100 target and an extent of 4 x 1, the larger of 4 / 2
  // and 1 is 2, so scale is 0.9 and the x factor 0.45: the model spans 180 by 45 pixels.
  const float scale = kFill * 2.0f / std::max(extent.x / aspect, extent.y);
  // The negative z factor puts larger world z in front and maps depth to -0.9 to 0.9, inside the
  // clip range.
  return glm::scale(glm::mat4(1.0f), glm::vec3(scale / aspect, scale, -1.8f / extent.z)) *
         glm::translate(glm::mat4(1.0f), -centre);
}

std::vector<glm::mat4> drawSampleModel(renderer::RenderContext& context, const Gltf& gltf,
                                       int width, int height) {
  const std::vector<PlacedMesh> placed = placeSampleModel(context, gltf);
  const glm::mat4 view = fitSampleModel(placed, width, height);

  renderer::ShaderProgram program(
      context, renderer::makeVertexShader(context, kVertexSource),
      renderer::makeFragmentShader(context,
                                   std::string(renderer::kFragmentShaderPreamble) + kFragmentBody));
  if (!program.isLinked()) throw std::runtime_error("sample model program did not link");
  // Neither colour nor depth is cleared here; the caller's buffer contents take part in the depth
  // test.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  std::vector<glm::mat4> transforms;
  for (const PlacedMesh& item : placed) {
    const glm::mat4 mvp = view * item.world;
    // glUniform calls write to the program in use, so this must come before them.
    program.use();
    glUniformMatrix4fv(program.getUniformLocation("u_MVPMatrix"), 1, GL_FALSE, glm::value_ptr(mvp));
    glUniformMatrix4fv(program.getUniformLocation("u_ModelMatrix"), 1, GL_FALSE,
                       glm::value_ptr(item.world));
    testsupport::drawRenderData(program, *item.mesh);
    transforms.push_back(mvp);
  }
  glDisable(GL_DEPTH_TEST);
  return transforms;
}

std::vector<glm::ivec2> coveredPixels(const renderer::RenderData& data, const glm::mat4& mvp,
                                      int width, int height) {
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
      // Maps -1 to 0 and 1 to the full width or height, with y counted from the bottom.
      corner[k] = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * glm::vec2(width, height);
    }
    // Side k lies opposite corner k.
    const float a = glm::distance(corner[1], corner[2]);
    const float b = glm::distance(corner[0], corner[2]);
    const float c = glm::distance(corner[0], corner[1]);
    const glm::vec2 e1 = corner[1] - corner[0];
    const glm::vec2 e2 = corner[2] - corner[0];
    const float area = 0.5f * std::fabs(e1.x * e2.y - e1.y * e2.x);
    // The inscribed radius is twice the area over the perimeter: a 3-4-5 triangle gives 12 / 12 =
    // 1 and is kept. A pixel's centre is at most about 0.71 from any point in that pixel, so
    // radius 1 suffices. The zero test comes first because 0 / 0 is NaN, which would pass the
    // comparison.
    if (a + b + c == 0.0f || 2.0f * area / (a + b + c) < 1.0f) continue;
    const glm::vec2 centre = (a * corner[0] + b * corner[1] + c * corner[2]) / (a + b + c);
    // floor rounds -0.5 to -1, where a bare cast would give 0. Pixels outside the target are not
    // filtered out.
    pixels.emplace_back(static_cast<int>(std::floor(centre.x)),
                        static_cast<int>(std::floor(centre.y)));
  }
  return pixels;
}

}  // namespace plimo::model::gltf::testing
