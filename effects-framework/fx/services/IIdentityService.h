// The platform's identity service: the signed-in user's identifiers and token for the Identity
// and PageScopedIdentity script modules. Every call asks the platform anew; nothing is cached.
#pragma once

#include <future>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IIdentityService {
 public:
  virtual ~IIdentityService();
  virtual std::future<std::string> getPageScopedID() = 0;
  virtual std::future<std::string> getAccessToken() = 0;
  virtual std::future<std::string> getAppScopedID() = 0;
  virtual std::future<std::string> getFullName() = 0;
  virtual std::future<std::string> getEmailAddress() = 0;
};

}  // namespace plimo::services
