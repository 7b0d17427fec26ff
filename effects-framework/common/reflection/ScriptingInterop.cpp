/*
 * Converts values in both directions between native reflection and script. Towards script, a
 * visitor maps each kind of Value and asks objects to expose themselves through moveToScript.
 * Towards native code, a switch on the variant index yields plain values, views of attached
 * handles, or JSObject wrappers. A wrapper uses the same conversions for its own reads and calls,
 * so nested script objects come back wrapped with the same creator.
 */
#include "effects-framework/common/reflection/ScriptingInterop.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/scripting/IScriptingContext.h"

namespace plimo::fx::scripting::reflection {

namespace {

// A script object seen from native code; reads and calls go through the context it came from.
class JSObject : public IDynamic {
 public:
  // The creator is kept as a plain pointer and must outlive the wrapper, while the script object
  // is shared.
  JSObject(std::shared_ptr<IScriptingObject> object, IScriptObjectCreator& creator)
      : object_(std::move(object)), creator_(&creator) {
    PLIMO_CHECK_NOT_NULL(object_);
  }

  Value get(const std::string& name) const override {
    PLIMO_SOFT_ASSERT(object_ != nullptr);
    if (object_ == nullptr) return nullptr;
    return scriptingToReflection(object_->getProperty(name), *creator_);
  }

  void set(const std::string&, const Value&) override {
    throw ReflectionError("JSObject.set not implemented yet");
  }

  Value call(const std::string& name, const std::vector<Value>& arguments) override {
    PLIMO_SOFT_ASSERT(object_ != nullptr);
    if (object_ == nullptr) return nullptr;
    // Converted before the member is looked up, so reflected arguments have already moved into
    // script when the call below throws for a non-function member.
    std::vector<ScriptingValue> converted = reflectionToScripting(arguments, *creator_);
    ScriptingValue member = object_->getProperty(name);
    auto* function = std::get_if<std::shared_ptr<IScriptingObject>>(&member);
    // Catches members that are not objects; an object that cannot be called still goes on to call.
    if (function == nullptr || *function == nullptr) {
      throw std::runtime_error("Tried to call the following non-function member: " + name);
    }
    // The wrapped object is passed as the receiver, whereas callAsFunction passes null.
    return scriptingToReflection((*function)->call(object_.get(), converted), *creator_);
  }

  Value callAsFunction(const std::vector<Value>& arguments) override {
    PLIMO_SOFT_ASSERT(object_ != nullptr);
    if (object_ == nullptr) return nullptr;
    std::vector<ScriptingValue> converted = reflectionToScripting(arguments, *creator_);
    return scriptingToReflection(object_->call(nullptr, converted), *creator_);
  }

  std::vector<std::string> keys() override { return object_->getPropertyNames(); }

  std::shared_ptr<IScriptingObject> moveToScript(IScriptObjectCreator& creator) override {
    // A script object belongs to the context that made it, so only the same creator may take it
    // back. Unlike a reflected handle, the wrapper keeps its object and can be converted
    // repeatedly.
    if (&creator != creator_) {
      throw InvariantException("scripting object needs to be in same context");
    }
    return object_;
  }

  // Makes asReflectedObj return null for wrappers instead of downcasting them.
  bool isNative() override { return false; }

  std::string describe() override { return object_->toJSONString(); }

 private:
  std::shared_ptr<IScriptingObject> object_;
  IScriptObjectCreator* creator_;
};

struct ToScriptingVisitor {
  IScriptObjectCreator& creator;

  ScriptingValue operator()(std::nullptr_t) const { return nullptr; }
  ScriptingValue operator()(bool value) const { return value; }
  ScriptingValue operator()(double value) const { return value; }
  // A double holds integers exactly only up to 2^53: 9007199254740993 arrives in script as
  // 9007199254740992.
  ScriptingValue operator()(long long value) const { return static_cast<double>(value); }
  ScriptingValue operator()(const std::string& value) const { return value; }
  ScriptingValue operator()(const std::shared_ptr<IDynamic>& value) const {
    PLIMO_SOFT_ASSERT(value != nullptr);
    if (value == nullptr) return nullptr;
    // Throws for an empty reflected handle, so converting the same reflected Value twice fails the
    // second time.
    return value->moveToScript(creator);
  }
};

}  // namespace

ScriptingValue reflectionToScripting(const Value& value, IScriptObjectCreator& creator) {
  return std::visit(ToScriptingVisitor{creator}, value);
}

// Converts in order. If one element throws, the reflected objects before it have already moved
// into script, and a handle listed twice throws at its second place.
std::vector<ScriptingValue> reflectionToScripting(const std::vector<Value>& values,
                                                  IScriptObjectCreator& creator) {
  std::vector<ScriptingValue> converted;
  converted.reserve(values.size());
  for (const Value& value : values) converted.push_back(reflectionToScripting(value, creator));
  return converted;
}

Value scriptingToReflection(const ScriptingValue& value, IScriptObjectCreator& creator) {
  // The case numbers follow the order of alternatives in ScriptingValue and must change with it;
  // std::get throws std::bad_variant_access if the two disagree.
  switch (value.index()) {
    case 2:
      return std::get<bool>(value);
    case 3:
      return std::get<double>(value);
    case 4:
      return std::get<std::string>(value);
    case 5: {
      const auto& object = std::get<std::shared_ptr<IScriptingObject>>(value);
      if (object == nullptr) return nullptr;
      if (object->isNative()) {
        // The unchecked cast requires that non-null data on a native object passed here is a
        // ReflectedObj.
        auto* handle =
            static_cast<ReflectedObj*>(static_cast<INativeScriptingObject&>(*object).getData());
        if (handle == nullptr) {
          throw ReflectionError(
              "Non-reflected native object passed as native function/setter argument. Not "
              "supported yet");
        }
        // A view: the script object keeps owning the native object.
        return shareReflectedObj(ReflectedObj(*handle));
      }
      return std::shared_ptr<IDynamic>(std::make_shared<JSObject>(object, creator));
    }
    default:
      return nullptr;
  }
}

}  // namespace plimo::fx::scripting::reflection
