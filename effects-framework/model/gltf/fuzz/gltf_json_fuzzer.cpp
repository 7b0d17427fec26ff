// A glTF document's JSON text: parsed and read, or refused by one of the reader's exceptions.
#include <stdexcept>
#include <string>

#include "effects-framework/model/gltf/GltfLoader.h"
#include "wemble/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const wemble::dynamic json = wemble::parseJson(text);
    plimo::model::gltf::GltfLoader().loadJson(json);
  } catch (const std::exception&) {
    // Every refusal of a malformed document is an exception; crashes and reports are findings.
  }
  return 0;
}
