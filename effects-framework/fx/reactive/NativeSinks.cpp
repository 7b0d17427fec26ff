/*
 * Builds graph components that end in native callbacks. The create functions wrap a function in an
 * action, add a component around it and return its checked input 0 for the caller to connect. A
 * subscription is an event sink that is connected at once; its sink does not run the callback but
 * queues calls in the context's pending list.
 */
#include "effects-framework/fx/reactive/NativeSinks.h"

#include <utility>

#include "effects-framework/common/InvariantException.h"

namespace plimo::fx::reactive {
namespace details {

std::shared_ptr<TypedComponent<Inputs<Scalar>, Outputs<>>> addScalarSinkComponent(
    const ReactiveGraphPtr& graph, unique_ref<ScalarSinkAction> action, std::string_view name) {
  return addComponent<Inputs<Scalar>, Outputs<>>(graph, std::move(action), name);
}

std::shared_ptr<TypedComponent<Inputs<EventQueue>, Outputs<>>> addEventSinkComponent(
    const ReactiveGraphPtr& graph, unique_ref<EventSinkAction> action, std::string_view name) {
  return addComponent<Inputs<EventQueue>, Outputs<>>(graph, std::move(action), name);
}

}  // namespace details

details::ScalarInput createScalarSink(ReactiveContext& context, std::function<void(double)> setter,
                                      std::string_view name) {
  auto component = details::addScalarSinkComponent(
      context.graph(), details::makeAction<details::ScalarSinkAction>(std::move(setter)), name);
  return details::checkedScalarInput(component->holder(), 0);
}

details::EventInput createEventSink(ReactiveContext& context,
                                    std::function<void(EventQueue)> function,
                                    std::string_view name) {
  // The caller's function gets its own copy of the queue, flag included.
  std::function<void(const EventQueue&)> copying;
  // Wrapping an empty function in the lambda would yield a non-empty one, so emptiness is carried
  // over instead.
  if (function) {
    copying = [function = std::move(function)](const EventQueue& queue) { function(queue); };
  }
  auto component = details::addEventSinkComponent(
      context.graph(), details::makeAction<details::EventSinkAction>(std::move(copying)), name);
  return details::checkedEventInput(component->holder(), 0);
}

SubscriptionHandle subscribe(ReactiveContext& context,
                             const unique_ref<details::ISignalImpl>& source,
                             std::function<void(const ScriptingValue&)> callback) {
  // Both checks come before the graph is touched, so a rejected call adds no component.
  if (!callback) throw InvariantException("Precondition violation: null callback_");
  // The entry must hold a clone of the source; an empty one would fail every later sweep.
  if (!source.get()) throw InvariantException("Precondition violation: null source_");
  auto& pending = context.pendingCallbacks_;
  // Three events in a queue append three closures in order, and an empty queue appends none. The
  // queue is the sink's own copy, so events can be moved out; each closure also copies the
  // callback and can outlive the sink. The pending list is held by reference, so the context must
  // outlive the sink.
  auto sinkFunction = [callback = std::move(callback), &pending](EventQueue queue) {
    for (ScriptingValue& event : queue.events) {
      pending.push_back([event = std::move(event), callback]() { callback(event); });
    }
  };
  details::EventInput input = createEventSink(context, std::move(sinkFunction), "Subscription");
  input.connect(source);
  // Reached only after the connection succeeded, so a throw there uses up no handle and leaves no
  // entry.
  const SubscriptionHandle handle = ++context.lastSubscriptionId_;
  context.subscriptions_.emplace(handle, SubscriptionEntry{std::move(input), source->clone()});
  return handle;
}

}  // namespace plimo::fx::reactive
