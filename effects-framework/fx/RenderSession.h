// A render session: one current effect at a time over the camera image of one GL context. The
// application loads effects into it, makes viewports on it and runs it frame by frame:
// beginFrame, update, each viewport's render, endFrame. It keeps the effects a load replaced until
// the next update, holds its viewports weakly and carries the frame's data snapshot, the faces of
// the last frame and the frame-timing statistics.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wemble/Executor.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/FrameStats.h"
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/common/tracking/FaceVO.h"
#include "effects-framework/fx/IViewport.h"
#include "effects-framework/fx/UpdateInput.h"
#include "effects-framework/fx/assets/IAssetLoader.h"
#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/services/EffectDataSnapshot.h"
#include "effects-framework/fx/services/EffectServiceProvider.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/platform/TimeProvider.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/texture/ITexture.h"

namespace plimo::fx {

class BaseEffect;
class Viewport;

// Requires: every operation on the application's rendering thread, which owns the GL context.
class FXENGINE_EXPORT RenderSession : public renderer::WithRenderContext {
 public:
  // Throws InvariantException "Precondition violation: null cameraTexture_". A null executor is
  // a soft error.
  RenderSession(renderer::RenderContext& context, platform::ILogger& logger,
                const renderer::Config& config, std::shared_ptr<renderer::ITexture> cameraTexture,
                std::shared_ptr<IScriptingHost> scriptingHost,
                shared_ref<wemble::Executor> executor);
  ~RenderSession();
  RenderSession(const RenderSession&) = delete;
  RenderSession& operator=(const RenderSession&) = delete;

  void beginFrame();
  void endFrame();
  float getFPS() const;
  // Null when none is installed.
  BaseEffect* currentEffect() const { return effect_.get(); }
  int getNumFacesInLastFrame() const { return static_cast<int>(lastFrameFaces_.size()); }
  // Requires: `self` owns this session.
  std::shared_ptr<IViewport> createViewport(std::shared_ptr<RenderSession> self,
                                            CameraPreviewMode mode);
  // Exceptions of the effect's start and frame step propagate.
  void update(const UpdateInput& input);
  // Builds the effect and installs it; it starts at the next update. Every failure derived from
  // std::exception is one soft error and leaves the session as it was. `name` is not read.
  void loadEffect(const std::string& name, std::shared_ptr<IAssetLoader> assetLoader,
                  std::shared_ptr<const manifest::Manifest> manifest,
                  std::shared_ptr<services::EffectServiceProvider> serviceProvider,
                  std::shared_ptr<IViewport> viewport);

  // What viewports and tests read.
  bool effectStarted() const { return effectStarted_; }
  size_t retiredEffectCount() const { return retiredEffects_.size(); }
  std::shared_ptr<BaseEffect> sharedEffect() const { return effect_; }
  // Null before the first update with an effect.
  const std::shared_ptr<services::EffectDataSnapshot>& snapshot() const { return snapshot_; }
  const std::shared_ptr<tree::Node>& rootNode() const { return rootNode_; }
  const std::shared_ptr<renderer::ITexture>& cameraTexture() const { return cameraTexture_; }
  const std::vector<tracking::FaceVO>& lastFrameFaces() const { return lastFrameFaces_; }
  int32_t cameraFacing() const { return cameraFacing_; }
  FrameStats& frameStats() { return *frameStats_; }
  // Measures the sections on `clock` from now on; the statistics so far are dropped.
  void setFrameStatsClock(FrameStats::Clock clock);
  unsigned preparationSection() const { return static_cast<unsigned>(sectionPR_); }
  unsigned scriptSection() const { return static_cast<unsigned>(sectionST_); }
  unsigned loadSection() const { return static_cast<unsigned>(sectionLT_); }
  unsigned renderSection() const { return static_cast<unsigned>(sectionRT_); }
  const std::shared_ptr<platform::TimeProvider>& timeProvider() const { return timeProvider_; }

 private:
  void install(std::unique_ptr<BaseEffect> effect);
  void startPendingEffect();
  std::vector<std::shared_ptr<Viewport>> lockViewports();
  void takeFaces();
  void makeFrameStats(FrameStats::Clock clock);
  static std::unique_ptr<BaseEffect> createEffect(
      std::shared_ptr<IAssetLoader> assetLoader, std::shared_ptr<const manifest::Manifest> manifest,
      std::shared_ptr<services::EffectServiceProvider> serviceProvider, platform::ILogger& logger,
      platform::ILogger& secondLogger, renderer::RenderContext& context,
      std::shared_ptr<renderer::ITexture> cameraTexture, std::shared_ptr<IViewport> viewport,
      std::shared_ptr<platform::TimeProvider> timeProvider, shared_ref<wemble::Executor> executor,
      const renderer::Config& config);

  renderer::Config config_;
  // Shared: viewports hand the current effect to script modules, which may outlive a frame.
  std::shared_ptr<BaseEffect> effect_;
  std::vector<tracking::FaceVO> lastFrameFaces_;
  std::shared_ptr<tree::Node> rootNode_;
  std::shared_ptr<renderer::ITexture> cameraTexture_;
  std::shared_ptr<IScriptingHost> scriptingHost_;
  shared_ref<wemble::Executor> executor_;
  platform::ILogger& sessionLogger_;
  std::vector<std::shared_ptr<BaseEffect>> retiredEffects_;
  bool effectStarted_ = false;
  std::shared_ptr<FrameTimer> frameTimer_;
  std::shared_ptr<FrameStats> frameStats_;
  int sectionPR_ = 0;
  int sectionST_ = 1;
  int sectionLT_ = 2;
  int sectionRT_ = 3;
  std::vector<std::weak_ptr<Viewport>> viewports_;
  bool loadTimingOpen_ = false;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
  // The frame timer's view of the frame time.
  std::shared_ptr<int64_t> frameTime_;
  std::shared_ptr<services::EffectDataSnapshot> snapshot_;
  int32_t cameraFacing_ = 1;
};

}  // namespace plimo::fx
