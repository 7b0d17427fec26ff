// Brush painting on the CPU canvas, with progress fed by real signals through the reactive
// graph: incremental stamping, repaints when a path shrinks, clipping, colour packing and the
// stamp spacing; stamps from scripts that are not finite or lie far away paint nothing.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/BrushPainting.h"
#include "effects-framework/fx/model/tests/ModelTestSupport.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/renderer/gl/GlStateCache.h"

namespace plimo::fx::model {
namespace {

using reactive::createScalarSignal;
using reactive::Scalar;
using reactive::Signal;

constexpr uint32_t kRed = 0xFF0000FFu;

class BrushPaintingTest : public ::testing::Test {
 protected:
  // A path whose progress follows the variables `start` and `end` at each tick.
  void addPath(
      std::function<double(double)> x, std::function<double(double)> y,
      std::function<double(double)> radius,
      std::function<renderer::Color(double)> color = [](double) {
        return renderer::Color(1, 0, 0, 1);
      }) {
    signals.push_back(createScalarSignal(
        graph, [this] { return start; }, "Start"));
    signals.push_back(createScalarSignal(
        graph, [this] { return end; }, "End"));
    brush.addPath(graph, signals[signals.size() - 2].impl(), signals.back().impl(), std::move(x),
                  std::move(y), std::move(radius), std::move(color));
  }

  // One frame: the graph's tick delivers the progress, then the render side paints.
  math::Box2i frame(double newStart, double newEnd) {
    start = newStart;
    end = newEnd;
    graph.tick();
    return refreshBrushCanvas(brush, context);
  }

  uint32_t pixel(int x, int y) const {
    const auto* words = reinterpret_cast<const uint32_t*>(brush.canvas->pixelBuffer().data());
    return words[static_cast<size_t>(y) * brush.canvas->getWidth() + static_cast<size_t>(x)];
  }

  int paintedPixels() const {
    int count = 0;
    const auto* words = reinterpret_cast<const uint32_t*>(brush.canvas->pixelBuffer().data());
    for (size_t i = 0; i < brush.canvas->pixelBuffer().size() / 4; ++i) count += words[i] != 0;
    return count;
  }

  testing::CountingLogger logger;
  gl::GlContext glContext;
  renderer::RenderContext context{glContext, logger, nullptr};
  reactive::ReactiveContext graph;
  std::vector<Signal<Scalar>> signals;
  double start = 0.0;
  double end = 0.0;
  BrushTexture brush;
};

// A horizontal stroke across the middle of a 64 x 64 canvas, 2 pixels in radius.
std::function<double(double)> constant(double v) {
  return [v](double) { return v; };
}

TEST_F(BrushPaintingTest, ProgressZeroDrawsOneDiscAtTheStart) {
  brush.width = brush.height = 64;
  addPath([](double t) { return 0.25 + 0.5 * t; }, constant(0.5), constant(4.0 / 64));
  const math::Box2i box = frame(0.0, 0.0);
  // A disc of radius 2 about (16, 32): rows 30 to 33.
  EXPECT_EQ(pixel(16, 32), kRed);
  EXPECT_EQ(pixel(20, 32), 0u);
  EXPECT_EQ(box.minX, 0);  // the first paint of a new canvas is a full repaint
  EXPECT_EQ(box.maxX, 64);
  EXPECT_EQ(paintedPixels(), 12);
  EXPECT_FALSE(brush.dirty);
}

TEST_F(BrushPaintingTest, GrowingStampsOnlyTheNewPartAndShrinkingRepaintsAll) {
  brush.width = brush.height = 64;
  addPath([](double t) { return 0.25 + 0.5 * t; }, constant(0.5), constant(4.0 / 64));
  frame(0.0, 0.5);
  EXPECT_EQ(pixel(32, 32), kRed);
  EXPECT_EQ(pixel(38, 32), 0u);

  // 0.5 -> 0.7: x from 32 to 38.4; the box covers only that part.
  const math::Box2i grown = frame(0.0, 0.7);
  EXPECT_EQ(pixel(38, 32), kRed);
  EXPECT_GE(grown.minX, 29);
  EXPECT_LE(grown.maxX, 41);
  EXPECT_EQ(grown.minY, 30);
  EXPECT_EQ(grown.maxY, 34);

  // 0.7 -> 0.6 clears everything and draws to 35.2 only.
  const math::Box2i shrunk = frame(0.0, 0.6);
  EXPECT_EQ(shrunk.minX, 0);
  EXPECT_EQ(shrunk.minY, 0);
  EXPECT_EQ(shrunk.maxX, 64);
  EXPECT_EQ(shrunk.maxY, 64);
  EXPECT_EQ(pixel(38, 32), 0u);
  EXPECT_EQ(pixel(36, 32), kRed);
  EXPECT_EQ(pixel(16, 32), kRed);

  // Nothing new: no frame paints, nothing to upload.
  EXPECT_TRUE(frame(0.0, 0.6).isEmpty());
}

TEST_F(BrushPaintingTest, RangesOutsideTheUnitIntervalDrawNothing) {
  struct Case {
    double start, end;
  };
  for (const Case c : {Case{0.6, 0.4}, Case{0.0, -0.1}, Case{1.2, 1.5}}) {
    SCOPED_TRACE(::testing::PrintToString(c.start) + " " + ::testing::PrintToString(c.end));
    BrushTexture fresh;
    brush = fresh;
    signals.clear();
    brush.width = brush.height = 32;
    addPath(constant(0.5), constant(0.5), constant(0.25));
    frame(c.start, c.end);
    EXPECT_EQ(paintedPixels(), 0);
  }
}

TEST_F(BrushPaintingTest, ClearPathsLeavesAZeroCanvasAndDirtiesAllOfIt) {
  brush.width = brush.height = 32;
  addPath(constant(0.5), constant(0.5), constant(0.25));
  frame(0.0, 1.0);
  ASSERT_GT(paintedPixels(), 0);
  brush.clearPaths();
  EXPECT_GT(paintedPixels(), 0);  // kept until the next paint
  const math::Box2i box = refreshBrushCanvas(brush, context);
  EXPECT_EQ(paintedPixels(), 0);
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.maxX, 32);
  EXPECT_EQ(box.maxY, 32);
  // The sinks are gone with their paths: later ticks write nowhere.
  start = 0.2;
  graph.tick();
  EXPECT_FALSE(brush.dirty);
}

TEST_F(BrushPaintingTest, AFullRepaintOfASmallBrushCoversTheWholeCanvas) {
  brush.width = 8;
  brush.height = 4;
  addPath(constant(0.5), constant(0.5), constant(0.25));
  const math::Box2i box = frame(0.0, 1.0);
  ASSERT_EQ(brush.canvas->getWidth(), 16u);
  ASSERT_EQ(brush.canvas->getHeight(), 16u);
  EXPECT_EQ(box.maxX, 16);
  EXPECT_EQ(box.maxY, 16);
}

TEST_F(BrushPaintingTest, DiscsAreClippedToTheCanvas) {
  brush.width = brush.height = 16;
  // Centre on the left edge, radius 4: only x 0..3 of rows 6..9 show.
  addPath(constant(0.0), constant(0.5), constant(0.5));
  frame(0.0, 0.0);
  EXPECT_EQ(pixel(0, 8), kRed);
  EXPECT_EQ(pixel(3, 8), kRed);
  EXPECT_EQ(pixel(4, 8), 0u);
  EXPECT_EQ(pixel(15, 8), 0u);

  // Entirely to the right: no pixel and no dirty box.
  BrushTexture fresh;
  brush = fresh;
  signals.clear();
  brush.width = brush.height = 16;
  addPath(constant(2.0), constant(0.5), constant(0.25));
  frame(0.0, 0.0);
  brush.dirty = true;
  EXPECT_TRUE(brush.paint(false).isEmpty());
  EXPECT_EQ(paintedPixels(), 0);
}

TEST_F(BrushPaintingTest, StampsFromScriptsThatAreNotFiniteOrFarAwayPaintNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, y, radius;
  };
  std::vector<uint32_t> pixels(16 * 16, 0);
  for (const Case c :
       {Case{nan, 0.5, 0.1}, Case{0.5, nan, 0.1}, Case{0.5, 0.5, nan}, Case{inf, 0.5, 0.1},
        Case{0.5, -inf, 0.1}, Case{0.5, 0.5, inf}, Case{1e30, 0.5, 0.1}, Case{-1e30, 0.5, 0.1},
        Case{0.5, 1e30, 0.1}, Case{3e9, 0.5, 1e8}, Case{-3e9, 0.5, 1e8}}) {
    SCOPED_TRACE(::testing::PrintToString(c.x) + " " + ::testing::PrintToString(c.y) + " " +
                 ::testing::PrintToString(c.radius));
    math::Box2i box = math::Box2i::empty();
    const BrushStamp stamp{c.x * 16, c.y * 16, static_cast<float>(16 * 0.5 * c.radius), kRed};
    fillDisc(pixels.data(), 16, 16, stamp, box);
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0u), 256);
  }
  // A disc far larger than the canvas covers all of it and nothing beyond.
  math::Box2i box = math::Box2i::empty();
  fillDisc(pixels.data(), 16, 16, BrushStamp{8, 8, 1e30f, kRed}, box);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kRed), 256);
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.maxX, 16);
  EXPECT_EQ(box.maxY, 16);
}

TEST_F(BrushPaintingTest, PathsThatBecomeNotANumberStillFinish) {
  brush.width = brush.height = 32;
  addPath([](double t) { return t > 0.5 ? std::nan("") : t; }, constant(0.5), constant(0.1));
  frame(0.0, 1.0);
  EXPECT_EQ(pixel(0, 16), kRed);
  EXPECT_EQ(pixel(31, 16), 0u);
}

TEST_F(BrushPaintingTest, ColourChannelsAreClampedAndTruncated) {
  brush.width = brush.height = 16;
  addPath(constant(0.5), constant(0.5), constant(0.25),
          [](double) { return renderer::Color(1.2f, -0.1f, 0.5f, 1.0f); });
  frame(0.0, 0.0);
  const auto* bytes = brush.canvas->pixelBuffer().data() + (8 * 16 + 8) * 4;
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 127);
  EXPECT_EQ(bytes[3], 255);
}

TEST_F(BrushPaintingTest, SuccessiveStampsLieBetweenAFewTenthsAndOnePixelApart) {
  BrushPath path;
  path.x = [](double t) { return 0.1 + 0.8 * t * t; };  // speeds up along the path
  path.y = [](double t) { return 0.5 + 0.3 * std::sin(6 * t); };
  path.radius = [](double t) { return 0.01 + 0.02 * t; };
  path.red = path.green = path.blue = path.alpha = constant(1.0);
  std::vector<BrushStamp> stamps;
  strokeSegment(path, 0.0, 1.0, 512, 512, [&](const BrushStamp& s) { stamps.push_back(s); });
  ASSERT_GT(stamps.size(), 300u);
  for (size_t i = 1; i + 1 < stamps.size(); ++i) {
    const double d = std::hypot(stamps[i].centerX - stamps[i - 1].centerX,
                                stamps[i].centerY - stamps[i - 1].centerY,
                                stamps[i].radius - stamps[i - 1].radius);
    ASSERT_GE(d, 0.4 - 1e-6) << "stamp " << i;
    ASSERT_LE(d, 1.0 + 1e-6) << "stamp " << i;
  }
  // The last stamp is at the segment's end.
  EXPECT_DOUBLE_EQ(stamps.back().centerX, 0.9 * 512);
}

// x(t) = 0.5 + s t across a 512-pixel canvas, and a path that sweeps the canvas back and forth.
TEST_F(BrushPaintingTest, TheStampsOfOneSegmentAreBoundedHoweverFastThePathMoves) {
  struct Case {
    const char* name;
    std::function<double(double)> x;
    size_t stamps;  // 0: only the bound
  };
  const std::vector<Case> cases = {
      {"s = 1", [](double t) { return 0.5 + t; }, 802},
      {"s = 1e3", [](double t) { return 0.5 + 1e3 * t; }, 0},
      {"s = 1e6", [](double t) { return 0.5 + 1e6 * t; }, 0},
      {"sweeps", [](double t) { return 0.5 + 0.4 * std::sin(1e5 * t); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrushPath path;
    path.x = c.x;
    path.y = constant(0.5);
    path.radius = constant(0.01);
    path.red = path.green = path.blue = path.alpha = constant(1.0);
    std::vector<BrushStamp> stamps;
    strokeSegment(path, 0.0, 1.0, 512, 512, [&](const BrushStamp& s) { stamps.push_back(s); });
    if (c.stamps != 0) {
      EXPECT_EQ(stamps.size(), c.stamps);
    }
    EXPECT_LE(stamps.size(), kMaxBrushSegmentStamps + 2);
    ASSERT_FALSE(stamps.empty());
    EXPECT_DOUBLE_EQ(stamps.front().centerX, c.x(0.0) * 512);
    EXPECT_DOUBLE_EQ(stamps.back().centerX, c.x(1.0) * 512);
  }
}

TEST_F(BrushPaintingTest, ACopyTakesOnlyIdentityAndSize) {
  brush.identifier = "brush1";
  brush.name = "Brush";
  brush.width = 100;
  addPath(constant(0.5), constant(0.5), constant(0.25));
  frame(0.0, 1.0);
  const BrushTexture copy(brush);
  EXPECT_EQ(copy.identifier, "brush1");
  EXPECT_EQ(copy.name, "Brush");
  EXPECT_EQ(copy.width, 100);
  EXPECT_TRUE(copy.paths.empty());
  EXPECT_TRUE(copy.progressBindings.empty());
  EXPECT_TRUE(copy.drawnRanges.empty());
  EXPECT_EQ(copy.canvas, nullptr);
  EXPECT_FALSE(copy.dirty);
}

}  // namespace
}  // namespace plimo::fx::model
