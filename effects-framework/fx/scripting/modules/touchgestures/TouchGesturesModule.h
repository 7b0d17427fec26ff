// The "TouchGestures" script module: event streams of taps on the camera preview, anywhere or on
// one scene or planar object. Once per frame, before the reactive tick, the update offers every
// unconsumed touch inside the preview's safe area to the live streams (through the viewport's
// hit test and a walk up the hit node's parents when some stream is bound to an object) and
// marks what a stream took consumed; the tick then emits each stream's touches as Gestures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/IViewport.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/reactive/Signal.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::model {
class PlanarObject;
}

namespace plimo::fx::scripting::api::touch_gestures_module {

// What a hit node stands for: a scene object (alternative 0) or a planar object (1); equal when
// alternative and object are.
using TouchIdentity = std::variant<const model::SceneObjectBase*, const model::PlanarObject*>;
// The identity of a hit node, if any, in the effect the viewport shows now.
using TouchTargets = std::function<std::optional<TouchIdentity>(const tree::Node& node)>;
// Empty when the viewport shows no effect.
using TouchTargetSource = std::function<TouchTargets(IViewport& viewport)>;
// Over the viewport's current effect and its registry of nodes.
FXENGINE_EXPORT TouchTargets effectTouchTargets(IViewport& viewport);

class FXENGINE_EXPORT IGestureFilter {
 public:
  virtual bool accept(const services::Touch& touch,
                      const std::optional<TouchIdentity>& target) const = 0;
  // 0 global, 1 object.
  virtual int kind() const = 0;
  virtual ~IGestureFilter();
};

// One stream a script asked for; owned by the component that emits it.
struct GestureStream {
  IScriptObjectCreator* creator;
  reflection::TypeSystemPtr typeSystem;
  std::unique_ptr<IGestureFilter> filter;
  int32_t type;
  std::vector<std::shared_ptr<services::Touch>> pending;

  // Takes the touch when its type is the stream's and the filter accepts it.
  bool offer(const std::shared_ptr<services::Touch>& touch,
             const std::optional<TouchIdentity>& target);
  // This tick's Gesture objects, one per pending touch; the pending list is emptied.
  reactive::EventQueue emit();
};

// Requires: used on the rendering thread; the logger outlives the module.
class FXENGINE_EXPORT TouchGesturesModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_".
  TouchGesturesModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                      versioning::Version version, std::weak_ptr<IViewport> viewport,
                      platform::ILogger& logger, TouchTargetSource targets);

  std::string getName() override { return "TouchGestures"; }
  // "gesture" and "gestureOn" only without the RemoveOldTouchAPI change.
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  // Touches from the platform may hold any values. Without a live viewport showing an effect,
  // or before the preview has a size, no touch is dispatched and none is consumed.
  void update(IScriptObjectCreator& creator, const UpdateInput& input,
              const services::EffectDataSnapshot& snapshot) override;

  // A new stream; its event source keeps it alive.
  reactive::EventSource addStream(std::unique_ptr<IGestureFilter> filter, int32_t type);
  void logOldApi() const;

 private:
  bool dispatchToObjects(IViewport& viewport, const TouchTargets& targets,
                         const std::shared_ptr<services::Touch>& touch, uint32_t width,
                         uint32_t height);
  bool dispatchGlobally(const std::shared_ptr<services::Touch>& touch);

  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  std::weak_ptr<IViewport> viewport_;
  platform::ILogger& logger_;
  TouchTargetSource targets_;
  reflection::TypeSystemPtr typeSystem_;
  IScriptObjectCreator* creator_ = nullptr;
  std::vector<std::weak_ptr<GestureStream>> streams_;
  bool hasObjectFilters_ = false;
  bool streamsChanged_ = true;
};

using TouchGesturesModuleFactory =
    modules::ModuleFactory<TouchGesturesModule, std::shared_ptr<reactive::ReactiveContext>,
                           versioning::Version, std::weak_ptr<IViewport>, platform::ILogger&,
                           TouchTargetSource>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createTouchGesturesModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::weak_ptr<IViewport> viewport, platform::ILogger& logger,
    TouchTargetSource targets = effectTouchTargets);

}  // namespace plimo::fx::scripting::api::touch_gestures_module
