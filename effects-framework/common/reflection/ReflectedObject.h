// ReflectedObj: a handle that pairs a native object with its class in a shared type system, so
// that code which knows nothing of the native type can read and write its properties, call its
// methods and hand it to script. A handle is empty, owning (built with a deleter) or a view.
// Also the reads with which native bindings get a native object back out of a Value.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/common/reflection/Value.h"

namespace plimo::fx::scripting::reflection {

class FXENGINE_EXPORT ReflectedObj : public IDynamic {
 public:
  using CastFunc = void* (*)(void* object);
  using DeleterFunc = void (*)(void* object);
  using MoveOutFunc = void* (*)(void* object);

  ReflectedObj();
  // Throws ReflectionError "Class definition not found" for an unknown class (the object is
  // then not deleted). A null cast is the identity; without a deleter the handle is a view.
  ReflectedObj(TypeSystemPtr typeSystem, ClassId classId, void* object, CastFunc cast = nullptr,
               DeleterFunc deleter = nullptr, MoveOutFunc moveOut = nullptr);
  // A non-owning view of the same object.
  ReflectedObj(const ReflectedObj& other);
  ReflectedObj(ReflectedObj&& other) noexcept;
  // Releases the object the target owned, then takes over the source's; the source is empty.
  ReflectedObj& operator=(ReflectedObj&& other) noexcept;
  ReflectedObj& operator=(const ReflectedObj&) = delete;
  ~ReflectedObj() override;

  Value get(const std::string& name) const override;
  void set(const std::string& name, const Value& value) override;
  Value call(const std::string& name, const std::vector<Value>& arguments) override;
  Value callAsFunction(const std::vector<Value>& arguments) override;
  std::vector<std::string> keys() override;
  // Exposes the handle to script and empties it; the script object owns it from then on.
  std::shared_ptr<IScriptingObject> moveToScript(IScriptObjectCreator& creator) override;
  bool isNative() override { return true; }
  std::string describe() override;

  // "(null object)" for a handle without class.
  std::string getClassName() const;
  bool isInstanceOf(ClassId id) const;
  // The object after the cast; null for an empty handle.
  void* getObject() const;
  // A new heap object moved out of this one (the caller owns it), or null when the class cannot.
  void* moveObjectOut() const;
  const detail::PropertyEntry* findProperty(const std::string& name) const;

  const TypeSystemPtr& getTypeSystem() const { return typeSystem_; }
  const ClassDef* getClassDef() const { return classDef_; }
  bool isEmpty() const { return object_ == nullptr; }

 private:
  void checkInvariant() const;
  void release();

  TypeSystemPtr typeSystem_;
  const ClassDef* classDef_ = nullptr;
  void* object_ = nullptr;
  CastFunc cast_ = nullptr;
  DeleterFunc deleter_ = nullptr;
  MoveOutFunc moveOut_ = nullptr;
};

// The object itself when it is native, else null.
FXENGINE_EXPORT ReflectedObj* asReflectedObj(IDynamic* object);
FXENGINE_EXPORT ReflectedObj* asReflectedObj(const Value& value);
// Moves the handle into a new heap handle owned by the returned pointer.
FXENGINE_EXPORT std::shared_ptr<IDynamic> shareReflectedObj(ReflectedObj&& object);

namespace detail {

// The native object of a reflected object of class `expected` or a subclass.
FXENGINE_EXPORT void* toNativeObject(const TypeSystemPtr& typeSystem, const Value& value,
                                     ClassId expected);
// The untyped body of takeNativeObject: a new heap object that the caller owns.
FXENGINE_EXPORT void* takeObjectOut(const TypeSystemPtr& typeSystem, const Value& value,
                                    ClassId expected);

}  // namespace detail

// Takes the object out of a reference to class `expected` or a subclass: moved into a new heap
// object whose only owner is the result; the reference keeps the moved-from source. Throws
// ReflectionError "Wrong type. Expected: object reference" for anything but a native reflected
// object, "Wrong native object reference. Expected: subclass of <expected>; got: <class>" for
// another class and "Could not move object out of ref for: <class>" when the class cannot.
// Requires: T is the native type of `expected`, or a base of it at the same address.
template <typename T>
std::shared_ptr<T> takeNativeObject(const TypeSystemPtr& typeSystem, const Value& value,
                                    ClassId expected) {
  return std::shared_ptr<T>(static_cast<T*>(detail::takeObjectOut(typeSystem, value, expected)));
}

}  // namespace plimo::fx::scripting::reflection
