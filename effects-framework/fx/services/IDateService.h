// The platform's date service: the current time and date as texts the device formats, asked
// synchronously on every call; as a text source it answers the seven DATE keys.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/IDynamicTextSource.h"

namespace plimo::services {

// Every getter returns a string that is never null. Requires: the engine's thread.
class FXENGINE_EXPORT IDateService : public IDynamicTextSource {
 public:
  ~IDateService() override;
  virtual std::shared_ptr<std::string> getTimeShortStyle() = 0;
  virtual std::shared_ptr<std::string> getTimeLongStyle() = 0;
  virtual std::shared_ptr<std::string> getDayOfWeek() = 0;
  virtual std::shared_ptr<std::string> getDateShortStyle() = 0;
  virtual std::shared_ptr<std::string> getDateMediumStyle() = 0;
  virtual std::shared_ptr<std::string> getDateLongStyle() = 0;
  virtual std::shared_ptr<std::string> getDateFullStyle() = 0;
  virtual std::shared_ptr<std::string> getCustomStyle() = 0;
};

}  // namespace plimo::services
