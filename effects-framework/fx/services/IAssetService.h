// The external-texture service: hands out, at once and still pending, the external asset an
// effect's external asset descriptor names.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/IExternalAsset.h"

namespace plimo::services {

class FXENGINE_EXPORT IAssetService {
 public:
  virtual std::shared_ptr<IExternalAsset> getAsset(const std::string& name) = 0;
  virtual ~IAssetService();
};

}  // namespace plimo::services
