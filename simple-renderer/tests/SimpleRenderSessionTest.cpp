// The render session on the real GL ES 2.0 context, drawing into an off-screen target read back:
// the GL defaults, the yellow clear, vertex-coloured models made here with exact colours, models
// accumulating over loads, load failures that change nothing, and the look-at camera.
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "simple-renderer/SimpleRenderSession.h"
#include "simple-renderer/tests/ModelFiles.h"
#include "simple-renderer/tests/SessionTest.h"
#include "testing/files/TempDir.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using testing::Quad;
using testsupport::readPixel;
using testsupport::Rgba;

constexpr Rgba kYellow{255, 255, 0, 255};

class SimpleRenderSessionTest : public testing::SessionTest<96, 64> {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The quads lie in z = 0 (and nearer); this camera sees 480 units across the height there.
    session->setCameraPosition({0, 0, 516.6f}, {0, 0, 0});
  }

  std::string file(const std::string& name, const std::vector<Quad>& quads,
                   const testing::ModelOptions& options = {}) {
    const std::string path = folder.file(name);
    testing::writeFile(path, testing::makeQuadModel(quads, options));
    return path;
  }
  // Where a world point lands in the target, by the session's own view.
  glm::ivec2 pixelOf(glm::vec3 world) const {
    const auto& view = session->view();
    const glm::vec4 clip = view.projectionMatrix() * view.viewMatrix() * glm::vec4(world, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return glm::ivec2((ndc * 0.5f + 0.5f) * glm::vec2(kWidth, kHeight));
  }
  void render() { session->render(kWidth, kHeight); }

  testsupport::TempDir folder{"basicrender"};
};

TEST_F(SimpleRenderSessionTest, ConstructionSetsTheGlDefaultsAndCountsThem) {
  session.reset();
  testsupport::GlRecorder recorder;
  session = std::make_unique<SimpleRenderSession>(logger);
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"glEnable", "glCullFace", "glFrontFace",
                                                        "glEnable", "glEnable", "glBlendFunc"}));
  const auto enables = recorder.callsOf("glEnable");
  EXPECT_EQ(enables[0].intArg(0), GL_CULL_FACE);
  EXPECT_EQ(enables[1].intArg(0), GL_DEPTH_TEST);
  EXPECT_EQ(enables[2].intArg(0), GL_BLEND);
  EXPECT_EQ(recorder.callsOf("glCullFace")[0].intArg(0), GL_BACK);
  EXPECT_EQ(recorder.callsOf("glFrontFace")[0].intArg(0), GL_CCW);
  EXPECT_EQ(recorder.callsOf("glBlendFunc")[0].intArg(0), GL_SRC_ALPHA);
  EXPECT_EQ(recorder.callsOf("glBlendFunc")[0].intArg(1), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(session->glContext().glCallCount, 6);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE) && glIsEnabled(GL_DEPTH_TEST) && glIsEnabled(GL_BLEND));
}

TEST_F(SimpleRenderSessionTest, AnEmptySceneClearsToYellowAndLeavesTheCallersState) {
  glViewport(10, 5, 40, 30);  // the caller's
  testsupport::GlRecorder recorder;
  session->render(40, 30);
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"glClearColor", "glClear"}));
  EXPECT_EQ(recorder.callsOf("glClear")[0].intArg(0), GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(session->glContext().glCallCount, 2);  // counted afresh each frame
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{10, 5, 40, 30}));
  GLint framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  EXPECT_EQ(static_cast<GLuint>(framebuffer), target->framebuffer());
  // glClear ignores the viewport: all of the target is yellow.
  for (const Rgba& pixel : testsupport::readPixels(0, 0, kWidth, kHeight)) {
    ASSERT_EQ(pixel, kYellow);
  }
}

TEST_F(SimpleRenderSessionTest, VertexColoursArriveExactlyAndLoadsAccumulate) {
  // A red quad on the left, then a second file with a blue quad on the right and a grey one in
  // front of the red quad's lower half.
  session->loadModelAtPath(file("left.glb", {{"red", -200, -100, -20, 100, 0, {1, 0, 0}}}));
  render();
  const glm::ivec2 red = pixelOf({-110, 50, 0});
  const glm::ivec2 blue = pixelOf({110, 0, 0});
  const glm::ivec2 grey = pixelOf({-110, -50, 10});
  EXPECT_EQ(readPixel(red.x, red.y), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(readPixel(blue.x, blue.y), kYellow);
  EXPECT_EQ(readPixel(grey.x, grey.y), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(readPixel(kWidth / 2, kHeight / 2), kYellow);

  session->loadModelAtPath(
      file("right.glb", {{"blue", 20, -100, 200, 100, 0, {0, 0, 1}},
                         {"grey", -200, -100, -20, 0, 10, {0.2f, 0.4f, 0.6f}}}));
  ASSERT_EQ(session->root()->children.size(), 2u);
  render();
  EXPECT_EQ(readPixel(red.x, red.y), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(readPixel(blue.x, blue.y), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(readPixel(grey.x, grey.y), (Rgba{51, 102, 153, 255}));
  EXPECT_EQ(readPixel(kWidth / 2, kHeight / 2), kYellow);
  // Each quad covers exactly the pixels whose centres its projection holds.
  const glm::ivec2 blueLow = pixelOf({20, -100, 0});
  const glm::ivec2 blueHigh = pixelOf({200, 100, 0});
  for (int y = 0; y < kHeight; ++y) {
    for (int x = kWidth / 2; x < kWidth; ++x) {
      const bool inside =
          x >= blueLow.x + 1 && x < blueHigh.x - 1 && y >= blueLow.y + 1 && y < blueHigh.y - 1;
      const bool outside =
          x < blueLow.x - 1 || x > blueHigh.x + 1 || y < blueLow.y - 1 || y > blueHigh.y + 1;
      if (inside) {
        ASSERT_EQ(readPixel(x, y), (Rgba{0, 0, 255, 255})) << x << ", " << y;
      }
      if (outside) {
        ASSERT_EQ(readPixel(x, y), kYellow) << x << ", " << y;
      }
    }
  }
  EXPECT_TRUE(logger.lines.empty());
}

TEST_F(SimpleRenderSessionTest, NodeTransformsPlaceTheModel) {
  // One root with a translation; its child adds a rotation by 90 degrees about z and a scale.
  testing::ModelOptions options;
  options.rootsGiven = true;
  options.roots = {"outer"};
  options.nodeExtras = {
      {"outer", R"("translation": [100, 50, 0], "children": ["inner"])"},
      {"inner", R"("rotation": [0, 0, 0.70710678, 0.70710678], "scale": [2, 2, 2])"}};
  session->loadModelAtPath(
      file("placed.glb",
           {{"outer", -10, -10, 10, 10, 0, {1, 0, 0}}, {"inner", 20, -5, 30, 5, 0, {0, 1, 0}}},
           options));
  render();
  // outer: centred on (100, 50); inner: x 20..30 doubled to 40..60, turned onto y 40..60, then
  // moved with outer to centre (100, 100).
  const glm::ivec2 outer = pixelOf({100, 50, 0});
  const glm::ivec2 inner = pixelOf({100, 100, 0});
  const glm::ivec2 unturned = pixelOf({100 + 50, 50, 0});
  EXPECT_EQ(readPixel(outer.x, outer.y), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(readPixel(inner.x, inner.y), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(readPixel(unturned.x, unturned.y), kYellow);
}

TEST_F(SimpleRenderSessionTest, LoadFailuresChangeNothing) {
  session->loadModelAtPath(file("red.glb", {{"red", -200, -100, 200, 100, 0, {1, 0, 0}}}));
  ASSERT_EQ(session->root()->children.size(), 1u);

  session->loadModelAtPath(folder.file("missing.glb"));
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_EQ(logger.lines[0].level, platform::LogLevel::Error);
  EXPECT_EQ(logger.lines[0].text, ">>>> loadModelFailure 2");

  // A document without a usable scene is logged and skipped.
  logger.lines.clear();
  testing::ModelOptions noRoots;
  noRoots.rootsGiven = true;
  session->loadModelAtPath(file("noroots.glb", {{"q", 0, 0, 1, 1, 0, {0, 1, 0}}}, noRoots));
  testing::ModelOptions noScene;
  noScene.defaultScene = "other";
  session->loadModelAtPath(file("noscene.glb", {{"q", 0, 0, 1, 1, 0, {0, 1, 0}}}, noScene));
  EXPECT_EQ(logger.lines.size(), 4u);  // the builder's reason and the session's, twice

  // Malformed files throw, with the scene as it was.
  testing::writeFile(folder.file("junk.glb"), "glTF but not really");
  EXPECT_THROW(session->loadModelAtPath(folder.file("junk.glb")), std::exception);

  EXPECT_EQ(session->root()->children.size(), 1u);
  render();
  EXPECT_EQ(readPixel(kWidth / 2, kHeight / 2), (Rgba{255, 0, 0, 255}));
}

TEST_F(SimpleRenderSessionTest, TheCameraIsALookAt) {
  SimpleRenderSession fresh(logger);
  const glm::mat4 constructed = fresh.cameraMatrix();
  EXPECT_EQ(constructed, glm::translate(glm::mat4(1.0f), glm::vec3(0, -100, -500)));
  fresh.setCameraPosition({0, 100, 500}, {0, 100, 0});
  EXPECT_EQ(fresh.cameraMatrix(), constructed);
  const struct {
    glm::vec3 eye, target;
  } cases[] = {{{0, 100, 500}, {0, 100, 0}}, {{3, -4, 5}, {1, 2, -3}}, {{-50, 20, 0}, {0, 0, 0}}};
  for (const auto& c : cases) {
    fresh.setCameraPosition(c.eye, c.target);
    const glm::mat4 expected = glm::lookAt(c.eye, c.target, glm::vec3(0, 1, 0));
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        EXPECT_NEAR(fresh.cameraMatrix()[col][row], expected[col][row], 1e-5f);
      }
    }
  }
  // No orientation: the camera stays.
  const glm::mat4 kept = fresh.cameraMatrix();
  fresh.setCameraPosition({1, 2, 3}, {1, 2, 3});
  fresh.setCameraPosition({1, 2, 3}, {1, 9, 3});
  EXPECT_EQ(fresh.cameraMatrix(), kept);

  // The camera reaches the view at the next render, with the frame's size.
  fresh.render(40, 30);
  EXPECT_EQ(fresh.view().viewMatrix(), kept);
  EXPECT_EQ(fresh.view().outputSize(), (std::pair<int, int>{40, 30}));
  EXPECT_EQ(fresh.view().effectiveInputWidth(), 40);
  fresh.render(kWidth, kHeight);
  EXPECT_EQ(fresh.view().outputSize(), (std::pair<int, int>{kWidth, kHeight}));
  EXPECT_EQ(fresh.view().effectiveInputHeight(), kHeight);
}

TEST_F(SimpleRenderSessionTest, EmptyFramesDrawNothingAndTheNextFrameRecovers) {
  session->loadModelAtPath(file("red.glb", {{"red", -200, -100, 200, 100, 0, {1, 0, 0}}}));
  for (const auto& [w, h] : {std::pair{0, 0}, {0, kHeight}, {kWidth, 0}}) {
    session->render(w, h);
    EXPECT_EQ(readPixel(kWidth / 2, kHeight / 2), kYellow) << w << " x " << h;
  }
  render();
  EXPECT_EQ(readPixel(kWidth / 2, kHeight / 2), (Rgba{255, 0, 0, 255}));
}

TEST_F(SimpleRenderSessionTest, MovingTheCameraMovesTheModel) {
  session->loadModelAtPath(file("red.glb", {{"red", -20, -20, 20, 20, 0, {1, 0, 0}}}));
  render();
  EXPECT_EQ(readPixel(kWidth / 2, kHeight / 2), (Rgba{255, 0, 0, 255}));
  // Looking at a point 200 units to the right: the quad leaves the centre for the left.
  session->setCameraPosition({200, 0, 516.6f}, {200, 0, 0});
  render();
  EXPECT_EQ(readPixel(kWidth / 2, kHeight / 2), kYellow);
  const glm::ivec2 quad = pixelOf({0, 0, 0});
  EXPECT_LT(quad.x, kWidth / 2);
  EXPECT_EQ(readPixel(quad.x, quad.y), (Rgba{255, 0, 0, 255}));
}

}  // namespace
}  // namespace plimo::renderer
