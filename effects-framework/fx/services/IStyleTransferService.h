// The platform's style-transfer service that the shader processors use for style-transfer images.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IStyleTransferService {
 public:
  virtual ~IStyleTransferService();
};

}  // namespace plimo::services
