// The last stage of a viewport's chain, which lowers the rate at which the effect's picture
// changes without lowering the frame rate: the stages before it draw into one of two targets
// while it keeps showing the other, swapping them at most every 1000 / (rate + 2) ms.
#pragma once

#include <cstdint>
#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/TimeProvider.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/scene/processors/IProcessorRenderer.h"
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"

namespace plimo::scene {

class FXENGINE_EXPORT FrameRateLimitRenderer : public IProcessorRenderer,
                                               public renderer::WithRenderContext {
 public:
  // Rates 0, 60 and below 0 switch the limiter off. Requires: `timeProvider` non-null.
  FrameRateLimitRenderer(renderer::RenderContext& context, const renderer::Config& config,
                         std::shared_ptr<const platform::TimeProvider> timeProvider, int rate);
  ~FrameRateLimitRenderer();

  // Makes and resizes both targets even when off; swaps once the interval has passed.
  void update(int inputWidth, int inputHeight, int outputWidth, int outputHeight,
              const services::EffectDataSnapshot& snapshot) override;
  void render(renderer::IRenderTarget& destination, const ViewParams& view,
              tree::Node* root) override;
  void setUniformFloat(const std::string& name, float value) override;
  void setUniformInt(const std::string& name, int value) override;
  void setUniformBool(const std::string& name, bool value) override;
  bool requiresColorClear() const override { return false; }
  std::shared_ptr<renderer::CustomRenderTarget> getRenderTarget() override { return drawTarget_; }
  bool isEnabled() const override;

  int intervalMs() const { return intervalMs_; }
  std::shared_ptr<renderer::CustomRenderTarget> getShownTarget() const { return shownTarget_; }

  static const char kVertexBody[];
  static const char kFragmentBody[];

 private:
  static constexpr int kInputUnit = 0;

  std::shared_ptr<renderer::Material> material_;
  std::shared_ptr<renderer::CustomRenderTarget> drawTarget_;
  std::shared_ptr<renderer::CustomRenderTarget> shownTarget_;
  TexturedQuadShape quad_;
  int64_t lastSwapTime_ = 0;
  std::shared_ptr<const platform::TimeProvider> timeProvider_;
  int rate_ = 0;
  int intervalMs_ = 0;
};

}  // namespace plimo::scene
