// The model type system: every model class under its document name, class id and parent, with
// its creator and properties; the enumerations with their document words; and the list classes
// ("container_ClassId[N]") with "size", "getItemAt" and "add". Built anew for every call. Also the
// document reader's tables of list element classes and substitutes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::model {

// A new, complete type system for one document read. Keyed collections of a type system made
// with a logger log each element they refuse (an equal identifier or name) at warning level;
// the logger must outlive the type system.
FXENGINE_EXPORT scripting::reflection::TypeSystemPtr createModelTypeSystem();
FXENGINE_EXPORT scripting::reflection::TypeSystemPtr createModelTypeSystem(
    platform::ILogger& logger);

// The model's "Vector3" and "Vector4" classes alone, for other type systems that hand them out.
FXENGINE_EXPORT void addVectorClasses(scripting::reflection::TypeSystemBuilder& builder);

// The emitter configuration's properties, shared by the model's class and the classic script
// API's.
FXENGINE_EXPORT void addParticleEmitterConfigProperties(scripting::reflection::ClassBuilder& c);

// The id of a model class's property (its own or inherited), as document events and change
// sets carry it: the member's offset in the class. Throws std::out_of_range for an unknown class
// or property.
FXENGINE_EXPORT int32_t propertyIdOf(scripting::reflection::ClassId classId,
                                     const std::string& name);

struct ParserTables {
  // List class to the class of its elements.
  std::unordered_map<scripting::reflection::ClassId, scripting::reflection::ClassId> listElements;
  // Expected type to the one further class accepted in its place.
  std::unordered_map<scripting::reflection::ClassId, scripting::reflection::ClassId> substitutes;
};

FXENGINE_EXPORT void makeParserTables(ParserTables& tables);
FXENGINE_EXPORT std::optional<scripting::reflection::ClassId> findListElement(
    const ParserTables& tables, scripting::reflection::ClassId listType);
FXENGINE_EXPORT bool isSubstitute(const ParserTables& tables,
                                  scripting::reflection::ClassId expected,
                                  scripting::reflection::ClassId classId);

}  // namespace plimo::fx::model
