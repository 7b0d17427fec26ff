// Native consumers of reactive values: sink components that hand their input to a native
// function at every tick in which the graph performs them. Subscriptions (ReactiveContext.h)
// build on the event sink.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/reactive/ComposerActionAdapter.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"

namespace plimo::fx::reactive {

// A sink called with its input's value in every tick once the returned input is connected;
// dropping every copy of the input removes the sink.
FXENGINE_EXPORT details::ScalarInput createScalarSink(ReactiveContext& context,
                                                      std::function<void(double)> setter,
                                                      std::string_view name);
// The function receives a copy of the connected queue, also when it holds no events.
FXENGINE_EXPORT details::EventInput createEventSink(ReactiveContext& context,
                                                    std::function<void(EventQueue)> function,
                                                    std::string_view name);

namespace details {

using ScalarSinkAction = ComposerActionAdapter_<Inputs<Scalar>, Outputs<>>;
using EventSinkAction = ComposerActionAdapter_<Inputs<EventQueue>, Outputs<>>;

FXENGINE_EXPORT std::shared_ptr<TypedComponent<Inputs<Scalar>, Outputs<>>> addScalarSinkComponent(
    const ReactiveGraphPtr& graph, unique_ref<ScalarSinkAction> action, std::string_view name);
FXENGINE_EXPORT std::shared_ptr<TypedComponent<Inputs<EventQueue>, Outputs<>>>
addEventSinkComponent(const ReactiveGraphPtr& graph, unique_ref<EventSinkAction> action,
                      std::string_view name);

}  // namespace details
}  // namespace plimo::fx::reactive
