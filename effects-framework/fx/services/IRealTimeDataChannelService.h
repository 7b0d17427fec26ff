// The platform's real-time data channel service of the RealTimeDataChannel script module: a text
// channel to a peer that the application provides. Both operations are called on the thread
// that runs the effect's scripts.
#pragma once

#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IRealTimeDataChannelService {
 public:
  virtual ~IRealTimeDataChannelService();
  virtual void send(const std::string& text) = 0;
  // The channel's current text; what it is before anything arrived is the channel's choice.
  virtual std::string getLatestData() = 0;
};

}  // namespace plimo::services
