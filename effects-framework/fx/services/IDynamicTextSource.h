// A platform text source of dynamic texts ("${DATE[timeshort]}" and the like): the date,
// location, music, weather and speed sources answer a sub-key, with the placeholder's arguments.
#pragma once

#include <optional>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IDynamicTextSource {
 public:
  virtual ~IDynamicTextSource();
  // Empty while the source has no answer. Runs on the rendering thread and never waits.
  virtual std::optional<std::string> getText(const std::string& subKey,
                                             std::optional<std::string> args) = 0;
};

}  // namespace plimo::services
