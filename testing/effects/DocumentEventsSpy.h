// A document-event listener for tests: records every event with the object's address and, for
// "changed" events, the property id, in arrival order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/fx/model/DocumentEvents.h"

namespace plimo::fxtest {

class DocumentEventsSpy : public fx::model::IDocumentEvents {
 public:
  struct Event {
    // The operation's name, "onMaterialChanged" and so on.
    std::string name;
    const void* object = nullptr;
    std::optional<int32_t> propertyId;
  };

  const std::vector<Event>& events() const { return events_; }
  // The names in order.
  std::vector<std::string> names() const;
  void clear() { events_.clear(); }

  void onStorageTextureChanged(const fx::model::TextureBase& object,
                               const int32_t& propertyId) override;
  void onSubTextureChanged(const fx::model::TextureBase& object,
                           const int32_t& propertyId) override;
  void onSequenceTextureChanged(const fx::model::TextureBase& object,
                                const int32_t& propertyId) override;
  void onExternalTextureChanged(const fx::model::TextureBase& object,
                                const int32_t& propertyId) override;
  void onDeepLinkTextureChanged(const fx::model::TextureBase& object,
                                const int32_t& propertyId) override;
  void onSecondStorageTextureChanged(const fx::model::TextureBase& object,
                                     const int32_t& propertyId) override;
  void onMaterialChanged(const fx::model::MaterialBase& object, const int32_t& propertyId) override;
  void onPrefabChanged(const fx::model::PrefabBase& object, const int32_t& propertyId) override;
  void onFontChanged(const fx::model::FontBase& object, const int32_t& propertyId) override;
  void onSceneObjectChanged(const fx::model::SceneObjectBase& object,
                            const int32_t& propertyId) override;
  void onLayerChanged(const fx::model::Layer& object, const int32_t& propertyId) override;
  void onLayerAdded(const std::shared_ptr<fx::model::Layer>& object) override;
  void onLayerRemoved(const std::shared_ptr<fx::model::Layer>& object) override;
  void onTextureAdded(const std::shared_ptr<fx::model::TextureBase>& object) override;
  void onTextureRemoved(const std::shared_ptr<fx::model::TextureBase>& object) override;
  void onMaterialAdded(const std::shared_ptr<fx::model::MaterialBase>& object) override;
  void onMaterialRemoved(const std::shared_ptr<fx::model::MaterialBase>& object) override;
  void onPrefabAdded(const std::shared_ptr<fx::model::PrefabBase>& object) override;
  void onPrefabRemoved(const std::shared_ptr<fx::model::PrefabBase>& object) override;
  void onFontAdded(const std::shared_ptr<fx::model::FontBase>& object) override;
  void onFontRemoved(const std::shared_ptr<fx::model::FontBase>& object) override;
  void onSceneObjectAdded(const std::shared_ptr<fx::model::SceneObjectBase>& object) override;
  void onSceneObjectRemoved(const std::shared_ptr<fx::model::SceneObjectBase>& object) override;
  void onProcessorChanged(const std::shared_ptr<fx::model::ShaderProcessor>& object) override;
  void onProcessorParametersChanged(
      const std::shared_ptr<fx::model::ShaderProcessor>& object) override;
  void onFaceDistortionChanged(const std::shared_ptr<fx::model::Document>& object) override;

 private:
  std::vector<Event> events_;
};

}  // namespace plimo::fxtest
