// Ports and connections of the composer graph. A component owns its ports and the connections it
// made; ports and connections refer to each other and to their component only weakly, and share
// the variable bound to them by preparation.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/PortType.h"
#include "effects-framework/common/composer/PortValue.h"

namespace plimo::composer {

class Component;
class Connection;
class Variable;
using ComponentPtr = std::shared_ptr<Component>;

class FXENGINE_EXPORT Port {
 public:
  explicit Port(PortType type);

  const PortType& getType() const { return type_; }
  // The owner, or empty before adoption and after the owner is gone.
  ComponentPtr getComponent() const { return component_.lock(); }
  void setComponent(const ComponentPtr& component) { component_ = component; }
  const std::shared_ptr<Variable>& getVariable() const { return variable_; }
  void setVariable(std::shared_ptr<Variable> variable) { variable_ = std::move(variable); }
  // The latest connection made through this port, while it exists.
  std::shared_ptr<Connection> getConnection() const { return connection_.lock(); }
  void setConnection(const std::shared_ptr<Connection>& connection) { connection_ = connection; }

  // Read by actions through the connection's input port; written by the owner's action.
  PortValue value;

 private:
  PortType type_;
  std::weak_ptr<Component> component_;
  std::shared_ptr<Variable> variable_;
  std::weak_ptr<Connection> connection_;
};

using PortPtr = std::shared_ptr<Port>;

// Data enters at `input` (the source) and leaves at `output` (the destination).
class FXENGINE_EXPORT Connection {
 public:
  Connection(const PortPtr& input, const PortPtr& output)
      : input_(input), output_(output), inputKey_(input.get()), outputKey_(output.get()) {}
  virtual ~Connection();

  PortPtr getInput() const { return input_.lock(); }
  PortPtr getOutput() const { return output_.lock(); }
  const std::shared_ptr<Variable>& getVariable() const { return variable_; }
  // Binds the variable to the connection and to both of its ports that still exist.
  void setVariable(const std::shared_ptr<Variable>& variable);
  // The ports this connection was made between, for lookups; valid as keys only, the ports may
  // be gone.
  const Port* inputKey() const { return inputKey_; }
  const Port* outputKey() const { return outputKey_; }

 private:
  std::weak_ptr<Port> input_;
  std::weak_ptr<Port> output_;
  const Port* inputKey_;
  const Port* outputKey_;
  std::shared_ptr<Variable> variable_;
};

}  // namespace plimo::composer
