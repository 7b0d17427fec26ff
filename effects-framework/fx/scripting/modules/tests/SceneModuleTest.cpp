// The Scene module through scripts over a document read from JSON: lookups, the property kinds
// and their change reports (counted by the document-events spy and the planar objects' own
// change signals), handles, bounds, visibility through a fake viewport, audio, planar objects and
// particle systems.
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/ScriptingInterop.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/scripting/modules/tests/DocumentModuleFixture.h"
#include "effects-framework/scene/ui/LayoutElement.h"

namespace plimo::fx::testing {
namespace {

using ::testing::HasSubstr;
namespace ids = model::ids;

// A fragment of two objects, not a whole JSON document. The C++ accessors below go by position, so
// the order of children matters. The repeated names serve the lookup tests: "b" occurs at two
// depths of the scene, "twin" under two planar objects, and "mix" twice in one audio transform.
constexpr char kScene[] = R"(
  {"modelName": "materials", "children": [
    {"modelName": "defaultMaterial", "identifier": "m0", "name": "skin"}]},
  {"modelName": "scene", "children": [
    {"modelName": "sceneObject", "identifier": "g", "name": "group", "children": [
      {"modelName": "sceneObject", "identifier": "a", "name": "a"},
      {"modelName": "plane", "identifier": "p", "name": "card", "textureWidth": 64,
       "planarObjects": [
         {"modelName": "div", "identifier": "box", "name": "box", "children": [
           {"modelName": "planarText", "identifier": "t", "name": "label", "text": "hi",
            "lineSpacing": {"modelName": "dimen", "value": 2, "unit": "percent"}},
           {"modelName": "div", "identifier": "t1", "name": "twin"}]},
         {"modelName": "image", "identifier": "img", "name": "pic",
          "width": {"modelName": "dimen", "value": 10, "unit": "percent"}, "children": [
           {"modelName": "div", "identifier": "t2", "name": "twin"}]}]}]},
    {"modelName": "sceneObject", "identifier": "b", "name": "b"},
    {"modelName": "sceneObject", "identifier": "d", "name": "dup", "children": [
      {"modelName": "sceneObject", "identifier": "b", "name": "b"}]},
    {"modelName": "audioSource", "identifier": "au", "name": "voice", "volume": 0.8,
     "audioTransforms": [
       {"modelName": "audioTransform", "effectName": "pitch", "parameters": [
         {"modelName": "audioTransformParameter", "parameterName": "ratio", "value": 1.5},
         {"modelName": "audioTransformParameter", "parameterName": "mix", "value": 0.25},
         {"modelName": "audioTransformParameter", "parameterName": "mix", "value": 0.75}]},
       {"modelName": "audioTransform", "effectName": "echo"}]},
    {"modelName": "particleSystem", "identifier": "ps", "name": "sparks"},
    {"modelName": "bodytracker", "identifier": "bt", "name": "body"}]})";

// Gives each test two views of one scene: script variables such as a, card and text, and C++
// accessors that reach the model objects behind them. A test writes through the first, ticks, and
// checks the second along with the change counters.
class SceneModuleTest : public DocumentModuleTest {
 protected:
  void SetUp() override { start(); }
  // SetUp has already run this without features; a test that needs a feature calls it again with
  // flags. The script variables are set after the load because they are looked up in the loaded
  // scene.
  void start(std::optional<manifest::ScriptApiFeatureFlags> features = std::nullopt) {
    load(kScene, features);
    // five() returns a signal, not a number: a driver held at progress 0.5 over a linear range
    // from 0 to 10 gives 5. It stands for a bound value wherever a test compares binding with
    // plain assignment.
    exec(
        "var root = Scene.root; var group = root.child('group'); var a = root.find('a');"
        "var card = root.find('card'); var text = card.planarFind('label');"
        "var pic = card.planarChild('pic'); var voice = root.child('voice');"
        "var sparks = root.child('sparks');"
        "function five() { return A.animate(A.valueDriver(0.5, 0, 1), S.linear(0, 10)); }");
  }
  // The index is the position in the top-level children of kScene: group is 0, voice 3 and sparks
  // 4.
  model::SceneObjectBase& sceneObject(size_t index) { return *document_->scene.children[index]; }
  model::SceneObjectBase& a() { return *sceneObject(0).children[0]; }
  // The cast is unchecked, so moving the plane from second place under group would make it
  // undefined behaviour. The same holds for the casts below.
  model::Plane& card() { return static_cast<model::Plane&>(*sceneObject(0).children[1]); }
  model::PlanarText& label() {
    return static_cast<model::PlanarText&>(*card().planarObjects[0]->children[0]);
  }
  model::PlanarObject& pic() { return *card().planarObjects[1]; }
  model::AudioSource& voice() { return static_cast<model::AudioSource&>(sceneObject(3)); }
  model::ParticleSystem& sparks() { return static_cast<model::ParticleSystem&>(sceneObject(4)); }

  // Scene-object reports of one key.
  size_t sceneReports(int32_t key) const {
    // Matches the event's name and key but not the object, and starts from the first event
    // recorded, so results are running totals.
    size_t count = 0;
    for (const auto& event : spy_.events()) {
      count += event.name == "onSceneObjectChanged" && event.propertyId == key ? 1 : 0;
    }
    return count;
  }
  // Counts the planar object's own change reports by key.
  void watch(const model::PlanarObject& object) {
    // Counts go by key alone, so two watched objects share the counter of a key that both report.
    subscriptions_.push_back(object.attachments.propertyChanged.subscribe(
        [this](int32_t key) { ++planarReports_[key]; }));
  }

  // A key that was never reported reads as 0, since operator[] creates the missing entry.
  std::map<int32_t, int> planarReports_;
  // Declared after planarReports_ and so destroyed before it, while the map the callbacks write to
  // still exists.
  std::vector<Subscription> subscriptions_;
};

// child looks at direct children and find at the whole subtree. So child('a') fails although find
// reaches a inside group, and find('b') meets a second b under dup where child('b') sees one.
TEST_F(SceneModuleTest, RootAndLookupsFollowTheSceneTree) {
  // The root is no ordinary scene object for scripts: it offers the lookups but has no name.
  EXPECT_EQ(execString("[typeof root.child, typeof root.find, typeof root.name].join()"),
            "function,function,undefined");
  EXPECT_THAT(errorOf("Scene.root = 1"), HasSubstr("Attempting to set a read-only property: root"));
  EXPECT_THAT(errorOf("root.child('a')"), HasSubstr("Child not found: a"));
  EXPECT_EQ(execString("a.name"), "a");
  EXPECT_THAT(errorOf("root.find('b')"),
              HasSubstr("More than one child with the same name found: b"));
  EXPECT_EQ(execString("root.child('b').name"), "b");
  EXPECT_THAT(errorOf("root.child(5)"), HasSubstr("Type mismatch. Expected: string"));
  EXPECT_THAT(errorOf("root.child()"),
              HasSubstr("Wrong number of arguments: expected 1, received 0"));
  EXPECT_THAT(errorOf("a.find('x')"), HasSubstr("Child not found: x"));
  // An empty name is looked up like another and simply not found. The full text is compared here,
  // because a substring ending in nothing would prove little.
  EXPECT_EQ(errorOf("root.child('')"),
            "Exception in native code while calling a function: Child not found: ");
  // The object exists, but its class has no script counterpart, so the error differs from that of
  // a missing name.
  EXPECT_THAT(errorOf("root.find('body')"), HasSubstr("Class definition not found"));
  // A plane found is a Plane: its own members besides the base's.
  EXPECT_EQ(execString("[typeof card.planarChild, card.width.lastValue, card.name].join()"),
            "function,64,card");
  EXPECT_THAT(errorOf("a.name = 'x'"), HasSubstr("Attempting to set a read-only property: name"));
  // With the feature off the member does not exist at all, so reading it gives undefined and
  // raises no error.
  EXPECT_EQ(execString("typeof a.globalTransform"), "undefined");
}

// The module objects own nothing and give nothing away: taking their payload out would empty the
// running module.
TEST_F(SceneModuleTest, ModuleObjectsCannotBeMovedOutAndPublishTheirEnumerations) {
  for (const char* name : {"Scene", "M", "T", "A", "R"}) {
    const scripting::reflection::Value value =
        scripting::reflection::scriptingToReflection(exec(name), *executor_->scriptingContext());
    // The pointer is dereferenced below, so a null must end the test here.
    auto* native = scripting::reflection::asReflectedObj(value);
    ASSERT_NE(native, nullptr) << name;
    EXPECT_EQ(native->moveObjectOut(), nullptr) << name;
  }
  // The lookup still works after the refused moves, so the Scene module kept its contents.
  EXPECT_EQ(execString("root.child('group').name"), "group");
  // Enumeration members read as their own names, the same strings that a property write such as
  // pic.scalingOption = 'FILL' accepts.
  EXPECT_EQ(execString("[Scene.ScalingOption.FILL, Scene.VerticalTextAlignment.BOTTOM,"
                       " T.ExternalTexture.State.AVAILABLE].join()"),
            "FILL,BOTTOM,AVAILABLE");
}

TEST_F(SceneModuleTest, GlobalTransformOnlyWithTheFourthFeatureByte) {
  // The argument counts from zero, so 3 selects the fourth byte. The matrix is written afterwards
  // because a() must resolve in the newly loaded document.
  start(featureByte(3));
  // Element 12 is what world.x reads, the x translation of a matrix stored by columns.
  a().attachments.worldMatrix[12] = 7;
  exec("var world = a.globalTransform, worldX = world.x;");
  tickAt(1);
  EXPECT_EQ(execString("typeof world"), "function");
  EXPECT_EQ(execNumber("worldX.lastValue"), 7);
  // The handle and its x signal are served by one component.
  EXPECT_EQ(componentCount("GlobalTransform"), 1u);
}

TEST_F(SceneModuleTest, WriteFormsConvertBindAndReportOnlyChanges) {
  // All fields of the transform report under this one key, so writes to x and to rotationZ add to
  // the same count.
  const int32_t transformKey = model::propertyIdOf(ids::kSceneObjectBase, "transform");
  const int32_t hiddenKey = model::propertyIdOf(ids::kSceneObjectBase, "hidden");
  // Both objects are watched before the first write, since a report sent earlier would go
  // uncounted.
  watch(label());
  watch(pic());
  // holds and reports read live state through references, so they have to be called after the
  // row's statement and tick.
  struct Row {
    const char* statement;
    std::function<bool()> holds;
    std::function<size_t()> reports;
    size_t expected;
  };
  // The rows run in order on one scene, and expected is the total so far, not the row's own share.
  // Writing x = 5 twice therefore expects 1 both times, and the rotation then makes it 2.
  // Replacing five() by 7 keeps two components, one for each field. maxLines drops the fraction:
  // 2.9 stores 2, and 2.5 gives 2 again with no new report. null clears maxLines and turns hidden
  // to false.
  const std::vector<Row> rows = {
      {"a.transform.x = 5", [&] { return a().transform.X == 5; },
       [&] { return sceneReports(transformKey); }, 1},
      {"a.transform.x = 5", [&] { return a().transform.X == 5; },
       [&] { return sceneReports(transformKey); }, 1},
      {"a.transform.rotationZ = five()", [&] { return a().transform.rotationZ == 5; },
       [&] { return sceneReports(transformKey); }, 2},
      {"a.transform.rotationZ = 7", [&] { return a().transform.rotationZ == 7; },
       [&] { return componentCount("TransformWrapper"); }, 2},
      {"a.hidden = 2", [&] { return a().hidden; }, [&] { return sceneReports(hiddenKey); }, 1},
      {"a.hidden = null", [&] { return !a().hidden; }, [&] { return sceneReports(hiddenKey); }, 2},
      {"text.maxLines = 2.9", [&] { return label().maxLines == int64_t{2}; },
       [&] { return size_t(planarReports_[model::propertyIdOf(ids::kPlanarText, "maxLines")]); },
       1},
      {"text.maxLines = 2.5", [&] { return label().maxLines == int64_t{2}; },
       [&] { return size_t(planarReports_[model::propertyIdOf(ids::kPlanarText, "maxLines")]); },
       1},
      {"text.maxLines = null", [&] { return !label().maxLines; },
       [&] { return size_t(planarReports_[model::propertyIdOf(ids::kPlanarText, "maxLines")]); },
       2},
      {"text.maxLines = null", [&] { return !label().maxLines; },
       [&] { return size_t(planarReports_[model::propertyIdOf(ids::kPlanarText, "maxLines")]); },
       2},
      {"text.leading = 3",
       [&] {
         // A plain number replaces the value and keeps the unit from the document: 2 percent
         // becomes 3 percent.
         return label().lineSpacing->value == 3 &&
                label().lineSpacing->unit == model::Dimen::Unit::Percent;
       },
       [&] { return size_t(planarReports_[model::propertyIdOf(ids::kPlanarText, "lineSpacing")]); },
       1},
      {"pic.width = 50",
       [&] { return pic().width.value == 50 && pic().width.unit == model::Dimen::Unit::Percent; },
       [&] { return size_t(planarReports_[model::propertyIdOf(ids::kPlanarObject, "width")]); }, 1},
      {"pic.scalingOption = 'FILL'",
       [&] { return pic().scalingOption == model::ScalingOption::Fill; },
       [&] {
         return size_t(planarReports_[model::propertyIdOf(ids::kPlanarObject, "scalingOption")]);
       },
       1},
      {"text.text = 'there'", [&] { return label().text == "there"; },
       [&] { return size_t(planarReports_[model::propertyIdOf(ids::kPlanarText, "text")]); }, 1},
      {"text.alignment.vertical = 'CENTER'",
       [&] { return label().alignment.vertical == model::VerticalTextAlignment::Center; },
       [&] { return size_t(planarReports_[model::propertyIdOf(ids::kPlanarText, "alignment")]); },
       1},
  };
  double frame = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.statement);
    EXPECT_EQ(errorOf(row.statement), "no error");
    // The tick carries signals such as five() into the model before the checks. Time must move
    // forward, hence the increment.
    tickAt(++frame);
    EXPECT_TRUE(row.holds());
    EXPECT_EQ(row.reports(), row.expected);
  }
  // Refused values change nothing and keep the earlier binding.
  const std::vector<std::pair<const char*, const char*>> refused = {
      {"a.transform.x = '12'", "Type mismatch. Expected: double"},
      {"text.text = 1", "Type mismatch. Expected: string"},
      {"a.hidden = 'true'", "Type mismatch. Expected: bool"},
      {"pic.scalingOption = 'fill'",
       "Value not defined for this enum. Please check your EnumBuilder."},
      {"pic.scalingOption = 1", "Type mismatch. Expected: string"},
      {"text.maxLines = NaN", "Type mismatch. Expected: int64_t"},
      {"text.maxLines = 'x'", "Type mismatch. Expected: int64_t"},
      {"text.leading = true", "Type mismatch. Expected: double"},
      {"pic.width = 'x'", "Type mismatch. Expected: float"},
      {"card.material = 3", "Wrong type. Expected: object reference"},
      {"text.fontSize", "Attempting to get a write-only property: fontSize"},
  };
  // Enumeration names are matched by case, so 'fill' is refused where 'FILL' passed. NaN has no
  // integer to become, and a string is not parsed as a number.
  for (const auto& [statement, message] : refused) {
    EXPECT_THAT(errorOf(statement), HasSubstr(message)) << statement;
  }
  // A value accepted by mistake could reach the model as late as the next tick, so one more runs
  // before the final checks.
  tickAt(++frame);
  // 5, false and 'there' are what the accepted rows left behind.
  EXPECT_EQ(a().transform.X, 5);
  EXPECT_FALSE(a().hidden);
  EXPECT_EQ(label().text, "there");
}

TEST_F(SceneModuleTest, SnapshotsKeepTheValueTheyRead) {
  // The reads must come before the writes in this script; otherwise there would be no earlier
  // value to keep.
  exec(
      "var before = a.transform.x; var shown = text.text; var flag = a.hidden;"
      "a.transform.x = 9; text.text = 'new'; a.hidden = true;");
  tickAt(1);
  // The document gives a no transform, so its x starts at 0; "hi" comes from the JSON.
  EXPECT_EQ(execString("[before.lastValue, shown.lastValue, flag.lastValue].join()"), "0,hi,false");
  // Reading the property again makes a fresh signal with the current value.
  EXPECT_EQ(execString("[a.transform.x.lastValue, text.text.lastValue].join()"), "9,new");
}

TEST_F(SceneModuleTest, HandlesOfOneObjectShareOneSinkPerField) {
  // Each read of a.transform makes a new script object, yet both write to the same field. The
  // later t2.x = 4 thus replaces the signal that t1.x bound.
  exec(
      "var t1 = a.transform, t2 = a.transform;"
      "t1.x = five(); t2.x = 4; t2.y = 1;"
      "a.cameraVisibility.forFrontCamera = false;");
  tickAt(1);
  EXPECT_EQ(execString("String(t1 === t2)"), "false");
  EXPECT_EQ(a().transform.X, 4);
  EXPECT_EQ(componentCount("TransformWrapper"), 2u);  // X and Y
  // One report for x and one for y. The replaced 5 never reached the model, or there would be a
  // third.
  EXPECT_EQ(sceneReports(model::propertyIdOf(ids::kSceneObjectBase, "transform")), 2u);
  // Writing one camera flag must leave the other two at true.
  EXPECT_FALSE(a().visibility.frontCamera);
  EXPECT_TRUE(a().visibility.backCamera);
  EXPECT_TRUE(a().visibility.cameraUnspecified);
  EXPECT_EQ(sceneReports(model::propertyIdOf(ids::kSceneObjectBase, "visibility")), 1u);
  EXPECT_EQ(componentCount("CameraVisibilityWrapper"), 1u);
}

TEST_F(SceneModuleTest, BoundsFollowTheLayoutFrame) {
  // The test owns the node. The model object does not keep it alive, which is what lets the reset
  // at the end take the frame away.
  auto node = std::make_shared<tree::Node>();
  auto element = std::make_shared<scene::ScreenLayoutElement>();
  node->layoutElement = element;
  // The rectangle is left, top, right, bottom: the width is 110 - 10 = 100 and the height 70 - 20
  // = 50.
  element->setRect({10, 20, 110, 70});
  label().attachments.node = node;
  // Read through a Sum and directly.
  exec(
      "var box = text.bounds;"
      "var bounds = [box.x, box.y, box.width, box.height].map(function (s) { return s.add(0); });"
      "var direct = [box.x, box.y, box.width, box.height];"
      "var other = pic.bounds; var none = [other.x.add(0), other.width.add(0)];"
      "function read(list) { return list.map(function (s) { return s.lastValue; }).join(); }");
  tickAt(1);
  EXPECT_EQ(execString("read(bounds)"), "10,20,100,50");
  EXPECT_EQ(execString("read(direct)"), "10,20,100,50");
  // pic was given no node, so its bounds read as zero and not as an error.
  EXPECT_EQ(execString("read(none)"), "0,0");
  // The right edge 10 lies left of 50, so the rectangle is empty. Both sizes become 0, even the
  // height that 70 - 20 would give, while the position is still reported.
  element->setRect({50, 20, 10, 70});
  tickAt(2);
  EXPECT_EQ(execString("read(bounds)"), "50,20,0,0");
  EXPECT_THAT(errorOf("box.x = 1"), HasSubstr("Attempting to set a read-only property: x"));
  // Without the node the object has no frame.
  node.reset();
  // The element is still alive here; losing the node is enough to lose the frame.
  tickAt(3);
  EXPECT_EQ(execString("read(bounds)"), "0,0,0,0");
}

TEST_F(SceneModuleTest, VisibilityIsOneSignalPerObjectAndFalseWithoutViewport) {
  // group is not marked, so it must read false although its children a and card are visible.
  viewport_->setVisible(&a(), true);
  viewport_->setVisible(&card(), true);
  // Nothing consumes the card's signal: read directly, it is current all the same.
  exec("var cardVisible = card.boundingBoxVisible;");
  tickAt(0);
  EXPECT_EQ(execString("String(cardVisible.lastValue)"), "true");
  // or(false) leaves the value as it is but makes a consumer, so these signals are read through
  // another one.
  exec(
      "var v1 = a.boundingBoxVisible.or(false), v2 = a.boundingBoxVisible.or(false),"
      "    g = group.boundingBoxVisible.or(false);");
  tickAt(1);
  EXPECT_EQ(execString("[v1.lastValue, v2.lastValue, g.lastValue].join()"), "true,true,false");
  EXPECT_EQ(execString("[a.boundingBoxVisible.lastValue, group.boundingBoxVisible.lastValue]"
                       ".join()"),
            "true,false")
      << "read directly";
  // One component each for a, card and group, however many times their signals were requested.
  EXPECT_EQ(componentCount("BoundingBoxVisible"), 3u);
  // Existing signals must notice on the next tick that the viewport is gone and fall back to
  // false.
  viewport_.reset();
  tickAt(2);
  EXPECT_EQ(execString("[v1.lastValue, v2.lastValue].join()"), "false,false");
}

TEST_F(SceneModuleTest, AudioTransformsByIndexAndName) {
  EXPECT_EQ(execNumber("voice.audioTransformsCount()"), 2);
  // The index is cut toward zero before the bounds check: 1.9 becomes 1 and -0.5 becomes 0, both
  // valid, while -1 below stays negative and is refused.
  EXPECT_EQ(execString("[voice.audioTransformAtIndex(1.9).effectName,"
                       " voice.audioTransformAtIndex(-0.5).effectName].join()"),
            "echo,pitch");
  EXPECT_THAT(errorOf("voice.audioTransformAtIndex(-1)"),
              HasSubstr("Audio transform index out of bounds"));
  EXPECT_THAT(errorOf("voice.audioTransformAtIndex(2)"),
              HasSubstr("Audio transform index out of bounds"));
  EXPECT_THAT(errorOf("voice.audioTransformAtIndex('1')"),
              HasSubstr("Type mismatch. Expected: int"));
  EXPECT_THAT(errorOf("voice.audioTransformsCount(1)"),
              HasSubstr("Wrong number of arguments: expected 0, received 1"));
  exec("var pitch = voice.audioTransformAtIndex(0);");
  EXPECT_EQ(execNumber("pitch.transformParametersCount()"), 3);
  // With two parameters named mix the first one wins. This differs from find, where a repeated
  // name is an error.
  EXPECT_EQ(execNumber("pitch.transformParameterByName('mix').value.lastValue"), 0.25);
  EXPECT_THAT(errorOf("pitch.transformParameterByName('Mix')"),
              HasSubstr("No audio transform parameter with the given name: Mix"));
  // 1e10 does not fit a 32-bit integer, so it must be refused as out of bounds and not wrap round
  // to a valid index.
  EXPECT_THAT(errorOf("pitch.transformParameterAtIndex(1e10)"),
              HasSubstr("Audio transform parameter index out of bounds"));
  // The echo transform has no parameters in the document, so even index 0 is out of bounds.
  EXPECT_THAT(errorOf("voice.audioTransformAtIndex(1).transformParameterAtIndex(0)"),
              HasSubstr("Audio transform parameter index out of bounds"));
  // The second write reaches the same parameter through a fresh handle and must replace five(), so
  // 2 is the value found after the tick.
  exec(
      "pitch.transformParameterAtIndex(0).value = five();"
      "voice.audioTransformAtIndex(0).transformParameterAtIndex(0).value = 2;"
      "voice.volume = 0.5;");
  tickAt(1);
  // Writes the value already stored, so the count of volume reports stays at the one for 0.8 to
  // 0.5.
  exec("voice.volume = 0.5;");
  tickAt(2);
  EXPECT_EQ(voice().audioTransforms[0].parameters[0].value, 2);
  EXPECT_EQ(componentCount("ReactiveSceneModule/AudioTransform"), 1u);
  EXPECT_EQ(sceneReports(model::propertyIdOf(ids::kAudioSource, "audioTransforms")), 1u);
  EXPECT_EQ(voice().volume, 0.5);
  EXPECT_EQ(sceneReports(model::propertyIdOf(ids::kAudioSource, "volume")), 1u);
  EXPECT_THAT(errorOf("pitch.effectName = 'x'"),
              HasSubstr("Attempting to set a read-only property: effectName"));
}

// planarChild and planarFind divide the work as child and find do, but walk the plane's own planar
// objects. label lies inside box, so planarChild misses it and planarFind succeeds.
TEST_F(SceneModuleTest, PlanarLookupsSearchThePlanarTreeOnly) {
  EXPECT_THAT(errorOf("card.planarChild('label')"), HasSubstr("Planar child not found: label"));
  EXPECT_EQ(execString("text.name"), "label");
  EXPECT_THAT(errorOf("card.planarFind('twin')"),
              HasSubstr("More than one planar child with the same name found: twin"));
  // The plane itself is not part of the search, just as text below does not find itself.
  EXPECT_THAT(errorOf("card.planarFind('card')"), HasSubstr("Planar child not found: card"));
  // Starting from box leaves one twin in reach, so the name is no longer ambiguous.
  EXPECT_EQ(execString("card.planarChild('box').planarChild('twin').name"), "twin");
  EXPECT_THAT(errorOf("card.planarChild(1)"), HasSubstr("Type mismatch. Expected: string"));
  EXPECT_THAT(errorOf("text.planarFind('label')"), HasSubstr("Planar child not found: label"));
}

TEST_F(SceneModuleTest, MaterialsOfScenePlanesAndImages) {
  watch(pic());
  exec(
      "card.material = M.get('skin'); pic.material = M.get('skin'); pic.material = M.get('skin');");
  // There is no tick before these checks: a material is stored as soon as it is assigned. The
  // script names it "skin" and the model keeps its identifier "m0".
  EXPECT_EQ(card().materialIdentifier, "m0");
  EXPECT_EQ(static_cast<model::PlanarImage&>(pic()).materialIdentifier, "m0");
  // The second assignment of the same material to pic adds no report.
  EXPECT_EQ(planarReports_[model::propertyIdOf(ids::kPlanarImage, "materialIdentifier")], 1);
  EXPECT_EQ(sceneReports(model::propertyIdOf(ids::kPlane, "materialIdentifier")), 1u);
  EXPECT_THAT(errorOf("card.material"),
              HasSubstr("Attempting to get a write-only property: material"));
}

// Particle fields reach the model as other properties do, but no document event follows, so a
// change here cannot be observed through the spy.
TEST_F(SceneModuleTest, ParticleSystemsStoreWithoutReports) {
  exec(
      "sparks.birthrate = 12; sparks.opticalFlowSensitivity = five();"
      "var config = sparks.config; config.maxColorA = 0.25;"
      "sparks.config.interpolations.colorA = S.constant(0.5);"
      "sparks.billboarding = 1.5;");
  tickAt(1);
  EXPECT_EQ(sparks().config.birthratePerSec, 12.0f);
  EXPECT_EQ(sparks().opticalFlowSensitivity, 5.0f);
  EXPECT_EQ(sparks().config.maxColorHSVA.w, 0.25f);
  // The interpolation is stored as a function of progress; a constant sampler gives 0.5 wherever
  // it is evaluated.
  EXPECT_EQ(sparks().config.interpolations.colorA(0.1), 0.5);
  EXPECT_TRUE(sparks().billboarding);
  // Repeats the stored value, so the checks below also cover a write that changes nothing.
  exec("sparks.birthrate = 12;");
  tickAt(2);
  // The spy must be empty altogether, not just free of particle keys, so no other write may be
  // added to this test before this line.
  EXPECT_TRUE(spy_.events().empty());
  EXPECT_EQ(componentCount("ReactiveSceneModule/Transform"), 2u);
  EXPECT_EQ(componentCount("ParticleFloatPropertySetter"), 1u);
  EXPECT_EQ(execNumber("sparks.birthrate.lastValue"), 12);
  // Numbers convert by truth, 1.5 to true and 0 to false, but a string is refused.
  EXPECT_THAT(errorOf("sparks.billboarding = 'yes'"), HasSubstr("Type mismatch. Expected: bool"));
  EXPECT_THAT(errorOf("config.minColorH"),
              HasSubstr("Attempting to get a write-only property: minColorH"));
  exec("sparks.billboarding = 0;");
  // Read without a tick: a plain billboarding value is stored at once.
  EXPECT_FALSE(sparks().billboarding);
}

}  // namespace
}  // namespace plimo::fx::testing
