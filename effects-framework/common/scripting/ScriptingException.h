// The exception of script failures: a script error seen by native code, or a host operation that
// a script object refused. Its text is the only thing it carries.
#pragma once

#include <stdexcept>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx {

class FXENGINE_EXPORT ScriptingException : public std::runtime_error {
 public:
  explicit ScriptingException(const char* message);
  explicit ScriptingException(const std::string& message);
  ScriptingException(const ScriptingException&) = default;
  ScriptingException& operator=(const ScriptingException&) = default;
  ~ScriptingException() override;
};

}  // namespace plimo::fx
