#include "effects-framework/fx/scripting/modules/livestreaming/LiveStreamingModule.h"

#include <stdexcept>
#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"
#include "effects-framework/fx/scripting/modules/reactive/ScriptSignals.h"

namespace plimo::fx::scripting::api::live_streaming_module {
namespace {

namespace ids = modules::ids;
namespace bind = reflection::binding;
using reflection::IDynamic;
using reflection::TypeSystemPtr;
using reflection::Value;
using services::ILiveStreamingService;
using services::LiveStreamingCommentAggregationVotesPerUser;

constexpr LiveStreamingCommentAggregationVotesPerUser kCounter =
    services::LiveStreamingVotesPerUserOne;
constexpr LiveStreamingCommentAggregationVotesPerUser kVote =
    services::LiveStreamingVotesPerUserMany;
// The text list is reserved up front; a length this large is refused instead.
constexpr uint32_t kMaxMatchTexts = uint32_t{1} << 30;

// Truncated and saturated: NaN and negative lengths give 0.
uint32_t arrayLength(const Value& length) {
  double value = 0;
  if (const auto* number = std::get_if<double>(&length)) {
    value = *number;
  } else if (const auto* integer = std::get_if<long long>(&length)) {
    value = static_cast<double>(*integer);
  } else {
    throw std::runtime_error("Invalid array");
  }
  if (!(value > 0)) return 0;
  if (value >= 4294967296.0) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

std::vector<std::string> stringsOf(IDynamic& array) {
  const uint32_t length = arrayLength(array.get("length"));
  if (length >= kMaxMatchTexts) throw std::runtime_error("Array contained too many elements");
  std::vector<std::string> texts;
  texts.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    Value element = array.get(std::to_string(i));
    auto* text = std::get_if<std::string>(&element);
    if (text == nullptr) throw std::runtime_error("Array contained non-strings");
    texts.push_back(std::move(*text));
  }
  return texts;
}

std::shared_ptr<reactive::ReactiveContext> checkedContext(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext) {
  PLIMO_CHECK_NOT_NULL(reactiveContext);
  return reactiveContext;
}

LiveStreamingModule& moduleOf(void* receiver) {
  return *static_cast<LiveStreamingModule*>(receiver);
}
CommentsNamespace& commentsOf(void* receiver) { return *static_cast<CommentsNamespace*>(receiver); }
ReactionsNamespace& reactionsOf(void* receiver) {
  return *static_cast<ReactionsNamespace*>(receiver);
}

// The parts stay the module's: their script objects are views.
Value viewOf(const TypeSystemPtr& ts, reflection::ClassId id, void* part) {
  return reflection::shareReflectedObj(reflection::ReflectedObj(ts, id, part));
}

}  // namespace

reactive::EventQueue AggregationQueryAction::operator()() const {
  std::optional<AggregationAnswer> answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    answer.swap(latest_);
  }
  reactive::EventQueue queue;
  if (!answer) return queue;
  std::shared_ptr<IScriptingObject> event = creator_->createObject("Response");
  for (const auto& [key, count] : *answer) event->setProperty(key, static_cast<double>(count));
  queue.events.emplace_back(std::move(event));
  return queue;
}

void AggregationQueryAction::store(const std::map<std::string, int>& answer) {
  AggregationAnswer converted;
  for (const auto& [key, count] : answer) {
    converted.emplace_hint(converted.end(), key, static_cast<uint32_t>(count));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  latest_ = std::move(converted);
}

ILiveStreamingService::AggregationCallback AggregationQueryAction::callbackFor(
    const std::shared_ptr<AggregationQueryAction>& action) {
  return [weak = std::weak_ptr<AggregationQueryAction>(action)](
             std::unique_ptr<std::map<std::string, int>> answer) {
    if (answer == nullptr) return;
    if (const auto live = weak.lock()) live->store(*answer);
  };
}

CommentsNamespace::CommentsNamespace(std::shared_ptr<ILiveStreamingService> service,
                                     std::shared_ptr<reactive::ReactiveContext> reactiveContext)
    : service_(std::move(service)), reactiveContext_(std::move(reactiveContext)) {}

void CommentsNamespace::initialize(IScriptObjectCreator& creator) {
  creator_ = &creator;
  auto action = std::make_shared<reactive::details::EventSourceFunction>([service = service_,
                                                                          creator = &creator] {
    reactive::EventQueue queue;
    if (service == nullptr) return queue;
    const std::shared_ptr<services::LiveStreamingComments> comments = service->takeNewComments();
    if (comments == nullptr) return queue;
    for (const auto& comment : *comments) {
      if (comment == nullptr) continue;
      std::shared_ptr<IScriptingObject> event = creator->createObject("Comment");
      event->setProperty("body", comment->body);
      event->setProperty("timestampInVideoMs",
                         static_cast<double>(static_cast<uint32_t>(comment->timestampInVideoMs)));
      queue.events.emplace_back(std::move(event));
    }
    return queue;
  });
  stream_.emplace(reactive::details::makeEventSource(
      reactive::createActionEventSource(*reactiveContext_, std::move(action), "CommentStream"), 0));
}

SignalPtr CommentsNamespace::stream() const {
  if (!stream_) throw std::logic_error("LiveStreaming comments read before initialize");
  return (*stream_)->clone();
}

CommentsNamespace::Query CommentsNamespace::makeQuery(const char* name) {
  if (creator_ == nullptr) throw std::logic_error("LiveStreaming query before initialize");
  auto action = std::make_shared<AggregationQueryAction>(*creator_);
  // The component owns the action; the service's callback only reaches it weakly.
  SignalPtr signal = reactive::details::makeEventSource(
      reactive::createActionEventSource(*reactiveContext_, action, name), 0);
  return Query{AggregationQueryAction::callbackFor(action), std::move(signal)};
}

SignalPtr CommentsNamespace::startMatch(LiveStreamingCommentAggregationVotesPerUser votesPerUser,
                                        IDynamic& texts, bool flag) {
  const std::vector<std::string> matches = stringsOf(texts);
  Query query = makeQuery("CountSpecificCommentQuery");
  if (service_ != nullptr) {
    service_->sendCountSpecificCommentAggregationQuery(votesPerUser, flag, 1, matches,
                                                       std::move(query.callback));
  }
  return std::move(query.signal);
}

SignalPtr CommentsNamespace::startHashtag(
    LiveStreamingCommentAggregationVotesPerUser votesPerUser) {
  Query query = makeQuery("CountHashtagCommentQuery");
  if (service_ != nullptr) {
    service_->sendCountHashtagCommentAggregationQuery(votesPerUser, false, 0,
                                                      std::move(query.callback));
  }
  return std::move(query.signal);
}

ReactionsNamespace::ReactionsNamespace(const std::shared_ptr<ILiveStreamingService>& service,
                                       reactive::ReactiveContext& reactiveContext) {
  static constexpr const char* kNames[] = {"LikeCount",   "LoveCount", "LaughCount",
                                           "WonderCount", "SadCount",  "AngryCount"};
  for (int kind = 0; kind < 6; ++kind) {
    counts_.push_back(reactive::createScalarSignal(
                          reactiveContext,
                          [service, kind] {
                            return service != nullptr
                                       ? static_cast<double>(service->getReactionCount(kind))
                                       : 0;
                          },
                          kNames[kind])
                          .release());
  }
  counts_.push_back(reactive::createScalarSignal(
                        reactiveContext,
                        [service] {
                          return service != nullptr
                                     ? static_cast<double>(service->getTotalReactionCount())
                                     : 0;
                        },
                        "TotalCount")
                        .release());
}

LiveStreamingModule::LiveStreamingModule(versioning::Version version,
                                         std::shared_ptr<ILiveStreamingService> service,
                                         std::shared_ptr<reactive::ReactiveContext> reactiveContext)
    : version_(std::move(version)),
      service_(std::move(service)),
      reactiveContext_(checkedContext(std::move(reactiveContext))),
      comments_(service_, reactiveContext_),
      reactions_(service_, *reactiveContext_),
      viewerCount_(reactive::createScalarSignal(
                       *reactiveContext_,
                       [service = service_] {
                         return service != nullptr
                                    ? static_cast<double>(service->getConcurrentViewerCount())
                                    : 0;
                       },
                       "ViewerCount")
                       .release()),
      isLive_(reactive::createBooleanSignal(
                  *reactiveContext_,
                  [service = service_] { return service != nullptr && service->isLive(); },
                  "IsLive")
                  .release()) {}

const SignalPtr& LiveStreamingModule::state() const {
  if (!state_) throw std::logic_error("LiveStreaming read before initialize");
  return *state_;
}

void LiveStreamingModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  {
    reflection::ClassBuilder c(builder, "LiveStreamingModule", ids::kLiveStreamingModule, 0,
                               nullptr);
    bind::addGetter(c, "comments", [](const TypeSystemPtr& ts, void* r) {
      return viewOf(ts, ids::kLiveStreamingComments, &moduleOf(r).comments());
    });
    bind::addGetter(c, "reactions", [](const TypeSystemPtr& ts, void* r) {
      return viewOf(ts, ids::kLiveStreamingReactions, &moduleOf(r).reactions());
    });
    bind::addGetter(c, "concurrentViewerCount", [](const TypeSystemPtr& ts, void* r) {
      return reflection::wrapScalarSignal(ts, moduleOf(r).viewerCount()->clone());
    });
    bind::addGetter(c, "isLive", [](const TypeSystemPtr& ts, void* r) {
      return reflection::wrapBoolSignal(ts, moduleOf(r).isLive()->clone());
    });
    bind::addGetter(c, "state", [](const TypeSystemPtr& ts, void* r) {
      return reflection::wrapStringSignal(ts, moduleOf(r).state()->clone());
    });
  }
  {
    reflection::ClassBuilder c(builder, "LiveStreamingComments", ids::kLiveStreamingComments, 0,
                               nullptr);
    bind::addGetter(c, "stream", [](const TypeSystemPtr& ts, void* r) {
      return reflection::wrapEventSource(ts, commentsOf(r).stream());
    });
    bind::addMethod(
        c, "startMatchCounter", [](void* r, std::shared_ptr<IDynamic> texts, bool flag) {
          return reactive::EventSource(commentsOf(r).startMatch(kCounter, *texts, flag));
        });
    bind::addMethod(c, "startMatchVote", [](void* r, std::shared_ptr<IDynamic> texts, bool flag) {
      return reactive::EventSource(commentsOf(r).startMatch(kVote, *texts, flag));
    });
    bind::addMethod(c, "startHashtagCounter", [](void* r) {
      return reactive::EventSource(commentsOf(r).startHashtag(kCounter));
    });
    bind::addMethod(c, "startHashtagVote", [](void* r) {
      return reactive::EventSource(commentsOf(r).startHashtag(kVote));
    });
  }
  {
    reflection::ClassBuilder c(builder, "LiveStreamingReactions", ids::kLiveStreamingReactions, 0,
                               nullptr);
    static constexpr const char* kProperties[] = {"like", "love",  "laugh", "wonder",
                                                  "sad",  "angry", "total"};
    for (size_t index = 0; index < std::size(kProperties); ++index) {
      bind::addGetter(c, kProperties[index], [index](const TypeSystemPtr& ts, void* r) {
        return reflection::wrapScalarSignal(ts, reactionsOf(r).count(index)->clone());
      });
    }
  }
  reflection::EnumBuilder(builder, ids::kLiveStreamingState, 0, std::string("State"))
      .addValue(0, "PRELIVE")
      .addValue(1, "COUNTDOWN")
      .addValue(2, "LIVE");
}

std::shared_ptr<IScriptingObject> LiveStreamingModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  state_.emplace(reactive::createStringSignal(
                     *reactiveContext_,
                     [service = service_, ts = typeSystem.shared_from_this()] {
                       // Nothing feeds the state yet: without a service it stays PRELIVE as well.
                       const int32_t state = service != nullptr ? service->getLiveState() : 0;
                       const reflection::EnumDef* names =
                           reflection::findEnumDef(ts, ids::kLiveStreamingState);
                       if (names == nullptr) {
                         throw reflection::ReflectionError(
                             "Enum not defined. Please use EnumBuilder.");
                       }
                       return names->toSerialized(state);
                     },
                     "State")
                     .release());
  comments_.initialize(creator);
  return modules::exposeModule(creator, typeSystem, ids::kLiveStreamingModule, this);
}

std::shared_ptr<IModuleFactory> createLiveStreamingModuleFactory(
    versioning::Version version, std::shared_ptr<ILiveStreamingService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext) {
  return std::make_shared<LiveStreamingModuleFactory>(std::move(version), std::move(service),
                                                      std::move(reactiveContext));
}

}  // namespace plimo::fx::scripting::api::live_streaming_module
