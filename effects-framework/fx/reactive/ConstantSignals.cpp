/*
 * Turns a plain double, bool or string into a signal that can be connected like any other. The
 * signal object holds just the value; getSignal builds a source component with one output and
 * returns that output after a type check. The component's action carries its own copy of the
 * value, so it does not depend on the signal that made it.
 */
#include "effects-framework/fx/reactive/ConstantSignals.h"

#include <memory>
#include <utility>

#include "effects-framework/fx/reactive/ComposerActionAdapter.h"
#include "effects-framework/fx/reactive/NativeSources.h"

namespace plimo::fx::reactive::details {
namespace {

// A value type without a specialisation here fails to compile in getSignal.
template <typename Value>
struct TagOf;
template <>
struct TagOf<double> {
  using type = Scalar;
};
template <>
struct TagOf<bool> {
  using type = Boolean;
};
template <>
struct TagOf<std::string> {
  using type = String;
};

// Writes a copy of its value into output 0 at every evaluation.
template <typename Value>
class ConstantAction : public composer::Action {
 public:
  explicit ConstantAction(Value value) : value_(std::move(value)) {}
  void perform(composer::ComponentPtr self, composer::ContextPtr) override {
    // Passed by copy because writeOutput moves from its argument; value_ must survive for the next
    // evaluation.
    writeOutput<Value>(*self, value_);
  }

 private:
  Value value_;
};

}  // namespace

template <typename Value>
unique_ref<ISignalImpl> ConstantSignalImpl<Value>::clone() const {
  return unique_ref<ISignalImpl>(std::make_unique<ConstantSignalImpl<Value>>(value_));
}

template <typename Value>
DynamicallyTypedSignal_ ConstantSignalImpl<Value>::getSignal(const ReactiveGraphPtr& graph) const {
  using Tag = typename TagOf<Value>::type;
  auto holder =
      makeComponentHolder(graph, emptyPortTypes(), portTypes<Tag>(),
                          std::make_shared<ConstantAction<Value>>(value_), "ConstantSignal");
  constexpr composer::PortType type = PortTypeOf<Tag>::value;
  CheckedOutput output = checkedOutput(std::move(holder), 0, type.kind, type.baseType, type.count);
  return DynamicallyTypedSignal_{std::move(output.first), output.second};
}

// The header declares these instantiations extern, and the template bodies are visible only here.
// Another value type needs a TagOf entry and a line in both places.
template class ConstantSignalImpl<double>;
template class ConstantSignalImpl<bool>;
template class ConstantSignalImpl<std::string>;

unique_ref<ISignalImpl> makeConstantScalarSignal(double value) {
  return unique_ref<ISignalImpl>(std::make_unique<ConstantScalarSignalImpl>(value));
}

unique_ref<ISignalImpl> makeConstantBoolSignal(bool value) {
  return unique_ref<ISignalImpl>(std::make_unique<ConstantBoolSignalImpl>(value));
}

unique_ref<ISignalImpl> makeConstantStringSignal(std::string value) {
  return unique_ref<ISignalImpl>(std::make_unique<ConstantStringSignalImpl>(std::move(value)));
}

}  // namespace plimo::fx::reactive::details
