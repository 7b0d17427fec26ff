/*
 * Stores what native code registers for scripts and answers lookups on it. Registration writes
 * through references straight into the maps of a TypeSystemBuilder; build() then moves those maps
 * into a const TypeSystem, so registration has to be finished by then. The find functions hand out
 * pointers into the frozen maps, which stay valid while some TypeSystemPtr keeps the type system
 * alive. Inheritance exists only as parent ids, resolved again on every walk up the chain.
 * exposeEnums() is the one function here that writes to the script side.
 */
#include "effects-framework/common/reflection/TypeSystem.h"

#include <map>
#include <stdexcept>
#include <utility>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/common/scripting/IScriptingContext.h"

namespace plimo::fx::scripting::reflection {

namespace {

constexpr char kEnumValueUndefined[] =
    "Value not defined for this enum. Please check your EnumBuilder.";

// Accepts only ASCII capitals and underscores: "ADD_ALL" passes, while "Add" and "ADD_2" fail
// because of the lowercase letters and the digit. An empty name passes, since the loop finds
// nothing to reject.
bool isEnumIdentifier(const std::string& name) {
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

}  // namespace

// The returned reference points into valueToName, so it lives as long as this definition does.
const std::string& EnumDef::toSerialized(long long value) const {
  auto found = valueToName.find(value);
  if (found == valueToName.end()) throw ReflectionError(kEnumValueUndefined);
  return found->second;
}

long long EnumDef::fromSerialized(const std::string& serialized) const {
  auto found = nameToValue.find(serialized);
  if (found == nameToValue.end()) throw ReflectionError(kEnumValueUndefined);
  return found->second;
}

void EnumDef::mapEnumValue(long long value, const std::string& serialized) {
  if (!valueToName.emplace(value, serialized).second) {
    throw ReflectionError("There is already a mapping for this enum value defined.");
  }
}

void EnumDef::mapSerializedValue(const std::string& serialized, long long value) {
  if (!nameToValue.emplace(serialized, value).second) {
    throw ReflectionError("There is already a mapping for this serialized value defined.");
  }
}

TypeSystem::TypeSystem(ClassDefMap classes, EnumDefMap enums)
    : classes_(std::move(classes)), enums_(std::move(enums)) {}

// A null type system ends in the same exception as an unknown id, because findClassDef() returns
// null for both.
std::string TypeSystem::getClassName(const TypeSystemPtr& typeSystem, ClassId id) {
  const ClassDef* classDef = findClassDef(typeSystem, id);
  if (classDef == nullptr) throw ReflectionError("Class with requested ID not found");
  return classDef->name;
}

TypeSystemPtr TypeSystemBuilder::build() {
  auto typeSystem = std::make_shared<const TypeSystem>(std::move(classes), std::move(enums));
  // A moved-from map is valid but its content is unspecified; clearing makes the builder reliably
  // empty and ready for another round.
  classes.clear();
  enums.clear();
  return typeSystem;
}

ClassBuilder::ClassBuilder(TypeSystemBuilder& builder, const char* name, ClassId id,
                           ClassId parentId, DefaultFactory factory)
    : ClassBuilder(builder, std::string(name), id, parentId, factory) {}

// With an id that is registered already, name and factory are overwritten here, while the parent
// id, properties and methods of the earlier definition stay.
ClassBuilder::ClassBuilder(TypeSystemBuilder& builder, const std::string& name, ClassId id,
                           ClassId parentId, DefaultFactory factory)
    : builder_(builder), classDef_(detail::createClassDef(builder, id, parentId)) {
  classDef_.name = name;
  classDef_.factory = factory;
}

EnumBuilder::EnumBuilder(TypeSystemBuilder& builder, ClassId enumId, ClassId scopeId,
                         const wemble::Optional<std::string>& name)
    : enumDef_(detail::createEnumDef(builder, enumId, scopeId, name)) {}

// The value goes in first, so a repeated value throws before the name is touched. Two enumerators
// with the same number, such as A = 1 and B = 1, therefore cannot both be added.
EnumBuilder& EnumBuilder::addInteger(long long value, const std::string& name) {
  enumDef_.mapEnumValue(value, name);
  enumDef_.mapSerializedValue(name, value);
  return *this;
}

// Brings the optional functions of a PropertyDef into the one form a PropertyEntry has. Getter and
// setter are both filled in every case, so code using the entry can call them without testing for
// an empty function.
void PropertyDef::addTo(ClassBuilder& builder) const {
  detail::PropertyEntry entry;
  if (getter) {
    entry.getter = getter;
  } else {
    // The message is built now and captured as a string of its own, so the getter does not depend
    // on the name pointer later.
    std::string message = std::string("Attempting to get a write-only property: ") + name;
    entry.getter = [message](const TypeSystemPtr&, void*) -> Value {
      throw ReflectionError(message);
    };
  }
  // Checked before the plain setter, which gives the comparing one precedence when both are
  // present. Its result is passed through, so a set that stores an equal value can report false.
  if (comparingSetter) {
    entry.setter = [setter = comparingSetter](const TypeSystemPtr& typeSystem, void* object,
                                              const Value& value) {
      return setter(typeSystem, object, value);
    };
  } else if (setter) {
    entry.setter = [setter = setter](const TypeSystemPtr& typeSystem, void* object,
                                     const Value& value) {
      // A plain setter cannot tell whether anything changed, so each call that returns counts as a
      // change. If it throws, no result is reported at all.
      setter(typeSystem, object, value);
      return true;
    };
  } else {
    auto readOnly = detail::readOnlySetter(name);
    entry.setter = [readOnly](const TypeSystemPtr& typeSystem, void* object, const Value& value) {
      // This call throws, so the return after it only satisfies the bool signature.
      readOnly(typeSystem, object, value);
      return false;
    };
  }
  entry.propertyId = propertyId;
  entry.valueClassId = valueClassId;
  builder.classDef().properties.emplace(name, std::move(entry));
}

// The name is captured as a pointer, not copied, so it must stay valid until the modifier has been
// applied for the last time; a literal does.
ClassModifier method(const char* name, MethodFunc function) {
  return [name, function = std::move(function)](ClassBuilder& builder) {
    builder.classDef().methods.emplace(name, function);
  };
}

ClassModifier unaryMethod(const char* name,
                          std::function<Value(const TypeSystemPtr&, Value argument)> function) {
  MethodFunc wrapper = [function = std::move(function)](const TypeSystemPtr& typeSystem, void*,
                                                        const std::vector<Value>& arguments) {
    // The count is checked before arguments[0] is read, which would be out of bounds for an empty
    // list.
    if (arguments.size() != 1) {
      throw ReflectionError("Wrong number of arguments. Expected: 1");
    }
    return function(typeSystem, arguments[0]);
  };
  return method(name, std::move(wrapper));
}

namespace detail {

// References to unordered_map elements survive rehashing, so a ClassBuilder may keep the returned
// reference while further classes are added. The parent id is stored without being looked up,
// which lets a class be registered before its parent.
ClassDef& createClassDef(TypeSystemBuilder& builder, ClassId id, ClassId parentId) {
  ClassDef classDef;
  classDef.id = id;
  classDef.parentId = parentId;
  auto [entry, inserted] = builder.classes.emplace(id, std::move(classDef));
  PLIMO_SOFT_ASSERT(inserted);
  return entry->second;
}

// Enums have a map of their own, so their ids are checked for duplicates only against other enums.
// The scope id is not resolved until exposeEnums().
EnumDef& createEnumDef(TypeSystemBuilder& builder, ClassId enumId, ClassId scopeId,
                       const wemble::Optional<std::string>& name) {
  EnumDef enumDef;
  enumDef.scopeId = scopeId;
  enumDef.name = name;
  auto [entry, inserted] = builder.enums.emplace(enumId, std::move(enumDef));
  PLIMO_SOFT_ASSERT(inserted);
  return entry->second;
}

// List order is priority: a matcher that accepts much hides the overloads after it, so narrow ones
// belong first. The dispatcher does not compare argument counts, which leaves that to the
// matchers. An empty list throws on every call.
MethodFunc makeOverloadDispatcher(std::vector<MethodOverload> overloads) {
  return [overloads = std::move(overloads)](const TypeSystemPtr& typeSystem, void* receiver,
                                            const std::vector<Value>& arguments) {
    for (const MethodOverload& overload : overloads) {
      if (overload.matcher(typeSystem, arguments)) {
        return overload.implementation(typeSystem, receiver, arguments);
      }
    }
    throw ReflectionError("Matching method overload not found");
  };
}

PropertyDef::Setter readOnlySetter(const char* name) {
  std::string message = std::string("Attempting to set a read-only property: ") + name;
  return [message](const TypeSystemPtr&, void*, Value) { throw ReflectionError(message); };
}

}  // namespace detail

const ClassDef* findClassDef(const TypeSystemPtr& typeSystem, ClassId id) {
  if (!typeSystem) return nullptr;
  auto found = typeSystem->classes().find(id);
  return found == typeSystem->classes().end() ? nullptr : &found->second;
}

const EnumDef* findEnumDef(const TypeSystemPtr& typeSystem, ClassId id) {
  if (!typeSystem) return nullptr;
  auto found = typeSystem->enums().find(id);
  return found == typeSystem->enums().end() ? nullptr : &found->second;
}

// A walk that finds no match ends only when this returns null, so parent ids must not form a
// cycle.
const ClassDef* findParent(const TypeSystemPtr& typeSystem, const ClassDef& classDef) {
  return classDef.parentId == 0 ? nullptr : findClassDef(typeSystem, classDef.parentId);
}

// Because the nearest class wins, a method defined in a class hides one of the same name in its
// ancestors.
const MethodFunc* findMethod(const TypeSystemPtr& typeSystem, const ClassDef& classDef,
                             const std::string& name) {
  for (const ClassDef* current = &classDef; current != nullptr;
       current = findParent(typeSystem, *current)) {
    auto found = current->methods.find(name);
    if (found != current->methods.end()) return &found->second;
  }
  return nullptr;
}

const detail::PropertyEntry* findProperty(const TypeSystemPtr& typeSystem, const ClassDef& classDef,
                                          const std::string& name) {
  for (const ClassDef* current = &classDef; current != nullptr;
       current = findParent(typeSystem, *current)) {
    auto found = current->properties.find(name);
    if (found != current->properties.end()) return &found->second;
  }
  return nullptr;
}

// Ids are compared only for definitions that exist: if a class names parent 5 and no class 5 is
// registered, the answer for 5 is false.
bool isSubclassOf(const TypeSystemPtr& typeSystem, const ClassDef& classDef, ClassId id) {
  for (const ClassDef* current = &classDef; current != nullptr;
       current = findParent(typeSystem, *current)) {
    if (current->id == id) return true;
  }
  return false;
}

// Takes a pointer, unlike the lookups above, so that an absent class simply gives an empty list.
std::vector<std::string> propertyNames(const TypeSystemPtr& typeSystem, const ClassDef* classDef) {
  std::vector<std::string> names;
  for (const ClassDef* current = classDef; current != nullptr;
       current = findParent(typeSystem, *current)) {
    for (const auto& entry : current->properties) names.push_back(entry.first);
  }
  return names;
}

std::vector<std::string> methodNames(const TypeSystemPtr& typeSystem, const ClassDef* classDef) {
  std::vector<std::string> names;
  for (const ClassDef* current = classDef; current != nullptr;
       current = findParent(typeSystem, *current)) {
    for (const auto& entry : current->methods) names.push_back(entry.first);
  }
  return names;
}

// Works in two passes: the first resolves names and scopes into plain data, the second creates the
// script objects. The type system must not be null, since it is dereferenced at once.
void exposeEnums(IScriptObjectCreator& creator, IScriptingObject& root,
                 const TypeSystemPtr& typeSystem) {
  struct PublishedEnum {
    std::string name;
    std::vector<std::string> valueNames;
  };
  // Keyed by the scope class's name; no key for unscoped enums. Built completely first, so a
  // bad enum leaves the script untouched.
  std::map<std::optional<std::string>, std::vector<PublishedEnum>> groups;
  for (const auto& [id, enumDef] : typeSystem->enums()) {
    if (!enumDef.name.hasValue()) throw ReflectionError("Enum name not defined");
    const std::string& enumName = enumDef.name.value();
    std::optional<std::string> scope;
    if (enumDef.scopeId != 0) {
      const ClassDef* scopeClass = findClassDef(typeSystem, enumDef.scopeId);
      if (scopeClass == nullptr) {
        throw ReflectionError("EnumBuilder for " + enumName +
                              " specifies an unknown scope. Scope has to be a class that is "
                              "defined with ClassBuilder.");
      }
      scope = scopeClass->name;
    }
    PublishedEnum published{enumName, {}};
    for (const auto& entry : enumDef.valueToName) published.valueNames.push_back(entry.second);
    // Enums are collected per scope because each scope gets one script object, set on the root
    // once. A separate object for each enum would replace the one set before it under the same
    // class name.
    groups[scope].push_back(std::move(published));
  }

  for (const auto& [scope, enums] : groups) {
    std::shared_ptr<IScriptingObject> scopeObject;
    if (scope) scopeObject = creator.createObject("EnumScope");
    // Without a scope no object is created, and the null scopeObject is never dereferenced because
    // the root is chosen instead.
    IScriptingObject& target = scope ? *scopeObject : root;
    for (const PublishedEnum& published : enums) {
      std::shared_ptr<IScriptingObject> enumObject = creator.createObject("Enum");
      for (const std::string& valueName : published.valueNames) {
        if (!isEnumIdentifier(valueName)) {
          // This is a std::logic_error, not a ReflectionError, so handlers for ReflectionError do
          // not catch it.
          throw std::logic_error("Invalid character in enum value '" + valueName +
                                 "'. Allowed are only uppercase letters and underscore. The "
                                 "reason for this is that this value is used as identifier in "
                                 "JavaScript.");
        }
        // The script sees the name, not the number: ADD holds "ADD", the form that
        // fromSerialized() turns back into the native value.
        enumObject->setProperty(valueName, ScriptingValue(valueName));
      }
      target.setProperty(published.name, ScriptingValue(enumObject));
    }
    if (scope) root.setProperty(*scope, ScriptingValue(scopeObject));
  }
}

}  // namespace plimo::fx::scripting::reflection
