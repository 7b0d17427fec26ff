// Scripts changing what the next frame draws, through the whole engine: a package on disk, the
// real JavaScriptCore context, the Scene, Materials and Textures modules writing into the
// document, and the render graph and viewport turning that into pixels.
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/scripting/ScriptExecutor.h"
#include "effects-framework/fx/tests/EngineFixture.h"

namespace plimo::fx::enginetest {
namespace {

using testsupport::Rgba;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr char kScript[] = R"(, "script": {"modelName": "script", "fileName": "effect.js"})";
constexpr char kModules[] =
    "var Scene = require('Scene'); var M = require('Materials'); var T = require('Textures');";

// The plane shows the left or right half of a red | green image through a sub-texture.
constexpr char kHalves[] = R"(
  {"modelName": "textures", "children": [
    {"modelName": "texture", "identifier": "t0", "name": "halves", "fileName": "halves.png"},
    {"modelName": "subTexture", "identifier": "s0", "name": "half", "sourceIdentifier": "t0",
     "x": 0, "y": 0, "width": 0.5, "height": 1}]},
  {"modelName": "materials", "children": [
    {"modelName": "defaultMaterial", "identifier": "m0", "name": "skin",
     "diffuseTextureName": "s0", "blendMode": "alpha"}]},
  {"modelName": "scene", "identifier": "root", "children": [
    {"modelName": "plane", "identifier": "p0", "name": "card", "materialIdentifier": "m0",
     "textureWidth": 200, "textureHeight": 200}]})";

class EffectScriptsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    package_.writeImage("red.png", 4, 4, kRed);
    std::vector<uint8_t> halves;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const Rgba c = x < 2 ? kRed : kGreen;
        halves.insert(halves.end(), {c.r, c.g, c.b, c.a});
      }
    }
    testsupport::writePng((package_.path() / "halves.png").string(), halves, 4, 4);
  }
  // Loads the scene with the modules' script and runs its first frame.
  void start(const char* scene) {
    load(document(scene, kScript), kModules);
    ASSERT_NE(session_->currentEffect(), nullptr);
    frame(0);
    ASSERT_NE(session_->currentEffect()->scriptExecutor(), nullptr);
  }
  void run(const std::string& source) {
    session_->currentEffect()->scriptExecutor()->scriptingContext()->evaluate(source, "test.js");
    EXPECT_TRUE(scriptErrors_.empty()) << scriptErrors_.front();
  }
};

// A debug log of a value where it is made changes nothing the effect draws: the pin made in a
// callback pins the next frame's clock, logged or not, and hides the plane from then on.
TEST_F(EffectScriptsTest, LoggingAValueWhereItIsMadeChangesNothingDrawn) {
  for (const bool logged : {false, true}) {
    SCOPED_TRACE(logged ? "logged where made" : "not logged");
    const std::string script =
        std::string(kModules) +
        "var R = require('Reactive'), Time = require('Time'), D = require('Diagnostics');"
        "var done = false;"
        "Time.ms.trigger(30).subscribe(function () {"
        "  if (done) return;"
        "  done = true;"
        "  var pinned = Time.ms.pin();" +
        (logged ? "  D.log('pinned ' + pinned.lastValue);" : "") +
        "  Scene.root.find('card').hidden = pinned.gt(40);"
        "});";
    load(document(kPlaneScene, kScript), script);
    ASSERT_NE(session_->currentEffect(), nullptr);
    for (double ms : {0.0, 16.0, 32.0, 48.0, 64.0}) frame(ms);
    EXPECT_TRUE(scriptErrors_.empty()) << scriptErrors_.front();
    EXPECT_TRUE(centre().near(kCameraColour, 2)) << centre();
  }
}

// The face count touched first in a callback is the frame's: two faces hide the plane from the
// next frame on.
TEST_F(EffectScriptsTest, TheFaceCountFirstReadInACallbackDecidesTheNextFrame) {
  manifest_->faceTracking = true;
  std::promise<std::vector<tracking::FaceVO>> faces;
  faces.set_value(std::vector<tracking::FaceVO>(2));
  auto tracked = std::make_shared<services::FaceTrackingData>();
  tracked->faces = faces.get_future().share();
  snapshots_->snapshot().faceTracking = tracked;
  load(document(kPlaneScene, kScript),
       std::string(kModules) +
           "var F = require('FaceTracking'), Time = require('Time'), done = false;"
           "Time.ms.trigger(30).subscribe(function () {"
           "  if (done) return;"
           "  done = true;"
           "  Scene.root.find('card').hidden = F.count.lastValue == 2;"
           "});");
  ASSERT_NE(session_->currentEffect(), nullptr);
  for (double ms : {0.0, 16.0, 32.0, 48.0}) frame(ms);
  EXPECT_TRUE(scriptErrors_.empty()) << scriptErrors_.front();
  EXPECT_TRUE(centre().near(kCameraColour, 2)) << centre();
}

TEST_F(EffectScriptsTest, HiddenThroughTheSceneModuleRemovesThePlaneNextFrame) {
  start(kPlaneScene);
  EXPECT_TRUE(centre().near(kRed, 2)) << centre();
  run("Scene.root.find('card').hidden = true;");
  frame(16);
  EXPECT_TRUE(centre().near(kCameraColour, 2)) << centre();
}

TEST_F(EffectScriptsTest, OpacityThroughTheMaterialsModuleBlendsThePlaneNextFrame) {
  start(kPlaneScene);
  run("M.get('skin').opacity = 0.5;");
  frame(16);
  const Rgba half{static_cast<uint8_t>((255 + kCameraColour.r) / 2),
                  static_cast<uint8_t>(kCameraColour.g / 2),
                  static_cast<uint8_t>(kCameraColour.b / 2), 255};
  EXPECT_TRUE(centre().near(half, 2)) << centre();
}

TEST_F(EffectScriptsTest, MinUThroughTheTexturesModuleMovesTheImageNextFrame) {
  start(kHalves);
  EXPECT_TRUE(centre().near(kRed, 2)) << centre();
  run("T.get('half').minU = 0.5;");
  frame(16);
  EXPECT_TRUE(centre().near(kGreen, 2)) << centre();
}

// A plane showing all of "logo" through the sub-texture "sub".
constexpr char kLogoThroughSub[] = R"(
  {"modelName": "textures", "children": [
    {"modelName": "texture", "identifier": "logo", "name": "logo", "fileName": "red.png"},
    {"modelName": "subTexture", "identifier": "sub", "name": "sub", "sourceIdentifier": "logo",
     "x": 0, "y": 0, "width": 1, "height": 1}]},
  {"modelName": "materials", "children": [
    {"modelName": "defaultMaterial", "identifier": "m0", "name": "skin",
     "diffuseTextureName": "sub", "blendMode": "alpha"}]},
  {"modelName": "scene", "identifier": "root", "children": [
    {"modelName": "plane", "identifier": "p0", "name": "card", "materialIdentifier": "m0",
     "textureWidth": 200, "textureHeight": 200}]})";

// The classic global API renames a texture and points the sub-texture at it under its new name.
TEST_F(EffectScriptsTest, ARenamedTextureIsFoundUnderItsNewIdentifier) {
  manifest::ScriptApiFeatureFlags classic;
  classic.flags[0] = 1;
  manifest_->scriptFeatures = classic;
  start(kLogoThroughSub);
  EXPECT_TRUE(centre().near(kRed, 2)) << centre();
  run("var t = textures.getChildByName('logo'); t.identifier = 'renamed';"
      "textures.getChildByName('sub').sourceTexture = t;");
  frame(16);
  frame(32);
  EXPECT_TRUE(centre().near(kRed, 2)) << centre();
}

}  // namespace
}  // namespace plimo::fx::enginetest
