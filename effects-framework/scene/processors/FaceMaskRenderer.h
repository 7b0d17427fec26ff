// The face-mask target of a shader processor: the scene's postprocessor-pass objects drawn over
// transparent black, which the processor's shader reads as "faceMask".
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderTarget.h"
#include "effects-framework/scene/Node.h"
#include "effects-framework/scene/ViewParams.h"

namespace plimo::scene {

class FXENGINE_EXPORT FaceMaskRenderer : public renderer::WithRenderContext {
 public:
  explicit FaceMaskRenderer(renderer::RenderContext& context) : WithRenderContext(context) {}

  // A new RGBA target of that size replaces the old one.
  std::shared_ptr<renderer::CustomRenderTarget> resize(int width, int height);
  std::shared_ptr<renderer::CustomRenderTarget> getTarget() const { return target_; }
  // Clears the target and draws the postprocessor pass with culling and depth testing on.
  // Requires: a resize before. `root` may be null.
  void render(const ViewParams& view, tree::Node* root);

 private:
  std::shared_ptr<renderer::CustomRenderTarget> target_;
};

}  // namespace plimo::scene
