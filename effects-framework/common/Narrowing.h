// The engine's one rule for narrowing numbers that come from scripts, files and samplers, so no
// conversion is left undefined: a double saturates, to ±infinity as a float and at the 32-bit
// limits as a 32-bit integer (NaN gives 0); a 64-bit integer keeps its low 32 bits, except where
// it stands for a number read from text, which saturates like a double.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"

namespace plimo {

// Nearest float (ties to even); beyond the float range ±infinity; NaN stays NaN.
FXENGINE_EXPORT float narrowToFloat(double value);
// Toward zero, then clamped to [-2^31, 2^31 - 1]; NaN gives 0.
FXENGINE_EXPORT int32_t saturateToInt32(double value);
// Toward zero, then clamped to [0, 2^32 - 1]; NaN gives 0.
FXENGINE_EXPORT uint32_t saturateToUint32(double value);
// Toward zero, then clamped to [-2^63, 2^63 - 1]; NaN gives 0.
FXENGINE_EXPORT int64_t saturateToInt64(double value);
// The low 32 bits, read as two's complement.
FXENGINE_EXPORT int32_t lowBitsToInt32(long long value);
// Clamped to [-2^31, 2^31 - 1].
FXENGINE_EXPORT int32_t clampToInt32(long long value);

}  // namespace plimo
