/*
 * Carries effect switches from scripts to the linking service and brings the failures back as
 * events. A failure goes through three stages: onGoToEffectFailed appends it to a locked list, the
 * event source empties that list when it is evaluated, and the script receives the events through
 * a clone of the signal. initialize must run before a script reads "onGoToEffectFailure", because
 * the listener is made there. Registration is paired: initialize adds the listener, and a repeated
 * initialize or the destructor removes it.
 */
#include "effects-framework/fx/scripting/modules/effectlinking/EffectLinkingModule.h"

#include <stdexcept>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"
#include "effects-framework/fx/scripting/modules/reactive/ScriptSignals.h"

namespace plimo::fx::scripting::api::effect_linking_module {
namespace {

namespace ids = modules::ids;
namespace bind = reflection::binding;
using reflection::TypeSystemPtr;
using reflection::Value;

// The cast is unchecked: the receiver must be the module pointer that initialize exposed.
InterEffectLinkingModule& moduleOf(void* receiver) {
  return *static_cast<InterEffectLinkingModule*>(receiver);
}

}  // namespace

// failures_ is declared before signal_ and so is made first; the weak pointer taken in this
// initializer needs it.
GoToEffectFailureListener::GoToEffectFailureListener(reactive::ReactiveContext& context,
                                                     IScriptObjectCreator& creator)
    : signal_(reactive::createEventSource(
                  context,
                  // Weak: the listener owns the signal, whose component owns this function.
                  [weak = std::weak_ptr<Failures>(failures_), creator = &creator] {
                    reactive::EventQueue queue;
                    const auto failures = weak.lock();
                    // A script's clone of the signal can keep the component alive after the
                    // listener is gone; it then yields no events.
                    if (failures == nullptr) return queue;
                    std::vector<std::pair<std::string, std::string>> taken;
                    {
                      std::lock_guard<std::mutex> lock(failures->mutex);
                      // Swapping keeps the lock short: a thread reporting a failure does not wait
                      // while script objects are made, and a failure that arrives meanwhile stays
                      // for the next evaluation.
                      taken.swap(failures->pending);
                    }
                    for (auto& [effectId, reason] : taken) {
                      std::shared_ptr<IScriptingObject> event =
                          creator->createObject("GoToEffectFailure");
                      event->setProperty("effectId", std::move(effectId));
                      event->setProperty("failureReason", std::move(reason));
                      // Failures keep their order and are not merged: two since the last
                      // evaluation give two events, even for the same effect.
                      queue.events.emplace_back(std::move(event));
                    }
                    return queue;
                  },
                  "EventEmitter")
                  .release()) {}

void GoToEffectFailureListener::onGoToEffectFailed(const std::string& effectId,
                                                   const std::string& reason) {
  std::lock_guard<std::mutex> lock(failures_->mutex);
  failures_->pending.emplace_back(effectId, reason);
}

SignalPtr GoToEffectFailureListener::failureSignal() const { return signal_->clone(); }

InterEffectLinkingModule::InterEffectLinkingModule(
    versioning::Version version, std::shared_ptr<services::IInterEffectLinkingService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext)
    : version_(std::move(version)),
      reactiveContext_(std::move(reactiveContext)),
      service_(std::move(service)) {
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
}

InterEffectLinkingModule::~InterEffectLinkingModule() { unregister(); }

void InterEffectLinkingModule::unregister() {
  // Before the first initialize there is no listener, and without a service none was registered.
  if (listener_ != nullptr && service_ != nullptr) service_->removeListener(listener_);
}

void InterEffectLinkingModule::goToEffect(const std::string& effectId) {
  if (service_ != nullptr) service_->goToEffect(effectId);
}

void InterEffectLinkingModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  reflection::ClassBuilder c(builder, "InterEffectLinkingModule", ids::kInterEffectLinkingModule, 0,
                             nullptr);
  bind::addMethod(c, "goToEffect", [](void* receiver, std::string effectId) {
    moduleOf(receiver).goToEffect(effectId);
    return Value(nullptr);
  });
  bind::addGetter(c, "onGoToEffectFailure", [](const TypeSystemPtr& ts, void* receiver) {
    const auto& listener = moduleOf(receiver).listener();
    if (listener == nullptr) throw std::logic_error("EffectLinking read before initialize");
    return reflection::wrapEventSource(ts, listener->failureSignal());
  });
}

std::shared_ptr<IScriptingObject> InterEffectLinkingModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  // Comes before listener_ is replaced, since unregister needs the old pointer; otherwise the
  // service would go on reporting to a listener the module no longer reads.
  unregister();
  listener_ = std::make_shared<GoToEffectFailureListener>(*reactiveContext_, creator);
  if (service_ != nullptr) service_->addListener(listener_);
  return modules::exposeModule(creator, typeSystem, ids::kInterEffectLinkingModule, this);
}

std::shared_ptr<IModuleFactory> createInterEffectLinkingModuleFactory(
    versioning::Version version, std::shared_ptr<services::IInterEffectLinkingService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext) {
  return std::make_shared<InterEffectLinkingModuleFactory>(std::move(version), std::move(service),
                                                           std::move(reactiveContext));
}

}  // namespace plimo::fx::scripting::api::effect_linking_module
