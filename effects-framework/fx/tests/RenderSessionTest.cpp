// The engine and its render sessions on the headless GL context: construction and its GL state,
// the session states and timing sections, replaced effects, viewports the application released,
// the default script-error handler, the frame's faces and snapshot source; and effect loading
// with the failures that must leave the session as it was.
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/scripting/ScriptErrorHandler.h"
#include "effects-framework/fx/tests/EngineFixture.h"
#include "effects-framework/model/gltf/tests/GlbEdit.h"
#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::fx::enginetest {
namespace {

using ::testing::HasSubstr;
using testsupport::Rgba;

constexpr char kSessionFile[] = "effects-framework/fx/RenderSession";
constexpr char kEmptyEffect[] = R"({"modelName": "document", "version": 16, "children": []})";

// A box mesh over the prefab "box.glb".
constexpr char kBoxEffect[] = R"({"modelName": "document", "version": 16, "children": [
  {"modelName": "prefabs", "children": [
    {"modelName": "gltf", "identifier": "boxModel", "fileName": "box.glb"}]},
  {"modelName": "scene", "identifier": "root", "children": [
    {"modelName": "mesh", "identifier": "box", "prefabIdentifier": "boxModel",
     "surfaces": {"modelName": "surfaces", "children": [
       {"modelName": "surface", "identifier": "boxSurface"}]}}]}]})";

class RenderSessionTest : public EngineTest {
 protected:
  std::string frameText() { return session_->frameStats().formatFrameText(); }
  // Debian's textured box, packed into a binary container at build time.
  static std::string boxModel() {
    std::ifstream file(PLIMO_BOX_MODEL, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  void loadBoxEffect(const std::string& model) {
    package_.write("box.glb", model);
    load(kBoxEffect);
  }
};

TEST_F(RenderSessionTest, ANullCameraTextureIsRefusedBeforeAnythingIsBuilt) {
  const int32_t callsBefore = engine_->glContext().glCallCount;
  try {
    engine_->createRenderSession(renderer::Config{}, nullptr);
    FAIL() << "no exception";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Precondition violation: null cameraTexture");
  }
  EXPECT_EQ(engine_->glContext().glCallCount, callsBefore);
}

TEST_F(RenderSessionTest, ConstructionTurnsCullingAndBlendingOnAndDepthTestingOff) {
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glBlendFunc(GL_ONE, GL_ZERO);
  GraphicsEngine engine(engineLog_, scriptLog_, host_,
                        shared_ref<wemble::Executor>(std::shared_ptr<wemble::Executor>(executor_)));
  auto session = engine.createRenderSession(renderer::Config{}, cameraTexture_);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  GLint source = 0;
  GLint destination = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &source);
  glGetIntegerv(GL_BLEND_DST_RGB, &destination);
  EXPECT_EQ(source, GL_SRC_ALPHA);
  EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
  GLint cull = 0;
  glGetIntegerv(GL_CULL_FACE_MODE, &cull);
  EXPECT_EQ(cull, GL_BACK);
  // Enables and disables went through the fresh cache, so each was issued once: 6 calls.
  EXPECT_EQ(engine.glContext().glCallCount, 6);
}

TEST_F(RenderSessionTest, StatesFreshIdlePendingAndRunning) {
  struct State {
    const char* name;
    bool effect;
    bool started;
  };
  auto expectState = [this](const State& state) {
    EXPECT_EQ(session_->currentEffect() != nullptr, state.effect) << state.name;
    EXPECT_EQ(session_->effectStarted(), state.started) << state.name;
  };
  expectState({"fresh", false, false});
  EXPECT_EQ(session_->getNumFacesInLastFrame(), 0);
  frame(0);
  expectState({"idle", false, true});
  EXPECT_EQ(session_->snapshot(), nullptr);
  EXPECT_EQ(snapshots_->calls(), 0);
  load(kEmptyEffect);
  expectState({"pending", true, false});
  frame(16);
  expectState({"running", true, true});
  EXPECT_EQ(snapshots_->calls(), 1);
  EXPECT_NE(session_->snapshot(), nullptr);
  load(kEmptyEffect);
  expectState({"pending again", true, false});
}

// A clock of microseconds that moves only when the test (or a hook it installed) moves it.
struct ManualClock {
  int64_t now = 0;
  FrameStats::Clock function() {
    return [this] { return now; };
  }
};

// Moves the clock while the snapshot is taken, inside the session's "PR".
class SlowSnapshotSource : public services::ISnapshotSource {
 public:
  explicit SlowSnapshotSource(ManualClock& clock) : clock_(clock) {}
  services::EffectDataSnapshot getSnapshot() override {
    clock_.now += 4000;
    return {};
  }

 private:
  ManualClock& clock_;
};

// Moves the clock at every clear, which inside a render happens within "RT".
class ClearTimer : public renderer::gl::GlCallListener {
 public:
  explicit ClearTimer(ManualClock& clock) : clock_(clock) {
    previous_ = renderer::gl::setGlCallListener(this);
  }
  ~ClearTimer() { renderer::gl::setGlCallListener(previous_); }
  void onGlCall(const renderer::gl::GlCallRecord& call) override {
    if (std::string(call.name) == "glClear") clock_.now += 2000;
  }

 private:
  ManualClock& clock_;
  GlCallListener* previous_ = nullptr;
};

TEST_F(RenderSessionTest, LoadTimingSpansTheFramesUntilTheEffectStarts) {
  ManualClock clock;
  session_->setFrameStatsClock(clock.function());
  services_->snapshotSource = std::make_shared<SlowSnapshotSource>(clock);
  session_->endFrame();  // opens the first window
  load(kEmptyEffect);
  ClearTimer clears(clock);
  // The frame in which the effect starts: "LT" from beginFrame to endFrame.
  session_->beginFrame();
  clock.now += 7000;
  UpdateInput input;
  session_->update(input);
  ViewportRenderInput render;
  render.hideOverlay = 1;
  viewport_->render(render);
  session_->endFrame();
  // A running frame: "LT" stays shut.
  session_->beginFrame();
  session_->update(input);
  viewport_->render(render);
  clock.now += 1000000;
  session_->endFrame();
  // Two frames: LT 7 + 4 (snapshot) + 2 (clear) = 13; PR two snapshots 8; RT two clears 4.
  EXPECT_EQ(frameText(), "F: 2 PR:4(8) ST:0(0) LT:6(13) RT:2(4) ");
}

TEST_F(RenderSessionTest, TwoLoadsRetireBothEffectsWhichTheNextUpdateDestroysInOrder) {
  // Each package's loader says when it goes, and when the new effect's script is read.
  // Shared with the loaders: the last one goes with the session, after this test's body.
  auto events = std::make_shared<std::vector<std::string>>();
  class TracingLoader : public fxtest::DirectoryAssetLoader {
   public:
    TracingLoader(std::string root, renderer::RenderContext& context, std::string name,
                  std::shared_ptr<std::vector<std::string>> events)
        : DirectoryAssetLoader(std::move(root), context),
          name_(std::move(name)),
          events_(std::move(events)) {}
    ~TracingLoader() override { events_->push_back("destroyed " + name_); }
    std::shared_ptr<platform::IInputStream> openFile(const std::string& file) override {
      if (file == "effect.js") events_->push_back("script of " + name_);
      return DirectoryAssetLoader::openFile(file);
    }

   private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> events_;
  };
  package_.write("effect.js", "var x = 1;");
  package_.write("main.json",
                 document("", R"(, "script": {"modelName": "script", "fileName": "effect.js"})"));
  for (const char* name : {"a", "b", "c"}) {
    session_->loadEffect(name,
                         std::make_shared<TracingLoader>(package_.path().string(),
                                                         engine_->renderContext(), name, events),
                         manifest_, services_, viewport_);
    ASSERT_NE(session_->currentEffect(), nullptr);
  }
  EXPECT_EQ(session_->retiredEffectCount(), 2u);
  // Each load only made sure its script is there; nothing was destroyed yet.
  EXPECT_EQ(*events, (std::vector<std::string>{"script of a", "script of b", "script of c"}));
  events->clear();
  frame(0);
  EXPECT_EQ(*events, (std::vector<std::string>{"destroyed a", "destroyed b", "script of c"}));
  EXPECT_EQ(session_->retiredEffectCount(), 0u);
  EXPECT_TRUE(scriptErrors_.empty());
}

TEST_F(RenderSessionTest, AReleasedViewportIsSkippedAndTheLiveOneGetsItsHooks) {
  auto released = session_->createViewport(session_, CameraPreviewMode::Fullscreen);
  released.reset();
  // A camera of the application's own: installing an effect puts the defaults back.
  viewport_->viewParams().setCamera(
      std::make_shared<scene::CameraParams>(scene::CameraParams{1, 2}), glm::mat4(1.0f),
      scene::ViewParams::CameraSource{1});
  load(kEmptyEffect);
  EXPECT_EQ(viewport_->viewParams().cameraParams()->nearPlane, 10.0f);
  frame(0);
  EXPECT_TRUE(session_->effectStarted());
  EXPECT_TRUE(corner().near(kCameraColour, 2)) << corner();
}

TEST_F(RenderSessionTest, TheDefaultHandlerLogsOneErrorLineAndReturns) {
  LineLogger logger;
  auto handler = getLogAndIgnoreScriptErrorHandler(logger);
  EXPECT_NO_THROW(handler(ScriptingException("ReferenceError: y is not defined")));
  EXPECT_EQ(logger.lines,
            (std::vector<std::string>{"1:JavaScript error: ReferenceError: y is not defined"}));
}

std::shared_ptr<const services::FaceTrackingData> facesOf(size_t count) {
  std::promise<std::vector<tracking::FaceVO>> promise;
  promise.set_value(std::vector<tracking::FaceVO>(count));
  auto data = std::make_shared<services::FaceTrackingData>();
  data->faces = promise.get_future().share();
  return data;
}

std::shared_ptr<const services::FaceTrackingData> failedFaces() {
  std::promise<std::vector<tracking::FaceVO>> promise;
  promise.set_exception(std::make_exception_ptr(std::runtime_error("tracker died")));
  auto data = std::make_shared<services::FaceTrackingData>();
  data->faces = promise.get_future().share();
  return data;
}

TEST_F(RenderSessionTest, AFailedFaceFutureKeepsTheFacesWithOneSoftError) {
  manifest_->faceTracking = true;
  load(kEmptyEffect);
  snapshots_->snapshot().faceTracking = facesOf(2);
  frame(0);
  EXPECT_EQ(session_->getNumFacesInLastFrame(), 2);
  snapshots_->snapshot().faceTracking = failedFaces();
  EXPECT_NO_THROW(frame(16));
  EXPECT_EQ(session_->getNumFacesInLastFrame(), 2);
  EXPECT_EQ(softErrorsFrom(kSessionFile), 1u);
  // A broken promise is no data either, and no error.
  auto broken = std::make_shared<services::FaceTrackingData>();
  broken->faces = std::promise<std::vector<tracking::FaceVO>>().get_future().share();
  snapshots_->snapshot().faceTracking = broken;
  frame(32);
  EXPECT_EQ(session_->getNumFacesInLastFrame(), 2);
  EXPECT_EQ(softErrorsFrom(kSessionFile), 1u);
}

TEST_F(RenderSessionTest, TheOverlayShowsTheStatisticsOnceAWindowClosed) {
  ManualClock clock;
  session_->setFrameStatsClock(clock.function());
  load(kEmptyEffect);
  frame(0);
  const std::vector<Rgba> hidden = testsupport::readPixels(0, 0, kSize, kSize);
  ViewportRenderInput input;
  input.hideOverlay = 0;
  frame(16, input);
  const std::vector<Rgba> early = testsupport::readPixels(0, 0, kSize, kSize);
  clock.now += 1500000;
  session_->endFrame();  // closes the first one-second window: the texts get their numbers
  frame(32, input);
  const std::vector<Rgba> late = testsupport::readPixels(0, 0, kSize, kSize);
  EXPECT_NE(late, early);
  EXPECT_NE(late, hidden);
  EXPECT_EQ(testsupport::readPixel(1, 1), kCameraColour);  // the overlay keeps to its corner
}

TEST_F(RenderSessionTest, WithoutFaceTrackingTheFacesAreNotRead) {
  load(kEmptyEffect);
  snapshots_->snapshot().faceTracking = facesOf(3);
  frame(0);
  EXPECT_EQ(session_->getNumFacesInLastFrame(), 0);
}

TEST_F(RenderSessionTest, AProviderWithoutSnapshotSourceIsRefusedAndALostOneGivesEmptyFrames) {
  services_->snapshotSource = nullptr;
  load(kEmptyEffect);
  EXPECT_EQ(session_->currentEffect(), nullptr);
  EXPECT_EQ(softErrorsFrom(kSessionFile), 1u);

  services_->snapshotSource = snapshots_;
  load(kEmptyEffect);
  ASSERT_NE(session_->currentEffect(), nullptr);
  services_->snapshotSource = nullptr;
  EXPECT_NO_THROW(frame(0));
  ASSERT_NE(session_->snapshot(), nullptr);
  EXPECT_FALSE(session_->snapshot()->touches.has_value());
}

// Loading failures: each leaves effect, started state, faces and snapshot as they were.
TEST_F(RenderSessionTest, FailedLoadsLeaveTheSessionAsItWas) {
  manifest_->faceTracking = true;
  load(kEmptyEffect);
  snapshots_->snapshot().faceTracking = facesOf(1);
  frame(0);
  BaseEffect* const running = session_->currentEffect();
  const auto snapshot = session_->snapshot();
  ASSERT_NE(running, nullptr);
  soft_.clear();

  struct Case {
    const char* name;
    std::function<void()> load;
  };
  const std::vector<Case> cases = {
      {"SDK 3.1",
       [&] {
         auto manifest = std::make_shared<manifest::Manifest>(*manifest_);
         manifest->sdkVersion = {3, 1};
         package_.write("main.json", kEmptyEffect);
         session_->loadEffect("x", loader(), manifest, services_, viewport_);
       }},
      {"no main.json",
       [&] {
         package_.remove("main.json");
         session_->loadEffect("x", loader(), manifest_, services_, viewport_);
       }},
      {"migration refused", [&] { load(R"({"modelName": "document", "version": 17})"); }},
      {"version not an integer", [&] { load(R"({"modelName": "document", "version": 16.0})"); }},
      {"truncated", [&] { load(std::string(kEmptyEffect).substr(0, 30)); }},
      {"not an object", [&] { load("[16]"); }},
      {"mutated",
       [&] {
         std::string text = kEmptyEffect;
         text[text.find(':')] = ';';
         load(text);
       }},
      {"null manifest",
       [&] {
         package_.write("main.json", kEmptyEffect);
         session_->loadEffect("x", loader(), nullptr, services_, viewport_);
       }},
      {"null loader", [&] { session_->loadEffect("x", nullptr, manifest_, services_, viewport_); }},
      {"script missing",
       [&] {
         package_.remove("effect.js");
         load(R"({"modelName": "document", "version": 16,
                  "script": {"modelName": "script", "fileName": "effect.js"}, "children": []})");
       }},
      {"model truncated", [&] { loadBoxEffect(boxModel().substr(0, 600)); }},
      {"model mutated",
       [&] {
         std::string model = boxModel();
         model[30] = static_cast<char>(model[30] ^ 0x01);
         loadBoxEffect(model);
       }},
  };
  for (const Case& c : cases) {
    c.load();
    EXPECT_EQ(session_->currentEffect(), running) << c.name;
    EXPECT_TRUE(session_->effectStarted()) << c.name;
    EXPECT_EQ(session_->getNumFacesInLastFrame(), 1) << c.name;
    EXPECT_EQ(session_->snapshot(), snapshot) << c.name;
    EXPECT_EQ(session_->retiredEffectCount(), 0u) << c.name;
    EXPECT_EQ(softErrorsFrom(kSessionFile), 1u) << c.name;
    for (const auto& report : soft_.reports()) {
      EXPECT_THAT(report.function, HasSubstr("RenderSession::loadEffect")) << c.name;
    }
    soft_.clear();
  }
  // The SDK text names the version asked for.
  bool named = false;
  for (const std::string& line : engineLog_.lines) {
    named = named || line.find("This SDK version is not supported: 3.1") != std::string::npos;
  }
  EXPECT_TRUE(named);
}

// The whole model loads and its mesh stays the scene's only object frame after frame.
TEST_F(RenderSessionTest, AnIntactModelLoadsAndItsMeshIsMadeOnce) {
  ASSERT_GT(boxModel().size(), 600u);
  loadBoxEffect(boxModel());
  ASSERT_NE(session_->currentEffect(), nullptr);
  for (int i = 0; i < 4; ++i) frame(16.0 * i);
  const std::shared_ptr<tree::Node> root = session_->currentEffect()->getSceneRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->children.size(), 1u);
  EXPECT_EQ(softErrorsFrom(kSessionFile), 0u);
}

// Fault: the effect loader built the meshes a node names one by one, where a mesh the file lacks
// was skipped: such a model loaded with no error and drew nothing, or only its other meshes.
TEST_F(RenderSessionTest, AModelWhoseNodeNamesAMissingMeshIsRefused) {
  load(kEmptyEffect);
  frame(0);
  BaseEffect* const running = session_->currentEffect();
  ASSERT_NE(running, nullptr);
  soft_.clear();
  const std::string real = "\"meshes\":[\"Geometry-mesh002\"]";
  ASSERT_NE(boxModel().find(real), std::string::npos);
  const struct {
    const char* name;
    std::string meshes;
  } cases[] = {
      {"only a missing mesh", "\"meshes\":[\"nope\"]"},
      {"the real mesh and a missing one", "\"meshes\":[\"Geometry-mesh002\",\"nope\"]"},
  };
  for (const auto& c : cases) {
    loadBoxEffect(plimo::model::gltf::testing::replaceInGlbContent(boxModel(), real, c.meshes));
    EXPECT_EQ(session_->currentEffect(), running) << c.name;
    EXPECT_EQ(softErrorsFrom(kSessionFile), 1u) << c.name;
    bool named = false;
    for (const auto& report : soft_.reports()) {
      named = named || report.message.find(
                           "node \"Geometry-mesh002Node\" names in its meshes "
                           "the mesh \"nope\", which does not exist") != std::string::npos;
    }
    for (const std::string& line : engineLog_.lines) {
      named = named || line.find("the mesh \"nope\", which does not exist") != std::string::npos;
    }
    EXPECT_TRUE(named) << c.name;
    soft_.clear();
  }
  // The same edit naming the real mesh loads.
  loadBoxEffect(plimo::model::gltf::testing::replaceInGlbContent(boxModel(), real, real));
  EXPECT_NE(session_->currentEffect(), running);
  EXPECT_EQ(softErrorsFrom(kSessionFile), 0u);
}

// Fault: a model file the effect names but does not hold drew nothing and said nothing.
TEST_F(RenderSessionTest, AModelFileTheEffectLacksDrawsNothingAndIsNamedInOneWarning) {
  load(kBoxEffect);
  ASSERT_NE(session_->currentEffect(), nullptr);
  for (int i = 0; i < 4; ++i) frame(16.0 * i);
  const std::shared_ptr<tree::Node> root = session_->currentEffect()->getSceneRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->children.size(), 1u);
  size_t warnings = 0;
  for (const std::string& line : engineLog_.lines) {
    if (line.find("Model file not found in the effect: box.glb") != std::string::npos) ++warnings;
  }
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(softErrorsFrom(kSessionFile), 0u);
}

// Fault: a texture file the effect names but does not hold gave the placeholder and said nothing.
TEST_F(RenderSessionTest, ATextureFileTheEffectLacksIsNamedInOneWarning) {
  package_.write("main.json", document(kPlaneScene));
  session_->loadEffect("", loader(), manifest_, services_, viewport_);
  ASSERT_NE(session_->currentEffect(), nullptr);
  for (int i = 0; i < 4; ++i) frame(16.0 * i);
  size_t warnings = 0;
  for (const std::string& line : engineLog_.lines) {
    if (line.find("Texture file not found in the effect: red.png") != std::string::npos) {
      ++warnings;
    }
  }
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(softErrorsFrom(kSessionFile), 0u);
}

TEST_F(RenderSessionTest, TheEffectNameChangesNothing) {
  package_.writeImage("red.png", 4, 4, Rgba{255, 0, 0, 255});
  package_.write("main.json", document(kPlaneScene));
  std::vector<Rgba> pictures[2];
  int index = 0;
  for (const char* name : {"first name", ""}) {
    session_->loadEffect(name, loader(), manifest_, services_, viewport_);
    ASSERT_NE(session_->currentEffect(), nullptr);
    frame(16.0 * index);
    pictures[index++] = testsupport::readPixels(0, 0, kSize, kSize);
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_EQ(softErrorsFrom(kSessionFile), 0u);
}

}  // namespace
}  // namespace plimo::fx::enginetest
