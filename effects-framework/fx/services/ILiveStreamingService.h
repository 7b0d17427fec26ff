// The platform's live-streaming service: audience data of a live broadcast for the LiveStreaming
// script module.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT ILiveStreamingService {
 public:
  virtual ~ILiveStreamingService();
};

}  // namespace plimo::services
