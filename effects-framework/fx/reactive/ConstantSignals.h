// Constant signals: a number, bool or string a script passes where a signal is expected. A
// constant makes no component until it is connected; each connection makes its own
// "ConstantSignal" source component, which writes the value at every evaluation.
#pragma once

#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/reactive/ReactiveComponentDetails.h"

namespace plimo::fx::reactive::details {

template <typename Value>
class ConstantSignalImpl : public ISignalImpl {
 public:
  explicit ConstantSignalImpl(Value value) : value_(std::move(value)) {}

  unique_ref<ISignalImpl> clone() const override;
  // A new "ConstantSignal" component in `graph` on every call.
  DynamicallyTypedSignal_ getSignal(const ReactiveGraphPtr& graph) const override;
  // The value itself; nothing is evaluated.
  composer::PortValue getValue() const override { return composer::PortValue(value_); }

  const Value& value() const { return value_; }

 private:
  Value value_;
};

using ConstantScalarSignalImpl = ConstantSignalImpl<double>;
using ConstantBoolSignalImpl = ConstantSignalImpl<bool>;
using ConstantStringSignalImpl = ConstantSignalImpl<std::string>;

extern template class FXENGINE_EXPORT ConstantSignalImpl<double>;
extern template class FXENGINE_EXPORT ConstantSignalImpl<bool>;
extern template class FXENGINE_EXPORT ConstantSignalImpl<std::string>;

FXENGINE_EXPORT unique_ref<ISignalImpl> makeConstantScalarSignal(double value);
FXENGINE_EXPORT unique_ref<ISignalImpl> makeConstantBoolSignal(bool value);
FXENGINE_EXPORT unique_ref<ISignalImpl> makeConstantStringSignal(std::string value);

}  // namespace plimo::fx::reactive::details
