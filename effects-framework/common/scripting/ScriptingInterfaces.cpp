/*
 * Holds the out-of-line constructors and destructors of the scripting interfaces; the exception's
 * text is kept by std::runtime_error.
 */
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/common/scripting/IScriptingObject.h"
#include "effects-framework/common/scripting/ScriptingException.h"

namespace plimo::fx {

ScriptingException::ScriptingException(const char* message) : std::runtime_error(message) {}
ScriptingException::ScriptingException(const std::string& message) : std::runtime_error(message) {}
ScriptingException::~ScriptingException() = default;

// These destructors are virtual, so deleting through an interface pointer also destroys the
// implementation.
IScriptingObject::~IScriptingObject() = default;
INativeScriptingObject::~INativeScriptingObject() = default;
IScriptObjectCreator::~IScriptObjectCreator() = default;
IScriptingContext::~IScriptingContext() = default;
IScriptingHost::~IScriptingHost() = default;

}  // namespace plimo::fx
