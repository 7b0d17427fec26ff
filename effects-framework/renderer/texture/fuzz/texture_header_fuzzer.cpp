// A compressed texture file's header, read as PKM and as PVR: refused, or accepted with a
// payload that lies within the file (the upload reads imageSize bytes from dataOffset).
#include <cstdint>
#include <optional>
#include <vector>

#include "effects-framework/renderer/texture/CompressedTextureHeaders.h"

namespace {

void checkPayloadInside(const std::optional<plimo::renderer::CompressedTextureHeader>& header,
                        size_t fileSize) {
  if (!header) return;
  if (uint64_t{header->dataOffset} + header->imageSize > fileSize) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  checkPayloadInside(plimo::renderer::readPkmHeader(file), file.size());
  checkPayloadInside(plimo::renderer::readPvrHeader(file), file.size());
  return 0;
}
