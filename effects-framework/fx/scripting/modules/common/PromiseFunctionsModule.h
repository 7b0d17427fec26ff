// A module whose script object is a plain object of functions that each ask the platform
// service one question and return a promise of the answer at once (Identity,
// PageScopedIdentity, Weather). Arguments are ignored; the module's update settles the answers
// that have arrived. Without a service every function still returns a promise, which rejects
// with "<name> service is not available".
#pragma once

#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/common/PendingPromises.h"

namespace plimo::fx::scripting::modules {

template <typename Service, typename Answer>
class PromiseFunctionsModule : public api::IModule {
 public:
  struct Function {
    const char* name;
    std::future<Answer> (Service::*question)();
  };

  // `label` names the script object; `functions` are set on it in their order.
  PromiseFunctionsModule(std::string name, std::string label, std::vector<Function> functions,
                         versioning::Version version, std::shared_ptr<Service> service,
                         typename PendingPromises<Answer>::Converter converter)
      : name_(std::move(name)),
        label_(std::move(label)),
        functions_(std::move(functions)),
        version_(std::move(version)),
        service_(std::move(service)),
        pending_(std::move(converter)) {}

  std::string getName() override { return name_; }
  void registerTypes(reflection::TypeSystemBuilder&) override {}
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<api::IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem&) override {
    pending_.setPromiseFactory(std::move(promiseFactory));
    std::shared_ptr<IScriptingObject> object = creator.createObject(label_);
    for (const Function& function : functions_) {
      setFunction(creator, *object, function.name,
                  [this, question = function.question](std::vector<ScriptingValue>) {
                    return ScriptingValue(ask(question));
                  });
    }
    return object;
  }
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator& creator, const UpdateInput&,
              const services::EffectDataSnapshot&) override {
    pending_.poll(creator);
  }

  // The questions not answered yet.
  size_t pendingCount() const { return pending_.size(); }

 private:
  std::shared_ptr<IScriptingObject> ask(std::future<Answer> (Service::*question)()) {
    if (service_ == nullptr) return pending_.add(unavailableServiceAnswer<Answer>(name_));
    return pending_.add(((*service_).*question)());
  }

  std::string name_;
  std::string label_;
  std::vector<Function> functions_;
  versioning::Version version_;
  std::shared_ptr<Service> service_;
  PendingPromises<Answer> pending_;
};

}  // namespace plimo::fx::scripting::modules
