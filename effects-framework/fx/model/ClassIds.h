// The class ids of the model classes, enumerations and lists in the model type system; the
// numbers are part of the document format's registration and never change.
#pragma once

#include "effects-framework/common/reflection/TypeSystem.h"

namespace plimo::fx::model::ids {

using ClassId = ::plimo::fx::scripting::reflection::ClassId;

// Scalar property kinds.
inline constexpr ClassId kBool = 58;
// Constants are grouped by kind, not sorted by value, and the values have gaps, such as 59 and 63.
// A new id must differ from those in every group, so search the whole list first.
inline constexpr ClassId kDouble = 60;
inline constexpr ClassId kFloat = 61;
// An optional property has its own id instead of a flag on the plain one: a comparison with kBool,
// 58, does not match 62.
inline constexpr ClassId kOptionalBool = 62;
inline constexpr ClassId kOptionalFloat = 64;
inline constexpr ClassId kOptionalDimen = 65;
inline constexpr ClassId kOptionalLayerCullMode = 66;
// There is no fixed offset between a plain id and its optional one: float goes from 61 to 64,
// int64 from 75 down to 68. Name both constants instead of computing one from the other.
inline constexpr ClassId kOptionalInt64 = 68;
inline constexpr ClassId kOptionalFlexAlign = 69;
inline constexpr ClassId kInt32 = 74;
inline constexpr ClassId kInt64 = 75;
// Stands far from the other scalars, so a range test from 58 to 75 would miss it, and would
// wrongly take in kVector3 and kVector4, which are 72 and 73.
inline constexpr ClassId kString = 210;

// Classes.
inline constexpr ClassId kDocument = 100;
// Not interchangeable with kSceneObject, 141, or with kSceneObjectList, 88, despite the similar
// names.
inline constexpr ClassId kSceneObjectBase = 145;
inline constexpr ClassId kScene = 140;
inline constexpr ClassId kSceneObject = 141;
inline constexpr ClassId kPlane = 127;
inline constexpr ClassId kScreenPlane = 146;
inline constexpr ClassId kHighPolyFace = 112;
inline constexpr ClassId kMesh = 123;
inline constexpr ClassId kJoint = 124;
inline constexpr ClassId kSkeleton = 125;
inline constexpr ClassId kBodySkeleton = 80;
inline constexpr ClassId kBodyTracker = 81;
inline constexpr ClassId kFaceTracker = 103;
inline constexpr ClassId kHandTracker = 111;
inline constexpr ClassId kCamera = 108;
inline constexpr ClassId kAudioSource = 77;
inline constexpr ClassId kParticleSystem = 126;
inline constexpr ClassId kTextureBase = 156;
inline constexpr ClassId kImageTexture = 115;
inline constexpr ClassId kColorTexture = 93;
inline constexpr ClassId kSubTexture = 152;
inline constexpr ClassId kSequenceTexture = 151;
inline constexpr ClassId kExternalTexture = 102;
inline constexpr ClassId kDeepLinkTexture = 94;
inline constexpr ClassId kBrushTexture = 82;
inline constexpr ClassId kMaterialBase = 120;
inline constexpr ClassId kDefaultMaterial = 95;
inline constexpr ClassId kColorPaintMaterial = 92;
inline constexpr ClassId kBlendedMaterial = 78;
inline constexpr ClassId kFontBase = 106;
inline constexpr ClassId kLocalFont = 119;
inline constexpr ClassId kExternalFont = 101;
inline constexpr ClassId kPrefabBase = 136;
inline constexpr ClassId kObjPrefab = 137;
inline constexpr ClassId kGltfPrefab = 138;
inline constexpr ClassId kLayer = 116;
inline constexpr ClassId kSound = 148;
inline constexpr ClassId kPlanarObject = 142;
inline constexpr ClassId kPlanarDiv = 99;
inline constexpr ClassId kPlanarImage = 114;
inline constexpr ClassId kPlanarText = 144;
inline constexpr ClassId kPlanarFlexContainer = 104;
inline constexpr ClassId kPlanarFlexItem = 105;
inline constexpr ClassId kSurface = 153;
inline constexpr ClassId kTransform = 158;
inline constexpr ClassId kTransform2d = 159;
inline constexpr ClassId kVisibility = 160;
inline constexpr ClassId kDimen = 97;
// Listed as a class although the name reads like an enumeration; kTextAlignment, 199, and
// kVerticalTextAlignment, 200, are the enumerations.
inline constexpr ClassId kPlanarTextAlignment = 155;
inline constexpr ClassId kScript = 147;
inline constexpr ClassId kPreprocessor = 134;
inline constexpr ClassId kPostprocessor = 135;
inline constexpr ClassId kPassBuffer = 128;
inline constexpr ClassId kShaderParameter = 130;
inline constexpr ClassId kAudioTransform = 195;
inline constexpr ClassId kAudioTransformParameter = 196;
inline constexpr ClassId kSceneParticleEmitterConfig = 197;
inline constexpr ClassId kParticleEmitterInterpolations = 198;
inline constexpr ClassId kExternalAssetDescriptor = 185;
inline constexpr ClassId kDeepLinkAssetDescriptor = 184;
inline constexpr ClassId kVector3 = 72;
inline constexpr ClassId kVector4 = 73;
// The plural names from here to kSurfaces are classes with ids of their own, separate from the
// lists below: kPrefabs is 139 while kPrefabList is 86.
inline constexpr ClassId kPrefabs = 139;
inline constexpr ClassId kTextures = 157;
inline constexpr ClassId kMaterials = 122;
inline constexpr ClassId kLayers = 118;
inline constexpr ClassId kSounds = 149;
inline constexpr ClassId kFonts = 107;
inline constexpr ClassId kSurfaces = 154;

// Lists.
inline constexpr ClassId kMaterialList = 83;
inline constexpr ClassId kLayerList = 84;
inline constexpr ClassId kSoundList = 85;
inline constexpr ClassId kPrefabList = 86;
inline constexpr ClassId kTextureList = 87;
inline constexpr ClassId kSceneObjectList = 88;
inline constexpr ClassId kSubTextureList = 89;
inline constexpr ClassId kPlanarObjectList = 90;
inline constexpr ClassId kFontList = 91;
// Lists do not form one block: this one follows its element class, 128, and the next, 131, follows
// 130. An id that is off by one can therefore be another valid id, and the compiler accepts it
// because all constants share one type.
inline constexpr ClassId kPassBufferList = 129;
inline constexpr ClassId kShaderParameterList = 131;
inline constexpr ClassId kSurfaceList = 212;
inline constexpr ClassId kStringList = 213;
inline constexpr ClassId kAudioTransformList = 214;
inline constexpr ClassId kAudioTransformParameterList = 215;

// Enumerations.
inline constexpr ClassId kDefaultBlendMode = 96;
// Blend modes are two separate enumerations, 96 and 79, so a value's id must match the one its
// property was registered with. The cull modes of materials, 121, and layers, 117, are split the
// same way.
inline constexpr ClassId kBlendedBlendMode = 79;
inline constexpr ClassId kMaterialCullMode = 121;
inline constexpr ClassId kLayerCullMode = 117;
inline constexpr ClassId kDimenUnit = 98;
inline constexpr ClassId kVerticalAlignment = 201;
inline constexpr ClassId kHorizontalAlignment = 202;
inline constexpr ClassId kTextAlignment = 199;
inline constexpr ClassId kVerticalTextAlignment = 200;
// Lies between two planar classes, 142 and 144, so a value's neighbours say nothing about its
// kind.
inline constexpr ClassId kScalingOption = 143;
inline constexpr ClassId kIndicesType = 113;
inline constexpr ClassId kRenderPass = 208;
inline constexpr ClassId kFaceDistortionMode = 209;
inline constexpr ClassId kUpdateSource = 109;
inline constexpr ClassId kWorldTrackerMode = 110;
inline constexpr ClassId kFlexDirection = 206;
inline constexpr ClassId kFlexWrap = 205;
// Differs from kOptionalFlexAlign, 69; a property that may be unset uses that id instead.
inline constexpr ClassId kFlexAlign = 204;
inline constexpr ClassId kJustifyContent = 207;
// Completes a run of three: 130 is the parameter class, 131 its list and 132 this enumeration.
inline constexpr ClassId kShaderParameterType = 132;

}  // namespace plimo::fx::model::ids
