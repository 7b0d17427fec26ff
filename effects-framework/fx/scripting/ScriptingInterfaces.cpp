/*
 * Holds the bodies of the scripting interfaces' destructors, which the destructors of implementing
 * classes call, and the constructors of the exception that carries script errors.
 */
#include "effects-framework/fx/scripting/IScriptAssetProvider.h"
#include "effects-framework/fx/scripting/IScriptingContext.h"
#include "effects-framework/fx/scripting/IScriptingObject.h"
#include "effects-framework/fx/scripting/ScriptingException.h"

namespace plimo::fx {

// std::runtime_error copies the text, so the message may be a temporary. Because of that base, a
// catch of ScriptingException must stand before one of std::exception.
ScriptingException::ScriptingException(const char* message) : std::runtime_error(message) {}
ScriptingException::ScriptingException(const std::string& message) : std::runtime_error(message) {}
ScriptingException::~ScriptingException() = default;

IScriptingObject::~IScriptingObject() = default;
INativeScriptingObject::~INativeScriptingObject() = default;
IScriptObjectCreator::~IScriptObjectCreator() = default;
IScriptingContext::~IScriptingContext() = default;
IScriptingHost::~IScriptingHost() = default;

namespace scripting {
IScriptAssetProvider::~IScriptAssetProvider() = default;
}  // namespace scripting

}  // namespace plimo::fx
