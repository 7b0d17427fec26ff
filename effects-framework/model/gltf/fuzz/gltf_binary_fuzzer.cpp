// A binary glTF container from a stream: read, or refused by one of the reader's exceptions.
#include <stdexcept>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "effects-framework/platform/io/MemoryInputStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plimo::platform::MemoryInputStream stream(data, size);
  try {
    plimo::model::gltf::GltfLoader().loadBinary(stream);
  } catch (const std::exception&) {
    // Every refusal of a malformed container is an exception; crashes and reports are findings.
  }
  return 0;
}
