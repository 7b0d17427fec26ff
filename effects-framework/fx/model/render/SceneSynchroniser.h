// The scene synchroniser: built once per effect (the render-graph builder is its constructor), it
// owns every provider, cache, factory and mapping of the render graph. Between frames it records
// what the document reports; once per frame it rebuilds the tree when the structure changed,
// hands the frame's data to the providers, applies the recorded changes in dependency order
// (textures, materials, prefabs, fonts, scene objects), re-runs the node updates for each change
// from outside the document, refreshes the dynamic texts and runs the sync controller.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <wemble/Executor.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/assets/IEffectAssetLoader.h"
#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/model/render/CameraNode.h"
#include "effects-framework/fx/model/render/DeepLinkTextureFactory.h"
#include "effects-framework/fx/model/render/DynamicTextSource.h"
#include "effects-framework/fx/model/render/ExternalTextureFactory.h"
#include "effects-framework/fx/model/render/FontFactory.h"
#include "effects-framework/fx/model/render/FrameDataProviders.h"
#include "effects-framework/fx/model/render/ISceneSynchroniser.h"
#include "effects-framework/fx/model/render/LayerProvider.h"
#include "effects-framework/fx/model/render/MaterialFactory.h"
#include "effects-framework/fx/model/render/ModelTextureProviders.h"
#include "effects-framework/fx/model/render/NodeFactory.h"
#include "effects-framework/fx/model/render/PrefabFactory.h"
#include "effects-framework/fx/model/render/SafeAreaProvider.h"
#include "effects-framework/fx/model/render/SceneAnimator.h"
#include "effects-framework/fx/model/render/SequenceTextureProvider.h"
#include "effects-framework/fx/model/render/SoundNode.h"
#include "effects-framework/fx/model/render/TextureProviderChain.h"
#include "effects-framework/fx/model/render/sync/SyncController.h"
#include "effects-framework/fx/services/EffectServiceProvider.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/texture/ITexture.h"

namespace plimo::fx::model {

// Requires: the rendering thread, for construction, events and synchronise alike.
class FXENGINE_EXPORT SceneSynchroniser : public IDocumentEvents,
                                          public ISceneSynchroniser,
                                          public renderer::WithRenderContext {
 public:
  // Throws InvariantException "Precondition violation: null assetProvider", "… null document_",
  // "… null cameraTexture" and "… null serviceProvider", in that order. A missing manifest
  // counts as one without networking.
  SceneSynchroniser(renderer::RenderContext& context,
                    const std::shared_ptr<const manifest::Manifest>& manifest,
                    std::shared_ptr<SceneAnimator> animator,
                    const std::shared_ptr<IEffectAssetLoader>& assetProvider,
                    std::shared_ptr<Document> document,
                    const std::shared_ptr<renderer::ITexture>& cameraTexture,
                    const std::shared_ptr<services::EffectServiceProvider>& serviceProvider,
                    std::shared_ptr<platform::TimeProvider> timeProvider,
                    shared_ref<wemble::Executor> executor);
  ~SceneSynchroniser() override;

  // Reads every prefab's file now, so that a model that cannot be read fails the effect's load
  // instead of every frame. Throws what the prefab factory throws; a missing file is no error.
  void loadPrefabs(const renderer::Config& config);

  // ISceneSynchroniser. A failed world-tracker answer is one soft error; the last record stays.
  void synchronise(const renderer::Config& config, const scene::ViewParams& viewParams,
                   const UpdateInput& input, const services::EffectDataSnapshot& snapshot) override;
  std::shared_ptr<scene::Node> getSceneRoot() const override { return sceneRoot_; }
  const SceneObjectBase* getModelForNode(const scene::Node* node) const override;
  scene::Node* getNodeForModel(const SceneObjectBase* object) const override;
  std::shared_ptr<Document> getDocument() const override { return document_; }
  std::shared_ptr<TextureProviderCollection> getTextureProvider() const override {
    return textureProviders_;
  }
  std::shared_ptr<NodeMapping> getNodeProvider() const override { return nodeMapping_; }

  // IDocumentEvents. Removals throw InvariantException "Precondition violation: null model"
  // ("… null sceneObject" for scene objects) for an empty pointer, changing nothing. The
  // processors' and the face distortion's events do nothing here.
  PLIMO_FX_DOCUMENT_EVENT_OVERRIDES

  // What the effect and tests reach.
  const std::shared_ptr<SyncController>& getSyncController() const { return syncController_; }
  const std::shared_ptr<SafeAreaProvider>& getSafeAreaProvider() const { return safeAreaProvider_; }
  const std::shared_ptr<CameraFacingProvider>& getCameraFacingProvider() const {
    return cameraFacingProvider_;
  }
  const std::shared_ptr<MaterialMapping>& getMaterialMapping() const { return materialMapping_; }
  const std::shared_ptr<DynamicTextSource>& getDynamicTextSource() const {
    return dynamicTextSource_;
  }
  const std::shared_ptr<ExternalTextureProvider>& getExternalTextureProvider() const {
    return externalTextureProvider_;
  }
  const std::shared_ptr<CachingTextureProvider>& getStorageTextureCache() const {
    return storageTextureCache_;
  }
  // How often each node pass ran in the last synchronise, by reason.
  int nodePassCount(ExternalChanges reason) const;

 private:
  using ChangeMap = std::unordered_map<const void*, std::unordered_set<int32_t>>;

  static ChangeMap makeChangeMap();
  static void addChange(ChangeMap& map, const void* object, int32_t propertyId);
  void rebuildIndexes();
  void nodePass(ExternalChanges reason, const renderer::Config& config,
                const scene::ViewParams& viewParams);
  void raise(ExternalChanges reason, const renderer::Config& config,
             const scene::ViewParams& viewParams);
  void applyTextureChanges(const renderer::Config& config);
  void takeWorldTracker(const services::EffectDataSnapshot& snapshot);

  std::shared_ptr<SceneAnimator> animator_;
  std::shared_ptr<Document> document_;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
  std::shared_ptr<FutureBodyProvider> bodyProvider_;
  std::shared_ptr<FutureFaceProvider> faceProvider_;
  std::shared_ptr<FutureHandProvider> handProvider_;
  std::shared_ptr<FutureOpticalFlowProvider> opticalFlowProvider_;
  std::shared_ptr<DeviceRotationProvider> deviceRotationProvider_;
  std::shared_ptr<WorldTrackerCameraProvider> worldTrackerCameraProvider_;
  std::shared_ptr<CameraFacingProvider> cameraFacingProvider_;
  std::shared_ptr<SafeAreaProvider> safeAreaProvider_;

  // The document's objects by identifier and by name; rebuilt when the collections change.
  TextureIndex texturesById_;
  NameIndex<MaterialBase> materialsById_;
  NameIndex<PrefabBase> prefabsById_;
  NameIndex<FontBase> fontsById_;
  NameIndex<Layer> layersById_;
  NameIndex<Sound> soundsById_;
  NameIndex<FontBase> fontsByName_;
  NameIndex<Layer> layersByName_;
  NameIndex<MaterialBase> materialsByName_;
  NameIndex<TextureBase> texturesByName_;
  bool indexesDirty_ = false;

  std::shared_ptr<StorageTextureProvider> storageTextureProvider_;
  std::shared_ptr<CachingTextureProvider> storageTextureCache_;
  std::shared_ptr<SubTextureProvider> subTextureProvider_;
  std::shared_ptr<CachingTextureProvider> subTextureCache_;
  std::shared_ptr<SequenceTextureProvider> sequenceTextureProvider_;
  std::shared_ptr<CachingTextureProvider> sequenceTextureCache_;
  std::shared_ptr<ExternalTextureProvider> externalTextureProvider_;
  std::shared_ptr<CachingTextureProvider> externalTextureCache_;
  std::shared_ptr<DeepLinkTextureProvider> deepLinkTextureProvider_;
  std::shared_ptr<CachingTextureProvider> deepLinkTextureCache_;
  std::shared_ptr<TextureProviderCollection> textureProviders_;
  std::shared_ptr<MaterialFactory> materialFactory_;
  std::shared_ptr<MaterialMapping> materialMapping_;
  std::shared_ptr<PrefabFactory> prefabFactory_;
  std::shared_ptr<PrefabMapping> prefabMapping_;
  std::shared_ptr<FontFactory> fontFactory_;
  std::shared_ptr<FontMapping> fontMapping_;
  std::shared_ptr<LayerProvider> layerProvider_;
  std::shared_ptr<SoundProvider> soundProvider_;
  std::shared_ptr<DynamicTextSource> dynamicTextSource_;
  shared_ref<wemble::Executor> executor_;
  std::shared_ptr<SyncController> syncController_;
  std::shared_ptr<NodeFactory> nodeFactory_;
  std::shared_ptr<NodeMapping> nodeMapping_;
  std::shared_ptr<scene::Node> sceneRoot_;
  bool networking_ = false;

  ChangeMap storageTextureChanges_;
  ChangeMap subTextureChanges_;
  ChangeMap sequenceTextureChanges_;
  ChangeMap externalTextureChanges_;
  ChangeMap deepLinkTextureChanges_;
  bool texturesChanged_ = false;
  ChangeMap materialChanges_;
  bool materialsChanged_ = false;
  ChangeMap prefabChanges_;
  bool prefabsChanged_ = false;
  ChangeMap fontChanges_;
  bool fontsChanged_ = false;
  ChangeMap sceneObjectChanges_;
  bool sceneStructureChanged_ = true;
  ChangeMap layerChanges_;
  bool layersChanged_ = false;

  std::pair<int32_t, int32_t> lastOutputSize_{0, 0};
  // -1: the first frame always tells the provider, whatever facing it brings.
  int32_t lastCameraFacing_ = -1;
  std::unordered_map<int32_t, int> nodePasses_;
};

}  // namespace plimo::fx::model
