// Values across the boundary between native code and the scripting host: Value to ScriptingValue
// (exposing reflected objects to script) and back (native script objects become views of their
// handles, other script objects become wrappers that native code can read and call).
#pragma once

#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/Value.h"
#include "effects-framework/common/scripting/ScriptingValue.h"

namespace plimo::fx {
class IScriptObjectCreator;
}  // namespace plimo::fx

namespace plimo::fx::scripting::reflection {

// Integers become doubles; a reflected object moves into script (every holder of the same Value
// sees an empty handle afterwards).
FXENGINE_EXPORT ScriptingValue reflectionToScripting(const Value& value,
                                                     IScriptObjectCreator& creator);
FXENGINE_EXPORT std::vector<ScriptingValue> reflectionToScripting(const std::vector<Value>& values,
                                                                  IScriptObjectCreator& creator);
// Undefined and null become null; numbers are always doubles.
FXENGINE_EXPORT Value scriptingToReflection(const ScriptingValue& value,
                                            IScriptObjectCreator& creator);

}  // namespace plimo::fx::scripting::reflection
