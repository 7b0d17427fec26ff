// The classic global API through the script executor over a document read from JSON: globals
// and enum objects, lookups, write-only references, live transforms, the change reports (seen
// by the document-events spy, with the model's property ids) and what hostile values get.
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/fx/model/ReflectedModel.h"
#include "effects-framework/fx/scripting/GlobalApi.h"
#include "effects-framework/fx/scripting/modules/tests/DocumentModuleFixture.h"

namespace plimo::fx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace ids = model::ids;
namespace reflection = scripting::reflection;

// The order matters: texture(), material() and the Child enum address these entries by position,
// so a new one belongs at the end of its list. Names differ from identifiers, which lets a test
// notice a lookup by the wrong one. "nested" is there as a grandchild, and "ext" and "body" as
// entries whose types the classic API has no class for.
constexpr char kDocument[] = R"(
  {"modelName": "textures", "children": [
    {"modelName": "texture", "identifier": "t0", "name": "logo", "fileName": "logo.png"},
    {"modelName": "colorTexture", "identifier": "c0", "name": "tint"},
    {"modelName": "subTexture", "identifier": "s0", "name": "sub"},
    {"modelName": "sequenceTexture", "identifier": "q0", "name": "frames"},
    {"modelName": "externalTexture", "identifier": "e0", "name": "ext",
     "descriptor": {"modelName": "externalAssetDescriptor", "uri": "https://host/a.png"}}]},
  {"modelName": "materials", "children": [
    {"modelName": "defaultMaterial", "identifier": "m0", "name": "skin"},
    {"modelName": "colorPaintMaterial", "identifier": "m1", "name": "paint"},
    {"modelName": "blendedMaterial", "identifier": "m2", "name": "mix"}]},
  {"modelName": "layers", "children": [
    {"modelName": "layer", "identifier": "l0", "name": "front"}]},
  {"modelName": "scene", "children": [
    {"modelName": "sceneObject", "identifier": "g", "name": "group", "children": [
      {"modelName": "sceneObject", "identifier": "n", "name": "nested"}]},
    {"modelName": "facehigh", "identifier": "f", "name": "face"},
    {"modelName": "plane", "identifier": "p", "name": "card"},
    {"modelName": "screenPlane", "identifier": "sp", "name": "screen"},
    {"modelName": "mesh", "identifier": "me", "name": "box"},
    {"modelName": "joint", "identifier": "j", "name": "elbow"},
    {"modelName": "skeleton", "identifier": "sk", "name": "bones"},
    {"modelName": "facetracker", "identifier": "ft", "name": "tracker"},
    {"modelName": "camera", "identifier": "cam", "name": "camera"},
    {"modelName": "particleSystem", "identifier": "ps", "name": "sparks"},
    {"modelName": "bodytracker", "identifier": "bt", "name": "body"},
    {"modelName": "sceneObject", "identifier": "twin", "name": "named"}]})";

// Scene children by their place in kDocument.
enum Child { kGroup, kFace, kCard, kScreen, kBox, kElbow, kBones, kTracker, kCamera, kSparks };

using Report = std::tuple<std::string, const void*, int32_t>;

// Loads the document under the classic interface and keeps the objects that tests use as script
// globals. Tests act through scripts, then compare three things: the script's view, the C++
// document, and the events collected by the spy.
class GlobalApiTest : public DocumentModuleTest {
 protected:
  void SetUp() override {
    load(kDocument, featureByte(0));
    // The last three globals are hostile values. "cyclic" contains itself, so a deep conversion
    // would not end; "throwing" raises from a getter, toString and valueOf; "proxy" raises on any
    // property read. A test that gets a plain type error for them shows that the check ran none of
    // their code.
    exec(
        "var group = scene.getChildByName('group'), face = scene.getChildByName('face');"
        "var card = scene.getChildByName('card'), screen = scene.getChildByName('screen');"
        "var tracker = scene.getChildByName('tracker'), camera = scene.getChildByName('camera');"
        "var sparks = scene.getChildByName('sparks');"
        "var logo = textures.getChildByName('logo'), tint = textures.getChildByName('tint');"
        "var sub = textures.getChildByName('sub'), frames = textures.getChildByName('frames');"
        "var skin = materials.getChildByName('skin'), paint = materials.getChildByName('paint');"
        "var mix = materials.getChildByName('mix');"
        "var cyclic = {}; cyclic.self = cyclic;"
        "var throwing = { get identifier() { throw 'boom'; }, toString: function () {"
        "  throw 'boom'; }, valueOf: function () { throw 'boom'; } };"
        "var proxy = new Proxy({}, { get: function () { throw 'boom'; } });");
  }

  // The index is not checked. The reference points into the current document, so it must not be
  // kept across another load().
  model::SceneObjectBase& child(Child index) { return *document_->scene.children[index]; }
  template <typename T>
  T& childAs(Child index) {
    // An unchecked cast: T has to be the model class of that child in kDocument, for example
    // ParticleSystem for kSparks.
    return static_cast<T&>(child(index));
  }
  model::TextureBase& texture(size_t index) { return *document_->textures[index]; }
  model::MaterialBase& material(size_t index) { return *document_->materials[index]; }

  // The native handle behind the script value of `expression`, or null.
  const reflection::ReflectedObj* handleOf(const std::string& expression) {
    // The result is kept in a member because the returned pointer refers to the object held by
    // this value. The next call to handleOf or classOf replaces it, so finish with one handle
    // before asking for another.
    converted_ =
        reflection::scriptingToReflection(exec(expression), *executor_->scriptingContext());
    return reflection::asReflectedObj(converted_);
  }
  std::string classOf(const std::string& expression) {
    const reflection::ReflectedObj* handle = handleOf(expression);
    // A value without a native handle gives a text instead of a crash, so a failed comparison
    // prints what was wrong.
    return handle != nullptr ? handle->getClassName() : "not native";
  }

  std::vector<Report> reportsSeen() const {
    std::vector<Report> seen;
    for (const auto& event : spy_.events()) {
      // An event is reduced to its name, the address of the changed object and the property id,
      // with -1 standing for an event without an id. Comparing addresses proves that the report
      // names the document's own object.
      seen.emplace_back(event.name, event.object, event.propertyId.value_or(-1));
    }
    return seen;
  }

  reflection::Value converted_;
};

TEST_F(GlobalApiTest, InstalledForTheClassicInterfaceOnly) {
  // Which of the classic globals the global object lacks.
  const std::string missing =
      "(function (g) { return ['textures', 'materials', 'scene', 'layers', 'Unit', 'Layer',"
      " 'MaterialBase', 'TWEEN', 'faces'].filter(function (n) { return g[n] === undefined; })"
      ".join(); })(this)";
  // No name may be left over here, whereas the same expression after the second load has to list
  // all nine.
  EXPECT_EQ(execString(missing), "");
  EXPECT_EQ(classOf("textures"), "Textures");
  EXPECT_EQ(classOf("materials"), "Materials");
  EXPECT_EQ(classOf("scene"), "Scene");
  EXPECT_EQ(classOf("layers"), "Layers");
  // The globals wrap the document's own parts.
  EXPECT_EQ(handleOf("scene")->getObject(), &document_->scene);
  EXPECT_EQ(handleOf("layers")->getObject(), &document_->layers);

  // Loading without the feature byte gives a context of the other interface, where none of these
  // globals may exist.
  load(kDocument);
  EXPECT_EQ(execString(missing),
            "textures,materials,scene,layers,Unit,Layer,MaterialBase,TWEEN,faces");
}

// Each installation has its own type system and listener; objects of an earlier one keep theirs.
TEST_F(GlobalApiTest, ASecondInstallationReplacesTheGlobalsOnly) {
  fxtest::DocumentEventsSpy second;
  scripting::legacy::installGlobalApi(*executor_->scriptingContext(), *document_, second);
  // "group" was looked up under the first installation, so its write is reported to spy_. The face
  // is looked up anew through the replaced "scene" global, so its write goes to the second spy
  // only.
  exec("group.hidden = true; scene.getChildByName('face').hidden = true;");
  EXPECT_THAT(reportsSeen(), ElementsAre(Report("onSceneObjectChanged", &child(kGroup),
                                                model::propertyIdOf(ids::kSceneObject, "hidden"))));
  ASSERT_EQ(second.events().size(), 1u);
  EXPECT_EQ(second.events()[0].object, &child(kFace));
  EXPECT_EQ(execString("Unit.DP"), "DP");
}

// Resolves names through the four kinds of owner, the scene, a scene object, the textures and the
// materials, and checks both the class a script sees and the address behind it.
TEST_F(GlobalApiTest, LookupsFindDirectChildrenByNameUnderTheirOwnClass) {
  struct Row {
    std::string expression;
    std::string className;
    const void* object;
  };
  // The class names are the script's, not the model's: the object that C++ knows as HighPolyFace
  // is "Facehigh" here. The expected addresses are those of the document's objects, so a lookup
  // that wrapped a copy would fail.
  const Row rows[] = {
      {"group", "SceneObject", &child(kGroup)},
      {"face", "Facehigh", &child(kFace)},
      {"card", "Plane", &child(kCard)},
      {"screen", "ScreenPlane", &child(kScreen)},
      {"scene.getChildByName('box')", "Mesh", &child(kBox)},
      {"scene.getChildByName('elbow')", "Joint", &child(kElbow)},
      {"scene.getChildByName('bones')", "Skeleton", &child(kBones)},
      {"tracker", "Facetracker", &child(kTracker)},
      {"camera", "Camera", &child(kCamera)},
      {"sparks", "ParticleSystem", &child(kSparks)},
      {"group.getChildByName('nested')", "SceneObject", child(kGroup).children[0].get()},
      {"logo", "Texture", &texture(0)},
      {"tint", "ColorTexture", &texture(1)},
      {"sub", "SubTexture", &texture(2)},
      {"frames", "SequenceTexture", &texture(3)},
      {"skin", "DefaultMaterial", &material(0)},
      {"paint", "ColorPaintMaterial", &material(1)},
      {"mix", "BlendedMaterial", &material(2)},
  };
  for (const Row& row : rows) {
    const reflection::ReflectedObj* handle = handleOf(row.expression);
    // An assertion that ends the test, since the lines below dereference the handle.
    ASSERT_NE(handle, nullptr) << row.expression;
    EXPECT_EQ(handle->getClassName(), row.className) << row.expression;
    EXPECT_EQ(handle->getObject(), row.object) << row.expression;
  }
  // Grandchildren, identifiers, other cases and other families are no match.
  for (const char* miss :
       {"scene.getChildByName('nested')", "scene.getChildByName('twin')",
        "scene.getChildByName('Group')", "scene.getChildByName('')",
        "textures.getChildByName('skin')", "materials.getChildByName('m0')",
        "group.getChildByName('group')", "scene.getChildByName('x'.repeat(100000))"}) {
    // A miss is the value null and not an error; String() turns it into text that can be compared.
    EXPECT_EQ(execString(std::string("String(") + miss + ")"), "null") << miss;
  }
  // The last scene child has the identifier "twin" and the name "named". Searching for 'twin'
  // missed above, and its name finds it.
  EXPECT_EQ(classOf("scene.getChildByName('named')"), "SceneObject");
}

TEST_F(GlobalApiTest, LookupFailuresHaveTheirTexts) {
  const std::string notReflected =
      "Detected method call with 'this' which is not a reflected native object";
  // Four kinds of failure: a wrong number of arguments, an argument that is not a string, a child
  // that exists but has no script class, and a bad receiver. The last kind includes native objects
  // of another class: calling the scene's lookup on "textures" gets the same text as calling it on
  // nothing.
  const std::pair<const char*, std::string> rows[] = {
      {"scene.getChildByName()", "Wrong number of arguments: expected 1, received 0"},
      {"group.getChildByName('a', 'b')", "Wrong number of arguments: expected 1, received 2"},
      {"scene.getChildByName(1)", "Type mismatch. Expected: string"},
      {"textures.getChildByName(null)", "Type mismatch. Expected: string"},
      {"scene.getChildByName('body')", "Class definition not found"},
      {"textures.getChildByName('ext')", "Class definition not found"},
      {"var f = scene.getChildByName; f('group')", notReflected},
      {"({find: scene.getChildByName}).find('group')", notReflected},
      {"Reflect.apply(scene.getChildByName, textures, ['logo'])", notReflected},
      {"Reflect.apply(materials.getChildByName, group, ['skin'])", notReflected},
  };
  for (const auto& [statement, text] : rows) {
    EXPECT_THAT(errorOf(statement), HasSubstr(text)) << statement;
  }
  // A failed lookup must not look like a change to the document.
  EXPECT_THAT(reportsSeen(), IsEmpty());
}

// Assigning a texture or material object stores only its identifier in the document, and reading
// the property back is an error. After "sub.sourceTexture = logo", for example, sourceIdentifier
// is "t0" and one onSubTextureChanged is reported.
TEST_F(GlobalApiTest, WriteOnlyReferencesStoreTheIdentifierAndReportTheirMember) {
  struct Row {
    std::string target;
    std::string property;
    std::string value;
    // Points at the string inside the live document, so dereferencing it after the assignment
    // gives the new value.
    const std::string* member;
    std::string identifier;
    std::string report;
    const void* object;
    int32_t code;
  };
  auto& sub = static_cast<model::SubTexture&>(texture(2));
  auto& skin = static_cast<model::DefaultMaterial&>(material(0));
  // The property id is asked for under the receiver's own model class, so "material" on a face and
  // on a plane are looked up separately. The event name follows the family of the receiver:
  // sub-texture, material or scene object.
  const Row rows[] = {
      {"sub", "sourceTexture", "logo", &sub.sourceIdentifier, "t0", "onSubTextureChanged", &sub,
       model::propertyIdOf(ids::kSubTexture, "sourceIdentifier")},
      {"skin", "diffuseTexture", "tint", &skin.diffuseTextureName, "c0", "onMaterialChanged", &skin,
       model::propertyIdOf(ids::kDefaultMaterial, "diffuseTextureName")},
      {"skin", "reflectiveTexture", "frames", &skin.reflectiveTextureName, "q0",
       "onMaterialChanged", &skin,
       model::propertyIdOf(ids::kDefaultMaterial, "reflectiveTextureName")},
      {"skin", "multiplyTexture", "sub", &skin.multiplyTextureName, "s0", "onMaterialChanged",
       &skin, model::propertyIdOf(ids::kDefaultMaterial, "multiplyTextureName")},
      {"paint", "diffuseTexture", "logo", &material(1).diffuseTextureName, "t0",
       "onMaterialChanged", &material(1),
       model::propertyIdOf(ids::kColorPaintMaterial, "diffuseTextureName")},
      {"face", "material", "skin", &child(kFace).materialIdentifier, "m0", "onSceneObjectChanged",
       &child(kFace), model::propertyIdOf(ids::kHighPolyFace, "materialIdentifier")},
      {"card", "material", "paint", &child(kCard).materialIdentifier, "m1", "onSceneObjectChanged",
       &child(kCard), model::propertyIdOf(ids::kPlane, "materialIdentifier")},
      {"screen", "material", "mix", &child(kScreen).materialIdentifier, "m2",
       "onSceneObjectChanged", &child(kScreen),
       model::propertyIdOf(ids::kScreenPlane, "materialIdentifier")},
      {"sparks", "material", "skin", &child(kSparks).materialIdentifier, "m0",
       "onSceneObjectChanged", &child(kSparks),
       model::propertyIdOf(ids::kParticleSystem, "materialIdentifier")},
  };
  for (const Row& row : rows) {
    const std::string access = row.target + "." + row.property;
    EXPECT_THAT(errorOf(access),
                HasSubstr("Attempting to get a write-only property: " + row.property));
    // Starts the row with an empty list, so that the single expected report can only come from the
    // assignment below.
    spy_.clear();
    // The right-hand side is the name of a script global set up by the fixture, so a real native
    // object is assigned.
    EXPECT_EQ(errorOf(access + " = " + row.value), "no error") << access;
    EXPECT_EQ(*row.member, row.identifier) << access;
    EXPECT_THAT(reportsSeen(), ElementsAre(Report(row.report, row.object, row.code))) << access;
  }
}

TEST_F(GlobalApiTest, ReferencesRefuseEverythingButTheirClassAndChangeNothing) {
  const std::string notObject = "Wrong type. Expected: object reference";
  const std::string notNative = "Wrong object reference. Expected: native object reference";
  // The refusals come in three steps. A value that is no object, null included, fails first; then
  // an object that is not native, even one that imitates a material with {identifier: 'm0'}; then
  // a native object of the wrong class, whose message names both classes.
  const std::pair<const char*, std::string> rows[] = {
      {"face.material = null", notObject},
      {"face.material = undefined", notObject},
      {"face.material = 'skin'", notObject},
      {"face.material = NaN", notObject},
      {"face.material = materials",
       "Wrong native object reference. Expected: subclass of MaterialBase; got: Materials"},
      {"face.material = logo",
       "Wrong native object reference. Expected: subclass of MaterialBase; got: Texture"},
      {"card.material = group.transform",
       "Wrong native object reference. Expected: subclass of MaterialBase; got: Transform"},
      {"face.material = {identifier: 'm0'}", notNative},
      {"face.material = cyclic", notNative},
      {"face.material = throwing", notNative},
      {"face.material = proxy", notNative},
      {"sub.sourceTexture = skin",
       "Wrong native object reference. Expected: subclass of TextureBase; got: DefaultMaterial"},
      {"skin.diffuseTexture = textures",
       "Wrong native object reference. Expected: subclass of TextureBase; got: Textures"},
      {"group.transform = logo",
       "Wrong native object reference. Expected: subclass of Transform; got: Texture"},
      {"group.transform = {x: 1, y: 2, z: 3}", notNative},
      {"group.transform = 5", notObject},
  };
  for (const auto& [statement, text] : rows) {
    EXPECT_THAT(errorOf(statement), HasSubstr(text)) << statement;
  }
  // None of the attempts may leave a partial change: the members still hold their initial values
  // and no listener was told.
  EXPECT_EQ(child(kFace).materialIdentifier, "");
  EXPECT_EQ(child(kCard).materialIdentifier, "");
  EXPECT_EQ(static_cast<model::SubTexture&>(texture(2)).sourceIdentifier, "");
  EXPECT_EQ(material(0).diffuseTextureName, "");
  EXPECT_EQ(child(kGroup).transform, model::Transform());
  EXPECT_THAT(reportsSeen(), IsEmpty());
}

TEST_F(GlobalApiTest, TransformObjectsShareTheLiveTransformAndReportOnce) {
  // The code registered under kSceneObject is expected for the card as well, although the card is
  // a Plane.
  const int32_t transformCode = model::propertyIdOf(ids::kSceneObject, "transform");
  model::SceneObjectBase& group = child(kGroup);
  // Two separate reads of the property give two script objects over one transform, so a write
  // through "a" is seen through "b" and in the document.
  exec("var a = group.transform, b = group.transform;");
  EXPECT_EQ(classOf("a"), "Transform");
  EXPECT_EQ(errorOf("a.x = 5"), "no error");
  EXPECT_EQ(execNumber("b.x"), 5);
  EXPECT_EQ(group.transform.X, 5);
  // One write gives one report, and it names the owning scene object, not the transform.
  EXPECT_THAT(reportsSeen(), ElementsAre(Report("onSceneObjectChanged", &group, transformCode)));

  struct Field {
    const char* name;
    double model::Transform::*member;
  };
  const Field fields[] = {{"x", &model::Transform::X},
                          {"y", &model::Transform::Y},
                          {"z", &model::Transform::Z},
                          {"scaleX", &model::Transform::scaleX},
                          {"scaleY", &model::Transform::scaleY},
                          {"scaleZ", &model::Transform::scaleZ},
                          {"rotationX", &model::Transform::rotationX},
                          {"rotationY", &model::Transform::rotationY},
                          {"rotationZ", &model::Transform::rotationZ}};
  double value = 10;
  for (const Field& field : fields) {
    spy_.clear();
    // The nine fields get 11 to 19, a different value for each, so a setter bound to the wrong
    // field would be noticed. x keeps 11, which the check after the copy relies on.
    value += 1;
    // Written through "b" and read through "a" below, which shows the sharing for every field.
    exec("b." + std::string(field.name) + " = " + std::to_string(value));
    EXPECT_EQ(group.transform.*field.member, value) << field.name;
    EXPECT_EQ(execNumber("a." + std::string(field.name)), value) << field.name;
    EXPECT_EQ(spy_.events().size(), 1u) << field.name;
  }

  // Writing "transform" copies all nine values and reports through the receiver's class.
  spy_.clear();
  EXPECT_EQ(errorOf("card.transform = group.transform"), "no error");
  EXPECT_EQ(child(kCard).transform, group.transform);
  EXPECT_THAT(reportsSeen(),
              ElementsAre(Report("onSceneObjectChanged", &child(kCard), transformCode)));
  // Changes the card's own transform. The group's x has to stay at the 11 it got in the loop.
  exec("card.transform.x = 99");
  EXPECT_EQ(group.transform.X, 11) << "the copy is not shared";

  spy_.clear();
  const model::Transform before = group.transform;
  for (const char* statement : {"a.y = true", "a.y = 'far'", "a.y = null", "a.y = undefined",
                                "a.y = cyclic", "a.y = throwing"}) {
    // Numbers are not coerced: true, null and 'far' are refused where plain JavaScript arithmetic
    // would convert them, and the two hostile objects fail on their type without being read.
    EXPECT_THAT(errorOf(statement), HasSubstr("Type mismatch. Expected: double")) << statement;
  }
  EXPECT_EQ(group.transform, before);
  EXPECT_THAT(reportsSeen(), IsEmpty());
}

// Writes one property per row and checks the value read back and the single report. The expected
// id comes from the model's name for the property, which can differ from the script's:
// "readsFromDepthBuffer" is "readDepth" in the model, and "renderingOrder" is "rendering_order".
TEST_F(GlobalApiTest, MemberSetsReportThroughTheObjectsOwnClass) {
  struct Row {
    std::string statement;
    std::string readBack;
    std::string report;
    const void* object;
    int32_t code;
  };
  auto id = [](ids::ClassId classId, const char* name) {
    return model::propertyIdOf(classId, name);
  };
  const Row rows[] = {
      {"logo.fileName = 'b.png'", "logo.fileName", "onStorageTextureChanged", &texture(0),
       id(ids::kImageTexture, "fileName")},
      {"tint.color = 255", "String(tint.color)", "onStorageTextureChanged", &texture(1),
       id(ids::kColorTexture, "color")},
      {"sub.x = 0.5", "String(sub.x)", "onSubTextureChanged", &texture(2),
       id(ids::kSubTexture, "x")},
      {"sub.identifier = 's9'", "sub.identifier", "onSubTextureChanged", &texture(2),
       id(ids::kSubTexture, "identifier")},
      {"frames.frameRate = 24", "String(frames.frameRate)", "onSequenceTextureChanged", &texture(3),
       id(ids::kSequenceTexture, "frameRate")},
      {"skin.transparency = 0.25", "String(skin.transparency)", "onMaterialChanged", &material(0),
       id(ids::kDefaultMaterial, "transparency")},
      {"skin.readsFromDepthBuffer = true", "String(skin.readsFromDepthBuffer)", "onMaterialChanged",
       &material(0), id(ids::kDefaultMaterial, "readDepth")},
      {"skin.cullMode = MaterialBase.CullMode.FRONT", "skin.cullMode", "onMaterialChanged",
       &material(0), id(ids::kDefaultMaterial, "cullMode")},
      {"skin.blendMode = DefaultMaterial.BlendMode.ALPHA", "skin.blendMode", "onMaterialChanged",
       &material(0), id(ids::kDefaultMaterial, "blendMode")},
      {"paint.paintBrightness = 2", "String(paint.paintBrightness)", "onMaterialChanged",
       &material(1), id(ids::kColorPaintMaterial, "paintBrightness")},
      {"mix.blendMode = BlendedMaterial.BlendMode.MULTIPLY", "mix.blendMode", "onMaterialChanged",
       &material(2), id(ids::kBlendedMaterial, "blendMode")},
      {"group.hidden = true", "String(group.hidden)", "onSceneObjectChanged", &child(kGroup),
       id(ids::kSceneObject, "hidden")},
      {"group.renderingOrder = 3", "String(group.renderingOrder)", "onSceneObjectChanged",
       &child(kGroup), id(ids::kSceneObject, "rendering_order")},
      {"group.layerIdentifier = 'l0'", "group.layerIdentifier", "onSceneObjectChanged",
       &child(kGroup), id(ids::kSceneObject, "layerIdentifier")},
      {"face.indicesType = Facehigh.IndicesType.FULL", "face.indicesType", "onSceneObjectChanged",
       &child(kFace), id(ids::kHighPolyFace, "indicesType")},
      {"face.faceId = 2", "String(face.faceId)", "onSceneObjectChanged", &child(kFace),
       id(ids::kHighPolyFace, "faceId")},
      {"camera.updateSource = Camera.UpdateSource.WORLD_TRACKER", "camera.updateSource",
       "onSceneObjectChanged", &child(kCamera), id(ids::kCamera, "updateSource")},
      {"tracker.faceId = 1", "String(tracker.faceId)", "onSceneObjectChanged", &child(kTracker),
       id(ids::kFaceTracker, "faceId")},
      {"card.verticalSpacing = 3", "String(card.verticalSpacing)", "onSceneObjectChanged",
       &child(kCard), id(ids::kPlane, "verticalSpacing")},
      {"screen.textureWidth = 64", "String(screen.textureWidth)", "onSceneObjectChanged",
       &child(kScreen), id(ids::kScreenPlane, "textureWidth")},
      // Members that the document model does not register: their offsets, as for the others.
      {"sparks.billboarding = false", "String(sparks.billboarding)", "onSceneObjectChanged",
       &child(kSparks), model::memberOffset(&model::ParticleSystem::billboarding)},
      {"sparks.opticalFlowSensitivity = 0.5", "String(sparks.opticalFlowSensitivity)",
       "onSceneObjectChanged", &child(kSparks),
       model::memberOffset(&model::ParticleSystem::opticalFlowSensitivity)},
  };
  for (const Row& row : rows) {
    spy_.clear();
    EXPECT_EQ(errorOf(row.statement), "no error") << row.statement;
    // The text after the first " = " is the written expression, and evaluating it gives the
    // expected result. "tint.color = 255" yields "255", and "MaterialBase.CullMode.FRONT" yields
    // "FRONT". A new row must therefore contain " = " with single spaces.
    const std::string written = row.statement.substr(row.statement.find(" = ") + 3);
    const std::string expected = execString("String(" + written + ")");
    // Compared as text, so fractions should be exact in binary. sub.x is a float: 0.5 comes back
    // unchanged, while 0.1 would read as 0.10000000149011612.
    EXPECT_EQ(execString(row.readBack), expected) << row.statement;
    EXPECT_THAT(reportsSeen(), ElementsAre(Report(row.report, row.object, row.code)))
        << row.statement;
  }
  // The text a script assigns has to end up as the model's enum value, which a read back through
  // the script alone would not prove.
  EXPECT_EQ(static_cast<model::Camera&>(child(kCamera)).updateSource,
            model::Camera::UpdateSource::WorldTracker);
  EXPECT_FALSE(childAs<model::ParticleSystem>(kSparks).billboarding);
}

TEST_F(GlobalApiTest, TheSceneRootAndViewsChangeTheDocumentWithoutReports) {
  // Nested views such as config.gravity are fetched anew by each statement, so the writes only
  // last if every level refers to the document and not to a temporary copy.
  const char* statements[] = {"scene.hidden = true",
                              "sparks.config.birthratePerSec = 7",
                              "sparks.config.warmupDurationInMillis = 250",
                              "sparks.config.gravity.y = -9.5",
                              "sparks.config.maxPosition.z = 2",
                              "sparks.config.minColorHSVA.w = 0.5",
                              "sparks.config.maxRotationalDamping = 0.125"};
  for (const char* statement : statements) {
    EXPECT_EQ(errorOf(statement), "no error") << statement;
  }
  // Read from the document itself to show that the values went through the views.
  const model::SceneParticleEmitterConfig& config = childAs<model::ParticleSystem>(kSparks).config;
  EXPECT_TRUE(document_->scene.hidden);
  EXPECT_EQ(config.birthratePerSec, 7);
  EXPECT_EQ(config.warmupDurationInMillis, 250);
  EXPECT_EQ(config.gravity.y, -9.5);
  EXPECT_EQ(config.maxPosition.z, 2);
  EXPECT_EQ(config.minColorHSVA.w, 0.5);
  EXPECT_EQ(config.maxRotationalDamping, 0.125);
  EXPECT_EQ(execString("String(scene.hidden)"), "true");
  // These changes are silent: code that relies on the document events doesn't learn of them.
  EXPECT_THAT(reportsSeen(), IsEmpty());

  // "layers" offers nothing; the scene root only "hidden" and its lookup.
  const reflection::ReflectedObj* layers = handleOf("layers");
  ASSERT_NE(layers, nullptr);
  // keys() is not const, hence the cast. The handle is used up before the next handleOf call
  // replaces the value it belongs to.
  EXPECT_THAT(const_cast<reflection::ReflectedObj*>(layers)->keys(), IsEmpty());
  const reflection::ReflectedObj* root = handleOf("scene");
  ASSERT_NE(root, nullptr);
  EXPECT_THAT(const_cast<reflection::ReflectedObj*>(root)->keys(),
              ElementsAre("hidden", "getChildByName"));
}

TEST_F(GlobalApiTest, EnumObjectsHoldTheirValueNames) {
  // Each enum value is a string equal to its own key, so Unit.PX is "PX". The key lists are sorted
  // where there are several, as the order is not part of the check. Enums that belong to a class
  // are reached through it only, which is why a bare CullMode is undefined.
  const std::pair<const char*, const char*> rows[] = {
      {"Unit.PX", "PX"},
      {"Object.keys(Unit).sort().join()", "DP,LDP,PERCENT,PX"},
      {"Object.keys(Layer).join()", "CullMode"},
      {"Object.keys(MaterialBase).join()", "CullMode"},
      {"Object.keys(Layer.CullMode).sort().join()", "BACK,FRONT"},
      {"MaterialBase.CullMode.FRONT", "FRONT"},
      {"Object.keys(Camera.UpdateSource).sort().join()", "GYRO,WORLD_TRACKER"},
      {"Object.keys(DefaultMaterial.BlendMode).sort().join()",
       "ADD,ALPHA,MULTIPLY,REPLACE,SCREEN,SUBTRACT"},
      {"Object.keys(BlendedMaterial.BlendMode).sort().join()", "ADD,MULTIPLY,NORMAL"},
      {"Object.keys(Facehigh.IndicesType).sort().join()", "FULL,WITHOUT_MOUTH"},
      {"Object.keys(VerticalAlignment).sort().join()", "BOTTOM,CENTER,TOP"},
      {"Object.keys(HorizontalAlignment).sort().join()", "CENTER,LEFT,RIGHT"},
      {"[typeof CullMode, typeof BlendMode, typeof UpdateSource].join()",
       "undefined,undefined,undefined"},
      // Enum properties read as the names.
      {"camera.updateSource", "GYRO"},
      {"skin.cullMode", "BACK"},
      {"face.indicesType", "WITHOUT_MOUTH"},
  };
  for (const auto& [expression, expected] : rows) {
    EXPECT_EQ(execString(expression), expected) << expression;
  }
  // A document value that the classic vocabulary has no name for.
  childAs<model::HighPolyFace>(kFace).indicesType = model::HighPolyFace::IndicesType::FullWithHalo;
  // Facehigh.IndicesType offers just FULL and WITHOUT_MOUTH. Reading any other stored value raises
  // an error; the script gets neither a number nor undefined.
  EXPECT_THAT(errorOf("face.indicesType"),
              HasSubstr("Value not defined for this enum. Please check your EnumBuilder."));
}

TEST_F(GlobalApiTest, HostileValuesGetTheirTextsAndChangeNothing) {
  // Integer properties refuse NaN, infinities and 1e300, since an int64_t can't hold them, and
  // also the string '3', which is not parsed. Enum names are case-sensitive: 'alpha' fails
  // although "ALPHA" exists. A non-string fails earlier, on its type, before any name is looked
  // up.
  const std::pair<const char*, std::string> rows[] = {
      {"face.faceId = NaN", "Type mismatch. Expected: int64_t"},
      {"face.faceId = 1e300", "Type mismatch. Expected: int64_t"},
      {"face.faceId = -Infinity", "Type mismatch. Expected: int64_t"},
      {"face.faceId = undefined", "Type mismatch. Expected: int64_t"},
      {"face.faceId = '3'", "Type mismatch. Expected: int64_t"},
      {"face.faceId = cyclic", "Type mismatch. Expected: int64_t"},
      {"group.hidden = {}", "Type mismatch. Expected: bool"},
      {"group.hidden = throwing", "Type mismatch. Expected: bool"},
      {"group.name = cyclic", "Type mismatch. Expected: string"},
      {"group.name = null", "Type mismatch. Expected: string"},
      {"group.name = 7", "Type mismatch. Expected: string"},
      {"skin.blendMode = 'NOPE'",
       "Value not defined for this enum. Please check your EnumBuilder."},
      {"skin.blendMode = 'alpha'",
       "Value not defined for this enum. Please check your EnumBuilder."},
      {"skin.blendMode = 5", "Type mismatch. Expected: string"},
      {"skin.cullMode = proxy", "Type mismatch. Expected: string"},
      {"sub.x = 'wide'", "Type mismatch. Expected: float"},
      {"sub.x = null", "Type mismatch. Expected: float"},
      {"scene.getChildByName(cyclic)", "Type mismatch. Expected: string"},
      {"scene.getChildByName(throwing)", "Type mismatch. Expected: string"},
      {"scene.getChildByName(proxy)", "Type mismatch. Expected: string"},
  };
  for (const auto& [statement, text] : rows) {
    // For "throwing" and "proxy" the expected text is the type mismatch and not 'boom'.
    EXPECT_THAT(errorOf(statement), HasSubstr(text)) << statement;
  }
  const auto& face = childAs<model::HighPolyFace>(kFace);
  // Six refused writes have left faceId at its initial 0.
  EXPECT_EQ(face.faceId, 0);
  EXPECT_FALSE(child(kGroup).hidden);
  EXPECT_EQ(child(kGroup).name, "group");
  EXPECT_EQ(static_cast<model::DefaultMaterial&>(material(0)).blendMode,
            model::DefaultMaterial::BlendMode::Add);
  EXPECT_EQ(static_cast<model::SubTexture&>(texture(2)).x, 0);
  EXPECT_THAT(reportsSeen(), IsEmpty());
}

TEST_F(GlobalApiTest, ExtremeNumbersAreStoredAsTheirTypeHoldsThem) {
  // All of these writes are accepted, in contrast to the refused values of the previous test: a
  // number that is out of range for a float or has a fraction is converted, and NaN is valid for a
  // double property.
  exec(
      "sub.x = 1e300; sub.y = -1e300; tint.color = 9007199254740992; face.faceId = -5.9;"
      "group.transform.x = 1e308; group.transform.y = NaN;");
  const auto& sub = static_cast<model::SubTexture&>(texture(2));
  // 1e300 is beyond the largest float, about 3.4e38, so the narrowing gives infinity, with the
  // sign kept for y.
  EXPECT_EQ(sub.x, std::numeric_limits<float>::infinity());
  EXPECT_EQ(sub.y, -std::numeric_limits<float>::infinity());
  // This is 2^53, which a script number holds exactly, so it reaches the 64-bit integer without
  // rounding.
  EXPECT_EQ(static_cast<model::ColorTexture&>(texture(1)).color, 9007199254740992LL);
  // Rounding down would have given -6.
  EXPECT_EQ(childAs<model::HighPolyFace>(kFace).faceId, -5) << "truncated toward zero";
  EXPECT_EQ(child(kGroup).transform.X, 1e308);
  EXPECT_TRUE(std::isnan(child(kGroup).transform.Y));
  EXPECT_EQ(execString("String(group.transform.y)"), "NaN");
  EXPECT_EQ(execString("String(sub.x)"), "Infinity");
}

// Layers and planar objects are reached only by code that wraps them with this type system.
TEST_F(GlobalApiTest, LayerAndPlanarClassesReportOnlyThroughTheirOwnHooks) {
  // Built directly over the spy, so that wrapped objects can be driven from C++ through the same
  // getters and setters without a script.
  const reflection::TypeSystemPtr typeSystem = scripting::legacy::buildTypeSystem(spy_);
  model::Layer& layer = *document_->layers[0];
  reflection::ReflectedObj layerHandle = model::wrapModelObject(typeSystem, layer);
  EXPECT_EQ(layerHandle.getClassName(), "Layer");
  layerHandle.set("cullMode", reflection::Value(std::string("FRONT")));
  layerHandle.set("readFromDepthBuffer", reflection::Value(true));
  layerHandle.set("renderingOrder", reflection::Value());
  EXPECT_EQ(std::get<std::string>(layerHandle.get("cullMode")), "FRONT");
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(layerHandle.get("doubleSided")));
  // Three properties were set but two reports are expected: writing the empty value to
  // renderingOrder gives none. "readFromDepthBuffer" is reported under the model's name
  // "readDepth".
  EXPECT_THAT(
      reportsSeen(),
      ElementsAre(Report("onLayerChanged", &layer, model::propertyIdOf(ids::kLayer, "cullMode")),
                  Report("onLayerChanged", &layer, model::propertyIdOf(ids::kLayer, "readDepth"))));

  spy_.clear();
  model::PlanarImage image;
  std::vector<int32_t> planarReports;
  // The image's own change signal is watched besides the spy, since planar objects report there
  // and not to the document events.
  Subscription watch = image.attachments.propertyChanged.subscribe(
      [&](int32_t code) { planarReports.push_back(code); });
  reflection::ReflectedObj imageHandle = model::wrapModelObject(typeSystem, image);
  EXPECT_EQ(imageHandle.getClassName(), "image");
  // The material is passed as a shared native handle, the form a reference setter accepts. As in
  // scripts, only its identifier "m1" is stored.
  imageHandle.set("material", reflection::Value(reflection::shareReflectedObj(
                                  model::wrapModelObject(typeSystem, material(1)))));
  imageHandle.set("name", reflection::Value(std::string("badge")));
  EXPECT_EQ(image.materialIdentifier, "m1");
  EXPECT_EQ(image.name, "badge");
  EXPECT_THAT(planarReports, IsEmpty()) << "hooks are not inherited";

  // The planar base's own hook goes to the object's listeners; its views report nothing.
  reflection::ReflectedObj planarHandle(typeSystem, ids::kPlanarObject, &image);
  // The same image is now wrapped under its base class. The hook of the class named by the handle
  // decides on the report, so this write is announced while those made under "image" were not.
  planarHandle.set("horizontalAlignment", reflection::Value(std::string("RIGHT")));
  // The handle from get() is a temporary that lasts until the end of the statement. The write
  // still stays, because the view refers to the image's own width.
  reflection::asReflectedObj(planarHandle.get("width"))
      ->set("unit", reflection::Value(std::string("PERCENT")));
  reflection::asReflectedObj(planarHandle.get("transform"))
      ->set("rotation", reflection::Value(2.0));
  EXPECT_EQ(image.horizontalAlignment, model::HorizontalAlignment::Right);
  EXPECT_EQ(image.width.unit, model::Dimen::Unit::Percent);
  EXPECT_EQ(image.transform.rotation, 2.0);
  // Exactly one code: the alignment reported, the unit and the rotation did not. The id is looked
  // up under kPlanarImage although the write went through the base class, so both have to agree on
  // it.
  EXPECT_THAT(planarReports,
              ElementsAre(model::propertyIdOf(ids::kPlanarImage, "horizontalAlignment")));
  EXPECT_THAT(reportsSeen(), IsEmpty());
}

}  // namespace
}  // namespace plimo::fx::testing
