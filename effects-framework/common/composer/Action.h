// The work a composer component does when it is performed: shader components emit code, reactive
// operators read their inputs' values and write their outputs.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/Context.h"

namespace plimo::composer {

class Component;
using ComponentPtr = std::shared_ptr<Component>;

class FXENGINE_EXPORT Action {
 public:
  // Runs before the component's children; must not allocate on the reactive graph's tick.
  virtual void perform(ComponentPtr self, ContextPtr context) = 0;
  virtual ~Action();
};

}  // namespace plimo::composer
