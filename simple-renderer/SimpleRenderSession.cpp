/*
 * Keeps one scene tree, one camera matrix and one GL state cache per session and turns them into
 * frames. Loading parses a binary glTF stream, builds a node subtree that shares a single
 * vertex-colour material, and hangs it under the root. Rendering copies the camera into the view,
 * recomputes world transforms from the root down, gathers draw elements and draws them. Moving the
 * camera only stores a matrix, so it shows in the next frame.
 */
#include "simple-renderer/SimpleRenderSession.h"

#include <cmath>
#include <utility>
#include <vector>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "effects-framework/platform/io/IoError.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/shader/CustomTextureShader.h"
#include "effects-framework/scene/DrawCollector.h"
#include "effects-framework/scene/rendershape/IRenderShape.h"
#include "simple-renderer/GltfSceneBuilder.h"

namespace plimo::renderer {

namespace {

// About 49.8 degrees.
constexpr float kFieldOfViewRadians = 0.87f;
constexpr int kFocalPlaneHeight = 480;

// The draw collector reads world transforms, which nothing else keeps up to date here. Depth is
// bounded by the scene builder.
void updateWorldTransforms(tree::Node& node, const glm::mat4& parentWorld) {
  // The parent stands on the left, so a point goes through the node's own matrix first. This line
  // must precede the loop, because the children build on the result.
  node.worldTransform = parentWorld * node.localMatrix;
  for (const auto& child : node.children) updateWorldTransforms(*child, node.worldTransform);
}

}  // namespace

SimpleRenderSession::SimpleRenderSession(platform::ILogger& logger)
    : WithRenderContext(context_),
      shaderLogger_(logger),
      context_(glContext_, logger, &shaderLogger_) {
  resetGlCounters();
  gl::cachedEnable(glContext_, GL_CULL_FACE);
  gl::cullFace(glContext_, GL_BACK);
  gl::frontFace(glContext_, GL_CCW);
  gl::cachedEnable(glContext_, GL_DEPTH_TEST);
  gl::cachedEnable(glContext_, GL_BLEND);
  gl::blendFunc(glContext_, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  root_ = std::make_shared<tree::Node>();
  cameraParams_ = std::make_shared<scene::CameraParams>();
  cameraMatrix_ = glm::mat4(1.0f);
  // The matrix maps world to eye space, as in setCameraPosition: until a camera is set, the world
  // origin lies 500 units ahead and 100 below the view axis.
  cameraMatrix_[3] = glm::vec4(0.0f, -100.0f, -500.0f, 1.0f);
}

SimpleRenderSession::~SimpleRenderSession() = default;

void SimpleRenderSession::resetGlCounters() {
  glContext_.flush();
  glContext_.glCallCount = 0;
}

void SimpleRenderSession::loadModelAtPath(std::string path) {
  platform::FileInputStream stream(path);
  try {
    const std::unique_ptr<model::gltf::Gltf> gltf = model::gltf::GltfLoader().loadBinary(stream);
    GltfSceneBuilder builder(getContext());
    auto material = std::make_shared<Material>(getContext());
    material->setDepthTestEnabled(true);
    material->setDepthWriteEnabled(true);
    material->setShader(std::make_shared<VertexColorShader>(getLogger()));
    Config config;
    config.useGlBuffer = true;
    config.flushAfterDraw = false;
    std::shared_ptr<tree::Node> model = builder.build(*gltf, config, std::move(material));
    if (!model) {
      getLogger().log(platform::LogLevel::Error, ">>>> loadModel: %s has no scene to show",
                      path.c_str());
      return;
    }
    // Reached only when parsing and building have both succeeded, so an exception from either
    // leaves the tree as it was.
    root_->addChild(model);
  } catch (const platform::FileIoError& error) {
    getLogger().log(platform::LogLevel::Error, ">>>> loadModelFailure %i", error.errorNumber());
  }
}

void SimpleRenderSession::updateViewParams(int width, int height) {
  view_.setOutputSize(width, height);
  view_.setInputSize(width, height);
  view_.setFieldOfViewRadians(kFieldOfViewRadians);
  view_.setFocalPlaneHeight(kFocalPlaneHeight);
  view_.setCamera(std::make_shared<scene::CameraParams>(*cameraParams_), cameraMatrix_,
                  scene::ViewParams::CameraSource{});
}

void SimpleRenderSession::render(int width, int height) {
  resetGlCounters();
  updateViewParams(width, height);
  gl::clearColor(glContext_, 1.0f, 1.0f, 0.0f, 1.0f);
  gl::clear(glContext_, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  updateWorldTransforms(*root_, glm::mat4(1.0f));
  scene::DrawCollector collector(view_, scene::kMainPass);
  // When the collector turns the root down, nothing below it is traversed.
  if (collector.visit(*root_)) root_->traverse(collector);
  view_.projectionMatrix();
  const std::vector<scene::DrawElement> elements = collector.grabDrawElements();
  for (const scene::DrawElement& element : elements) {
    const scene::DrawParams params(view_, element.transform, element.renderParams,
                                   scene::kMainPass);
    element.shape->draw(params);
  }
}

void SimpleRenderSession::setCameraPosition(glm::vec3 eye, glm::vec3 target) {
  const glm::vec3 up(0.0f, 1.0f, 0.0f);
  const glm::vec3 direction = target - eye;
  // Zero when the view runs along y: (0, 5, 0) x (0, 1, 0) = 0. The test below is written as !(x >
  // 0), so NaN input is turned away too.
  const glm::vec3 side = glm::cross(direction, up);
  // No orientation to take from these: keep the camera.
  if (!(glm::dot(direction, direction) > 0.0f) || !(glm::dot(side, side) > 0.0f)) return;
  const glm::vec3 f = glm::normalize(direction);
  const glm::vec3 s = glm::normalize(glm::cross(f, up));
  const glm::vec3 u = glm::cross(s, f);
  // Extreme lengths can overflow in normalize. One NaN or infinite component makes the whole sum
  // non-finite, so a single test covers all six.
  if (!std::isfinite(f.x + f.y + f.z + s.x + s.y + s.z)) return;
  glm::mat4 m(1.0f);
  // glm stores columns, so the axes s, u and -f become the rows, which is the inverse of the
  // camera's rotation.
  m[0] = glm::vec4(s.x, u.x, -f.x, 0.0f);
  m[1] = glm::vec4(s.y, u.y, -f.y, 0.0f);
  m[2] = glm::vec4(s.z, u.z, -f.z, 0.0f);
  // For eye (0, 0, 11) and target (0, 0, 0), f is (0, 0, -1) and the last column is (0, 0, -11,
  // 1): the target lands 11 units ahead on -z.
  m[3] = glm::vec4(-glm::dot(s, eye), -glm::dot(u, eye), glm::dot(f, eye), 1.0f);
  cameraMatrix_ = m;
}

}  // namespace plimo::renderer
