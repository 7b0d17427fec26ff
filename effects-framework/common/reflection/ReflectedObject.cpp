/*
 * Implements the handle's ownership, its access by name and its exposure to script. Reads, writes
 * and calls look up an entry by name through the class definition, cast the stored pointer and run
 * the entry's untyped function on it. Exposure builds a script object from method functions,
 * shared through a process-wide cache, and from property accessors, then moves the handle to the
 * heap as that object's data. Script callbacks later fetch this attached handle to reach the
 * native object. The functions in the detail namespace go the other way, from a Value to a native
 * pointer, after checking the class.
 */
#include "effects-framework/common/reflection/ReflectedObject.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/common/scripting/IScriptingContext.h"

namespace plimo::fx::scripting::reflection {

namespace {

// Stands in for a null cast, so a filled handle can always call cast_ without a test.
void* identityCast(void* object) { return object; }

}  // namespace

ReflectedObj::ReflectedObj() = default;

// The class is looked up through the member typeSystem_, because the parameter has already been
// moved from; typeSystem_ must therefore stay declared before classDef_. The object must not be
// null, since a null object with a class breaks the invariant.
ReflectedObj::ReflectedObj(TypeSystemPtr typeSystem, ClassId classId, void* object, CastFunc cast,
                           DeleterFunc deleter, MoveOutFunc moveOut)
    : typeSystem_(std::move(typeSystem)),
      classDef_(reflection::findClassDef(typeSystem_, classId)),
      object_(object),
      cast_(cast != nullptr ? cast : identityCast),
      deleter_(deleter),
      moveOut_(moveOut) {
  // Throwing from the constructor means the destructor never runs, so the deleter is not called
  // and the object stays with the caller.
  if (classDef_ == nullptr) throw ReflectionError("Class definition not found");
  checkInvariant();
}

// The copy leaves deleter_ null, so destroying it does not delete the object. It may be used only
// while the owner keeps that object alive.
ReflectedObj::ReflectedObj(const ReflectedObj& other)
    : typeSystem_(other.typeSystem_),
      classDef_(other.classDef_),
      object_(other.object_),
      cast_(other.cast_) {
  checkInvariant();
}

// Clearing the source's deleter_ is what prevents a second delete when the source is destroyed.
ReflectedObj::ReflectedObj(ReflectedObj&& other) noexcept
    : typeSystem_(std::move(other.typeSystem_)),
      classDef_(std::exchange(other.classDef_, nullptr)),
      object_(std::exchange(other.object_, nullptr)),
      cast_(std::exchange(other.cast_, nullptr)),
      deleter_(std::exchange(other.deleter_, nullptr)),
      moveOut_(std::exchange(other.moveOut_, nullptr)) {
  checkInvariant();
  other.checkInvariant();
}

ReflectedObj& ReflectedObj::operator=(ReflectedObj&& other) noexcept {
  // Without this test a self-assignment would delete the object and then keep the pointer to it.
  if (this == &other) return *this;
  // An owned object would otherwise be lost when the fields are overwritten.
  release();
  typeSystem_ = std::move(other.typeSystem_);
  classDef_ = std::exchange(other.classDef_, nullptr);
  object_ = std::exchange(other.object_, nullptr);
  cast_ = std::exchange(other.cast_, nullptr);
  deleter_ = std::exchange(other.deleter_, nullptr);
  moveOut_ = std::exchange(other.moveOut_, nullptr);
  checkInvariant();
  other.checkInvariant();
  return *this;
}

ReflectedObj::~ReflectedObj() { release(); }

// Runs the deleter at most once and drops the type system, but leaves classDef_, object_ and cast_
// set. Callers must overwrite those or end the handle's life, as the assignment and the destructor
// do.
void ReflectedObj::release() {
  // The deleter gets the stored pointer, not the cast one.
  if (deleter_ != nullptr) deleter_(object_);
  deleter_ = nullptr;
  typeSystem_.reset();
}

// A handle is either empty, with class, cast and deleter null, or filled, with class and cast set.
// A filled handle without a deleter is a view and passes too.
void ReflectedObj::checkInvariant() const {
  if (object_ == nullptr) {
    PLIMO_SOFT_ASSERT(classDef_ == nullptr);
    PLIMO_SOFT_ASSERT(cast_ == nullptr);
    PLIMO_SOFT_ASSERT(deleter_ == nullptr);
  } else {
    PLIMO_SOFT_ASSERT(classDef_ != nullptr);
    PLIMO_SOFT_ASSERT(cast_ != nullptr);
  }
}

Value ReflectedObj::get(const std::string& name) const {
  if (object_ == nullptr) throw ReflectionError("Attempting to get a property on a null object");
  const detail::PropertyEntry* entry = findProperty(name);
  if (entry == nullptr) throw ReflectionError("Attempting to get a non-existent property");
  if (!entry->getter) throw ReflectionError("Attempting to get a write-only property");
  return entry->getter(typeSystem_, cast_(object_));
}

void ReflectedObj::set(const std::string& name, const Value& value) {
  if (object_ == nullptr) throw ReflectionError("Attempting to set a property on a null object");
  const detail::PropertyEntry* entry = findProperty(name);
  if (entry == nullptr) throw ReflectionError("Attempting to set a non-existent property");
  if (!entry->setter) throw ReflectionError("Attempting to set a read-only property");
  void* object = cast_(object_);
  // The setter reports whether the value changed, so a write that changes nothing sends no
  // notification. The callback runs after the setter and gets the same cast pointer.
  const bool changed = entry->setter(typeSystem_, object, value);
  // The handle's own class is told, not the ancestor that defined the property.
  if (changed && classDef_->propertyChangedCallback && entry->propertyId) {
    classDef_->propertyChangedCallback(object, *entry->propertyId);
  }
}

Value ReflectedObj::call(const std::string& name, const std::vector<Value>& arguments) {
  if (object_ == nullptr) throw ReflectionError("Attempting to call a method on a null object");
  const MethodFunc* method =
      classDef_ != nullptr ? reflection::findMethod(typeSystem_, *classDef_, name) : nullptr;
  if (method == nullptr) throw ReflectionError("Attempting to call a non-existent method");
  return (*method)(typeSystem_, cast_(object_), arguments);
}

Value ReflectedObj::callAsFunction(const std::vector<Value>&) {
  throw ReflectionError("Attempting to call a native object as function");
}

// Properties come first, then methods, each group in the order the type system returns it.
std::vector<std::string> ReflectedObj::keys() {
  std::vector<std::string> names = propertyNames(typeSystem_, classDef_);
  std::vector<std::string> methods = methodNames(typeSystem_, classDef_);
  names.insert(names.end(), methods.begin(), methods.end());
  return names;
}

std::string ReflectedObj::describe() {
  std::string text = getClassName() + " {\n";
  const std::vector<std::string> properties = propertyNames(typeSystem_, classDef_);
  if (!properties.empty()) {
    text += "  Properties:\n";
    for (const std::string& name : properties) {
      text += "    " + name;
      std::string valueText;
      // A property that cannot be read must not end the description: a ReflectionError, such as
      // the one for a write-only property, leaves just the name on the line. Other exceptions pass
      // through. Nested objects print as "Object" and are not descended into, so objects that
      // refer to each other cannot cause endless recursion.
      try {
        Value value = get(name);
        valueText =
            std::holds_alternative<std::shared_ptr<IDynamic>>(value) ? "Object" : toString(value);
      } catch (const ReflectionError&) {
        valueText.clear();
      }
      if (!valueText.empty()) text += ": " + valueText;
      text += "\n";
    }
  }
  const std::vector<std::string> methods = methodNames(typeSystem_, classDef_);
  if (!methods.empty()) {
    text += "  Methods:\n";
    for (const std::string& name : methods) text += "    " + name + "\n";
  }
  text += "}";
  return text;
}

std::string ReflectedObj::getClassName() const {
  return classDef_ != nullptr ? classDef_->name : "(null object)";
}

bool ReflectedObj::isInstanceOf(ClassId id) const {
  return classDef_ != nullptr && isSubclassOf(typeSystem_, *classDef_, id);
}

void* ReflectedObj::getObject() const { return cast_ != nullptr ? cast_(object_) : nullptr; }

// Passes the stored pointer, as the deleter call does, whereas getObject applies the cast.
void* ReflectedObj::moveObjectOut() const {
  return moveOut_ != nullptr ? moveOut_(object_) : nullptr;
}

const detail::PropertyEntry* ReflectedObj::findProperty(const std::string& name) const {
  return classDef_ != nullptr ? reflection::findProperty(typeSystem_, *classDef_, name) : nullptr;
}

namespace {

// The cast is unchecked: the object's data must be null or a handle stored by moveToScript. The
// cache's sentinel holds other data and must not be passed here.
ReflectedObj* attachedHandle(INativeScriptingObject& object) {
  return static_cast<ReflectedObj*>(object.getData());
}

// The callable of one exposed method.
struct ExposedMethod {
  MethodFunc method;
  // Not owned; it must outlive every call of the function.
  IScriptObjectCreator* creator;
  TypeSystemPtr typeSystem;
  // The class the function was made for; a receiver must be of this class or a subclass.
  ClassId classId;

  ScriptingValue operator()(INativeScriptingObject&, IScriptingObject* thisObject,
                            std::vector<ScriptingValue> arguments) const {
    // Only a receiver of a compatible class is passed on; anything else gets null.
    void* receiver = nullptr;
    // The native test must come before the downcast, which is valid only for native script
    // objects.
    if (thisObject != nullptr && thisObject->isNative()) {
      ReflectedObj* handle = attachedHandle(static_cast<INativeScriptingObject&>(*thisObject));
      if (handle != nullptr && handle->getClassDef() != nullptr &&
          isSubclassOf(handle->getTypeSystem(), *handle->getClassDef(), classId)) {
        receiver = handle->getObject();
      }
    }
    std::vector<Value> converted;
    converted.reserve(arguments.size());
    for (const ScriptingValue& argument : arguments) {
      converted.push_back(scriptingToReflection(argument, *creator));
    }
    // Converting the result moves a returned reflected object into script.
    return reflectionToScripting(method(typeSystem, receiver, converted), *creator);
  }
};

using MethodFunctions = std::vector<std::pair<std::string, ScriptingValue>>;

// The method functions of each class one creator exposed, made once and shared by all its
// objects (each finds its receiver in `this`). A creator's entry goes when its engine finalises
// the entry's sentinel, which it keeps until the engine itself goes: a later creator at the same
// address starts afresh.
class MethodCache {
 public:
  static MethodCache& instance() {
    // Never deleted, so a finaliser that runs while the program exits still finds the cache.
    static MethodCache* cache = new MethodCache();
    return *cache;
  }

  // Looks up under the lock, makes missing functions without it, then inserts under it again. Two
  // threads may thus make the same functions; the first insertion wins and both get that one. The
  // returned reference survives later insertions, because unordered_map does not move its
  // elements, but ends when the creator's entry is forgotten.
  const MethodFunctions& functionsOf(IScriptObjectCreator& creator, const TypeSystemPtr& typeSystem,
                                     const ClassDef& classDef, const std::string& className) {
    const Key key{typeSystem.get(), classDef.id};
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto entry = entries_.find(&creator);
      if (entry != entries_.end()) {
        known = true;
        const auto found = entry->second.classes.find(key);
        if (found != entry->second.classes.end()) return found->second.functions;
      }
    }
    // Made unlocked: the creator may run the engine, whose finalisers come back here.
    std::shared_ptr<INativeScriptingObject> sentinel;
    // Needed only for a creator without an entry, since one sentinel serves all its classes.
    if (!known) sentinel = creator.createNativeObject("MethodCache");
    Functions made{typeSystem, {}};
    for (const std::string& name : methodNames(typeSystem, &classDef)) {
      const MethodFunc* method = reflection::findMethod(typeSystem, classDef, name);
      PLIMO_SOFT_ASSERT(method != nullptr);
      if (method == nullptr) continue;
      std::shared_ptr<INativeScriptingObject> function =
          creator.createNativeObject(className + "::" + name);
      function->setCallable(ExposedMethod{*method, &creator, typeSystem, classDef.id});
      made.functions.emplace_back(name,
                                  ScriptingValue(std::shared_ptr<IScriptingObject>(function)));
    }
    if (sentinel != nullptr) {
      // The creator's address serves only as a key here: forget never dereferences it, so the
      // creator may already be gone.
      sentinel->setData(&creator, [](void* gone) {
        instance().forget(static_cast<IScriptObjectCreator*>(gone));
      });
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Entry& entry = entries_[&creator];
    // If another thread has stored its sentinel in the meantime, this one stays in the local
    // variable and is disarmed below. After a successful move the local is null and that step is
    // skipped.
    if (entry.sentinel == nullptr) entry.sentinel = std::move(sentinel);
    const MethodFunctions& functions =
        entry.classes.emplace(key, std::move(made)).first->second.functions;
    // Released before the sentinel is touched, because forget locks the same non-recursive mutex.
    lock.unlock();
    // A sentinel beaten by another must not end the entry when it goes.
    if (sentinel != nullptr) sentinel->setData(nullptr, nullptr);
    return functions;
  }

 private:
  using Key = std::pair<const TypeSystem*, ClassId>;
  // The standard library has no hash for pairs. Colliding hashes cost only time, since the map
  // still compares whole keys.
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<const void*>()(key.first) ^ std::hash<ClassId>()(key.second);
    }
  };
  struct Functions {
    // Keeps the type system, and so the key, alive as long as the functions.
    TypeSystemPtr typeSystem;
    MethodFunctions functions;
  };
  struct Entry {
    std::shared_ptr<INativeScriptingObject> sentinel;
    std::unordered_map<Key, Functions, KeyHash> classes;
  };

  void forget(IScriptObjectCreator* creator) {
    // Declared before the lock guard because locals are destroyed in reverse order.
    Entry gone;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto entry = entries_.find(creator);
    if (entry == entries_.end()) return;
    gone = std::move(entry->second);
    entries_.erase(entry);
    // `gone` is released after the lock: its wrappers may reach the engine.
  }

  // Guards entries_ and the maps inside it; it must not be held while calling the creator.
  std::mutex mutex_;
  std::unordered_map<IScriptObjectCreator*, Entry> entries_;
};

}  // namespace

// The handle is emptied only at the end, so an exception while functions or properties are being
// set up leaves it with its object. Exposing the same handle a second time throws, because the
// first call emptied it.
std::shared_ptr<IScriptingObject> ReflectedObj::moveToScript(IScriptObjectCreator& creator) {
  if (object_ == nullptr) throw ReflectionError("Attempting to expose to script a null object");
  const std::string className = getClassName();
  std::shared_ptr<INativeScriptingObject> scriptObject = creator.createNativeObject(className);

  if (classDef_ != nullptr) {
    for (const auto& [name, function] :
         MethodCache::instance().functionsOf(creator, typeSystem_, *classDef_, className)) {
      scriptObject->setProperty(name, function);
    }
  }

  // Copied into each setter, so that a write from script notifies the exposed class, as set does.
  PropertyChangedCallback callback =
      classDef_ != nullptr ? classDef_->propertyChangedCallback : PropertyChangedCallback();
  for (const std::string& name : propertyNames(typeSystem_, classDef_)) {
    const detail::PropertyEntry* entry = findProperty(name);
    PLIMO_SOFT_ASSERT(entry != nullptr);
    if (entry == nullptr) continue;
    // The accessors keep this pointer, so the creator must live as long as script can use the
    // properties.
    IScriptObjectCreator* creatorPtr = &creator;
    auto getter = [getter = entry->getter, creatorPtr](INativeScriptingObject& self) {
      ReflectedObj* handle = attachedHandle(self);
      PLIMO_SOFT_ASSERT(handle != nullptr);
      // Spelled as a ScriptingValue because both returns of the lambda must deduce the same type.
      if (handle == nullptr) return ScriptingValue(nullptr);
      return reflectionToScripting(getter(handle->getTypeSystem(), handle->getObject()),
                                   *creatorPtr);
    };
    auto setter = [propertyId = entry->propertyId, setter = entry->setter, creatorPtr, callback](
                      INativeScriptingObject& self, ScriptingValue value) {
      ReflectedObj* handle = attachedHandle(self);
      PLIMO_SOFT_ASSERT(handle != nullptr);
      if (handle == nullptr) return;
      void* object = handle->getObject();
      const bool changed =
          setter(handle->getTypeSystem(), object, scriptingToReflection(value, *creatorPtr));
      if (changed && callback && propertyId) callback(object, *propertyId);
    };
    scriptObject->defineDynamicProperty(name, getter, setter);
  }

  // The deleter moves along with the handle. A view stays a view, so deleting its heap handle
  // leaves the native object alone.
  auto* owned = new ReflectedObj(std::move(*this));
  scriptObject->setData(owned, [](void* data) { delete static_cast<ReflectedObj*>(data); });
  return scriptObject;
}

// The downcast relies on isNative alone, so an IDynamic that is not a ReflectedObj must answer
// false.
ReflectedObj* asReflectedObj(IDynamic* object) {
  return object != nullptr && object->isNative() ? static_cast<ReflectedObj*>(object) : nullptr;
}

// The pointer is borrowed and lasts only while something still holds the shared object. Null
// results for a Value of another kind and for script objects.
ReflectedObj* asReflectedObj(const Value& value) {
  const auto* object = std::get_if<std::shared_ptr<IDynamic>>(&value);
  return object != nullptr ? asReflectedObj(object->get()) : nullptr;
}

std::shared_ptr<IDynamic> shareReflectedObj(ReflectedObj&& object) {
  return std::make_shared<ReflectedObj>(std::move(object));
}

namespace detail {

namespace {

// An empty handle is an instance of nothing, so it fails here too, with "got: (null object)".
void checkInstance(const TypeSystemPtr& typeSystem, const ReflectedObj& object, ClassId expected) {
  if (!object.isInstanceOf(expected)) {
    throw ReflectionError("Wrong native object reference. Expected: subclass of " +
                          TypeSystem::getClassName(typeSystem, expected) +
                          "; got: " + object.getClassName());
  }
}

}  // namespace

// Three failures are told apart: a value that is no object reference, which includes null; a null
// pointer or a script object; and a native object of another class. The result is borrowed from
// the handle.
void* toNativeObject(const TypeSystemPtr& typeSystem, const Value& value, ClassId expected) {
  if (!std::holds_alternative<std::shared_ptr<IDynamic>>(value)) {
    throw ReflectionError("Wrong type. Expected: object reference");
  }
  ReflectedObj* object = asReflectedObj(value);
  if (object == nullptr) {
    throw ReflectionError("Wrong object reference. Expected: native object reference");
  }
  checkInstance(typeSystem, *object, expected);
  return object->getObject();
}

void* takeObjectOut(const TypeSystemPtr& typeSystem, const Value& value, ClassId expected) {
  ReflectedObj* object = asReflectedObj(value);
  if (object == nullptr) throw ReflectionError("Wrong type. Expected: object reference");
  checkInstance(typeSystem, *object, expected);
  // Comes after the class check, so an object of the wrong class is never moved from.
  void* moved = object->moveObjectOut();
  if (moved == nullptr) {
    throw ReflectionError("Could not move object out of ref for: " + object->getClassName());
  }
  return moved;
}

}  // namespace detail

}  // namespace plimo::fx::scripting::reflection
