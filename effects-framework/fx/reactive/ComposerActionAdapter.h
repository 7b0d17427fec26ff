// Native reactive components: the type lists of their ports, the native function an action
// calls, the action that reads a component's inputs, calls the function and writes its output,
// and the handle that creates such a component in a graph.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

#include "effects-framework/common/composer/Action.h"
#include "effects-framework/common/composer/Component.h"
#include "effects-framework/common/composer/ReactiveValues.h"
#include "effects-framework/fx/reactive/ReactiveComponentDetails.h"

namespace plimo::fx::reactive {

template <typename... Tags>
struct Inputs {};
template <typename... Tags>
struct Outputs {};

namespace details {

// The composer port type of each value tag.
template <typename Tag>
struct PortTypeOf;
template <>
struct PortTypeOf<Scalar> {
  static constexpr composer::PortType value{0, composer::baseTypes::kScalar, 1};
};
template <>
struct PortTypeOf<String> {
  static constexpr composer::PortType value{0, composer::baseTypes::kString, 1};
};
template <>
struct PortTypeOf<Boolean> {
  static constexpr composer::PortType value{0, composer::baseTypes::kBoolean, 1};
};
template <>
struct PortTypeOf<EventQueue> {
  static constexpr composer::PortType value{0, composer::baseTypes::kEventQueue, 1};
};
template <>
struct PortTypeOf<TransformMatrix> {
  static constexpr composer::PortType value{0, composer::baseTypes::kTransformMatrix, 1};
};

template <typename... Tags>
std::vector<composer::PortType> portTypes() {
  return {PortTypeOf<Tags>::value...};
}

// How a native function takes an input value: small values by copy, the rest by reference.
template <typename Tag>
struct ArgumentOf {
  using type = const Tag&;
};
template <>
struct ArgumentOf<Scalar> {
  using type = double;
};
template <>
struct ArgumentOf<Boolean> {
  using type = bool;
};

// No output: nothing; one output: its value; several: a tuple, first output first.
template <typename... Tags>
struct ResultOf {
  using type = std::tuple<Tags...>;
};
template <>
struct ResultOf<> {
  using type = void;
};
template <typename Tag>
struct ResultOf<Tag> {
  using type = Tag;
};

template <typename Signature>
class NativeFunction;

// Owns one std::function; calling an empty one raises std::bad_function_call.
template <typename Result, typename... Arguments>
class NativeFunction<Result(Arguments...)> {
 public:
  // Functor classes that override the call start without a function.
  NativeFunction() = default;
  explicit NativeFunction(std::function<Result(Arguments...)> function)
      : function_(std::move(function)) {}
  virtual ~NativeFunction() = default;

  virtual Result operator()(Arguments... arguments) const {
    return function_(std::forward<Arguments>(arguments)...);
  }

 private:
  std::function<Result(Arguments...)> function_;
};

template <typename InputList, typename OutputList>
struct FunctionOf;
template <typename... In, typename... Out>
struct FunctionOf<Inputs<In...>, Outputs<Out...>> {
  using type = NativeFunction<typename ResultOf<Out...>::type(typename ArgumentOf<In>::type...)>;
};

// The value an input reads: that of the output port connected to it. An input left without a
// connection reads its own port's default value.
template <typename Tag>
const Tag& readInput(const composer::Component& component, unsigned index) {
  const composer::PortPtr& input = component.getInputs()[index];
  if (const auto connection = input->getConnection()) {
    if (const composer::PortPtr source = connection->getInput()) {
      return boost::get<Tag>(source->value);
    }
  }
  return boost::get<Tag>(input->value);
}

template <typename Tag>
void writeOutput(const composer::Component& component, Tag value, unsigned index = 0) {
  boost::get<Tag>(component.getOutputs()[index]->value) = std::move(value);
}

template <typename... Tags, size_t... I>
void writeOutputs(const composer::Component& component, std::tuple<Tags...> values,
                  std::index_sequence<I...>) {
  (writeOutput<Tags>(component, std::move(std::get<I>(values)), I), ...);
}

}  // namespace details

template <typename InputList, typename OutputList,
          typename Function = typename details::FunctionOf<InputList, OutputList>::type>
class ComposerActionAdapter_;

// Performing calls the function with the inputs' values, then stores its result in output 0 (a
// tuple result in outputs 0, 1, ...).
template <typename... In, typename... Out, typename Function>
class ComposerActionAdapter_<Inputs<In...>, Outputs<Out...>, Function> : public composer::Action {
 public:
  using FunctionType = Function;

  explicit ComposerActionAdapter_(std::shared_ptr<Function> function)
      : function_(std::move(function)) {}

  void perform(composer::ComponentPtr self, composer::ContextPtr) override {
    call(*self, std::index_sequence_for<In...>());
  }

  const std::shared_ptr<Function>& function() const { return function_; }

 private:
  template <size_t... I>
  void call(const composer::Component& component, std::index_sequence<I...>) {
    if constexpr (sizeof...(Out) == 0) {
      (*function_)(details::readInput<In>(component, I)...);
    } else if constexpr (sizeof...(Out) > 1) {
      details::writeOutputs<Out...>(component,
                                    (*function_)(details::readInput<In>(component, I)...),
                                    std::index_sequence_for<Out...>());
    } else {
      details::writeOutput(component, (*function_)(details::readInput<In>(component, I)...));
    }
  }

  std::shared_ptr<Function> function_;
};

namespace details {

// Handle of a component whose ports follow the type lists; creating it adds the component to
// the graph.
template <typename InputList, typename OutputList>
class TypedComponent;

template <typename... In, typename... Out>
class TypedComponent<Inputs<In...>, Outputs<Out...>> {
 public:
  TypedComponent(ReactiveGraphPtr graph, std::shared_ptr<composer::Action> action,
                 std::string_view name)
      : holder_(makeComponentHolder(std::move(graph), portTypes<In...>(), portTypes<Out...>(),
                                    std::move(action), name)) {}

  const std::shared_ptr<ComponentHolder>& holder() const { return holder_; }

 private:
  std::shared_ptr<ComponentHolder> holder_;
};

// A new action over a new native function made from `function`.
template <typename Action, typename Callable>
unique_ref<Action> makeAction(Callable function) {
  return unique_ref<Action>(std::make_unique<Action>(
      std::make_shared<typename Action::FunctionType>(std::move(function))));
}

// The unique_ref check of an action, then the component.
template <typename InputList, typename OutputList, typename Action>
std::shared_ptr<TypedComponent<InputList, OutputList>> addComponent(const ReactiveGraphPtr& graph,
                                                                    unique_ref<Action> action,
                                                                    std::string_view name) {
  std::shared_ptr<Action> shared(std::move(action).release());
  return std::make_shared<TypedComponent<InputList, OutputList>>(graph, std::move(shared), name);
}

}  // namespace details
}  // namespace plimo::fx::reactive
