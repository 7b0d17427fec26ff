// The location text source over an abstract city request: the first "currentcity" query asks
// once, and that answer (or its failure) serves every later query of the object.
#pragma once

#include <future>
#include <optional>
#include <string>

#include "effects-framework/fx/services/ILocationService.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

class FXBRIDGE_EXPORT LocationServiceBase : public ILocationService {
 public:
  // The empty string while the answer is pending; no value and no request for another key.
  // Requires: the engine's thread; never waits.
  std::optional<std::string> getText(const std::string& key) override;

 private:
  std::shared_future<std::string> city_;
};

}  // namespace plimo::services
