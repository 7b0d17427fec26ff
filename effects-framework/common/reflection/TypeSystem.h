// The type system of the reflection layer: which native classes (name, parent, properties,
// methods, factory) and enums (values and their names) scripts may see. Registries fill a
// TypeSystemBuilder with ClassBuilder and EnumBuilder and freeze it into an immutable TypeSystem,
// shared by every reflected object made from it. Lookups walk a class and then its parents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <wemble/Function.h>
#include <wemble/Optional.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/InsertionOrderedMap.h"
#include "effects-framework/common/reflection/Value.h"

namespace plimo::fx::scripting::reflection {

// Identifies a class or an enum; 0 means none (no parent, no scope).
using ClassId = std::uint64_t;

class TypeSystem;
class ReflectedObj;
class ClassBuilder;

using TypeSystemPtr = std::shared_ptr<const TypeSystem>;

// The receiver is the native object after the handle's cast, or null when there is none.
using MethodFunc = std::function<Value(const TypeSystemPtr& typeSystem, void* receiver,
                                       const std::vector<Value>& arguments)>;
// Makes a new instance of a class as an owning handle.
using DefaultFactory = ReflectedObj (*)(const TypeSystemPtr& typeSystem);
using PropertyChangedCallback = std::function<void(void* object, int propertyId)>;
// Applied to a ClassBuilder by a registry, in the order the registry chooses.
using ClassModifier = wemble::Function<void(ClassBuilder&)>;

namespace detail {

struct PropertyEntry {
  using Getter = std::function<Value(const TypeSystemPtr&, void* object)>;
  // Returns whether the stored value changed.
  using Setter = std::function<bool(const TypeSystemPtr&, void* object, const Value& value)>;

  // The class of the property's values; 0 when they are not reflected objects.
  ClassId valueClassId = 0;
  Getter getter;
  Setter setter;
  // Passed to the class's propertyChangedCallback after each set that changed the value.
  std::optional<int32_t> propertyId;
};

struct MethodOverload {
  std::function<bool(const TypeSystemPtr&, const std::vector<Value>&)> matcher;
  MethodFunc implementation;
};

}  // namespace detail

struct FXENGINE_EXPORT ClassDef {
  std::string name;
  ClassId id = 0;
  ClassId parentId = 0;
  // In registration order, the order scripts see them in.
  InsertionOrderedMap<std::string, detail::PropertyEntry> properties;
  InsertionOrderedMap<std::string, MethodFunc> methods;
  DefaultFactory factory = nullptr;
  PropertyChangedCallback propertyChangedCallback;
};

struct FXENGINE_EXPORT EnumDef {
  std::unordered_map<long long, std::string> valueToName;
  std::unordered_map<std::string, long long> nameToValue;
  ClassId scopeId = 0;
  // An enum without a name cannot be exposed to script.
  wemble::Optional<std::string> name;

  // Both throw ReflectionError "Value not defined for this enum. Please check your EnumBuilder.".
  const std::string& toSerialized(long long value) const;
  long long fromSerialized(const std::string& name) const;
  // Throws when the value (the name) is mapped already; nothing is changed then.
  void mapEnumValue(long long value, const std::string& name);
  void mapSerializedValue(const std::string& name, long long value);
};

using ClassDefMap = std::unordered_map<ClassId, ClassDef>;
using EnumDefMap = std::unordered_map<ClassId, EnumDef>;

// Immutable once built. Modules handed a reference during initialisation get the shared owner
// back through shared_from_this(), for the objects they make.
class FXENGINE_EXPORT TypeSystem : public std::enable_shared_from_this<TypeSystem> {
 public:
  TypeSystem(ClassDefMap classes, EnumDefMap enums);

  const ClassDefMap& classes() const { return classes_; }
  const EnumDefMap& enums() const { return enums_; }

  // Throws ReflectionError "Class with requested ID not found".
  static std::string getClassName(const TypeSystemPtr& typeSystem, ClassId id);

 private:
  ClassDefMap classes_;
  EnumDefMap enums_;
};

class FXENGINE_EXPORT TypeSystemBuilder {
 public:
  // Moves both maps into a new type system; the builder is left empty.
  TypeSystemPtr build();

  // References into these stay valid until build().
  ClassDefMap classes;
  EnumDefMap enums;
};

class FXENGINE_EXPORT ClassBuilder {
 public:
  // Creates the definition (or finds the existing one of that id), then sets name and factory.
  ClassBuilder(TypeSystemBuilder& builder, const char* name, ClassId id, ClassId parentId,
               DefaultFactory factory);
  ClassBuilder(TypeSystemBuilder& builder, const std::string& name, ClassId id, ClassId parentId,
               DefaultFactory factory);

  TypeSystemBuilder& typeSystemBuilder() const { return builder_; }
  ClassDef& classDef() const { return classDef_; }

 private:
  TypeSystemBuilder& builder_;
  ClassDef& classDef_;
};

class FXENGINE_EXPORT EnumBuilder {
 public:
  EnumBuilder(TypeSystemBuilder& builder, ClassId enumId, ClassId scopeId,
              const wemble::Optional<std::string>& name);

  // Records the value under the name in both directions. Throws ReflectionError when the value
  // or the name is mapped already.
  template <typename Enum>
  EnumBuilder& addValue(Enum value, const std::string& name) {
    return addInteger(static_cast<long long>(value), name);
  }

  EnumDef& enumDef() const { return enumDef_; }

 private:
  EnumBuilder& addInteger(long long value, const std::string& name);

  EnumDef& enumDef_;
};

// One property before it is added; `name` must outlive the type system (a literal).
struct FXENGINE_EXPORT PropertyDef {
  using Getter = detail::PropertyEntry::Getter;
  // Every successful set counts as a change.
  using Setter = std::function<void(const TypeSystemPtr&, void* object, Value value)>;
  // Returns whether the stored value changed; a set to the stored value reports nothing.
  using ComparingSetter = std::function<bool(const TypeSystemPtr&, void* object, Value value)>;

  // Read-only: writing the property throws the read-only error naming it.
  PropertyDef(const char* name, Getter getter) : name(name), getter(std::move(getter)) {}
  PropertyDef(const char* name, Getter getter, Setter setter,
              std::optional<int32_t> propertyId = std::nullopt, ClassId valueClassId = 0)
      : name(name),
        getter(std::move(getter)),
        setter(std::move(setter)),
        propertyId(propertyId),
        valueClassId(valueClassId) {}

  static PropertyDef comparing(const char* name, Getter getter, ComparingSetter setter,
                               std::optional<int32_t> propertyId = std::nullopt,
                               ClassId valueClassId = 0) {
    PropertyDef property(name, std::move(getter), Setter(), propertyId, valueClassId);
    property.comparingSetter = std::move(setter);
    return property;
  }

  const char* name;
  Getter getter;
  Setter setter;
  std::optional<int32_t> propertyId;
  ClassId valueClassId = 0;
  // Used in place of `setter` when set.
  ComparingSetter comparingSetter;

  // Missing functions become ones that throw the write-only or read-only error. An existing
  // property of that name in the class stays.
  void addTo(ClassBuilder& builder) const;
};

// Adds a copy of the function as the method `name`; the modifier can be applied again.
FXENGINE_EXPORT ClassModifier method(const char* name, MethodFunc function);
// A method of exactly one argument, without receiver; any other count throws ReflectionError
// "Wrong number of arguments. Expected: 1".
FXENGINE_EXPORT ClassModifier
unaryMethod(const char* name, std::function<Value(const TypeSystemPtr&, Value argument)> function);

namespace detail {

// Adds an empty class; a duplicate id is a soft error and gives the existing definition.
FXENGINE_EXPORT ClassDef& createClassDef(TypeSystemBuilder& builder, ClassId id, ClassId parentId);
FXENGINE_EXPORT EnumDef& createEnumDef(TypeSystemBuilder& builder, ClassId enumId, ClassId scopeId,
                                       const wemble::Optional<std::string>& name);
// Calls the first overload whose matcher accepts the arguments; none: ReflectionError
// "Matching method overload not found".
FXENGINE_EXPORT MethodFunc makeOverloadDispatcher(std::vector<MethodOverload> overloads);
// A setter that always throws "Attempting to set a read-only property: " + name.
FXENGINE_EXPORT PropertyDef::Setter readOnlySetter(const char* name);

}  // namespace detail

// Lookups; each returns null for what is absent.
FXENGINE_EXPORT const ClassDef* findClassDef(const TypeSystemPtr& typeSystem, ClassId id);
FXENGINE_EXPORT const EnumDef* findEnumDef(const TypeSystemPtr& typeSystem, ClassId id);
FXENGINE_EXPORT const ClassDef* findParent(const TypeSystemPtr& typeSystem,
                                           const ClassDef& classDef);
// The class's own table first, then up the chain; an undefined parent ends the search.
FXENGINE_EXPORT const MethodFunc* findMethod(const TypeSystemPtr& typeSystem,
                                             const ClassDef& classDef, const std::string& name);
FXENGINE_EXPORT const detail::PropertyEntry* findProperty(const TypeSystemPtr& typeSystem,
                                                          const ClassDef& classDef,
                                                          const std::string& name);
// True when the class or one of its ancestors has the id.
FXENGINE_EXPORT bool isSubclassOf(const TypeSystemPtr& typeSystem, const ClassDef& classDef,
                                  ClassId id);
// Own names first, then the parent's; a name defined in several classes occurs several times.
FXENGINE_EXPORT std::vector<std::string> propertyNames(const TypeSystemPtr& typeSystem,
                                                       const ClassDef* classDef);
FXENGINE_EXPORT std::vector<std::string> methodNames(const TypeSystemPtr& typeSystem,
                                                     const ClassDef* classDef);

// Publishes every enum under `root`: root[enum][VALUE] == "VALUE" without a scope, and
// root[scope class][enum][VALUE] with one.
FXENGINE_EXPORT void exposeEnums(IScriptObjectCreator& creator, IScriptingObject& root,
                                 const TypeSystemPtr& typeSystem);

}  // namespace plimo::fx::scripting::reflection
