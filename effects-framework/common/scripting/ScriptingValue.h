// The script-side value that the scripting host exchanges with native code: undefined, null,
// bool, number, UTF-8 text or a script object. Scripts have no integer; every number is a double.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

namespace plimo::fx {

class IScriptingObject;

// JavaScript undefined; also the value of a default-constructed ScriptingValue.
struct ScriptingValueUndefined {
  bool operator==(const ScriptingValueUndefined&) const { return true; }
  bool operator!=(const ScriptingValueUndefined&) const { return false; }
};

using ScriptingValue = std::variant<ScriptingValueUndefined, std::nullptr_t, bool, double,
                                    std::string, std::shared_ptr<IScriptingObject>>;

// The object a value holds, or null for every other kind.
inline std::shared_ptr<IScriptingObject> scriptObjectOf(const ScriptingValue& value) {
  const auto* object = std::get_if<std::shared_ptr<IScriptingObject>>(&value);
  return object != nullptr ? *object : nullptr;
}

}  // namespace plimo::fx
