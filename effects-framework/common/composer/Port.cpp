/*
 * Picks the starting value of a new port from its base type, and passes a connection's variable on
 * to the ports at its two ends.
 */
#include "effects-framework/common/composer/Port.h"

#include "effects-framework/common/composer/Action.h"
#include "effects-framework/common/composer/Context.h"
#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/common/composer/Variable.h"

namespace plimo::composer {

PortValue defaultPortValue(const PortType& type) {
  switch (type.baseType) {
    case baseTypes::kString:
      return fx::reactive::String();
    case baseTypes::kBoolean:
      return fx::reactive::Boolean(false);
    case baseTypes::kEventQueue:
      return fx::reactive::EventQueue();
    case baseTypes::kTransformMatrix:
      return fx::reactive::TransformMatrix(1.0f);
    // Shader types and unknown numbers end here too; kind and count play no part in the choice.
    default:
      return fx::reactive::Scalar(0.0);
  }
}

Port::Port(PortType type) : value(defaultPortValue(type)), type_(type) {}

Connection::~Connection() = default;

void Connection::setVariable(const std::shared_ptr<Variable>& variable) {
  variable_ = variable;
  // Both ends are held weakly, so either may be gone; the connection itself keeps the variable
  // regardless.
  if (PortPtr input = input_.lock()) input->setVariable(variable);
  if (PortPtr output = output_.lock()) output->setVariable(variable);
}

Exception::~Exception() = default;

Context::~Context() = default;

Action::~Action() = default;

}  // namespace plimo::composer
