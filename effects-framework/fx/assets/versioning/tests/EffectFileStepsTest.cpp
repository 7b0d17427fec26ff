/*
 * Checks each effect-file step from 6 to 14 on single model objects, in both directions. Most
 * tests are tables of rows that check() runs through one built migration; outcome() folds the
 * result, a refusal or a library exception into one string, so a row can expect any of the three.
 * Rows that expect JSON are compared as parsed values, the others as exact text. Two tests stand
 * apart, one for the scaling flags of screen planes and one for the public helpers.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wemble/json.h>

#include "effects-framework/SDKVersioning/model/json/MigrationError.h"
#include "effects-framework/fx/assets/versioning/EffectFileSteps.h"

namespace plimo::fx::steps {
namespace {

using wemble::dynamic;
using wemble::parseJson;

// Unscoped, so that the rows can say Up and Down without a prefix.
enum Direction { Up, Down };

// One case: a model object, the way it goes, and the object that comes out, or the text of the
// MigrationError that refuses it, or the name of the JSON library's exception.
struct Row {
  // JSON text. Its "modelName" decides which of the step's functions run.
  const char* object;
  Direction direction;
  // The first character tells the kinds apart: '{' or '[' means JSON, anything else is literal
  // text. It must not be empty, as check() reads that first character.
  const char* expected;
};

// Reduces a migration to one string. An exception of a type not caught here leaves the function
// and fails the test.
std::string outcome(const versioning::IJsonMigration& migration, const Row& row) {
  // Parsed outside the try block, so a typing error in a row can't pass for a refusal that the row
  // expects.
  const dynamic object = parseJson(row.object);
  try {
    const dynamic result =
        row.direction == Up ? migration.migrateUp(object) : migration.migrateDown(object);
    return wemble::toJson(result);
  } catch (const versioning::MigrationError& error) {
    // The whole message is returned, so rewording a refusal in a step breaks the rows that quote
    // it.
    return error.what();
  } catch (const wemble::TypeError&) {
    // For the library's exceptions only the type's name is returned; their wording is not part of
    // what the rows fix.
    return "TypeError";
  } catch (const wemble::ConversionError&) {
    return "ConversionError";
  } catch (const std::out_of_range&) {
    // What at() throws for a missing key, for example a child without "modelName".
    return "out_of_range";
  }
}

// Builds once and sends each row through the same migration, so a step function that carried state
// from one object to the next would disturb later rows.
void check(versioning::JsonMigrationBuilder builder, const std::vector<Row>& rows) {
  const auto migration = builder.build();
  for (const Row& row : rows) {
    // Adds the direction and the input to failure messages; without it a failure would name this
    // function but not the row.
    SCOPED_TRACE(std::string(row.direction == Up ? "up " : "down ") + row.object);
    const std::string got = outcome(*migration, row);
    const std::string expected = row.expected;
    // Error texts in the tables start with a letter, so the first character is enough to choose
    // the comparison.
    if (expected.front() == '{' || expected.front() == '[') {
      // Stops before a refusal text reaches the parser. ASSERT returns from this function, so the
      // remaining rows of the table are not run after such a failure.
      ASSERT_TRUE(got.front() == '{' || got.front() == '[') << "refused: " << got;
      // Comparing parsed values makes spacing and member order irrelevant, while the order of
      // array elements still counts. Numbers compare by value, so an expected 12 matches a 12.0
      // that came through a float.
      EXPECT_EQ(parseJson(got), parseJson(expected)) << got;
    } else {
      EXPECT_EQ(got, expected);
    }
  }
}

// The mapping rows cover a known value, an unknown one and a missing key. "cullMode" 1 becomes
// "front", 7 is refused with the list 0,1, and a layer without the key stays as it was. For a
// default material both registrations must show in one result, "blendMode" 3 as "screen" next to
// three frame indices of 0. Going down, "Screen" is refused for a blended material because the
// inverse table knows only the lower-case words, which the message lists in table order.
TEST(EffectFileSteps, From6To7) {
  // The document rows fix how the sounds group behaves. Going up appends one, and both a missing
  // "children" and an object in its place give TypeError. Going down removes the first of two
  // groups, so the one with "n" 2 remains, and does nothing when there is none. A missing
  // "children", or a nameless child ahead of the group, gives out_of_range. The visibility and
  // postprocessor rows show members erased although they hold other values than the way up writes.
  check(
      from6To7(),
      {
          {R"({"modelName": "layer", "cullMode": 1})", Up,
           R"({"modelName": "layer", "cullMode": "front"})"},
          {R"({"modelName": "layer", "cullMode": 7})", Up,
           "Unknown value: 7. Known values are: 0,1"},
          {R"({"modelName": "layer", "cullMode": "back"})", Down,
           R"({"modelName": "layer", "cullMode": 0})"},
          {R"({"modelName": "layer"})", Up, R"({"modelName": "layer"})"},
          {R"({"modelName": "defaultMaterial", "cullMode": 0, "blendMode": 3})", Up,
           R"({"modelName": "defaultMaterial", "cullMode": "back", "blendMode": "screen",
                 "diffuseCurrentFrameIndex": 0, "reflectiveCurrentFrameIndex": 0,
                 "multiplyCurrentFrameIndex": 0})"},
          {R"({"modelName": "defaultMaterial", "cullMode": "front", "blendMode": "alpha",
                 "diffuseCurrentFrameIndex": 0, "reflectiveCurrentFrameIndex": 0,
                 "multiplyCurrentFrameIndex": 0})",
           Down, R"({"modelName": "defaultMaterial", "cullMode": 1, "blendMode": 5})"},
          {R"({"modelName": "defaultMaterial"})", Up,
           R"({"modelName": "defaultMaterial", "diffuseCurrentFrameIndex": 0,
                 "reflectiveCurrentFrameIndex": 0, "multiplyCurrentFrameIndex": 0})"},
          {R"({"modelName": "defaultMaterial", "blendMode": 6})", Up,
           "Unknown value: 6. Known values are: 0,1,2,3,4,5"},
          {R"({"modelName": "colorPaintMaterial", "cullMode": 1})", Up,
           R"({"modelName": "colorPaintMaterial", "cullMode": "front",
                 "diffuseCurrentFrameIndex": 0})"},
          {R"({"modelName": "blendedMaterial", "cullMode": 1, "blendMode": "Add"})", Up,
           R"({"modelName": "blendedMaterial", "cullMode": "front", "blendMode": "add",
                 "diffuseCurrentFrameIndex": 0})"},
          {R"({"modelName": "blendedMaterial", "blendMode": "Screen"})", Down,
           R"(Unknown value: "Screen". Known values are: "normal","add","multiply")"},
          {R"({"modelName": "blendedMaterial", "blendMode": "multiply",
                 "diffuseCurrentFrameIndex": 0})",
           Down, R"({"modelName": "blendedMaterial", "blendMode": "Multiply"})"},
          {R"({"modelName": "screenPlane", "verticalAlignment": 0, "horizontalAlignment": 2})", Up,
           R"({"modelName": "screenPlane", "verticalAlignment": "top",
                 "horizontalAlignment": "right"})"},
          {R"({"modelName": "screenPlane", "horizontalAlignment": 3})", Up,
           "Unknown value: 3. Known values are: 0,1,2"},
          {R"({"modelName": "flexPlane", "verticalAlignment": 1, "shrinkMode": 2})", Up,
           R"({"modelName": "flexPlane", "verticalAlignment": "center",
                 "shrinkMode": "shrinkWithHeight"})"},
          {R"({"modelName": "flexPlane", "shrinkMode": "fill"})", Down,
           R"({"modelName": "flexPlane", "shrinkMode": 3})"},
          {R"({"modelName": "visibility", "frontCamera": true})", Up,
           R"({"modelName": "visibility", "frontCamera": true, "cameraUnspecified": true})"},
          {R"({"modelName": "visibility", "cameraUnspecified": false})", Down,
           R"({"modelName": "visibility"})"},
          {R"({"modelName": "document", "children": []})", Up,
           R"({"modelName": "document",
                 "children": [{"modelName": "sounds", "children": []}]})"},
          {R"({"modelName": "document"})", Up, "TypeError"},
          {R"({"modelName": "document", "children": {}})", Up, "TypeError"},
          {R"({"modelName": "document", "children": [{"modelName": "scene"},
                 {"modelName": "sounds", "n": 1}, {"modelName": "sounds", "n": 2}]})",
           Down,
           R"({"modelName": "document", "children": [{"modelName": "scene"},
                 {"modelName": "sounds", "n": 2}]})"},
          {R"({"modelName": "document", "children": [{"modelName": "scene"}]})", Down,
           R"({"modelName": "document", "children": [{"modelName": "scene"}]})"},
          {R"({"modelName": "document"})", Down, "out_of_range"},
          {R"({"modelName": "document", "children": [{"name": "x"},
                 {"modelName": "sounds"}]})",
           Down, "out_of_range"},
          {R"({"modelName": "postprocessor", "name": "p"})", Up,
           R"({"modelName": "postprocessor", "name": "p", "useFaceTrackingMask": false,
                 "passBuffers": [], "passTargets": []})"},
          {R"({"modelName": "postprocessor", "useFaceTrackingMask": true, "passBuffers": [1],
                 "passTargets": ["t"]})",
           Down, R"({"modelName": "postprocessor"})"},
      });
}

// What a bare screen plane becomes: both sizes take the default 100, the margins 0, and the image
// is named after the default "plane0". The plane itself gains nothing but "planarObjects", so no
// name, identifier or material appears on it.
constexpr const char* kDefaultImage = R"({"modelName": "screenPlane", "planarObjects": [{
    "name": "plane0:image", "identifier": "plane0:image", "modelName": "image",
    "materialIdentifier": "",
    "width": {"modelName": "dimen", "value": 100, "unit": "ldp"},
    "height": {"modelName": "dimen", "value": 100, "unit": "ldp"},
    "marginStart": {"modelName": "dimen", "value": 0, "unit": "ldp"},
    "marginEnd": {"modelName": "dimen", "value": 0, "unit": "ldp"},
    "marginTop": {"modelName": "dimen", "value": 0, "unit": "ldp"},
    "marginBottom": {"modelName": "dimen", "value": 0, "unit": "ldp"},
    "verticalAlignment": "center", "horizontalAlignment": "center",
    "scalingOption": "ignore"}]})";

// Width and height differ, as do the two spacings, the two alignments and the two flags, so
// members swapped by mistake would show in the result.
constexpr const char* kFullScreenPlane = R"({"modelName": "screenPlane", "name": "s",
    "identifier": "i", "materialIdentifier": "m", "textureWidth": 64, "textureHeight": 32,
    "horizontalSpacing": 3, "verticalSpacing": 4, "verticalAlignment": "top",
    "horizontalAlignment": "right", "equalScreenWidth": true, "equalScreenHeight": false})";

// The same plane one version on. Spacing 3 appears as both start and end margin and 4 as both top
// and bottom; the width flag alone gives "fitWidth". Texture size and material stay on the plane
// beside the image. The table uses this pair in both directions, which makes it a round trip
// without loss.
constexpr const char* kFullScreenPlaneAt8 = R"({"modelName": "screenPlane", "name": "s",
    "identifier": "i", "materialIdentifier": "m", "textureWidth": 64, "textureHeight": 32,
    "planarObjects": [{"name": "s:image", "identifier": "i:image", "modelName": "image",
      "materialIdentifier": "m",
      "width": {"modelName": "dimen", "value": 64, "unit": "ldp"},
      "height": {"modelName": "dimen", "value": 32, "unit": "ldp"},
      "marginStart": {"modelName": "dimen", "value": 3, "unit": "ldp"},
      "marginEnd": {"modelName": "dimen", "value": 3, "unit": "ldp"},
      "marginTop": {"modelName": "dimen", "value": 4, "unit": "ldp"},
      "marginBottom": {"modelName": "dimen", "value": 4, "unit": "ldp"},
      "verticalAlignment": "top", "horizontalAlignment": "right",
      "scalingOption": "fitWidth"}]})";

// Going down with two images shows the fallback: neither is read, so the sizes come out as 0
// instead of the default 100 and the alignments as "center". With one image, 12.9 is cut to 12 and
// -2.5 to -2, toward zero in both cases, and "fitHeight" sets just the height flag. The two
// ConversionError rows mark the limits: a texture width of 1.5 going up, and 1e300, far beyond a
// 64-bit integer, going down.
TEST(EffectFileSteps, From7To8) {
  // The rows for planes and divs belong together. An ordinary plane loses its images going down
  // without complaint, but a div must refuse wherever it is: as the object itself, directly among
  // a screen plane's planar objects, or nested in the children of an image. The last needs the
  // recursive search, since a look at the top level alone would find just the image. Going up, a
  // div passes unchanged.
  check(from7To8(),
        {
            {R"({"modelName": "screenPlane"})", Up, kDefaultImage},
            {kFullScreenPlane, Up, kFullScreenPlaneAt8},
            {kFullScreenPlaneAt8, Down, kFullScreenPlane},
            {R"({"modelName": "screenPlane", "name": "n", "identifier": "i",
                 "planarObjects": [{"modelName": "image"}, {"modelName": "image"}]})",
             Down,
             R"({"modelName": "screenPlane", "name": "n", "identifier": "i",
                 "materialIdentifier": "", "textureWidth": 0, "textureHeight": 0,
                 "horizontalSpacing": 0, "verticalSpacing": 0, "verticalAlignment": "center",
                 "horizontalAlignment": "center", "equalScreenWidth": false,
                 "equalScreenHeight": false})"},
            {R"({"modelName": "screenPlane", "planarObjects": [{"modelName": "image",
                 "width": {"value": 12.9}, "height": {"value": -2.5},
                 "scalingOption": "fitHeight"}]})",
             Down,
             R"({"modelName": "screenPlane", "materialIdentifier": "", "textureWidth": 12,
                 "textureHeight": -2, "horizontalSpacing": 0, "verticalSpacing": 0,
                 "verticalAlignment": "center", "horizontalAlignment": "center",
                 "equalScreenWidth": false, "equalScreenHeight": true})"},
            {R"({"modelName": "screenPlane", "textureWidth": 1.5})", Up, "ConversionError"},
            {R"({"modelName": "screenPlane", "planarObjects": [{"modelName": "image",
                 "width": {"value": 1e300}}]})",
             Down, "ConversionError"},
            {R"({"modelName": "plane", "name": "p"})", Up,
             R"({"modelName": "plane", "name": "p", "planarObjects": []})"},
            {R"({"modelName": "plane", "planarObjects": [{"modelName": "image"}]})", Down,
             R"({"modelName": "plane"})"},
            // A div the plane would drop unseen refuses like one the walk reaches.
            {R"({"modelName": "plane", "planarObjects": [{"modelName": "image",
                 "children": [{"modelName": "div"}]}]})",
             Down, "Down migration of divs is not supported."},
            {R"({"modelName": "screenPlane", "planarObjects": [{"modelName": "div"}]})", Down,
             "Down migration of divs is not supported."},
            {R"({"modelName": "preprocessor"})", Up,
             R"({"modelName": "preprocessor", "useSegmentationMask": false})"},
            {R"({"modelName": "preprocessor", "useSegmentationMask": true})", Down,
             R"({"modelName": "preprocessor"})"},
            {R"({"modelName": "div", "name": "d"})", Up, R"({"modelName": "div", "name": "d"})"},
            {R"({"modelName": "div"})", Down, "Down migration of divs is not supported."},
        });
}

// Runs the four combinations of the two flags up and down again. Both directions are needed: the
// way up picks one word out of four, and the way down must split that word into the same two
// flags.
TEST(EffectFileSteps, ScreenPlaneScalingFollowsTheEqualFlags) {
  const auto migration = from7To8().build();
  // The flags are listed width first, so {true, false} stands for equal width alone, "fitWidth".
  const struct {
    bool width, height;
    const char* scaling;
  } cases[] = {{true, true, "stretch"},
               {true, false, "fitWidth"},
               {false, true, "fitHeight"},
               {false, false, "ignore"}};
  for (const auto& c : cases) {
    // Carries only the flags; the other members take their defaults, which have no influence on
    // the scaling.
    dynamic plane = dynamic::object("modelName", "screenPlane")("equalScreenWidth", c.width)(
        "equalScreenHeight", c.height);
    const dynamic up = migration->migrateUp(plane);
    // The index 0 relies on the step putting exactly one image into the array.
    EXPECT_EQ(up["planarObjects"][0]["scalingOption"], c.scaling);
    // Starts from the migrated plane, not from a hand-written one, so the check covers the two
    // functions working together.
    const dynamic down = migration->migrateDown(up);
    EXPECT_EQ(down["equalScreenWidth"], c.width);
    EXPECT_EQ(down["equalScreenHeight"], c.height);
  }
}

// The first row fixes the order of the collected fonts: "a.ttf" from the text, "b.ttf" from a
// planar text two levels down in a plane, then "a.ttf" again from a nested text, with the
// duplicate kept. It also shows that the document otherwise changes only by "text_editable", so
// collecting leaves no stray members behind. A document without a scene gets no "fonts", and with
// two scenes the font of the second is the one collected.
TEST(EffectFileSteps, From8To9) {
  // Three rows show a scene walk that fails: a text without a font and a plane without
  // "planarObjects" both give TypeError, a child without "modelName" out_of_range. For the types
  // that are new in version 9 each direction has its own message. The material rows mirror those
  // of the step from 6 to 7: going up erases the indices, even one that is 2, and going down
  // writes them as 0.
  check(
      from8To9(),
      {
          {R"({"modelName": "document", "children": [{"modelName": "scene", "children": [
                 {"modelName": "text", "font": "a.ttf"},
                 {"modelName": "plane", "planarObjects": [{"modelName": "div", "children": [
                   {"modelName": "planarText", "font": "b.ttf"}]}]},
                 {"modelName": "sceneObject", "children": [
                   {"modelName": "text", "font": "a.ttf"}]}]}]})",
           Up,
           R"({"modelName": "document", "children": [{"modelName": "scene", "children": [
                 {"modelName": "text", "font": "a.ttf", "text_editable": false},
                 {"modelName": "plane", "planarObjects": [{"modelName": "div", "children": [
                   {"modelName": "planarText", "font": "b.ttf"}]}]},
                 {"modelName": "sceneObject", "children": [
                   {"modelName": "text", "font": "a.ttf", "text_editable": false}]}]}],
                 "fonts": {"modelName": "fonts", "children": [
                   {"name": "a.ttf", "identifier": "a.ttf", "modelName": "localFont",
                    "fileName": "a.ttf"},
                   {"name": "b.ttf", "identifier": "b.ttf", "modelName": "localFont",
                    "fileName": "b.ttf"},
                   {"name": "a.ttf", "identifier": "a.ttf", "modelName": "localFont",
                    "fileName": "a.ttf"}]}})"},
          {R"({"modelName": "document", "children": [{"modelName": "sounds"}]})", Up,
           R"({"modelName": "document", "children": [{"modelName": "sounds"}]})"},
          {R"({"modelName": "document", "children": [{"modelName": "scene", "n": 1},
                 {"modelName": "scene", "n": 2, "children": [{"modelName": "text",
                   "font": "late.ttf"}]}]})",
           Up,
           R"({"modelName": "document", "children": [{"modelName": "scene", "n": 1},
                 {"modelName": "scene", "n": 2, "children": [{"modelName": "text",
                   "font": "late.ttf", "text_editable": false}]}],
                 "fonts": {"modelName": "fonts", "children": [{"name": "late.ttf",
                   "identifier": "late.ttf", "modelName": "localFont",
                   "fileName": "late.ttf"}]}})"},
          {R"({"modelName": "document", "children": [{"modelName": "scene", "children": [
                 {"modelName": "text"}]}]})",
           Up, "TypeError"},
          {R"({"modelName": "document", "children": [{"name": "no model"}]})", Up, "out_of_range"},
          {R"({"modelName": "document", "children": [{"modelName": "scene", "children": [
                 {"modelName": "plane"}]}]})",
           Up, "TypeError"},
          {R"({"modelName": "document", "fonts": {}, "children": []})", Down,
           R"({"modelName": "document", "children": []})"},
          {R"({"modelName": "flexItem"})", Up,
           "Unexpected migration, flexItem should not be used in v8."},
          {R"({"modelName": "flexItem"})", Down, "Down migration of flexItem is not supported."},
          {R"({"modelName": "flexContainer"})", Up,
           "Unexpected migration, flexContainer should not be used in v8."},
          {R"({"modelName": "flexContainer"})", Down,
           "Down migration of flexContainer is not supported."},
          {R"({"modelName": "micAudioSource"})", Up,
           "Unexpected migration, micAudioSource should not be used in v8."},
          {R"({"modelName": "micAudioSource"})", Down,
           "Down migration of micAudioSource is not supported."},
          {R"({"modelName": "soundAudioSource"})", Up,
           "Unexpected migration, soundAudioSource should not be used in v8."},
          {R"({"modelName": "soundAudioSource"})", Down,
           "Down migration of soundAudioSource is not supported."},
          {R"({"modelName": "text", "text_editable": false})", Down, R"({"modelName": "text"})"},
          {R"({"modelName": "text", "text_editable": true})", Down,
           "Cannot migrate by erasing value: true. Erasable default value is: false"},
          {R"({"modelName": "defaultMaterial", "diffuseCurrentFrameIndex": 2,
                 "reflectiveCurrentFrameIndex": 0, "multiplyCurrentFrameIndex": 0})",
           Up, R"({"modelName": "defaultMaterial"})"},
          {R"({"modelName": "defaultMaterial"})", Down,
           R"({"modelName": "defaultMaterial", "diffuseCurrentFrameIndex": 0,
                 "reflectiveCurrentFrameIndex": 0, "multiplyCurrentFrameIndex": 0})"},
          {R"({"modelName": "blendedMaterial", "diffuseCurrentFrameIndex": 0})", Up,
           R"({"modelName": "blendedMaterial"})"},
          {R"({"modelName": "colorPaintMaterial"})", Down,
           R"({"modelName": "colorPaintMaterial", "diffuseCurrentFrameIndex": 0})"},
      });
}

// The audio rows show the merge and the split. A microphone source survives the round trip because
// the two members added going up are taken away going down. An audio source without "usesMicAudio"
// becomes a sound source and keeps "ambient" true. In each direction a type that does not belong
// to the starting version is refused. The plane row follows the identifier "L" through a div,
// which had none, down to the planar text in its children, whose sizes are converted in the same
// pass.
TEST(EffectFileSteps, From9To10) {
  // Identifier rows: without one on the plane the image gains none, a string in place of the array
  // is ignored, and a number inside the array gives TypeError. Size rows: a missing "spacing"
  // becomes 0 px going up and 0 going down, "wide" also becomes 0 px, and "lineSpacing" is
  // converted only where it exists. 9007199254740993 is 2^53 + 1, which no double holds, so it is
  // refused instead of being rounded to its neighbour. A dimension object without "value" gives
  // out_of_range.
  check(from9To10(),
        {
            {R"({"modelName": "micAudioSource", "name": "m"})", Up,
             R"({"modelName": "audioSource", "name": "m", "usesMicAudio": true,
                 "ambient": false, "soundIdentifier": ""})"},
            {R"({"modelName": "audioSource", "name": "m", "usesMicAudio": true,
                 "ambient": false, "soundIdentifier": ""})",
             Down, R"({"modelName": "micAudioSource", "name": "m"})"},
            {R"({"modelName": "soundAudioSource", "soundIdentifier": "s"})", Up,
             R"({"modelName": "audioSource", "soundIdentifier": "s", "usesMicAudio": false})"},
            {R"({"modelName": "audioSource", "ambient": true, "soundIdentifier": "s"})", Down,
             R"({"modelName": "soundAudioSource", "ambient": true, "soundIdentifier": "s"})"},
            {R"({"modelName": "audioSource"})", Up,
             "Unexpected migration, audioSource should not be used in v9."},
            {R"({"modelName": "micAudioSource"})", Down,
             "Unexpected migration, micAudioSource should not be used in v10."},
            {R"({"modelName": "soundAudioSource"})", Down,
             "Unexpected migration, soundAudioSource should not be used in v10."},
            {R"({"modelName": "plane", "layerIdentifier": "L", "planarObjects": [
                 {"modelName": "div", "children": [{"modelName": "planarText",
                   "fontSize": 12, "spacing": 1}]}]})",
             Up,
             R"({"modelName": "plane", "layerIdentifier": "L", "planarObjects": [
                 {"modelName": "div", "layerIdentifier": "L", "children": [
                   {"modelName": "planarText", "layerIdentifier": "L", "isDynamicText": false,
                    "fontSize": {"modelName": "dimen", "value": 12, "unit": "px"},
                    "spacing": {"modelName": "dimen", "value": 1, "unit": "px"}}]}]})"},
            {R"({"modelName": "plane", "layerIdentifier": "L", "planarObjects": [
                 {"modelName": "div", "layerIdentifier": "L"}]})",
             Down, R"(Cannot migrate by erasing value: "L". Erasable default value is: "")"},
            {R"({"modelName": "screenPlane", "planarObjects": [{"modelName": "image"}]})", Up,
             R"({"modelName": "screenPlane", "planarObjects": [{"modelName": "image"}]})"},
            {R"({"modelName": "screenPlane", "layerIdentifier": "L", "planarObjects": "x"})", Up,
             R"({"modelName": "screenPlane", "layerIdentifier": "L", "planarObjects": "x"})"},
            {R"({"modelName": "plane", "layerIdentifier": "L", "planarObjects": [5]})", Up,
             "TypeError"},
            {R"({"modelName": "image", "layerIdentifier": ""})", Down, R"({"modelName": "image"})"},
            {R"({"modelName": "planarText", "fontSize": 12})", Up,
             R"({"modelName": "planarText", "isDynamicText": false,
                 "fontSize": {"modelName": "dimen", "value": 12, "unit": "px"},
                 "spacing": {"modelName": "dimen", "value": 0, "unit": "px"}})"},
            {R"({"modelName": "planarText", "isDynamicText": false,
                 "fontSize": {"modelName": "dimen", "value": 12, "unit": "px"}})",
             Down, R"({"modelName": "planarText", "fontSize": 12.0, "spacing": 0})"},
            {R"({"modelName": "planarText", "fontSize": 1.5, "spacing": "wide",
                 "lineSpacing": 2})",
             Up,
             R"({"modelName": "planarText", "isDynamicText": false,
                 "fontSize": {"modelName": "dimen", "value": 1.5, "unit": "px"},
                 "spacing": {"modelName": "dimen", "value": 0, "unit": "px"},
                 "lineSpacing": {"modelName": "dimen", "value": 2, "unit": "px"}})"},
            {R"({"modelName": "planarText", "fontSize": 9007199254740993})", Up, "ConversionError"},
            // Past the largest float but nearer to it than to 2^128: rounds to the largest float.
            {R"({"modelName": "planarText", "fontSize": 3.4028235e38})", Up,
             R"({"modelName": "planarText", "isDynamicText": false,
                 "fontSize": {"modelName": "dimen", "value": 3.4028234663852886e38, "unit": "px"},
                 "spacing": {"modelName": "dimen", "value": 0, "unit": "px"}})"},
            {R"({"modelName": "planarText", "fontSize": {"unit": "px"}})", Down, "out_of_range"},
            {R"({"modelName": "planarText", "isDynamicText": true})", Down,
             "Cannot migrate by erasing value: true. Erasable default value is: false"},
        });
}

// The planar text rows go up and down with the alignment "right", which ends as the horizontal
// part of an object and comes back as the plain word. A text without an alignment is not
// symmetric: going up writes a null horizontal part, going down writes "left". An alignment object
// that has only a vertical part also comes down as "left".
TEST(EffectFileSteps, From10To11) {
  // Two policies meet in this table. The document's camera limits 1 and 2 and the face's
  // "deformationPrefabIdentifier" are erased whatever they hold, while "hidden" and
  // "showPointCloud" refuse when true. The div row has just one of the two offsets, which shows
  // that a missing member does not stop the erasing of the other.
  check(
      from10To11(),
      {
          {R"({"modelName": "document"})", Up,
           R"({"modelName": "document", "cameraNear": 10, "cameraFar": 1000000})"},
          {R"({"modelName": "document", "cameraNear": 1, "cameraFar": 2})", Down,
           R"({"modelName": "document"})"},
          {R"({"modelName": "facehigh"})", Up,
           R"({"modelName": "facehigh", "renderPass": "main"})"},
          {R"({"modelName": "facehigh", "renderPass": "main",
                 "deformationPrefabIdentifier": "d"})",
           Down, R"({"modelName": "facehigh"})"},
          {R"({"modelName": "planarText", "alignment": "right"})", Up,
           R"({"modelName": "planarText", "materialIdentifier": "", "hidden": false,
                 "alignment": {"modelName": "textAlignment", "vertical": "top",
                               "horizontal": "right"},
                 "xOffset": {"modelName": "dimen", "value": 0, "unit": "px"},
                 "yOffset": {"modelName": "dimen", "value": 0, "unit": "px"}})"},
          {R"({"modelName": "planarText", "materialIdentifier": "", "hidden": false,
                 "alignment": {"modelName": "textAlignment", "vertical": "top",
                               "horizontal": "right"},
                 "xOffset": {"modelName": "dimen", "value": 0, "unit": "px"},
                 "yOffset": {"modelName": "dimen", "value": 0, "unit": "px"}})",
           Down, R"({"modelName": "planarText", "alignment": "right"})"},
          {R"({"modelName": "planarText"})", Up,
           R"({"modelName": "planarText", "materialIdentifier": "", "hidden": false,
                 "alignment": {"modelName": "textAlignment", "vertical": "top",
                               "horizontal": null},
                 "xOffset": {"modelName": "dimen", "value": 0, "unit": "px"},
                 "yOffset": {"modelName": "dimen", "value": 0, "unit": "px"}})"},
          {R"({"modelName": "planarText", "alignment": {"vertical": "top"}})", Down,
           R"({"modelName": "planarText", "alignment": "left"})"},
          {R"({"modelName": "planarText"})", Down,
           R"({"modelName": "planarText", "alignment": "left"})"},
          {R"({"modelName": "planarText", "hidden": true})", Down,
           "Cannot migrate by erasing value: true. Erasable default value is: false"},
          {R"({"modelName": "camera"})", Up, R"({"modelName": "camera", "showPointCloud": false})"},
          {R"({"modelName": "camera", "showPointCloud": true})", Down,
           "Cannot migrate by erasing value: true. Erasable default value is: false"},
          {R"({"modelName": "flexItem"})", Up,
           R"({"modelName": "flexItem",
                 "xOffset": {"modelName": "dimen", "value": 0, "unit": "px"},
                 "yOffset": {"modelName": "dimen", "value": 0, "unit": "px"}})"},
          {R"({"modelName": "div", "xOffset": {"modelName": "dimen", "value": 0,
                 "unit": "px"}})",
           Down, R"({"modelName": "div"})"},
      });
}

// A name that merely contains "shader_facemask" is enough to move a face to the "postprocessor"
// pass, and the same name brings it back to "main". A face with a plain name keeps its pass going
// up and is refused going down if it sits in that pass. Going up without any name gives TypeError,
// while going down reads the name only for the "postprocessor" pass.
TEST(EffectFileSteps, From11To12) {
  // Some expected objects going down hold "indicesType" or "renderPass" as null: the step reads
  // both with operator[], which adds the missing key. The other rows cover each refusal once: both
  // kinds of halo, the "faceDistortion" pass, a distortion mode other than "vertex", and a
  // document that uses the distortion processor.
  check(
      from11To12(),
      {
          {R"({"modelName": "document"})", Up,
           R"({"modelName": "document", "useFaceDistortionProcessor": false})"},
          {R"({"modelName": "document", "useFaceDistortionProcessor": true})", Down,
           "Cannot migrate by erasing value: true. Erasable default value is: false"},
          {R"({"modelName": "facehigh", "name": "my shader_facemask face"})", Up,
           R"({"modelName": "facehigh", "name": "my shader_facemask face",
                 "renderPass": "postprocessor", "faceDistortionMode": "vertex"})"},
          {R"({"modelName": "facehigh", "name": "my shader_facemask face",
                 "renderPass": "postprocessor", "faceDistortionMode": "vertex"})",
           Down,
           R"({"modelName": "facehigh", "name": "my shader_facemask face",
                 "renderPass": "main", "indicesType": null})"},
          {R"({"modelName": "facehigh", "name": "plain", "renderPass": "main"})", Up,
           R"({"modelName": "facehigh", "name": "plain", "renderPass": "main",
                 "faceDistortionMode": "vertex"})"},
          {R"({"modelName": "facehigh"})", Up, "TypeError"},
          {R"({"modelName": "facehigh", "indicesType": "fullWithHalo"})", Down,
           "Cannot migrate face mesh with halo to a previous version."},
          {R"({"modelName": "facehigh", "indicesType": "withoutMouthWithHalo"})", Down,
           "Cannot migrate face mesh with halo to a previous version."},
          {R"({"modelName": "facehigh", "name": "face", "renderPass": "postprocessor"})", Down,
           "Face meshs with a 'post' render pass must be named 'shader_facemask' to function "
           "in version 11"},
          {R"({"modelName": "facehigh", "renderPass": "faceDistortion"})", Down,
           "Face distortion not supported before V12."},
          {R"({"modelName": "facehigh", "faceDistortionMode": "refraction"})", Down,
           R"(Cannot migrate by erasing value: "refraction". Erasable default value is: "vertex")"},
          {R"({"modelName": "facehigh"})", Down,
           R"({"modelName": "facehigh", "indicesType": null, "renderPass": null})"},
      });
}

// The defaults of the text conversion in one place: a text with only content and the editable flag
// gets 10 px as font size, 0 px as width and height, and "left" as horizontal alignment. The font
// is null because it has no default, and there is no "spacing" or "maxLines" because those are
// copied only when present.
constexpr const char* kEditablePlane = R"({"modelName": "plane", "textureWidth": 0,
    "textureHeight": 0, "planarObjects": [{"modelName": "planarText",
      "text": "${EDITABLE|hi}", "isDynamicText": true, "font": null,
      "fontSize": {"modelName": "dimen", "value": 10, "unit": "px"},
      "width": {"modelName": "dimen", "value": 0, "unit": "px"},
      "height": {"modelName": "dimen", "value": 0, "unit": "px"},
      "color": 0, "scaleToFit": false,
      "alignment": {"modelName": "textAlignment", "vertical": "top", "horizontal": "left"}}]})";

// The second row sets each member of a text away from its default, so a value that was not carried
// over would show. The identifier "t" stays on the plane, the material "m" is dropped, and the
// sizes become px dimensions inside the planar text. The TypeError rows show that the editable
// flag must be a real bool and that an editable text must have a string as content: 5 fails, and
// so does no text at all.
TEST(EffectFileSteps, From12To13) {
  // Going down, a text stays as it is, and a planar text is refused only when it is dynamic and
  // contains the editable marker, even in the middle as in "a ${EDITABLE|b} c". The same marker
  // without the dynamic flag passes, and so does a dynamic text with a date marker. The last row
  // erases a strength written as the integer 1 although the default is 1.0, since the two compare
  // equal.
  check(
      from12To13(),
      {
          {R"({"modelName": "text", "text": "hi", "textEditable": true})", Up, kEditablePlane},
          {R"({"modelName": "text", "identifier": "t", "materialIdentifier": "m",
                 "text": "x", "font": "f.ttf", "color": 255, "fontSize": 12.5, "width": 40,
                 "height": 20, "spacing": 1, "lineSpacing": 2, "maxLines": 3,
                 "scaleToFit": true, "alignment": "center"})",
           Up,
           R"({"modelName": "plane", "identifier": "t", "lineSpacing": 2, "textureWidth": 0,
                 "textureHeight": 0, "planarObjects": [{"modelName": "planarText",
                   "text": "x", "font": "f.ttf", "color": 255, "scaleToFit": true,
                   "alignment": {"modelName": "textAlignment", "vertical": "top",
                                 "horizontal": "center"},
                   "fontSize": {"modelName": "dimen", "value": 12.5, "unit": "px"},
                   "width": {"modelName": "dimen", "value": 40, "unit": "px"},
                   "height": {"modelName": "dimen", "value": 20, "unit": "px"},
                   "spacing": {"modelName": "dimen", "value": 1, "unit": "px"},
                   "lineSpacing": {"modelName": "dimen", "value": 2, "unit": "px"},
                   "maxLines": 3}]})"},
          {R"({"modelName": "text", "textEditable": "yes"})", Up, "TypeError"},
          {R"({"modelName": "text", "text": 5, "textEditable": true})", Up, "TypeError"},
          {R"({"modelName": "text", "textEditable": true})", Up, "TypeError"},
          {R"({"modelName": "text", "text": "kept"})", Down,
           R"({"modelName": "text", "text": "kept"})"},
          {R"({"modelName": "planarText", "isDynamicText": true,
                 "text": "a ${EDITABLE|b} c"})",
           Down, "Unexpected migration, v11 doesn't support editable text"},
          {R"({"modelName": "planarText", "isDynamicText": false, "text": "${EDITABLE|b}"})", Down,
           R"({"modelName": "planarText", "isDynamicText": false, "text": "${EDITABLE|b}"})"},
          {R"({"modelName": "planarText", "isDynamicText": true, "text": "${DATE[dateshort]}"})",
           Down,
           R"({"modelName": "planarText", "isDynamicText": true,
                 "text": "${DATE[dateshort]}"})"},
          {R"({"modelName": "planarText", "isDynamicText": 1})", Down, "TypeError"},
          {R"({"modelName": "planarText", "isDynamicText": true, "text": 1})", Down, "TypeError"},
          {R"({"modelName": "preprocessor"})", Up,
           R"({"modelName": "preprocessor", "parameters": []})"},
          {R"({"modelName": "postprocessor", "parameters": [1]})", Down,
           R"({"modelName": "postprocessor"})"},
          {R"({"modelName": "facehigh"})", Up,
           R"({"modelName": "facehigh", "faceDistortionStrength": 1.0})"},
          {R"({"modelName": "facehigh", "faceDistortionStrength": 1})", Down,
           R"({"modelName": "facehigh"})"},
      });
}

// A camera gets the mode "plane" going up and loses it going down.
TEST(EffectFileSteps, From13To14) {
  // The refusal is written as a raw string because the message quotes both the value found and the
  // default.
  check(
      from13To14(),
      {
          {R"({"modelName": "camera"})", Up,
           R"({"modelName": "camera", "worldTrackerMode": "plane"})"},
          {R"({"modelName": "camera", "worldTrackerMode": "plane"})", Down,
           R"({"modelName": "camera"})"},
          {R"({"modelName": "camera", "worldTrackerMode": "movingObject"})", Down,
           R"(Cannot migrate by erasing value: "movingObject". Erasable default value is: "plane")"},
      });
}

// Pins the public helpers at their edges, apart from any step, since the steps above depend on the
// same behaviour for members that are missing.
TEST(EffectFileSteps, Helpers) {
  dynamic object = dynamic::object("a", 1);
  // A missing key must neither throw nor be added. The steps call this helper on objects that may
  // lack the member.
  eraseIfDefault(object, "missing", 0);
  mapValue(object, "missing", {{0, "x"}});
  // One comparison covers both calls above: neither may have inserted the key "missing", even as
  // null.
  EXPECT_EQ(object, dynamic::object("a", 1));
  // 0.5 is exact in a float as well as in a double, so the comparison needs no tolerance; 0.1f
  // would not equal 0.1.
  EXPECT_EQ(makeDimen(0.5f, "ldp"),
            dynamic::object("modelName", "dimen")("value", 0.5)("unit", "ldp"));
  // A missing dimension counts as 0, which is what gives imageToScreenPlane its zeros when there
  // is no single image.
  EXPECT_EQ(dimenToInteger(dynamic::object(), "width"), 0);
  // Cut toward zero: rounding down or to the nearest would both give -8.
  EXPECT_EQ(dimenToInteger(dynamic::object("w", makeDimen(-7.9f, "px")), "w"), -7);
  // A bare number where a dimension object belongs is an error and is not taken as the value 3.
  EXPECT_THROW(dimenToInteger(dynamic::object("w", 3), "w"), wemble::TypeError);
}

}  // namespace
}  // namespace plimo::fx::steps
