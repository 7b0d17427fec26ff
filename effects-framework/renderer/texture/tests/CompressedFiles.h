// Hand-made compressed texture files for tests: PKM 2.0 headers around ETC blocks, and PVR
// version 2 headers, built field by field.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace plimo::renderer::testfiles {

inline void putBigEndian16(std::vector<uint8_t>& file, size_t at, uint16_t value) {
  file[at] = static_cast<uint8_t>(value >> 8);
  file[at + 1] = static_cast<uint8_t>(value);
}

inline void putLittleEndian32(std::vector<uint8_t>& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// "PKM 20", the format, the padded size (multiples of 4), the real size, then the payload.
inline std::vector<uint8_t> pkmFile(uint16_t format, uint16_t width, uint16_t height,
                                    const std::vector<uint8_t>& payload = {}) {
  std::vector<uint8_t> file(16, 0);
  std::memcpy(file.data(), "PKM 20", 6);
  putBigEndian16(file, 6, format);
  putBigEndian16(file, 8, static_cast<uint16_t>((width + 3) & ~3));
  putBigEndian16(file, 10, static_cast<uint16_t>((height + 3) & ~3));
  putBigEndian16(file, 12, width);
  putBigEndian16(file, 14, height);
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

struct PvrFields {
  uint32_t headerLength = 52;
  uint32_t height = 8;
  uint32_t width = 8;
  uint32_t mipmaps = 0;
  uint32_t flags = 0x8019;  // PVRTC 4 bpp with alpha
  uint32_t dataLength = 32;
  uint32_t surfaces = 1;
  const char* tag = "PVR!";
};

// The 52-byte header, then dataLength bytes of payload (or `payloadBytes` when given).
inline std::vector<uint8_t> pvrFile(const PvrFields& f, int64_t payloadBytes = -1) {
  std::vector<uint8_t> file(52, 0);
  putLittleEndian32(file, 0, f.headerLength);
  putLittleEndian32(file, 4, f.height);
  putLittleEndian32(file, 8, f.width);
  putLittleEndian32(file, 12, f.mipmaps);
  putLittleEndian32(file, 16, f.flags);
  putLittleEndian32(file, 20, f.dataLength);
  putLittleEndian32(file, 24, 4);
  std::memcpy(file.data() + 44, f.tag, 4);
  putLittleEndian32(file, 48, f.surfaces);
  file.resize(52 + static_cast<size_t>(payloadBytes >= 0 ? payloadBytes : f.dataLength), 0xAB);
  return file;
}

}  // namespace plimo::renderer::testfiles
