// The fixture of the debug, quad and line shape tests: an 8 x 8 target cleared to opaque black
// and a view whose camera fill is the identity (input and output both 8 x 8).
#pragma once

#include <memory>
#include <vector>

#include "effects-framework/scene/DrawParams.h"
#include "effects-framework/scene/ViewParams.h"
#include "effects-framework/scene/rendershape/IRenderShape.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::scene::testgeometry {

class ShapeDrawTest : public testsupport::RendererTest {
 protected:
  static constexpr int kSize = 8;

  void SetUp() override {
    RendererTest::SetUp();
    view.setInputSize(kSize, kSize);
    view.setOutputSize(kSize, kSize);
    view.setFocalPlaneHeight(480);
    view.setFieldOfViewRadians(0.8f);
    target = std::make_unique<testsupport::OffscreenTarget>(kSize, kSize);
    clear();
  }

  void TearDown() override {
    target.reset();
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    RendererTest::TearDown();
  }

  void clear() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  void draw(IRenderShape& shape, const TransformParams& transform = TransformParams()) {
    const renderer::RenderParams params;
    shape.draw(DrawParams(view, transform, params, kMainPass));
  }

  // Which pixels of the target are not black; row 0 is the bottom.
  std::vector<std::vector<bool>> lit() {
    std::vector<std::vector<bool>> rows(kSize, std::vector<bool>(kSize));
    const auto pixels = testsupport::readPixels(0, 0, kSize, kSize);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const auto& p = pixels[static_cast<size_t>(y * kSize + x)];
        rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = p.r != 0 || p.g != 0 || p.b != 0;
      }
    }
    return rows;
  }

  // Lit exactly inside [x0, x1) x [y0, y1).
  void expectLitBox(int x0, int y0, int x1, int y1) {
    const auto rows = lit();
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
        EXPECT_EQ(rows[static_cast<size_t>(y)][static_cast<size_t>(x)], inside)
            << "pixel " << x << ", " << y;
      }
    }
  }

  ViewParams view;
  std::unique_ptr<testsupport::OffscreenTarget> target;
};

}  // namespace plimo::scene::testgeometry
