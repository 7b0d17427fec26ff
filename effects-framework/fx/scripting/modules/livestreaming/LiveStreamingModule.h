// The "LiveStreaming" script module: the viewer count, live flag, state, reaction counts and
// comment stream of a live broadcast as signals and events, and comment aggregation queries
// whose answers arrive as events. Every value is read from the service in the reactive tick;
// only the queries' answers come from another thread, and each query keeps its latest answer
// under its own mutex until the next tick emits it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/services/ILiveStreamingService.h"

namespace plimo::fx::scripting::api::live_streaming_module {

using SignalPtr = unique_ref<reactive::details::ISignalImpl>;
using AggregationAnswer = std::map<std::string, uint32_t>;

// The action of one query's event source: emits the latest answer, once, in the first tick after
// it arrived. `store` may run on any thread; the rest on the rendering thread.
class FXENGINE_EXPORT AggregationQueryAction : public reactive::details::EventSourceFunction {
 public:
  // The events are made with `creator`, which must outlive the context's ticks.
  explicit AggregationQueryAction(IScriptObjectCreator& creator) : creator_(&creator) {}

  reactive::EventQueue operator()() const override;
  // Replaces an answer not yet emitted. The platform's counts are unsigned.
  void store(const std::map<std::string, int>& answer);
  // The service's completion callback: reaches the action weakly, so an answer that arrives
  // after the action is gone is dropped.
  static services::ILiveStreamingService::AggregationCallback callbackFor(
      const std::shared_ptr<AggregationQueryAction>& action);

 private:
  IScriptObjectCreator* creator_;
  mutable std::mutex mutex_;
  mutable std::optional<AggregationAnswer> latest_;
};

// The module's "comments" part (script class LiveStreamingComments).
class FXENGINE_EXPORT CommentsNamespace {
 public:
  CommentsNamespace(std::shared_ptr<services::ILiveStreamingService> service,
                    std::shared_ptr<reactive::ReactiveContext> reactiveContext);

  // Makes the comment stream ("CommentStream").
  void initialize(IScriptObjectCreator& creator);
  // A clone of the stream; requires initialize.
  SignalPtr stream() const;
  // Each call makes a new query source and sends the query; without a service nothing is sent
  // and the source never fires. The match texts are read from the script array `texts`.
  SignalPtr startMatch(services::LiveStreamingCommentAggregationVotesPerUser votesPerUser,
                       reflection::IDynamic& texts, bool flag);
  SignalPtr startHashtag(services::LiveStreamingCommentAggregationVotesPerUser votesPerUser);

 private:
  struct Query {
    services::ILiveStreamingService::AggregationCallback callback;
    SignalPtr signal;
  };
  Query makeQuery(const char* name);

  std::shared_ptr<services::ILiveStreamingService> service_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  IScriptObjectCreator* creator_ = nullptr;
  std::optional<SignalPtr> stream_;
};

// The module's "reactions" part (script class LiveStreamingReactions): like, love, laugh, wonder,
// sad and angry counts, then the total.
class FXENGINE_EXPORT ReactionsNamespace {
 public:
  // Makes the seven count sources.
  ReactionsNamespace(const std::shared_ptr<services::ILiveStreamingService>& service,
                     reactive::ReactiveContext& reactiveContext);

  // 0..5 for the kinds, 6 for the total.
  const SignalPtr& count(size_t index) const { return counts_[index]; }

 private:
  std::vector<SignalPtr> counts_;
};

// Without a service the signals keep their start values (0, false, "PRELIVE"), the stream stays
// empty and queries are dropped.
class FXENGINE_EXPORT LiveStreamingModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_".
  LiveStreamingModule(versioning::Version version,
                      std::shared_ptr<services::ILiveStreamingService> service,
                      std::shared_ptr<reactive::ReactiveContext> reactiveContext);

  std::string getName() override { return "LiveStreaming"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

  CommentsNamespace& comments() { return comments_; }
  ReactionsNamespace& reactions() { return reactions_; }
  const SignalPtr& viewerCount() const { return viewerCount_; }
  const SignalPtr& isLive() const { return isLive_; }
  // Requires initialize.
  const SignalPtr& state() const;

 private:
  versioning::Version version_;
  std::shared_ptr<services::ILiveStreamingService> service_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  CommentsNamespace comments_;
  ReactionsNamespace reactions_;
  SignalPtr viewerCount_;
  SignalPtr isLive_;
  std::optional<SignalPtr> state_;
};

using LiveStreamingModuleFactory =
    modules::ModuleFactory<LiveStreamingModule, versioning::Version,
                           std::shared_ptr<services::ILiveStreamingService>,
                           std::shared_ptr<reactive::ReactiveContext>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createLiveStreamingModuleFactory(
    versioning::Version version, std::shared_ptr<services::ILiveStreamingService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext);

}  // namespace plimo::fx::scripting::api::live_streaming_module
