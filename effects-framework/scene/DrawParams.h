// What one draw of a render shape is given: the view, the transform matrices (with lazily cached
// products) and the render state, plus the render pass a scene node belongs to. Other libraries
// build these in place, so they are exported.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderParams.h"
#include "effects-framework/scene/ViewParams.h"

namespace plimo::scene {

// Every scene node carries one; a collector takes only nodes of its own pass.
enum RenderPass : int32_t {
  kMainPass = 1,
  kPostProcessPass = 2,
  kRefractionPass = 3,
};

// Model, view and projection with the model-view and model-view-projection products computed
// only when asked for after a change; the caches update through const references too.
class FXENGINE_EXPORT TransformParams {
 public:
  void setModelMatrix(const glm::mat4& m);
  void setViewMatrix(const glm::mat4& m);
  void setProjectionMatrix(const glm::mat4& m);
  const glm::mat4& modelMatrix() const { return model_; }
  const glm::mat4& viewMatrix() const { return view_; }
  const glm::mat4& projectionMatrix() const { return projection_; }
  const glm::mat4& modelViewMatrix() const;
  const glm::mat4& modelViewProjectionMatrix() const;

 private:
  glm::mat4 model_{1.0f};
  glm::mat4 view_{1.0f};
  glm::mat4 projection_{1.0f};
  mutable glm::mat4 modelView_{1.0f};
  mutable bool modelViewDirty_ = false;
  mutable glm::mat4 modelViewProjection_{1.0f};
  mutable bool modelViewProjectionDirty_ = false;
};

// A const reference that no temporary binds to, for a holder that keeps it past the call.
template <typename T>
class LvalueRef {
 public:
  // Implicit, so that callers pass their objects as they would to a const reference.
  LvalueRef(const T& object) : object_(object) {}
  LvalueRef(const T&&) = delete;
  const T& get() const { return object_; }

 private:
  const T& object_;
};

// Requires: the referenced objects outlive the draw; a temporary for any of them does not
// compile.
class FXENGINE_EXPORT DrawParams {
 public:
  DrawParams(LvalueRef<ViewParams> view, LvalueRef<TransformParams> transform,
             LvalueRef<renderer::RenderParams> renderParams, RenderPass pass);
  const ViewParams& getViewParams() const { return view_; }
  const TransformParams& getTransformParams() const { return transform_; }
  const renderer::RenderParams& getRenderParams() const { return renderParams_; }
  RenderPass getRenderPass() const { return pass_; }

 private:
  const ViewParams& view_;
  const TransformParams& transform_;
  const renderer::RenderParams& renderParams_;
  RenderPass pass_;
};

}  // namespace plimo::scene
