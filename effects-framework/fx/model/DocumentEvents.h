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

// Every document event once, in the declaration order of IDocumentEvents, which is its vtable
// order: a new event goes into this list only. CHANGED(name, Type) events take the object and
// the id of its changed property (propertyIdOf); SHARED(name, Type) events a shared pointer to
// the object concerned. Each class that handles the events expands the list with its own pair.
#define PLIMO_FX_DOCUMENT_EVENTS(CHANGED, SHARED)       \
  CHANGED(onStorageTextureChanged, TextureBase)         \
  CHANGED(onSubTextureChanged, TextureBase)             \
  CHANGED(onSequenceTextureChanged, TextureBase)        \
  CHANGED(onExternalTextureChanged, TextureBase)        \
  CHANGED(onDeepLinkTextureChanged, TextureBase)        \
  CHANGED(onSecondStorageTextureChanged, TextureBase)   \
  CHANGED(onMaterialChanged, MaterialBase)              \
  CHANGED(onPrefabChanged, PrefabBase)                  \
  CHANGED(onFontChanged, FontBase)                      \
  CHANGED(onSceneObjectChanged, SceneObjectBase)        \
  CHANGED(onLayerChanged, Layer)                        \
  SHARED(onLayerAdded, Layer)                           \
  SHARED(onLayerRemoved, Layer)                         \
  SHARED(onTextureAdded, TextureBase)                   \
  SHARED(onTextureRemoved, TextureBase)                 \
  SHARED(onMaterialAdded, MaterialBase)                 \
  SHARED(onMaterialRemoved, MaterialBase)               \
  SHARED(onPrefabAdded, PrefabBase)                     \
  SHARED(onPrefabRemoved, PrefabBase)                   \
  SHARED(onFontAdded, FontBase)                         \
  SHARED(onFontRemoved, FontBase)                       \
  SHARED(onSceneObjectAdded, SceneObjectBase)           \
  SHARED(onSceneObjectRemoved, SceneObjectBase)         \
  SHARED(onProcessorChanged, ShaderProcessor)           \
  SHARED(onProcessorParametersChanged, ShaderProcessor) \
  SHARED(onFaceDistortionChanged, Document)

// An event's declaration as an override, for the classes that define every event.
#define PLIMO_FX_DOCUMENT_EVENT_CHANGED_OVERRIDE(name, Type) \
  void name(const ::plimo::fx::model::Type& object, const int32_t& propertyId) override;
#define PLIMO_FX_DOCUMENT_EVENT_SHARED_OVERRIDE(name, Type) \
  void name(const std::shared_ptr<::plimo::fx::model::Type>& object) override;
#define PLIMO_FX_DOCUMENT_EVENT_OVERRIDES                            \
  PLIMO_FX_DOCUMENT_EVENTS(PLIMO_FX_DOCUMENT_EVENT_CHANGED_OVERRIDE, \
                           PLIMO_FX_DOCUMENT_EVENT_SHARED_OVERRIDE)

class FXENGINE_EXPORT IDocumentEvents {
 public:
#define PLIMO_FX_PURE_CHANGED(name, Type) \
  virtual void name(const Type& object, const int32_t& propertyId) = 0;
#define PLIMO_FX_PURE_SHARED(name, Type) virtual void name(const std::shared_ptr<Type>& object) = 0;
  PLIMO_FX_DOCUMENT_EVENTS(PLIMO_FX_PURE_CHANGED, PLIMO_FX_PURE_SHARED)
#undef PLIMO_FX_PURE_CHANGED
#undef PLIMO_FX_PURE_SHARED
  virtual ~IDocumentEvents();
};

class FXENGINE_EXPORT DocumentEventsBase : public IDocumentEvents {
 public:
#define PLIMO_FX_IGNORE_CHANGED(name, Type) \
  void name(const Type&, const int32_t&) override {}
#define PLIMO_FX_IGNORE_SHARED(name, Type) \
  void name(const std::shared_ptr<Type>&) override {}
  PLIMO_FX_DOCUMENT_EVENTS(PLIMO_FX_IGNORE_CHANGED, PLIMO_FX_IGNORE_SHARED)
#undef PLIMO_FX_IGNORE_CHANGED
#undef PLIMO_FX_IGNORE_SHARED
  ~DocumentEventsBase() override;
};

// Passes every event to each listener in list order; a listener that throws ends the broadcast.
class FXENGINE_EXPORT DocumentEventsBroadcaster final : public IDocumentEvents {
 public:
  explicit DocumentEventsBroadcaster(std::vector<std::shared_ptr<IDocumentEvents>> listeners);
  ~DocumentEventsBroadcaster() override;

  PLIMO_FX_DOCUMENT_EVENT_OVERRIDES

 private:
  template <typename Event, typename... Arguments>
  void broadcast(Event event, const Arguments&... arguments);

  const std::vector<std::shared_ptr<IDocumentEvents>> listeners_;
};

}  // namespace plimo::fx::model
