// The placeholder shown while an outside or linked texture is not available yet: one 64 x 64
// RGBA checkerboard of 4 x 4-pixel squares, made once per process and shared by every
// placeholder texture.
#pragma once

#include <cstdint>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx::model {

inline constexpr int kPlaceholderImageSize = 64;

// Row after row, 4 bytes per pixel (red, green, blue, alpha); filled on the first call, safe to
// call from several threads at once.
FXENGINE_EXPORT const std::vector<uint8_t>& placeholderImagePixels();

}  // namespace plimo::fx::model
