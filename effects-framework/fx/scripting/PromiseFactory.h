// The promise bridge: script modules hand scripts a promise at once and settle it from native
// code later. Settlements are queued and reach the script once per frame, when the module
// controller calls deliverSettled() before any module's update.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/scripting/IScriptingContext.h"

namespace plimo::fx::scripting::api {

// The native handle of one script promise.
class FXENGINE_EXPORT IPromise {
 public:
  virtual ~IPromise();
  // To be returned to the script.
  virtual std::shared_ptr<IScriptingObject> getScriptObject() = 0;
  virtual void resolve(ScriptingValue value) = 0;
  // The script's rejection reason is the error's what() text, as a string.
  virtual void reject(const std::exception& error) = 0;
};

class FXENGINE_EXPORT IPromiseFactory {
 public:
  virtual ~IPromiseFactory();
  // Throws ScriptingException "Promise not supported by the engine" without a global Promise.
  virtual std::shared_ptr<IPromise> createPromise() = 0;
};

class PromiseFactory;

class FXENGINE_EXPORT NativePromise : public IPromise,
                                      public std::enable_shared_from_this<NativePromise> {
 public:
  enum State : int32_t { kPending = 0, kResolved = 1, kRejected = 2 };

  explicit NativePromise(PromiseFactory* factory);
  ~NativePromise() override;

  std::shared_ptr<IScriptingObject> getScriptObject() override { return scriptObject_; }
  void resolve(ScriptingValue value) override;
  void reject(const std::exception& error) override;

 private:
  friend class PromiseFactory;

  // The callable of the "PromiseHandler" object that the script's constructor calls with its
  // resolve and reject functions.
  ScriptingValue onExecutor(INativeScriptingObject& self, IScriptingObject* thisObject,
                            std::vector<ScriptingValue> arguments);
  // Hands the state set last to the script; an entry whose functions never arrived is dropped.
  void deliver();

  int32_t state_ = kPending;
  PromiseFactory* factory_;
  std::shared_ptr<IScriptingObject> scriptObject_;
  std::shared_ptr<IScriptingObject> resolveFunction_;
  ScriptingValue value_;
  std::shared_ptr<IScriptingObject> rejectFunction_;
  std::optional<std::string> rejection_;
};

class FXENGINE_EXPORT PromiseFactory : public IPromiseFactory {
 public:
  // Installs the then/catch wrapper when the context has a global Promise, else the built-in
  // promise implementation. Requires: the context outlives the factory.
  static std::shared_ptr<PromiseFactory> create(IScriptingContext& context);

  explicit PromiseFactory(IScriptingContext& context);
  ~PromiseFactory() override;

  std::shared_ptr<IPromise> createPromise() override;
  // Delivers every settlement queued so far, each once, in settlement order. A delivery that
  // throws is reported through the context's error handler and the rest still go out;
  // settlements made during delivery wait for the next call.
  void deliverSettled();

  size_t pendingCount() const { return pending_.size(); }

 private:
  friend class NativePromise;

  void queueSettled(std::shared_ptr<NativePromise> promise);

  IScriptingContext* context_;
  std::unordered_set<std::shared_ptr<NativePromise>> pending_;
  std::vector<std::shared_ptr<NativePromise>> queue_;
};

}  // namespace plimo::fx::scripting::api
