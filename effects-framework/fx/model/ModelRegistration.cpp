/*
 * Describes the effect document model to the reflection type system: enums, value records, class
 * families, lists and the document that holds them. buildModelTypeSystem runs the add functions
 * over one TypeSystemBuilder and then builds it; they register classes through Reg, which derives
 * property ids from member offsets. Classes refer to one another by class id, so a property can
 * name a list that addLists registers later. propertyIdOf looks ids up in a type system of its
 * own, and makeParserTables supplies the list and element pairs, which have to agree with
 * addLists.
 */
#include "effects-framework/fx/model/ModelRegistration.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/PropertyAccessors.h"

namespace plimo::fx::model {

namespace {

using scripting::reflection::ClassBuilder;
using scripting::reflection::DefaultFactory;
using scripting::reflection::EnumBuilder;
using scripting::reflection::MethodFunc;
using scripting::reflection::ReflectedObj;
using scripting::reflection::ReflectionError;
using scripting::reflection::TypeSystemBuilder;

// The Itanium C++ ABI, which ARM follows too, holds a data member pointer as the member's byte
// offset in its class.
template <typename M, typename C>
int32_t memberOffset(M C::*member) {
  // Under this ABI a pointer to a data member is one ptrdiff_t wide and a pointer to a member
  // function is two, so passing a function stops the build here, as does a platform whose member
  // pointers have another size.
  static_assert(sizeof(member) == sizeof(std::ptrdiff_t));
  std::ptrdiff_t offset = 0;
  // The language has no cast from a member pointer to an integer, so the bytes are copied. For a
  // class made of two int32_t members, the pointer to the second one gives 4.
  std::memcpy(&offset, &member, sizeof(offset));
  // Property ids are 32 bits wide; the narrowing keeps the value as long as the offset stays below
  // 2 GiB.
  return static_cast<int32_t>(offset);
}

// Registers one class. A property's id is its member's offset in the class, so own and
// inherited members never share one.
template <typename C>
class Reg {
 public:
  // parent is 0 for a class that names no registered base. creator is null for a class that is
  // registered for its properties alone, such as textureBase.
  Reg(TypeSystemBuilder& builder, const char* name, ClassId id, ClassId parent,
      DefaultFactory creator)
      : builder_(builder, name, id, parent, creator) {}

  // M and B are deduced from the member pointer. B is the class that declares the member, which
  // may be a base of C, hence the separate parameter. The type id is passed on without being
  // compared with M here, so whoever adds an entry has to pair the two correctly.
  template <typename M, typename B>
  Reg& scalar(const char* name, M B::*member, ClassId type) {
    scalarProperty<C>(name, member, idOf(member), type).addTo(builder_);
    return *this;
  }
  // enumId names the enum and type names the property's value type; 0 stands for "same as the
  // enum". Dimen's unit leaves type out, so kDimenUnit serves as both, while Layer's cullMode
  // passes kLayerCullMode as the enum and kOptionalLayerCullMode as the type.
  template <typename M, typename B>
  Reg& enumeration(const char* name, M B::*member, ClassId enumId, ClassId type = 0) {
    enumProperty<C>(name, member, idOf(member), enumId, type != 0 ? type : enumId).addTo(builder_);
    return *this;
  }
  // For members that are themselves of a registered class or list. The type is that member's class
  // id, such as kDimen for a width or kStringList for the frames of a sequence texture.
  template <typename M, typename B>
  Reg& record(const char* name, M B::*member, ClassId type) {
    recordProperty<C>(name, member, idOf(member), type).addTo(builder_);
    return *this;
  }
  // Takes no type id, because the signature already fixes the member to an optional Dimen. Other
  // optional members go through scalar with an id such as kOptionalFloat.
  template <typename B>
  Reg& optionalDimen(const char* name, wemble::Optional<Dimen> B::*member) {
    optionalDimenProperty<C>(name, member, idOf(member)).addTo(builder_);
    return *this;
  }
  // The property gets id 0, the offset of the object itself. The classes that call this register
  // no other property, so nothing else competes for the 0; a member at offset 0 registered beside
  // it would have the same id.
  Reg& selfList(ClassId listType) {
    // The list is the object itself.
    selfListProperty<C>("children", 0, listType).addTo(builder_);
    return *this;
  }
  // Unlike properties, methods get no id. The reflection helper returns a step that is applied to
  // builder_ at once, and function is moved into it because it may carry captured state.
  Reg& method(const char* name, MethodFunc function) {
    scripting::reflection::method(name, std::move(function))(builder_);
    return *this;
  }

 private:
  // If B starts 16 bytes into C and the member lies 8 bytes into B, the id is 24. Read from the
  // unconverted pointer it would be 8, which another member of C could also have. The conversion
  // compiles only when B is C itself or an accessible, unambiguous, non-virtual base of it.
  template <typename M, typename B>
  static int32_t idOf(M B::*member) {
    // A base's member as a member of C: the offset then counts from the start of C.
    M C::*own = member;
    return memberOffset(own);
  }

  // Lives as long as its Reg. For a temporary Reg that is until the semicolon of the chained
  // statement, so one class is finished before the next statement starts another.
  ClassBuilder builder_;
};

// Callers spell E out, as in addEnum<D>, because the nested braces of the value list give the
// compiler nothing to deduce it from. Neither values nor texts are checked for duplicates here.
template <typename E>
void addEnum(TypeSystemBuilder& builder, ClassId id,
             std::initializer_list<std::pair<E, const char*>> values) {
  EnumBuilder enumBuilder(builder, id, 0, wemble::Optional<std::string>());
  for (const auto& [value, name] : values) enumBuilder.addValue(value, name);
}

// Shared by the getItemAt methods. With a size of 3, index 2 is returned, while 3 and -1 raise
// "Index out of range"; with an empty list each index is refused, 0 included.
std::size_t indexArgument(const std::vector<Value>& arguments, std::size_t size) {
  if (arguments.size() != 1) throw ReflectionError("Wrong number of arguments. Expected: 1");
  const int64_t index = int64FromValue(arguments[0]);
  // The sign is tested first, so the cast to an unsigned type sees no negative number. Both limits
  // end in the same ReflectionError.
  if (index < 0 || static_cast<std::size_t>(index) >= size) {
    throw ReflectionError("Index out of range");
  }
  return static_cast<std::size_t>(index);
}

// Returns a reference into the argument vector, not a copy, so the result must not outlive that
// vector. The add methods use it within the same expression.
const Value& singleArgument(const std::vector<Value>& arguments) {
  if (arguments.size() != 1) throw ReflectionError("Wrong number of arguments. Expected: 1");
  return arguments[0];
}

// The cast from void* checks nothing but null. L therefore has to be the very type under which the
// list was registered and which its createObject makes; a pointer to another type would be misread
// without an error.
template <typename L>
L& receiverOf(void* receiver) {
  if (receiver == nullptr) throw ReflectionError("Attempting to call a method on a null object");
  return *static_cast<L*>(receiver);
}

// Builds the registered name from the class id, so distinct ids give distinct names as long as
// classIdText tells them apart. Callers take c_str() of the temporary result, which stays alive
// until the end of the whole chained statement and is destroyed after the temporary Reg.
std::string listName(ClassId id) { return "container_" + classIdText(id); }

// A list of shared model objects: "add" takes the object over with its move-out function,
// "getItemAt" gives a view of the element under its concrete class.
template <typename T, ClassId ListId, ClassId ElementId, typename Wrap>
void addSharedList(TypeSystemBuilder& builder, Wrap wrap) {
  using L = ModelCollection<T>;
  // createObject makes the list empty. The three methods are the list's whole reflected interface;
  // it has no properties. wrap is captured by value in getItemAt, since the lambda is kept after
  // addSharedList has returned and a reference to the parameter would dangle.
  Reg<L>(builder, listName(ListId).c_str(), ListId, 0, &createObject<L, ListId>)
      .method("size",
              [](const TypeSystemPtr&, void* receiver, const std::vector<Value>&) {
                // The count leaves as a signed 64-bit integer, the same kind of number that
                // indexArgument reads back as an index.
                return Value(static_cast<long long>(receiverOf<L>(receiver).size()));
              })
      .method("getItemAt",
              [wrap](const TypeSystemPtr& ts, void* receiver, const std::vector<Value>& args) {
                L& list = receiverOf<L>(receiver);
                // indexArgument runs before at, so a bad index surfaces as a ReflectionError and
                // at's own std::out_of_range does not come into play.
                const auto& element = list.at(indexArgument(args, list.size()));
                return Value(scripting::reflection::shareReflectedObj(wrap(ts, *element)));
              })
      .method("add", [](const TypeSystemPtr& ts, void* receiver, const std::vector<Value>& args) {
        // The receiver is checked before the argument is touched. On a null receiver the call
        // fails while the argument still holds its object.
        L& list = receiverOf<L>(receiver);
        // The shared_ptr owns the object before push_back runs, so it is freed if the vector fails
        // to grow. It deletes through T*, which for a family such as TextureBase means that a
        // derived object relies on a virtual destructor in T.
        std::shared_ptr<T> element(
            static_cast<T*>(scripting::reflection::detail::moveNativeObjectOut(
                ts, singleArgument(args), ElementId)));
        list.push_back(std::move(element));
        // There is nothing to report on success, so the result is a null value; failures leave as
        // exceptions.
        return Value(nullptr);
      });
}

// A vector of records held by value; "add" moves the record in.
template <typename T, ClassId ListId, ClassId ElementId>
void addRecordList(TypeSystemBuilder& builder) {
  using L = std::vector<T>;
  // Differs from addSharedList in what the vector holds: the T itself, not a pointer to it. A
  // record therefore has one fixed type, and no wrap function is needed to find its concrete
  // class.
  Reg<L>(builder, listName(ListId).c_str(), ListId, 0, &createObject<L, ListId>)
      .method("size",
              [](const TypeSystemPtr&, void* receiver, const std::vector<Value>&) {
                return Value(static_cast<long long>(receiverOf<L>(receiver).size()));
              })
      .method("getItemAt",
              [](const TypeSystemPtr& ts, void* receiver, const std::vector<Value>& args) {
                L& list = receiverOf<L>(receiver);
                // The element is presented under ElementId, which has to be the id registered for
                // T, because nothing here ties the two template arguments together.
                return memberView(ts, ElementId, list.at(indexArgument(args, list.size())));
              })
      .method("add", [](const TypeSystemPtr& ts, void* receiver, const std::vector<Value>& args) {
        L& list = receiverOf<L>(receiver);
        // The unique_ptr holds the record just long enough to move its contents into the vector.
        // What is left of the source is deleted when the lambda ends, also when push_back throws.
        std::unique_ptr<T> element(
            static_cast<T*>(scripting::reflection::detail::moveNativeObjectOut(
                ts, singleArgument(args), ElementId)));
        list.push_back(std::move(*element));
        return Value(nullptr);
      });
}

void addStringList(TypeSystemBuilder& builder) {
  using L = std::vector<std::string>;
  // Strings are plain values, so this list needs neither an element class nor moveNativeObjectOut;
  // its methods exchange the text directly through Value.
  Reg<L>(builder, listName(ids::kStringList).c_str(), ids::kStringList, 0,
         &createObject<L, ids::kStringList>)
      .method("size",
              [](const TypeSystemPtr&, void* receiver, const std::vector<Value>&) {
                return Value(static_cast<long long>(receiverOf<L>(receiver).size()));
              })
      .method("getItemAt",
              [](const TypeSystemPtr&, void* receiver, const std::vector<Value>& args) {
                L& list = receiverOf<L>(receiver);
                return Value(list.at(indexArgument(args, list.size())));
              })
      .method("add", [](const TypeSystemPtr&, void* receiver, const std::vector<Value>& args) {
        // The text is read before the receiver is looked at, the reverse of the object lists. With
        // both a bad argument and a null receiver, the argument's error is the one that leaves. No
        // object changes hands, so nothing is lost either way.
        std::string text = stringFromValue(singleArgument(args));
        receiverOf<L>(receiver).push_back(std::move(text));
        return Value(nullptr);
      });
}

void addSurfaceList(TypeSystemBuilder& builder) {
  using L = Surfaces;
  // Surfaces is registered under two ids: kSurfaces, in addValueRecords, has the "children"
  // property, and kSurfaceList, here, has the list methods. Both work on the same C++ type, which
  // is why the methods reach into its children member and do not treat the receiver as a vector.
  Reg<L>(builder, listName(ids::kSurfaceList).c_str(), ids::kSurfaceList, 0,
         &createObject<L, ids::kSurfaceList>)
      .method("size",
              [](const TypeSystemPtr&, void* receiver, const std::vector<Value>&) {
                return Value(static_cast<long long>(receiverOf<L>(receiver).children.size()));
              })
      .method("getItemAt",
              [](const TypeSystemPtr& ts, void* receiver, const std::vector<Value>& args) {
                L& list = receiverOf<L>(receiver);
                // Each slot holds a pointer to a surface, hence the dereference: the view is of
                // the Surface, not of the slot.
                return memberView(ts, ids::kSurface,
                                  *list.children.at(indexArgument(args, list.children.size())));
              })
      .method("add", [](const TypeSystemPtr& ts, void* receiver, const std::vector<Value>& args) {
        L& list = receiverOf<L>(receiver);
        std::unique_ptr<Surface> element(
            static_cast<Surface*>(scripting::reflection::detail::moveNativeObjectOut(
                ts, singleArgument(args), ids::kSurface)));
        // The slot is constructed straight from the unique_ptr, which gives up its ownership to
        // children.
        list.children.emplace_back(std::move(element));
        return Value(nullptr);
      });
}

// Gives addSharedList a plain function with T fixed, so that its address can be passed as the wrap
// argument. The choice of the reflected class for the object is left to wrapModelObject.
template <typename T>
ReflectedObj wrapFamily(const TypeSystemPtr& ts, const T& object) {
  return wrapModelObject(ts, object);
}

// Sounds have a single class, so the id is fixed here. The deleter, the fifth argument, is null
// where ownedObject passes deleteObject<T>: the list's shared_ptr goes on owning the sound, and
// dropping the handle must not free it. The const_cast is needed because a handle takes a mutable
// pointer.
ReflectedObj wrapSound(const TypeSystemPtr& ts, const Sound& sound) {
  return ReflectedObj(ts, ids::kSound, const_cast<Sound*>(&sound), nullptr, nullptr,
                      &moveOut<Sound>);
}

// The cast up to TextureBase makes wrapModelObject treat the object as a member of the texture
// family, as it does for the elements of the general texture list.
ReflectedObj wrapSubTexture(const TypeSystemPtr& ts, const SubTexture& texture) {
  return wrapModelObject(ts, static_cast<const TextureBase&>(texture));
}

// Each C++ enum gets an id of its own, even where the texts coincide. The texts are what the enum
// values are known by outside C++, so changing one changes how that value has to be written, while
// the enumerator's name can change freely.
void addEnums(TypeSystemBuilder& b) {
  using D = DefaultMaterial::BlendMode;
  addEnum<D>(b, ids::kDefaultBlendMode,
             {{D::Add, "add"},
              {D::Subtract, "subtract"},
              {D::Multiply, "multiply"},
              {D::Screen, "screen"},
              {D::Replace, "replace"},
              {D::Alpha, "alpha"}});
  using BB = BlendedMaterial::BlendMode;
  // Shares "add" and "multiply" with the default material's modes but has "normal" and lacks the
  // other four. The two enums have separate ids, so a text valid for one material need not be
  // valid for the other.
  addEnum<BB>(b, ids::kBlendedBlendMode,
              {{BB::Normal, "normal"}, {BB::Add, "add"}, {BB::Multiply, "multiply"}});
  using MC = MaterialBase::CullMode;
  // The material and layer cull modes have the same two texts but are different C++ types. Layers
  // also use theirs as an optional, through kOptionalLayerCullMode.
  addEnum<MC>(b, ids::kMaterialCullMode, {{MC::Back, "back"}, {MC::Front, "front"}});
  using LC = Layer::CullMode;
  addEnum<LC>(b, ids::kLayerCullMode, {{LC::Back, "back"}, {LC::Front, "front"}});
  using U = Dimen::Unit;
  addEnum<U>(b, ids::kDimenUnit,
             {{U::Px, "px"}, {U::Dp, "dp"}, {U::Percent, "percent"}, {U::Ldp, "ldp"}});
  addEnum<VerticalAlignment>(b, ids::kVerticalAlignment,
                             {{VerticalAlignment::Top, "top"},
                              {VerticalAlignment::Center, "center"},
                              {VerticalAlignment::Bottom, "bottom"}});
  addEnum<HorizontalAlignment>(b, ids::kHorizontalAlignment,
                               {{HorizontalAlignment::Left, "left"},
                                {HorizontalAlignment::Center, "center"},
                                {HorizontalAlignment::Right, "right"}});
  addEnum<TextAlignment>(b, ids::kTextAlignment,
                         {{TextAlignment::Left, "left"},
                          {TextAlignment::Center, "center"},
                          {TextAlignment::Right, "right"}});
  addEnum<VerticalTextAlignment>(b, ids::kVerticalTextAlignment,
                                 {{VerticalTextAlignment::Top, "top"},
                                  {VerticalTextAlignment::Center, "center"},
                                  {VerticalTextAlignment::Bottom, "bottom"}});
  using S = ScalingOption;
  addEnum<S>(b, ids::kScalingOption,
             {{S::Fit, "fit"},
              {S::Fill, "fill"},
              {S::FitWidth, "fitWidth"},
              {S::FitHeight, "fitHeight"},
              {S::Stretch, "stretch"},
              {S::Ignore, "ignore"}});
  using I = HighPolyFace::IndicesType;
  addEnum<I>(b, ids::kIndicesType,
             {{I::Full, "full"},
              {I::WithoutMouth, "withoutMouth"},
              {I::FullWithHalo, "fullWithHalo"},
              {I::WithoutMouthWithHalo, "withoutMouthWithHalo"}});
  using R = HighPolyFace::RenderPass;
  addEnum<R>(b, ids::kRenderPass,
             {{R::Preprocessor, "preprocessor"},
              {R::Main, "main"},
              {R::Postprocessor, "postprocessor"},
              {R::FaceDistortionProcessor, "faceDistortionProcessor"}});
  using FD = HighPolyFace::FaceDistortionMode;
  addEnum<FD>(b, ids::kFaceDistortionMode,
              {{FD::Vertex, "vertex"}, {FD::Refraction, "refraction"}});
  using US = Camera::UpdateSource;
  addEnum<US>(b, ids::kUpdateSource, {{US::Gyro, "gyro"}, {US::WorldTracker, "worldTracker"}});
  using W = Camera::WorldTrackerMode;
  addEnum<W>(b, ids::kWorldTrackerMode, {{W::Plane, "plane"}, {W::MovingObject, "movingObject"}});
  using FDir = FlexDirection;
  addEnum<FDir>(b, ids::kFlexDirection,
                {{FDir::Row, "row"},
                 {FDir::RowReverse, "rowReverse"},
                 {FDir::Column, "column"},
                 {FDir::ColumnReverse, "columnReverse"}});
  addEnum<FlexWrap>(b, ids::kFlexWrap, {{FlexWrap::Wrap, "wrap"}, {FlexWrap::NoWrap, "noWrap"}});
  using A = FlexAlign;
  // Used in two ways: flex containers take it as a plain value for alignItems and alignContent,
  // and flex items and containers take it as an optional for align.
  addEnum<A>(b, ids::kFlexAlign,
             {{A::Auto, "auto"},
              {A::FlexStart, "flexStart"},
              {A::FlexEnd, "flexEnd"},
              {A::Center, "center"},
              {A::Baseline, "baseline"},
              {A::Stretch, "stretch"},
              {A::SpaceBetween, "spaceBetween"},
              {A::SpaceAround, "spaceAround"}});
  using J = JustifyContent;
  addEnum<J>(b, ids::kJustifyContent,
             {{J::FlexStart, "flexStart"},
              {J::FlexEnd, "flexEnd"},
              {J::Center, "center"},
              {J::SpaceBetween, "spaceBetween"},
              {J::SpaceAround, "spaceAround"}});
  using T = ShaderParameter::Type;
  addEnum<T>(b, ids::kShaderParameterType,
             {{T::Integer, "integer"}, {T::Float, "float"}, {T::Boolean, "boolean"}});
}

// Classes without a registered base, mostly small records used as members or list elements
// elsewhere in the model. The type id of each entry has to fit the C++ member, for example kFloat
// for Dimen's value but kDouble for the fields of Transform.
void addValueRecords(TypeSystemBuilder& b) {
  Reg<Dimen>(b, "dimen", ids::kDimen, 0, &createObject<Dimen, ids::kDimen>)
      .scalar("value", &Dimen::value, ids::kFloat)
      .enumeration("unit", &Dimen::unit, ids::kDimenUnit);
  Reg<PlanarTextAlignment>(b, "textAlignment", ids::kPlanarTextAlignment, 0,
                           &createObject<PlanarTextAlignment, ids::kPlanarTextAlignment>)
      .enumeration("horizontal", &PlanarTextAlignment::horizontal, ids::kTextAlignment)
      .enumeration("vertical", &PlanarTextAlignment::vertical, ids::kVerticalTextAlignment);
  Reg<Transform>(b, "transform", ids::kTransform, 0, &createObject<Transform, ids::kTransform>)
      .scalar("X", &Transform::X, ids::kDouble)
      .scalar("Y", &Transform::Y, ids::kDouble)
      .scalar("Z", &Transform::Z, ids::kDouble)
      .scalar("scaleX", &Transform::scaleX, ids::kDouble)
      .scalar("scaleY", &Transform::scaleY, ids::kDouble)
      .scalar("scaleZ", &Transform::scaleZ, ids::kDouble)
      .scalar("rotationX", &Transform::rotationX, ids::kDouble)
      .scalar("rotationY", &Transform::rotationY, ids::kDouble)
      .scalar("rotationZ", &Transform::rotationZ, ids::kDouble);
  Reg<Transform2d>(b, "transform2d", ids::kTransform2d, 0,
                   &createObject<Transform2d, ids::kTransform2d>)
      .scalar("X", &Transform2d::X, ids::kDouble)
      .scalar("Y", &Transform2d::Y, ids::kDouble)
      .scalar("scaleX", &Transform2d::scaleX, ids::kDouble)
      .scalar("scaleY", &Transform2d::scaleY, ids::kDouble)
      .scalar("rotation", &Transform2d::rotation, ids::kDouble);
  Reg<Visibility>(b, "visibility", ids::kVisibility, 0, &createObject<Visibility, ids::kVisibility>)
      .scalar("cameraUnspecified", &Visibility::cameraUnspecified, ids::kBool)
      .scalar("frontCamera", &Visibility::frontCamera, ids::kBool)
      .scalar("backCamera", &Visibility::backCamera, ids::kBool);
  Reg<Script>(b, "script", ids::kScript, 0, &createObject<Script, ids::kScript>)
      .scalar("fileName", &Script::fileName, ids::kString)
      .scalar("needsFaceTracker", &Script::needsFaceTracker, ids::kBool);
  Reg<PassBuffer>(b, "passBuffer", ids::kPassBuffer, 0, &createObject<PassBuffer, ids::kPassBuffer>)
      .scalar("name", &PassBuffer::name, ids::kString)
      .scalar("size", &PassBuffer::size, ids::kFloat);
  Reg<ShaderParameter>(b, "shaderParameter", ids::kShaderParameter, 0,
                       &createObject<ShaderParameter, ids::kShaderParameter>)
      .scalar("name", &ShaderParameter::name, ids::kString)
      .enumeration("type", &ShaderParameter::type, ids::kShaderParameterType)
      .scalar("intValue", &ShaderParameter::intValue, ids::kInt32)
      .scalar("booleanValue", &ShaderParameter::booleanValue, ids::kBool)
      .scalar("floatValue", &ShaderParameter::floatValue, ids::kFloat);
  // The registered name is "url" although the member is uri. Lookups by name go by the string, so
  // propertyIdOf has to be asked for "url".
  Reg<ExternalAssetDescriptor>(
      b, "externalAssetDescriptor", ids::kExternalAssetDescriptor, 0,
      &createObject<ExternalAssetDescriptor, ids::kExternalAssetDescriptor>)
      .scalar("url", &ExternalAssetDescriptor::uri, ids::kString);
  Reg<DeepLinkAssetDescriptor>(
      b, "deepLinkAssetDescriptor", ids::kDeepLinkAssetDescriptor, 0,
      &createObject<DeepLinkAssetDescriptor, ids::kDeepLinkAssetDescriptor>)
      .scalar("name", &DeepLinkAssetDescriptor::name, ids::kString);
  Reg<Sound>(b, "sound", ids::kSound, 0, &createObject<Sound, ids::kSound>)
      .scalar("identifier", &Sound::identifier, ids::kString)
      .scalar("name", &Sound::name, ids::kString)
      .scalar("fileName", &Sound::fileName, ids::kString);
  Reg<Surface>(b, "surface", ids::kSurface, 0, &createObject<Surface, ids::kSurface>)
      .scalar("identifier", &Surface::identifier, ids::kString)
      .scalar("name", &Surface::name, ids::kString)
      .scalar("materialIdentifier", &Surface::materialIdentifier, ids::kString);
  // The member behind "children" is described by kSurfaceList, whose size, getItemAt and add
  // methods come from addSurfaceList.
  Reg<Surfaces>(b, "surfaces", ids::kSurfaces, 0, &createObject<Surfaces, ids::kSurfaces>)
      .selfList(ids::kSurfaceList);
  // A two-level structure: an audio source lists transforms, and each transform lists its
  // parameters through kAudioTransformParameterList. Both lists hold records by value and are
  // registered in addLists.
  Reg<AudioTransform>(b, "audioTransform", ids::kAudioTransform, 0,
                      &createObject<AudioTransform, ids::kAudioTransform>)
      .scalar("effectName", &AudioTransform::effectName, ids::kString)
      .record("parameters", &AudioTransform::parameters, ids::kAudioTransformParameterList);
  Reg<AudioTransformParameter>(
      b, "audioTransformParameter", ids::kAudioTransformParameter, 0,
      &createObject<AudioTransformParameter, ids::kAudioTransformParameter>)
      .scalar("parameterName", &AudioTransformParameter::parameterName, ids::kString)
      .scalar("value", &AudioTransformParameter::value, ids::kDouble);
  using P = SceneParticleEmitterConfig;
  // Vector-valued settings are records of kVector3 or kVector4, and single numbers are scalars.
  // Durations are registered as 64-bit integers while rates, scales and angles are floats. Nothing
  // here checks that a minimum is not above its maximum.
  Reg<P>(b, "sceneParticleEmitterConfig", ids::kSceneParticleEmitterConfig, 0,
         &createParticleEmitterConfig)
      .scalar("warmupDurationInMillis", &P::warmupDurationInMillis, ids::kInt64)
      .scalar("birthratePerSec", &P::birthratePerSec, ids::kFloat)
      .scalar("birthrateDelta", &P::birthrateDelta, ids::kFloat)
      .scalar("minLifetimeInMillis", &P::minLifetimeInMillis, ids::kInt64)
      .scalar("maxLifetimeInMillis", &P::maxLifetimeInMillis, ids::kInt64)
      .record("minPosition", &P::minPosition, ids::kVector3)
      .record("maxPosition", &P::maxPosition, ids::kVector3)
      .scalar("minScale", &P::minScale, ids::kFloat)
      .scalar("maxScale", &P::maxScale, ids::kFloat)
      .record("minColorHSVA", &P::minColorHSVA, ids::kVector4)
      .record("maxColorHSVA", &P::maxColorHSVA, ids::kVector4)
      .record("gravity", &P::gravity, ids::kVector3)
      .scalar("minInitialVelocity", &P::minInitialVelocity, ids::kFloat)
      .scalar("maxInitialVelocity", &P::maxInitialVelocity, ids::kFloat)
      .scalar("minInitialVelocityAngle", &P::minInitialVelocityAngle, ids::kFloat)
      .scalar("maxInitialVelocityAngle", &P::maxInitialVelocityAngle, ids::kFloat)
      .scalar("minLinearDamping", &P::minLinearDamping, ids::kFloat)
      .scalar("maxLinearDamping", &P::maxLinearDamping, ids::kFloat)
      .scalar("minInitialRotation", &P::minInitialRotation, ids::kFloat)
      .scalar("maxInitialRotation", &P::maxInitialRotation, ids::kFloat)
      .scalar("minRotationalVelocity", &P::minRotationalVelocity, ids::kFloat)
      .scalar("maxRotationalVelocity", &P::maxRotationalVelocity, ids::kFloat)
      .scalar("minRotationalDamping", &P::minRotationalDamping, ids::kFloat)
      .scalar("maxRotationalDamping", &P::maxRotationalDamping, ids::kFloat);
}

// Registers one property set for both processor classes. The members are named through
// ShaderProcessor, and idOf turns them into members of C, so C has to derive from it.
template <typename C>
void addProcessor(TypeSystemBuilder& b, const char* name, ClassId id) {
  using S = ShaderProcessor;
  // A template argument must be a compile-time constant, and id is a run-time parameter, so the
  // creator is picked from two ready instantiations. An id other than kPreprocessor gets the
  // postprocessor's creator; a third processor class would need its own case.
  Reg<C>(b, name, id, 0,
         id == ids::kPreprocessor ? &createObject<C, ids::kPreprocessor>
                                  : &createObject<C, ids::kPostprocessor>)
      .scalar("identifier", &S::identifier, ids::kString)
      .scalar("name", &S::name, ids::kString)
      .scalar("vertexShaderName", &S::vertexShaderName, ids::kString)
      .scalar("fragmentShaderName", &S::fragmentShaderName, ids::kString)
      .scalar("useFaceTrackingMask", &S::useFaceTrackingMask, ids::kBool)
      .scalar("useSegmentationMask", &S::useSegmentationMask, ids::kBool)
      .scalar("useStyleTransferImage", &S::useStyleTransferImage, ids::kBool)
      .scalar("texture1", &S::texture1, ids::kString)
      .scalar("texture2", &S::texture2, ids::kString)
      .scalar("texture3", &S::texture3, ids::kString)
      .scalar("texture4", &S::texture4, ids::kString)
      .scalar("texture5", &S::texture5, ids::kString)
      .scalar("texture6", &S::texture6, ids::kString)
      .scalar("texture7", &S::texture7, ids::kString)
      .record("passBuffers", &S::passBuffers, ids::kPassBufferList)
      .record("passTargets", &S::passTargets, ids::kStringList)
      .record("parameters", &S::parameters, ids::kShaderParameterList);
}

// Kept apart from the registrations because two classes need the full set: sceneObjectBase, which
// passes it on as a parent, and scene, which has no parent. It takes a reference to a named Reg,
// since a temporary does not bind to one.
template <typename C>
Reg<C>& sceneObjectProperties(Reg<C>& reg) {
  using B = SceneObjectBase;
  // The name "rendering_order" is written with an underscore, unlike "renderingOrder" of a layer.
  // The two are separate properties, and code that looks one up has to use the matching spelling.
  return reg.scalar("identifier", &B::identifier, ids::kString)
      .scalar("name", &B::name, ids::kString)
      .scalar("hidden", &B::hidden, ids::kBool)
      .scalar("layerIdentifier", &B::layerIdentifier, ids::kString)
      .scalar("rendering_order", &B::rendering_order, ids::kInt64)
      .record("transform", &B::transform, ids::kTransform)
      .record("visibility", &B::visibility, ids::kVisibility)
      .record("children", &B::children, ids::kSceneObjectList);
}

// The base is registered first, then the classes that name it as parent. A new kind of scene
// object needs a registration here that lists just the members it adds.
void addSceneObjects(TypeSystemBuilder& b) {
  const ClassId base = ids::kSceneObjectBase;
  {
    // There is no creator, so the type system has no means of making a bare sceneObjectBase; it
    // exists to carry the common properties. The braces end this Reg before the next class is
    // started.
    Reg<SceneObjectBase> reg(b, "sceneObjectBase", base, 0, nullptr);
    sceneObjectProperties(reg);
  }
  {
    // scene names parent 0, so it takes nothing over from sceneObjectBase and gets the whole set
    // again. The Reg is over SceneObjectBase while the creator makes a Scene: the offsets, and
    // with them the ids, equal those of sceneObjectBase and are right for a Scene only if that
    // base lies at its start.
    Reg<SceneObjectBase> reg(b, "scene", ids::kScene, 0, &createObject<Scene, ids::kScene>);
    sceneObjectProperties(reg);
  }
  // Has no members of its own to add; what distinguishes it is the class id and the creator. The
  // same goes for joint, skeleton and handtracker below.
  Reg<SceneObject>(b, "sceneObject", ids::kSceneObject, base,
                   &createObject<SceneObject, ids::kSceneObject>);
  Reg<Plane>(b, "plane", ids::kPlane, base, &createObject<Plane, ids::kPlane>)
      .scalar("materialIdentifier", &Plane::materialIdentifier, ids::kString)
      .scalar("verticalSpacing", &Plane::verticalSpacing, ids::kDouble)
      .scalar("horizontalSpacing", &Plane::horizontalSpacing, ids::kDouble)
      .scalar("textureWidth", &Plane::textureWidth, ids::kDouble)
      .scalar("textureHeight", &Plane::textureHeight, ids::kDouble)
      .record("planarObjects", &Plane::planarObjects, ids::kPlanarObjectList);
  // Its parent is kPlane, not the common base, so the chain is screenPlane, plane,
  // sceneObjectBase. Members that all planes share belong in the plane registration.
  Reg<ScreenPlane>(b, "screenPlane", ids::kScreenPlane, ids::kPlane,
                   &createObject<ScreenPlane, ids::kScreenPlane>);
  // Three separate enums describe this object, each with its own id from addEnums. The registered
  // class name, "facehigh", differs from the C++ name, as do several others in this function.
  Reg<HighPolyFace>(b, "facehigh", ids::kHighPolyFace, base,
                    &createObject<HighPolyFace, ids::kHighPolyFace>)
      .scalar("materialIdentifier", &HighPolyFace::materialIdentifier, ids::kString)
      .enumeration("indicesType", &HighPolyFace::indicesType, ids::kIndicesType)
      .scalar("faceId", &HighPolyFace::faceId, ids::kInt64)
      .scalar("deformationPrefabIdentifier", &HighPolyFace::deformationPrefabIdentifier,
              ids::kString)
      .enumeration("renderPass", &HighPolyFace::renderPass, ids::kRenderPass)
      .enumeration("faceDistortionMode", &HighPolyFace::faceDistortionMode,
                   ids::kFaceDistortionMode)
      .scalar("faceDistortionStrength", &HighPolyFace::faceDistortionStrength, ids::kDouble);
  Reg<Mesh>(b, "mesh", ids::kMesh, base, &createObject<Mesh, ids::kMesh>)
      .scalar("prefabIdentifier", &Mesh::prefabIdentifier, ids::kString)
      .record("surfaces", &Mesh::surfaces, ids::kSurfaces);
  Reg<Joint>(b, "joint", ids::kJoint, base, &createObject<Joint, ids::kJoint>);
  Reg<Skeleton>(b, "skeleton", ids::kSkeleton, base, &createObject<Skeleton, ids::kSkeleton>);
  Reg<BodySkeleton>(b, "bodyskeleton", ids::kBodySkeleton, base,
                    &createObject<BodySkeleton, ids::kBodySkeleton>)
      .scalar("materialIdentifier", &BodySkeleton::materialIdentifier, ids::kString)
      .scalar("bodyId", &BodySkeleton::bodyId, ids::kInt64);
  Reg<BodyTracker>(b, "bodytracker", ids::kBodyTracker, base,
                   &createObject<BodyTracker, ids::kBodyTracker>)
      .scalar("materialIdentifier", &BodyTracker::materialIdentifier, ids::kString)
      .scalar("bodyId", &BodyTracker::bodyId, ids::kInt64);
  Reg<FaceTracker>(b, "facetracker", ids::kFaceTracker, base,
                   &createObject<FaceTracker, ids::kFaceTracker>)
      .scalar("materialIdentifier", &FaceTracker::materialIdentifier, ids::kString)
      .scalar("faceId", &FaceTracker::faceId, ids::kInt64);
  Reg<HandTracker>(b, "handtracker", ids::kHandTracker, base,
                   &createObject<HandTracker, ids::kHandTracker>);
  Reg<Camera>(b, "camera", ids::kCamera, base, &createObject<Camera, ids::kCamera>)
      .enumeration("updateSource", &Camera::updateSource, ids::kUpdateSource)
      .scalar("showPointCloud", &Camera::showPointCloud, ids::kBool)
      .enumeration("worldTrackerMode", &Camera::worldTrackerMode, ids::kWorldTrackerMode);
  // volume is a double here, and audioTransforms is a list of records held by value, not of shared
  // objects.
  Reg<AudioSource>(b, "audioSource", ids::kAudioSource, base,
                   &createObject<AudioSource, ids::kAudioSource>)
      .scalar("soundIdentifier", &AudioSource::soundIdentifier, ids::kString)
      .scalar("ambient", &AudioSource::ambient, ids::kBool)
      .scalar("usesMicAudio", &AudioSource::usesMicAudio, ids::kBool)
      .scalar("volume", &AudioSource::volume, ids::kDouble)
      .record("audioTransforms", &AudioSource::audioTransforms, ids::kAudioTransformList);
  // config is embedded as a record of the class registered in addValueRecords, so its settings are
  // properties of that class and not of the particle system.
  Reg<ParticleSystem>(b, "particleSystem", ids::kParticleSystem, base, &createParticleSystem)
      .scalar("materialIdentifier", &ParticleSystem::materialIdentifier, ids::kString)
      .record("config", &ParticleSystem::config, ids::kSceneParticleEmitterConfig)
      .scalar("opticalFlowSensitivity", &ParticleSystem::opticalFlowSensitivity, ids::kFloat)
      .scalar("billboarding", &ParticleSystem::billboarding, ids::kBool);
}

// textureBase has no creator and holds what all textures share, the identifier and the name. The
// derived registrations add just their own members, and their ids count from the start of the
// derived class. They stay on one scale with the ids of the base only while TextureBase lies at
// that start.
void addTextures(TypeSystemBuilder& b) {
  const ClassId base = ids::kTextureBase;
  Reg<TextureBase>(b, "textureBase", base, 0, nullptr)
      .scalar("identifier", &TextureBase::identifier, ids::kString)
      .scalar("name", &TextureBase::name, ids::kString);
  Reg<ImageTexture>(b, "texture", ids::kImageTexture, base,
                    &createObject<ImageTexture, ids::kImageTexture>)
      .scalar("fileName", &ImageTexture::fileName, ids::kString);
  Reg<ColorTexture>(b, "colorTexture", ids::kColorTexture, base,
                    &createObject<ColorTexture, ids::kColorTexture>)
      .scalar("color", &ColorTexture::color, ids::kInt64);
  // The registered names differ from the members: "minU" and "minV" are x and y, "sizeU" and
  // "sizeV" are width and height. propertyIdOf(kSubTexture, "minU") thus gives the offset of x,
  // while asking for "x" finds no such entry in this registration.
  Reg<SubTexture>(b, "subTexture", ids::kSubTexture, base,
                  &createObject<SubTexture, ids::kSubTexture>)
      .scalar("sourceIdentifier", &SubTexture::sourceIdentifier, ids::kString)
      .scalar("minU", &SubTexture::x, ids::kFloat)
      .scalar("minV", &SubTexture::y, ids::kFloat)
      .scalar("sizeU", &SubTexture::width, ids::kFloat)
      .scalar("sizeV", &SubTexture::height, ids::kFloat)
      .scalar("trimOffsetX", &SubTexture::trimOffsetX, ids::kFloat)
      .scalar("trimOffsetY", &SubTexture::trimOffsetY, ids::kFloat)
      .scalar("trimScaleX", &SubTexture::trimScaleX, ids::kFloat)
      .scalar("trimScaleY", &SubTexture::trimScaleY, ids::kFloat);
  // The frames are a list of strings, not of texture objects, so reading one through getItemAt
  // gives a text.
  Reg<SequenceTexture>(b, "sequenceTexture", ids::kSequenceTexture, base,
                       &createObject<SequenceTexture, ids::kSequenceTexture>)
      .scalar("frameRate", &SequenceTexture::frameRate, ids::kFloat)
      .scalar("startFrameRandom", &SequenceTexture::startFrameRandom, ids::kBool)
      .scalar("loop", &SequenceTexture::loop, ids::kBool)
      .scalar("currentFrame", &SequenceTexture::currentFrame, ids::kInt64)
      .record("frames", &SequenceTexture::frames, ids::kStringList);
  Reg<ExternalTexture>(b, "externalTexture", ids::kExternalTexture, base,
                       &createObject<ExternalTexture, ids::kExternalTexture>)
      .record("descriptor", &ExternalTexture::descriptor, ids::kExternalAssetDescriptor)
      .scalar("waitTextureIdentifier", &ExternalTexture::waitTextureIdentifier, ids::kString)
      .scalar("failTextureIdentifier", &ExternalTexture::failTextureIdentifier, ids::kString);
  Reg<DeepLinkTexture>(b, "deepLinkTexture", ids::kDeepLinkTexture, base,
                       &createObject<DeepLinkTexture, ids::kDeepLinkTexture>)
      .record("descriptor", &DeepLinkTexture::descriptor, ids::kDeepLinkAssetDescriptor)
      .scalar("failTextureIdentifier", &DeepLinkTexture::failTextureIdentifier, ids::kString);
  Reg<BrushTexture>(b, "brush_texture_model", ids::kBrushTexture, base,
                    &createObject<BrushTexture, ids::kBrushTexture>);
}

// materialBase again has no creator. blendMode is missing from it on purpose of typing: each
// material that has one uses a different enum, so the property is registered per class with its
// own enum id.
void addMaterials(TypeSystemBuilder& b) {
  const ClassId base = ids::kMaterialBase;
  using M = MaterialBase;
  Reg<M>(b, "materialBase", base, 0, nullptr)
      .scalar("identifier", &M::identifier, ids::kString)
      .scalar("name", &M::name, ids::kString)
      .scalar("diffuseTextureName", &M::diffuseTextureName, ids::kString)
      .scalar("readDepth", &M::readDepth, ids::kBool)
      .scalar("writeDepth", &M::writeDepth, ids::kBool)
      .scalar("doubleSided", &M::doubleSided, ids::kBool)
      .enumeration("cullMode", &M::cullMode, ids::kMaterialCullMode)
      .scalar("transparency", &M::transparency, ids::kDouble);
  Reg<DefaultMaterial>(b, "defaultMaterial", ids::kDefaultMaterial, base,
                       &createObject<DefaultMaterial, ids::kDefaultMaterial>)
      .enumeration("blendMode", &DefaultMaterial::blendMode, ids::kDefaultBlendMode)
      .scalar("reflectiveTextureName", &DefaultMaterial::reflectiveTextureName, ids::kString)
      .scalar("multiplyTextureName", &DefaultMaterial::multiplyTextureName, ids::kString);
  Reg<ColorPaintMaterial>(b, "colorPaintMaterial", ids::kColorPaintMaterial, base,
                          &createObject<ColorPaintMaterial, ids::kColorPaintMaterial>)
      .scalar("paintBrightness", &ColorPaintMaterial::paintBrightness, ids::kDouble)
      .scalar("backgroundInfluence", &ColorPaintMaterial::backgroundInfluence, ids::kDouble);
  Reg<BlendedMaterial>(b, "blendedMaterial", ids::kBlendedMaterial, base,
                       &createObject<BlendedMaterial, ids::kBlendedMaterial>)
      .enumeration("blendMode", &BlendedMaterial::blendMode, ids::kBlendedBlendMode);
}

// Fonts and prefabs are families with a base that cannot be created through the type system. Layer
// stands alone: it has parent 0 and therefore registers its identifier and name itself.
void addFontsPrefabsLayers(TypeSystemBuilder& b) {
  Reg<FontBase>(b, "fontBase", ids::kFontBase, 0, nullptr)
      .scalar("identifier", &FontBase::identifier, ids::kString)
      .scalar("name", &FontBase::name, ids::kString);
  Reg<LocalFont>(b, "localFont", ids::kLocalFont, ids::kFontBase,
                 &createObject<LocalFont, ids::kLocalFont>)
      .scalar("fileName", &LocalFont::fileName, ids::kString);
  Reg<ExternalFont>(b, "externalFont", ids::kExternalFont, ids::kFontBase,
                    &createObject<ExternalFont, ids::kExternalFont>)
      .record("descriptor", &ExternalFont::descriptor, ids::kExternalAssetDescriptor);
  Reg<PrefabBase>(b, "prefabBase", ids::kPrefabBase, 0, nullptr)
      .scalar("identifier", &PrefabBase::identifier, ids::kString)
      .scalar("name", &PrefabBase::name, ids::kString);
  Reg<ObjPrefab>(b, "obj", ids::kObjPrefab, ids::kPrefabBase,
                 &createObject<ObjPrefab, ids::kObjPrefab>)
      .scalar("fileName", &ObjPrefab::fileName, ids::kString);
  Reg<GltfPrefab>(b, "gltf", ids::kGltfPrefab, ids::kPrefabBase,
                  &createObject<GltfPrefab, ids::kGltfPrefab>)
      .scalar("fileName", &GltfPrefab::fileName, ids::kString);
  // The switches, the order and the cull mode are optionals here, so a layer can leave them unset.
  // In scene and planar objects "hidden" is a plain bool, for which unset and false are the same.
  Reg<Layer>(b, "layer", ids::kLayer, 0, &createObject<Layer, ids::kLayer>)
      .scalar("identifier", &Layer::identifier, ids::kString)
      .scalar("name", &Layer::name, ids::kString)
      .scalar("hidden", &Layer::hidden, ids::kOptionalBool)
      .scalar("writeDepth", &Layer::writeDepth, ids::kOptionalBool)
      .scalar("readDepth", &Layer::readDepth, ids::kOptionalBool)
      .scalar("renderingOrder", &Layer::renderingOrder, ids::kOptionalInt64)
      .scalar("doubleSided", &Layer::doubleSided, ids::kOptionalBool)
      .enumeration("cullMode", &Layer::cullMode, ids::kLayerCullMode, ids::kOptionalLayerCullMode);
}

// Used for both the flex container and the flex item. The settings come from a second base class,
// so idOf has to add that base's offset within C; without it, minWidth could get the id of a
// PlanarObject member that lies equally deep in its own base.
template <typename C>
void flexItemProperties(Reg<C>& reg) {
  using F = FlexItemSettings;
  reg.optionalDimen("minWidth", &F::minWidth)
      .optionalDimen("maxWidth", &F::maxWidth)
      .optionalDimen("minHeight", &F::minHeight)
      .optionalDimen("maxHeight", &F::maxHeight)
      .scalar("flexGrow", &F::flexGrow, ids::kOptionalFloat)
      .scalar("flexShrink", &F::flexShrink, ids::kOptionalFloat)
      .scalar("aspectRatio", &F::aspectRatio, ids::kOptionalFloat)
      .optionalDimen("flexBasis", &F::flexBasis)
      .enumeration("align", &F::align, ids::kFlexAlign, ids::kOptionalFlexAlign);
}

// The children of a planar object are planar objects again: kPlanarObject refers to
// kPlanarObjectList, whose elements are kPlanarObject. No order of registration could put each of
// the two after the other, so the reference by id is what makes this possible.
void addPlanarObjects(TypeSystemBuilder& b) {
  using P = PlanarObject;
  const ClassId base = ids::kPlanarObject;
  // Sizes, offsets and margins are Dimen records, a value together with a unit, and are present in
  // each object. The limits in flexItemProperties are optional Dimens and can be absent.
  Reg<P>(b, "planarObject", base, 0, nullptr)
      .scalar("identifier", &P::identifier, ids::kString)
      .scalar("name", &P::name, ids::kString)
      .scalar("layerIdentifier", &P::layerIdentifier, ids::kString)
      .scalar("hidden", &P::hidden, ids::kBool)
      .record("width", &P::width, ids::kDimen)
      .record("height", &P::height, ids::kDimen)
      .record("xOffset", &P::xOffset, ids::kDimen)
      .record("yOffset", &P::yOffset, ids::kDimen)
      .record("marginStart", &P::marginStart, ids::kDimen)
      .record("marginEnd", &P::marginEnd, ids::kDimen)
      .record("marginTop", &P::marginTop, ids::kDimen)
      .record("marginBottom", &P::marginBottom, ids::kDimen)
      .enumeration("scalingOption", &P::scalingOption, ids::kScalingOption)
      .record("transform", &P::transform, ids::kTransform2d)
      .enumeration("verticalAlignment", &P::verticalAlignment, ids::kVerticalAlignment)
      .enumeration("horizontalAlignment", &P::horizontalAlignment, ids::kHorizontalAlignment)
      .record("children", &P::children, ids::kPlanarObjectList);
  Reg<PlanarDiv>(b, "div", ids::kPlanarDiv, base, &createObject<PlanarDiv, ids::kPlanarDiv>);
  Reg<PlanarImage>(b, "image", ids::kPlanarImage, base,
                   &createObject<PlanarImage, ids::kPlanarImage>)
      .scalar("materialIdentifier", &PlanarImage::materialIdentifier, ids::kString);
  using T = PlanarText;
  // fontSize and spacing are always there, while lineSpacing and maxLines are optional. The
  // "alignment" record has its own horizontal and vertical enums, distinct from the two alignment
  // enums of the planar object itself.
  Reg<T>(b, "planarText", ids::kPlanarText, base, &createObject<T, ids::kPlanarText>)
      .scalar("color", &T::color, ids::kInt64)
      .scalar("materialIdentifier", &T::materialIdentifier, ids::kString)
      .scalar("font", &T::font, ids::kString)
      .scalar("text", &T::text, ids::kString)
      .scalar("isDynamicText", &T::isDynamicText, ids::kBool)
      .record("fontSize", &T::fontSize, ids::kDimen)
      .record("spacing", &T::spacing, ids::kDimen)
      .optionalDimen("lineSpacing", &T::lineSpacing)
      .scalar("scaleToFit", &T::scaleToFit, ids::kBool)
      .scalar("maxLines", &T::maxLines, ids::kOptionalInt64)
      .record("alignment", &T::alignment, ids::kPlanarTextAlignment);
  using FC = PlanarFlexContainer;
  // A named Reg, because flexItemProperties takes a non-const reference. It stays alive to the end
  // of the function, past the start of the item registration below.
  Reg<FC> container(b, "flexContainer", ids::kPlanarFlexContainer, base,
                    &createObject<FC, ids::kPlanarFlexContainer>);
  flexItemProperties(container);
  container.enumeration("flexDirection", &FC::flexDirection, ids::kFlexDirection)
      .enumeration("flexWrap", &FC::flexWrap, ids::kFlexWrap)
      .enumeration("justifyContent", &FC::justifyContent, ids::kJustifyContent)
      .enumeration("alignItems", &FC::alignItems, ids::kFlexAlign)
      .enumeration("alignContent", &FC::alignContent, ids::kFlexAlign);
  Reg<PlanarFlexItem> item(b, "flexItem", ids::kPlanarFlexItem, base,
                           &createObject<PlanarFlexItem, ids::kPlanarFlexItem>);
  flexItemProperties(item);
}

// The six collection classes come first. Following one through: the document's "textures" is a
// record of kTextures, whose single property "children" has type kTextureList, whose elements are
// of the kTextureBase family.
void addDocument(TypeSystemBuilder& b) {
  Reg<Prefabs>(b, "prefabs", ids::kPrefabs, 0, &createObject<Prefabs, ids::kPrefabs>)
      .selfList(ids::kPrefabList);
  Reg<Textures>(b, "textures", ids::kTextures, 0, &createObject<Textures, ids::kTextures>)
      .selfList(ids::kTextureList);
  Reg<Materials>(b, "materials", ids::kMaterials, 0, &createObject<Materials, ids::kMaterials>)
      .selfList(ids::kMaterialList);
  Reg<Layers>(b, "layers", ids::kLayers, 0, &createObject<Layers, ids::kLayers>)
      .selfList(ids::kLayerList);
  Reg<Sounds>(b, "sounds", ids::kSounds, 0, &createObject<Sounds, ids::kSounds>)
      .selfList(ids::kSoundList);
  Reg<Fonts>(b, "fonts", ids::kFonts, 0, &createObject<Fonts, ids::kFonts>)
      .selfList(ids::kFontList);
  // The class passed as C and the id have to match: addProcessor picks the creator by the id
  // alone.
  addProcessor<Preprocessor>(b, "preprocessor", ids::kPreprocessor);
  addProcessor<Postprocessor>(b, "postprocessor", ids::kPostprocessor);
  using D = Document;
  // The root of the model. Its parts are records of classes registered elsewhere in this code, and
  // the face counts and camera settings are plain scalars. A new part of the document needs a
  // registered class first and then an entry here.
  Reg<D>(b, "document", ids::kDocument, 0, &createObject<D, ids::kDocument>)
      .record("prefabs", &D::prefabs, ids::kPrefabs)
      .record("textures", &D::textures, ids::kTextures)
      .record("materials", &D::materials, ids::kMaterials)
      .record("layers", &D::layers, ids::kLayers)
      .record("sounds", &D::sounds, ids::kSounds)
      .record("fonts", &D::fonts, ids::kFonts)
      .record("scene", &D::scene, ids::kScene)
      .record("script", &D::script, ids::kScript)
      .record("preprocessor", &D::preprocessor, ids::kPreprocessor)
      .record("postprocessor", &D::postprocessor, ids::kPostprocessor)
      .scalar("useFaceDistortionProcessor", &D::useFaceDistortionProcessor, ids::kBool)
      .scalar("cameraIdentifier", &D::cameraIdentifier, ids::kString)
      .scalar("minimumSupportedNumberOfFaces", &D::minimumSupportedNumberOfFaces, ids::kInt64)
      .scalar("maximumSupportedNumberOfFaces", &D::maximumSupportedNumberOfFaces, ids::kInt64)
      .scalar("cameraNear", &D::cameraNear, ids::kFloat)
      .scalar("cameraFar", &D::cameraFar, ids::kFloat);
}

// Registers each list type that properties above refer to by id. The pairs of list and element id
// repeat those in makeParserTables; a list added in one place has to be added in the other.
void addLists(TypeSystemBuilder& b) {
  // The element id is that of the family's base, so the list accepts the different material
  // classes, while wrapFamily is what presents each element for reading.
  addSharedList<MaterialBase, ids::kMaterialList, ids::kMaterialBase>(b, &wrapFamily<MaterialBase>);
  addSharedList<Layer, ids::kLayerList, ids::kLayer>(b, &wrapFamily<Layer>);
  // Sound and SubTexture have their own wrap functions in place of wrapFamily. The rest of their
  // list behavior is the same.
  addSharedList<Sound, ids::kSoundList, ids::kSound>(b, &wrapSound);
  addSharedList<PrefabBase, ids::kPrefabList, ids::kPrefabBase>(b, &wrapFamily<PrefabBase>);
  addSharedList<TextureBase, ids::kTextureList, ids::kTextureBase>(b, &wrapFamily<TextureBase>);
  addSharedList<SceneObjectBase, ids::kSceneObjectList, ids::kSceneObjectBase>(
      b, &wrapFamily<SceneObjectBase>);
  addSharedList<SubTexture, ids::kSubTextureList, ids::kSubTexture>(b, &wrapSubTexture);
  addSharedList<PlanarObject, ids::kPlanarObjectList, ids::kPlanarObject>(
      b, &wrapFamily<PlanarObject>);
  addSharedList<FontBase, ids::kFontList, ids::kFontBase>(b, &wrapFamily<FontBase>);
  // Record lists suit classes without variants: the elements lie in the vector itself, and no
  // derived object could keep its own part there.
  addRecordList<PassBuffer, ids::kPassBufferList, ids::kPassBuffer>(b);
  addRecordList<ShaderParameter, ids::kShaderParameterList, ids::kShaderParameter>(b);
  addRecordList<AudioTransform, ids::kAudioTransformList, ids::kAudioTransform>(b);
  addRecordList<AudioTransformParameter, ids::kAudioTransformParameterList,
                ids::kAudioTransformParameter>(b);
  addStringList(b);
  addSurfaceList(b);
}

}  // namespace

// Defined outside the unnamed namespace, so that code elsewhere can add just the two vector
// classes to a builder of its own. Model registration uses the same function, which keeps names
// and ids equal in both.
void addVectorClasses(TypeSystemBuilder& b) {
  Reg<Vector3>(b, "Vector3", ids::kVector3, 0, &createObject<Vector3, ids::kVector3>)
      .scalar("x", &Vector3::x, ids::kFloat)
      .scalar("y", &Vector3::y, ids::kFloat)
      .scalar("z", &Vector3::z, ids::kFloat);
  Reg<Vector4>(b, "Vector4", ids::kVector4, 0, &createObject<Vector4, ids::kVector4>)
      .scalar("x", &Vector4::x, ids::kFloat)
      .scalar("y", &Vector4::y, ids::kFloat)
      .scalar("z", &Vector4::z, ids::kFloat)
      .scalar("w", &Vector4::w, ids::kFloat);
}

// Each call builds a new, independent type system; nothing is cached here. A class left out of
// these calls would still be named by id in the properties that use it, so a new add function has
// to be called before build.
TypeSystemPtr buildModelTypeSystem() {
  TypeSystemBuilder builder;
  addEnums(builder);
  addVectorClasses(builder);
  addValueRecords(builder);
  addSceneObjects(builder);
  addTextures(builder);
  addMaterials(builder);
  addFontsPrefabsLayers(builder);
  addPlanarObjects(builder);
  addDocument(builder);
  addLists(builder);
  return builder.build();
}

// For code that needs an id from a class and a property name instead of a member pointer. An
// unknown class or property raises std::out_of_range, not ReflectionError, and the message names
// what was missing.
int32_t propertyIdOf(ClassId classId, const std::string& name) {
  // Built on the first call and kept for the rest of the program; the language makes this
  // initialization happen once even with several threads. If building throws, the next call tries
  // again. Ids from this instance fit other ones from buildModelTypeSystem, because they come from
  // member offsets.
  static const TypeSystemPtr typeSystem = buildModelTypeSystem();
  const scripting::reflection::ClassDef* classDef =
      scripting::reflection::findClassDef(typeSystem, classId);
  if (classDef == nullptr) throw std::out_of_range("No model class " + classIdText(classId));
  const auto* property = scripting::reflection::findProperty(typeSystem, *classDef, name);
  // Asks whether an id is present, not whether it is nonzero: 0 is a valid id, the offset of a
  // member at the start of its class or of a list that is the object itself.
  if (property == nullptr || !property->propertyId) {
    throw std::out_of_range("No property \"" + name + "\" in model class " + classDef->name);
  }
  return *property->propertyId;
}

// Replaces the contents of the two tables it assigns, so a second call gives the same result and
// adds nothing. Each list id maps to one element id.
void makeParserTables(ParserTables& tables) {
  tables.listElements = {
      {ids::kMaterialList, ids::kMaterialBase},
      {ids::kLayerList, ids::kLayer},
      {ids::kSoundList, ids::kSound},
      {ids::kPrefabList, ids::kPrefabBase},
      {ids::kTextureList, ids::kTextureBase},
      {ids::kSceneObjectList, ids::kSceneObjectBase},
      {ids::kSubTextureList, ids::kSubTexture},
      {ids::kPlanarObjectList, ids::kPlanarObject},
      {ids::kFontList, ids::kFontBase},
      {ids::kPassBufferList, ids::kPassBuffer},
      {ids::kShaderParameterList, ids::kShaderParameter},
      {ids::kSurfaceList, ids::kSurface},
      {ids::kStringList, ids::kString},
      {ids::kAudioTransformList, ids::kAudioTransform},
      {ids::kAudioTransformParameterList, ids::kAudioTransformParameter},
  };
  // Says that where an optional Dimen is expected, a plain Dimen will do. The pair runs in one
  // direction, from the expected type to the accepted one.
  tables.substitutes = {{ids::kOptionalDimen, ids::kDimen}};
}

// Doubles as the test for whether a type is a list: kTextureList gives kTextureBase, kStringList
// gives kString, and a class such as kDocument gives nullopt. An element id need not be a model
// class, as the string list shows.
std::optional<ClassId> findListElement(const ParserTables& tables, ClassId listType) {
  const auto it = tables.listElements.find(listType);
  if (it == tables.listElements.end()) return std::nullopt;
  return it->second;
}

// True for an expected kOptionalDimen and an actual kDimen, false the other way round. Equal ids
// are not in the table, so kDimen for kDimen is false as well, and a caller has to compare for
// equality separately.
bool isSubstitute(const ParserTables& tables, ClassId expected, ClassId classId) {
  const auto it = tables.substitutes.find(expected);
  return it != tables.substitutes.end() && it->second == classId;
}

}  // namespace plimo::fx::model
