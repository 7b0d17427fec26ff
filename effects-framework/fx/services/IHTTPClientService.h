// The platform's HTTP client service through which the Networking script module sends requests.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IHTTPClientService {
 public:
  virtual ~IHTTPClientService();
};

}  // namespace plimo::services
