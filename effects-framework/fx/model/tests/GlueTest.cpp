// Factories and copy rules of object-valued members, and the views against copies of the class
// groups: what a getter hands out reaches the owner or not, what a setter stores is the owner's.
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

namespace reflection = scripting::reflection;
using reflection::asReflectedObj;
using reflection::ReflectedObj;
using reflection::ReflectionError;

using testsupport::errorOf;

// GoogleTest builds a new fixture for each test, so each one gets its own type system. Tests write
// by one route, by name through a handle or straight into the native struct, and check by the
// other, which shows whether the two share storage.
class Glue : public ::testing::Test {
 protected:
  // Precondition: the id names a registered class that has a factory. Abstract bases are
  // registered with a null one, so they cannot be made here.
  Value make(ClassId id) {
    return reflection::shareReflectedObj(
        reflection::findClassDef(typeSystem_, id)->factory(typeSystem_));
  }
  // The reference points at the object the Value holds, so that Value has to outlive its use.
  // Nested calls such as handle(handle(text).get("alignment")).get("horizontal") work because the
  // inner temporary lives until the end of the full expression.
  ReflectedObj& handle(const Value& value) { return *asReflectedObj(value); }
  template <typename T>
  T& native(const Value& value) {
    // The cast does not compare T with the object's class. T has to be the native type that
    // belongs to the id the value was made with, for instance Mesh for ids::kMesh.
    return *static_cast<T*>(handle(value).getObject());
  }
  bool isNull(const Value& value) { return std::holds_alternative<std::nullptr_t>(value); }

  TypeSystemPtr typeSystem_ = createModelTypeSystem();
};

// Checks what a fresh object of several classes reads as. std::get throws when the variant holds
// another alternative, so these lines pin the type a property is delivered in, such as long long
// for color and double for textureWidth, along with its value.
TEST_F(Glue, FactoriesGiveTheDefaults) {
  Value text = make(ids::kPlanarText);
  const PlanarText& planarText = native<PlanarText>(text);
  EXPECT_EQ(planarText.fontSize, Dimen(10, Dimen::Unit::Px));
  EXPECT_EQ(planarText.spacing, Dimen(0, Dimen::Unit::Px));
  // Unset optional members read as null and not as a zero, so a caller can tell "not given" from
  // "given as 0".
  EXPECT_TRUE(isNull(handle(text).get("lineSpacing")));
  EXPECT_TRUE(isNull(handle(text).get("maxLines")));
  EXPECT_EQ(std::get<std::string>(handle(handle(text).get("alignment")).get("horizontal")), "left");
  EXPECT_EQ(std::get<std::string>(handle(handle(text).get("alignment")).get("vertical")), "top");
  EXPECT_EQ(std::get<long long>(handle(text).get("color")), 0);

  for (ClassId id : {ids::kSceneParticleEmitterConfig, ids::kParticleSystem}) {
    Value made = make(id);
    // A particle system keeps its configuration one level down, while the emitter configuration is
    // itself the object to inspect. Both routes have to show the same defaults.
    Value config = id == ids::kParticleSystem ? handle(made).get("config") : made;
    EXPECT_EQ(std::get<long long>(handle(config).get("minLifetimeInMillis")), 1000);
    EXPECT_EQ(std::get<long long>(handle(config).get("maxLifetimeInMillis")), 1000);
    EXPECT_EQ(std::get<double>(handle(config).get("minScale")), 1.0);
    EXPECT_EQ(std::get<double>(handle(config).get("maxScale")), 1.0);
    EXPECT_EQ(std::get<double>(handle(config).get("birthratePerSec")), 0.0);
  }
  Value plane = make(ids::kScreenPlane);
  EXPECT_EQ(std::get<double>(handle(plane).get("textureWidth")), 0.0);
  EXPECT_EQ(std::get<long long>(handle(handle(plane).get("planarObjects")).call("size", {})), 0);
  Value pass = make(ids::kPreprocessor);
  EXPECT_EQ(std::get<std::string>(handle(pass).get("texture7")), "");
  EXPECT_EQ(std::get<bool>(handle(pass).get("useStyleTransferImage")), false);

  // Abstract bases have no factory.
  for (ClassId id : {ids::kPrefabBase, ids::kFontBase, ids::kTextureBase, ids::kMaterialBase,
                     ids::kSceneObjectBase, ids::kPlanarObject}) {
    EXPECT_EQ(reflection::findClassDef(typeSystem_, id)->factory, nullptr) << id;
  }
  // A factory in a type system without its class leaves nothing behind.
  EXPECT_EQ(errorOf([] {
              reflection::TypeSystemBuilder empty;
              createObject<Document, ids::kDocument>(empty.build());
            }),
            "Class definition not found");
}

// The surfaces of a mesh are copied on set and again on get, unlike the members in the next test,
// whose getters give views. Code that edits what get("surfaces") returned has to set it back for
// the mesh to change.
TEST_F(Glue, MeshSurfacesAreCopiesBothWays) {
  Value first = make(ids::kMesh);
  Value source = make(ids::kSurfaces);
  for (const char* identifier : {"s1", "s2"}) {
    Value surface = make(ids::kSurface);
    handle(surface).set("identifier", std::string(identifier));
    handle(handle(source).get("children")).call("add", {surface});
  }
  Mesh& mesh = native<Mesh>(first);
  // One surface is put in natively first and the same source is then set twice, so that replacing
  // can be told from appending: appending would leave 1 + 2 + 2 = 5 surfaces, replacing leaves 2.
  // The source must also survive the first assignment to serve for the second.
  mesh.surfaces.children.emplace_back(std::make_unique<Surface>(Surface{"old", "", ""}));
  handle(first).set("surfaces", source);
  handle(first).set("surfaces", source);
  ASSERT_EQ(mesh.surfaces.children.size(), 2u);
  EXPECT_EQ(mesh.surfaces.children[0]->identifier, "s1");
  EXPECT_EQ(mesh.surfaces.children[1]->identifier, "s2");

  // Reading gives a new list each time; changing it reaches neither the mesh nor the other.
  Value readOnce = handle(first).get("surfaces");
  Value readTwice = handle(first).get("surfaces");
  EXPECT_NE(handle(readOnce).getObject(), handle(readTwice).getObject());
  // The edit goes into the first copy. The second copy and the mesh still say "s1", so the copy is
  // deep: the surfaces sit behind pointers, and copying just the pointers would show "changed"
  // everywhere.
  native<Surfaces>(readOnce).children[0]->identifier = "changed";
  EXPECT_EQ(native<Surfaces>(readTwice).children[0]->identifier, "s1");
  EXPECT_EQ(mesh.surfaces.children[0]->identifier, "s1");

  // Another mesh takes the surfaces read from this one.
  Value second = make(ids::kMesh);
  handle(second).set("surfaces", handle(first).get("surfaces"));
  EXPECT_EQ(native<Mesh>(second).surfaces.children.size(), 2u);

  // Two refusals with different messages: an object of an unrelated class is named by its class,
  // while a value that is no object at all fails earlier as a wrong type. The size check after
  // them shows that a refused set leaves the list as it was.
  EXPECT_EQ(errorOf([&] { handle(first).set("surfaces", make(ids::kSurface)); }),
            "Wrong native object reference. Expected: subclass of surfaces; got: surface");
  EXPECT_EQ(errorOf([&] { handle(first).set("surfaces", 1.0); }),
            "Wrong type. Expected: object reference");
  EXPECT_EQ(mesh.surfaces.children.size(), 2u);

  // A null surface cannot be copied: it is reported and left out.
  mesh.surfaces.children.emplace_back(std::unique_ptr<Surface>());
  EXPECT_EQ(native<Surfaces>(handle(first).get("surfaces")).children.size(), 2u);
}

// The getters here give views into the owner, so writing through them changes the native struct,
// while set copies the value in and leaves the source independent. The optional lineSpacing is the
// exception and reads as a copy.
TEST_F(Glue, ObjectMembersAreViewsAndAssignedByCopy) {
  Document document;
  // The handle is laid over a local struct and does not own it, so the struct has to be declared
  // first and outlive the handle. The other handles on local objects below follow the same order.
  ReflectedObj doc(typeSystem_, ids::kDocument, &document);
  // The scene: a copy goes in; something unrelated is refused and the old scene stays.
  Value scene = make(ids::kScene);
  handle(handle(scene).get("transform")).set("X", 3.0);
  doc.set("scene", scene);
  // The source changes to 4.0 after it was assigned, yet the document keeps 3.0, which a shared
  // scene would not.
  handle(handle(scene).get("transform")).set("X", 4.0);
  EXPECT_DOUBLE_EQ(document.scene.transform.X, 3.0);
  EXPECT_EQ(errorOf([&] { doc.set("scene", make(ids::kSceneObject)); }),
            "Wrong native object reference. Expected: subclass of scene; got: sceneObject");
  EXPECT_DOUBLE_EQ(document.scene.transform.X, 3.0);
  handle(handle(doc.get("scene")).get("transform")).set("Y", 5.0);
  EXPECT_DOUBLE_EQ(document.scene.transform.Y, 5.0);
  EXPECT_EQ(errorOf([&] { handle(doc.get("scene")).get("identifier"); }),
            "Attempting to get a non-existent property");

  // Pass targets read as a view of the string list.
  handle(handle(doc.get("postprocessor")).get("passTargets")).call("add", {std::string("t")});
  EXPECT_EQ(document.postprocessor.passTargets, std::vector<std::string>{"t"});

  // Descriptors, dimensions, text alignment, vectors and the particle configuration are views.
  ExternalTexture external;
  ReflectedObj externalHandle(typeSystem_, ids::kExternalTexture, &external);
  handle(externalHandle.get("descriptor")).set("uri", std::string("u"));
  EXPECT_EQ(external.descriptor.uri, "u");

  PlanarText text;
  ReflectedObj textHandle(typeSystem_, ids::kPlanarText, &text);
  handle(textHandle.get("fontSize")).set("value", 24.0);
  EXPECT_FLOAT_EQ(text.fontSize.value, 24);
  handle(textHandle.get("alignment")).set("horizontal", std::string("right"));
  EXPECT_EQ(text.alignment.horizontal, TextAlignment::Right);
  // lineSpacing is optional: it reads as a copy or null.
  Value dimen = make(ids::kDimen);
  handle(dimen).set("value", 2.0);
  handle(dimen).set("unit", std::string("percent"));
  textHandle.set("lineSpacing", dimen);
  // The 9.0 goes into a copy and is lost with it, so the member stays at 2 percent. Changing an
  // optional member takes a set of the whole value, as with dimen above.
  handle(textHandle.get("lineSpacing")).set("value", 9.0);
  EXPECT_EQ(text.lineSpacing.value(), Dimen(2, Dimen::Unit::Percent));
  EXPECT_EQ(errorOf([&] { textHandle.set("lineSpacing", make(ids::kTransform2d)); }),
            "Wrong native object reference. Expected: subclass of dimen; got: transform2d");
  EXPECT_EQ(text.lineSpacing.value(), Dimen(2, Dimen::Unit::Percent));
  // Two reads of one member view the same member.
  Value once = textHandle.get("transform");
  Value twice = textHandle.get("transform");
  handle(once).set("rotation", 1.5);
  EXPECT_EQ(std::get<double>(handle(twice).get("rotation")), 1.5);

  ParticleSystem particles;
  ReflectedObj particlesHandle(typeSystem_, ids::kParticleSystem, &particles);
  handle(handle(particlesHandle.get("config")).get("minPosition")).set("x", 2.0);
  EXPECT_FLOAT_EQ(particles.config.minPosition.x, 2);
  handle(handle(particlesHandle.get("config")).get("maxColorHSVA")).set("w", 0.5);
  EXPECT_FLOAT_EQ(particles.config.maxColorHSVA.w, 0.5);
  // The whole configuration is copied in, its functions with it.
  Value config = make(ids::kSceneParticleEmitterConfig);
  handle(config).set("gravity", make(ids::kVector3));
  handle(handle(config).get("gravity")).set("y", -9.8);
  particlesHandle.set("config", config);
  EXPECT_FLOAT_EQ(particles.config.gravity.y, -9.8f);
  // minPosition was set to 2 through the view earlier. It is back at 0 because the assignment
  // replaces the whole configuration and does not merge it with the old one.
  EXPECT_FLOAT_EQ(particles.config.minPosition.x, 0);
  // The functions are tested for being set on both sides: the target must have received them and
  // the source must still hold its own, so they are copied and not moved.
  ASSERT_TRUE(particles.config.interpolations.size);
  EXPECT_TRUE(native<SceneParticleEmitterConfig>(config).interpolations.size);

  // Processors copy their lists element by element.
  Value pass = make(ids::kPreprocessor);
  Value buffer = make(ids::kPassBuffer);
  handle(buffer).set("name", std::string("b"));
  handle(handle(pass).get("passBuffers")).call("add", {buffer});
  doc.set("preprocessor", pass);
  // Renaming the buffer in the source after the assignment must not reach the document, which
  // still reads "b".
  native<Preprocessor>(pass).passBuffers[0].name = "changed";
  ASSERT_EQ(document.preprocessor.passBuffers.size(), 1u);
  EXPECT_EQ(document.preprocessor.passBuffers[0].name, "b");
  EXPECT_EQ(errorOf([&] { doc.set("preprocessor", make(ids::kPostprocessor)); }),
            "Wrong native object reference. Expected: subclass of preprocessor; got: "
            "postprocessor");
}

// Collects cases where similar looking members behave differently, and conversions between the few
// types a Value can hold and the narrower native ones.
TEST_F(Glue, GroupEdgeCases) {
  Layer layer;
  ReflectedObj layerHandle(typeSystem_, ids::kLayer, &layer);
  // The same property name has two meanings of unset: on a layer hidden is optional and reads as
  // null, on a scene object it is a plain bool and reads as false.
  EXPECT_TRUE(isNull(layerHandle.get("hidden")));
  SceneObject object;
  ReflectedObj objectHandle(typeSystem_, ids::kSceneObject, &object);
  EXPECT_EQ(std::get<bool>(objectHandle.get("hidden")), false);
  objectHandle.set("rendering_order", 3LL);
  EXPECT_EQ(object.rendering_order, 3);

  ShaderParameter parameter;
  parameter.intValue = -5;
  ReflectedObj parameterHandle(typeSystem_, ids::kShaderParameter, &parameter);
  // The sign has to survive the widening to long long: -5 must not come back as a large positive
  // number.
  EXPECT_EQ(std::get<long long>(parameterHandle.get("intValue")), -5);
  parameterHandle.set("type", std::string("boolean"));
  EXPECT_EQ(parameter.type, ShaderParameter::Type::Boolean);

  SubTexture sub;
  ReflectedObj subHandle(typeSystem_, ids::kSubTexture, &sub);
  // A whole number is accepted for a floating point member and converted, so 2LL is stored as 2.
  subHandle.set("trimScaleY", 2LL);
  subHandle.set("sourceIdentifier", std::string("atlas"));
  EXPECT_FLOAT_EQ(sub.trimScaleY, 2);
  EXPECT_EQ(sub.sourceIdentifier, "atlas");

  // A screen plane offers every property of a plane and of a scene object.
  ScreenPlane screen;
  ReflectedObj screenHandle(typeSystem_, ids::kScreenPlane, &screen);
  screenHandle.set("materialIdentifier", std::string("m"));
  screenHandle.set("verticalSpacing", 0.25);
  screenHandle.set("layerIdentifier", std::string("l"));
  EXPECT_EQ(screen.materialIdentifier, "m");
  EXPECT_DOUBLE_EQ(screen.verticalSpacing, 0.25);
  EXPECT_EQ(screen.layerIdentifier, "l");

  // Every planar kind is a view under its own class in the planar list.
  handle(screenHandle.get("planarObjects")).call("add", {make(ids::kPlanarFlexItem)});
  // The class is found per element, so an item read back from the mixed list reports "flexItem"
  // and not a common base class.
  EXPECT_EQ(
      handle(handle(screenHandle.get("planarObjects")).call("getItemAt", {0LL})).getClassName(),
      "flexItem");

  HighPolyFace face;
  ReflectedObj faceHandle(typeSystem_, ids::kHighPolyFace, &face);
  faceHandle.set("faceId", 2LL);
  faceHandle.set("faceDistortionMode", std::string("refraction"));
  faceHandle.set("renderPass", std::string("faceDistortionProcessor"));
  EXPECT_EQ(face.faceId, 2);
  EXPECT_EQ(face.faceDistortionMode, HighPolyFace::FaceDistortionMode::Refraction);
  EXPECT_EQ(face.renderPass, HighPolyFace::RenderPass::FaceDistortionProcessor);

  AudioSource audio;
  ReflectedObj audioHandle(typeSystem_, ids::kAudioSource, &audio);
  Value transforms = make(ids::kAudioTransformList);
  handle(transforms).call("add", {make(ids::kAudioTransform)});
  audioHandle.set("audioTransforms", transforms);
  EXPECT_EQ(audio.audioTransforms.size(), 1u);
  // List classes are told apart by their own ids, 214 against 129 here. A list of another element
  // type is therefore refused even though both are lists.
  EXPECT_EQ(errorOf([&] { audioHandle.set("audioTransforms", make(ids::kPassBufferList)); }),
            "Wrong native object reference. Expected: subclass of container_ClassId[214]; got: "
            "container_ClassId[129]");
}

}  // namespace
}  // namespace plimo::fx::model
