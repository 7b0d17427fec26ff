// The deep-link texture service: the content the host app registered for a deep-link texture's
// name, as a stream the engine decodes.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/io/IInputStream.h"

namespace plimo::services {

class FXENGINE_EXPORT IDeepLinkTextureService {
 public:
  // Empty when nothing is registered under `name`.
  virtual std::shared_ptr<platform::IInputStream> getDeepLinkTexture(const std::string& name) = 0;
  virtual ~IDeepLinkTextureService();
};

}  // namespace plimo::services
