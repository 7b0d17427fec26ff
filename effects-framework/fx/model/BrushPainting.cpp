/*
 * Turns changes in a path's progress into pixels. The sinks made by addPath store a new start or
 * end and set the dirty flag; the next refreshBrushCanvas call ensures the canvas and runs paint,
 * which compares each path's range with the one drawn last. It strokes just the difference, or
 * clears and redraws everything once a range has shrunk. Stamps of a segment are gathered before
 * the first is drawn, so a segment can be restarted with coarser steps. The flags, the canvas and
 * drawnRanges all live in BrushTexture.
 */
#include "effects-framework/fx/model/BrushPainting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "effects-framework/common/InvariantException.h"

namespace plimo::fx::model {
namespace {

// The first step is this share of the segment.
constexpr double kFirstStepShare = 0.01;
constexpr double kMinStampDistance = 0.4;
constexpr double kMaxStampDistance = 1.0;
// Measured in the path parameter t, not in pixels. It ends the halving in chooseStep where a path
// jumps and no step, however short, brings the next stamp within 1 pixel.
constexpr double kMinStep = 1e-7;
constexpr int32_t kMinCanvasSize = 16;

// The distance between two stamps in (x, y, radius) pixel space.
double stampDistance(const BrushStamp& a, const BrushStamp& b) {
  const double dx = a.centerX - b.centerX;
  const double dy = a.centerY - b.centerY;
  // The radius counts as distance too, so a stamp that grows on the spot still gets intermediate
  // discs.
  const double dr = static_cast<double>(a.radius) - static_cast<double>(b.radius);
  return std::sqrt(dx * dx + dy * dy + dr * dr);
}

// The next step from t: the stamp it reaches lies 0.4 to 1 pixel from the one at t where the
// limits on the step allow; no step but the last is shorter than `minStep`.
double chooseStep(const BrushPath& path, double t, double to, double step, double minStep,
                  int width, int height) {
  const BrushStamp here = stampAt(path, t, width, height);
  const auto distance = [&](double dt) {
    return stampDistance(stampAt(path, t + dt, width, height), here);
  };
  // The previous step is the first guess, since neighbouring steps tend to be alike; it is cut so
  // as not to pass the end of the segment.
  double dt = std::min(step, to - t);
  double d = distance(dt);
  if (d >= kMinStampDistance && d <= kMaxStampDistance) return dt;
  if (d > kMaxStampDistance) {
    while (dt > minStep && d > kMaxStampDistance) {
      dt /= 2;
      d = distance(dt);
    }
    // The last halving can fall below minStep, hence the floor. The result may then pass `to`,
    // which ends the caller's loop; the caller places the stamp at `to` itself.
    return std::max(dt, minStep);
  }
  if (d < kMinStampDistance) {
    // If 0.01 moves the stamp 0.15 pixels at even speed, doubling gives 0.3 and then 0.6, and 0.04
    // is returned. The negated test also keeps going when the distance becomes NaN.
    while (2 * dt <= to - t && !(d >= kMinStampDistance)) {
      dt *= 2;
      d = distance(dt);
    }
    if (d >= kMinStampDistance && d <= kMaxStampDistance) return dt;
    // The rest of the segment is shorter than 0.4 pixels: no bisection can reach that distance.
    if (!(d >= kMinStampDistance)) return dt;
    // Doubling jumped over the band: half the step was under 0.4 pixels and the full step is over
    // 1. The two therefore bracket the wanted step, and the width test ends the search when the
    // path jumps between them.
    double lo = dt / 2;
    double hi = dt;
    while (hi - lo > minStep) {
      const double mid = (lo + hi) / 2;
      const double dm = distance(mid);
      if (dm < kMinStampDistance) {
        lo = mid;
      } else if (dm > kMaxStampDistance) {
        hi = mid;
      } else {
        return mid;
      }
    }
    return (lo + hi) / 2;
  }
  // Not a number: the distance says nothing, keep the plain step.
  return dt;
}

// Stamps from `from` to `to` with steps of at least `minStep` into `stamps`; false, with the
// stamps so far, once there would be more than `limit`.
bool collectStamps(const BrushPath& path, double from, double to, double minStep, int width,
                   int height, size_t limit, std::vector<BrushStamp>& stamps) {
  double t = from;
  double step = (to - from) * kFirstStepShare;
  while (t < to) {
    // Tested before each push, so `stamps` never holds more than `limit`, and a false result means
    // the list is incomplete.
    if (stamps.size() >= limit) return false;
    stamps.push_back(stampAt(path, t, width, height));
    step = chooseStep(path, t, to, step, minStep, width, height);
    t += step;
  }
  if (stamps.size() >= limit) return false;
  stamps.push_back(stampAt(path, to, width, height));
  return true;
}

// A stretch of one path still to be stroked; `path` is its index in BrushTexture::paths.
struct Segment {
  size_t path;
  double from;
  double to;
};

// Replaces any segments queued so far with the full range of every visible path, because the
// pixels those partial segments were meant to extend are erased here.
void clearCanvas(BrushTexture& brush, std::vector<Segment>& segments,
                 const std::vector<DrawnRange>& ranges, math::Box2i& dirty) {
  renderer::BufferedImageTextureStorage& canvas = *brush.canvas;
  std::fill(canvas.pixelBuffer().begin(), canvas.pixelBuffer().end(), 0);
  // The whole canvas, which may be larger than the size asked for.
  dirty = {0, 0, static_cast<int32_t>(canvas.getWidth()), static_cast<int32_t>(canvas.getHeight())};
  segments.clear();
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].start.hasValue()) {
      segments.push_back({i, ranges[i].start.value(), ranges[i].end.value()});
    }
  }
}

}  // namespace

BrushStamp stampAt(const BrushPath& path, double t, int width, int height) {
  const renderer::Color color(static_cast<float>(path.red(t)), static_cast<float>(path.green(t)),
                              static_cast<float>(path.blue(t)), static_cast<float>(path.alpha(t)));
  // Positions are fractions of the canvas and the radius is a fraction of half its width: 0.1 on a
  // canvas 512 wide gives 25.6 pixels. Height plays no part in the radius, so discs stay round on
  // any canvas shape.
  return {path.x(t) * width, path.y(t) * height, static_cast<float>(width * 0.5 * path.radius(t)),
          color.toPackedRgba()};
}

void strokeSegment(const BrushPath& path, double from, double to, int width, int height,
                   const std::function<void(const BrushStamp&)>& stamp) {
  // Written as a negation so that a NaN bound is rejected as well.
  if (!(from <= to)) return;
  std::vector<BrushStamp> stamps;
  if (!collectStamps(path, from, to, kMinStep, width, height, kMaxBrushSegmentStamps, stamps)) {
    // The partial list must go, or its stretch would be stamped twice. For a segment from 0 to 1
    // the new floor is 1/16384, about 0.00006; kMinStep is the larger of the two only for segments
    // shorter than about 0.0016. That floor bounds the second pass, so it needs no limit.
    stamps.clear();
    const double minStep =
        std::max(kMinStep, (to - from) / static_cast<double>(kMaxBrushSegmentStamps));
    collectStamps(path, from, to, minStep, width, height, std::numeric_limits<size_t>::max(),
                  stamps);
  }
  for (const BrushStamp& each : stamps) stamp(each);
}

void fillDisc(uint32_t* pixels, int width, int height, const BrushStamp& stamp,
              math::Box2i& dirty) {
  const double cx = stamp.centerX;
  const double cy = stamp.centerY;
  const double r = stamp.radius;
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r)) return;
  // Rows in [0, height), decided before anything becomes an integer.
  const double firstRow = std::max(std::floor(cy - r), 0.0);
  const double lastRow = std::min(std::ceil(cy + r), static_cast<double>(height) - 1);
  if (!(firstRow <= lastRow)) return;
  for (int y = static_cast<int>(firstRow); y <= static_cast<int>(lastRow); ++y) {
    const double d = std::fabs(y - cy + 0.5);
    // Skips rows whose middle lies outside the disc, and with them zero and negative radii, so the
    // square root below gets a positive value.
    if (r <= d) continue;
    const double h = std::sqrt(r * r - d * d);
    const double left = cx + 0.5 - h;
    const double right = cx - 0.5 + h;
    // lround(left) < width and lround(right) >= 0, tested before converting.
    if (!(left < width - 0.5) || !(right > -0.5)) continue;
    const long first = std::lround(std::max(left, 0.0));
    const long last = std::lround(std::min(right, static_cast<double>(width) - 1));
    // A narrow chord can round to nothing: with cx 8.5 and h 0.2, left 8.8 becomes 9 and right 8.2
    // becomes 8.
    if (first > last) continue;
    uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    std::fill(row + first, row + last + 1, stamp.color);
    dirty.extendByPixel({static_cast<int32_t>(first), y});
    dirty.extendByPixel({static_cast<int32_t>(last), y});
  }
}

void BrushTexture::addPath(reactive::ReactiveContext& graph,
                           const unique_ref<reactive::details::ISignalImpl>& startProgress,
                           const unique_ref<reactive::details::ISignalImpl>& endProgress,
                           std::function<double(double)> x, std::function<double(double)> y,
                           std::function<double(double)> radius,
                           std::function<renderer::Color(double)> color) {
  // The sinks keep this index rather than a reference, because a later addPath may reallocate
  // `paths`. The path is stored before the sinks connect, so the entry exists whenever a callback
  // runs.
  const size_t index = paths.size();
  BrushPath path;
  path.x = std::move(x);
  path.y = std::move(y);
  path.radius = std::move(radius);
  auto shared = std::make_shared<std::function<renderer::Color(double)>>(std::move(color));
  path.red = [shared](double t) { return static_cast<double>((*shared)(t).r()); };
  path.green = [shared](double t) { return static_cast<double>((*shared)(t).g()); };
  path.blue = [shared](double t) { return static_cast<double>((*shared)(t).b()); };
  path.alpha = [shared](double t) { return static_cast<double>((*shared)(t).a()); };
  paths.push_back(std::move(path));

  // The binding owns this flag and the callbacks hold it weakly, so they do nothing once the
  // binding is gone. They also capture `this`, so the texture must not move while bound.
  auto alive = std::make_shared<bool>(true);
  const std::weak_ptr<bool> token = alive;
  auto start = reactive::createScalarSink(
      graph,
      [this, index, token](double value) {
        if (token.expired()) return;
        paths[index].startProgress = value;
        dirty = true;
      },
      "startProgress");
  auto end = reactive::createScalarSink(
      graph,
      [this, index, token](double value) {
        if (token.expired()) return;
        paths[index].endProgress = value;
        dirty = true;
      },
      "endProgress");
  start.connect(startProgress);
  end.connect(endProgress);
  progressBindings.push_back({std::move(start), std::move(end), std::move(alive)});
  drawnRanges.emplace_back();
  dirty = true;
}

math::Box2i BrushTexture::paint(bool fullRepaint) {
  if (!canvas) throw InvariantException("BrushTexture::paint without a canvas");
  dirty = false;
  cleared = false;
  math::Box2i box = math::Box2i::empty();

  std::vector<DrawnRange> ranges(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    const double s = paths[i].startProgress;
    const double e = paths[i].endProgress;
    // Progress is cut to 0..1: -0.2 to 0.5 draws 0 to 0.5. A start past the end, or a NaN, leaves
    // the range empty and the path undrawn.
    if (0 <= e && s <= 1 && s <= e) {
      ranges[i].start = std::max(s, 0.0);
      ranges[i].end = std::min(e, 1.0);
    }
  }

  std::vector<Segment> segments;
  if (fullRepaint) {
    clearCanvas(*this, segments, ranges, box);
  } else {
    for (size_t i = 0; i < paths.size(); ++i) {
      const DrawnRange& old = i < drawnRanges.size() ? drawnRanges[i] : DrawnRange{};
      const DrawnRange& now = ranges[i];
      if (!old.start.hasValue()) {
        if (now.start.hasValue()) segments.push_back({i, now.start.value(), now.end.value()});
        continue;
      }
      // A shrunken range needs a full redraw, since the canvas does not record which path set a
      // pixel. Going from 0.2..0.5 to 0.3..0.5 clears; going to 0.1..0.7 just adds 0.1..0.2 and
      // 0.5..0.7. The break is right because clearCanvas has queued every path.
      if (!now.start.hasValue() || now.start.value() > old.start.value() ||
          now.end.value() < old.end.value()) {
        clearCanvas(*this, segments, ranges, box);
        break;
      }
      if (now.start.value() < old.start.value()) {
        segments.push_back({i, now.start.value(), old.start.value()});
      }
      if (old.end.value() < now.end.value()) {
        segments.push_back({i, old.end.value(), now.end.value()});
      }
    }
  }

  const int w = static_cast<int>(canvas->getWidth());
  const int h = static_cast<int>(canvas->getHeight());
  auto* pixels = reinterpret_cast<uint32_t*>(canvas->pixelBuffer().data());
  for (const Segment& segment : segments) {
    strokeSegment(paths[segment.path], segment.from, segment.to, w, h,
                  [&](const BrushStamp& stamp) { fillDisc(pixels, w, h, stamp, box); });
  }
  // Stored last, because the comparison above needs the ranges of the previous paint.
  drawnRanges = std::move(ranges);
  return box;
}

math::Box2i refreshBrushCanvas(BrushTexture& brush, renderer::RenderContext& context) {
  // Runs before the size check, so a new width or height takes effect only once one of the flags
  // is set.
  if (!brush.dirty && !brush.cleared) return math::Box2i::empty();
  const auto w = static_cast<uint32_t>(std::max(brush.width, kMinCanvasSize));
  const auto h = static_cast<uint32_t>(std::max(brush.height, kMinCanvasSize));
  bool fresh = false;
  if (!brush.canvas || brush.canvas->getWidth() != w || brush.canvas->getHeight() != h) {
    brush.canvas.reset();
    brush.canvas = std::make_shared<renderer::BufferedImageTextureStorage>(context, w, h, false);
    fresh = true;
  }
  // A new canvas must be repainted in full, as drawnRanges still describes strokes on the old one.
  // `cleared` is read here before paint resets it.
  return brush.paint(fresh || brush.cleared);
}

}  // namespace plimo::fx::model
