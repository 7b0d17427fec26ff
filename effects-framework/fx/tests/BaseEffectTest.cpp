// The loaded effect's start and frame step through a real render session: scripts only with a
// main script, the primary viewport's view for the scripts, a released primary viewport, touch
// marking, the one GL upload of the scene and the audio hand-off.
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/render/SceneSynchroniser.h"
#include "effects-framework/fx/scripting/ScriptExecutor.h"
#include "effects-framework/fx/tests/EngineFixture.h"
#include "effects-framework/scene/rendershape/BaseRenderShape.h"

namespace plimo::fx::enginetest {
namespace {

using testsupport::Rgba;

// The leading comma lets this follow other members of the document's JSON object.
constexpr char kScript[] = R"(, "script": {"modelName": "script", "fileName": "effect.js"})";

class BaseEffectTest : public EngineTest {
 protected:
  // May be called again within a test: the new effect replaces the old one. Without a script text
  // the document gets no script entry at all, so the effect has no main script.
  void loadPlane(const std::string& script = "") {
    package_.writeImage("red.png", 4, 4, Rgba{255, 0, 0, 255});
    load(document(kPlaneScene, script.empty() ? "" : kScript), script);
    ASSERT_NE(session_->currentEffect(), nullptr);
  }
  // Looked up on each call, so after another load it gives the new effect. Requires a loaded
  // effect.
  BaseEffect& effect() { return *session_->currentEffect(); }
};

// Null arguments must not stop construction: six of them are reported as soft errors, and the
// effect stays usable enough to be asked for its manifest and started. A null check added to or
// removed from the constructor changes the six.
TEST_F(BaseEffectTest, NullCollaboratorsAreSoftErrorsOfTheEffect) {
  BaseEffect effect(engineLog_, scriptLog_, EffectConfig{}, versioning::Version({1, 0}), nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(softErrorsFrom("effects-framework/fx/effect/BaseEffect"), 6u);
  // Goes over all reports, not just the six counted above, so a soft error raised outside the
  // constructor fails here too.
  for (const auto& report : soft_.reports()) {
    EXPECT_NE(report.function.find("BaseEffect::BaseEffect"), std::string::npos);
  }
  EXPECT_EQ(effect.getManifest(), nullptr);
  EXPECT_FALSE(effect.needsFaceData());
  EXPECT_NO_THROW(effect.start(host_.get(), session_->timeProvider()));
  EXPECT_EQ(effect.scriptExecutor(), nullptr);
}

TEST_F(BaseEffectTest, OnlyAMainScriptStartsAScriptRuntime) {
  loadPlane();
  frame(0);
  EXPECT_EQ(effect().scriptExecutor(), nullptr);
  // This load replaces the effect that already ran a frame, so the null executor below belongs to
  // a new effect that has not been updated yet.
  loadPlane("var started = true;");
  EXPECT_EQ(effect().scriptExecutor(), nullptr);  // not before the next update
  frame(16);
  ASSERT_NE(effect().scriptExecutor(), nullptr);
  EXPECT_TRUE(effect().scriptExecutor()->isRunning());
  EXPECT_TRUE(scriptErrors_.empty());
}

TEST_F(BaseEffectTest, TheScriptsSeeThePrimaryViewportsViewAlthoughAnotherOneExists) {
  loadPlane("var x = 1;");
  auto second = session_->createViewport(session_, CameraPreviewMode::Fullscreen);
  configure(*second, 32, 48);
  frame(0);
  ASSERT_NE(session_->snapshot(), nullptr);
  // Compares addresses, not values: equal parameters in a copy or in the second viewport would not
  // pass.
  EXPECT_EQ(session_->snapshot()->viewParams, &viewport_->viewParams());
  // Both draw the one render graph.
  target_->bind();
  ViewportRenderInput input;
  input.hideOverlay = 1;
  second->render(input);
  // The centre of the second viewport, 32 x 48 pixels, where the red plane must show although the
  // scripts follow the other view.
  EXPECT_TRUE(testsupport::readPixel(16, 24).near(Rgba{255, 0, 0, 255}, 2));
}

// A plane on a deep-link texture the host never supplied: its fail texture, whether or not the
// host has an external-texture service and the effect networking.
TEST_F(BaseEffectTest, ADeepLinkTextureShowsItsFailTextureWhateverTheExternalService) {
  // Green is used only by the fail texture, so a green centre proves that the link fell back to
  // it.
  constexpr Rgba kGreen{0, 255, 0, 255};
  package_.writeImage("green.png", 4, 4, kGreen);
  const std::string scene = R"(
    {"modelName": "textures", "children": [
      {"modelName": "texture", "identifier": "fail", "fileName": "green.png"},
      {"modelName": "deepLinkTexture", "identifier": "link", "failTextureIdentifier": "fail",
       "descriptor": {"modelName": "deepLinkAssetDescriptor", "name": "absent"}}]},
    {"modelName": "materials", "children": [
      {"modelName": "defaultMaterial", "identifier": "m0", "diffuseTextureName": "link",
       "blendMode": "alpha"}]},
    {"modelName": "scene", "identifier": "root", "children": [
      {"modelName": "plane", "identifier": "p0", "materialIdentifier": "m0",
       "textureWidth": 200, "textureHeight": 200}]})";
  struct Case {
    bool externalService;
    bool networking;
  };
  // All four combinations run, each with both settings made before its load, so that the new
  // effect starts with them.
  for (const Case c :
       {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    const std::string name = std::string(c.externalService ? "service" : "no service") +
                             (c.networking ? ", networking" : ", no networking");
    services_->externalTextureService =
        c.externalService ? std::make_shared<fxtest::FakeAssetService>() : nullptr;
    manifest_->networking = c.networking;
    load(document(scene));
    ASSERT_NE(session_->currentEffect(), nullptr) << name;
    // The frames run at 0, 16, 32 and 48 ms before the pixel is read, so a texture lost after the
    // first frame would be noticed.
    for (int i = 0; i < 4; ++i) EXPECT_NO_THROW(frame(16.0 * i)) << name;
    EXPECT_TRUE(centre().near(kGreen, 2)) << name << ": " << centre();
  }
}

// The render graph follows the primary viewport alone: once per frame, whatever another does.
TEST_F(BaseEffectTest, OnlyThePrimaryViewportSynchronises) {
  loadPlane();
  auto second = session_->createViewport(session_, CameraPreviewMode::Fullscreen);
  configure(*second, 32, 48);
  // One full round: the primary viewport's frame first, then a draw of the second viewport into
  // the same target.
  auto both = [&](double milliseconds) {
    frame(milliseconds);
    target_->bind();
    second->render(quiet());
  };
  both(0);
  // The pass counts are read from the concrete class, hence the cast.
  auto* synchroniser = dynamic_cast<model::SceneSynchroniser*>(effect().sceneSynchroniser().get());
  ASSERT_NE(synchroniser, nullptr);
  // Only the second viewport changes size here, which must cause no output-size pass in the next
  // round.
  configure(*second, 40, 20);
  both(16);
  // The counts are those of the latest frame, not totals: this is the second round and the count
  // is 1, as it is again after the third. A pass for the second viewport as well would make it 2.
  EXPECT_EQ(synchroniser->nodePassCount(ExternalChanges::Frame), 1);
  EXPECT_EQ(synchroniser->nodePassCount(ExternalChanges::OutputSize), 0);
  configure(*viewport_, 48, 48);
  both(32);
  EXPECT_EQ(synchroniser->nodePassCount(ExternalChanges::Frame), 1);
  // Now the primary viewport itself was resized, so the output-size pass runs once.
  EXPECT_EQ(synchroniser->nodePassCount(ExternalChanges::OutputSize), 1);
}

TEST_F(BaseEffectTest, AReleasedPrimaryViewportEndsTheFrameStepWithOrWithoutScripts) {
  for (const char* script : {"", "var x = 1;"}) {
    // A viewport of the test's own, because the fixture's viewport_ would stay alive.
    auto primary = session_->createViewport(session_, CameraPreviewMode::Fullscreen);
    package_.writeImage("red.png", 4, 4, Rgba{255, 0, 0, 255});
    // Written in both rounds; only the script entry in main.json decides whether the effect has a
    // main script.
    package_.write("effect.js", "var x = 1;");
    package_.write("main.json", document(kPlaneScene, *script != '\0' ? kScript : ""));
    session_->loadEffect("e", loader(), manifest_, services_, primary);
    // Drops the test's reference after the load, so the coming update finds no primary viewport.
    primary.reset();
    UpdateInput input;
    try {
      session_->update(input);
      ADD_FAILURE() << "no exception: " << script;
    } catch (const InvariantException& error) {
      // The message tells which step met the missing viewport first: with a script it is the
      // script start, which asks for the primary viewport, and without one the frame step.
      EXPECT_STREQ(error.what(), *script != '\0' ? "Precondition violation: null primaryViewport"
                                                 : "Precondition violation: null viewport");
    }
    // The script start is not tried again after it failed, so the second update gets past it and
    // the message changes to that of the frame step.
    if (*script != '\0') {
      // Started (the start failed): the next frame step meets the missing viewport itself.
      try {
        session_->update(input);
        ADD_FAILURE() << "no exception on the second update";
      } catch (const InvariantException& error) {
        EXPECT_STREQ(error.what(), "Precondition violation: null viewport");
      }
    }
  }
}

// The first touch enters the frame consumed and handled and must leave it so, which means the
// effect may not call markNotConsumed on it. The second enters with neither flag, no gesture
// claims it, and it leaves handled but not consumed.
TEST_F(BaseEffectTest, TouchesEndTheFrameHandledAndConsumedOnesStayConsumed) {
  loadPlane();
  auto consumed = std::make_shared<services::Touch>(std::pair<uint32_t, uint32_t>{1, 2}, 0, 0);
  consumed->markConsumed();
  auto fresh = std::make_shared<services::Touch>(std::pair<uint32_t, uint32_t>{3, 4}, 0, 0);
  snapshots_->snapshot().touches = std::vector<std::shared_ptr<services::Touch>>{consumed, fresh};
  frame(0);
  EXPECT_TRUE(consumed->isConsumed());
  EXPECT_TRUE(consumed->isHandled());
  EXPECT_FALSE(fresh->isConsumed());
  EXPECT_TRUE(fresh->isHandled());
}

// The service and the touch are there in both halves; only the manifest's editableText entry
// differs, and it is set before the second load. One frame then gives exactly one recorded call.
TEST_F(BaseEffectTest, TouchesGoToTheEditableTextServiceOnlyWithUiControl) {
  auto editable = std::make_shared<fxtest::FakeUIControlService>();
  services_->editableTextService = editable;
  snapshots_->snapshot().touches = std::vector<std::shared_ptr<services::Touch>>{
      std::make_shared<services::Touch>(std::pair<uint32_t, uint32_t>{1, 2}, 0, 0)};
  loadPlane();
  frame(0);
  EXPECT_TRUE(editable->calls().empty());
  manifest_->editableText = services::EditableText{};
  loadPlane();
  frame(16);
  EXPECT_EQ(editable->calls().size(), 1u);
}

TEST_F(BaseEffectTest, TheSceneIsSetUpForGlInTheFirstFrameStepOnly) {
  loadPlane();
  // Runs the frame step alone, without drawing a viewport, so the upload checked below can only
  // come from that step.
  session_->update(UpdateInput());
  const model::SceneObjectBase* card = effect().getDocument()->scene.findByIdentifier("p0");
  tree::Node* node = effect().getNodeForModel(card);
  ASSERT_NE(node, nullptr);
  auto* shape = dynamic_cast<scene::BaseRenderShape*>(node->shape.get());
  ASSERT_NE(shape, nullptr);
  // The set-up uploaded the plane; marked again, it stays pending through later frame steps.
  EXPECT_FALSE(shape->getRenderData()->dirty);
  // Set by hand as a probe: a second upload would clear it.
  shape->getRenderData()->dirty = true;
  session_->update(UpdateInput());
  EXPECT_TRUE(shape->getRenderData()->dirty);
}

// The service is told once per frame, not only on a change, so two frames give two equal entries.
TEST_F(BaseEffectTest, WithoutAPlayingSourceTheAudioServiceHearsNothingPlays) {
  loadPlane();
  frame(0);
  frame(16);
  EXPECT_EQ(audio_->calls(),
            (std::vector<std::string>{"notifyNothingPlaying", "notifyNothingPlaying"}));
  // Without an audio service there is no one to tell.
  services_->audioService = nullptr;
  // Empties the record of the first two frames, so the check below sees the third alone. The
  // service was removed without a new load, so the effect must look it up while running.
  audio_->take();
  frame(32);
  EXPECT_TRUE(audio_->calls().empty());
}

}  // namespace
}  // namespace plimo::fx::enginetest
