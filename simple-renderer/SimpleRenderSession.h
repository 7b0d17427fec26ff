// The simple model viewer: loads binary glTF models from files, each load adding one more model
// to its scene, and draws them with a settable look-at camera into whatever framebuffer and
// viewport the caller has bound. The whole public face of libbasicrender.
#pragma once

#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/ForwardingShaderLogger.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/gl/GlStateCache.h"
#include "effects-framework/scene/Node.h"
#include "effects-framework/scene/ViewParams.h"
#include "simple-renderer/BasicRenderExport.h"

namespace plimo::renderer {

// Requires: every member runs on the thread whose GL ES 2.0 context was current at construction;
// `logger` outlives the session.
class BASICRENDER_EXPORT SimpleRenderSession : public WithRenderContext {
 public:
  explicit SimpleRenderSession(platform::ILogger& logger);
  ~SimpleRenderSession();
  SimpleRenderSession(const SimpleRenderSession&) = delete;
  SimpleRenderSession& operator=(const SimpleRenderSession&) = delete;

  // Adds the model of the binary glTF file at `path` beside those loaded before. A file that
  // cannot be read logs ">>>> loadModelFailure <errno>" and changes nothing; a model without a
  // usable default scene is logged and skipped. Throws the glTF reader's and the scene builder's
  // exceptions for malformed files, with the scene unchanged.
  void loadModelAtPath(std::string path);
  // Clears to opaque yellow and draws every model at an output size of width x height.
  void render(int width, int height);
  // A right-handed look-at with up (0, 1, 0), used from the next render. An eye on the target or
  // a view along the y axis keeps the camera as it was.
  void setCameraPosition(glm::vec3 eye, glm::vec3 target);

  // For tests.
  const glm::mat4& cameraMatrix() const { return cameraMatrix_; }
  const std::shared_ptr<tree::Node>& root() const { return root_; }
  const scene::ViewParams& view() const { return view_; }
  plimo::gl::GlContext& glContext() { return glContext_; }

 private:
  void updateViewParams(int width, int height);
  void resetGlCounters();

  ForwardingShaderLogger shaderLogger_;
  RenderContext context_;
  plimo::gl::GlContext glContext_;
  std::shared_ptr<scene::CameraParams> cameraParams_;
  glm::mat4 cameraMatrix_{1.0f};
  std::shared_ptr<tree::Node> root_;
  scene::ViewParams view_;
};

}  // namespace plimo::renderer
