// `polyline` and `polybezier` of the sampler factory: samplers through keyframes (numbers, or
// arrays of numbers of one length), one sequence segment per pair of neighbours, placed on the
// time axis by the knots. A polybezier's inner control points come from per-keyframe tangents or,
// without them, from a smooth-spline system solved once per component.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/scripting/modules/animation/SamplerValues.h"

namespace plimo::fx::scripting::api::animation_module {

// `keyframes`: a length of at least two, else the keyframes messages (std::runtime_error); read
// up to the first element that is no keyframe.
FXENGINE_EXPORT ScriptArray readKeyframes(const IDynamic& options);
// `tangents`: absent, or a length of exactly `count`, else the tangents messages; read up to the
// first element that is no keyframe.
FXENGINE_EXPORT std::optional<std::vector<Value>> readTangents(const IDynamic& options,
                                                               std::size_t count);

// The control points after each keyframe (first) and before the next one (second), one per
// segment, assuming equally spaced keyframes. Throws "Invalid argument" and "Keyframes must have
// same dimension" (std::runtime_error) for keyframes that do not combine.
FXENGINE_EXPORT std::pair<std::vector<Keyframe>, std::vector<Keyframe>> computeBezierControlPoints(
    const std::vector<Keyframe>& keyframes);

// Each reads its options in the documented order, then builds.
FXENGINE_EXPORT SamplerVariant makePolylineSampler(const IDynamic& options);
FXENGINE_EXPORT SamplerVariant makePolybezierSampler(const IDynamic& options);

}  // namespace plimo::fx::scripting::api::animation_module
