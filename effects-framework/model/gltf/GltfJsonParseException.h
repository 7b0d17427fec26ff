// The error of a glTF JSON object that lacks a required key. It lives in the utility library's
// namespace beside that library's own type and conversion errors, which the glTF reader also
// lets through.
#pragma once

#include <stdexcept>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace wemble {

class FXENGINE_EXPORT GltfJsonParseException : public std::runtime_error {
 public:
  explicit GltfJsonParseException(const std::string& message) : std::runtime_error(message) {}
  ~GltfJsonParseException() override;
};

}  // namespace wemble
