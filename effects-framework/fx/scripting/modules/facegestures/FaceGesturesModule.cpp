/*
 * Builds head and mouth gestures from face tracking: shake and nod as events, turns, leans and an
 * open mouth as boolean signals. Each call from a script checks and reads the options, makes a
 * detector of its own, wraps it in a native component, and connects the face's transform or mouth
 * openness to input 0; output 0 is what the script gets. The head detectors also take the time
 * from the module's clock. The tables hold names and defaults, and registerAll turns each row into
 * a script method with and without options.
 */
#include "effects-framework/fx/scripting/modules/facegestures/FaceGesturesModule.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "effects-framework/SDKVersioning/AREngineChanges.h"
#include "effects-framework/common/Preconditions.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/NativeComponents.h"
#include "effects-framework/fx/scripting/modules/facegestures/HeadMotionDetectors.h"
#include "effects-framework/fx/scripting/modules/facetracking/FaceTrackingModule.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"

namespace plimo::fx::scripting::api::face_gestures_module {
namespace {

namespace ids = modules::ids;
namespace bind = reflection::binding;
namespace detectors = face_gesture_detectors;
using face_tracking_module::FaceRecord;
using reactive::Boolean;
using reactive::EventQueue;
using reactive::Inputs;
using reactive::Outputs;
using reactive::Scalar;
using reactive::TransformMatrix;
using reflection::IDynamic;
using reflection::Value;
using FaceRef = bind::NativeRef<FaceRecord, ids::kFaceObject>;
using Options = std::shared_ptr<IDynamic>;

// One script method that yields events: its name, the component's name and the settings used where
// the options give none. registerAll keeps pointers to the rows, so they need static storage.
struct SwingMethod {
  const char* name;
  const char* component;
  detectors::HeadSwingConfig defaults;
};
const SwingMethod kSwingMethods[] = {
    {"onShake", "ShakeFaceGestureEvent", {detectors::AxisY, detectors::None, 400, 0.25, 3}},
    {"onNod", "NodFaceGestureEvent", {detectors::AxisX, detectors::Up, 500, 0.15, 2}},
};

// As SwingMethod, but for a boolean signal; kind picks the rotation the detector looks for, and
// angle and backlash are defaults.
struct RotationMethod {
  const char* name;
  const char* component;
  int32_t kind;
  double angle;
  double backlash;
};
const RotationMethod kRotationMethods[] = {
    {"isTurnedLeft", "LeftTurnFaceGestureSignal", detectors::LeftTurn, 0.33, 0.03},
    {"isTurnedRight", "RightTurnFaceGestureSignal", detectors::RightTurn, 0.33, 0.03},
    {"isLeanedLeft", "LeftLeanFaceGestureSignal", detectors::LeftLean, 0.25, 0.03},
    {"isLeanedRight", "RightLeanFaceGestureSignal", detectors::RightLean, 0.25, 0.03},
    {"isLeanedForward", "ForwardLeanFaceGestureSignal", detectors::ForwardLean, 0.1, 0.03},
    {"isLeanedBack", "BackwardLeanFaceGestureSignal", detectors::BackwardLean, 0.35, 0.03},
};

// mouthOpen picks one of the two thresholds by SDK version. With the default backlash the mouth
// opens at 0.2 and closes at 0.15, or opens at 0.08 and closes at 0.03.
constexpr double kSensitiveMouthThreshold = 0.2;
constexpr double kClassicMouthThreshold = 0.08;
constexpr double kMouthBacklash = 0.05;

// Every name must be allowed, checked before any value is read.
void checkOptionNames(const Options& options, std::initializer_list<const char*> allowed) {
  // No options object means defaults, so there is nothing to check.
  if (options == nullptr) return;
  // A misspelt name fails here instead of being quietly ignored: "treshold" throws.
  for (const std::string& name : options->keys()) {
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; })) {
      throw std::runtime_error("Invalid name '" + name +
                               "' of a face gesture configuration property");
    }
  }
}

double readNumberOption(const Options& options, const char* name, double fallback) {
  if (options == nullptr) return fallback;
  const Value value = options->get(name);
  // A null value counts as not given. Anything else that is not a double throws, so the string
  // "0.3" is refused and not converted.
  if (std::holds_alternative<std::nullptr_t>(value)) return fallback;
  if (const auto* number = std::get_if<double>(&value)) return *number;
  throw std::runtime_error(std::string("Invalid value type for '") + name +
                           "' face gesture configuration property");
}

// Truncated toward zero; out of range saturates rather than being undefined.
int32_t toInt32(double value) {
  // Only NaN differs from itself. It must be caught first, since clamp would pass it through and
  // converting it to int32_t is undefined.
  if (!(value == value)) return 0;
  // Both bounds are exact as doubles, so the cast cannot overflow: 400.9 gives 400, -2.7 gives -2
  // and 1e12 gives 2147483647.
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

}  // namespace

// A backlash of 0 is allowed and removes the band in which the state is held; a negative one would
// put the closing level above the opening one.
MouthOpenDetector::MouthOpenDetector(double threshold, double backlash)
    : threshold_(threshold), backlash_(backlash) {
  if (backlash < 0) {
    throw std::runtime_error("Invalid value '" + reflection::toString(Value(backlash)) +
                             "' for 'backlash' property: cannot be negative");
  }
}

// Hysteresis: with threshold 0.2 and backlash 0.05, 0.21 opens, 0.17 leaves the state as it was
// and 0.14 closes, so noise around the threshold does not make the signal flicker. NaN fails both
// comparisons and also keeps the state.
bool MouthOpenDetector::update(double openness) {
  if (threshold_ <= openness) {
    open_ = true;
  } else if (openness <= threshold_ - backlash_) {
    open_ = false;
  }
  return open_;
}

// Short-lived helper around a module reference, nested so that it can reach the module's private
// members. The components it makes copy what they need and do not refer back to it.
class FaceGesturesModule::Methods {
 public:
  explicit Methods(FaceGesturesModule& module) : module_(module) {}

  reactive::Signal<Boolean> rotation(const RotationMethod& method, const FaceRecord& face,
                                     const Options& options) const {
    checkOptionNames(options, {"angle", "backlash"});
    const double angle = readNumberOption(options, "angle", method.angle);
    const double backlash = readNumberOption(options, "backlash", method.backlash);
    // Made anew for each call, so two signals on one face do not share state; the shared pointer
    // keeps that state single when the function object is copied.
    auto detector =
        std::make_shared<detectors::HeadRotationSignalGenerator>(method.kind, angle, backlash);
    auto holder = modules::NativeComponent<Inputs<TransformMatrix>, Outputs<Boolean>>::add(
        context(),
        [detector, clock = module_.timeProvider_](const TransformMatrix& transform) {
          return detector->update(clock->now(), transform);
        },
        method.component);
    reactive::details::checkedTransformInput(holder, 0).connect(
        face_tracking_module::faceTransformSignal(face));
    return reactive::Signal<Boolean>(reactive::details::makeBooleanSignal(holder, 0));
  }

  reactive::EventSource swing(const SwingMethod& method, const FaceRecord& face,
                              const Options& options) const {
    checkOptionNames(options, {"angle", "period", "swings"});
    detectors::HeadSwingConfig config = method.defaults;
    // The default survives the trip through double, which holds every int32_t exactly. A
    // fractional option is cut, so swings 2.9 counts as 2.
    config.periodMs = toInt32(readNumberOption(options, "period", config.periodMs));
    config.angle = readNumberOption(options, "angle", config.angle);
    config.swings = toInt32(readNumberOption(options, "swings", config.swings));
    auto detector = std::make_shared<detectors::HeadSwingEventDetector>(config);
    auto holder = modules::NativeComponent<Inputs<TransformMatrix>, Outputs<EventQueue>>::add(
        context(),
        [detector, clock = module_.timeProvider_](const TransformMatrix& transform) {
          EventQueue queue;
          // The event has no payload: a null entry marks that the gesture happened, and an
          // evaluation without one returns an empty queue.
          if (detector->update(clock->now(), transform)) queue.events.emplace_back(nullptr);
          return queue;
        },
        method.component);
    reactive::details::checkedTransformInput(holder, 0).connect(
        face_tracking_module::faceTransformSignal(face));
    return reactive::EventSource(reactive::details::makeEventSource(holder, 0));
  }

  reactive::Signal<Boolean> mouthOpen(const FaceRecord& face, const Options& options) const {
    const double fallback =
        module_.version_.has<versioning::AREngineChanges::SensitiveMouthOpenness>()
            ? kSensitiveMouthThreshold
            : kClassicMouthThreshold;
    // Taken before the options are checked, unlike in the head gestures, so if this throws, an
    // error in the options goes unreported.
    auto openness = face_tracking_module::mouthOpennessSignal(face);
    checkOptionNames(options, {"threshold", "backlash"});
    const double threshold = readNumberOption(options, "threshold", fallback);
    const double backlash = readNumberOption(options, "backlash", kMouthBacklash);
    auto detector = std::make_shared<MouthOpenDetector>(threshold, backlash);
    auto holder = modules::NativeComponent<Inputs<Scalar>, Outputs<Boolean>>::add(
        context(), [detector](double value) { return detector->update(value); },
        "MouthOpenFaceGestureSignal");
    reactive::details::checkedScalarInput(holder, 0).connect(openness);
    return reactive::Signal<Boolean>(reactive::details::makeBooleanSignal(holder, 0));
  }

  // The lambdas capture the row pointer at most and not this, because this object is a temporary
  // in registerTypes; receiver rebuilds the helper around the module at call time.
  void registerAll(reflection::ClassBuilder& c) const {
    for (const SwingMethod& method : kSwingMethods) {
      const SwingMethod* m = &method;
      // The short form passes null options, which selects the row's defaults.
      bind::addOverloads(
          c, method.name,
          [m](void* r, FaceRef face) { return receiver(r).swing(*m, *face, nullptr); },
          [m](void* r, FaceRef face, Options options) {
            return receiver(r).swing(*m, *face, options);
          });
    }
    for (const RotationMethod& method : kRotationMethods) {
      const RotationMethod* m = &method;
      bind::addOverloads(
          c, method.name,
          [m](void* r, FaceRef face) { return receiver(r).rotation(*m, *face, nullptr); },
          [m](void* r, FaceRef face, Options options) {
            return receiver(r).rotation(*m, *face, options);
          });
    }
    bind::addOverloads(
        c, "hasMouthOpen",
        [](void* r, FaceRef face) { return receiver(r).mouthOpen(*face, nullptr); },
        [](void* r, FaceRef face, Options options) {
          return receiver(r).mouthOpen(*face, options);
        });
  }

 private:
  // The module the call was made on; the receiver check has passed.
  static Methods receiver(void* r) { return Methods(*static_cast<FaceGesturesModule*>(r)); }
  reactive::ReactiveContext& context() const { return *module_.reactiveContext_; }

  FaceGesturesModule& module_;
};

FaceGesturesModule::FaceGesturesModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                       versioning::Version version,
                                       std::shared_ptr<platform::TimeProvider> timeProvider)
    : reactiveContext_(std::move(reactiveContext)),
      version_(std::move(version)),
      timeProvider_(std::move(timeProvider)) {
  // The members are tested, the parameters having been moved from; the gesture methods and their
  // components later dereference both without a test.
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
  PLIMO_CHECK_NOT_NULL(timeProvider_);
}

void FaceGesturesModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  reflection::ClassBuilder c(builder, "FaceGestures", ids::kFaceGestures, 0, nullptr);
  Methods(*this).registerAll(c);
}

std::shared_ptr<IScriptingObject> FaceGesturesModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  return modules::exposeModule(creator, typeSystem, ids::kFaceGestures, this);
}

std::shared_ptr<IModuleFactory> createFaceGesturesModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::shared_ptr<platform::TimeProvider> timeProvider) {
  return std::make_shared<FaceGesturesModuleFactory>(std::move(reactiveContext), std::move(version),
                                                     std::move(timeProvider));
}

}  // namespace plimo::fx::scripting::api::face_gestures_module
