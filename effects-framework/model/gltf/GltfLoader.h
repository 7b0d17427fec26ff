// Reading glTF 1.0 documents: from the parsed JSON of a whole document, and from a binary glTF
// container (20-byte header, JSON content, binary body), whose body becomes the buffer
// "binary_glTF". The stream is outside input: every header length is checked against it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/model/gltf/Gltf.h"
#include "effects-framework/platform/io/IInputStream.h"
#include "wemble/dynamic.h"

namespace plimo::model::gltf {

// A malformed binary container; messages begin with "GltfLoader::loadBinary ".
class FXENGINE_EXPORT GltfJsonLoadBinaryException : public std::runtime_error {
 public:
  explicit GltfJsonLoadBinaryException(const std::string& message) : std::runtime_error(message) {}
  ~GltfJsonLoadBinaryException() override;
};

class FXENGINE_EXPORT GltfLoader {
 public:
  // The id under which the container's body is stored in Gltf::buffers.
  static constexpr const char* kBinaryBufferId = "binary_glTF";

  // The container must start at the stream's current position, which must be offset 0. Throws
  // GltfJsonLoadBinaryException for container faults, a container version other than 1
  // included; JSON syntax errors and the document reader's errors pass unchanged.
  std::unique_ptr<Gltf> loadBinary(platform::IInputStream& stream) const;

  // Throws wemble::GltfJsonParseException for a missing required key or an asset version other
  // than 1.x, wemble::TypeError and wemble::ConversionError for values that do not convert;
  // never returns a partial document.
  std::unique_ptr<Gltf> loadJson(const wemble::dynamic& json) const;
};

}  // namespace plimo::model::gltf
