// The platform's style-transfer service that the shader processors use for style-transfer images.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/processors/StyleTransfer.h"

namespace plimo::services {

class FXENGINE_EXPORT IStyleTransferService {
 public:
  virtual ~IStyleTransferService();
  // A model over the two network files; null when they cannot be used.
  virtual std::unique_ptr<scene::IStyleTransferProcessor> createModel(
      const std::string& initNetPath, const std::string& predictNetPath) = 0;
};

}  // namespace plimo::services
