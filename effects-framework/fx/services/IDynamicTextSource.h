// A platform text source of dynamic texts ("${DATE[timeshort]}" and the like): the date,
// location, music, weather and speed sources answer a lower-case key of their word. Keys match
// only byte for byte; the placeholder's arguments are not passed on.
#pragma once

#include <optional>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IDynamicTextSource {
 public:
  virtual ~IDynamicTextSource();
  // No value for a key the source does not answer, or (weather, speed) while the answer is
  // pending; a failure of the source propagates. Runs on the engine's thread and never waits.
  virtual std::optional<std::string> getText(const std::string& key) = 0;
};

}  // namespace plimo::services
