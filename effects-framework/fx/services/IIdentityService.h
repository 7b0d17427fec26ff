// The platform's identity service: the user's tokens and identifiers for the Identity script
// modules.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IIdentityService {
 public:
  virtual ~IIdentityService();
};

}  // namespace plimo::services
