// The reactive graph of one script executor: its root component, the callbacks subscriptions
// defer until the graph has been evaluated, and the table of subscriptions. tick() evaluates the
// graph once per frame.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <unordered_map>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/Context.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/reactive/ReactiveComponentDetails.h"

namespace plimo::fx::reactive {

using SubscriptionHandle = uint64_t;

// Keeps a subscription's sink, and through its input the source, in the graph.
struct SubscriptionEntry {
  details::EventInput sinkInput;
  unique_ref<details::ISignalImpl> source;
};

// Requires: created, ticked and destroyed on the rendering thread; stays at one address, since
// subscription sinks refer to its callback queue.
class FXENGINE_EXPORT ReactiveContext {
 public:
  ReactiveContext();
  ReactiveContext(const ReactiveContext&) = delete;
  ReactiveContext& operator=(const ReactiveContext&) = delete;
  ~ReactiveContext();

  const details::ReactiveGraphPtr& graph() const { return graph_; }

  // Prepares and performs every component that runs every tick (a sink such as a scene binding
  // or a subscription, and each kind that keeps state or acts on the world, EveryTickComponents.h)
  // with what feeds it, runs the deferred callbacks, drops subscriptions whose source completed,
  // then applies the removals asked for meanwhile. Everything else runs only when its value is
  // read (getValue), at most once per tick, so stateless signals nobody reads cost nothing
  // whatever they are connected to, and give what they would have given read every tick. Each
  // callback leaves the queue before it runs; one that throws goes to the error callback and the
  // rest still run. Without an error callback the first such exception leaves the tick after the
  // sweep. An exception of the evaluation itself leaves at once; the graph is unlocked either way.
  void tick();
  // The number of ticks begun: during a tick, its own number; between ticks, that of the last.
  uint64_t tickCount() const { return tickCount_; }
  // Receives the exceptions of deferred callbacks; the script executor reports them as script
  // errors.
  void setErrorCallback(std::function<void(std::exception_ptr)> callback) {
    errorCallback_ = std::move(callback);
  }
  // An input whose data failed (a tracking future holding an error), named by an address all
  // its readers share: reported through the error callback, or without one after the tick's
  // sweep, once per error object of each input however many components, ticks or other failing
  // inputs meet it, so the rest of the graph and the callbacks go on running.
  void reportFailedInput(const void* input, std::exception_ptr error);
  // Ignores an id that names no subscription.
  void unsubscribe(SubscriptionHandle handle);

  size_t subscriptionCount() const { return subscriptions_.size(); }
  size_t pendingCallbackCount() const { return pendingCallbacks_.size(); }

  // The process-wide composer context every evaluation uses.
  static const composer::ContextPtr& composerContext();

 private:
  friend FXENGINE_EXPORT SubscriptionHandle
  subscribe(ReactiveContext& context, const unique_ref<details::ISignalImpl>& source,
            std::function<void(const ScriptingValue&)> callback);

  composer::ComponentPtr root_;
  details::ReactiveGraphPtr graph_;
  std::deque<std::function<void()>> pendingCallbacks_;
  std::function<void(std::exception_ptr)> errorCallback_;
  // The error last reported for each input; one entry per input that ever failed.
  std::unordered_map<const void*, std::exception_ptr> failedInputs_;
  // A failed input met in this tick while no error callback is set.
  std::exception_ptr unreportedFailure_;
  std::unordered_map<SubscriptionHandle, SubscriptionEntry> subscriptions_;
  SubscriptionHandle lastSubscriptionId_ = 0;
  uint64_t tickCount_ = 0;
};

// Connects the event source to a new sink named "Subscription" that defers one call of
// `callback` per event to the tick's callback drain. Throws InvariantException
// "Precondition violation: null callback_" for an empty callback.
FXENGINE_EXPORT SubscriptionHandle subscribe(ReactiveContext& context,
                                             const unique_ref<details::ISignalImpl>& source,
                                             std::function<void(const ScriptingValue&)> callback);

}  // namespace plimo::fx::reactive
