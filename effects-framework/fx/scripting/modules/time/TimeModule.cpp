/*
 * Exposes a running millisecond signal and one-shot timers to scripts, both driven by one injected
 * time source. The host's update writes the elapsed time into a clock record that the signal's
 * closure shares and reads when evaluated. Timers don't use that record: each notes its own start
 * time and compares it with the time source whenever its event source is polled. initialize has to
 * run before setTimeout, because delivering an event to a script callback needs the object creator
 * stored there.
 */
#include "effects-framework/fx/scripting/modules/time/TimeModule.h"

#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"

namespace plimo::fx::scripting::api::time_module {
namespace {

namespace ids = modules::ids;
namespace bind = reflection::binding;
using reflection::Value;
using SubscriptionRef = bind::NativeRef<reactive::SubscriptionHandle, ids::kSubscription>;

constexpr int64_t kNanosecondsPerMillisecond = 1000000;

// The receiver is the pointer that initialize hands to exposeModule, so the cast holds only while
// that stays a ReactiveTimeModule.
ReactiveTimeModule& moduleOf(void* receiver) { return *static_cast<ReactiveTimeModule*>(receiver); }

}  // namespace

ReactiveTimeModule::ReactiveTimeModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                       versioning::Version version,
                                       std::shared_ptr<platform::TimeProvider> timeProvider)
    : reactiveContext_(std::move(reactiveContext)),
      version_(std::move(version)),
      timeProvider_(std::move(timeProvider)),
      milliseconds_([this] {
        // The checks sit inside this initializer because createScalarSignal dereferences the
        // context right here; in the constructor body they would come too late. They read the
        // members, as the parameters have already been moved from.
        PLIMO_CHECK_NOT_NULL(reactiveContext_);
        PLIMO_CHECK_NOT_NULL(timeProvider_);
        return reactive::createScalarSignal(
                   *reactiveContext_,
                   [clock = clock_] {
                     // The integer division comes before the cast and drops the fraction:
                     // 16,700,000 ns reads as 16.0.
                     return static_cast<double>(clock->elapsed / kNanosecondsPerMillisecond);
                   },
                   "ReactiveTimeModule")
            .release();
      }()) {}

ReactiveTimeModule::~ReactiveTimeModule() = default;

void ReactiveTimeModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  reflection::ClassBuilder c(builder, "TimeModule", ids::kTimeModule, 0, nullptr);
  reflection::PropertyDef("ms", [](const reflection::TypeSystemPtr& ts, void* receiver) {
    // Each read gives the script its own clone, so milliseconds_ keeps its reference.
    return reflection::wrapScalarSignal(ts, moduleOf(receiver).milliseconds_->clone());
  }).addTo(c);
  bind::addMethod(
      c, "setTimeout",
      [](void* receiver, std::shared_ptr<reflection::IDynamic> callback, double delay) {
        return bind::Subscribed{moduleOf(receiver).setTimeout(std::move(callback), delay)};
      });
  bind::addMethod(c, "clearTimeout", [](void* receiver, SubscriptionRef subscription) {
    moduleOf(receiver).clearTimeout(*subscription);
    return Value(nullptr);
  });
}

std::shared_ptr<IScriptingObject> ReactiveTimeModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory> /*promiseFactory*/,
    const reflection::TypeSystem& typeSystem) {
  PLIMO_SOFT_ASSERT(creator_ == nullptr);
  creator_ = &creator;
  return modules::exposeModule(creator, typeSystem, ids::kTimeModule, this);
}

void ReactiveTimeModule::update(IScriptObjectCreator&, const UpdateInput&,
                                const services::EffectDataSnapshot&) {
  const int64_t now = timeProvider_->now();
  // The first update sets the start, so elapsed is 0 both before that call and right after it.
  if (!clock_->start) clock_->start = now;
  clock_->elapsed = now - *clock_->start;
}

reactive::SubscriptionHandle ReactiveTimeModule::setTimeout(
    std::shared_ptr<reflection::IDynamic> callback, double delayMs) {
  PLIMO_SOFT_ASSERT(creator_ != nullptr);
  // The explicit throw stops the call even where the soft assert lets execution continue;
  // otherwise the callback would later dereference a null creator.
  if (creator_ == nullptr) throw std::logic_error("setTimeout before initialize");
  struct Timer {
    std::shared_ptr<platform::TimeProvider> clock;
    int64_t start;
    double delay;
    bool fired = false;
  };
  auto timer = std::make_shared<Timer>(Timer{timeProvider_, timeProvider_->now(), delayMs});
  reactive::EventSource source = reactive::createEventSource(
      *reactiveContext_,
      [timer] {
        reactive::EventQueue queue;
        if (timer->fired) return queue;
        // Elapsed time counts in whole milliseconds, so a delay of 16.5 is not yet due at 16.9 ms
        // (read as 16) but is at 17. A zero or negative delay is due at the first poll.
        const double elapsed =
            static_cast<double>((timer->clock->now() - timer->start) / kNanosecondsPerMillisecond);
        // Unordered with a NaN delay: never due.
        if (!(elapsed >= timer->delay)) return queue;
        // Guards against a second event if the source is polled again before it is removed.
        timer->fired = true;
        queue.events.emplace_back(timer->delay);
        // Its subscription, and with it this component, leaves once the callback has run.
        queue.completed = true;
        return queue;
      },
      "setTimeout");
  // Copied to a local so that the callback closure holds the creator and not the module; the
  // creator must outlive the subscription.
  IScriptObjectCreator* creator = creator_;
  return reactive::subscribe(
      *reactiveContext_, source.impl(),
      [callback = std::move(callback), creator](const ScriptingValue& event) {
        callback->callAsFunction({reflection::scriptingToReflection(event, *creator)});
      });
}

// The module keeps no list of its timers, so the handle returned by setTimeout is what cancels
// one.
void ReactiveTimeModule::clearTimeout(reactive::SubscriptionHandle handle) {
  reactiveContext_->unsubscribe(handle);
}

std::shared_ptr<IModuleFactory> createReactiveTimeModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::shared_ptr<platform::TimeProvider> timeProvider) {
  return std::make_shared<ReactiveTimeModuleFactory>(std::move(reactiveContext), std::move(version),
                                                     std::move(timeProvider));
}

}  // namespace plimo::fx::scripting::api::time_module
