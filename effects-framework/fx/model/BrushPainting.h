// The painting of brush textures: where the stamps of a path segment fall (successive stamps
// 0.4 to 1 pixel apart in position and radius), the filled disc of one stamp on the canvas, and
// the render side's per-frame step that keeps the canvas and paints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/math/Box.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/renderer/RenderContext.h"

namespace plimo::fx::model {

// The stamps one segment takes at 0.4 to 1 pixel apart before its steps get a floor.
inline constexpr size_t kMaxBrushSegmentStamps = size_t{1} << 14;

// One disc, in canvas pixels; values from scripts may be anything, NaN included.
struct BrushStamp {
  double centerX;
  double centerY;
  float radius;
  // Packed as a Color: red in the lowest byte.
  uint32_t color;
};

// The stamp of `path` at t on a canvas of `width` x `height` pixels.
FXENGINE_EXPORT BrushStamp stampAt(const BrushPath& path, double t, int width, int height);

// Calls `stamp` for every stamp from `from` to `to`, ending with the one at `to` (the only one
// when they are equal); nothing when to < from. At most kMaxBrushSegmentStamps + 2 stamps, however
// fast the path moves: a path that needs more at 0.4 to 1 pixel apart gets steps of at least
// 1 / kMaxBrushSegmentStamps of the segment, and wider gaps.
FXENGINE_EXPORT void strokeSegment(const BrushPath& path, double from, double to, int width,
                                   int height, const std::function<void(const BrushStamp&)>& stamp);

// Sets the disc's pixels of the canvas (width x height words, rows from the top) to its colour
// and extends `dirty` by each row written. Clipped in floating point first, so a stamp that is
// not finite or lies far outside writes nothing.
FXENGINE_EXPORT void fillDisc(uint32_t* pixels, int width, int height, const BrushStamp& stamp,
                              math::Box2i& dirty);

// What the render side does each frame: when the brush is dirty or cleared, makes sure it has a
// canvas of max(width, 16) x max(height, 16) (a new one gets a full repaint, as does a clear)
// and paints. Returns the pixels to upload; empty when nothing changed.
FXENGINE_EXPORT math::Box2i refreshBrushCanvas(BrushTexture& brush,
                                               renderer::RenderContext& context);

}  // namespace plimo::fx::model
