/*
 * Sends HTTP requests for scripts and hands the answers back on later ticks without blocking. A
 * fetch turns its arguments into one request and puts the future into the pending promises, which
 * update polls and toResultObject converts. A stream instead wires a NetworkStreamAction into the
 * reactive graph, and that action keeps and polls its own futures. Both need initialize first: it
 * supplies the promise factory for fetch and the object creator for streams.
 */
#include "effects-framework/fx/scripting/modules/networking/NetworkingModule.h"

#include <stdexcept>
#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/fx/scripting/DynamicConversion.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"
#include "effects-framework/platform/io/LineReader.h"
#include "wemble/json.h"

namespace plimo::fx::scripting::api::networking_module {
namespace {

namespace ids = modules::ids;
namespace bind = reflection::binding;
using services::HTTPRequest;

constexpr char kName[] = "Networking";

NetworkingModule& moduleOf(void* receiver) { return *static_cast<NetworkingModule*>(receiver); }

const std::string* textOf(const ScriptingValue& value) { return std::get_if<std::string>(&value); }

HTTPRequest getRequest(const std::string& url) {
  HTTPRequest request;
  request.method = "GET";
  request.url = url;
  return request;
}

// Reads the options object of fetch into `request`; values of other types keep the defaults.
void readOptions(IScriptingObject& options, HTTPRequest& request) {
  // The value stays in a local because textOf returns a pointer into it; passing the getProperty
  // result straight in would leave the pointer dangling.
  const ScriptingValue method = options.getProperty("method");
  if (const std::string* text = textOf(method)) request.method = *text;
  const ScriptingValue body = options.getProperty("body");
  if (const std::string* text = textOf(body)) request.body = *text;
  if (const auto headers = scriptObjectOf(options.getProperty("headers"))) {
    for (const std::string& name : headers->getPropertyNames()) {
      const ScriptingValue value = headers->getProperty(name);
      const std::string* text = textOf(value);
      // Stricter than method and body: a header value of 5 instead of "5" ends the whole fetch.
      if (text == nullptr) throw std::runtime_error("Invalid header type");
      request.headers.emplace_back(name, *text);
    }
  }
}

}  // namespace

ScriptingValue toResultObject(IScriptObjectCreator& creator, const Answer& answer) {
  // This also serves as the converter of the pending promises, so a null answer becomes an
  // exception here and not a Result without status.
  if (answer == nullptr) throw std::runtime_error("No response");
  std::shared_ptr<IScriptingObject> result = creator.createObject("Result");
  result->setProperty("status", static_cast<double>(answer->statusCode));
  if (answer->content != nullptr) {
    result->setProperty("data", creator.parseJSON(platform::readAll(*answer->content)));
  }
  return result;
}

NetworkStreamAction::NetworkStreamAction(std::shared_ptr<services::IHTTPClientService> service,
                                         IScriptObjectCreator& creator, std::string url)
    : service_(std::move(service)), creator_(&creator), url_(std::move(url)) {}

reactive::EventQueue NetworkStreamAction::operator()(const reactive::EventQueue& input) const {
  if (service_ != nullptr) {
    for (size_t i = 0; i < input.events.size(); ++i) {
      // The event only triggers the request; its value is not used, so three input events in one
      // tick send the same GET three times.
      pending_.push_back(service_->sendRequest(getRequest(url_)));
    }
  }
  reactive::EventQueue output;
  std::vector<std::future<Answer>> waiting;
  for (std::future<Answer>& future : pending_) {
    // Calling wait_for on a future without shared state is undefined, so such an entry is dropped
    // first.
    if (!future.valid()) continue;
    // A zero wait only asks for the state, so the tick never blocks on an answer still under way.
    // With A, B and C pending and only B ready, B is emitted now while A and C move to the waiting
    // list in that order.
    if (future.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) {
      waiting.push_back(std::move(future));
      continue;
    }
    // The try block covers a single future, so one failed request or unparsable body does not keep
    // the remaining answers from being emitted.
    try {
      const Answer answer = future.get();
      if (answer == nullptr) continue;
      if (answer->content == nullptr) {
        output.events.emplace_back(nullptr);
      } else {
        output.events.push_back(dynamicToScriptingValue(
            *creator_, wemble::parseJson(platform::readAll(*answer->content))));
      }
    } catch (const std::exception&) {
      // A stream has no place for a failure: the answer gives no event.
    }
  }
  // Only the unanswered futures survive into the next tick; the consumed ones are destroyed with
  // the local vector.
  pending_.swap(waiting);
  return output;
}

NetworkingModule::NetworkingModule(std::shared_ptr<services::IHTTPClientService> service,
                                   std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                   versioning::Version version, NetworkingOptions options)
    : service_(std::move(service)),
      reactiveContext_(std::move(reactiveContext)),
      version_(std::move(version)),
      options_(std::move(options)),
      pending_(toResultObject) {
  // Checks the member, since the parameter has already been moved from.
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
}

void NetworkingModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  reflection::ClassBuilder c(builder, kName, ids::kNetworking, 0, nullptr);
  // Without options, or with the second flag at 0, the class is registered without methods; fetch
  // is not affected, because initialize sets it on the object itself.
  if (!options_.has_value() || options_->flags[1] == 0) return;
  bind::addMethod(c, "stream", [](void* receiver, reactive::EventSource source, std::string url) {
    return moduleOf(receiver).stream(source, url);
  });
}

std::shared_ptr<IScriptingObject> NetworkingModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory> promiseFactory,
    const reflection::TypeSystem& typeSystem) {
  pending_.setPromiseFactory(std::move(promiseFactory));
  // Kept as a raw pointer and handed to each stream's action, so the creator must outlive this
  // module's use and the ticks of its streams.
  creator_ = &creator;
  std::shared_ptr<IScriptingObject> object =
      modules::exposeModule(creator, typeSystem, ids::kNetworking, this);
  // Set as a plain function, fetch receives the raw argument list and checks count and types
  // itself. The lambda captures a bare this, so the module must still exist whenever a script
  // calls it.
  modules::setFunction(
      creator, *object, "fetch",
      [this](std::vector<ScriptingValue> arguments) -> ScriptingValue { return fetch(arguments); });
  return object;
}

void NetworkingModule::update(IScriptObjectCreator& creator, const UpdateInput&,
                              const services::EffectDataSnapshot&) {
  pending_.poll(creator);
}

std::shared_ptr<IScriptingObject> NetworkingModule::fetch(
    const std::vector<ScriptingValue>& arguments) {
  if (arguments.empty()) throw std::runtime_error("No arguments");
  const std::string* url = textOf(arguments[0]);
  if (url == nullptr) throw std::runtime_error("Invalid argument type");
  HTTPRequest request = getRequest(*url);
  if (arguments.size() == 2) {
    const std::shared_ptr<IScriptingObject> options = scriptObjectOf(arguments[1]);
    // A second argument that is not an object is refused, not treated as absent options.
    if (options == nullptr) throw std::runtime_error("Invalid argument type");
    readOptions(*options, request);
  }
  // The missing service takes the same path as a real request, so the script still gets a promise
  // from fetch and not an exception.
  if (service_ == nullptr) return pending_.add(modules::unavailableServiceAnswer<Answer>(kName));
  return pending_.add(service_->sendRequest(request));
}

reactive::EventSource NetworkingModule::stream(const reactive::EventSource& source,
                                               const std::string& url) {
  // The action needs the creator to build script values from JSON, and the pointer stays null
  // until initialize has run.
  if (creator_ == nullptr) throw std::logic_error("stream before initialize");
  // Each call gets its own action, so two streams of the same url share no pending answers and
  // send their requests independently.
  auto action = std::make_shared<NetworkStreamAction>(service_, *creator_, url);
  std::shared_ptr<reactive::details::ComponentHolder> holder =
      reactive::createActionEventSource(*reactiveContext_, action, "Stream:" + url);
  // Input 0 is connected while the holder is still owned here; the next statement moves it into
  // the returned source.
  reactive::details::checkedEventInput(holder, 0).connect(source.impl());
  return reactive::EventSource(reactive::details::makeEventSource(std::move(holder), 0));
}

std::shared_ptr<IModuleFactory> createNetworkingModuleFactory(
    std::shared_ptr<services::IHTTPClientService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    const NetworkingOptions& options) {
  return std::make_shared<NetworkingModuleFactory>(std::move(service), std::move(reactiveContext),
                                                   std::move(version), options);
}

}  // namespace plimo::fx::scripting::api::networking_module
