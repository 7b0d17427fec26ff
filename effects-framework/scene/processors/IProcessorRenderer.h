// The full-screen processor renderers a viewport chains after (and before) its scene: each owns
// an input target that the stage before it draws into, and renders from it into whatever target
// the stage after it provides.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderTarget.h"
#include "effects-framework/scene/Node.h"
#include "effects-framework/scene/ViewParams.h"

namespace plimo::services {
struct EffectDataSnapshot;
}

namespace plimo::scene {

// Owners hold the concrete class through std::shared_ptr, whose deleter destroys it.
// Requires: the thread that owns the GL context.
class FXENGINE_EXPORT IProcessorRenderer {
 public:
  // Per frame, before render: the camera image after rotation and the viewport's output sizes.
  virtual void update(int inputWidth, int inputHeight, int outputWidth, int outputHeight,
                      const services::EffectDataSnapshot& snapshot) = 0;
  // Draws into `destination`; `root` may be null.
  virtual void render(renderer::IRenderTarget& destination, const ViewParams& view,
                      tree::Node* root) = 0;
  // The document's shader parameters.
  virtual void setUniformFloat(const std::string& name, float value) = 0;
  virtual void setUniformInt(const std::string& name, int value) = 0;
  virtual void setUniformBool(const std::string& name, bool value) = 0;
  // Whether the colour buffer must be cleared before the scene is drawn into the input target.
  virtual bool requiresColorClear() const = 0;
  // The input target; empty until the first update makes one.
  virtual std::shared_ptr<renderer::CustomRenderTarget> getRenderTarget() = 0;
  virtual bool isEnabled() const = 0;

 protected:
  virtual ~IProcessorRenderer() = default;
};

}  // namespace plimo::scene
