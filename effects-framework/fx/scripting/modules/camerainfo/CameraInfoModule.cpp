/*
 * Gives scripts live signals for the camera's position, recording state, safe-area insets and
 * preview size, plus an event for captured photos. Service callbacks write into one mutex-guarded
 * block that the listener shares with the signal functions, which copy values out when they run.
 * Photo events are queued and drained instead of copied. initialize creates and registers the
 * listener, and the property getters set up by registerTypes find it through the receiver pointer,
 * so reading a property earlier throws.
 */
#include "effects-framework/fx/scripting/modules/camerainfo/CameraInfoModule.h"

#include <exception>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/NativeComponents.h"
#include "effects-framework/fx/scripting/modules/reactive/ScriptSignals.h"

namespace plimo::fx::scripting::api::camera_info_module {
namespace {

namespace ids = modules::ids;
using reactive::Inputs;
using reactive::Outputs;
using reactive::Scalar;
using reflection::TypeSystemPtr;

// Must equal the highest case in positionName. Raised without a new case, it would let a nameless
// value into namedPosition, and the final positionName call in positionSignal would throw outside
// its try. Left behind after a new case, the signal would keep showing the previous name.
constexpr uint8_t kLastNamedPosition = 2;

const char* positionName(uint8_t position) {
  switch (position) {
    case 0:
      return "UNSPECIFIED";
    case 1:
      return "FRONT";
    case 2:
      return "BACK";
  }
  // positionSignal depends on this throw to recognise a position without a name, so a default
  // string here would end its reporting.
  throw std::runtime_error("unhandled value");
}

// A static_cast from void* is valid only if the pointer started as this very type; the receiver is
// the `this` that initialize passes to exposeModule.
CameraInfoModule& moduleOf(void* receiver) { return *static_cast<CameraInfoModule*>(receiver); }

// Properties read after initialize only: scripts reach the module object through it.
const std::shared_ptr<CameraInfoListener>& listenerOf(void* receiver) {
  // The reference points at the module's own field, which initialize replaces, so callers use it
  // at once and do not store it.
  const auto& listener = moduleOf(receiver).listener();
  if (listener == nullptr) throw std::logic_error("CameraInfo read before initialize");
  return listener;
}

}  // namespace

CameraInfoListener::CameraInfoListener(reactive::ReactiveContext& context,
                                       services::CameraPosition position) {
  // No lock is needed yet: guarded_ was created with this object and no other thread can reach it.
  guarded_->state.position = static_cast<uint8_t>(position);
  // An unknown starting position, say 7, leaves namedPosition at its default 0, so the signal
  // starts as "UNSPECIFIED".
  if (guarded_->state.position <= kLastNamedPosition) {
    guarded_->state.namedPosition = guarded_->state.position;
  }
  // The source holds the values weakly: the values hold the source's signal.
  std::weak_ptr<Guarded> weak = guarded_;
  // Null until this assignment, and stillCaptureSignal() dereferences it without a test, so the
  // constructor has to fill it.
  guarded_->stillCaptureSignal =
      std::make_unique<SignalPtr>(reactive::createEventSource(
                                      context,
                                      [weak] {
                                        reactive::EventQueue taken;
                                        // Yields an empty queue once the values are gone. They can
                                        // outlive the listener, because the other signals hold
                                        // them strongly. The lock sits in the inner scope, so the
                                        // mutex is released before this reference, possibly the
                                        // last one, is dropped.
                                        if (const auto guarded = weak.lock()) {
                                          std::lock_guard<std::mutex> lock(guarded->mutex);
                                          // The swap takes the whole queue and leaves an empty
                                          // one, so an event is delivered once: two photos since
                                          // the last run come out together, and the next run finds
                                          // none.
                                          taken.events.swap(guarded->state.stillCaptures.events);
                                        }
                                        return taken;
                                      },
                                      "EventEmitter")
                                      .release());
}

void CameraInfoListener::onCaptureInfo(const services::CaptureInfo& info) {
  std::lock_guard<std::mutex> lock(guarded_->mutex);
  State& state = guarded_->state;
  state.position = static_cast<uint8_t>(info.captureDevicePosition);
  // For positions 1, 7, 2 arriving in turn, namedPosition becomes 1, stays 1, then becomes 2.
  if (state.position <= kLastNamedPosition) state.namedPosition = state.position;
  state.insets = info.safeAreaInsets;
  state.previewWidth = info.previewViewWidth;
  state.previewHeight = info.previewViewHeight;
}

void CameraInfoListener::onStartRecording() {
  std::lock_guard<std::mutex> lock(guarded_->mutex);
  guarded_->state.isRecording = true;
}

void CameraInfoListener::onStopRecording() {
  std::lock_guard<std::mutex> lock(guarded_->mutex);
  guarded_->state.isRecording = false;
}

void CameraInfoListener::onCapturePhoto() {
  std::lock_guard<std::mutex> lock(guarded_->mutex);
  // Queued, not flagged, so that several photos between two ticks are not merged into one. The
  // event has no payload.
  guarded_->state.stillCaptures.events.emplace_back(nullptr);
}

// Takes the mutex itself, and std::mutex is not recursive, so a caller must not already hold it.
CameraInfoListener::State CameraInfoListener::Guarded::read() {
  std::lock_guard<std::mutex> lock(mutex);
  // Copied field by field to leave the photo queue out. A field added to State must be added here
  // too, or signals will see its default value.
  State copy;
  copy.isRecording = state.isRecording;
  copy.position = state.position;
  copy.namedPosition = state.namedPosition;
  copy.insets = state.insets;
  copy.previewWidth = state.previewWidth;
  copy.previewHeight = state.previewHeight;
  return copy;
}

// Clones share a single source. Separate sources would compete for the queue, since the first to
// run empties it for the others.
SignalPtr CameraInfoListener::stillCaptureSignal() {
  std::lock_guard<std::mutex> lock(guarded_->mutex);
  return (*guarded_->stillCaptureSignal)->clone();
}

// The function keeps a plain pointer to the context, which must therefore outlive the signal.
SignalPtr CameraInfoListener::positionSignal(reactive::ReactiveContext& context) const {
  // An unknown position is reported once and keeps the name of the last update that had one,
  // read or not; the name follows again once a known position arrives.
  return reactive::createStringSignal(
             context,
             [values = guarded_, context = &context]() {
               const State state = values->read();
               try {
                 // Called only for its exception; the returned name is discarded.
                 positionName(state.position);
                 // Clearing the mark lets the same unknown position be reported again after a
                 // known one. Positions 7, 7, 1, 7 seen on successive runs give two reports, at
                 // the first and the last 7.
                 values->reportedPosition = -1;
               } catch (...) {
                 // The exchange stores the new position and compares the old mark with it. The
                 // mark is an int, so -1 can never equal a uint8_t position.
                 if (std::exchange(values->reportedPosition, state.position) != state.position) {
                   context->reportFailedInput(values.get(), std::current_exception());
                 }
               }
               // Cannot throw, because namedPosition is only ever 0 or a value that passed the
               // kLastNamedPosition test.
               return std::string(positionName(state.namedPosition));
             },
             "CaptureDevice")
      .release();
}

SignalPtr CameraInfoListener::recordingSignal(reactive::ReactiveContext& context) const {
  return reactive::createBooleanSignal(
             context, [values = guarded_] { return values->read().isRecording; }, "IsRecording")
      .release();
}

reactive::details::SignalQuad CameraInfoListener::insetsSignal(
    reactive::ReactiveContext& context) const {
  // One component with four outputs, so a single read supplies all four insets and they come from
  // the same update.
  auto holder = modules::NativeComponent<Inputs<>, Outputs<Scalar, Scalar, Scalar, Scalar>>::add(
      context,
      [values = guarded_] {
        const auto insets = values->read().insets;
        return std::make_tuple(static_cast<double>(insets[0]), static_cast<double>(insets[1]),
                               static_cast<double>(insets[2]), static_cast<double>(insets[3]));
      },
      "SafeArea");
  // The index selects the tuple element, so the order here must match the tuple: insets {40, 0,
  // 20, 0} give top 40 and bottom 20.
  return {reactive::details::makeScalarSignal(holder, 0),
          reactive::details::makeScalarSignal(holder, 1),
          reactive::details::makeScalarSignal(holder, 2),
          reactive::details::makeScalarSignal(holder, 3)};
}

reactive::details::SignalPair CameraInfoListener::previewSizeSignal(
    reactive::ReactiveContext& context) const {
  return {
      reactive::createScalarSignal(
          context, [values = guarded_] { return static_cast<double>(values->read().previewWidth); },
          "PixelPreviewSizeWidth")
          .release(),
      reactive::createScalarSignal(
          context,
          [values = guarded_] { return static_cast<double>(values->read().previewHeight); },
          "PixelPreviewSizeHeight")
          .release()};
}

CameraInfoModule::CameraInfoModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                   versioning::Version version,
                                   std::shared_ptr<services::ICaptureEventService> service)
    : reactiveContext_(std::move(reactiveContext)),
      version_(std::move(version)),
      service_(std::move(service)) {
  // The checks look at the members because the parameters have already been moved from and are
  // null by now.
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
  PLIMO_CHECK_NOT_NULL(service_);
}

CameraInfoModule::~CameraInfoModule() { unregister(); }

void CameraInfoModule::unregister() {
  // listener_ is null until initialize has run, so destroying a module that was never initialised
  // does not touch the service.
  if (listener_ != nullptr) service_->removeListener(listener_);
}

// The getters capture nothing and work from the receiver alone. Apart from the photo event,
// reading a property builds new components.
void CameraInfoModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  reflection::ClassBuilder c(builder, "CameraInfo", ids::kCameraInfo, 0, nullptr);
  reflection::PropertyDef("onAfterCaptureStillImage", [](const TypeSystemPtr& ts, void* r) {
    return reflection::wrapEventSource(ts, listenerOf(r)->stillCaptureSignal());
  }).addTo(c);
  reflection::PropertyDef("captureDevicePosition", [](const TypeSystemPtr& ts, void* r) {
    return reflection::wrapStringSignal(
        ts, listenerOf(r)->positionSignal(*moduleOf(r).reactiveContext_));
  }).addTo(c);
  reflection::PropertyDef("isRecordingVideo", [](const TypeSystemPtr& ts, void* r) {
    return reflection::wrapBoolSignal(
        ts, listenerOf(r)->recordingSignal(*moduleOf(r).reactiveContext_));
  }).addTo(c);
  reflection::PropertyDef("effectSafeAreaInsets", [](const TypeSystemPtr& ts, void* r) {
    return reflection::wrapInsetsSignal(ts,
                                        listenerOf(r)->insetsSignal(*moduleOf(r).reactiveContext_));
  }).addTo(c);
  reflection::PropertyDef("previewSize", [](const TypeSystemPtr& ts, void* r) {
    return reflection::wrapPixelSizeSignal(
        ts, listenerOf(r)->previewSizeSignal(*moduleOf(r).reactiveContext_));
  }).addTo(c);
  // These values and names repeat positionName by hand and must change together with it.
  reflection::EnumBuilder(builder, ids::kCameraPosition, 0, std::string("CameraPosition"))
      .addValue(0, "UNSPECIFIED")
      .addValue(1, "FRONT")
      .addValue(2, "BACK");
}

std::shared_ptr<IScriptingObject> CameraInfoModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  std::shared_ptr<services::CaptureInfoSource> source = service_->getCaptureInfoSource();
  // Seeds the listener so that the position signal has a value before the first onCaptureInfo;
  // without a source it starts as UNSPECIFIED.
  const services::CameraPosition position = source != nullptr
                                                ? source->getCaptureInfo().captureDevicePosition
                                                : services::CameraPosition::UNSPECIFIED;
  // Must come before listener_ is replaced: unregister removes whatever listener_ points to, so
  // after the assignment a repeated initialize would leave the old listener registered.
  unregister();
  listener_ = std::make_shared<CameraInfoListener>(*reactiveContext_, position);
  service_->addListener(listener_);
  return modules::exposeModule(creator, typeSystem, ids::kCameraInfo, this);
}

std::shared_ptr<IModuleFactory> createCameraInfoModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::shared_ptr<services::ICaptureEventService> service) {
  return std::make_shared<CameraInfoModuleFactory>(std::move(reactiveContext), std::move(version),
                                                   std::move(service));
}

}  // namespace plimo::fx::scripting::api::camera_info_module
