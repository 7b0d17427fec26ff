#include "testing/effects/DocumentEventsSpy.h"

#include "effects-framework/fx/model/Model.h"

namespace plimo::fxtest {

using namespace fx::model;

std::vector<std::string> DocumentEventsSpy::names() const {
  std::vector<std::string> result;
  result.reserve(events_.size());
  for (const Event& event : events_) result.push_back(event.name);
  return result;
}

void DocumentEventsSpy::onStorageTextureChanged(const TextureBase& object,
                                                const int32_t& propertyId) {
  events_.push_back({"onStorageTextureChanged", &object, propertyId});
}
void DocumentEventsSpy::onSubTextureChanged(const TextureBase& object, const int32_t& propertyId) {
  events_.push_back({"onSubTextureChanged", &object, propertyId});
}
void DocumentEventsSpy::onSequenceTextureChanged(const TextureBase& object,
                                                 const int32_t& propertyId) {
  events_.push_back({"onSequenceTextureChanged", &object, propertyId});
}
void DocumentEventsSpy::onExternalTextureChanged(const TextureBase& object,
                                                 const int32_t& propertyId) {
  events_.push_back({"onExternalTextureChanged", &object, propertyId});
}
void DocumentEventsSpy::onDeepLinkTextureChanged(const TextureBase& object,
                                                 const int32_t& propertyId) {
  events_.push_back({"onDeepLinkTextureChanged", &object, propertyId});
}
void DocumentEventsSpy::onSecondStorageTextureChanged(const TextureBase& object,
                                                      const int32_t& propertyId) {
  events_.push_back({"onSecondStorageTextureChanged", &object, propertyId});
}
void DocumentEventsSpy::onMaterialChanged(const MaterialBase& object, const int32_t& propertyId) {
  events_.push_back({"onMaterialChanged", &object, propertyId});
}
void DocumentEventsSpy::onPrefabChanged(const PrefabBase& object, const int32_t& propertyId) {
  events_.push_back({"onPrefabChanged", &object, propertyId});
}
void DocumentEventsSpy::onFontChanged(const FontBase& object, const int32_t& propertyId) {
  events_.push_back({"onFontChanged", &object, propertyId});
}
void DocumentEventsSpy::onSceneObjectChanged(const SceneObjectBase& object,
                                             const int32_t& propertyId) {
  events_.push_back({"onSceneObjectChanged", &object, propertyId});
}
void DocumentEventsSpy::onLayerChanged(const Layer& object, const int32_t& propertyId) {
  events_.push_back({"onLayerChanged", &object, propertyId});
}
void DocumentEventsSpy::onLayerAdded(const std::shared_ptr<Layer>& object) {
  events_.push_back({"onLayerAdded", object.get(), std::nullopt});
}
void DocumentEventsSpy::onLayerRemoved(const std::shared_ptr<Layer>& object) {
  events_.push_back({"onLayerRemoved", object.get(), std::nullopt});
}
void DocumentEventsSpy::onTextureAdded(const std::shared_ptr<TextureBase>& object) {
  events_.push_back({"onTextureAdded", object.get(), std::nullopt});
}
void DocumentEventsSpy::onTextureRemoved(const std::shared_ptr<TextureBase>& object) {
  events_.push_back({"onTextureRemoved", object.get(), std::nullopt});
}
void DocumentEventsSpy::onMaterialAdded(const std::shared_ptr<MaterialBase>& object) {
  events_.push_back({"onMaterialAdded", object.get(), std::nullopt});
}
void DocumentEventsSpy::onMaterialRemoved(const std::shared_ptr<MaterialBase>& object) {
  events_.push_back({"onMaterialRemoved", object.get(), std::nullopt});
}
void DocumentEventsSpy::onPrefabAdded(const std::shared_ptr<PrefabBase>& object) {
  events_.push_back({"onPrefabAdded", object.get(), std::nullopt});
}
void DocumentEventsSpy::onPrefabRemoved(const std::shared_ptr<PrefabBase>& object) {
  events_.push_back({"onPrefabRemoved", object.get(), std::nullopt});
}
void DocumentEventsSpy::onFontAdded(const std::shared_ptr<FontBase>& object) {
  events_.push_back({"onFontAdded", object.get(), std::nullopt});
}
void DocumentEventsSpy::onFontRemoved(const std::shared_ptr<FontBase>& object) {
  events_.push_back({"onFontRemoved", object.get(), std::nullopt});
}
void DocumentEventsSpy::onSceneObjectAdded(const std::shared_ptr<SceneObjectBase>& object) {
  events_.push_back({"onSceneObjectAdded", object.get(), std::nullopt});
}
void DocumentEventsSpy::onSceneObjectRemoved(const std::shared_ptr<SceneObjectBase>& object) {
  events_.push_back({"onSceneObjectRemoved", object.get(), std::nullopt});
}
void DocumentEventsSpy::onProcessorChanged(const std::shared_ptr<ShaderProcessor>& object) {
  events_.push_back({"onProcessorChanged", object.get(), std::nullopt});
}
void DocumentEventsSpy::onProcessorParametersChanged(
    const std::shared_ptr<ShaderProcessor>& object) {
  events_.push_back({"onProcessorParametersChanged", object.get(), std::nullopt});
}
void DocumentEventsSpy::onFaceDistortionChanged(const std::shared_ptr<Document>& object) {
  events_.push_back({"onFaceDistortionChanged", object.get(), std::nullopt});
}

}  // namespace plimo::fxtest
