/*
 * Runs one render session, in which an effect is built at once but started at the next update.
 * loadEffect builds it through createEffect and passes it to install, which parks the previous
 * effect in retiredEffects_ and clears effectStarted_. The next update destroys the parked
 * effects, tells the live viewports and starts the new one. A frame runs beginFrame, update, the
 * viewports' rendering and endFrame in that order. The frame time reaches the effect through
 * timeProvider_ and the frame timer through frameTime_.
 */
#include "effects-framework/fx/RenderSession.h"

#include <future>
#include <utility>

#include <GLES2/gl2.h>

#include "effects-framework/SDKVersioning/EngineVersionRegistry.h"
#include "effects-framework/SDKVersioning/VersionMigration.h"
#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/Viewport.h"
#include "effects-framework/fx/assets/AssetManager.h"
#include "effects-framework/fx/assets/AssetMigrator.h"
#include "effects-framework/fx/assets/versioning/MigrationSystem.h"
#include "effects-framework/fx/effect/BaseEffect.h"
#include "effects-framework/fx/model/render/SceneSynchroniser.h"
#include "effects-framework/fx/model/render/ShaderProcessorSynchroniser.h"
#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::fx {

namespace gl = renderer::gl;

RenderSession::RenderSession(renderer::RenderContext& context, platform::ILogger& logger,
                             const renderer::Config& config,
                             std::shared_ptr<renderer::ITexture> cameraTexture,
                             std::shared_ptr<IScriptingHost> scriptingHost,
                             shared_ref<wemble::Executor> executor)
    : WithRenderContext(context),
      config_(config),
      cameraTexture_(std::move(cameraTexture)),
      scriptingHost_(std::move(scriptingHost)),
      executor_(std::move(executor)),
      sessionLogger_(logger) {
  // Checks the member, since the parameter has been moved from.
  if (cameraTexture_ == nullptr) {
    throw InvariantException("Precondition violation: null cameraTexture_");
  }
  plimo::gl::GlContext& glContext = getGl();
  // The session's base GL state: back faces are culled, depth is not tested and colours blend by
  // source alpha, so a source of 200 at alpha 0.5 over 100 gives 150.
  gl::cachedEnable(glContext, GL_CULL_FACE);
  gl::cullFace(glContext, GL_BACK);
  gl::frontFace(glContext, GL_CCW);
  gl::cachedDisable(glContext, GL_DEPTH_TEST);
  gl::cachedEnable(glContext, GL_BLEND);
  gl::blendFunc(glContext, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  timeProvider_ = std::make_shared<platform::TimeProvider>();
  // Shared with the frame timer: update writes the frame time into this variable and the timer
  // reads it from there.
  frameTime_ = std::make_shared<int64_t>(0);
  makeFrameStats(nullptr);
  frameTimer_ = std::make_shared<FrameTimer>(getLogger(), frameTime_);
  rootNode_ = std::make_shared<tree::Node>();
  frameTimer_->reset();
}

// A null clock leaves FrameStats to its own. The section indices belong to the new object, so they
// are fetched again each time.
void RenderSession::makeFrameStats(FrameStats::Clock clock) {
  frameStats_ = clock ? std::make_shared<FrameStats>(getLogger(), std::move(clock))
                      : std::make_shared<FrameStats>(getLogger());
  sectionPR_ = frameStats_->addSection("PR");
  sectionST_ = frameStats_->addSection("ST");
  sectionLT_ = frameStats_->addSection("LT");
  sectionRT_ = frameStats_->addSection("RT");
}

void RenderSession::setFrameStatsClock(FrameStats::Clock clock) {
  makeFrameStats(std::move(clock));
  // An open load timing was started in the replaced object; without this line, endFrame could stop
  // a section that the new one never started.
  loadTimingOpen_ = false;
}

RenderSession::~RenderSession() {
  snapshot_.reset();
  timeProvider_.reset();
  viewports_.clear();
  frameStats_.reset();
  frameTimer_.reset();
  // Resetting one by one destroys the retired effects oldest first, as clearing a vector promises
  // no order.
  for (std::shared_ptr<BaseEffect>& retired : retiredEffects_) retired.reset();
  retiredEffects_.clear();
  // The effect's script runtime runs on the host: it goes before the host may.
  effect_.reset();
  scriptingHost_.reset();
  cameraTexture_.reset();
  rootNode_.reset();
  lastFrameFaces_.clear();
}

void RenderSession::beginFrame() {
  // Until an effect has started, the frame is timed as loading from here to endFrame, which covers
  // the start inside update.
  if (effectStarted_) return;
  frameStats_->startSection(loadSection());
  loadTimingOpen_ = true;
}

void RenderSession::endFrame() {
  if (loadTimingOpen_) {
    // Time is added only if the effect was started by now; otherwise the open start is dropped.
    // This precedes the statistics' endFrame, so that the time lands in the window this frame
    // belongs to.
    if (effectStarted_) frameStats_->stopSection(loadSection());
    loadTimingOpen_ = false;
  }
  frameStats_->endFrame();
}

float RenderSession::getFPS() const { return frameStats_->getFPS(); }

std::shared_ptr<IViewport> RenderSession::createViewport(std::shared_ptr<RenderSession> self,
                                                         CameraPreviewMode mode) {
  if (self.get() != this) {
    throw InvariantException("Precondition violation: self does not own this session");
  }
  auto viewport = std::make_shared<Viewport>(std::move(self), mode, config_);
  // Only a weak reference stays here: the caller owns the viewport, and the session does not form
  // an ownership cycle with it.
  viewports_.push_back(viewport);
  return viewport;
}

// Returns owning pointers in a vector of its own, so a callback may drop or create a viewport
// without disturbing the caller's loop. Viewports already destroyed are skipped.
std::vector<std::shared_ptr<Viewport>> RenderSession::lockViewports() {
  std::vector<std::shared_ptr<Viewport>> live;
  for (const std::weak_ptr<Viewport>& entry : viewports_) {
    if (std::shared_ptr<Viewport> viewport = entry.lock()) live.push_back(std::move(viewport));
  }
  return live;
}

void RenderSession::update(const UpdateInput& input) {
  // Both clocks are set before a pending effect starts, so its start already sees this frame's
  // time.
  timeProvider_->setNow(input.frameTime);
  FrameTimer::setFrameTime(*frameTime_, input.frameTime);
  cameraFacing_ = input.cameraFacing;
  frameStats_->startSection(preparationSection());
  startPendingEffect();
  if (effect_ == nullptr) {
    snapshot_.reset();
    // The early return has to close the section itself.
    frameStats_->stopSection(preparationSection());
    return;
  }
  const std::shared_ptr<services::EffectServiceProvider> services = effect_->getServiceProvider();
  std::shared_ptr<services::ISnapshotSource> source =
      services != nullptr ? services->getSnapshotSource() : nullptr;
  // Loading refuses a provider without a source; one that loses it later gets empty frames.
  snapshot_ = std::make_shared<services::EffectDataSnapshot>(
      source != nullptr ? source->getSnapshot() : services::EffectDataSnapshot());
  // Done before the effect's update, and only if the effect wants faces, because it may wait for
  // the tracker.
  if (effect_->needsFaceData()) takeFaces();
  effect_->update(getContext(), input, *snapshot_, *frameStats_, scriptSection(), config_,
                  *frameTimer_);
  frameStats_->stopSection(preparationSection());
}

// get() waits for the tracker and rethrows its failure. lastFrameFaces_ is assigned only after it
// returns, so without a result the previous faces stay. std::future_error is caught first because
// it also derives from std::exception.
void RenderSession::takeFaces() {
  const std::shared_ptr<const services::FaceTrackingData>& faces = snapshot_->faceTracking;
  if (faces == nullptr || !faces->faces.valid()) return;
  try {
    lastFrameFaces_ = faces->faces.get();
  } catch (const std::future_error&) {
    // A broken promise: no new faces this frame.
  } catch (const std::exception& error) {
    // A failed tracker: the frame goes on with the faces it had.
    getLogger().log(platform::LogLevel::Error, "Face tracking failed: %s", error.what());
    PLIMO_SOFT_ASSERT(false);
  }
}

// The body runs once per install. Retired effects are destroyed here and not in install, so a
// replaced effect survives the call that replaced it.
void RenderSession::startPendingEffect() {
  if (effectStarted_) return;
  for (std::shared_ptr<BaseEffect>& retired : retiredEffects_) retired.reset();
  retiredEffects_.clear();
  for (const std::shared_ptr<Viewport>& viewport : lockViewports()) viewport->onEffectStarted();
  // Set first: an effect whose start throws is not started again on every frame.
  effectStarted_ = true;
  // A null effect_ still counts as started, so the steps above are not repeated every frame.
  if (effect_ != nullptr) effect_->start(scriptingHost_.get(), timeProvider_);
}

void RenderSession::install(std::unique_ptr<BaseEffect> effect) {
  frameStats_->startSection(loadSection());
  // Its destructor stops the section on every way out, an exception included.
  struct StopTiming {
    RenderSession& session;
    ~StopTiming() { session.frameStats_->stopSection(session.loadSection()); }
  } stop{*this};
  PLIMO_SOFT_ASSERT(effect != nullptr);
  // Must come before the assignment below, which would otherwise drop the session's hold on the
  // running effect at once.
  if (effect_ != nullptr) retiredEffects_.push_back(std::move(effect_));
  effect_ = std::move(effect);
  effectStarted_ = false;
  // Told after the switch, when effect_ already holds the new effect and the next update is due to
  // start it.
  for (const std::shared_ptr<Viewport>& viewport : lockViewports()) viewport->onEffectInstalled();
}

void RenderSession::loadEffect(const std::string& /*name*/,
                               std::shared_ptr<IAssetLoader> assetLoader,
                               std::shared_ptr<const manifest::Manifest> manifest,
                               std::shared_ptr<services::EffectServiceProvider> serviceProvider,
                               std::shared_ptr<IViewport> viewport) {
  frameStats_->startSection(loadSection());
  struct StopTiming {
    RenderSession& session;
    ~StopTiming() { session.frameStats_->stopSection(session.loadSection()); }
  } stop{*this};
  // install is reached only when building succeeded, so an exception from createEffect leaves the
  // current effect in place.
  try {
    std::unique_ptr<BaseEffect> effect =
        createEffect(std::move(assetLoader), std::move(manifest), std::move(serviceProvider),
                     getLogger(), sessionLogger_, getContext(), cameraTexture_, std::move(viewport),
                     timeProvider_, executor_, config_);
    PLIMO_SOFT_ASSERT(effect != nullptr);
    install(std::move(effect));
  } catch (const std::exception& error) {
    getLogger().log(platform::LogLevel::Error, "Effect not loaded: %s", error.what());
    PLIMO_SOFT_ASSERT(false);
  }
}

// Checks the inputs first, then builds the parts in order of dependence: assets, document,
// synchronisers, effect. A refused input leaves as an exception, which loadEffect catches.
std::unique_ptr<BaseEffect> RenderSession::createEffect(
    std::shared_ptr<IAssetLoader> assetLoader, std::shared_ptr<const manifest::Manifest> manifest,
    std::shared_ptr<services::EffectServiceProvider> serviceProvider, platform::ILogger& logger,
    platform::ILogger& secondLogger, renderer::RenderContext& context,
    std::shared_ptr<renderer::ITexture> cameraTexture, std::shared_ptr<IViewport> viewport,
    std::shared_ptr<platform::TimeProvider> timeProvider, shared_ref<wemble::Executor> executor,
    const renderer::Config& config) {
  if (manifest == nullptr) throw InvariantException("Precondition violation: null manifest");
  if (serviceProvider == nullptr) {
    throw InvariantException("Precondition violation: null serviceProvider");
  }
  // Every update asks the source for the frame's snapshot: an effect without one cannot run.
  if (serviceProvider->getSnapshotSource() == nullptr) {
    throw InvariantException("Precondition violation: null snapshotSource");
  }
  const versioning::Version version = supportedVersion(manifest->sdkVersion);
  auto assetManager = std::make_unique<AssetManager>(std::move(assetLoader));
  shared_ref<versioning::IJsonMigration> versionMigration(
      std::make_shared<versioning::VersionMigration>(version));
  auto assetMigrator =
      std::make_shared<AssetMigrator>(unique_ref<AssetManager>(std::move(assetManager)),
                                      Migrations::createMigrationSystem(), versionMigration);
  std::shared_ptr<model::Document> document(
      model::deserialiseDocument(logger, assetMigrator->getIndexDocument()).release());
  // A script the package lacks would fail the effect's first frame and leave it without scripts.
  if (!document->script.fileName.empty() &&
      assetMigrator->openFile(document->script.fileName) == nullptr) {
    throw InvariantException("Script is not available");
  }
  auto animator = std::make_shared<model::SceneAnimator>(logger);
  auto sceneSynchroniser = std::make_shared<model::SceneSynchroniser>(
      context, manifest, animator, assetMigrator, document, cameraTexture, serviceProvider,
      timeProvider, executor);
  // Still before the effect exists, so a throw here costs the session nothing it already had.
  sceneSynchroniser->loadPrefabs(config);
  // The style networks' file names resolve through the application's loader, when it can.
  auto processorSynchroniser = std::make_shared<model::ShaderProcessorSynchroniser>(
      context, assetMigrator, document, manifest, serviceProvider, timeProvider, assetMigrator);
  auto events = std::make_shared<model::DocumentEventsBroadcaster>(
      std::vector<std::shared_ptr<model::IDocumentEvents>>{sceneSynchroniser,
                                                           processorSynchroniser});
  // manifest, document and serviceProvider are moved only here, since the synchronisers above
  // still needed them.
  return std::make_unique<BaseEffect>(
      logger, secondLogger, EffectConfig{true}, version, std::move(manifest), std::move(document),
      assetMigrator, sceneSynchroniser, animator, processorSynchroniser, std::move(events),
      std::move(serviceProvider), std::move(viewport));
}

}  // namespace plimo::fx
