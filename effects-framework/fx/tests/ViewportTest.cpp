// Viewports drawing into a framebuffer object: the camera image of each preview mode, the clear
// colours, the processor switch, face landmarks, hit tests, the visibility filter and what an
// exception in the middle of a render must restore, read back as pixels.
#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/fx/tests/EngineFixture.h"
#include "testing/glrecorder/GlRecorder.h"

namespace plimo::fx::enginetest {
namespace {

using testsupport::Rgba;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

// A postprocessor that paints everything green.
constexpr char kGreenPost[] = R"(
  {"modelName": "postprocessor", "identifier": "post", "vertexShaderName": "pass.vert",
   "fragmentShaderName": "green.frag"},)";

class ViewportTest : public EngineTest {
 protected:
  void loadPlane(const std::string& before = "") {
    package_.writeImage("red.png", 4, 4, kRed);
    package_.write("pass.vert",
                   "attribute vec3 position;\nvarying vec2 uv;\n"
                   "void main() { gl_Position = vec4(position, 1.0);"
                   " uv = position.xy * 0.5 + 0.5; }\n");
    package_.write("green.frag",
                   "precision mediump float;\nuniform sampler2D inputImage;\nvarying vec2 uv;\n"
                   "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0)"
                   " + 0.0 * texture2D(inputImage, uv); }\n");
    load(document(before + kPlaneScene));
    ASSERT_NE(session_->currentEffect(), nullptr);
  }
  // A viewport of `mode` in place of the fixture's, primary for the effects loaded after.
  void useMode(CameraPreviewMode mode) {
    viewport_ = session_->createViewport(session_, mode);
    configure(*viewport_);
  }
  tree::Node* planeNode() {
    BaseEffect& effect = *session_->currentEffect();
    return effect.getNodeForModel(effect.getDocument()->scene.findByIdentifier("p0"));
  }
  // The application's own picture, before the viewport draws.
  void paint(Rgba colour) {
    target_->bind();
    glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
};

TEST_F(ViewportTest, FullscreenModeDrawsTheCameraBehindThePlane) {
  loadPlane();
  frame(0);
  EXPECT_TRUE(corner().near(kCameraColour, 2)) << corner();
  EXPECT_TRUE(centre().near(kRed, 2)) << centre();
}

TEST_F(ViewportTest, WithoutAnEffectModeZeroStillDrawsTheCamera) {
  frame(0);
  EXPECT_TRUE(centre().near(kCameraColour, 2)) << centre();
}

TEST_F(ViewportTest, ProjectedModeClearsWithTheBackgroundColour) {
  useMode(CameraPreviewMode::Projected);
  loadPlane();
  ViewportRenderInput input = quiet();
  input.backgroundColor = 0x00FF80;
  frame(0, input);
  EXPECT_EQ(corner(), (Rgba{0, 255, 128, 255}));
}

TEST_F(ViewportTest, OtherModesClearMagentaOnlyForAnActivePostprocessor) {
  useMode(static_cast<CameraPreviewMode>(2));
  // Inactive postprocessor (none): depth only, the application's colour stays.
  loadPlane();
  paint(kGreen);
  ViewportRenderInput input;
  input.hideOverlay = 1;
  session_->update(UpdateInput());
  viewport_->render(input);
  EXPECT_EQ(corner(), kGreen);
  // Active: the colour is cleared, and magenta shows where nothing is drawn.
  loadPlane(kGreenPost);
  session_->update(UpdateInput());
  paint(kGreen);
  viewport_->render(input);
  EXPECT_EQ(corner(), (Rgba{255, 0, 255, 255}));
}

TEST_F(ViewportTest, ProcessorsRunOnlyWhenTheInputAsksForThem) {
  loadPlane(kGreenPost);
  ViewportRenderInput input = quiet();
  frame(0, input);
  EXPECT_TRUE(corner().near(kCameraColour, 2)) << corner();
  EXPECT_TRUE(centre().near(kRed, 2)) << centre();
  input.useProcessors = true;
  frame(16, input);
  EXPECT_EQ(corner(), kGreen);
  EXPECT_EQ(centre(), kGreen);
}

TEST_F(ViewportTest, AFaceGivesSixtyEightLandmarkDrawsOnceTheTestSetsTheFlag) {
  manifest_->faceTracking = true;
  loadPlane();
  std::promise<std::vector<tracking::FaceVO>> promise;
  promise.set_value(std::vector<tracking::FaceVO>(1));
  auto faces = std::make_shared<services::FaceTrackingData>();
  faces->faces = promise.get_future().share();
  snapshots_->snapshot().faceTracking = faces;
  size_t draws[2] = {0, 0};
  for (size_t& count : draws) {
    session_->update(UpdateInput());
    testsupport::GlRecorder recorder;
    ViewportRenderInput input;
    input.hideOverlay = 1;
    viewport_->render(input);
    count = recorder.count("glDrawElements");
    // Nothing in the engine sets the flag: the test does, for the next render.
    session_->currentEffect()
        ->prepareRenderRoots(engine_->renderContext(), input, renderer::Config{},
                             services::EffectDataSnapshot(), viewport_->viewParams())
        .faceTrackingFlag = true;
  }
  EXPECT_EQ(draws[1] - draws[0], 68u);
}

TEST_F(ViewportTest, HitTestsFindThePlaneAtTheCentreAndNothingWithoutAnOutput) {
  loadPlane();
  frame(0);
  std::shared_ptr<tree::Node> hit = viewport_->hitTestFirst(kSize / 2, kSize / 2, nullptr);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit.get(), planeNode());
  EXPECT_EQ(viewport_->hitTest(kSize / 2, kSize / 2, nullptr).size(), 1u);
  EXPECT_EQ(viewport_->hitTestFirst(0, 0, nullptr), nullptr);
  configure(*viewport_, 0, 0);
  EXPECT_TRUE(viewport_->hitTestAll(kSize / 2, kSize / 2, nullptr).empty());
}

TEST_F(ViewportTest, AHitAtTheTopLeftPixelIsTheTopLeftCornerOfTheDevice) {
  // A screen-space quad is hit where the device point falls: its unit square's (0, 1) corner.
  auto root = std::make_shared<tree::Node>();
  auto corner = std::make_shared<tree::Node>();
  auto quad = std::make_shared<scene::TexturedQuadShape>(engine_->renderContext(),
                                                         renderer::Config{}, true);
  quad->setPosition(0.0f, 0.9f);
  quad->setSize(0.1f, 0.1f);
  corner->shape = quad;
  root->addChild(corner);
  EXPECT_EQ(viewport_->hitTestFirst(0, 0, root), corner);
  EXPECT_EQ(viewport_->hitTestFirst(kSize - 1, kSize - 1, root), nullptr);
  EXPECT_EQ(viewport_->hitTestFirst(kSize / 2, 0, root), nullptr);
  // Without a root and without an effect there is nothing to hit.
  EXPECT_TRUE(viewport_->hitTestAll(0, 0, nullptr).empty());
}

// Refuses the plane; a second filter also throws at it.
class PlaneFilter : public IVisibilityFilter {
 public:
  explicit PlaneFilter(tree::Node* plane, bool throws = false) : plane_(plane), throws_(throws) {}
  bool isVisible(const tree::Node& node) override {
    ++offered;
    if (&node == plane_ && throws_) throw std::runtime_error("filter failed");
    return &node != plane_;
  }
  int offered = 0;

 private:
  tree::Node* plane_;
  bool throws_;
};

TEST_F(ViewportTest, NodesHiddenByTheFilterComeBackAfterTheRender) {
  loadPlane();
  frame(0);
  tree::Node* plane = planeNode();
  ASSERT_NE(plane, nullptr);
  auto filter = std::make_shared<PlaneFilter>(plane);
  viewport_->setVisibilityFilter(filter);
  frame(16);
  EXPECT_TRUE(centre().near(kCameraColour, 2)) << centre();
  EXPECT_TRUE(plane->visible);
  EXPECT_GT(filter->offered, 0);
  // A node that was already invisible stays so.
  plane->visible = false;
  frame(32);
  EXPECT_FALSE(plane->visible);
}

// The camera set-up leaves a depth offset and a screen matrix in the view: under the effect's
// camera the offset goes back to the focal plane and facing 1 flips y; without one, no offset.
TEST_F(ViewportTest, TheCameraSetUpSetsTheDepthOffsetAndTheScreenMatrix) {
  package_.writeImage("red.png", 4, 4, kRed);
  const std::string withCamera = R"(
    {"modelName": "scene", "identifier": "root", "children": [
      {"modelName": "camera", "identifier": "cam"}]})";
  struct Case {
    bool effectCamera;
    int32_t facing;
  };
  for (const Case c : {Case{false, 1}, Case{false, 2}, Case{true, 1}, Case{true, 2}}) {
    const std::string name = std::string(c.effectCamera ? "effect camera" : "default camera") +
                             ", facing " + std::to_string(c.facing);
    load(c.effectCamera ? document(withCamera, R"(, "cameraIdentifier": "cam")")
                        : document(kPlaneScene));
    ASSERT_NE(session_->currentEffect(), nullptr) << name;
    UpdateInput update;
    update.cameraFacing = c.facing;
    session_->update(update);
    target_->bind();
    viewport_->render(quiet());
    const scene::ViewParams& view = viewport_->viewParams();
    const float focal = view.focalPlaneDistance();
    ASSERT_GT(focal, 0.0f) << name;
    const glm::mat4 towards = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -focal));
    const glm::mat4 flip = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, -1.0f, 1.0f));
    glm::mat4 expected = view.projectionMatrix() * towards;
    if (c.effectCamera) {
      expected = towards * view.projectionMatrix() * (c.facing == 1 ? flip : glm::mat4(1.0f));
    }
    EXPECT_FLOAT_EQ(view.depthOffset(), c.effectCamera ? -focal : 0.0f) << name;
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(view.screenMatrix()[i / 4][i % 4], expected[i / 4][i % 4], 1e-4f)
          << name << ", element " << i;
    }
  }
}

// The filter is offered every node once per render in pre-order, those already hidden too.
TEST_F(ViewportTest, TheFilterIsOfferedEveryNodeOnceInPreOrder) {
  loadPlane();
  frame(0);
  tree::Node* plane = planeNode();
  ASSERT_NE(plane, nullptr);
  plane->visible = false;
  class Recorder : public IVisibilityFilter {
   public:
    bool isVisible(const tree::Node& node) override {
      offered.push_back(&node);
      return true;
    }
    std::vector<const tree::Node*> offered;
  };
  auto filter = std::make_shared<Recorder>();
  viewport_->setVisibilityFilter(filter);
  frame(16);
  std::vector<const tree::Node*> expected{session_->rootNode().get()};
  std::function<void(const tree::Node&)> preOrder = [&](const tree::Node& node) {
    expected.push_back(&node);
    for (const auto& child : node.children) preOrder(*child);
  };
  preOrder(*session_->currentEffect()->getSceneRoot());
  EXPECT_EQ(filter->offered, expected);
  EXPECT_NE(std::find(filter->offered.begin(), filter->offered.end(), plane),
            filter->offered.end());
  EXPECT_FALSE(plane->visible);
}

TEST_F(ViewportTest, AnExceptionInTheRenderDetachesTheRootAndShowsHiddenNodes) {
  loadPlane();
  frame(0);
  tree::Node* plane = planeNode();
  // The card's parent is hidden first, then the filter throws at the card.
  class Throwing : public IVisibilityFilter {
   public:
    explicit Throwing(tree::Node* plane) : plane_(plane) {}
    bool isVisible(const tree::Node& node) override {
      if (&node == plane_) throw std::runtime_error("filter failed");
      return node.parent.expired();  // only the session's root may be drawn
    }

   private:
    tree::Node* plane_;
  };
  viewport_->setVisibilityFilter(std::make_shared<Throwing>(plane));
  session_->update(UpdateInput());
  EXPECT_THROW(viewport_->render(ViewportRenderInput()), std::runtime_error);
  EXPECT_TRUE(session_->rootNode()->children.empty());
  std::vector<tree::Node*> invisible;
  std::function<void(tree::Node&)> collect = [&](tree::Node& node) {
    if (!node.visible) invisible.push_back(&node);
    for (const auto& child : node.children) collect(*child);
  };
  collect(*session_->currentEffect()->getSceneRoot());
  EXPECT_TRUE(invisible.empty());
  // The next render works as before.
  viewport_->setVisibilityFilter(nullptr);
  frame(16);
  EXPECT_TRUE(centre().near(kRed, 2)) << centre();
}

TEST_F(ViewportTest, ZeroAndLargestSizesRenderWithoutGlErrors) {
  loadPlane();
  for (int size : {0, std::numeric_limits<int32_t>::max(), -5}) {
    ViewportConfig config;
    config.inputWidth = config.inputHeight = size;
    config.outputWidth = config.outputHeight = size;
    viewport_->setConfiguration(config);
    const uint32_t clamped = size > 0 ? 4096u : 0u;
    EXPECT_EQ(viewport_->outputSize(), (std::pair<uint32_t, uint32_t>(clamped, clamped)));
    EXPECT_NO_THROW(frame(0));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << size;
    if (clamped == 0) {
      EXPECT_TRUE(viewport_->hitTestAll(1, 1, nullptr).empty());
    }
  }
}

TEST_F(ViewportTest, ARepeatedCameraLeavesTheInputAndChangesOnlyTheOutput) {
  ViewportConfig config;
  config.inputWidth = 640;
  config.inputHeight = 480;
  config.inputRotation = 90;
  config.outputWidth = 100;
  config.outputHeight = 200;
  viewport_->setConfiguration(config);
  EXPECT_EQ(viewport_->viewParams().rotatedInputWidth(), 480);
  viewport_->viewParams().setInputRotation(0);  // what a repeated camera must not undo
  config.outputWidth = 300;
  viewport_->setConfiguration(config);
  EXPECT_EQ(viewport_->viewParams().rotatedInputWidth(), 640);
  EXPECT_EQ(viewport_->outputSize(), (std::pair<uint32_t, uint32_t>(300, 200)));
}

}  // namespace
}  // namespace plimo::fx::enginetest
