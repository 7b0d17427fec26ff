// The script files of an effect package, as the script runtime asks for them by name.
#pragma once

#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx::scripting {

class FXENGINE_EXPORT IScriptAssetProvider {
 public:
  // Throws InvariantException "Script is not available" for a name the package lacks.
  virtual std::string getScript(const std::string& name) = 0;
  virtual ~IScriptAssetProvider() = default;
};

}  // namespace plimo::fx::scripting
