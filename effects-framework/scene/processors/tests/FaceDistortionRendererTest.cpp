// The face distortion pass on the real GL ES 2.0 context: the copy of its input, faces drawn by
// their distortion mode with their own materials given back, and the screen rectangles that
// scale the refraction.
#include <gtest/gtest.h>

#include "effects-framework/scene/face/FaceMeshShape.h"
#include "effects-framework/scene/processors/FaceDistortionRenderer.h"
#include "effects-framework/scene/processors/tests/ProcessorFixture.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/GlRecorder.h"

namespace plimo::scene {
namespace {

using testsupport::Rgba;

// A unit square with two triangles is drawn through a real renderer, and the results are judged by
// pixels read back, recorded GL calls or the returned rectangle. The corners run from 0 to 1, so
// under an identity clip matrix the square covers the upper-right quarter of the target. Tests
// call update before they fill or read the renderer's target, then hang faces under the shared
// root and render it. Matrices are given in clip space and turned into world matrices by the
// fixture, which lets expected pixels be worked out by hand.
const float kPositions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const float kTexCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
const float kNormals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
const uint16_t kSquare[] = {0, 1, 2, 0, 2, 3};

class FaceDistortionRendererTest : public testprocessors::ProcessorTest {
 protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    view.setInputSize(8, 8);
    view.setOutputSize(8, 8);
    view.setFocalPlaneHeight(480);
    view.setFieldOfViewRadians(0.8f);
  }
  // The world matrix under which the collected draw's model-view-projection is `clip`.
  glm::mat4 worldFor(const glm::mat4& clip) const {
    // The view and projection cancel out: projection * view * inverse(projection * view) * clip
    // leaves clip. The view must have its sizes, focal plane and field of view set first, as SetUp
    // does, or the matrix inverted here belongs to another camera.
    return glm::inverse(view.projectionMatrix() * view.viewMatrix()) * clip;
  }
  // A face square over clip (0, 0)-(1, 1) in the refraction pass, under `root`.
  std::shared_ptr<FaceMeshShape> addFace(int mode, glm::mat4 world = glm::mat4(1.0f)) {
    auto face = std::make_shared<FaceMeshShape>(context, renderer::Config{}, &model);
    face->selectIndexSet(0);
    tracking::FaceVO vo;
    face->updateGeometry(vo);
    face->clearDeformation();
    face->setFaceRenderMode(mode);
    auto node = std::make_shared<tree::Node>();
    node->shape = face;
    node->renderPass = kRefractionPass;
    node->worldTransform = worldFor(world);
    root->addChild(node);
    return face;
  }
  // The input: dark blue, its upper-right quarter orange.
  void fillInput(FaceDistortionRenderer& renderer) {
    auto target = renderer.getRenderTarget();
    // The fill leaves the target bound, and the scissored clear below depends on that binding.
    fill(*target, 0.0f, 0.0f, 0.4f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(4, 4, 4, 4);
    glClearColor(1.0f, 0.6f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor test also limits glClear, so leaving it on would confine later clears to this 4
    // x 4 corner.
    glDisable(GL_SCISSOR_TEST);
  }

  fx::TarvexHelper model{{std::begin(kPositions), std::end(kPositions)},
                         {std::begin(kTexCoords), std::end(kTexCoords)},
                         {std::begin(kNormals), std::end(kNormals)},
                         {std::begin(kSquare), std::end(kSquare)},
                         {std::begin(kSquare), std::end(kSquare)},
                         {std::begin(kSquare), std::end(kSquare)},
                         {std::begin(kSquare), std::end(kSquare)}};
  std::shared_ptr<tree::Node> root = std::make_shared<tree::Node>();
};

TEST_F(FaceDistortionRendererTest, ADisabledRendererIsInert) {
  FaceDistortionRenderer renderer(context, renderer::Config{}, false);
  renderer.update(8, 8, 8, 8, snapshot);
  EXPECT_FALSE(renderer.getRenderTarget());
  EXPECT_FALSE(renderer.isEnabled());
  EXPECT_FALSE(renderer.requiresColorClear());
  testsupport::OffscreenTarget dest(8, 8);
  renderer::CurrentRenderTarget destination(context);
  // Recording starts after the target exists, so the empty call list speaks for render and
  // setUniformFloat alone.
  testsupport::GlRecorder recorder;
  renderer.render(destination, view, root.get());
  renderer.setUniformFloat("x", 1.0f);
  EXPECT_TRUE(recorder.calls().empty());
}

TEST_F(FaceDistortionRendererTest, TargetFollowsTheOutputSize) {
  FaceDistortionRenderer renderer(context, renderer::Config{}, true);
  renderer.update(1, 1, 8, 8, snapshot);
  const auto first = renderer.getRenderTarget();
  // The first two arguments are the input size and the last two the output size: going from 1 x 1
  // to 2 x 2 input keeps the target, while one more row of output replaces it.
  renderer.update(2, 2, 8, 8, snapshot);
  EXPECT_EQ(renderer.getRenderTarget(), first);
  renderer.update(2, 2, 8, 9, snapshot);
  EXPECT_NE(renderer.getRenderTarget(), first);
  EXPECT_EQ(renderer.getRenderTarget()->getHeight(), 9);
}

TEST_F(FaceDistortionRendererTest, FacesDrawByTheirModeAndGetTheirMaterialsBack) {
  FaceDistortionRenderer renderer(context, renderer::Config{}, true);
  renderer.update(8, 8, 8, 8, snapshot);
  testsupport::OffscreenTarget dest(8, 8);
  renderer::CurrentRenderTarget destination(context);

  // Without faces: a copy of the input, then only depth is cleared.
  fillInput(renderer);
  testsupport::GlRecorder recorder;
  renderer.render(destination, view, root.get());
  // Eight-bit values of the fill colours: 0.6 * 255 = 153 and 0.4 * 255 = 102.
  EXPECT_EQ(pixelOf(destination, 6, 6), (Rgba{255, 153, 0, 255}));
  EXPECT_EQ(pixelOf(destination, 1, 1), (Rgba{0, 0, 102, 255}));
  ASSERT_FALSE(recorder.callsOf("glClear").empty());
  // The mask is compared as a whole, so a last clear that also held the colour bit would fail; it
  // would wipe the copied input.
  EXPECT_EQ(recorder.callsOf("glClear").back().intArg(0), GL_DEPTH_BUFFER_BIT);

  // Vertex mode shifted left shows the orange quarter in the upper left.
  auto vertex = addFace(0);
  glm::mat4 left(1.0f);
  // glm stores columns first, so [3][0] is the x translation. The square moves from clip x 0..1 to
  // -1..0, which is pixels 0..3 of 8.
  left[3][0] = -1.0f;
  vertex->setDeformationMatrix(left);
  const auto vertexMaterial = vertex->getMaterial();
  renderer.render(destination, view, root.get());
  // Without the face this pixel is dark blue. Its centre is at clip x -0.625, which comes from x
  // 0.375 before the shift, inside the orange quarter, so the input is sampled at the undeformed
  // position.
  EXPECT_EQ(pixelOf(destination, 1, 6), (Rgba{255, 153, 0, 255}));
  EXPECT_EQ(vertex->getMaterial(), vertexMaterial);

  // Refraction without a normal map is not drawn; another mode keeps its own green material.
  root->children.clear();
  auto refraction = addFace(1);
  const auto refractionMaterial = refraction->getMaterial();
  // Shifted by (-1, -1), the square lands on the lower-left quarter and stays clear of the
  // refraction face in the upper right. One render can then check both.
  auto other = addFace(5, glm::mat4{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -1, 0, 1}});
  other->getMaterial()->setSamplerTexture(0, testsupport::solidTexture(context, 0, 255, 0));
  renderer.render(destination, view, root.get());
  EXPECT_EQ(pixelOf(destination, 6, 6), (Rgba{255, 153, 0, 255}));
  EXPECT_EQ(pixelOf(destination, 1, 1), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(refraction->getMaterial(), refractionMaterial);
  // The empty unit must still be empty afterwards, so that the missing normal map is noticed again
  // on the next frame.
  EXPECT_FALSE(refractionMaterial->hasSamplerTexture(0));
}

TEST_F(FaceDistortionRendererTest, RefractionScaleIsTheAlphaTimesTheFacesScreenSize) {
  FaceDistortionRenderer renderer(context, renderer::Config{}, true);
  renderer.update(8, 8, 8, 8, snapshot);
  testsupport::OffscreenTarget dest(8, 8);
  renderer::CurrentRenderTarget destination(context);
  // Behind the camera: w = -1 at every corner.
  const glm::mat4 behind{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, -1}};
  auto face = addFace(1, behind);
  face->getMaterial()->setSamplerTexture(0, testsupport::solidTexture(context, 128, 128, 255));
  // With the whole screen as its rectangle the scale is 0.5 * 1 in both directions. A plain
  // division by w = -1 would give a half-size rectangle and 0.25.
  face->getMaterial()->setOpacity(0.5f);
  testsupport::GlRecorder recorder;
  renderer.render(destination, view, root.get());
  bool found = false;
  for (const auto& call : recorder.callsOf("glUniform2f")) {
    // Argument 0 is the uniform location, so the vector starts at 1. Exact comparison works
    // because 0.5 has an exact binary form.
    found = found || (call.floatArg(1) == 0.5 && call.floatArg(2) == 0.5);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(face->getMaterial()->getOpacity(), 0.5f);
}

TEST_F(FaceDistortionRendererTest, ScreenRectanglesOfFaces) {
  auto face = addFace(1);
  struct Case {
    glm::mat4 clip;
    ScreenRect rect;
  };
  // Rectangles are fractions of the screen with y counted from the top. Under the identity, clip y
  // 0..1 is the upper half and gives y = 0, height 0.5, while clip x 0..1 gives x = 0.5. In the
  // first case x spans -1..0 and y spans -1..1, hence half the width and the full height. A
  // negative w yields the full screen.
  const Case cases[] = {
      {glm::mat4{{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {-1, -1, 0, 1}}, {0, 0, 0.5f, 1}},
      {glm::mat4(1.0f), {0.5f, 0, 0.5f, 0.5f}},
      {glm::mat4{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, -1}}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    const ScreenRect rect = FaceDistortionRenderer::screenRectOfShape(*face, c.clip);
    EXPECT_FLOAT_EQ(rect.x, c.rect.x);
    EXPECT_FLOAT_EQ(rect.y, c.rect.y);
    EXPECT_FLOAT_EQ(rect.width, c.rect.width);
    EXPECT_FLOAT_EQ(rect.height, c.rect.height);
  }
}

}  // namespace
}  // namespace plimo::scene
