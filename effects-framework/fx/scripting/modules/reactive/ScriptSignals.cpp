/*
 * Moves signals and plain values across the border between native code and scripts. Going out, a
 * wrap function puts the native value on the heap and builds a ReflectedObj around the untyped
 * pointer, with a release function and a function that makes a new payload when the value is taken
 * out. Coming back, a converter finds the payload by class id and returns a clone, a copy or, for
 * colours, a reference. Both directions must agree on the exact pointer type behind the void
 * pointer, because the casts here check nothing.
 */
#include "effects-framework/fx/scripting/modules/reactive/ScriptSignals.h"

#include <utility>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/reactive/ConstantSignals.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"

namespace plimo::fx::scripting::reflection {
namespace {

namespace ids = modules::ids;
using reactive::details::SignalPair;
using reactive::details::SignalQuad;
using reactive::details::SignalTriple;

// Payload must be the very type the pointer had when it became void, since delete runs the
// destructor of the type named here.
template <typename Payload>
void releasePayload(void* payload) {
  delete static_cast<Payload*>(payload);
}

// The result is a second heap object; the source object stays allocated in its moved-from state
// and still has to be released.
template <typename Payload>
void* movePayload(void* payload) {
  return new Payload(std::move(*static_cast<Payload*>(payload)));
}

// Serves as the move-out function of payloads that are copied, so the source keeps its value and
// can be taken out again.
template <typename Payload>
void* copyPayload(void* payload) {
  return new Payload(*static_cast<Payload*>(payload));
}

template <typename Composite>
void* moveComposite(void* payload) {
  auto* composite = static_cast<Composite*>(payload);
  return new Composite(std::move(*composite));
}

// Builds a new colour of the concrete class from clones of the four channels, so source and copy
// share no channel object.
template <typename Color>
void* copyColor(void* payload) {
  const auto& color = *static_cast<const reactive::ColorSignal*>(payload);
  reactive::ColorSignal* copy = new Color(color.channel(0)->clone(), color.channel(1)->clone(),
                                          color.channel(2)->clone(), color.channel(3)->clone());
  // Returned as the base pointer, because releaseColor and toColorSignal cast the void pointer
  // back to ColorSignal.
  return copy;
}

void releaseColor(void* payload) { delete static_cast<reactive::ColorSignal*>(payload); }

// Owns the payload until the reflected object does.
template <typename Payload>
Value wrapOwned(const TypeSystemPtr& typeSystem, ClassId classId, std::unique_ptr<Payload> payload,
                ReflectedObj::MoveOutFunc moveOut) {
  // The constructor gets a plain pointer while the unique_ptr still owns the payload: if
  // construction throws, for instance for an unknown class, the unique_ptr frees it.
  ReflectedObj object(typeSystem, classId, payload.get(), nullptr, releasePayload<Payload>,
                      moveOut);
  // Only now does the object own the payload; releasing earlier would leak on a throw, and not
  // releasing at all would delete it twice.
  payload.release();
  return shareReflectedObj(std::move(object));
}

Value wrapCell(const TypeSystemPtr& typeSystem, ClassId classId, SignalCell signal) {
  // Later conversions call clone through this pointer, so an empty cell should not reach a script.
  PLIMO_SOFT_ASSERT(signal.get() != nullptr);
  return wrapOwned(typeSystem, classId, std::make_unique<SignalCell>(std::move(signal)),
                   moveSignalCell);
}

// The reference points into the script object's payload and holds only while that object lives,
// which is why the converters below clone at once.
const SignalCell& cellOf(const TypeSystemPtr& typeSystem, const Value& value, ClassId classId) {
  return *static_cast<const SignalCell*>(detail::toNativeObject(typeSystem, value, classId));
}

template <typename Color>
ReflectedObj wrapColor(const TypeSystemPtr& typeSystem, ClassId classId,
                       std::unique_ptr<Color> signal) {
  // Converted to the base before it turns into a void pointer; going from Color to void and then
  // to ColorSignal would not be a valid round trip.
  reactive::ColorSignal* base = signal.get();
  // The copy function is chosen by the concrete class, so an RgbaSignal is copied as an RgbaSignal
  // although its payload is stored as the base.
  ReflectedObj object(typeSystem, classId, base, nullptr, releaseColor, copyColor<Color>);
  signal.release();
  return object;
}

}  // namespace

void releaseSignalCell(void* cell) { releasePayload<SignalCell>(cell); }

void* moveSignalCell(void* cell) {
  // Catches a second move out of the same cell, which would hand on an empty signal.
  PLIMO_SOFT_ASSERT(static_cast<SignalCell*>(cell)->get() != nullptr);
  return movePayload<SignalCell>(cell);
}

Value wrapScalarSignal(const TypeSystemPtr& typeSystem, SignalCell signal) {
  return wrapCell(typeSystem, ids::kScalarSignal, std::move(signal));
}

Value wrapBoolSignal(const TypeSystemPtr& typeSystem, SignalCell signal) {
  return wrapCell(typeSystem, ids::kBoolSignal, std::move(signal));
}

Value wrapStringSignal(const TypeSystemPtr& typeSystem, SignalCell signal) {
  return wrapCell(typeSystem, ids::kStringSignal, std::move(signal));
}

Value wrapEventSource(const TypeSystemPtr& typeSystem, SignalCell signal) {
  return wrapCell(typeSystem, ids::kEventSource, std::move(signal));
}

Value wrapTransformSignal(const TypeSystemPtr& typeSystem, SignalCell signal) {
  return wrapCell(typeSystem, ids::kTransformSignal, std::move(signal));
}

Value wrapPointSignal(const TypeSystemPtr& typeSystem, SignalTriple signal) {
  return wrapOwned(typeSystem, ids::kPointSignal, std::make_unique<SignalTriple>(std::move(signal)),
                   moveComposite<SignalTriple>);
}

Value wrapPixelSizeSignal(const TypeSystemPtr& typeSystem, SignalPair signal) {
  return wrapOwned(typeSystem, ids::kPixelSizeSignal,
                   std::make_unique<SignalPair>(std::move(signal)), moveComposite<SignalPair>);
}

Value wrapInsetsSignal(const TypeSystemPtr& typeSystem, SignalQuad signal) {
  return wrapOwned(typeSystem, ids::kInsetsSignal, std::make_unique<SignalQuad>(std::move(signal)),
                   moveComposite<SignalQuad>);
}

ReflectedObj wrapRgbaSignal(const TypeSystemPtr& typeSystem,
                            std::unique_ptr<reactive::RgbaSignal> signal) {
  return wrapColor(typeSystem, ids::kRgbaSignal, std::move(signal));
}

ReflectedObj wrapHsvaSignal(const TypeSystemPtr& typeSystem,
                            std::unique_ptr<reactive::HsvaSignal> signal) {
  return wrapColor(typeSystem, ids::kHsvaSignal, std::move(signal));
}

Value wrapScalarMemberView(const TypeSystemPtr& typeSystem, const SignalCell& member) {
  return wrapScalarSignal(typeSystem, member->clone());
}

// The handle is copied when moved out, so the script object keeps a usable handle of its own.
Value wrapSubscription(const TypeSystemPtr& typeSystem, reactive::SubscriptionHandle handle) {
  return wrapOwned(typeSystem, ids::kSubscription,
                   std::make_unique<reactive::SubscriptionHandle>(handle),
                   copyPayload<reactive::SubscriptionHandle>);
}

Value wrapDoubleValue(const TypeSystemPtr& typeSystem, double value) {
  return wrapOwned(typeSystem, ids::kDoubleValue, std::make_unique<double>(value),
                   copyPayload<double>);
}

Value wrapBoolValue(const TypeSystemPtr& typeSystem, bool value) {
  return wrapOwned(typeSystem, ids::kBoolValue, std::make_unique<bool>(value), copyPayload<bool>);
}

Value wrapStringValue(const TypeSystemPtr& typeSystem, std::string value) {
  return wrapOwned(typeSystem, ids::kStringValue, std::make_unique<std::string>(std::move(value)),
                   copyPayload<std::string>);
}

SignalCell toScalarSignal(const TypeSystemPtr& typeSystem, const Value& value) {
  if (std::holds_alternative<std::shared_ptr<IDynamic>>(value)) {
    return cellOf(typeSystem, value, ids::kScalarSignal)->clone();
  }
  return reactive::details::makeConstantScalarSignal(toDouble(value));
}

SignalCell toBoolSignal(const TypeSystemPtr& typeSystem, const Value& value) {
  if (std::holds_alternative<std::shared_ptr<IDynamic>>(value)) {
    return cellOf(typeSystem, value, ids::kBoolSignal)->clone();
  }
  return reactive::details::makeConstantBoolSignal(toBool(value));
}

SignalCell toStringSignal(const TypeSystemPtr& typeSystem, const Value& value) {
  if (std::holds_alternative<std::shared_ptr<IDynamic>>(value)) {
    return cellOf(typeSystem, value, ids::kStringSignal)->clone();
  }
  return reactive::details::makeConstantStringSignal(toStdString(value));
}

// There is no branch for plain values, so a number goes straight to toNativeObject as well.
SignalCell toEventSource(const TypeSystemPtr& typeSystem, const Value& value) {
  return cellOf(typeSystem, value, ids::kEventSource)->clone();
}

SignalCell toTransformSignal(const TypeSystemPtr& typeSystem, const Value& value) {
  return cellOf(typeSystem, value, ids::kTransformSignal)->clone();
}

SignalTriple toPointSignal(const TypeSystemPtr& typeSystem, const Value& value) {
  return static_cast<const SignalTriple*>(
             detail::toNativeObject(typeSystem, value, ids::kPointSignal))
      ->copy();
}

// Looked up under the common colour class id, and the cast fits because wrapColor stored a
// ColorSignal pointer. The reference must not be kept longer than the script object.
const reactive::ColorSignal& toColorSignal(const TypeSystemPtr& typeSystem, const Value& value) {
  return *static_cast<const reactive::ColorSignal*>(
      detail::toNativeObject(typeSystem, value, ids::kColorSignal));
}

}  // namespace plimo::fx::scripting::reflection
