// The creation routine every operator component shares: the operator's function goes into a
// shared function object, an action adapter over it becomes the component's action, each
// operand is connected to its typed input in port order, and signals are made on the outputs.
// The component then lives as long as a signal on its outputs or a reader of them does.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "effects-framework/fx/reactive/ComposerActionAdapter.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/reactive/Signal.h"

namespace plimo::fx::reactive {
namespace details {

// The checked binder of an input of type Tag.
template <typename Tag>
TypedInput bindInput(std::shared_ptr<ComponentHolder> holder, unsigned index) {
  if constexpr (std::is_same_v<Tag, Scalar>) return checkedScalarInput(std::move(holder), index);
  if constexpr (std::is_same_v<Tag, String>) return checkedStringInput(std::move(holder), index);
  if constexpr (std::is_same_v<Tag, Boolean>) return checkedBooleanInput(std::move(holder), index);
  if constexpr (std::is_same_v<Tag, EventQueue>) return checkedEventInput(std::move(holder), index);
  if constexpr (std::is_same_v<Tag, TransformMatrix>) {
    return checkedTransformInput(std::move(holder), index);
  }
}

// A signal on output `index`, checked as Tag.
template <typename Tag>
unique_ref<ISignalImpl> makeOutput(std::shared_ptr<ComponentHolder> holder, unsigned index) {
  if constexpr (std::is_same_v<Tag, Scalar>) return makeScalarSignal(std::move(holder), index);
  if constexpr (std::is_same_v<Tag, String>) return makeStringSignal(std::move(holder), index);
  if constexpr (std::is_same_v<Tag, Boolean>) return makeBooleanSignal(std::move(holder), index);
  if constexpr (std::is_same_v<Tag, EventQueue>) return makeEventSource(std::move(holder), index);
  if constexpr (std::is_same_v<Tag, TransformMatrix>) {
    return makeTransformSignal(std::move(holder), index);
  }
}

template <typename InputList, typename OutputList>
struct OperatorBuilder;

template <typename... In, typename... Out>
struct OperatorBuilder<Inputs<In...>, Outputs<Out...>> {
  using Function = typename FunctionOf<Inputs<In...>, Outputs<Out...>>::type;
  using Action = ComposerActionAdapter_<Inputs<In...>, Outputs<Out...>>;

  // Operands are signal implementations (or typed signals), one per input, in port order.
  template <typename... Operands>
  static std::shared_ptr<ComponentHolder> build(ReactiveContext& context,
                                                std::shared_ptr<Function> function,
                                                std::string_view name,
                                                const Operands&... operands) {
    static_assert(sizeof...(Operands) == sizeof...(In), "one operand per input");
    unique_ref<Action> action(std::make_unique<Action>(std::move(function)));
    std::shared_ptr<composer::Action> shared(std::move(action).release());
    std::shared_ptr<ComponentHolder> holder = makeComponentHolder(
        context.graph(), portTypes<In...>(), portTypes<Out...>(), std::move(shared), name);
    unsigned index = 0;
    (bindInput<In>(holder, index++).connect(implOf(operands)), ...);
    return holder;
  }

 private:
  static const unique_ref<ISignalImpl>& implOf(const unique_ref<ISignalImpl>& impl) { return impl; }
  template <typename Tag>
  static const unique_ref<ISignalImpl>& implOf(const Signal<Tag>& signal) {
    return signal.impl();
  }
};

}  // namespace details

// An operator of one output: the typed signal on output 0.
template <typename InputList, typename Out, typename Callable, typename... Operands>
Signal<Out> createOperatorSignal(ReactiveContext& context, Callable function, std::string_view name,
                                 const Operands&... operands) {
  using Builder = details::OperatorBuilder<InputList, Outputs<Out>>;
  auto holder =
      Builder::build(context, std::make_shared<typename Builder::Function>(std::move(function)),
                     name, operands...);
  return Signal<Out>(details::makeOutput<Out>(std::move(holder), 0));
}

}  // namespace plimo::fx::reactive
