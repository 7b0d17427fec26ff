/*
 * Reads the headers of PKM and PVR texture files into one common structure: GL format, dimensions,
 * and where the compressed data starts and how long it is. Every size and tag is checked before a
 * header is returned, and a file that fails a check or has an unsupported format gives an empty
 * result. No image data is copied.
 */
#include "effects-framework/renderer/texture/CompressedTextureHeaders.h"

#include <cstring>

namespace plimo::renderer {
namespace {

constexpr size_t kPkmHeaderSize = 16;
constexpr char kPkmMagic[] = "PKM 20";

constexpr uint32_t kEtc1Rgb8 = 0x8D64;
constexpr uint32_t kEtc2Rgb8 = 0x9274;
constexpr uint32_t kEtc2Rgba8Eac = 0x9278;
constexpr uint32_t kEtc2Rgb8PunchthroughAlpha1 = 0x9276;

constexpr size_t kPvrMinimumSize = 48;
constexpr uint32_t kPvrFullHeaderSize = 52;
constexpr char kPvrTag[] = "PVR!";
constexpr uint32_t kPvrAlphaFlag = 0x8000;
constexpr uint32_t kPvrtcRgb2bpp = 0x8C01;
constexpr uint32_t kPvrtcRgba2bpp = 0x8C03;
constexpr uint32_t kPvrtcRgb4bpp = 0x8C00;
constexpr uint32_t kPvrtcRgba4bpp = 0x8C02;

// Requires: offset + 2 <= size.
uint32_t readBigEndian16(const std::vector<uint8_t>& bytes, size_t offset) {
  return (uint32_t{bytes[offset]} << 8) | bytes[offset + 1];
}

// Requires: offset + 4 <= size.
uint32_t readLittleEndian32(const std::vector<uint8_t>& bytes, size_t offset) {
  // Each byte is widened before the shift: as a plain int, a top byte of 0x80 or more would not
  // fit when shifted by 24.
  return uint32_t{bytes[offset]} | (uint32_t{bytes[offset + 1]} << 8) |
         (uint32_t{bytes[offset + 2]} << 16) | (uint32_t{bytes[offset + 3]} << 24);
}

std::optional<uint32_t> pkmInternalFormat(int16_t format) {
  switch (format) {
    case 0:
      return kEtc1Rgb8;
    case 1:
      return kEtc2Rgb8;
    case 3:
      return kEtc2Rgba8Eac;
    case 4:
      return kEtc2Rgb8PunchthroughAlpha1;
    default:
      // Reached by format 2 as well as by anything negative or above 4.
      return std::nullopt;
  }
}

std::optional<uint32_t> pvrInternalFormat(uint32_t flags) {
  const bool alpha = (flags & kPvrAlphaFlag) != 0;
  // The low byte selects the format and the alpha bit the variant: 0x800C has low byte 12 and
  // alpha set, giving kPvrtcRgba2bpp.
  switch (flags & 0xFF) {
    case 12:
    case 24:
      return alpha ? kPvrtcRgba2bpp : kPvrtcRgb2bpp;
    case 13:
    case 25:
      return alpha ? kPvrtcRgba4bpp : kPvrtcRgb4bpp;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<CompressedTextureHeader> readPkmHeader(const std::vector<uint8_t>& file) {
  // Covers every read below, the last of which ends at byte 15.
  if (file.size() < kPkmHeaderSize) return std::nullopt;
  // The terminating zero of the literal is left out, so exactly six bytes are compared, the digits
  // included.
  if (std::memcmp(file.data(), kPkmMagic, sizeof kPkmMagic - 1) != 0) return std::nullopt;
  const auto format = static_cast<int16_t>(readBigEndian16(file, 6));
  const std::optional<uint32_t> internalFormat = pkmInternalFormat(format);
  if (!internalFormat) return std::nullopt;
  CompressedTextureHeader header{};
  header.internalFormat = *internalFormat;
  header.width = readBigEndian16(file, 12);
  header.height = readBigEndian16(file, 14);
  header.dataOffset = kPkmHeaderSize;
  // Whatever follows the header counts as image data, so a file that is only a header gives 0.
  header.imageSize = static_cast<uint32_t>(file.size() - kPkmHeaderSize);
  return header;
}

std::optional<CompressedTextureHeader> readPvrHeader(const std::vector<uint8_t>& file) {
  // Enough for the reads up to the tag in bytes 44 to 47; the field at 48 needs its own condition.
  if (file.size() < kPvrMinimumSize) return std::nullopt;
  const uint32_t headerLength = readLittleEndian32(file, 0);
  if (headerLength > kPvrFullHeaderSize) return std::nullopt;
  const uint32_t dataLength = readLittleEndian32(file, 20);
  // Added in 64 bits: 52 plus 0xFFFFFFFF would wrap to 51 in 32 bits and pass the size check.
  const uint64_t end = uint64_t{headerLength} + dataLength;
  if (end > UINT32_MAX || end > file.size()) return std::nullopt;
  if (std::memcmp(file.data() + 44, kPvrTag, sizeof kPvrTag - 1) != 0) return std::nullopt;
  if (readLittleEndian32(file, 12) != 0) return std::nullopt;
  // The whole 52-byte header lies inside the file: end >= headerLength = 52.
  if (headerLength == kPvrFullHeaderSize && readLittleEndian32(file, 48) > 1) return std::nullopt;
  const std::optional<uint32_t> internalFormat = pvrInternalFormat(readLittleEndian32(file, 16));
  if (!internalFormat) return std::nullopt;
  CompressedTextureHeader header{};
  header.internalFormat = *internalFormat;
  // Height is stored before width in this format, at bytes 4 and 8.
  header.width = readLittleEndian32(file, 8);
  header.height = readLittleEndian32(file, 4);
  header.dataOffset = headerLength;
  // The check on end keeps this range inside the file; bytes after it are ignored.
  header.imageSize = dataLength;
  return header;
}

}  // namespace plimo::renderer
