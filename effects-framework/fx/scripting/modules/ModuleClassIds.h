// Class ids of the script modules' own classes. They share one type system with the document
// model's classes (fx/model/ClassIds.h), so no id here may equal one of those.
#pragma once

#include "effects-framework/common/reflection/TypeSystem.h"

namespace plimo::fx::scripting::modules::ids {

using ClassId = ::plimo::fx::scripting::reflection::ClassId;

// The Reactive module: its signal, sink and value classes and the module object.
inline constexpr ClassId kBoolSignal = 161;
inline constexpr ClassId kBoolSink = 162;
inline constexpr ClassId kStringSignal = 163;
inline constexpr ClassId kStringSink = 164;
inline constexpr ClassId kScalarSignal = 165;
inline constexpr ClassId kTransformSignal = 167;
inline constexpr ClassId kColorSignal = 169;
inline constexpr ClassId kEventSink = 170;
inline constexpr ClassId kEventSource = 171;
inline constexpr ClassId kHsvaSignal = 172;
inline constexpr ClassId kPointSignal = 173;
inline constexpr ClassId kPixelSizeSignal = 174;
inline constexpr ClassId kInsetsSignal = 175;
inline constexpr ClassId kRgbaSignal = 176;
inline constexpr ClassId kSubscription = 177;
inline constexpr ClassId kBoolValue = 178;
inline constexpr ClassId kDoubleValue = 179;
inline constexpr ClassId kStringValue = 180;
inline constexpr ClassId kReactiveModule = 41;

inline constexpr ClassId kReactiveClassIds[] = {
    kBoolSignal,      kBoolSink,        kStringSignal, kStringSink,    kScalarSignal,
    kTransformSignal, kColorSignal,     kEventSink,    kEventSource,   kHsvaSignal,
    kPointSignal,     kPixelSizeSignal, kInsetsSignal, kRgbaSignal,    kSubscription,
    kBoolValue,       kDoubleValue,     kStringValue,  kReactiveModule};

// Value types declared by properties (the document model's scalar kinds).
inline constexpr ClassId kBoolValueType = 58;
inline constexpr ClassId kDoubleValueType = 60;
inline constexpr ClassId kStringValueType = 210;

}  // namespace plimo::fx::scripting::modules::ids
