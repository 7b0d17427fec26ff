// An asset that an effect names and the host app delivers later: pending at first, then
// available with its content stream, or failed. The engine polls it on the rendering thread.
#pragma once

#include <cstdint>
#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/MediaType.h"
#include "effects-framework/platform/io/IInputStream.h"

namespace plimo::services {

class FXENGINE_EXPORT IExternalAsset {
 public:
  enum class State : int32_t { PENDING = 0, AVAILABLE = 1, FAILED = 2 };

  virtual std::shared_ptr<MediaType> getMediaType() = 0;
  // Throws std::runtime_error unless the asset is available.
  virtual std::shared_ptr<platform::IInputStream> getStream() = 0;
  virtual ~IExternalAsset();
  virtual State getState() = 0;
};

}  // namespace plimo::services
