/*
 * Runs one loaded effect: starts its script runtime, advances it frame by frame and hands the
 * renderer the roots to draw. An update goes from scripts through touches to the synchronisers,
 * which turn the document into a node tree and processors, then to GL setup, audio and
 * instructions. The results are kept in renderRoots_, which update fills and prepareRenderRoots
 * sizes for the viewport and returns, so an update has to come before the first render. The
 * viewport is held weakly and has to outlive each update, which throws without it. The lookups at
 * the end map between nodes and document objects through the same scene synchroniser.
 */
#include "effects-framework/fx/effect/BaseEffect.h"

#include <utility>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/model/render/NodeFactory.h"
#include "effects-framework/fx/model/render/sync/PlanarSynchronizers.h"
#include "effects-framework/fx/scripting/ScriptExecutor.h"
#include "effects-framework/scene/AudioSourceState.h"
#include "effects-framework/scene/rendershape/IRenderShape.h"

namespace plimo::fx {

namespace {

// Uploads the render data of every shape of the tree.
class GlSetupVisitor : public tree::INodeVisitor {
 public:
  // A node without a shape still answers true, so the walk goes on to the nodes below it.
  bool visit(tree::Node& node) override {
    if (node.shape != nullptr) node.shape->setupGl();
    return true;
  }
  void leave(tree::Node&) override {}
};

}  // namespace

// The animator, the processor synchroniser and the service provider are not asserted, because the
// methods below skip the work that depends on them when they are null.
BaseEffect::BaseEffect(platform::ILogger& logger, platform::ILogger& secondLogger,
                       EffectConfig config, versioning::Version version,
                       std::shared_ptr<const manifest::Manifest> manifest,
                       std::shared_ptr<model::Document> document,
                       std::shared_ptr<scripting::IScriptAssetProvider> scriptAssetProvider,
                       std::shared_ptr<model::ISceneSynchroniser> sceneSynchroniser,
                       std::shared_ptr<model::SceneAnimator> sceneAnimator,
                       std::shared_ptr<model::IShaderProcessorSynchroniser> processorSynchroniser,
                       std::shared_ptr<model::IDocumentEvents> documentEvents,
                       std::shared_ptr<services::EffectServiceProvider> serviceProvider,
                       std::shared_ptr<IViewport> viewport)
    : WithLogger(logger),
      config_(config),
      version_(std::move(version)),
      scriptAssetProvider_(std::move(scriptAssetProvider)),
      manifest_(std::move(manifest)),
      document_(std::move(document)),
      sceneSynchroniser_(std::move(sceneSynchroniser)),
      processorSynchroniser_(std::move(processorSynchroniser)),
      documentEvents_(std::move(documentEvents)),
      serviceProvider_(std::move(serviceProvider)),
      sceneAnimator_(std::move(sceneAnimator)),
      primaryViewport_(viewport),
      secondLogger_(secondLogger) {
  PLIMO_SOFT_ASSERT(manifest_ != nullptr);
  PLIMO_SOFT_ASSERT(document_ != nullptr);
  PLIMO_SOFT_ASSERT(scriptAssetProvider_ != nullptr);
  PLIMO_SOFT_ASSERT(sceneSynchroniser_ != nullptr);
  PLIMO_SOFT_ASSERT(documentEvents_ != nullptr);
  // Tested on the parameter, which was copied rather than moved for this: the member is only a
  // weak reference and does not keep the viewport alive.
  PLIMO_SOFT_ASSERT(viewport != nullptr);
}

BaseEffect::~BaseEffect() {
  // The scripts reach everything else of the effect: they go first.
  scriptExecutor_.reset();
  primaryViewport_.reset();
}

std::shared_ptr<const manifest::Manifest> BaseEffect::getManifest() const { return manifest_; }

// Without a manifest the answer is false.
bool BaseEffect::needsFaceData() const {
  return manifest_ != nullptr && manifest_->hasFaceTrackingCapability();
}

scripting::IScriptAssetProvider& BaseEffect::getScriptAssetProvider() {
  PLIMO_SOFT_ASSERT(scriptAssetProvider_ != nullptr);
  // The soft assert alone does not guarantee that control stops, so the throw keeps the reference
  // below from being formed from null.
  if (scriptAssetProvider_ == nullptr)
    throw InvariantException("Precondition violation: null scriptAssetProvider_");
  return *scriptAssetProvider_;
}

// Scripts run only when the config enables them and the document names a script file. In the other
// case a runtime left by an earlier start is dropped, and update then skips its script step.
void BaseEffect::start(IScriptingHost* scriptingHost,
                       std::shared_ptr<platform::TimeProvider> timeProvider) {
  if (config_.scriptingEnabled && document_ != nullptr && !document_->script.fileName.empty()) {
    createScriptRuntime(scriptingHost, std::move(timeProvider));
  } else {
    scriptExecutor_.reset();
  }
}

void BaseEffect::createScriptRuntime(IScriptingHost* scriptingHost,
                                     std::shared_ptr<platform::TimeProvider> timeProvider) {
  std::shared_ptr<IViewport> viewport = primaryViewport_.lock();
  if (viewport == nullptr) throw InvariantException("Precondition violation: null primaryViewport");
  if (documentEvents_ == nullptr) {
    throw InvariantException("Precondition violation: null documentEvents_");
  }
  // If construction throws, scriptExecutor_ has not been touched and the earlier runtime stays in
  // place. After the swap the local variable owns the old runtime and destroys it on return.
  auto executor = std::make_unique<scripting::ScriptExecutor>(
      getLogger(), secondLogger_, manifest_, version_, document_, scriptingHost,
      getScriptAssetProvider(), serviceProvider_, *documentEvents_, std::move(viewport),
      std::move(timeProvider));
  // The previous runtime, if any, goes only once the new one stands.
  std::swap(scriptExecutor_, executor);
}

void BaseEffect::update(renderer::RenderContext& renderContext, const UpdateInput& input,
                        services::EffectDataSnapshot& snapshot, FrameStats& frameStats,
                        unsigned scriptSection, const renderer::Config& config,
                        FrameTimer& frameTimer) {
  // Has to run before synchroniseViewport below, which passes this timer's delta to the animator.
  frameTimer.update();
  if (scriptExecutor_ != nullptr) {
    std::shared_ptr<IViewport> viewport = primaryViewport_.lock();
    if (viewport == nullptr) throw InvariantException("Precondition violation: null viewport");
    // The snapshot borrows this pointer from the viewport and does not own it. It is set before
    // the script update, which receives the same snapshot.
    snapshot.viewParams = &viewport->viewParams();
    frameStats.startSection(scriptSection);
    // Scripts come before synchronisation, so what they change in the document can reach the node
    // tree in the same frame.
    scriptExecutor_->update(input, snapshot);
    frameStats.stopSection(scriptSection);
  }

  if (snapshot.touches.has_value()) {
    if (manifest_ != nullptr && manifest_->hasUiControlCapability() &&
        serviceProvider_ != nullptr) {
      if (auto editable = serviceProvider_->getEditableTextService()) {
        // The text service sees the touches before the loop below settles the ones left over.
        editable->processTouches(*snapshot.touches);
      }
    }
    for (const std::shared_ptr<services::Touch>& touch : *snapshot.touches) {
      // Touches already handled or consumed keep their state; the rest are marked here, with or
      // without a script runtime.
      if (touch != nullptr && !touch->isHandled() && !touch->isConsumed()) {
        touch->markNotConsumed();
      }
    }
  }

  std::shared_ptr<IViewport> viewport = primaryViewport_.lock();
  if (viewport == nullptr) throw InvariantException("Precondition violation: null viewport");
  const scene::ViewParams& viewParams = viewport->viewParams();
  synchroniseViewport(renderContext, config, viewParams, input, snapshot,
                      frameTimer.getDeltaSeconds());

  // Happens on the first update only, and after synchronisation, since the tree comes from there.
  // The root is visited by hand, and its answer decides whether the walk below it takes place.
  if (!glSetupDone_) {
    GlSetupVisitor setup;
    if (renderRoots_.sceneRoot != nullptr && setup.visit(*renderRoots_.sceneRoot)) {
      renderRoots_.sceneRoot->traverse(setup);
    }
    glSetupDone_ = true;
  }

  // Updated here with the frame, while the other three processors wait for prepareRenderRoots.
  if (renderRoots_.hdCopyProcessor != nullptr) {
    renderRoots_.hdCopyProcessor->update(viewParams.rotatedInputWidth(),
                                         viewParams.rotatedInputHeight(), viewParams.outputWidth(),
                                         viewParams.outputHeight(), snapshot);
  }
  updateAudio(renderRoots_.sceneRoot);
  if (serviceProvider_ != nullptr) {
    if (auto instructions = serviceProvider_->getInstructionService()) {
      instructions->update(snapshot);
    }
  }
}

// Refreshes renderRoots_ in a fixed order: the synchronisers run first, then their results are
// read, then the animator works on the synchronised scene. Without a scene synchroniser the roots
// stay as they were.
void BaseEffect::synchroniseViewport(renderer::RenderContext& renderContext,
                                     const renderer::Config& config,
                                     const scene::ViewParams& viewParams, const UpdateInput& input,
                                     const services::EffectDataSnapshot& snapshot,
                                     float deltaSeconds) {
  if (sceneSynchroniser_ == nullptr) return;
  sceneSynchroniser_->synchronise(config, viewParams, input, snapshot);
  if (processorSynchroniser_ != nullptr) processorSynchroniser_->update(config);
  renderRoots_.sceneRoot = sceneSynchroniser_->getSceneRoot();
  if (processorSynchroniser_ != nullptr) {
    renderRoots_.preprocessor = processorSynchroniser_->getPreprocessor();
    renderRoots_.postprocessor = processorSynchroniser_->getPostprocessor();
  }
  if (sceneAnimator_ != nullptr) {
    sceneAnimator_->animate(renderContext, config, viewParams, *sceneSynchroniser_, deltaSeconds);
  }
  if (processorSynchroniser_ != nullptr) {
    // Read after the animator has run, unlike the preprocessor and postprocessor, so a replacement
    // made during animation is picked up in this frame.
    renderRoots_.faceDistortionProcessor = processorSynchroniser_->getFaceDistortionProcessor();
    renderRoots_.hdCopyProcessor = processorSynchroniser_->getHdCopyProcessor();
  }
}

// Applies each collected source to the audio service and reports silence when none plays. For
// sources that are stopped, playing and stopped, the flag turns true at the second; the third is
// still applied but no longer asked. An empty list also counts as silence.
void BaseEffect::updateAudio(const std::shared_ptr<tree::Node>& root) {
  if (root == nullptr) return;
  scene::AudioSourceCollector collector;
  if (collector.visit(*root)) root->traverse(collector);
  const std::vector<scene::AudioSourceCollector::Entry> sources = collector.takeEntries();
  std::shared_ptr<services::IAudioService> audio =
      serviceProvider_ != nullptr ? serviceProvider_->getAudioService() : nullptr;
  if (audio == nullptr) return;
  bool playing = false;
  for (const auto& [source, audible] : sources) {
    if (source == nullptr) continue;
    // Set before apply, so the service gets the visibility of this frame and not of the last one.
    source->setHidden(!audible);
    source->apply(*audio);
    if (!playing) playing = source->isPlaying();
  }
  if (!playing) audio->notifyNothingPlaying();
}

EffectRenderRoots& BaseEffect::prepareRenderRoots(renderer::RenderContext&,
                                                  const ViewportRenderInput&,
                                                  const renderer::Config&,
                                                  const services::EffectDataSnapshot& snapshot,
                                                  const scene::ViewParams& viewParams) {
  // The casts give the three pointer types one common type for the list; a null pointer stays null
  // and is skipped. The pointers own nothing, as renderRoots_ keeps the processors alive.
  for (scene::IProcessorRenderer* processor :
       {static_cast<scene::IProcessorRenderer*>(renderRoots_.preprocessor.get()),
        static_cast<scene::IProcessorRenderer*>(renderRoots_.postprocessor.get()),
        static_cast<scene::IProcessorRenderer*>(renderRoots_.faceDistortionProcessor.get())}) {
    if (processor == nullptr) continue;
    processor->update(viewParams.rotatedInputWidth(), viewParams.rotatedInputHeight(),
                      viewParams.outputWidth(), viewParams.outputHeight(), snapshot);
  }
  // A reference to the effect's own member: it stays valid only as long as the effect, and a later
  // update changes what it shows.
  return renderRoots_;
}

tree::Node* BaseEffect::getSceneCamera(const std::string& identifier,
                                       const renderer::Config& config,
                                       const scene::ViewParams& viewParams) {
  if (document_ == nullptr || sceneSynchroniser_ == nullptr) return nullptr;
  // The scene object itself is compared first, then its contents are searched. An unknown
  // identifier gives null.
  const model::SceneObjectBase* object = document_->scene.identifier == identifier
                                             ? &document_->scene
                                             : document_->scene.findByIdentifier(identifier);
  if (object == nullptr) return nullptr;
  std::shared_ptr<NodeMapping> nodes = sceneSynchroniser_->getNodeProvider();
  if (nodes == nullptr) return nullptr;
  // The caller gets a plain pointer with no share in the node's ownership.
  return nodes->createNode(*object, config, viewParams, nullptr).get();
}

// For a layout node, climbs to the first ancestor without a layout element and asks that anchor's
// layout for the object. With anchor A above layout nodes B and C, a touch on C climbs past B,
// stops at A and looks up C itself, not B. A node outside a layout, or one whose anchor is missing
// or has no model, falls back to the plain model lookup.
TouchTarget BaseEffect::findTouchTarget(const tree::Node* node) const {
  if (node != nullptr && node->layoutElement != nullptr && sceneSynchroniser_ != nullptr) {
    const tree::Node* last = node;
    std::shared_ptr<tree::Node> parent = last->parent.lock();
    while (parent != nullptr && parent->layoutElement != nullptr) {
      last = parent.get();
      // The next parent is locked before the assignment releases the node that last points to.
      parent = last->parent.lock();
    }
    if (parent != nullptr) {
      if (const model::SceneObjectBase* anchor =
              sceneSynchroniser_->getModelForNode(parent.get())) {
        auto layout =
            std::dynamic_pointer_cast<LayoutRootSynchronizer>(anchor->attachments.synchronizer);
        // An anchor whose synchroniser is not a layout root gives an empty target and does not
        // fall back to the lookup below.
        return TouchTarget(layout != nullptr ? layout->findObject(node) : nullptr);
      }
    }
  }
  return TouchTarget(getModelForNode(node));
}

const model::SceneObjectBase* BaseEffect::getModelForNode(const tree::Node* node) const {
  return sceneSynchroniser_ != nullptr ? sceneSynchroniser_->getModelForNode(node) : nullptr;
}

tree::Node* BaseEffect::getNodeForModel(const model::SceneObjectBase* object) const {
  return sceneSynchroniser_ != nullptr ? sceneSynchroniser_->getNodeForModel(object) : nullptr;
}

}  // namespace plimo::fx
