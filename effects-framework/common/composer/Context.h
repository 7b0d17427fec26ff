// What preparing a composer graph talks to: it makes the variables of unbound connections and
// receives every variable the prepared graph uses (the GLSL context declares them).
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/PortType.h"

namespace plimo::composer {

class Variable;

class FXENGINE_EXPORT Context {
 public:
  // A new variable for a connection that has none; an empty result fails the preparation.
  virtual std::shared_ptr<Variable> createVariable(PortType type) = 0;
  // Called once per connection, so a shared variable may arrive several times.
  virtual void addVariable(std::shared_ptr<Variable> variable) = 0;
  virtual ~Context();
};

using ContextPtr = std::shared_ptr<Context>;

}  // namespace plimo::composer
