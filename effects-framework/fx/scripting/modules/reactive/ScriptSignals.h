// Signals as scripts hold them: the payloads of the Reactive module's signal classes, the wrap
// operations that hand native signals to scripts as reflected objects, and the converters that
// turn script arguments back into signals (plain numbers, bools and strings become constants).
// Every module that gives signals to scripts or takes them from scripts uses these.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/Value.h"
#include "effects-framework/fx/reactive/ColorUpdateComponent.h"
#include "effects-framework/fx/reactive/ReactiveComponentDetails.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"

namespace plimo::fx::scripting::reflection {

// The payload of the single-signal classes: one owned implementation.
using SignalCell = unique_ref<reactive::details::ISignalImpl>;

// Release and move-out functions of the single-signal classes; the moved-from cell keeps an
// empty pointer.
FXENGINE_EXPORT void releaseSignalCell(void* cell);
FXENGINE_EXPORT void* moveSignalCell(void* cell);

// Native signal to script object. Each throws ReflectionError "Class definition not found" when
// the Reactive module's classes are not in the type system.
FXENGINE_EXPORT Value wrapScalarSignal(const TypeSystemPtr& typeSystem, SignalCell signal);
FXENGINE_EXPORT Value wrapBoolSignal(const TypeSystemPtr& typeSystem, SignalCell signal);
FXENGINE_EXPORT Value wrapStringSignal(const TypeSystemPtr& typeSystem, SignalCell signal);
FXENGINE_EXPORT Value wrapEventSource(const TypeSystemPtr& typeSystem, SignalCell signal);
FXENGINE_EXPORT Value wrapTransformSignal(const TypeSystemPtr& typeSystem, SignalCell signal);
FXENGINE_EXPORT Value wrapPointSignal(const TypeSystemPtr& typeSystem,
                                      reactive::details::SignalTriple signal);
FXENGINE_EXPORT Value wrapPixelSizeSignal(const TypeSystemPtr& typeSystem,
                                          reactive::details::SignalPair signal);
FXENGINE_EXPORT Value wrapInsetsSignal(const TypeSystemPtr& typeSystem,
                                       reactive::details::SignalQuad signal);
FXENGINE_EXPORT ReflectedObj wrapRgbaSignal(const TypeSystemPtr& typeSystem,
                                            std::unique_ptr<reactive::RgbaSignal> signal);
FXENGINE_EXPORT ReflectedObj wrapHsvaSignal(const TypeSystemPtr& typeSystem,
                                            std::unique_ptr<reactive::HsvaSignal> signal);
// A ScalarSignal over a clone of a composite's member: the view owns what it reads, so it may
// outlive the composite's script object.
FXENGINE_EXPORT Value wrapScalarMemberView(const TypeSystemPtr& typeSystem,
                                           const SignalCell& member);
FXENGINE_EXPORT Value wrapSubscription(const TypeSystemPtr& typeSystem,
                                       reactive::SubscriptionHandle handle);
// Snapshot values: they never follow later changes.
FXENGINE_EXPORT Value wrapDoubleValue(const TypeSystemPtr& typeSystem, double value);
FXENGINE_EXPORT Value wrapBoolValue(const TypeSystemPtr& typeSystem, bool value);
FXENGINE_EXPORT Value wrapStringValue(const TypeSystemPtr& typeSystem, std::string value);

// Script value to signal: a signal object of the class gives a clone of its signal, a plain
// value a constant. Throw the ReflectionErrors of toNativeObject for a wrong object, and "Type
// mismatch. Expected: double" (bool, string) for a wrong plain value.
FXENGINE_EXPORT SignalCell toScalarSignal(const TypeSystemPtr& typeSystem, const Value& value);
FXENGINE_EXPORT SignalCell toBoolSignal(const TypeSystemPtr& typeSystem, const Value& value);
FXENGINE_EXPORT SignalCell toStringSignal(const TypeSystemPtr& typeSystem, const Value& value);
// Signals that have no constant form: a clone (a copy) of the object's payload.
FXENGINE_EXPORT SignalCell toEventSource(const TypeSystemPtr& typeSystem, const Value& value);
FXENGINE_EXPORT SignalCell toTransformSignal(const TypeSystemPtr& typeSystem, const Value& value);
FXENGINE_EXPORT reactive::details::SignalTriple toPointSignal(const TypeSystemPtr& typeSystem,
                                                              const Value& value);
// RgbaSignal and HsvaSignal objects; the payload stays with the script object.
FXENGINE_EXPORT const reactive::ColorSignal& toColorSignal(const TypeSystemPtr& typeSystem,
                                                           const Value& value);

}  // namespace plimo::fx::scripting::reflection
