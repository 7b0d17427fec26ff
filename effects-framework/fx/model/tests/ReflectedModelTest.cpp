/*
 * Checks the bridge between model objects and the reflection layer, first from C++ and then from
 * scripts. wrapModelObject() pairs an object's address with the definition of its concrete class;
 * the tests read, write and move contents through that handle. Because the address travels as a
 * void*, the layout tests come first: they pin the base offsets that the casts depend on. The last
 * test runs the whole path, from JSON through a document and shared handles to script globals, and
 * then checks script writes on the C++ objects.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/ReflectedModel.h"
#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/fx/model/tests/ModelTestSupport.h"
#include "effects-framework/fx/scripting/tests/ScriptingTestSupport.h"

namespace plimo::fx::model {
namespace {

using scripting::reflection::ReflectedObj;
using scripting::reflection::TypeSystemPtr;

// Where the family base of a T sits inside it, in bytes.
template <typename T, typename Family>
std::ptrdiff_t familyOffset() {
  // The static_cast to the base applies the compiler's pointer adjustment, so the difference of
  // the two addresses is the base's offset: 0 for a base laid out first, more for a later one.
  const T object;
  return reinterpret_cast<const char*>(static_cast<const Family*>(&object)) -
         reinterpret_cast<const char*>(&object);
}

// The glue passes every model object as one void* for its class and its family base alike
// (moveOut, takeNativeObject, the parent-class accessors): the classes of two bases must keep
// the family base first.
TEST(WrapModelObject, TheFamilyBaseOfAClassOfTwoBasesSitsAtItsStart) {
  EXPECT_EQ((familyOffset<Plane, SceneObjectBase>()), 0);
  EXPECT_EQ((familyOffset<ScreenPlane, SceneObjectBase>()), 0);
  EXPECT_EQ((familyOffset<ScreenPlane, Plane>()), 0);
  EXPECT_EQ((familyOffset<PlanarFlexContainer, PlanarObject>()), 0);
  EXPECT_EQ((familyOffset<PlanarFlexItem, PlanarObject>()), 0);
  // The second bases do lie elsewhere: a cast through void* to them would be wrong.
  EXPECT_NE((familyOffset<Plane, PlanarObjectContainer>()), 0);
  EXPECT_NE((familyOffset<PlanarFlexItem, FlexItemSettings>()), 0);
}

TEST(WrapModelObject, NamesTheConcreteClass) {
  const TypeSystemPtr typeSystem = createModelTypeSystem();
  ScreenPlane screen;
  // Only the static type is the base here. The wrapper has to find the dynamic type, otherwise the
  // class name would be that of a base and textureWidth would be out of reach.
  const SceneObjectBase& asBase = screen;
  ReflectedObj wrapped = wrapModelObject(typeSystem, asBase);
  EXPECT_EQ(wrapped.getClassName(), "screenPlane");
  EXPECT_EQ(wrapped.getClassDef()->id, ids::kScreenPlane);
  // The handle refers to the object itself, not to a copy, so writes through it change the
  // original.
  EXPECT_EQ(wrapped.getObject(), &screen);
  EXPECT_NO_THROW(wrapped.get("textureWidth"));
  // In C++ an unknown property throws. The script test below sees the same name as undefined
  // instead.
  EXPECT_THROW(wrapped.get("faceId"), scripting::reflection::ReflectionError);

  Layer layer;
  EXPECT_EQ(wrapModelObject(typeSystem, layer).getClassDef()->id, ids::kLayer);
  // From here on, one object of each further family goes in as its base type and must come out
  // under the name of its concrete class.
  BlendedMaterial material;
  EXPECT_EQ(wrapModelObject(typeSystem, static_cast<const MaterialBase&>(material)).getClassName(),
            "blendedMaterial");
  ExternalFont font;
  EXPECT_EQ(wrapModelObject(typeSystem, static_cast<const FontBase&>(font)).getClassName(),
            "externalFont");
  ObjPrefab prefab;
  EXPECT_EQ(wrapModelObject(typeSystem, static_cast<const PrefabBase&>(prefab)).getClassName(),
            "obj");
  PlanarFlexItem item;
  EXPECT_EQ(wrapModelObject(typeSystem, static_cast<const PlanarObject&>(item)).getClassName(),
            "flexItem");
  BrushTexture brush;
  EXPECT_EQ(wrapModelObject(typeSystem, static_cast<const TextureBase&>(brush)).getClassName(),
            "brush_texture_model");
}

TEST(WrapModelObject, MoveOutTakesTheContentsAndLeavesTheSourceEmpty) {
  const TypeSystemPtr typeSystem = createModelTypeSystem();
  SceneObject object;
  object.identifier = "id";
  object.name = "n";
  object.children.push_back(std::make_shared<Joint>());
  ReflectedObj wrapped = wrapModelObject(typeSystem, object);
  // moveObjectOut() returns a new object as a void* that the caller owns. The cast must name the
  // exact class that was wrapped, and the unique_ptr then deletes it through that type.
  std::unique_ptr<SceneObject> moved(static_cast<SceneObject*>(wrapped.moveObjectOut()));
  EXPECT_EQ(moved->identifier, "id");
  EXPECT_EQ(moved->children.size(), 1u);
  // The wrapped object stays alive but emptied, so code that still holds the handle sees a valid
  // object without contents.
  EXPECT_TRUE(object.identifier.empty());
  EXPECT_TRUE(object.name.empty());
  EXPECT_TRUE(object.children.empty());
}

TEST(WrapModelObject, EveryFamilyMovesItsContentsOut) {
  const TypeSystemPtr typeSystem = createModelTypeSystem();
  // An image texture copies its identifier (its base has no move); the others move it.
  auto check = [&](auto& object) {
    using T = std::decay_t<decltype(object)>;
    // Forty characters exceed the inline buffer of the common std::string implementations, so a
    // real move hands over heap storage.
    object.identifier = std::string(40, 'i');
    ReflectedObj wrapped = wrapModelObject(typeSystem, object);
    std::unique_ptr<T> moved(static_cast<T*>(wrapped.moveObjectOut()));
    EXPECT_EQ(moved->identifier, std::string(40, 'i')) << wrapped.getClassName();
    // One line covers both outcomes: for an ImageTexture both sides are false, since its source
    // keeps the identifier, and for the other classes both are true. The inner parentheses keep
    // the comma of is_same_v from splitting the macro arguments.
    EXPECT_EQ(object.identifier.empty(), (!std::is_same_v<T, ImageTexture>))
        << wrapped.getClassName();
  };
  ImageTexture texture;
  DefaultMaterial material;
  LocalFont font;
  GltfPrefab prefab;
  Layer layer;
  PlanarImage image;
  check(texture);
  check(material);
  check(font);
  check(prefab);
  check(layer);
  check(image);
}

using SilentLogger = testing::CountingLogger;

class ModelFromScript : public fx::testing::ScriptingTest {};

TEST_F(ModelFromScript, ScriptsReadAndChangeADocument) {
  SilentLogger logger;
  // The document owns everything the wrappers below point to, so it has to stay alive while the
  // scripts use the globals.
  unique_ref<Document> document = deserialiseDocument(logger, wemble::parseJson(R"({
    "modelName": "document", "version": 16,
    "children": [{"modelName": "scene", "children": [
      {"modelName": "screenPlane", "identifier": "plane", "textureWidth": 64,
       "planarObjects": [{"modelName": "planarText", "identifier": "label", "text": "hi"}]},
      {"modelName": "facetracker", "identifier": "face"}]},
      {"modelName": "materials", "children": [
        {"modelName": "defaultMaterial", "identifier": "mat"}]}]})"));
  const TypeSystemPtr typeSystem = createModelTypeSystem();

  const SceneObjectBase* plane = document->scene.findByIdentifier("plane");
  ASSERT_NE(plane, nullptr);
  // Three steps lead into the script: wrap the object, put the handle under shared ownership, and
  // turn that into a script value for this context.
  setGlobal("plane",
            scripting::reflection::reflectionToScripting(
                scripting::reflection::shareReflectedObj(wrapModelObject(typeSystem, *plane)),
                *context_));
  setGlobal("material", scripting::reflection::reflectionToScripting(
                            scripting::reflection::shareReflectedObj(
                                wrapModelObject(typeSystem, *document->materials[0])),
                            *context_));

  EXPECT_EQ(runString("plane.identifier"), "plane");
  EXPECT_EQ(runNumber("plane.textureWidth"), 64);
  // The JSON gives no transform, so the script sees the default scale.
  EXPECT_EQ(runNumber("plane.transform.scaleX"), 1);
  EXPECT_EQ(runString("typeof plane.faceId"), "undefined");
  EXPECT_EQ(runNumber("plane.planarObjects.size()"), 1);
  // Script numbers arrive as doubles, and an index must be a 64-bit integer.
  EXPECT_NE(runString("try { plane.planarObjects.getItemAt(0); 'got' } catch (e) { String(e) }")
                .find("Unexpected arguments to getItemAt, expecting (index)"),
            std::string::npos);

  // Writing plane.transform.X works only if reading plane.transform yields a view of the member.
  // With a copy, the 2.5 would be lost and the C++ check below would fail.
  run("plane.hidden = true; plane.transform.X = 2.5;"
      "material.blendMode = 'multiply'; material.transparency = 0.5;");
  EXPECT_TRUE(plane->hidden);
  EXPECT_DOUBLE_EQ(plane->transform.X, 2.5);
  // The downcast is valid because the JSON names this material "defaultMaterial".
  const auto& material = static_cast<const DefaultMaterial&>(*document->materials[0]);
  EXPECT_EQ(material.blendMode, DefaultMaterial::BlendMode::Multiply);
  EXPECT_DOUBLE_EQ(material.transparency, 0.5);
  // Neither the JSON nor the script sets cullMode, so this reads the default, delivered as the
  // enum value's name.
  EXPECT_EQ(runString("material.cullMode"), "back");

  // A value the setter refuses reaches the script as an exception; the member keeps its value.
  EXPECT_NE(runString("try { material.blendMode = 'glow'; 'set' } catch (e) { String(e) }")
                .find("Value not defined for this enum. Please check your EnumBuilder."),
            std::string::npos);
  EXPECT_EQ(material.blendMode, DefaultMaterial::BlendMode::Multiply);
}

}  // namespace
}  // namespace plimo::fx::model
