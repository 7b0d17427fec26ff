// The values of the reflection layer: Value (the native side's tagged union), IDynamic (the
// interface of every object a Value holds), ReflectionError (every failure a script can provoke),
// the text of a value and the typed reads with which native bindings unpack arguments.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx {
class IScriptObjectCreator;
class IScriptingObject;
}  // namespace plimo::fx

namespace plimo::fx::scripting::reflection {

class IDynamic;

// An object alternative always holds a non-empty pointer.
using Value =
    std::variant<std::nullptr_t, bool, double, long long, std::string, std::shared_ptr<IDynamic>>;

// Implemented by ReflectedObj (native, described by a type system) and by the wrapper of a
// script object. Code that needs the native object asks isNative() and then treats the object
// as a ReflectedObj.
class FXENGINE_EXPORT IDynamic {
 public:
  virtual Value get(const std::string& name) const = 0;
  virtual void set(const std::string& name, const Value& value) = 0;
  virtual Value call(const std::string& name, const std::vector<Value>& arguments) = 0;
  virtual Value callAsFunction(const std::vector<Value>& arguments) = 0;
  // Property names, then method names.
  virtual std::vector<std::string> keys() = 0;
  virtual std::shared_ptr<IScriptingObject> moveToScript(IScriptObjectCreator& creator) = 0;
  virtual bool isNative() = 0;
  virtual std::string describe() = 0;
  virtual ~IDynamic();
};

class FXENGINE_EXPORT ReflectionError : public std::runtime_error {
 public:
  explicit ReflectionError(const char* message);
  explicit ReflectionError(const std::string& message);
  ~ReflectionError() override;
};

// null "null/undefined", bools, the shortest round-trip text of a double, decimal integers, the
// string itself, or the object's describe().
FXENGINE_EXPORT std::string toString(const Value& value);

// Typed reads: each throws ReflectionError "Type mismatch. Expected: <type>" for a value it
// cannot read. Doubles read as integers truncate toward zero. As a 32-bit integer a double
// saturates at the limits (NaN gives 0) and a 64-bit integer keeps its low 32 bits; as a 64-bit
// integer NaN and doubles outside the range are mismatches. As a float a double beyond the range
// gives ±infinity.
FXENGINE_EXPORT bool toBool(const Value& value);
FXENGINE_EXPORT int toInt(const Value& value);
FXENGINE_EXPORT long long toInt64(const Value& value);
FXENGINE_EXPORT float toFloat(const Value& value);
FXENGINE_EXPORT double toDouble(const Value& value);
FXENGINE_EXPORT std::string toStdString(const Value& value);
// The same object, shared.
FXENGINE_EXPORT std::shared_ptr<IDynamic> toObjectReference(const Value& value);

namespace detail {

// "Wrong number of arguments: expected <expected>, received <received>".
FXENGINE_EXPORT std::string wrongArgumentCountMessage(std::size_t expected, std::size_t received);

}  // namespace detail

}  // namespace plimo::fx::scripting::reflection
