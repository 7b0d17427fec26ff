/*
 * Keeps nodes, textures, materials, meshes and fonts in step with a document. The change handlers
 * record edits per object in maps and flags; synchronise applies the record in dependency order,
 * with new tracking data first, then textures, materials, prefabs, fonts and nodes, then runs the
 * sync controller and clears the record. Factories build and update render objects, while caches
 * and mappings keep what was built for each document object. Indexes and change maps hold raw
 * pointers to document objects, so the removal handlers must drop those pointers at once.
 */
#include "effects-framework/fx/model/render/SceneSynchroniser.h"

#include <exception>
#include <utility>
#include <vector>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/renderer/texture/FrameSequenceTexture.h"
#include "effects-framework/renderer/texture/SubRegionTexture.h"
#include "effects-framework/renderer/texture/SwitchableTexture.h"
#include "effects-framework/renderer/texture/Texture.h"

namespace plimo::fx::model {

ISceneSynchroniser::~ISceneSynchroniser() = default;

namespace {

constexpr size_t kInitialBuckets = 10;

// Refills the index from empty, skipping null elements. The stored pointers own nothing, so an
// index is good only while the document keeps its objects.
template <typename T, typename Key>
void indexInto(NameIndex<T>& index, const ModelCollection<T>& collection, Key key) {
  index.clear();
  for (const std::shared_ptr<T>& element : collection) {
    if (element != nullptr) index.emplace(key(*element), element.get());
  }
}

// Searches by pointer rather than by key, because an object renamed since the last rebuild still
// stands under its old name. The walk goes on after a match, so every entry of the object goes.
template <typename T>
void eraseObject(NameIndex<T>& index, const T* object) {
  for (auto it = index.begin(); it != index.end();) {
    it = it->second == object ? index.erase(it) : std::next(it);
  }
}

// Drops the synchronisers the document's objects hold: they point at this render graph.
void releasePlanar(const ModelCollection<PlanarObject>& objects) {
  for (const std::shared_ptr<PlanarObject>& object : objects) {
    if (object == nullptr) continue;
    releasePlanar(object->children);
    object->attachments.synchronizer.reset();
  }
}

// The tree walk reaches scene objects only. Planar objects hang below planes, so enter also
// dispatches on the object's type to release them.
class SynchroniserRelease final : public SceneTreeVisitor, public SceneObjectVisitorDefault {
 public:
  void enter(const SceneObjectBase& object) override {
    object.accept(*this);
    object.attachments.synchronizer.reset();
  }
  void leave(const SceneObjectBase&) override {}
  void visit(const Plane& plane) override { releasePlanar(plane.planarObjects); }
  void visit(const ScreenPlane& plane) override { releasePlanar(plane.planarObjects); }
};

// Gets a node for each object in pre-order, passing the node of the enclosing object as its
// parent. Entering an object pushes one stack entry even when its node is null, so leave pops the
// entry that belongs to its object.
class SceneGraphBuilder final : public SceneTreeVisitor {
 public:
  SceneGraphBuilder(const renderer::Config& config, const scene::ViewParams& view,
                    NodeMapping& nodes)
      : config_(config), view_(view), nodes_(nodes) {}

  void enter(const SceneObjectBase& object) override {
    const std::shared_ptr<scene::Node> parent = stack_.empty() ? nullptr : stack_.back();
    std::shared_ptr<scene::Node> node = nodes_.createNode(object, config_, view_, parent);
    PLIMO_SOFT_ASSERT(node != nullptr);
    // A cached node keeps its place; one that lost its parent goes back under this one.
    if (node != nullptr && parent != nullptr && node->parent.lock() != parent) {
      parent->addChild(node);
    }
    stack_.push_back(node);
    if (root == nullptr) root = stack_.back();
  }
  void leave(const SceneObjectBase&) override { stack_.pop_back(); }

  std::shared_ptr<scene::Node> root;

 private:
  const renderer::Config& config_;
  const scene::ViewParams& view_;
  NodeMapping& nodes_;
  std::vector<std::shared_ptr<scene::Node>> stack_;
};

}  // namespace

SceneSynchroniser::ChangeMap SceneSynchroniser::makeChangeMap() {
  ChangeMap map(kInitialBuckets);
  map.max_load_factor(1.0f);
  return map;
}

// Gathers the property ids of one object until the next synchronise; ids 3, 5 and 3 leave a set of
// 3 and 5. The address is stored without its type, so handlers must pass the same base type that
// synchronise casts it back to, TextureBase for every texture map.
void SceneSynchroniser::addChange(ChangeMap& map, const void* object, int32_t propertyId) {
  auto it = map.find(object);
  if (it == map.end()) {
    std::unordered_set<int32_t> changes(kInitialBuckets);
    changes.max_load_factor(1.0f);
    it = map.emplace(object, std::move(changes)).first;
  }
  it->second.insert(propertyId);
}

SceneSynchroniser::SceneSynchroniser(
    renderer::RenderContext& context, const std::shared_ptr<const manifest::Manifest>& manifest,
    std::shared_ptr<SceneAnimator> animator,
    const std::shared_ptr<IEffectAssetLoader>& assetProvider, std::shared_ptr<Document> document,
    const std::shared_ptr<renderer::ITexture>& cameraTexture,
    const std::shared_ptr<services::EffectServiceProvider>& serviceProvider,
    std::shared_ptr<platform::TimeProvider> timeProvider, shared_ref<wemble::Executor> executor)
    : WithRenderContext(context),
      animator_(std::move(animator)),
      document_(std::move(document)),
      timeProvider_(std::move(timeProvider)),
      bodyProvider_(std::make_shared<FutureBodyProvider>(getLogger())),
      faceProvider_(std::make_shared<FutureFaceProvider>(getLogger())),
      handProvider_(std::make_shared<FutureHandProvider>(getLogger())),
      opticalFlowProvider_(std::make_shared<FutureOpticalFlowProvider>(getLogger())),
      deviceRotationProvider_(std::make_shared<DeviceRotationProvider>(getLogger())),
      worldTrackerCameraProvider_(std::make_shared<WorldTrackerCameraProvider>(getLogger())),
      cameraFacingProvider_(std::make_shared<CameraFacingProvider>(getLogger())),
      safeAreaProvider_(std::make_shared<SafeAreaProvider>()),
      layerProvider_(std::make_shared<LayerProvider>(getLogger())),
      soundProvider_(std::make_shared<SoundProvider>(context)),
      executor_(std::move(executor)),
      storageTextureChanges_(makeChangeMap()),
      subTextureChanges_(makeChangeMap()),
      sequenceTextureChanges_(makeChangeMap()),
      externalTextureChanges_(makeChangeMap()),
      deepLinkTextureChanges_(makeChangeMap()),
      materialChanges_(makeChangeMap()),
      prefabChanges_(makeChangeMap()),
      fontChanges_(makeChangeMap()),
      sceneObjectChanges_(makeChangeMap()),
      layerChanges_(makeChangeMap()) {
  PLIMO_CHECK_NOT_NULL(assetProvider);
  PLIMO_CHECK_NOT_NULL(document_);
  PLIMO_CHECK_NOT_NULL(cameraTexture);
  PLIMO_CHECK_NOT_NULL(serviceProvider);
  networking_ = manifest != nullptr && manifest->hasNetworkingCapability();
  rebuildIndexes();
  platform::ILogger& logger = getLogger();

  // Each texture kind has a provider, which updates textures, and a cache, which hands them out;
  // applyTextureChanges needs both halves of a pair. textureProviders_ joins the kinds for callers
  // that do not know which one they hold.
  const TextureProviderChain chain(context, texturesById_, networking_, assetProvider,
                                   serviceProvider.get());
  storageTextureProvider_ = chain.storage;
  storageTextureCache_ = chain.storageCache;
  subTextureProvider_ = chain.sub;
  subTextureCache_ = chain.subCache;
  sequenceTextureProvider_ = chain.sequence;
  sequenceTextureCache_ = chain.sequenceCache;
  externalTextureProvider_ = chain.external;
  externalTextureCache_ = chain.externalCache;
  deepLinkTextureProvider_ = chain.deepLink;
  deepLinkTextureCache_ = chain.deepLinkCache;
  textureProviders_ = chain.all;

  materialFactory_ =
      std::make_shared<MaterialFactory>(context, texturesById_, cameraTexture, textureProviders_);
  materialMapping_ = std::make_shared<MaterialMapping>(logger, materialFactory_);
  prefabFactory_ = std::make_shared<PrefabFactory>(context, assetProvider);
  prefabMapping_ = std::make_shared<PrefabMapping>(logger, prefabFactory_);
  fontFactory_ = std::make_shared<FontFactory>(logger, assetProvider,
                                               serviceProvider->getExternalTextureService());
  fontMapping_ = std::make_shared<FontMapping>(logger, fontFactory_);
  dynamicTextSource_ = std::make_shared<DynamicTextSource>(
      serviceProvider->getLocationTextSource(), serviceProvider->getDateTextSource(),
      serviceProvider->getEditableTextService(), serviceProvider->getMusicService(),
      serviceProvider->getWeatherService(), serviceProvider->getSpeedTextSource());

  // The sync controller and the node factory get the same provider objects, so data that
  // synchronise puts into a provider once reaches both.
  SyncProviders providers{shared_ref<IBodyProvider>(bodyProvider_),
                          shared_ref<ICameraFacingProvider>(cameraFacingProvider_),
                          shared_ref<IDeviceRotationProvider>(deviceRotationProvider_),
                          shared_ref<IFaceProvider>(faceProvider_),
                          shared_ref<FontMapping>(fontMapping_),
                          shared_ref<IHandProvider>(handProvider_),
                          shared_ref<ILayerProvider>(layerProvider_),
                          shared_ref<IMaterialProvider>(materialMapping_),
                          shared_ref<IOpticalFlowProvider>(opticalFlowProvider_),
                          shared_ref<IPrefabProvider>(prefabMapping_),
                          shared_ref<IWorldTrackerCameraProvider>(worldTrackerCameraProvider_),
                          shared_ref<ISafeAreaProvider>(safeAreaProvider_),
                          shared_ref<ISoundProvider>(soundProvider_),
                          shared_ref<ITextureProvider>(textureProviders_),
                          shared_ref<platform::TimeProvider>(timeProvider_)};
  // The controller gets the addresses of members. indexInto clears and refills the same maps, so
  // these addresses stay good across rebuilds.
  DocumentIndexes indexes;
  indexes.fonts = &fontsByName_;
  indexes.layers = &layersByName_;
  indexes.materials = &materialsByName_;
  indexes.prefabs = &prefabsById_;
  indexes.textures = &texturesByName_;
  indexes.owner = document_.get();
  indexes.sounds = &soundsById_;
  syncController_ = std::make_shared<SyncController>(
      context, indexes, std::move(providers), animator_.get(), dynamicTextSource_, executor_);
  nodeFactory_ = std::make_shared<NodeFactory>(
      context,
      NodeFactoryIndexes{prefabsById_, materialsById_, fontsById_, soundsById_, layersById_},
      *syncController_,
      NodeFactoryProviders{shared_ref<IBodyProvider>(bodyProvider_), prefabMapping_,
                           materialMapping_, soundProvider_, layerProvider_, faceProvider_,
                           handProvider_, opticalFlowProvider_, deviceRotationProvider_,
                           cameraFacingProvider_, worldTrackerCameraProvider_, fontMapping_,
                           timeProvider_});
  nodeMapping_ = std::make_shared<NodeMapping>(logger, nodeFactory_);
}

// Document objects can outlive this graph, as document_ is shared, so the synchronisers they hold
// are released by hand. The body runs before any member is destroyed, so they go while the
// controller and providers still exist.
SceneSynchroniser::~SceneSynchroniser() {
  if (document_ != nullptr) {
    SynchroniserRelease release;
    document_->scene.visitPreOrder(release);
  }
}

// Called for its effect on prefabMapping_: the returned lists are dropped, but the mapping keeps
// them, so a later request for the same identifier does not build again.
void SceneSynchroniser::loadPrefabs(const renderer::Config& config) {
  for (const std::shared_ptr<PrefabBase>& prefab : document_->prefabs) {
    if (prefab != nullptr) prefabMapping_->getMeshes(*prefab, config);
  }
}

// Runs in the constructor and at the start of synchronise after a handler set indexesDirty_. Until
// then, a renamed object is still found under its old name. Prefabs and sounds get no index by
// name.
void SceneSynchroniser::rebuildIndexes() {
  const Document& d = *document_;
  auto byIdentifier = [](const auto& object) { return object.identifier; };
  auto byName = [](const auto& object) { return object.name; };
  indexInto(texturesById_, d.textures, byIdentifier);
  indexInto(materialsById_, d.materials, byIdentifier);
  indexInto(prefabsById_, d.prefabs, byIdentifier);
  indexInto(fontsById_, d.fonts, byIdentifier);
  indexInto(layersById_, d.layers, byIdentifier);
  indexInto(soundsById_, d.sounds, byIdentifier);
  indexInto(fontsByName_, d.fonts, byName);
  indexInto(layersByName_, d.layers, byName);
  indexInto(materialsByName_, d.materials, byName);
  indexInto(texturesByName_, d.textures, byName);
  indexesDirty_ = false;
}

const SceneObjectBase* SceneSynchroniser::getModelForNode(const scene::Node* node) const {
  return nodeMapping_->findObject(node);
}

scene::Node* SceneSynchroniser::getNodeForModel(const SceneObjectBase* object) const {
  return nodeMapping_->find(object).get();
}

// Counts the passes of the latest synchronise, or 0 for a reason that had none. Prefabs can reach
// 2: one pass when the collection changed and one when a prefab's properties did.
int SceneSynchroniser::nodePassCount(ExternalChanges reason) const {
  const auto it = nodePasses_.find(static_cast<int32_t>(reason));
  return it == nodePasses_.end() ? 0 : it->second;
}

// Shows one reason to every mapped node, with an empty set of changed properties. Property updates
// go the other way round, with a set of ids and reason 0.
void SceneSynchroniser::nodePass(ExternalChanges reason, const renderer::Config& config,
                                 const scene::ViewParams& viewParams) {
  ++nodePasses_[static_cast<int32_t>(reason)];
  static const std::unordered_set<int32_t> kNothing;
  for (const auto& [object, node] : nodeMapping_->entries()) {
    if (object == nullptr || node == nullptr) continue;
    nodeFactory_->updateNode(*object, config, viewParams, *node, kNothing,
                             static_cast<int32_t>(reason));
  }
}

// For data that both nodes and the sync controller follow. Body, collection, frame and output size
// changes use nodePass alone, and the safe area tells the controller alone.
void SceneSynchroniser::raise(ExternalChanges reason, const renderer::Config& config,
                              const scene::ViewParams& viewParams) {
  nodePass(reason, config, viewParams);
  syncController_->addExternalChange(reason);
}

// Requires a worldTracking that is not null, which synchronise checks. A future without shared
// state is turned away first, since get needs a valid one.
void SceneSynchroniser::takeWorldTracker(const services::EffectDataSnapshot& snapshot) {
  const std::shared_future<tracking::WorldTrackerRecord>& future = snapshot.worldTracking->result;
  if (!future.valid()) {
    PLIMO_SOFT_ASSERT(future.valid());
    return;
  }
  try {
    // Waits for the tracker if it is still working. A failed result throws here, before anything
    // is written, so the provider keeps its earlier camera and points.
    const tracking::WorldTrackerRecord& record = future.get();
    glm::mat4 camera;
    // glm takes the column first, so the record is read column by column: element 13 goes to
    // column 3, row 1.
    for (int i = 0; i < 16; ++i) camera[i / 4][i % 4] = record.cameraMatrix[static_cast<size_t>(i)];
    worldTrackerCameraProvider_->cameraMatrix = camera;
    worldTrackerCameraProvider_->points.clear();
    for (const auto& point : record.points) {
      worldTrackerCameraProvider_->points.emplace_back(point[0], point[1], point[2]);
    }
  } catch (const std::exception& error) {
    getLogger().log(platform::LogLevel::Error, "World tracking failed: %s", error.what());
    PLIMO_SOFT_ASSERT(false);
  }
}

// Each loop asks the cache of its kind for the texture and lets the matching provider change that
// object rather than replace it, so those who share it see the change. Only textures with recorded
// changes are touched.
void SceneSynchroniser::applyTextureChanges(const renderer::Config& config) {
  for (auto& [object, changes] : storageTextureChanges_) {
    const auto& texture = *static_cast<const TextureBase*>(object);
    auto made = storageTextureCache_->createTexture(texture, config);
    if (auto* target = dynamic_cast<renderer::Texture*>(made.get())) {
      storageTextureProvider_->updateTexture(texture, config, *target, changes);
    }
  }
  for (auto& [object, changes] : subTextureChanges_) {
    const auto& texture = *static_cast<const TextureBase*>(object);
    auto made = subTextureCache_->createTexture(texture, config);
    auto* target = dynamic_cast<renderer::SubRegionTexture*>(made.get());
    PLIMO_SOFT_ASSERT(target != nullptr);
    if (target != nullptr) subTextureProvider_->updateTexture(texture, config, *target, changes);
  }
  for (auto& [object, changes] : sequenceTextureChanges_) {
    const auto& texture = *static_cast<const TextureBase*>(object);
    auto made = sequenceTextureCache_->createTexture(texture, config);
    auto* target = dynamic_cast<renderer::FrameSequenceTexture*>(made.get());
    PLIMO_SOFT_ASSERT(target != nullptr);
    if (target != nullptr) {
      sequenceTextureProvider_->updateTexture(texture, config, *target, changes);
    }
  }
  for (auto& [object, changes] : externalTextureChanges_) {
    const auto& texture = *static_cast<const TextureBase*>(object);
    auto made = externalTextureCache_->createTexture(texture, config);
    auto* target = dynamic_cast<renderer::SwitchableTexture*>(made.get());
    // A disabled provider hands out a plain placeholder, which is never updated.
    PLIMO_SOFT_ASSERT(made != nullptr);
    if (target != nullptr) {
      externalTextureProvider_->updateTexture(texture, config, *target, changes,
                                              ExternalTextureUpdateMode::ApplyChanges);
    }
  }
  for (auto& [object, changes] : deepLinkTextureChanges_) {
    const auto& texture = *static_cast<const TextureBase*>(object);
    auto made = deepLinkTextureCache_->createTexture(texture, config);
    auto* target = dynamic_cast<renderer::SwitchableTexture*>(made.get());
    PLIMO_SOFT_ASSERT(target != nullptr);
    if (target != nullptr) {
      deepLinkTextureProvider_->updateTexture(texture, config, *target, changes);
    }
  }
}

void SceneSynchroniser::synchronise(const renderer::Config& config,
                                    const scene::ViewParams& viewParams, const UpdateInput& input,
                                    const services::EffectDataSnapshot& snapshot) {
  nodePasses_.clear();
  // Names and identifiers may have changed since the last frame, and the lookups below go through
  // the indexes.
  if (indexesDirty_) rebuildIndexes();
  syncController_->setFrameParams(config, viewParams);

  // The walk makes nodes for added objects and fills the mapping again after a removal cleared it.
  // It must come before the passes, which go through the mapping and would miss the new nodes.
  if (sceneStructureChanged_) {
    SceneGraphBuilder builder(config, viewParams, *nodeMapping_);
    document_->scene.visitPreOrder(builder);
    sceneRoot_ = builder.root;
  }

  // In this block and those after it, absent snapshot data means nothing new this frame: the pass
  // is skipped and the provider keeps what it had. The provider is filled before the pass, so
  // nodes read this frame's data.
  if (snapshot.bodyTracking != nullptr) {
    bodyProvider_->setFuture(snapshot.bodyTracking->bodies);
    nodePass(ExternalChanges::Body, config, viewParams);
    SyncSignals& signals = syncController_->getSignals();
    // Reading the bodies waits for them: only when someone listens.
    if (signals.bodyData.size() > 0) signals.bodyData.emit(bodyProvider_->getBodies());
  }
  if (snapshot.faceTracking != nullptr) {
    faceProvider_->setFuture(snapshot.faceTracking->faces);
    raise(ExternalChanges::Face, config, viewParams);
  }
  if (snapshot.hands) {
    handProvider_->setFuture(*snapshot.hands);
    raise(ExternalChanges::Hand, config, viewParams);
  }
  if (snapshot.opticalFlow) {
    opticalFlowProvider_->setFuture(*snapshot.opticalFlow);
    raise(ExternalChanges::OpticalFlow, config, viewParams);
  }
  if (snapshot.deviceRotation) {
    deviceRotationProvider_->setDeviceRotation(*snapshot.deviceRotation);
    raise(ExternalChanges::DeviceRotation, config, viewParams);
  }
  // lastCameraFacing_ is written at the end of the call, so the pass runs only in a frame whose
  // facing differs from the last one.
  if (input.cameraFacing != lastCameraFacing_) {
    cameraFacingProvider_->setCameraFacing(input.cameraFacing);
    raise(ExternalChanges::CameraFacing, config, viewParams);
  }
  if (snapshot.worldTracking != nullptr) {
    takeWorldTracker(snapshot);
    raise(ExternalChanges::WorldTrackerCamera, config, viewParams);
  }
  // update stores the lengths while comparing them, so a second call with the same insets would
  // report no change.
  if (snapshot.safeArea && safeAreaProvider_->update(*snapshot.safeArea)) {
    syncController_->addExternalChange(ExternalChanges::SafeArea);
  }

  if (materialsChanged_) nodePass(ExternalChanges::Materials, config, viewParams);
  // Layers have no update loop of their own below, so an edited layer takes the same pass as an
  // added or removed one.
  if (layersChanged_ || !layerChanges_.empty())
    nodePass(ExternalChanges::Layers, config, viewParams);
  if (prefabsChanged_) nodePass(ExternalChanges::Prefabs, config, viewParams);
  if (fontsChanged_) nodePass(ExternalChanges::Fonts, config, viewParams);

  static const std::unordered_set<int32_t> kNothing;
  // An added or removed texture can change what a material's texture resolves to, so every made
  // material is updated without a property change. The last argument is true here and false for
  // property updates.
  if (texturesChanged_) {
    for (const auto& [object, material] : materialMapping_->entries()) {
      if (object != nullptr && material != nullptr) {
        materialFactory_->updateMaterial(*object, config, *material, kNothing, true);
      }
    }
  }
  applyTextureChanges(config);
  // RefreshFallbacks runs only after a texture was added or removed, PollExternalData in every
  // frame. With the mode as the outer loop, all fallbacks are refreshed before the first poll.
  for (ExternalTextureUpdateMode mode :
       {ExternalTextureUpdateMode::RefreshFallbacks, ExternalTextureUpdateMode::PollExternalData}) {
    if (mode == ExternalTextureUpdateMode::RefreshFallbacks && !texturesChanged_) continue;
    for (const auto& [object, cached] : externalTextureCache_->entries()) {
      auto made = externalTextureCache_->createTexture(*object, config);
      PLIMO_SOFT_ASSERT(made != nullptr);
      if (auto* target = dynamic_cast<renderer::SwitchableTexture*>(made.get())) {
        externalTextureProvider_->updateTexture(*object, config, *target, kNothing, mode);
      }
    }
  }

  for (auto& [object, changes] : materialChanges_) {
    const auto& material = *static_cast<const MaterialBase*>(object);
    std::shared_ptr<renderer::Material> made = materialMapping_->getMaterial(material, config);
    PLIMO_SOFT_ASSERT(made != nullptr);
    if (made != nullptr) materialFactory_->updateMaterial(material, config, *made, changes, false);
  }

  for (auto& [object, changes] : prefabChanges_) {
    const auto& prefab = *static_cast<const PrefabBase*>(object);
    MeshList meshes = prefabMapping_->getMeshes(prefab, config);
    if (meshes.empty()) {
      PLIMO_SOFT_ASSERT(!meshes.empty());
      continue;
    }
    // Works on a copy of the list, so store must hand the rebuilt list back; otherwise the mapping
    // would keep the old one and the pass below would show nodes stale meshes.
    prefabFactory_->updateMeshes(prefab, config, meshes, changes);
    prefabMapping_->store(prefab, meshes);
  }
  if (!prefabChanges_.empty()) nodePass(ExternalChanges::Prefabs, config, viewParams);

  // A font is made anew as a whole, whichever of its properties changed.
  for (auto& [object, changes] : fontChanges_) {
    const auto& font = *static_cast<const FontBase*>(object);
    fontMapping_->setFont(font, fontFactory_->createFont(font));
  }
  // Fonts that still have the factory's shared empty font are tried again in every frame, so one
  // that could not be made at first appears once createFont can make it.
  for (const auto& [font, made] : fontMapping_->getEntries()) {
    if (font != nullptr && fontMapping_->getFont(*font) == fontFactory_->getEmptyFont()) {
      fontMapping_->setFont(*font, fontFactory_->createFont(*font));
    }
  }

  // Nodes come after textures, materials, meshes and fonts, so an update that asks for one gets
  // this frame's state.
  for (auto& [object, changes] : sceneObjectChanges_) {
    const auto& sceneObject = *static_cast<const SceneObjectBase*>(object);
    std::shared_ptr<scene::Node> node = nodeMapping_->find(&sceneObject);
    PLIMO_SOFT_ASSERT(node != nullptr);
    if (node != nullptr) {
      nodeFactory_->updateNode(sceneObject, config, viewParams, *node, changes, 0);
    }
  }

  nodePass(ExternalChanges::Frame, config, viewParams);
  const std::pair<int32_t, int32_t> outputSize{viewParams.outputWidth(), viewParams.outputHeight()};
  if (outputSize != lastOutputSize_) nodePass(ExternalChanges::OutputSize, config, viewParams);

  // Both steps wait until every change above is in: the controller was given dynamicTextSource_,
  // so the texts must be fresh when it runs.
  dynamicTextSource_->refresh();
  syncController_->run();

  // Clearing comes last, so an exception from a step above leaves the record in place and the next
  // call applies it again.
  for (ChangeMap* map : {&storageTextureChanges_, &subTextureChanges_, &sequenceTextureChanges_,
                         &externalTextureChanges_, &deepLinkTextureChanges_, &materialChanges_,
                         &prefabChanges_, &fontChanges_, &sceneObjectChanges_, &layerChanges_}) {
    map->clear();
  }
  texturesChanged_ = materialsChanged_ = prefabsChanged_ = fontsChanged_ = false;
  sceneStructureChanged_ = layersChanged_ = false;
  lastOutputSize_ = outputSize;
  lastCameraFacing_ = input.cameraFacing;
}

// Any property may be the name or identifier, so each change marks the indexes stale; the texture
// handlers below follow the same pattern.
void SceneSynchroniser::onStorageTextureChanged(const TextureBase& object, const int32_t& id) {
  addChange(storageTextureChanges_, &object, id);
  indexesDirty_ = true;
}
void SceneSynchroniser::onSubTextureChanged(const TextureBase& object, const int32_t& id) {
  addChange(subTextureChanges_, &object, id);
  indexesDirty_ = true;
}
void SceneSynchroniser::onSequenceTextureChanged(const TextureBase& object, const int32_t& id) {
  addChange(sequenceTextureChanges_, &object, id);
  indexesDirty_ = true;
}
void SceneSynchroniser::onExternalTextureChanged(const TextureBase& object, const int32_t& id) {
  addChange(externalTextureChanges_, &object, id);
  indexesDirty_ = true;
}
void SceneSynchroniser::onDeepLinkTextureChanged(const TextureBase& object, const int32_t& id) {
  addChange(deepLinkTextureChanges_, &object, id);
  indexesDirty_ = true;
}
void SceneSynchroniser::onSecondStorageTextureChanged(const TextureBase& object,
                                                      const int32_t& id) {
  addChange(storageTextureChanges_, &object, id);
  indexesDirty_ = true;
}
void SceneSynchroniser::onMaterialChanged(const MaterialBase& object, const int32_t& id) {
  addChange(materialChanges_, &object, id);
  indexesDirty_ = true;
  // Listeners hear of the change at once, before synchronise has brought it to the render
  // material.
  syncController_->getSignals().materialUpdated.emit(std::make_pair(object.identifier, id));
}
void SceneSynchroniser::onPrefabChanged(const PrefabBase& object, const int32_t& id) {
  addChange(prefabChanges_, &object, id);
  indexesDirty_ = true;
}
void SceneSynchroniser::onFontChanged(const FontBase& object, const int32_t& id) {
  addChange(fontChanges_, &object, id);
  indexesDirty_ = true;
}
// Scene objects stand in no index, so indexesDirty_ stays as it is. The signal belongs to the
// object, so it reaches the listeners of this object alone.
void SceneSynchroniser::onSceneObjectChanged(const SceneObjectBase& object, const int32_t& id) {
  addChange(sceneObjectChanges_, &object, id);
  object.attachments.propertyChanged.emit(id);
}
void SceneSynchroniser::onLayerChanged(const Layer& object, const int32_t& id) {
  addChange(layerChanges_, &object, id);
  indexesDirty_ = true;
}

// A null layer still marks the collection as changed but sends no signal; removal refuses null.
void SceneSynchroniser::onLayerAdded(const std::shared_ptr<Layer>& object) {
  layersChanged_ = true;
  indexesDirty_ = true;
  if (object != nullptr) syncController_->getSignals().layerChanged.emit(object->identifier);
}
void SceneSynchroniser::onLayerRemoved(const std::shared_ptr<Layer>& model) {
  PLIMO_CHECK_NOT_NULL(model);
  layersChanged_ = true;
  indexesDirty_ = true;
  // The layer may be freed once the caller lets go of it, so its raw pointers go now and not at
  // the next rebuild.
  eraseObject(layersById_, model.get());
  eraseObject(layersByName_, model.get());
  layerChanges_.erase(model.get());
  syncController_->getSignals().layerChanged.emit(model->identifier);
}
void SceneSynchroniser::onTextureAdded(const std::shared_ptr<TextureBase>&) {
  texturesChanged_ = true;
  indexesDirty_ = true;
}
void SceneSynchroniser::onTextureRemoved(const std::shared_ptr<TextureBase>& model) {
  PLIMO_CHECK_NOT_NULL(model);
  texturesChanged_ = true;
  indexesDirty_ = true;
  eraseObject(texturesById_, model.get());
  eraseObject(texturesByName_, model.get());
  // Nothing here tells the texture's kind, so all five caches and change maps drop it. An entry
  // left in a map could make applyTextureChanges follow a dangling pointer.
  const std::pair<CachingTextureProvider*, ChangeMap*> chain[] = {
      {storageTextureCache_.get(), &storageTextureChanges_},
      {subTextureCache_.get(), &subTextureChanges_},
      {sequenceTextureCache_.get(), &sequenceTextureChanges_},
      {externalTextureCache_.get(), &externalTextureChanges_},
      {deepLinkTextureCache_.get(), &deepLinkTextureChanges_}};
  for (const auto& [cache, changes] : chain) {
    cache->forget(*model);
    changes->erase(model.get());
  }
}
void SceneSynchroniser::onMaterialAdded(const std::shared_ptr<MaterialBase>& object) {
  materialsChanged_ = true;
  indexesDirty_ = true;
  if (object != nullptr) syncController_->getSignals().materialChanged.emit(object->identifier);
}
void SceneSynchroniser::onMaterialRemoved(const std::shared_ptr<MaterialBase>& model) {
  PLIMO_CHECK_NOT_NULL(model);
  materialsChanged_ = true;
  indexesDirty_ = true;
  eraseObject(materialsById_, model.get());
  eraseObject(materialsByName_, model.get());
  materialMapping_->remove(model.get());
  materialChanges_.erase(model.get());
  // Sent last, so listeners find the material already gone from the indexes and the mapping.
  syncController_->getSignals().materialChanged.emit(model->identifier);
}
void SceneSynchroniser::onPrefabAdded(const std::shared_ptr<PrefabBase>&) {
  prefabsChanged_ = true;
  indexesDirty_ = true;
}
void SceneSynchroniser::onPrefabRemoved(const std::shared_ptr<PrefabBase>& model) {
  PLIMO_CHECK_NOT_NULL(model);
  prefabsChanged_ = true;
  indexesDirty_ = true;
  eraseObject(prefabsById_, model.get());
  prefabMapping_->remove(*model);
  prefabChanges_.erase(model.get());
}
void SceneSynchroniser::onFontAdded(const std::shared_ptr<FontBase>&) {
  fontsChanged_ = true;
  indexesDirty_ = true;
}
void SceneSynchroniser::onFontRemoved(const std::shared_ptr<FontBase>& model) {
  PLIMO_CHECK_NOT_NULL(model);
  fontsChanged_ = true;
  indexesDirty_ = true;
  eraseObject(fontsById_, model.get());
  eraseObject(fontsByName_, model.get());
  // The mapping holds font pointers that the retry loop in synchronise follows every frame, so a
  // removed font must leave it here.
  fontMapping_->removeFont(*model);
  fontChanges_.erase(model.get());
}
// Existing nodes stay mapped; the next synchronise walks the tree and adds what is new.
void SceneSynchroniser::onSceneObjectAdded(const std::shared_ptr<SceneObjectBase>&) {
  sceneStructureChanged_ = true;
  syncController_->getChanges().setAll();
}
void SceneSynchroniser::onSceneObjectRemoved(const std::shared_ptr<SceneObjectBase>& sceneObject) {
  PLIMO_CHECK_NOT_NULL(sceneObject);
  sceneStructureChanged_ = true;
  // Drops all nodes and not just the removed one, so no entry can point at the object or its
  // descendants. The next synchronise makes the nodes anew from the document, which is why pending
  // property changes can go too.
  nodeMapping_->clear();
  sceneObjectChanges_.clear();
  syncController_->getChanges().setAll();
}

// The shader processor synchroniser answers these.
void SceneSynchroniser::onProcessorChanged(const std::shared_ptr<ShaderProcessor>&) {}
void SceneSynchroniser::onProcessorParametersChanged(const std::shared_ptr<ShaderProcessor>&) {}
void SceneSynchroniser::onFaceDistortionChanged(const std::shared_ptr<Document>&) {}

}  // namespace plimo::fx::model
