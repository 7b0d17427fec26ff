#include "effects-framework/fx/model/DocumentEvents.h"

#include <utility>

namespace plimo::fx::model {

IDocumentEvents::~IDocumentEvents() = default;
DocumentEventsBase::~DocumentEventsBase() = default;

DocumentEventsBroadcaster::DocumentEventsBroadcaster(
    std::vector<std::shared_ptr<IDocumentEvents>> listeners)
    : listeners_(std::move(listeners)) {}

DocumentEventsBroadcaster::~DocumentEventsBroadcaster() = default;

template <typename Event, typename... Arguments>
void DocumentEventsBroadcaster::broadcast(Event event, const Arguments&... arguments) {
  for (const auto& listener : listeners_) {
    // Held for the call, so a listener that drops its last outside reference survives it.
    std::shared_ptr<IDocumentEvents> held = listener;
    if (held) ((*held).*event)(arguments...);
  }
}

void DocumentEventsBroadcaster::onStorageTextureChanged(const TextureBase& object,
                                                        const int32_t& propertyId) {
  broadcast(&IDocumentEvents::onStorageTextureChanged, object, propertyId);
}
void DocumentEventsBroadcaster::onSubTextureChanged(const TextureBase& object,
                                                    const int32_t& propertyId) {
  broadcast(&IDocumentEvents::onSubTextureChanged, object, propertyId);
}
void DocumentEventsBroadcaster::onSequenceTextureChanged(const TextureBase& object,
                                                         const int32_t& propertyId) {
  broadcast(&IDocumentEvents::onSequenceTextureChanged, object, propertyId);
}
void DocumentEventsBroadcaster::onExternalTextureChanged(const TextureBase& object,
                                                         const int32_t& propertyId) {
  broadcast(&IDocumentEvents::onExternalTextureChanged, object, propertyId);
}
void DocumentEventsBroadcaster::onDeepLinkTextureChanged(const TextureBase& object,
                                                         const int32_t& propertyId) {
  broadcast(&IDocumentEvents::onDeepLinkTextureChanged, object, propertyId);
}
void DocumentEventsBroadcaster::onSecondStorageTextureChanged(const TextureBase& object,
                                                              const int32_t& propertyId) {
  broadcast(&IDocumentEvents::onSecondStorageTextureChanged, object, propertyId);
}
void DocumentEventsBroadcaster::onMaterialChanged(const MaterialBase& object,
                                                  const int32_t& propertyId) {
  broadcast(&IDocumentEvents::onMaterialChanged, object, propertyId);
}
void DocumentEventsBroadcaster::onPrefabChanged(const PrefabBase& object,
                                                const int32_t& propertyId) {
  broadcast(&IDocumentEvents::onPrefabChanged, object, propertyId);
}
void DocumentEventsBroadcaster::onFontChanged(const FontBase& object, const int32_t& propertyId) {
  broadcast(&IDocumentEvents::onFontChanged, object, propertyId);
}
void DocumentEventsBroadcaster::onSceneObjectChanged(const SceneObjectBase& object,
                                                     const int32_t& propertyId) {
  broadcast(&IDocumentEvents::onSceneObjectChanged, object, propertyId);
}
void DocumentEventsBroadcaster::onLayerChanged(const Layer& object, const int32_t& propertyId) {
  broadcast(&IDocumentEvents::onLayerChanged, object, propertyId);
}
void DocumentEventsBroadcaster::onLayerAdded(const std::shared_ptr<Layer>& object) {
  broadcast(&IDocumentEvents::onLayerAdded, object);
}
void DocumentEventsBroadcaster::onLayerRemoved(const std::shared_ptr<Layer>& object) {
  broadcast(&IDocumentEvents::onLayerRemoved, object);
}
void DocumentEventsBroadcaster::onTextureAdded(const std::shared_ptr<TextureBase>& object) {
  broadcast(&IDocumentEvents::onTextureAdded, object);
}
void DocumentEventsBroadcaster::onTextureRemoved(const std::shared_ptr<TextureBase>& object) {
  broadcast(&IDocumentEvents::onTextureRemoved, object);
}
void DocumentEventsBroadcaster::onMaterialAdded(const std::shared_ptr<MaterialBase>& object) {
  broadcast(&IDocumentEvents::onMaterialAdded, object);
}
void DocumentEventsBroadcaster::onMaterialRemoved(const std::shared_ptr<MaterialBase>& object) {
  broadcast(&IDocumentEvents::onMaterialRemoved, object);
}
void DocumentEventsBroadcaster::onPrefabAdded(const std::shared_ptr<PrefabBase>& object) {
  broadcast(&IDocumentEvents::onPrefabAdded, object);
}
void DocumentEventsBroadcaster::onPrefabRemoved(const std::shared_ptr<PrefabBase>& object) {
  broadcast(&IDocumentEvents::onPrefabRemoved, object);
}
void DocumentEventsBroadcaster::onFontAdded(const std::shared_ptr<FontBase>& object) {
  broadcast(&IDocumentEvents::onFontAdded, object);
}
void DocumentEventsBroadcaster::onFontRemoved(const std::shared_ptr<FontBase>& object) {
  broadcast(&IDocumentEvents::onFontRemoved, object);
}
void DocumentEventsBroadcaster::onSceneObjectAdded(const std::shared_ptr<SceneObjectBase>& object) {
  broadcast(&IDocumentEvents::onSceneObjectAdded, object);
}
void DocumentEventsBroadcaster::onSceneObjectRemoved(
    const std::shared_ptr<SceneObjectBase>& object) {
  broadcast(&IDocumentEvents::onSceneObjectRemoved, object);
}
void DocumentEventsBroadcaster::onProcessorChanged(const std::shared_ptr<ShaderProcessor>& object) {
  broadcast(&IDocumentEvents::onProcessorChanged, object);
}
void DocumentEventsBroadcaster::onProcessorParametersChanged(
    const std::shared_ptr<ShaderProcessor>& object) {
  broadcast(&IDocumentEvents::onProcessorParametersChanged, object);
}
void DocumentEventsBroadcaster::onFaceDistortionChanged(const std::shared_ptr<Document>& object) {
  broadcast(&IDocumentEvents::onFaceDistortionChanged, object);
}

}  // namespace plimo::fx::model
