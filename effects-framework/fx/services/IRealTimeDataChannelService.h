// The platform's real-time data channel service of the RealTimeDataChannel script module.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IRealTimeDataChannelService {
 public:
  virtual ~IRealTimeDataChannelService();
};

}  // namespace plimo::services
