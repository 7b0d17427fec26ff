// The property template of the model type system: addProperty binds a property to one member
// and reads the member's kind from its type (bools, numbers, strings, enumerations, optionals,
// embedded model objects, the string list), with the value-type ids and the conversions the
// document reader and scripts see. Setters convert first and store last, so a failed conversion
// leaves the member (and an optional's flag) unchanged; a set to the stored value reports no
// change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <wemble/Optional.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/ReflectedModel.h"

namespace plimo::fx::model {

using scripting::reflection::ClassId;
using scripting::reflection::TypeSystemPtr;
using scripting::reflection::Value;

// "ClassId[" + the id in unsigned decimal + "]".
FXENGINE_EXPORT std::string classIdText(ClassId id);

// The scalar conversions of the setters: the reflection layer's typed reads.
inline bool boolFromValue(const Value& value) { return scripting::reflection::toBool(value); }
inline double doubleFromValue(const Value& value) { return scripting::reflection::toDouble(value); }
inline float floatFromValue(const Value& value) { return scripting::reflection::toFloat(value); }
inline int32_t int32FromValue(const Value& value) { return scripting::reflection::toInt(value); }
inline int64_t int64FromValue(const Value& value) { return scripting::reflection::toInt64(value); }
inline std::string stringFromValue(const Value& value) {
  return scripting::reflection::toStdString(value);
}

// The serialized name of an enumeration value, and back. Both throw ReflectionError "Enum not
// defined. Please use EnumBuilder." when the type system lacks the enumeration (before looking
// at the value), and "Value not defined for this enum. Please check your EnumBuilder." for an
// unknown value or name; a value that is not a string is "Type mismatch. Expected: string".
FXENGINE_EXPORT Value enumToValue(const TypeSystemPtr& typeSystem, ClassId enumId, long long value);
FXENGINE_EXPORT long long enumFromValue(const TypeSystemPtr& typeSystem, ClassId enumId,
                                        const Value& value);

// A view of a member as a reflected object of its class, with the class's move-out function.
template <typename T>
Value memberView(const TypeSystemPtr& typeSystem, ClassId id, T& member) {
  return Value(scripting::reflection::shareReflectedObj(
      scripting::reflection::ReflectedObj(typeSystem, id, &member, nullptr, nullptr, &moveOut<T>)));
}

// A new owning reflected "dimen" holding a copy.
FXENGINE_EXPORT Value dimenCopy(const TypeSystemPtr& typeSystem, const Dimen& dimen);

// The byte offset of a member in its class (the Itanium C++ ABI, which ARM follows too, holds a
// data member pointer as that offset): the change code of its property.
template <typename M, typename C>
int32_t memberOffset(M C::*member) {
  static_assert(sizeof(member) == sizeof(std::ptrdiff_t));
  std::ptrdiff_t offset = 0;
  std::memcpy(&offset, &member, sizeof(offset));
  return static_cast<int32_t>(offset);
}

namespace detail {

enum class Kind { Scalar, Enum, OptionalScalar, OptionalEnum, OptionalDimen, Object, StringList };

// The kind and value-type id of each member type the model registers.
template <typename T>
struct MemberType;

#define PLIMO_MODEL_MEMBER_TYPE(Type, KindName, Id) \
  template <>                                       \
  struct MemberType<Type> {                         \
    static constexpr Kind kind = Kind::KindName;    \
    static constexpr ClassId id = Id;               \
  };

PLIMO_MODEL_MEMBER_TYPE(bool, Scalar, ids::kBool)
PLIMO_MODEL_MEMBER_TYPE(double, Scalar, ids::kDouble)
PLIMO_MODEL_MEMBER_TYPE(float, Scalar, ids::kFloat)
PLIMO_MODEL_MEMBER_TYPE(int32_t, Scalar, ids::kInt32)
PLIMO_MODEL_MEMBER_TYPE(int64_t, Scalar, ids::kInt64)
PLIMO_MODEL_MEMBER_TYPE(std::string, Scalar, ids::kString)
PLIMO_MODEL_MEMBER_TYPE(wemble::Optional<bool>, OptionalScalar, ids::kOptionalBool)
PLIMO_MODEL_MEMBER_TYPE(wemble::Optional<float>, OptionalScalar, ids::kOptionalFloat)
PLIMO_MODEL_MEMBER_TYPE(wemble::Optional<int64_t>, OptionalScalar, ids::kOptionalInt64)
PLIMO_MODEL_MEMBER_TYPE(wemble::Optional<Dimen>, OptionalDimen, ids::kOptionalDimen)
PLIMO_MODEL_MEMBER_TYPE(wemble::Optional<Layer::CullMode>, OptionalEnum,
                        ids::kOptionalLayerCullMode)
PLIMO_MODEL_MEMBER_TYPE(wemble::Optional<FlexAlign>, OptionalEnum, ids::kOptionalFlexAlign)
PLIMO_MODEL_MEMBER_TYPE(std::vector<std::string>, StringList, ids::kStringList)

PLIMO_MODEL_MEMBER_TYPE(Camera::UpdateSource, Enum, ids::kUpdateSource)
PLIMO_MODEL_MEMBER_TYPE(Camera::WorldTrackerMode, Enum, ids::kWorldTrackerMode)
PLIMO_MODEL_MEMBER_TYPE(DefaultMaterial::BlendMode, Enum, ids::kDefaultBlendMode)
PLIMO_MODEL_MEMBER_TYPE(BlendedMaterial::BlendMode, Enum, ids::kBlendedBlendMode)
PLIMO_MODEL_MEMBER_TYPE(Dimen::Unit, Enum, ids::kDimenUnit)
PLIMO_MODEL_MEMBER_TYPE(VerticalAlignment, Enum, ids::kVerticalAlignment)
PLIMO_MODEL_MEMBER_TYPE(HorizontalAlignment, Enum, ids::kHorizontalAlignment)
PLIMO_MODEL_MEMBER_TYPE(ScalingOption, Enum, ids::kScalingOption)
PLIMO_MODEL_MEMBER_TYPE(HighPolyFace::IndicesType, Enum, ids::kIndicesType)
PLIMO_MODEL_MEMBER_TYPE(Layer::CullMode, Enum, ids::kLayerCullMode)
PLIMO_MODEL_MEMBER_TYPE(MaterialBase::CullMode, Enum, ids::kMaterialCullMode)
PLIMO_MODEL_MEMBER_TYPE(TextAlignment, Enum, ids::kTextAlignment)
PLIMO_MODEL_MEMBER_TYPE(VerticalTextAlignment, Enum, ids::kVerticalTextAlignment)
PLIMO_MODEL_MEMBER_TYPE(FlexDirection, Enum, ids::kFlexDirection)
PLIMO_MODEL_MEMBER_TYPE(FlexWrap, Enum, ids::kFlexWrap)
PLIMO_MODEL_MEMBER_TYPE(FlexAlign, Enum, ids::kFlexAlign)
PLIMO_MODEL_MEMBER_TYPE(JustifyContent, Enum, ids::kJustifyContent)
PLIMO_MODEL_MEMBER_TYPE(HighPolyFace::RenderPass, Enum, ids::kRenderPass)
PLIMO_MODEL_MEMBER_TYPE(ShaderParameter::Type, Enum, ids::kShaderParameterType)
PLIMO_MODEL_MEMBER_TYPE(HighPolyFace::FaceDistortionMode, Enum, ids::kFaceDistortionMode)

PLIMO_MODEL_MEMBER_TYPE(Prefabs, Object, ids::kPrefabs)
PLIMO_MODEL_MEMBER_TYPE(Textures, Object, ids::kTextures)
PLIMO_MODEL_MEMBER_TYPE(Materials, Object, ids::kMaterials)
PLIMO_MODEL_MEMBER_TYPE(Layers, Object, ids::kLayers)
PLIMO_MODEL_MEMBER_TYPE(Sounds, Object, ids::kSounds)
PLIMO_MODEL_MEMBER_TYPE(Fonts, Object, ids::kFonts)
PLIMO_MODEL_MEMBER_TYPE(Scene, Object, ids::kScene)
PLIMO_MODEL_MEMBER_TYPE(Script, Object, ids::kScript)
PLIMO_MODEL_MEMBER_TYPE(Preprocessor, Object, ids::kPreprocessor)
PLIMO_MODEL_MEMBER_TYPE(Postprocessor, Object, ids::kPostprocessor)
PLIMO_MODEL_MEMBER_TYPE(Visibility, Object, ids::kVisibility)
PLIMO_MODEL_MEMBER_TYPE(Transform, Object, ids::kTransform)
PLIMO_MODEL_MEMBER_TYPE(ExternalAssetDescriptor, Object, ids::kExternalAssetDescriptor)
PLIMO_MODEL_MEMBER_TYPE(DeepLinkAssetDescriptor, Object, ids::kDeepLinkAssetDescriptor)
PLIMO_MODEL_MEMBER_TYPE(Dimen, Object, ids::kDimen)
PLIMO_MODEL_MEMBER_TYPE(Transform2d, Object, ids::kTransform2d)
PLIMO_MODEL_MEMBER_TYPE(PlanarTextAlignment, Object, ids::kPlanarTextAlignment)
PLIMO_MODEL_MEMBER_TYPE(Vector3, Object, ids::kVector3)
PLIMO_MODEL_MEMBER_TYPE(Vector4, Object, ids::kVector4)
PLIMO_MODEL_MEMBER_TYPE(SceneParticleEmitterConfig, Object, ids::kSceneParticleEmitterConfig)

#undef PLIMO_MODEL_MEMBER_TYPE

template <typename T>
struct OptionalInner;
template <typename T>
struct OptionalInner<wemble::Optional<T>> {
  using type = T;
};

template <typename M>
M scalarFromValue(const Value& value) {
  if constexpr (std::is_same_v<M, bool>) {
    return boolFromValue(value);
  } else if constexpr (std::is_same_v<M, double>) {
    return doubleFromValue(value);
  } else if constexpr (std::is_same_v<M, float>) {
    return floatFromValue(value);
  } else if constexpr (std::is_same_v<M, int32_t>) {
    return int32FromValue(value);
  } else if constexpr (std::is_same_v<M, int64_t>) {
    return int64FromValue(value);
  } else {
    static_assert(std::is_same_v<M, std::string>, "no scalar kind for this member");
    return stringFromValue(value);
  }
}

template <typename M>
Value scalarToValue(const M& member) {
  if constexpr (std::is_same_v<M, bool> || std::is_same_v<M, std::string>) {
    return Value(member);
  } else if constexpr (std::is_floating_point_v<M>) {
    return Value(static_cast<double>(member));
  } else {
    return Value(static_cast<long long>(member));
  }
}

template <typename T, typename = void>
struct IsEqualityComparable : std::false_type {};
template <typename T>
struct IsEqualityComparable<
    T, std::void_t<decltype(std::declval<const T&>() == std::declval<const T&>())>>
    : std::true_type {};

// Stores `value` and returns true unless the field already holds an equal value. Types without
// equality (lists of model objects, emitter curves) always count as changed.
template <typename T>
bool storeIfDifferent(T& field, T value) {
  if constexpr (IsEqualityComparable<T>::value) {
    if (field == value) return false;
  }
  field = std::move(value);
  return true;
}

template <typename T>
bool isNull(const Value& value) {
  return std::holds_alternative<std::nullptr_t>(value);
}

}  // namespace detail

// The value-type id that addProperty records for a member of type T.
template <typename T>
constexpr ClassId valueTypeOf() {
  return detail::MemberType<T>::id;
}

// Adds a property over `member` to the class being built, whose native objects are C: the
// getter and setter of T's kind, the value-type id of T and the member's offset in C as change
// code. The member may be declared in a base of C (B); the offset then counts from C's start.
// An existing property of that name stays.
template <typename C, typename B, typename T>
void addProperty(scripting::reflection::ClassBuilder& builder, const char* name, T B::*declared) {
  using detail::Kind;
  static_assert(std::is_base_of_v<B, C>, "the member must belong to the registered class");
  T C::*member = declared;
  constexpr Kind kind = detail::MemberType<T>::kind;
  constexpr ClassId type = detail::MemberType<T>::id;
  auto getter = [member](const TypeSystemPtr& typeSystem, void* object) -> Value {
    T& field = static_cast<C*>(object)->*member;
    if constexpr (kind == Kind::Scalar) {
      (void)typeSystem;
      return detail::scalarToValue(field);
    } else if constexpr (kind == Kind::Enum) {
      return enumToValue(typeSystem, type, static_cast<long long>(field));
    } else if constexpr (kind == Kind::OptionalScalar) {
      (void)typeSystem;
      if (!field.hasValue()) return Value(nullptr);
      return detail::scalarToValue(*field);
    } else if constexpr (kind == Kind::OptionalEnum) {
      if (!field.hasValue()) return Value(nullptr);
      using E = typename detail::OptionalInner<T>::type;
      return enumToValue(typeSystem, valueTypeOf<E>(), static_cast<long long>(*field));
    } else if constexpr (kind == Kind::OptionalDimen) {
      if (!field.hasValue()) return Value(nullptr);
      return dimenCopy(typeSystem, *field);
    } else {
      return memberView(typeSystem, type, field);
    }
  };
  // Stores a differing value and says so; a set to the stored value changes nothing, so it
  // schedules no render work.
  auto setter = [member](const TypeSystemPtr& typeSystem, void* object, Value value) -> bool {
    T& field = static_cast<C*>(object)->*member;
    if constexpr (kind == Kind::Scalar) {
      (void)typeSystem;
      T converted = detail::scalarFromValue<T>(value);
      return detail::storeIfDifferent(field, std::move(converted));
    } else if constexpr (kind == Kind::Enum) {
      return detail::storeIfDifferent(
          field, static_cast<T>(static_cast<int32_t>(enumFromValue(typeSystem, type, value))));
    } else if constexpr (kind == Kind::OptionalScalar || kind == Kind::OptionalEnum ||
                         kind == Kind::OptionalDimen) {
      // Null never reaches a converter: it disengages, leaving the stored value.
      if (detail::isNull<T>(value)) {
        if (!field.hasValue()) return false;
        field.reset();
        return true;
      }
      using Inner = typename detail::OptionalInner<T>::type;
      if constexpr (kind == Kind::OptionalScalar) {
        (void)typeSystem;
        Inner converted = detail::scalarFromValue<Inner>(value);
        return detail::storeIfDifferent(field, T(std::move(converted)));
      } else if constexpr (kind == Kind::OptionalEnum) {
        return detail::storeIfDifferent(
            field, T(static_cast<Inner>(static_cast<int32_t>(
                       enumFromValue(typeSystem, valueTypeOf<Inner>(), value)))));
      } else {
        Dimen copy = *static_cast<const Dimen*>(
            scripting::reflection::detail::toNativeObject(typeSystem, value, ids::kDimen));
        return detail::storeIfDifferent(field, T(copy));
      }
    } else {
      // Embedded objects and the string list: a copy of the referenced object replaces the
      // member's content; the source is never changed.
      T copy = *static_cast<const T*>(
          scripting::reflection::detail::toNativeObject(typeSystem, value, type));
      return detail::storeIfDifferent(field, std::move(copy));
    }
  };
  scripting::reflection::PropertyDef::comparing(name, getter, setter, memberOffset(member), type)
      .addTo(builder);
}

}  // namespace plimo::fx::model
