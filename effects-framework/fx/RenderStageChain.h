// The chain of an effect's active processing stages for one viewport frame: the preprocessor,
// which runs before the scene (phase 0), then the face distortion, postprocessor and HD copy
// stages after it (phase 1). Each stage renders into the input target of the next active one,
// the last into the viewport's own target.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/effect/EffectRenderRoots.h"

namespace plimo::fx {

// Built and walked on the rendering thread for one frame.
class FXENGINE_EXPORT RenderStageChain {
 public:
  static constexpr int32_t kBeforeScene = 0;
  static constexpr int32_t kAfterScene = 1;

  // Requires: `roots` and `defaultTarget` outlive the chain.
  RenderStageChain(const EffectRenderRoots& roots, renderer::IRenderTarget* defaultTarget);

  // The first stage's input target; null without stages (or when that stage has none yet).
  renderer::IRenderTarget* firstInputTarget() const;
  // The stage at the cursor when it is of `phase`; null otherwise. The cursor stays.
  scene::IProcessorRenderer* currentStage(int32_t phase) const;
  // Moves the cursor on, then answers like currentStage.
  scene::IProcessorRenderer* nextStage(int32_t phase);
  // The next stage's input target, or the default target after the last stage.
  renderer::IRenderTarget* currentOutputTarget() const;
  // Renders every stage of `phase` from the cursor on into its output target; a stage whose
  // output has no target yet is passed over.
  void renderPhase(int32_t phase, const scene::ViewParams& view, tree::Node* root);

 private:
  std::vector<std::pair<scene::IProcessorRenderer*, int32_t>> entries_;
  size_t cursor_ = 0;
  renderer::IRenderTarget* defaultTarget_;
};

}  // namespace plimo::fx
