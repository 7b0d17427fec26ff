// How native code sees script objects: IScriptingObject for any script object, and
// INativeScriptingObject for objects backed by native data, with a callable and accessor
// properties whose functions scripts reach. The host owns the implementations.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/scripting/ScriptingValue.h"

namespace plimo::fx {

class FXENGINE_EXPORT IScriptingObject {
 public:
  // A plain data property without attributes.
  virtual void setProperty(const std::string& name, const ScriptingValue& value) = 0;
  // An absent property reads as undefined.
  virtual ScriptingValue getProperty(const std::string& name) = 0;
  // The enumerable property names, in the engine's order.
  virtual std::vector<std::string> getPropertyNames() = 0;
  // Calls the object as a function; `thisObject` may be null. Throws ScriptingException when the
  // object is not a function or the function throws.
  virtual ScriptingValue call(IScriptingObject* thisObject,
                              const std::vector<ScriptingValue>& arguments) = 0;
  // Throws ScriptingException when the object is not a constructor or the constructor throws.
  virtual std::shared_ptr<IScriptingObject> callAsConstructor(
      const std::vector<ScriptingValue>& arguments) = 0;
  virtual std::string toDebugString() const = 0;
  // The engine's JSON text of the object, without indentation.
  virtual std::string toJSONString() = 0;
  // True exactly for INativeScriptingObject; callers then treat the object as one.
  virtual bool isNative() = 0;
  virtual ~IScriptingObject();
};

class FXENGINE_EXPORT INativeScriptingObject : public IScriptingObject {
 public:
  using CallableFunc = std::function<ScriptingValue(
      INativeScriptingObject& self, IScriptingObject* thisObject, std::vector<ScriptingValue>)>;
  using GetterFunc = std::function<ScriptingValue(INativeScriptingObject& self)>;
  using SetterFunc = std::function<void(INativeScriptingObject& self, ScriptingValue value)>;
  using DtorFunc = std::function<void(void* data)>;

  // Null while no data was attached.
  virtual void* getData() = 0;
  // The host calls `destructor` with `data` when the engine finalises the object. A second call
  // replaces both without calling the previous destructor.
  virtual void setData(void* data, DtorFunc destructor) = 0;
  virtual void setCallable(CallableFunc callable) = 0;
  // An empty getter makes the property write-only, an empty setter read-only.
  virtual void defineDynamicProperty(const std::string& name, GetterFunc getter,
                                     SetterFunc setter) = 0;
  virtual void setDebugTag(std::string tag) = 0;
  ~INativeScriptingObject() override;
};

}  // namespace plimo::fx
