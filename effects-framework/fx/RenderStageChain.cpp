/*
 * Filters an effect's processors down to the enabled ones once, at construction, then walks them
 * with a cursor that only moves forward. kBeforeScene has to be rendered before kAfterScene,
 * because the cursor waits at the first stage of another phase. Each frame therefore needs a new
 * chain.
 */
#include "effects-framework/fx/RenderStageChain.h"

namespace plimo::fx {

RenderStageChain::RenderStageChain(const EffectRenderRoots& roots,
                                   renderer::IRenderTarget* defaultTarget)
    : defaultTarget_(defaultTarget) {
  // Table order is render order. With just postprocessor and hdCopyProcessor enabled, entries_
  // holds these two and renderPhase(kBeforeScene) draws nothing.
  const std::pair<const std::shared_ptr<scene::IProcessorRenderer>*, int32_t> order[] = {
      {&roots.preprocessor, kBeforeScene},
      {&roots.faceDistortionProcessor, kAfterScene},
      {&roots.postprocessor, kAfterScene},
      {&roots.hdCopyProcessor, kAfterScene},
  };
  for (const auto& [stage, phase] : order) {
    if (*stage && (*stage)->isEnabled()) entries_.emplace_back(stage->get(), phase);
  }
}

renderer::IRenderTarget* RenderStageChain::firstInputTarget() const {
  if (entries_.empty()) return nullptr;
  // The stage keeps its target alive.
  return entries_.front().first->getRenderTarget().get();
}

scene::IProcessorRenderer* RenderStageChain::currentStage(int32_t phase) const {
  if (cursor_ >= entries_.size() || entries_[cursor_].second != phase) return nullptr;
  return entries_[cursor_].first;
}

scene::IProcessorRenderer* RenderStageChain::nextStage(int32_t phase) {
  if (cursor_ < entries_.size()) ++cursor_;
  return currentStage(phase);
}

renderer::IRenderTarget* RenderStageChain::currentOutputTarget() const {
  if (cursor_ + 1 < entries_.size()) return entries_[cursor_ + 1].first->getRenderTarget().get();
  return defaultTarget_;
}

void RenderStageChain::renderPhase(int32_t phase, const scene::ViewParams& view, tree::Node* root) {
  for (scene::IProcessorRenderer* stage = currentStage(phase); stage != nullptr;
       stage = nextStage(phase)) {
    // A null target skips the draw, yet nextStage still moves the cursor on, so the loop ends.
    if (renderer::IRenderTarget* target = currentOutputTarget()) stage->render(*target, view, root);
  }
}

}  // namespace plimo::fx
