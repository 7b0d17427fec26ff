// Class ids that the script-side type systems use for classes of their own. They share the one
// number space of the engine with the model's ids (fx/model/ClassIds.h), which script type
// systems use as they are for the model classes they register again; none of these is a model
// number.
#pragma once

#include "effects-framework/common/reflection/TypeSystem.h"

namespace plimo::fx::scripting::modules::ids {

using ClassId = ::plimo::fx::scripting::reflection::ClassId;

// The legacy faces API, and the global API's live transforms.
inline constexpr ClassId kMatrix = 7;
// Numbers follow no order across the groups: this one holds 7, 16, 216 and 217. A new id therefore
// can't be taken from the last constant of a group; it has to be compared with the whole header
// and with the model's ids.
inline constexpr ClassId kTransformRef = 16;
inline constexpr ClassId kFaceList = 216;
inline constexpr ClassId kFace = 217;

// The Reactive module: its signal, sink and value classes and the module object.
inline constexpr ClassId kBoolSignal = 161;
inline constexpr ClassId kBoolSink = 162;
inline constexpr ClassId kStringSignal = 163;
inline constexpr ClassId kStringSink = 164;
inline constexpr ClassId kScalarSignal = 165;
// 166 and 168, on either side of this id, have no constant in this header. Such a gap doesn't show
// that a number is free, because the model's ids are drawn from the same space.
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
// This id and kDoubleValue are the types ReactiveMaterialsModule declares for its flag and number
// properties, whose getters return wrapped values. They are not interchangeable with
// kBoolValueType (58) and kDoubleValueType (60), which are separate ids.
inline constexpr ClassId kBoolValue = 178;
inline constexpr ClassId kDoubleValue = 179;
inline constexpr ClassId kStringValue = 180;
// The module object lies far from its classes, which run from 161 to 180. A range test over those
// numbers would miss it and would also take in 166 and 168, so code that needs the whole group
// should go through the list below.
inline constexpr ClassId kReactiveModule = 41;

// The list is written out by hand: a new Reactive id has to be added here as well as to kAll,
// since neither array picks up a constant by itself. The array's length follows from its entries,
// so no count needs changing, but an id must be declared above the array that names it.
inline constexpr ClassId kReactiveClassIds[] = {
    kBoolSignal,      kBoolSink,        kStringSignal, kStringSink,    kScalarSignal,
    kTransformSignal, kColorSignal,     kEventSink,    kEventSource,   kHsvaSignal,
    kPointSignal,     kPixelSizeSignal, kInsetsSignal, kRgbaSignal,    kSubscription,
    kBoolValue,       kDoubleValue,     kStringValue,  kReactiveModule};

// The Animation module: samplers, drivers, the sampler factory and wrappers, the module object.
inline constexpr ClassId kSampler = 1;
// Ids in this header start at 1, with kSampler. 0 stays unused because class registrations pass it
// in the base-class position for a class that has no base, as GlmVec2 and MaterialBase do.
inline constexpr ClassId kColorSampler = 2;
inline constexpr ClassId kSamplerFactory = 3;
inline constexpr ClassId kAnimationModule = 8;
inline constexpr ClassId kSequenceSamplerBuilder = 9;
inline constexpr ClassId kSamplerMapWrapper = 10;
inline constexpr ClassId kSignalMapWrapper = 11;
// The drivers continue at 181, right after the Reactive classes, while the rest of the group lies
// between 1 and 11. That lower stretch isn't the group's alone: 5 is kCameraInfo and 7 is kMatrix.
inline constexpr ClassId kDriver = 181;
inline constexpr ClassId kTimeDriver = 182;
inline constexpr ClassId kValueDriver = 183;

// The Scene module's handle classes and its module object.
inline constexpr ClassId kBounds2D = 42;
inline constexpr ClassId kAudioTransformWrapper = 43;
inline constexpr ClassId kAudioTransformParameterWrapper = 44;
inline constexpr ClassId kCameraVisibility = 45;
inline constexpr ClassId kSceneModule = 46;
inline constexpr ClassId kTextAlignmentWrapper = 47;
inline constexpr ClassId kTransformWrapper = 48;
inline constexpr ClassId kTransform2DWrapper = 49;

// The Materials and Textures module objects, and the external textures' state enumeration.
inline constexpr ClassId kMaterialsModule = 40;
// The Materials and Textures module objects, 40 and 50, enclose the ids of other groups: 41 is the
// Reactive module and 42 to 49 belong to the Scene module.
inline constexpr ClassId kTexturesModule = 50;
// 187, 188 and 189 are neighbours from three different groups (kGestureType, this one and
// kInstructionType), so the number after a group's last id can't be assumed to be free.
inline constexpr ClassId kExternalTextureState = 188;

// The service and tracking modules: module objects, the face and hand classes, touch gestures.
inline constexpr ClassId kCameraInfo = 5;
inline constexpr ClassId kDiagnosticsModule = 12;
inline constexpr ClassId kFaceGestures = 13;
inline constexpr ClassId kTouchGesturesModule = 14;
inline constexpr ClassId kRandomModule = 23;
// The face part classes do not form an unbroken run. Counting from kChin (25) to kRightEye (37)
// would also meet 26, which has no constant here, kFaceObject (27) and the module object
// kFaceTrackingModule (34), so parts have to be named one by one.
inline constexpr ClassId kChin = 25;
inline constexpr ClassId kFaceObject = 27;
inline constexpr ClassId kForehead = 28;
inline constexpr ClassId kLeftCheek = 29;
inline constexpr ClassId kLeftEyebrow = 30;
inline constexpr ClassId kLeftEye = 31;
inline constexpr ClassId kMouth = 32;
inline constexpr ClassId kNose = 33;
inline constexpr ClassId kFaceTrackingModule = 34;
inline constexpr ClassId kRightCheek = 35;
inline constexpr ClassId kRightEyebrow = 36;
inline constexpr ClassId kRightEye = 37;
inline constexpr ClassId kHand = 38;
inline constexpr ClassId kHandTrackingModule = 39;
inline constexpr ClassId kTimeModule = 51;
inline constexpr ClassId kWorldTracking = 52;
inline constexpr ClassId kDeviceMotionModule = 56;
inline constexpr ClassId kCameraPosition = 59;
// registerGlmVec2 looks this number up in the builder to tell whether the class is there already,
// which lets several modules ask for it. Another class registered under 70 would make that call
// return without adding GlmVec2.
inline constexpr ClassId kGlmVec2 = 70;
inline constexpr ClassId kGesture = 186;
inline constexpr ClassId kGestureType = 187;

// The locale, networking and current-song module objects.
inline constexpr ClassId kLocale = 21;
inline constexpr ClassId kNetworking = 22;
// 23, between kNetworking and this id, is kRandomModule of the group above.
inline constexpr ClassId kCurrentSong = 24;

// The audio, instruction, effect-linking, live-streaming and data-channel modules: their module
// objects, the live-streaming parts and the two enumerations.
inline constexpr ClassId kInstructionModule = 15;
inline constexpr ClassId kLiveStreamingComments = 17;
inline constexpr ClassId kLiveStreamingModule = 18;
inline constexpr ClassId kLiveStreamingReactions = 19;
inline constexpr ClassId kRealTimeDataChannel = 20;
// The modules of this group lie in two stretches, 15 to 20 and 55 to 57, and each is shared: 16 is
// kTransformRef and 56 is kDeviceMotionModule.
inline constexpr ClassId kAudioModule = 55;
inline constexpr ClassId kInterEffectLinkingModule = 57;
inline constexpr ClassId kInstructionType = 189;
inline constexpr ClassId kLiveStreamingState = 194;

// Value types declared by properties (the document model's scalar kinds).
inline constexpr ClassId kBoolValueType = 58;
// The three value types are 58, 60 and 210; 59 is kCameraPosition. They are not entries of kAll,
// so a loop over that list doesn't visit them.
inline constexpr ClassId kDoubleValueType = 60;
inline constexpr ClassId kStringValueType = 210;

// Every module id above, for the check against the model's numbers.
inline constexpr ClassId kAll[] = {kMatrix,
                                   kTransformRef,
                                   kFaceList,
                                   kFace,
                                   kBoolSignal,
                                   kBoolSink,
                                   kStringSignal,
                                   kStringSink,
                                   kScalarSignal,
                                   kTransformSignal,
                                   kColorSignal,
                                   kEventSink,
                                   kEventSource,
                                   kHsvaSignal,
                                   kPointSignal,
                                   kPixelSizeSignal,
                                   kInsetsSignal,
                                   kRgbaSignal,
                                   kSubscription,
                                   kBoolValue,
                                   kDoubleValue,
                                   kStringValue,
                                   kReactiveModule,
                                   kSampler,
                                   kColorSampler,
                                   kSamplerFactory,
                                   kAnimationModule,
                                   kSequenceSamplerBuilder,
                                   kSamplerMapWrapper,
                                   kSignalMapWrapper,
                                   kDriver,
                                   kTimeDriver,
                                   kValueDriver,
                                   kBounds2D,
                                   kAudioTransformWrapper,
                                   kAudioTransformParameterWrapper,
                                   kCameraVisibility,
                                   kSceneModule,
                                   kTextAlignmentWrapper,
                                   kTransformWrapper,
                                   kTransform2DWrapper,
                                   kMaterialsModule,
                                   kTexturesModule,
                                   kExternalTextureState,
                                   kCameraInfo,
                                   kDiagnosticsModule,
                                   kFaceGestures,
                                   kTouchGesturesModule,
                                   kInstructionModule,
                                   kLiveStreamingComments,
                                   kLiveStreamingModule,
                                   kLiveStreamingReactions,
                                   kRealTimeDataChannel,
                                   kAudioModule,
                                   kInterEffectLinkingModule,
                                   kInstructionType,
                                   kLiveStreamingState,
                                   kRandomModule,
                                   kChin,
                                   kFaceObject,
                                   kForehead,
                                   kLeftCheek,
                                   kLeftEyebrow,
                                   kLeftEye,
                                   kMouth,
                                   kNose,
                                   kFaceTrackingModule,
                                   kRightCheek,
                                   kRightEyebrow,
                                   kRightEye,
                                   kHand,
                                   kHandTrackingModule,
                                   kTimeModule,
                                   kWorldTracking,
                                   kDeviceMotionModule,
                                   kCameraPosition,
                                   kGlmVec2,
                                   kGesture,
                                   kGestureType,
                                   kLocale,
                                   kNetworking,
                                   kCurrentSong};

}  // namespace plimo::fx::scripting::modules::ids
