// The document events: the 26 announcements through which changes of a running effect's
// document (script property sets, objects added or removed) reach the render graph's listeners,
// the do-nothing base a listener derives from, and the broadcaster over an ordered listener list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx::model {

class TextureBase;
class MaterialBase;
class PrefabBase;
class FontBase;
class SceneObjectBase;
class Layer;
struct ShaderProcessor;
struct Document;

// The "changed" events take the object and the id of its changed property (propertyIdOf); the
// others a shared pointer to the object concerned.
class FXENGINE_EXPORT IDocumentEvents {
 public:
  virtual void onStorageTextureChanged(const TextureBase& object, const int32_t& propertyId) = 0;
  virtual void onSubTextureChanged(const TextureBase& object, const int32_t& propertyId) = 0;
  virtual void onSequenceTextureChanged(const TextureBase& object, const int32_t& propertyId) = 0;
  virtual void onExternalTextureChanged(const TextureBase& object, const int32_t& propertyId) = 0;
  virtual void onDeepLinkTextureChanged(const TextureBase& object, const int32_t& propertyId) = 0;
  virtual void onSecondStorageTextureChanged(const TextureBase& object,
                                             const int32_t& propertyId) = 0;
  virtual void onMaterialChanged(const MaterialBase& object, const int32_t& propertyId) = 0;
  virtual void onPrefabChanged(const PrefabBase& object, const int32_t& propertyId) = 0;
  virtual void onFontChanged(const FontBase& object, const int32_t& propertyId) = 0;
  virtual void onSceneObjectChanged(const SceneObjectBase& object, const int32_t& propertyId) = 0;
  virtual void onLayerChanged(const Layer& object, const int32_t& propertyId) = 0;
  virtual void onLayerAdded(const std::shared_ptr<Layer>& object) = 0;
  virtual void onLayerRemoved(const std::shared_ptr<Layer>& object) = 0;
  virtual void onTextureAdded(const std::shared_ptr<TextureBase>& object) = 0;
  virtual void onTextureRemoved(const std::shared_ptr<TextureBase>& object) = 0;
  virtual void onMaterialAdded(const std::shared_ptr<MaterialBase>& object) = 0;
  virtual void onMaterialRemoved(const std::shared_ptr<MaterialBase>& object) = 0;
  virtual void onPrefabAdded(const std::shared_ptr<PrefabBase>& object) = 0;
  virtual void onPrefabRemoved(const std::shared_ptr<PrefabBase>& object) = 0;
  virtual void onFontAdded(const std::shared_ptr<FontBase>& object) = 0;
  virtual void onFontRemoved(const std::shared_ptr<FontBase>& object) = 0;
  virtual void onSceneObjectAdded(const std::shared_ptr<SceneObjectBase>& object) = 0;
  virtual void onSceneObjectRemoved(const std::shared_ptr<SceneObjectBase>& object) = 0;
  virtual void onProcessorChanged(const std::shared_ptr<ShaderProcessor>& object) = 0;
  virtual void onProcessorParametersChanged(const std::shared_ptr<ShaderProcessor>& object) = 0;
  virtual void onFaceDistortionChanged(const std::shared_ptr<Document>& object) = 0;
  virtual ~IDocumentEvents();
};

class FXENGINE_EXPORT DocumentEventsBase : public IDocumentEvents {
 public:
  void onStorageTextureChanged(const TextureBase&, const int32_t&) override {}
  void onSubTextureChanged(const TextureBase&, const int32_t&) override {}
  void onSequenceTextureChanged(const TextureBase&, const int32_t&) override {}
  void onExternalTextureChanged(const TextureBase&, const int32_t&) override {}
  void onDeepLinkTextureChanged(const TextureBase&, const int32_t&) override {}
  void onSecondStorageTextureChanged(const TextureBase&, const int32_t&) override {}
  void onMaterialChanged(const MaterialBase&, const int32_t&) override {}
  void onPrefabChanged(const PrefabBase&, const int32_t&) override {}
  void onFontChanged(const FontBase&, const int32_t&) override {}
  void onSceneObjectChanged(const SceneObjectBase&, const int32_t&) override {}
  void onLayerChanged(const Layer&, const int32_t&) override {}
  void onLayerAdded(const std::shared_ptr<Layer>&) override {}
  void onLayerRemoved(const std::shared_ptr<Layer>&) override {}
  void onTextureAdded(const std::shared_ptr<TextureBase>&) override {}
  void onTextureRemoved(const std::shared_ptr<TextureBase>&) override {}
  void onMaterialAdded(const std::shared_ptr<MaterialBase>&) override {}
  void onMaterialRemoved(const std::shared_ptr<MaterialBase>&) override {}
  void onPrefabAdded(const std::shared_ptr<PrefabBase>&) override {}
  void onPrefabRemoved(const std::shared_ptr<PrefabBase>&) override {}
  void onFontAdded(const std::shared_ptr<FontBase>&) override {}
  void onFontRemoved(const std::shared_ptr<FontBase>&) override {}
  void onSceneObjectAdded(const std::shared_ptr<SceneObjectBase>&) override {}
  void onSceneObjectRemoved(const std::shared_ptr<SceneObjectBase>&) override {}
  void onProcessorChanged(const std::shared_ptr<ShaderProcessor>&) override {}
  void onProcessorParametersChanged(const std::shared_ptr<ShaderProcessor>&) override {}
  void onFaceDistortionChanged(const std::shared_ptr<Document>&) override {}
  ~DocumentEventsBase() override;
};

// Passes every event to each listener in list order; a listener that throws ends the broadcast.
class FXENGINE_EXPORT DocumentEventsBroadcaster final : public IDocumentEvents {
 public:
  explicit DocumentEventsBroadcaster(std::vector<std::shared_ptr<IDocumentEvents>> listeners);
  ~DocumentEventsBroadcaster() override;

  void onStorageTextureChanged(const TextureBase& object, const int32_t& propertyId) override;
  void onSubTextureChanged(const TextureBase& object, const int32_t& propertyId) override;
  void onSequenceTextureChanged(const TextureBase& object, const int32_t& propertyId) override;
  void onExternalTextureChanged(const TextureBase& object, const int32_t& propertyId) override;
  void onDeepLinkTextureChanged(const TextureBase& object, const int32_t& propertyId) override;
  void onSecondStorageTextureChanged(const TextureBase& object, const int32_t& propertyId) override;
  void onMaterialChanged(const MaterialBase& object, const int32_t& propertyId) override;
  void onPrefabChanged(const PrefabBase& object, const int32_t& propertyId) override;
  void onFontChanged(const FontBase& object, const int32_t& propertyId) override;
  void onSceneObjectChanged(const SceneObjectBase& object, const int32_t& propertyId) override;
  void onLayerChanged(const Layer& object, const int32_t& propertyId) override;
  void onLayerAdded(const std::shared_ptr<Layer>& object) override;
  void onLayerRemoved(const std::shared_ptr<Layer>& object) override;
  void onTextureAdded(const std::shared_ptr<TextureBase>& object) override;
  void onTextureRemoved(const std::shared_ptr<TextureBase>& object) override;
  void onMaterialAdded(const std::shared_ptr<MaterialBase>& object) override;
  void onMaterialRemoved(const std::shared_ptr<MaterialBase>& object) override;
  void onPrefabAdded(const std::shared_ptr<PrefabBase>& object) override;
  void onPrefabRemoved(const std::shared_ptr<PrefabBase>& object) override;
  void onFontAdded(const std::shared_ptr<FontBase>& object) override;
  void onFontRemoved(const std::shared_ptr<FontBase>& object) override;
  void onSceneObjectAdded(const std::shared_ptr<SceneObjectBase>& object) override;
  void onSceneObjectRemoved(const std::shared_ptr<SceneObjectBase>& object) override;
  void onProcessorChanged(const std::shared_ptr<ShaderProcessor>& object) override;
  void onProcessorParametersChanged(const std::shared_ptr<ShaderProcessor>& object) override;
  void onFaceDistortionChanged(const std::shared_ptr<Document>& object) override;

 private:
  template <typename Event, typename... Arguments>
  void broadcast(Event event, const Arguments&... arguments);

  const std::vector<std::shared_ptr<IDocumentEvents>> listeners_;
};

}  // namespace plimo::fx::model
