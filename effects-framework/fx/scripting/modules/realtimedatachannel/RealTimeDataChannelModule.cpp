/*
 * Connects scripts to a data channel service, outwards by a callable and inwards by a polled
 * string signal. The constructor keeps the service and the reactive context; initialize then
 * creates the signal and returns the script object that carries "send". The "data" getter from
 * registerTypes reads the signal that initialize stored, so it yields a signal only after
 * initialize has run.
 */
#include "effects-framework/fx/scripting/modules/realtimedatachannel/RealTimeDataChannelModule.h"

#include <stdexcept>
#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"
#include "effects-framework/fx/scripting/modules/reactive/ScriptSignals.h"

namespace plimo::fx::scripting::api::real_time_data_channel_module {
namespace {

namespace ids = modules::ids;
using reflection::TypeSystemPtr;
using reflection::Value;

}  // namespace

RealTimeDataChannelModule::RealTimeDataChannelModule(
    versioning::Version version, std::shared_ptr<services::IRealTimeDataChannelService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext)
    : version_(std::move(version)),
      service_(std::move(service)),
      reactiveContext_(std::move(reactiveContext)) {
  // Tests the member, since the parameter of the same meaning has already been moved from.
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
}

// The count is checked before the type: send(5) throws for the type, while send(5, 6) returns
// undefined without looking at either value and sends nothing.
ScriptingValue RealTimeDataChannelModule::send(const std::vector<ScriptingValue>& arguments) {
  if (arguments.empty()) throw std::runtime_error("No arguments");
  if (arguments.size() > 1) return ScriptingValueUndefined();
  const auto* text = std::get_if<std::string>(&arguments[0]);
  if (text == nullptr) throw std::runtime_error("Invalid argument type");
  if (service_ != nullptr) service_->send(*text);
  return ScriptingValueUndefined();
}

void RealTimeDataChannelModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  reflection::ClassBuilder c(builder, "RealTimeDataChannel", ids::kRealTimeDataChannel, 0,
                             nullptr);
  reflection::binding::addGetter(c, "data", [](const TypeSystemPtr& ts, void* receiver) {
    const auto& data = static_cast<RealTimeDataChannelModule*>(receiver)->data();
    PLIMO_SOFT_ASSERT(data.has_value());
    // Before initialize there is no signal to clone, and the script reads null.
    if (!data) return Value(nullptr);
    // Each read hands out a clone, so the script object owns its signal and data_ stays with the
    // module.
    return reflection::wrapStringSignal(ts, (*data)->clone());
  });
}

std::shared_ptr<IScriptingObject> RealTimeDataChannelModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  // Destroys the signal of an earlier initialize before the new one is created; emplace alone
  // would destroy it only after createStringSignal had run.
  data_.reset();
  // The source captures its own shared pointer to the service, so it does not depend on the module
  // staying alive.
  data_.emplace(reactive::createStringSignal(
                    *reactiveContext_,
                    [service = service_] {
                      return service != nullptr ? service->getLatestData() : std::string();
                    },
                    "Data")
                    .release());
  std::shared_ptr<IScriptingObject> object =
      modules::exposeModule(creator, typeSystem, ids::kRealTimeDataChannel, this);
  std::shared_ptr<INativeScriptingObject> send = creator.createNativeObject("send");
  // Captures the plain module pointer, so the module must outlive every call of this function.
  send->setCallable([this](INativeScriptingObject&, IScriptingObject*,
                           std::vector<ScriptingValue> arguments) { return this->send(arguments); });
  object->setProperty("send", std::static_pointer_cast<IScriptingObject>(send));
  return object;
}

std::shared_ptr<IModuleFactory> createRealTimeDataChannelModuleFactory(
    versioning::Version version, std::shared_ptr<services::IRealTimeDataChannelService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext) {
  return std::make_shared<RealTimeDataChannelModuleFactory>(
      std::move(version), std::move(service), std::move(reactiveContext));
}

}  // namespace plimo::fx::scripting::api::real_time_data_channel_module
