// JSON values handed to scripts: platform payloads, network answers and signal values arrive as
// wemble::dynamic and become script values, objects and arrays made through the script context.
// Also the test by which the reflection layer recognises a script object over a native one.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/common/scripting/IScriptingObject.h"
#include "effects-framework/common/scripting/ScriptingValue.h"
#include "wemble/dynamic.h"

namespace plimo::fx {

// Integers become doubles; objects become script objects named "Dynamic" whose keys are the
// members' keys as text (a bool key is "1" or "0"). Never undefined. Throws the JSON library's
// TypeError for a key that is not a number, bool or string.
FXENGINE_EXPORT ScriptingValue dynamicToScriptingValue(IScriptObjectCreator& creator,
                                                       const wemble::dynamic& value);

}  // namespace plimo::fx

namespace plimo::fx::scripting::reflection {

// `object` when it is a script object over native data, else null.
FXENGINE_EXPORT IScriptingObject* toReflectedOrNull(IScriptingObject* object);

}  // namespace plimo::fx::scripting::reflection
