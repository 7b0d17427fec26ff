// The "HandTracking" script module: two hands of the frame, each with its existence, position
// and rotation in degrees as Scalar signals of one "HandSource" component per hand. The update
// hands the frame's hand-list future to both hands; the tick reads it, waiting for the frame's
// list on the rendering thread.
#pragma once

#include <array>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/EntryFrames.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/tracking/TrackingData.h"

namespace plimo::fx::scripting::api::hand_tracking_module {

inline constexpr size_t kHandCount = 2;

// One hand's source: the frames it reads, and what it shows before any frame had the hand.
struct HandSourceState {
  explicit HandSourceState(size_t handIndex) : frames(handIndex), index(handIndex) {}

  modules::EntryFrames<std::vector<tracking::HandRecord>> frames;
  size_t index = 0;
  // Where a list that failed is reported.
  std::weak_ptr<reactive::ReactiveContext> context;

  // A new frame's list; lists already there are looked at now.
  void push(std::shared_future<std::vector<tracking::HandRecord>> list);
  // Existence, x, y, z, rotation: existence from the newest list that could be read, the rest
  // from the last list that had the hand, whether or not anything read it then. A list whose
  // future holds an error is reported once and counts as no list.
  std::array<float, 5> run();

 private:
  void reportFailure(std::exception_ptr error) const;
};

// Requires: used on the rendering thread.
class FXENGINE_EXPORT HandTrackingModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_".
  HandTrackingModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                     versioning::Version version);

  std::string getName() override { return "HandTracking"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  // A frame without hand data changes nothing.
  void update(IScriptObjectCreator& creator, const UpdateInput& input,
              const services::EffectDataSnapshot& snapshot) override;

  // Throws std::runtime_error "Invalid hand index" outside 0..1.
  std::shared_ptr<reactive::details::ComponentHolder> hand(long long index) const;

 private:
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  std::vector<std::shared_ptr<reactive::details::ComponentHolder>> handComponents_;
  std::vector<std::shared_ptr<HandSourceState>> handSources_;
};

using HandTrackingModuleFactory =
    modules::ModuleFactory<HandTrackingModule, std::shared_ptr<reactive::ReactiveContext>,
                           versioning::Version>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createHandTrackingModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version);

}  // namespace plimo::fx::scripting::api::hand_tracking_module
