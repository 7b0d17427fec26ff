// The classic global API of effect scripts: "textures", "materials", "scene" and "layers" over
// the document's collections and scene root, and the enum objects of the document vocabulary,
// all on the global object. Its type system is its own, built per installation under the
// model's class ids; every change a setter makes is reported to the document-events listener
// with the changed member's property id (propertyIdOf).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"

namespace plimo::fx::scripting::legacy {

// The class of "Transform" script objects.
inline constexpr reflection::ClassId kTransformRefClass = modules::ids::kTransformRef;

// What a "Transform" script object stands for: the live transform of one scene object. Copies
// share the scene object, so every such object of one scene object shows the same values.
// Setters store, then report the scene object's transform once.
struct FXENGINE_EXPORT TransformRef {
  model::SceneObjectBase* object = nullptr;
  model::IDocumentEvents* events = nullptr;

  template <double model::Transform::*Field>
  double get() const {
    return object->transform.*Field;
  }
  template <double model::Transform::*Field>
  void set(double value) {
    object->transform.*Field = value;
    reportTransform();
  }

 private:
  void reportTransform() const;
};

// The "transform" getter: a new owning "Transform" object over the maker's record.
using TransformRefMaker = std::function<TransformRef(void* sceneObject)>;
FXENGINE_EXPORT reflection::PropertyDef::Getter transformRefGetter(TransformRefMaker maker);

// Direct children (or collection entries) whose name, not identifier, is exactly `name`; the
// first in insertion order, or null.
FXENGINE_EXPORT model::SceneObjectBase* findChildByName(const model::SceneObjectBase& parent,
                                                        const std::string& name);
FXENGINE_EXPORT model::TextureBase* findTextureByName(const model::Textures& textures,
                                                      const std::string& name);
FXENGINE_EXPORT model::MaterialBase* findMaterialByName(const model::Materials& materials,
                                                        const std::string& name);

// A new type system of the classic classes and enums; `events` must outlive it.
FXENGINE_EXPORT reflection::TypeSystemPtr buildTypeSystem(model::IDocumentEvents& events);

// Sets the four globals (replacing earlier values of those names) and the enum objects.
// Requires: the document and the listener outlive the context. Throws what the reflection layer
// throws; nothing is rolled back then.
FXENGINE_EXPORT void installGlobalApi(IScriptingContext& context, model::Document& document,
                                      model::IDocumentEvents& events);

}  // namespace plimo::fx::scripting::legacy
