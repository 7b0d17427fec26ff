/*
 * Bridges the world tracker and scripts through one shared state block. The update writes the
 * tracker's result and the current view sizes into it; the signals handed to scripts read the
 * transform and the hide flag from it. In the other direction, a script's trackPoint call is
 * scaled with the stored sizes and passed to the tracking service, so it depends on an earlier
 * update having seen a tracked frame.
 */
#include "effects-framework/fx/scripting/modules/worldtracking/WorldTrackingModule.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/GlmVec2.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"
#include "effects-framework/scene/ViewParams.h"

namespace plimo::fx::scripting::api::world_tracking_module {
namespace {

namespace ids = modules::ids;
namespace bind = reflection::binding;
using reflection::TypeSystemPtr;
using reflection::Value;

using Vec2Ref = bind::NativeRef<modules::GlmVec2, ids::kGlmVec2>;

}  // namespace

WorldTrackingModule::WorldTrackingModule(
    versioning::Version version, std::shared_ptr<reactive::ReactiveContext> reactiveContext,
    std::shared_ptr<services::IWorldTrackingService> worldTracker)
    : version_(std::move(version)),
      reactiveContext_(std::move(reactiveContext)),
      worldTracker_(std::move(worldTracker)) {
  // The checks look at the members because the parameters have already been moved from.
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
  PLIMO_CHECK_NOT_NULL(worldTracker_);
}

void WorldTrackingModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  // The point type of "trackPoint" is registered before the class whose method takes it.
  modules::registerGlmVec2(builder);
  reflection::ClassBuilder c(builder, "WorldTracking", ids::kWorldTracking, 0, nullptr);
  reflection::PropertyDef("transform", [](const TypeSystemPtr& ts, void* r) {
    auto& module = *static_cast<WorldTrackingModule*>(r);
    // Reading the property builds a new signal. Its lambda copies the shared pointer to the state
    // and not the module's address, so it can still be evaluated once the module is gone.
    return reflection::wrapTransformSignal(
        ts, reactive::createTransformSignal(
                *module.reactiveContext_, [state = module.state_] { return state->transform; },
                "WorldTrackingTransform")
                .release());
  }).addTo(c);
  reflection::PropertyDef("shouldHideModel", [](const TypeSystemPtr& ts, void* r) {
    auto& module = *static_cast<WorldTrackingModule*>(r);
    return reflection::wrapBoolSignal(
        ts, reactive::createBooleanSignal(
                *module.reactiveContext_, [state = module.state_] { return state->shouldHide; },
                "ShouldHideModel")
                .release());
  }).addTo(c);
  bind::addMethod(c, "trackPoint", [](void* r, Vec2Ref point) {
    static_cast<WorldTrackingModule*>(r)->trackPoint(point->x, point->y);
    return Value(nullptr);
  });
}

std::shared_ptr<IScriptingObject> WorldTrackingModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  return modules::exposeModule(creator, typeSystem, ids::kWorldTracking, this);
}

void WorldTrackingModule::update(IScriptObjectCreator&, const UpdateInput&,
                                 const services::EffectDataSnapshot& snapshot) {
  if (snapshot.worldTracking == nullptr) return;
  const tracking::WorldTrackerRecord& result = snapshot.worldTracking->result.get();
  // Any state but 0 hides the model and returns before the sizes are touched, so trackPoint goes
  // on scaling by those of the last tracked frame.
  if (result.state != 0) {
    state_->shouldHide = true;
    return;
  }
  // Without capture information the preview size stays what the last tracked frame gave.
  if (snapshot.captureInfo) {
    state_->previewWidth = snapshot.captureInfo->previewViewWidth;
    state_->previewHeight = snapshot.captureInfo->previewViewHeight;
  }
  if (snapshot.viewParams != nullptr) {
    state_->outputWidth = static_cast<float>(snapshot.viewParams->outputWidth());
    state_->outputHeight = static_cast<float>(snapshot.viewParams->outputHeight());
  }
  // The 16 floats are taken over in the tracker's own order, without transposing.
  std::memcpy(&state_->transform[0][0], result.transform.data(), sizeof(float) * 16);
  state_->shouldHide = false;
}

void WorldTrackingModule::trackPoint(int32_t x, int32_t y) {
  const State& s = *state_;
  // A zero divisor would give infinity, or NaN for a coordinate of 0, and clamp lets NaN through
  // to the integer cast.
  if (s.previewWidth == 0 || s.previewHeight == 0) return;
  // With a preview 200 wide and an output 400 wide, x = 100 becomes 100 * 400 / 200 = 200.
  const float px = static_cast<float>(x) * s.outputWidth / static_cast<float>(s.previewWidth);
  const float py = static_cast<float>(y) * s.outputHeight / static_cast<float>(s.previewHeight);
  // Scaled up to a wider output, a large point no longer fits an int: it stops at the int's
  // bounds (the upper one is the largest float below 2^31).
  const auto toInt = [](float value) {
    // For example, 2147483647 on a preview 100 wide and an output 1000 wide gives about 2.1e10,
    // which becomes 2147483520.
    return static_cast<int>(std::clamp(value, -2147483648.0f, 2147483520.0f));
  };
  worldTracker_->trackPoint(toInt(px), toInt(py));
}

std::shared_ptr<IModuleFactory> createWorldTrackingModuleFactory(
    versioning::Version version, std::shared_ptr<reactive::ReactiveContext> reactiveContext,
    std::shared_ptr<services::IWorldTrackingService> worldTracker) {
  return std::make_shared<WorldTrackingModuleFactory>(
      std::move(version), std::move(reactiveContext), std::move(worldTracker));
}

}  // namespace plimo::fx::scripting::api::world_tracking_module
