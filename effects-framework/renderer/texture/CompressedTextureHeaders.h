// The headers of GPU-compressed files: PKM 2.0 (ETC1, ETC2) and PVR version 2 (PVRTC, level 0
// only). Reading one needs nothing of GL, so the checks stand alone.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::renderer {

// What a valid header says; the payload (imageSize bytes from dataOffset) lies within the file.
struct CompressedTextureHeader {
  uint32_t internalFormat;
  uint32_t width;
  uint32_t height;
  uint32_t dataOffset;
  uint32_t imageSize;
};

// "PKM 20" magic, a known format (0 ETC1, 1 ETC2 RGB, 3 ETC2 RGBA, 4 ETC2 RGB with 1-bit alpha);
// nothing otherwise.
FXENGINE_EXPORT std::optional<CompressedTextureHeader> readPkmHeader(
    const std::vector<uint8_t>& file);

// "PVR!" tag, no mipmaps, at most one surface, PVRTC 2 or 4 bits per pixel, a payload inside the
// file; nothing otherwise.
FXENGINE_EXPORT std::optional<CompressedTextureHeader> readPvrHeader(
    const std::vector<uint8_t>& file);

}  // namespace plimo::renderer
