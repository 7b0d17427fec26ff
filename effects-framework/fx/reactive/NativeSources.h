// Native values published as reactive signals: sources whose function the graph calls once per
// tick, Scalar maps over a signal, and the typing of outputs of held components.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/reactive/ComposerActionAdapter.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/reactive/Signal.h"

namespace plimo::fx::reactive {

// A new source component whose output 0 receives the function's result in every tick that
// reads it or in which it feeds an observer (ReactiveContext::tick), at most once per tick.
FXENGINE_EXPORT Signal<Scalar> createScalarSignal(ReactiveContext& context,
                                                  std::function<double()> function,
                                                  std::string_view name);
FXENGINE_EXPORT Signal<Boolean> createBooleanSignal(ReactiveContext& context,
                                                    std::function<bool()> function,
                                                    std::string_view name);
FXENGINE_EXPORT Signal<String> createStringSignal(ReactiveContext& context,
                                                  std::function<std::string()> function,
                                                  std::string_view name);
FXENGINE_EXPORT Signal<TransformMatrix> createTransformSignal(
    ReactiveContext& context, std::function<TransformMatrix()> function, std::string_view name);
// Events are visible for the one tick whose call returned them.
FXENGINE_EXPORT EventSource createEventSource(ReactiveContext& context,
                                              std::function<EventQueue()> function,
                                              std::string_view name);
// A map component whose input is connected to `input` (which stays with the caller).
FXENGINE_EXPORT Signal<Scalar> createScalarMapSignal(ReactiveContext& context,
                                                     const unique_ref<details::ISignalImpl>& input,
                                                     std::function<double(double)> function,
                                                     std::string_view name);

namespace details {
using EventMapFunction = NativeFunction<EventQueue(const EventQueue&)>;
using EventSourceFunction = NativeFunction<EventQueue()>;
}  // namespace details

// A component with one EventQueue input and output whose output is the action's answer to the
// input's queue, events and flag. The caller binds input 0 and makes the event source on
// output 0; the component shares the action.
FXENGINE_EXPORT std::shared_ptr<details::ComponentHolder> createActionEventSource(
    ReactiveContext& context, std::shared_ptr<details::EventMapFunction> action,
    std::string_view name);
// The same without input: each tick's events are what the action returns.
FXENGINE_EXPORT std::shared_ptr<details::ComponentHolder> createActionEventSource(
    ReactiveContext& context, std::shared_ptr<details::EventSourceFunction> action,
    std::string_view name);

namespace details {

using ScalarSourceAction = ComposerActionAdapter_<Inputs<>, Outputs<Scalar>>;
using BooleanSourceAction = ComposerActionAdapter_<Inputs<>, Outputs<Boolean>>;
using EventSourceAction = ComposerActionAdapter_<Inputs<>, Outputs<EventQueue>>;
using ScalarMapAction = ComposerActionAdapter_<Inputs<Scalar>, Outputs<Scalar>>;
using EventMapAction = ComposerActionAdapter_<Inputs<EventQueue>, Outputs<EventQueue>>;

// Signals over output `outputIndex` of a held component; std::runtime_error "Can't create a
// signal from a a component output port of different type." for another type.
FXENGINE_EXPORT unique_ref<ISignalImpl> makeScalarSignal(std::shared_ptr<ComponentHolder> holder,
                                                         unsigned outputIndex);
FXENGINE_EXPORT unique_ref<ISignalImpl> makeBooleanSignal(std::shared_ptr<ComponentHolder> holder,
                                                          unsigned outputIndex);
FXENGINE_EXPORT unique_ref<ISignalImpl> makeEventSource(std::shared_ptr<ComponentHolder> holder,
                                                        unsigned outputIndex);
FXENGINE_EXPORT unique_ref<ISignalImpl> makeStringSignal(std::shared_ptr<ComponentHolder> holder,
                                                         unsigned outputIndex);
FXENGINE_EXPORT unique_ref<ISignalImpl> makeTransformSignal(std::shared_ptr<ComponentHolder> holder,
                                                            unsigned outputIndex);

FXENGINE_EXPORT std::shared_ptr<TypedComponent<Inputs<>, Outputs<Scalar>>> addScalarSourceComponent(
    const ReactiveGraphPtr& graph, unique_ref<ScalarSourceAction> action, std::string_view name);
FXENGINE_EXPORT std::shared_ptr<TypedComponent<Inputs<>, Outputs<Boolean>>>
addBooleanSourceComponent(const ReactiveGraphPtr& graph, unique_ref<BooleanSourceAction> action,
                          std::string_view name);
FXENGINE_EXPORT std::shared_ptr<TypedComponent<Inputs<>, Outputs<EventQueue>>>
addEventSourceComponent(const ReactiveGraphPtr& graph, unique_ref<EventSourceAction> action,
                        std::string_view name);
FXENGINE_EXPORT std::shared_ptr<TypedComponent<Inputs<Scalar>, Outputs<Scalar>>>
addScalarMapComponent(const ReactiveGraphPtr& graph, unique_ref<ScalarMapAction> action,
                      std::string_view name);

}  // namespace details
}  // namespace plimo::fx::reactive
