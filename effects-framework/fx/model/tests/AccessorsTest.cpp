/*
 * Exercises the reflected getters, setters, list methods and creators of the model classes the way
 * a script reaches them: by property name, with dynamically typed values. Most tests pair a native
 * model object with a reflected handle on it, write through one side and check the other, so a
 * conversion error shows up as a difference between the two. Refused operations are checked by the
 * text of the ReflectionError that errorOf returns. The handles resolve classes, properties and
 * enumeration words through the type system they were made with, which the fixture supplies except
 * where a test builds a smaller one.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/fx/model/tests/ReflectionErrorOf.h"

namespace plimo::fx::model {
namespace {

using scripting::reflection::asReflectedObj;
using scripting::reflection::ReflectedObj;
using scripting::reflection::ReflectionError;

using testsupport::errorOf;

class Accessors : public ::testing::Test {
 protected:
  // Wraps an object that the test itself holds, usually a local, so the object has to outlive the
  // handle. The class id is not derived from T; the caller must pass the id that belongs to the
  // object's type.
  template <typename T>
  ReflectedObj view(T& object, ClassId id) {
    return ReflectedObj(typeSystem_, id, &object);
  }
  // Makes a new object through the creator registered for its class, so the handle starts from the
  // creator's default state. The id must be registered in typeSystem_.
  ReflectedObj create(ClassId id) {
    return scripting::reflection::findClassDef(typeSystem_, id)->factory(typeSystem_);
  }

  TypeSystemPtr typeSystem_ = createModelTypeSystem();
};

TEST_F(Accessors, ScalarKindsConvertAndRefuse) {
  SubTexture texture;
  texture.x = 0.1f;
  // The float member is widened to double on reading, so the script sees the nearest float to 0.1
  // and not the double 0.1. The two checks below pin both halves of that.
  ReflectedObj ref = view(texture, ids::kSubTexture);
  EXPECT_EQ(std::get<double>(ref.get("x")), static_cast<double>(0.1f));
  EXPECT_NE(std::get<double>(ref.get("x")), 0.1);
  ref.set("width", Value(3LL));
  EXPECT_FLOAT_EQ(texture.width, 3);

  // Numbers are not turned into text: 42 is refused, while the string "42" is accepted.
  EXPECT_EQ(errorOf([&] { ref.set("identifier", Value(42LL)); }),
            "Type mismatch. Expected: string");
  ref.set("identifier", Value(std::string("42")));
  EXPECT_EQ(texture.identifier, "42");
  EXPECT_EQ(errorOf([&] { ref.set("y", Value(true)); }), "Type mismatch. Expected: float");

  Visibility visibility;
  ReflectedObj vis = view(visibility, ids::kVisibility);
  // A bool member is the lenient kind: null and zero count as false and a non-zero number as true.
  // Strings are still refused, even the word "true".
  vis.set("frontCamera", Value(nullptr));
  EXPECT_FALSE(visibility.frontCamera);
  vis.set("frontCamera", Value(2.0));
  EXPECT_TRUE(visibility.frontCamera);
  vis.set("backCamera", Value(0LL));
  EXPECT_FALSE(visibility.backCamera);
  EXPECT_EQ(errorOf([&] { vis.set("backCamera", Value(std::string("true"))); }),
            "Type mismatch. Expected: bool");

  ShaderParameter parameter;
  ReflectedObj param = view(parameter, ids::kShaderParameter);
  // An integer too wide for the int member keeps its low 32 bits: 0x100000005 becomes 5. Doubles
  // take another route and are truncated toward zero, so -7.9 becomes -7 and not -8.
  param.set("intValue", Value(static_cast<long long>(0x1'0000'0005LL)));
  EXPECT_EQ(parameter.intValue, 5);
  param.set("intValue", Value(-7.9));
  EXPECT_EQ(parameter.intValue, -7);
  EXPECT_EQ(std::get<long long>(param.get("intValue")), -7);
  // A double outside the member's range saturates; NaN gives 0.
  param.set("intValue", Value(3e9));
  EXPECT_EQ(parameter.intValue, 2147483647);
  // The least int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
  // int.
  param.set("intValue", Value(-1e12));
  EXPECT_EQ(parameter.intValue, -2147483647 - 1);
  param.set("intValue", Value(std::nan("")));
  EXPECT_EQ(parameter.intValue, 0);
  EXPECT_EQ(errorOf([&] { param.set("intValue", Value(true)); }), "Type mismatch. Expected: int");
  // A refused write leaves the member as it was; had true been converted, this would be 1.
  EXPECT_EQ(parameter.intValue, 0);

  Document document;
  ReflectedObj doc = view(document, ids::kDocument);
  doc.set("maximumSupportedNumberOfFaces", Value(2.99));
  EXPECT_EQ(document.maximumSupportedNumberOfFaces, 2);
  // The 64-bit member differs from the int one above: 2.99 is truncated to 2, but a double beyond
  // the range is refused instead of saturating.
  EXPECT_EQ(errorOf([&] { doc.set("maximumSupportedNumberOfFaces", Value(1e300)); }),
            "Type mismatch. Expected: int64_t");
  // Null is accepted for a bool but not for a float.
  EXPECT_EQ(errorOf([&] { doc.set("cameraNear", Value(nullptr)); }),
            "Type mismatch. Expected: float");
}

TEST_F(Accessors, EnumerationsByTheirDocumentWords) {
  DefaultMaterial material;
  ReflectedObj ref = view(material, ids::kDefaultMaterial);
  EXPECT_EQ(std::get<std::string>(ref.get("blendMode")), "add");
  ref.set("blendMode", Value(std::string("alpha")));
  EXPECT_EQ(material.blendMode, DefaultMaterial::BlendMode::Alpha);
  // An unknown word throws before the member is changed, so the blend mode set above is still
  // Alpha afterwards.
  EXPECT_EQ(errorOf([&] { ref.set("blendMode", Value(std::string("glow"))); }),
            "Value not defined for this enum. Please check your EnumBuilder.");
  EXPECT_EQ(material.blendMode, DefaultMaterial::BlendMode::Alpha);
  EXPECT_EQ(errorOf([&] { ref.set("cullMode", Value(1LL)); }), "Type mismatch. Expected: string");
  // The cast forces in a number that has no word, to show that reading fails with the same error
  // as writing an unknown word.
  material.blendMode = static_cast<DefaultMaterial::BlendMode>(42);
  EXPECT_EQ(errorOf([&] { ref.get("blendMode"); }),
            "Value not defined for this enum. Please check your EnumBuilder.");
}

TEST_F(Accessors, OptionalsEmptyWithNull) {
  Layer layer;
  ReflectedObj ref = view(layer, ids::kLayer);
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(ref.get("cullMode")));
  ref.set("cullMode", Value(std::string("front")));
  ref.set("hidden", Value(true));
  ref.set("renderingOrder", Value(3LL));
  EXPECT_EQ(std::get<std::string>(ref.get("cullMode")), "front");
  EXPECT_EQ(std::get<bool>(ref.get("hidden")), true);
  EXPECT_EQ(std::get<long long>(ref.get("renderingOrder")), 3);
  // Null empties an optional of each kind, whether enumeration, bool or integer, and an empty
  // optional reads back as null.
  for (const char* name : {"cullMode", "hidden", "renderingOrder"}) {
    ref.set(name, Value(nullptr));
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(ref.get(name))) << name;
  }

  PlanarText text;
  ReflectedObj textRef = view(text, ids::kPlanarText);
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(textRef.get("lineSpacing")));
  // An optional record is set from a reflected object, here a Dimen copied into a handle. A plain
  // number is not taken as a shorthand for one, as the refusal at the end of this block shows.
  textRef.set("lineSpacing", dimenCopy(typeSystem_, Dimen(3, Dimen::Unit::Ldp)));
  EXPECT_EQ(text.lineSpacing.value(), Dimen(3, Dimen::Unit::Ldp));
  // The getter hands out a copy: changing it leaves the member alone.
  Value copy = textRef.get("lineSpacing");
  asReflectedObj(copy)->set("value", Value(9.0));
  EXPECT_FLOAT_EQ(text.lineSpacing.value().value, 3);
  textRef.set("lineSpacing", Value(nullptr));
  EXPECT_FALSE(text.lineSpacing.hasValue());
  EXPECT_EQ(errorOf([&] { textRef.set("lineSpacing", Value(1.0)); }),
            "Wrong type. Expected: object reference");

  // Optional enumerations and floats in a layout record follow the same rules, with the word
  // "center" mapped to its enumerator.
  PlanarFlexItem item;
  ReflectedObj itemRef = view(item, ids::kPlanarFlexItem);
  itemRef.set("align", Value(std::string("center")));
  itemRef.set("flexShrink", Value(0.5));
  EXPECT_EQ(item.align.value(), FlexAlign::Center);
  EXPECT_FLOAT_EQ(item.flexShrink.value(), 0.5f);
  itemRef.set("align", Value(nullptr));
  EXPECT_FALSE(item.align.hasValue());
}

TEST_F(Accessors, RecordsAreViewsAndCopiedWhole) {
  SceneObject object;
  ReflectedObj ref = view(object, ids::kSceneObject);
  // A write through the view reaches the member directly.
  asReflectedObj(ref.get("transform"))->set("X", Value(4.0));
  EXPECT_DOUBLE_EQ(object.transform.X, 4);

  // Assigning a record replaces all of it and does not merge. Only rotationY is set on the new
  // transform, so X falls from 4 back to 0 and scaleY gets the creator's 1.
  ReflectedObj made = create(ids::kTransform);
  made.set("rotationY", Value(0.5));
  ref.set("transform", Value(scripting::reflection::shareReflectedObj(std::move(made))));
  EXPECT_DOUBLE_EQ(object.transform.X, 0);
  EXPECT_DOUBLE_EQ(object.transform.rotationY, 0.5);
  EXPECT_DOUBLE_EQ(object.transform.scaleY, 1);

  // The 2D transform is a class of its own and not a subclass of transform, so it is refused.
  // Comparing rfind(text, 0) with 0 tests only the start of the message and leaves its tail open.
  Value wrong = Value(scripting::reflection::shareReflectedObj(create(ids::kTransform2d)));
  EXPECT_EQ(errorOf([&] {
              ref.set("transform", wrong);
            }).rfind("Wrong native object reference. Expected: subclass of transform", 0),
            0u);
}

TEST_F(Accessors, EnumerationMissingFromTheTypeSystem) {
  // This type system knows two classes with one enumeration property each, but registers no
  // enumeration, so every translation between word and enumerator has to fail.
  scripting::reflection::TypeSystemBuilder builder;
  {
    scripting::reflection::ClassBuilder classBuilder(builder, "layer", ids::kLayer, 0, nullptr);
    addProperty<Layer>(classBuilder, "cullMode", &Layer::cullMode);
  }
  {
    scripting::reflection::ClassBuilder classBuilder(builder, "materialBase", ids::kMaterialBase, 0,
                                                     nullptr);
    addProperty<MaterialBase>(classBuilder, "plain", &MaterialBase::cullMode);
  }
  TypeSystemPtr bare = builder.build();
  Layer layer;
  ReflectedObj ref(bare, ids::kLayer, &layer);
  // An empty optional reads as null without needing the enumeration. Once the member holds Front,
  // further down, the getter needs its word and throws.
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(ref.get("cullMode")));
  const std::string missing = "Enum not defined. Please use EnumBuilder.";
  EXPECT_EQ(errorOf([&] { ref.set("cullMode", Value(std::string("back"))); }), missing);
  layer.cullMode = Layer::CullMode::Front;
  EXPECT_EQ(errorOf([&] { ref.get("cullMode"); }), missing);
  // The non-optional member has no empty state, so even the first read of it needs the lookup.
  DefaultMaterial material;
  ReflectedObj plain(bare, ids::kMaterialBase, &material);
  EXPECT_EQ(errorOf([&] { plain.get("plain"); }), missing);
  // The lookup comes before the value is looked at, even a value of the wrong kind.
  EXPECT_EQ(errorOf([&] { plain.set("plain", Value(2LL)); }), missing);
  // An optional member disengages on null without a lookup.
  ref.set("cullMode", Value(nullptr));
  EXPECT_FALSE(layer.cullMode.hasValue());
}

TEST_F(Accessors, ListsCountHandOutAndTakeOver) {
  Postprocessor processor;
  ReflectedObj ref = view(processor, ids::kPostprocessor);
  ReflectedObj list = create(ids::kPassBufferList);
  ReflectedObj buffer = create(ids::kPassBuffer);
  buffer.set("name", Value(std::string("b")));
  list.call("add", {Value(scripting::reflection::shareReflectedObj(std::move(buffer)))});
  EXPECT_EQ(std::get<long long>(list.call("size", {})), 1);
  EXPECT_EQ(errorOf([&] { list.call("add", {Value(1.0)}); }),
            "Wrong type. Expected: object reference");
  // The list holds one buffer, so index 1 is the first one past the end.
  EXPECT_EQ(errorOf([&] { list.call("getItemAt", {Value(1LL)}); }), "Index out of range");
  // Setting a list property hands the contents of the separately built list to the member, which
  // is then checked on the native side.
  ref.set("passBuffers", Value(scripting::reflection::shareReflectedObj(std::move(list))));
  ASSERT_EQ(processor.passBuffers.size(), 1u);
  EXPECT_EQ(processor.passBuffers[0].name, "b");

  // The list read from the property is a view: adding to it changes the processor's own vector
  // without setting the property again.
  Value targets = ref.get("passTargets");
  asReflectedObj(targets)->call("add", {Value(std::string("t"))});
  EXPECT_EQ(processor.passTargets, std::vector<std::string>{"t"});

  // A shared list takes a model object over and hands it back under its concrete class.
  Textures textures;
  ReflectedObj texturesRef = view(textures, ids::kTextures);
  Value children = texturesRef.get("children");
  ReflectedObj sub = create(ids::kSubTexture);
  sub.set("identifier", Value(std::string("s")));
  // The shared handle is kept in a variable, so that the source object can still be inspected
  // after the list has taken its contents.
  auto subShared = scripting::reflection::shareReflectedObj(std::move(sub));
  asReflectedObj(children)->call("add", {Value(subShared)});
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0]->identifier, "s");
  // The handle keeps the emptied source; the collection has the contents.
  EXPECT_EQ(std::get<std::string>(asReflectedObj(Value(subShared))->get("identifier")), "");
  Value item = asReflectedObj(children)->call("getItemAt", {Value(0LL)});
  EXPECT_EQ(asReflectedObj(item)->getClassName(), "subTexture");
  // The list accepts subclasses of its element type: the sub-texture went in above, while a sound
  // is refused.
  EXPECT_EQ(errorOf([&] {
              asReflectedObj(children)->call(
                  "add", {Value(scripting::reflection::shareReflectedObj(create(ids::kSound)))});
            }).rfind("Wrong native object reference. Expected: subclass of textureBase", 0),
            0u);
  EXPECT_EQ(scripting::reflection::findClassDef(typeSystem_, ids::kTextureList)->name,
            "container_ClassId[87]");
}

TEST_F(Accessors, CreatorsGiveDefaultStates) {
  ReflectedObj transform = create(ids::kTransform);
  for (const char* name : {"scaleX", "scaleY", "scaleZ"}) {
    EXPECT_DOUBLE_EQ(std::get<double>(transform.get(name)), 1) << name;
  }
  for (const char* name : {"X", "Y", "Z", "rotationX", "rotationY", "rotationZ"}) {
    EXPECT_DOUBLE_EQ(std::get<double>(transform.get(name)), 0) << name;
  }
  // The container's own alignItems starts with a real word, whereas align is optional and starts
  // empty.
  ReflectedObj flex = create(ids::kPlanarFlexContainer);
  EXPECT_EQ(std::get<std::string>(flex.get("alignItems")), "stretch");
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(flex.get("align")));
  ReflectedObj face = create(ids::kHighPolyFace);
  EXPECT_EQ(std::get<std::string>(face.get("indicesType")), "withoutMouth");
  EXPECT_EQ(std::get<std::string>(face.get("renderPass")), "main");

  ReflectedObj particles = create(ids::kParticleSystem);
  // The native object is reached directly because the interpolations are functions, which are
  // called here and not read as properties.
  auto* system = static_cast<ParticleSystem*>(particles.getObject());
  ASSERT_TRUE(system->config.interpolations.size);
  EXPECT_DOUBLE_EQ(system->config.interpolations.colorA(0.5), 0);
  EXPECT_EQ(
      std::get<long long>(asReflectedObj(particles.get("config"))->get("maxLifetimeInMillis")),
      1000);

  ReflectedObj script = create(ids::kScript);
  script.set("fileName", Value(std::string("main.js")));
  script.set("needsFaceTracker", Value(false));
  // The object moved out belongs to the caller, so a unique_ptr takes it at once. The handle stays
  // usable with a moved-from script: its file name is empty, while the bool, which a move merely
  // copies, is still false.
  std::unique_ptr<Script> moved(static_cast<Script*>(script.moveObjectOut()));
  EXPECT_EQ(moved->fileName, "main.js");
  EXPECT_FALSE(moved->needsFaceTracker);
  EXPECT_EQ(std::get<std::string>(script.get("fileName")), "");
  EXPECT_EQ(std::get<bool>(script.get("needsFaceTracker")), false);

  // Owning handles release their objects (the sanitizer build checks for leaks).
  ReflectedObj sound = create(ids::kSound);
  // A hundred characters exceed the small buffer inside usual std::string implementations, so the
  // name needs its own heap block and a missed destructor would show as a leak.
  sound.set("fileName", Value(std::string(100, 'x')));
  auto shared = makeSharedObject(typeSystem_, &createObject<Sound, ids::kSound>);
  EXPECT_EQ(asReflectedObj(shared.get())->getClassName(), "sound");
  // Deleting null must do nothing.
  deleteObject<Sound>(nullptr);

  // The creator looks its class up in the type system it is given, so an empty one makes it throw
  // instead of returning a handle without a class.
  EXPECT_EQ(errorOf([&] {
              createObject<Sound, ids::kSound>(scripting::reflection::TypeSystemBuilder().build());
            }),
            "Class definition not found");
}

TEST(ClassIdText, UnsignedDecimal) {
  EXPECT_EQ(classIdText(87), "ClassId[87]");
  // The largest id has all 64 bits set; printed through a signed type it would come out as -1.
  EXPECT_EQ(classIdText(std::numeric_limits<ClassId>::max()), "ClassId[18446744073709551615]");
}

}  // namespace
}  // namespace plimo::fx::model
