// The built-in fallback font: a minimal TrueType font (four glyphs, 1024 units per em) made at
// build time and compiled into the library.
#pragma once

#include <cstdint>
#include <vector>

namespace plimo::scene {

const std::vector<uint8_t>& fallbackFontBytes();

}  // namespace plimo::scene
