/*
 * Lets native code settle script promises later. createPromise builds a native handle and passes a
 * callable to the script's Promise constructor, which hands over its resolve and reject functions
 * through onExecutor. Settling the handle calls no script: it records the outcome and moves the
 * handle from pending_ to queue_, and deliverSettled makes the script calls. Handles point back to
 * their factory with a raw pointer, so one must not be settled once the factory is gone.
 */
#include "effects-framework/fx/scripting/PromiseFactory.h"

#include <stdexcept>
#include <utility>

#include "effects-framework/fx/scripting/PromiseScripts.h"

namespace plimo::fx::scripting::api {

IPromise::~IPromise() = default;
IPromiseFactory::~IPromiseFactory() = default;

namespace {

// The variant can hold the object alternative and still carry a null pointer, so both are tested
// before a caller dereferences it.
bool holdsObject(const ScriptingValue& value) {
  const auto* object = std::get_if<std::shared_ptr<IScriptingObject>>(&value);
  return object != nullptr && *object != nullptr;
}

}  // namespace

NativePromise::NativePromise(PromiseFactory* factory) : factory_(factory) {}

NativePromise::~NativePromise() = default;

void NativePromise::resolve(ScriptingValue value) {
  state_ = kResolved;
  value_ = std::move(value);
  // shared_from_this works because createPromise makes the handle with make_shared. Settling twice
  // before a delivery queues the handle twice, and both deliveries read the last state: after
  // resolve(1) and resolve(2), each passes 2.
  factory_->queueSettled(shared_from_this());
}

void NativePromise::reject(const std::exception& error) {
  state_ = kRejected;
  rejection_ = error.what();
  factory_->queueSettled(shared_from_this());
}

ScriptingValue NativePromise::onExecutor(INativeScriptingObject&, IScriptingObject*,
                                         std::vector<ScriptingValue> arguments) {
  if (arguments.size() != 2) throw std::runtime_error("Arguments number not matching");
  if (!holdsObject(arguments[0])) throw std::runtime_error("Invalid resolve callback");
  if (!holdsObject(arguments[1])) throw std::runtime_error("Invalid reject callback");
  resolveFunction_ = std::get<std::shared_ptr<IScriptingObject>>(arguments[0]);
  rejectFunction_ = std::get<std::shared_ptr<IScriptingObject>>(arguments[1]);
  return ScriptingValueUndefined{};
}

void NativePromise::deliver() {
  switch (state_) {
    case kResolved:
      if (resolveFunction_) resolveFunction_->call(nullptr, {value_});
      return;
    case kRejected:
      if (rejectFunction_)
        rejectFunction_->call(nullptr, {ScriptingValue(rejection_.value_or(""))});
      return;
    default:
      throw std::runtime_error("Invalid promise state");
  }
}

std::shared_ptr<PromiseFactory> PromiseFactory::create(IScriptingContext& context) {
  auto factory = std::make_shared<PromiseFactory>(context);
  const bool hasPromise = holdsObject(context.getGlobalObject()->getProperty("Promise"));
  context.evaluate(hasPromise ? promiseThenWrapperSource : promisePolyfillSource, "");
  return factory;
}

PromiseFactory::PromiseFactory(IScriptingContext& context) : context_(&context), pending_(10) {
  pending_.max_load_factor(1.0);
}

PromiseFactory::~PromiseFactory() = default;

std::shared_ptr<IPromise> PromiseFactory::createPromise() {
  auto promise = std::make_shared<NativePromise>(this);
  std::shared_ptr<INativeScriptingObject> handler = context_->createNativeObject("PromiseHandler");
  handler->setCallable([promise](INativeScriptingObject& self, IScriptingObject* thisObject,
                                 std::vector<ScriptingValue> arguments) {
    return promise->onExecutor(self, thisObject, std::move(arguments));
  });
  ScriptingValue constructor = context_->getGlobalObject()->getProperty("Promise");
  if (!holdsObject(constructor)) throw ScriptingException("Promise not supported by the engine");
  promise->scriptObject_ = std::get<std::shared_ptr<IScriptingObject>>(constructor)
                               ->callAsConstructor({std::shared_ptr<IScriptingObject>(handler)});
  // Inserted last, so a constructor call that throws leaves no entry behind. From here pending_
  // keeps an unsettled promise alive even if its creator drops the handle.
  pending_.insert(promise);
  return promise;
}

void PromiseFactory::queueSettled(std::shared_ptr<NativePromise> promise) {
  // Erasing comes before the move, which empties the pointer that serves as the key. For a second
  // settlement there is nothing left to erase.
  pending_.erase(promise);
  queue_.push_back(std::move(promise));
}

void PromiseFactory::deliverSettled() {
  // Taken out first: each entry goes out once, and what delivery settles waits for next time.
  std::vector<std::shared_ptr<NativePromise>> settled;
  // If A's delivery settles C while A and B go out, C lands in the emptied queue_. Pushing into
  // the vector being walked could reallocate it under the loop.
  settled.swap(queue_);
  for (const std::shared_ptr<NativePromise>& promise : settled) {
    try {
      promise->deliver();
    } catch (const ScriptingException& error) {
      context_->reportException(error);
    } catch (const std::exception& error) {
      context_->reportException(ScriptingException(error.what()));
    }
  }
}

}  // namespace plimo::fx::scripting::api
