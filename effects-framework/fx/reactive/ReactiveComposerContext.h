// The composer context of the reactive graph: preparing a reactive graph needs variables only as
// placeholders, so every request gets a blank Scalar variable and nothing is registered.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/Context.h"

namespace plimo::fx::reactive {

class FXENGINE_EXPORT ReactiveComposerContext : public composer::Context {
 public:
  // A new variable of type (0, 3, 1) with no name, whatever `type` is.
  std::shared_ptr<composer::Variable> createVariable(composer::PortType type) override;
  void addVariable(std::shared_ptr<composer::Variable> variable) override;
  ~ReactiveComposerContext() override;
};

}  // namespace plimo::fx::reactive
