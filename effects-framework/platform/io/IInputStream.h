// The byte stream through which the engine reads whatever is not handed to it in memory:
// package files, scripts, binary glTF models, OBJ meshes, and the caller's own streams.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"

namespace plimo::platform {

class FXENGINE_EXPORT IInputStream {
 public:
  virtual ~IInputStream();
  // True when `typeId` names the stream's concrete class.
  virtual bool isType(const char* typeId) const = 0;
  // The bytes left from the current position to the end.
  virtual uint32_t size() = 0;
  // Up to `length` bytes at the current position; 0 at the end.
  virtual uint32_t read(void* buffer, uint32_t length) = 0;
  // Moves to an absolute offset; returns the new position.
  virtual uint32_t seek(uint32_t offset) = 0;
};

}  // namespace plimo::platform
