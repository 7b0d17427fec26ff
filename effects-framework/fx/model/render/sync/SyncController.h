// The per-effect hub that keeps the render graph in step with the document and the frame's
// data: the shared context every synchroniser reads (providers, indexes, signals, frame
// parameters), the frame's change set, and the once-per-frame run of the synchronisers that
// asked to run or registered for an external change that happened. Synchronisers are held
// weakly: their document objects own them. Requires: the rendering thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <wemble/Executor.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/Signal.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/render/FrameDataProviders.h"
#include "effects-framework/fx/model/render/LayerProvider.h"
#include "effects-framework/fx/model/render/TextureProvider.h"
#include "effects-framework/fx/model/render/sync/Changes.h"
#include "effects-framework/fx/reactive/TimeProvider.h"
#include "effects-framework/fx/tracking/TrackingData.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/scene/ViewParams.h"

namespace plimo::scene::text {
class GlyphAtlas;
}

namespace plimo::fx {

class FontMapping;
class IMaterialProvider;
class IPrefabProvider;
class IWorldTrackerCameraProvider;
class ISafeAreaProvider;
class ISoundProvider;
// The dynamic-text data source (dynamic texts).
class DynamicTextSource;

// The scene animator's per-frame signal: the frame's time step, after textures advanced.
class ITextureEvents {
 public:
  virtual Signal<float>& animated() = 0;

 protected:
  virtual ~ITextureEvents() = default;
};

struct FXENGINE_EXPORT SyncProviders {
  shared_ref<IBodyProvider> body;
  shared_ref<ICameraFacingProvider> cameraFacing;
  shared_ref<IDeviceRotationProvider> deviceRotation;
  shared_ref<IFaceProvider> face;
  shared_ref<FontMapping> fontMapping;
  shared_ref<IHandProvider> hand;
  shared_ref<ILayerProvider> layer;
  shared_ref<IMaterialProvider> material;
  shared_ref<IOpticalFlowProvider> opticalFlow;
  shared_ref<IPrefabProvider> prefab;
  shared_ref<IWorldTrackerCameraProvider> worldTrackerCamera;
  shared_ref<ISafeAreaProvider> safeArea;
  shared_ref<ISoundProvider> sound;
  shared_ref<ITextureProvider> texture;
  shared_ref<platform::TimeProvider> time;
};

template <typename T>
using NameIndex = std::unordered_map<std::string, const T*>;

// Pointers into the effect document; not owned.
struct FXENGINE_EXPORT DocumentIndexes {
  const NameIndex<model::FontBase>* fonts = nullptr;
  const NameIndex<model::Layer>* layers = nullptr;
  const NameIndex<model::MaterialBase>* materials = nullptr;
  const NameIndex<model::PrefabBase>* prefabs = nullptr;
  const NameIndex<model::TextureBase>* textures = nullptr;
  const void* owner = nullptr;
  // Sounds by "identifier".
  const NameIndex<model::Sound>* sounds = nullptr;
};

struct FXENGINE_EXPORT SyncSignals {
  // A material's identifier.
  Signal<std::string> materialChanged;
  // A material's identifier and the identifier of its changed property.
  Signal<std::pair<std::string, int32_t>> materialUpdated;
  // A layer's name.
  Signal<std::string> layerChanged;
  // Output width and height.
  Signal<int32_t, int32_t> outputSizeChanged;
  Signal<std::vector<tracking::BodyRecord>> bodyData;
};

class FXENGINE_EXPORT ISyncController {
 public:
  virtual SyncProviders& getProviders() = 0;
  virtual SyncSignals& getSignals() = 0;
  virtual const DocumentIndexes& getDocumentIndexes() const = 0;
  virtual ChangeSet& getChanges() = 0;
  // Runs `synchronizer` once in the next run.
  virtual void requestSync(const std::shared_ptr<ISynchronizer>& synchronizer) = 0;
  // Runs `synchronizer` in every run after one of `changes` was recorded.
  virtual void registerSync(const std::vector<ExternalChanges>& changes,
                            const std::shared_ptr<ISynchronizer>& synchronizer) = 0;
  virtual renderer::RenderContext& getRenderContext() = 0;
  // Null before the first setFrameParams.
  virtual const scene::ViewParams* getViewParams() const = 0;
  virtual const renderer::Config* getConfig() const = 0;
  virtual ~ISyncController();
};

class FXENGINE_EXPORT SyncController : public ISyncController, public renderer::WithRenderContext {
 public:
  // A null provider or executor is a soft error.
  SyncController(renderer::RenderContext& context, const DocumentIndexes& indexes,
                 SyncProviders providers, ITextureEvents* textureEvents,
                 std::shared_ptr<DynamicTextSource> dynamicTextSource,
                 shared_ref<wemble::Executor> executor);
  ~SyncController() override;

  SyncProviders& getProviders() override { return providers_; }
  SyncSignals& getSignals() override { return signals_; }
  const DocumentIndexes& getDocumentIndexes() const override { return indexes_; }
  ChangeSet& getChanges() override { return changes_; }
  void requestSync(const std::shared_ptr<ISynchronizer>& synchronizer) override;
  void registerSync(const std::vector<ExternalChanges>& changes,
                    const std::shared_ptr<ISynchronizer>& synchronizer) override;
  renderer::RenderContext& getRenderContext() override { return getContext(); }
  const scene::ViewParams* getViewParams() const override { return viewParams_; }
  const renderer::Config* getConfig() const override { return config_; }

  // First call of every frame; emits outputSizeChanged when the output size is new. Both
  // objects must stay alive until the next call.
  void setFrameParams(const renderer::Config& config, const scene::ViewParams& viewParams);
  void addExternalChange(ExternalChanges change) { changes_.addExternalChange(change); }
  // Runs every requested synchroniser and every one registered for a recorded change, each once,
  // then clears the change set. Requests made meanwhile run in the next run. An exception from a
  // synchroniser passes to the caller; the ones not yet run stay requested and the change set is
  // kept.
  void run();

  const std::shared_ptr<IMaterialProvider>& getMaterialProvider() const;
  const std::shared_ptr<ITextureProvider>& getTextureProvider() const;
  const std::shared_ptr<FontMapping>& getFontMapping() const;
  const std::shared_ptr<ILayerProvider>& getLayerProvider() const;
  const NameIndex<model::FontBase>* getFontIndex() const { return indexes_.fonts; }
  const NameIndex<model::Layer>* getLayerIndex() const { return indexes_.layers; }
  const NameIndex<model::MaterialBase>* getMaterialIndex() const { return indexes_.materials; }
  const NameIndex<model::TextureBase>* getTextureIndex() const { return indexes_.textures; }
  ITextureEvents* getTextureEvents() const { return textureEvents_; }
  std::shared_ptr<scene::text::GlyphAtlas> getGlyphAtlas() const { return glyphAtlas_; }
  std::shared_ptr<DynamicTextSource> getDynamicTextSource() const { return dynamicTextSource_; }

  // The number of live registrations for `change`, expired ones not yet pruned included.
  size_t registrationCount(ExternalChanges change) const;

 private:
  using WeakSet = std::set<std::weak_ptr<ISynchronizer>, std::owner_less<>>;

  const renderer::Config* config_ = nullptr;
  const scene::ViewParams* viewParams_ = nullptr;
  ITextureEvents* textureEvents_;
  SyncProviders providers_;
  DocumentIndexes indexes_;
  SyncSignals signals_;
  std::pair<int32_t, int32_t> outputSize_{0, 0};
  shared_ref<wemble::Executor> executor_;
  std::shared_ptr<scene::text::GlyphAtlas> glyphAtlas_;
  std::shared_ptr<DynamicTextSource> dynamicTextSource_;
  ChangeSet changes_;
  WeakSet pending_;
  std::unordered_map<ExternalChanges, WeakSet, ExternalChangesHash> registrations_;
};

}  // namespace plimo::fx
