/*
 * Turns the frame's touches into script event streams, either for one scene or planar object or
 * for touches that no object stream took. A script call such as onTap creates a stream with a
 * filter; the module keeps only a weak reference to it, while the event source's closure owns it.
 * On each update the module empties the streams, drops touches that are consumed or outside the
 * safe area, and offers the rest to object streams first and to global streams second. Accepted
 * touches wait in the stream's pending list until the reactive graph calls emit, which converts
 * them to script objects. initialize must come before the first stream is made, since a stream
 * copies the creator and type system at that moment.
 */
#include "effects-framework/fx/scripting/modules/touchgestures/TouchGesturesModule.h"

#include <algorithm>
#include <utility>

#include "effects-framework/SDKVersioning/AREngineChanges.h"
#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/effect/BaseEffect.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/GlmVec2.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"

namespace plimo::fx::scripting::api::touch_gestures_module {

// A Type argument: a string naming a value of the Gesture Type enum.
struct GestureType {
  // Holds the enum's numeric value, already converted from the name, so it compares directly with
  // a touch's getType().
  int32_t value;
};

}  // namespace plimo::fx::scripting::api::touch_gestures_module

namespace plimo::fx::scripting::reflection::binding {

// Lets bound methods declare a GestureType parameter and receive the script's string converted:
// "TAP" arrives as 0, the value registerTypes gives it. The enum must already be registered in the
// type system, or the conversion throws.
template <>
struct Converter<api::touch_gestures_module::GestureType> {
  static api::touch_gestures_module::GestureType convert(const TypeSystemPtr& ts, const Value& v) {
    const std::string name = toStdString(v);
    const EnumDef* type = findEnumDef(ts, modules::ids::kGestureType);
    if (type == nullptr) throw ReflectionError("Enum not defined. Please use EnumBuilder.");
    return {static_cast<int32_t>(type->fromSerialized(name))};
  }
};

}  // namespace plimo::fx::scripting::reflection::binding

namespace plimo::fx::scripting::api::touch_gestures_module {
namespace {

namespace ids = modules::ids;
namespace bind = reflection::binding;
using reflection::TypeSystemPtr;
using reflection::Value;
using SceneObjectRef = bind::NativeRef<model::SceneObjectBase, model::ids::kSceneObjectBase>;
using PlanarObjectRef = bind::NativeRef<model::PlanarObject, model::ids::kPlanarObject>;

// Must equal what Touch::getType() returns for a tap, since offer compares the two directly.
constexpr int32_t kTap = 0;
constexpr char kOldApiWarning[] =
    "You are using old touch gesture APIs.\nPlease consider changing "
    "TG.gesture(TG.Gesture.Type.TAP) to TG.onTap()\nand TG.gestureOn([object], "
    "TG.Gesture.Type.TAP) to TG.onTap([object])";

// The native record of a Gesture: the touch as it stood when the stream emitted it.
struct GestureRecord {
  // Unsigned view coordinates as the touch reports them, with the origin at the top left; the
  // "location" property casts them to signed integers.
  std::pair<uint32_t, uint32_t> location;
  int32_t type;
  int32_t state;
  // Read at emit time, after update has called markConsumed on the touch, and not at the time of
  // the offer.
  bool consumed;
  bool handled;
};

// Accepts a touch only when it is offered without a target, which is how dispatchGlobally offers
// it.
class GlobalGestureFilter : public IGestureFilter {
 public:
  bool accept(const services::Touch&, const std::optional<TouchIdentity>& target) const override {
    return !target.has_value();
  }
  // update looks for kind 1 to decide whether a hit test is worthwhile; global filters must
  // therefore return something else.
  int kind() const override { return 0; }
};

class ObjectGestureFilter : public IGestureFilter {
 public:
  explicit ObjectGestureFilter(TouchIdentity target) : target_(target) {}
  bool accept(const services::Touch&, const std::optional<TouchIdentity>& target) const override {
    return target.has_value() && *target == target_;
  }
  int kind() const override { return 1; }

 private:
  // Used for comparison only; the filter does not keep the object it identifies alive.
  TouchIdentity target_;
};

TouchGesturesModule& moduleOf(void* receiver) {
  return *static_cast<TouchGesturesModule*>(receiver);
}

std::unique_ptr<IGestureFilter> onObject(TouchIdentity target) {
  return std::make_unique<ObjectGestureFilter>(target);
}

}  // namespace

IGestureFilter::~IGestureFilter() = default;

// Builds the lookup from a hit node to the identity of the object it belongs to. The returned
// function holds the effect strongly, so the effect stays alive as long as the function does;
// update keeps it for a single call. Without a current effect the result is empty, and update then
// dispatches nothing.
TouchTargets effectTouchTargets(IViewport& viewport) {
  std::shared_ptr<BaseEffect> effect = viewport.currentEffect();
  if (effect == nullptr) return nullptr;
  return [effect](const tree::Node& node) -> std::optional<TouchIdentity> {
    TouchTarget target = effect->findTouchTarget(&node);
    if (const auto* object = std::get_if<const model::SceneObjectBase*>(&target)) {
      return TouchIdentity(*object);
    }
    // std::get throws if the variant holds neither alternative, so a new kind of target needs its
    // own branch here.
    return TouchIdentity(std::get<std::shared_ptr<model::PlanarObject>>(target).get());
  };
}

// Queues the touch only if both the type and the filter match; the result tells the dispatcher
// whether the touch was taken. The type is tested first, so a stream for another gesture type
// never reaches its filter.
bool GestureStream::offer(const std::shared_ptr<services::Touch>& touch,
                          const std::optional<TouchIdentity>& target) {
  if (touch->getType() != type || !filter->accept(*touch, target)) return false;
  pending.push_back(touch);
  return true;
}

// Converts the pending touches to Gesture objects in arrival order, then empties the list so that
// a second call in the same frame yields nothing. With no pending touches the queue is empty.
reactive::EventQueue GestureStream::emit() {
  reactive::EventQueue queue;
  for (const auto& touch : pending) {
    auto record = std::make_unique<GestureRecord>(
        GestureRecord{touch->getLocation(), touch->getType(), touch->getState(),
                      touch->isConsumed(), touch->isHandled()});
    reflection::ReflectedObj object(typeSystem, ids::kGesture, record.get(), nullptr,
                                    modules::deleteRecord<GestureRecord>,
                                    modules::copyRecord<GestureRecord>);
    // Ownership passes to the reflected object through its deleter. Releasing only after the
    // constructor has returned means that a throw there still frees the record.
    record.release();
    queue.events.emplace_back(object.moveToScript(*creator));
  }
  pending.clear();
  return queue;
}

TouchGesturesModule::TouchGesturesModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                         versioning::Version version,
                                         std::weak_ptr<IViewport> viewport,
                                         platform::ILogger& logger, TouchTargetSource targets)
    : reactiveContext_(std::move(reactiveContext)),
      version_(std::move(version)),
      viewport_(std::move(viewport)),
      logger_(logger),
      targets_(std::move(targets)) {
  // Checks the member, because the parameter has been moved from. The viewport is not checked
  // here: it is held weakly and locked on each update.
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
}

void TouchGesturesModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  {
    reflection::ClassBuilder c(builder, "Gesture", ids::kGesture, 0, nullptr);
    reflection::PropertyDef("type", [](const TypeSystemPtr& ts, void* o) {
      const reflection::EnumDef* type = reflection::findEnumDef(ts, ids::kGestureType);
      if (type == nullptr)
        throw reflection::ReflectionError("Enum not defined. Please use EnumBuilder.");
      // Scripts see the enum's serialized name, so type 0 reads as "TAP".
      return Value(type->toSerialized(static_cast<GestureRecord*>(o)->type));
    }).addTo(c);
    reflection::PropertyDef("location", [](const TypeSystemPtr& ts, void* o) {
      const auto [x, y] = static_cast<GestureRecord*>(o)->location;
      return modules::wrapGlmVec2(ts, {static_cast<int32_t>(x), static_cast<int32_t>(y)});
    }).addTo(c);
  }
  modules::registerGlmVec2(builder);
  reflection::EnumBuilder(builder, ids::kGestureType, ids::kGesture, std::string("Type"))
      .addValue(kTap, "TAP");

  reflection::ClassBuilder c(builder, "TouchGesturesModule", ids::kTouchGesturesModule, 0, nullptr);
  // All three overloads end in addStream with the tap type and differ only in the filter: no
  // argument listens globally, an object argument restricts the stream to that object.
  bind::addOverloads(
      c, "onTap",
      [](void* r) { return moduleOf(r).addStream(std::make_unique<GlobalGestureFilter>(), kTap); },
      [](void* r, SceneObjectRef object) {
        return moduleOf(r).addStream(onObject(TouchIdentity(object.object)), kTap);
      },
      [](void* r, PlanarObjectRef object) {
        return moduleOf(r).addStream(
            onObject(TouchIdentity(static_cast<const model::PlanarObject*>(object.object))), kTap);
      });
  // Everything below is the old API. Whatever must exist in all versions has to be registered
  // above this return.
  if (version_.has<versioning::AREngineChanges::RemoveOldTouchAPI>()) return;
  bind::addMethod(c, "gesture", [](void* r, GestureType type) {
    moduleOf(r).logOldApi();
    return moduleOf(r).addStream(std::make_unique<GlobalGestureFilter>(), type.value);
  });
  bind::addOverloads(
      c, "gestureOn",
      [](void* r, SceneObjectRef object, GestureType type) {
        moduleOf(r).logOldApi();
        return moduleOf(r).addStream(onObject(TouchIdentity(object.object)), type.value);
      },
      [](void* r, PlanarObjectRef object, GestureType type) {
        moduleOf(r).logOldApi();
        return moduleOf(r).addStream(
            onObject(TouchIdentity(static_cast<const model::PlanarObject*>(object.object))),
            type.value);
      });
}

std::shared_ptr<IScriptingObject> TouchGesturesModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  creator_ = &creator;
  // shared_from_this requires that the type system is already owned by a shared_ptr.
  typeSystem_ = typeSystem.shared_from_this();
  return modules::exposeModule(creator, typeSystem, ids::kTouchGesturesModule, this);
}

void TouchGesturesModule::logOldApi() const {
  logger_.log(platform::LogLevel::Info, "%s", kOldApiWarning);
}

// Creates a stream and wraps it as an event source. The closure's capture becomes the stream's
// owner, so when the source goes away the weak entry in streams_ expires and update removes it.
reactive::EventSource TouchGesturesModule::addStream(std::unique_ptr<IGestureFilter> filter,
                                                     int32_t type) {
  auto stream = std::make_shared<GestureStream>(
      GestureStream{creator_, typeSystem_, std::move(filter), type, {}});
  streams_.push_back(stream);
  // Makes update recompute hasObjectFilters_ before it dispatches the next touch.
  streamsChanged_ = true;
  auto emit =
      std::make_shared<reactive::details::EventSourceFunction>([stream] { return stream->emit(); });
  return reactive::EventSource(reactive::details::makeEventSource(
      reactive::createActionEventSource(*reactiveContext_, emit, "GestureStream"), 0));
}

void TouchGesturesModule::update(IScriptObjectCreator&, const UpdateInput&,
                                 const services::EffectDataSnapshot& snapshot) {
  // A stream holds this frame's touches only, whether or not the last tick emitted them.
  for (const auto& weak : streams_) {
    // Runs before the early returns below, so stale touches are dropped even in a frame that
    // brings no touches or has no viewport.
    if (const auto stream = weak.lock()) stream->pending.clear();
  }
  if (!snapshot.touches || !snapshot.captureInfo) return;
  // Copies the list, so the loop works on its own references to the touches.
  const std::vector<std::shared_ptr<services::Touch>> touches = *snapshot.touches;
  const std::shared_ptr<IViewport> viewport = viewport_.lock();
  PLIMO_SOFT_ASSERT(viewport != nullptr);
  if (viewport == nullptr) return;
  const TouchTargets targets = targets_ ? targets_(*viewport) : nullptr;
  PLIMO_SOFT_ASSERT(targets != nullptr);
  if (targets == nullptr) return;

  const size_t before = streams_.size();
  streams_.erase(std::remove_if(streams_.begin(), streams_.end(),
                                [](const std::weak_ptr<GestureStream>& s) { return s.expired(); }),
                 streams_.end());
  // Removing the last object stream must also refresh hasObjectFilters_, or hit tests would go on
  // for nobody.
  if (streams_.size() != before) streamsChanged_ = true;

  const uint32_t width = snapshot.captureInfo->previewViewWidth;
  const uint32_t height = snapshot.captureInfo->previewViewHeight;
  // A preview without size yet has no safe area to test against, nor a scale for hits.
  if (width == 0 || height == 0) return;
  const auto [top, left, bottom, right] = snapshot.captureInfo->safeAreaInsets;
  for (const std::shared_ptr<services::Touch>& touch : touches) {
    if (touch == nullptr || touch->isConsumed()) continue;
    // The bounds are inclusive at the inset edge: with width 1080 and a right inset of 100, x =
    // 980 passes and 981 is skipped. Passing also guarantees y <= height, which dispatchToObjects
    // relies on when it subtracts.
    const auto [x, y] = touch->getLocation();
    // 64-bit sums: insets larger than the preview must not wrap.
    if (x < left || uint64_t{x} + right > width || y < top || uint64_t{y} + bottom > height) {
      continue;
    }
    // The scan is cached across touches and frames and runs only after the stream list has
    // changed, and only once a touch gets this far.
    if (streamsChanged_) {
      hasObjectFilters_ = false;
      for (const auto& weak : streams_) {
        const auto stream = weak.lock();
        if (stream != nullptr && stream->filter->kind() == 1) {
          hasObjectFilters_ = true;
          break;
        }
      }
      streamsChanged_ = false;
    }
    // Object streams come first, and a touch they take never reaches the global ones. Without
    // object streams the hit test is skipped altogether.
    if (hasObjectFilters_ && dispatchToObjects(*viewport, targets, touch, width, height)) {
      touch->markConsumed();
      continue;
    }
    if (dispatchGlobally(touch)) touch->markConsumed();
  }
}

// Walks each hit in the order hitTest returns it, from the hit node up through its parents, so a
// stream on a parent also receives touches on its children. The first stream that accepts ends the
// search, so one touch goes to at most one stream here.
bool TouchGesturesModule::dispatchToObjects(IViewport& viewport, const TouchTargets& targets,
                                            const std::shared_ptr<services::Touch>& touch,
                                            uint32_t width, uint32_t height) {
  const auto [outputWidth, outputHeight] = viewport.outputSize();
  const auto [x, y] = touch->getLocation();
  const float inverseWidth = 1.0f / static_cast<float>(width);
  const float inverseHeight = 1.0f / static_cast<float>(height);
  // Bottom-left origin for the hit test.
  const int px = static_cast<int>(static_cast<float>(static_cast<int32_t>(x)) * inverseWidth *
                                  static_cast<float>(static_cast<int32_t>(outputWidth)));
  // Flips y and scales from preview to output size: with height 1024, y = 256 and output height
  // 512, the result is 768 / 1024 * 512 = 384.
  const int py =
      static_cast<int>(static_cast<float>(static_cast<int32_t>(height - y)) * inverseHeight *
                       static_cast<float>(static_cast<int32_t>(outputHeight)));
  for (const scene::Hit& hit : viewport.hitTest(px, py, nullptr)) {
    for (std::shared_ptr<tree::Node> node = hit.node; node != nullptr; node = node->parent.lock()) {
      const std::optional<TouchIdentity> target = targets(*node);
      for (const auto& weak : streams_) {
        const auto stream = weak.lock();
        if (stream != nullptr && stream->offer(touch, target)) return true;
      }
    }
  }
  return false;
}

// Unlike the object path, this offers the touch to every live stream without stopping, so several
// global listeners can receive the same tap. Object filters refuse it because no target is given.
bool TouchGesturesModule::dispatchGlobally(const std::shared_ptr<services::Touch>& touch) {
  bool taken = false;
  for (const auto& weak : streams_) {
    const auto stream = weak.lock();
    if (stream != nullptr && stream->offer(touch, std::nullopt)) taken = true;
  }
  return taken;
}

std::shared_ptr<IModuleFactory> createTouchGesturesModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::weak_ptr<IViewport> viewport, platform::ILogger& logger, TouchTargetSource targets) {
  return std::make_shared<TouchGesturesModuleFactory>(std::move(reactiveContext),
                                                      std::move(version), std::move(viewport),
                                                      logger, std::move(targets));
}

}  // namespace plimo::fx::scripting::api::touch_gestures_module
