/*
 * Turns native functions into graph components and hands back signals over their outputs. A create
 * function moves the callable into an action adapter, adds a component around it to the context's
 * graph and binds output 0 through makeSignal, which checks the port type before a signal exists.
 * The signal shares the component's holder, so the component stays in the graph while a signal
 * over it or an input fed by it remains. The createActionEventSource overloads stop earlier: they
 * share the caller's action and return the bare holder.
 */
#include "effects-framework/fx/reactive/NativeSources.h"

#include <utility>

namespace plimo::fx::reactive {
namespace details {
namespace {

// The tag's port type is a compile-time constant whose kind, base type and count checkedOutput
// compares with the real port. Binding output 0 of an event source as Scalar, for example, throws
// before any RealSignalImpl is built.
template <typename Tag>
unique_ref<ISignalImpl> makeSignal(std::shared_ptr<ComponentHolder> holder, unsigned outputIndex) {
  constexpr composer::PortType type = PortTypeOf<Tag>::value;
  return unique_ref<ISignalImpl>(std::make_unique<RealSignalImpl>(
      checkedOutput(std::move(holder), outputIndex, type.kind, type.baseType, type.count)));
}

}  // namespace

unique_ref<ISignalImpl> makeScalarSignal(std::shared_ptr<ComponentHolder> holder,
                                         unsigned outputIndex) {
  return makeSignal<Scalar>(std::move(holder), outputIndex);
}

unique_ref<ISignalImpl> makeBooleanSignal(std::shared_ptr<ComponentHolder> holder,
                                          unsigned outputIndex) {
  return makeSignal<Boolean>(std::move(holder), outputIndex);
}

unique_ref<ISignalImpl> makeEventSource(std::shared_ptr<ComponentHolder> holder,
                                        unsigned outputIndex) {
  return makeSignal<EventQueue>(std::move(holder), outputIndex);
}

unique_ref<ISignalImpl> makeStringSignal(std::shared_ptr<ComponentHolder> holder,
                                         unsigned outputIndex) {
  return makeSignal<String>(std::move(holder), outputIndex);
}

unique_ref<ISignalImpl> makeTransformSignal(std::shared_ptr<ComponentHolder> holder,
                                            unsigned outputIndex) {
  return makeSignal<TransformMatrix>(std::move(holder), outputIndex);
}

// The action's parameter type ties it to the port lists: an adapter for other inputs or outputs
// does not compile, so action and component agree on their ports.
std::shared_ptr<TypedComponent<Inputs<>, Outputs<Scalar>>> addScalarSourceComponent(
    const ReactiveGraphPtr& graph, unique_ref<ScalarSourceAction> action, std::string_view name) {
  return addComponent<Inputs<>, Outputs<Scalar>>(graph, std::move(action), name);
}

std::shared_ptr<TypedComponent<Inputs<>, Outputs<Boolean>>> addBooleanSourceComponent(
    const ReactiveGraphPtr& graph, unique_ref<BooleanSourceAction> action, std::string_view name) {
  return addComponent<Inputs<>, Outputs<Boolean>>(graph, std::move(action), name);
}

std::shared_ptr<TypedComponent<Inputs<>, Outputs<EventQueue>>> addEventSourceComponent(
    const ReactiveGraphPtr& graph, unique_ref<EventSourceAction> action, std::string_view name) {
  return addComponent<Inputs<>, Outputs<EventQueue>>(graph, std::move(action), name);
}

std::shared_ptr<TypedComponent<Inputs<Scalar>, Outputs<Scalar>>> addScalarMapComponent(
    const ReactiveGraphPtr& graph, unique_ref<ScalarMapAction> action, std::string_view name) {
  return addComponent<Inputs<Scalar>, Outputs<Scalar>>(graph, std::move(action), name);
}

}  // namespace details

Signal<Scalar> createScalarSignal(ReactiveContext& context, std::function<double()> function,
                                  std::string_view name) {
  auto component = details::addScalarSourceComponent(
      context.graph(), details::makeAction<details::ScalarSourceAction>(std::move(function)), name);
  // The local `component` ends with this call; from then on the signal's share of the holder is
  // what keeps the component in the graph.
  return Signal<Scalar>(details::makeScalarSignal(component->holder(), 0));
}

Signal<Boolean> createBooleanSignal(ReactiveContext& context, std::function<bool()> function,
                                    std::string_view name) {
  auto component = details::addBooleanSourceComponent(
      context.graph(), details::makeAction<details::BooleanSourceAction>(std::move(function)),
      name);
  return Signal<Boolean>(details::makeBooleanSignal(component->holder(), 0));
}

namespace {

// A source component of one output of type Tag fed by `function`.
template <typename Tag, typename Function>
unique_ref<details::ISignalImpl> createSource(ReactiveContext& context, Function function,
                                              std::string_view name) {
  using Action = ComposerActionAdapter_<Inputs<>, Outputs<Tag>>;
  // String and TransformMatrix have no add function of their own, so the template is called
  // directly. Tag names the output for action, component and signal alike, so makeSignal checks
  // against the type created here.
  auto component = details::addComponent<Inputs<>, Outputs<Tag>>(
      context.graph(), details::makeAction<Action>(std::move(function)), name);
  return details::makeSignal<Tag>(component->holder(), 0);
}

}  // namespace

Signal<String> createStringSignal(ReactiveContext& context, std::function<std::string()> function,
                                  std::string_view name) {
  return Signal<String>(createSource<String>(context, std::move(function), name));
}

Signal<TransformMatrix> createTransformSignal(ReactiveContext& context,
                                              std::function<TransformMatrix()> function,
                                              std::string_view name) {
  return Signal<TransformMatrix>(createSource<TransformMatrix>(context, std::move(function), name));
}

// Goes to makeComponentHolder directly with a shared action, so the caller can keep its pointer
// while the component runs it. The port lists are given by hand and must mirror the adapter's
// Inputs and Outputs; nothing here compares them.
std::shared_ptr<details::ComponentHolder> createActionEventSource(
    ReactiveContext& context, std::shared_ptr<details::EventMapFunction> action,
    std::string_view name) {
  using Action = ComposerActionAdapter_<Inputs<EventQueue>, Outputs<EventQueue>>;
  return details::makeComponentHolder(context.graph(), details::eventQueuePortTypes(),
                                      details::eventQueuePortTypes(),
                                      std::make_shared<Action>(std::move(action)), name);
}

// The action's type selects this overload. The returned holder is the component's sole owner so
// far: dropping it before a signal is made on output 0 removes the component, while the action
// lives on with its other owners.
std::shared_ptr<details::ComponentHolder> createActionEventSource(
    ReactiveContext& context, std::shared_ptr<details::EventSourceFunction> action,
    std::string_view name) {
  using Action = ComposerActionAdapter_<Inputs<>, Outputs<EventQueue>>;
  return details::makeComponentHolder(context.graph(), details::emptyPortTypes(),
                                      details::eventQueuePortTypes(),
                                      std::make_shared<Action>(std::move(action)), name);
}

EventSource createEventSource(ReactiveContext& context, std::function<EventQueue()> function,
                              std::string_view name) {
  auto component = details::addEventSourceComponent(
      context.graph(), details::makeAction<details::EventSourceAction>(std::move(function)), name);
  return EventSource(details::makeEventSource(component->holder(), 0));
}

Signal<Scalar> createScalarMapSignal(ReactiveContext& context,
                                     const unique_ref<details::ISignalImpl>& input,
                                     std::function<double(double)> function,
                                     std::string_view name) {
  auto component = details::addScalarMapComponent(
      context.graph(), details::makeAction<details::ScalarMapAction>(std::move(function)), name);
  // The check covers the new component's own port, not the type of `input`. Connecting stores the
  // holder behind `input` in the map's slot, so the upstream component lives at least as long as
  // the map, even after the caller drops its signal. An empty `input` leaves the map unconnected.
  details::checkedScalarInput(component->holder(), 0).connect(input);
  return Signal<Scalar>(details::makeScalarSignal(component->holder(), 0));
}

}  // namespace plimo::fx::reactive
