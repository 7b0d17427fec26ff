// The sink for failed shader compilations and links, carried by every render context beside its
// logger. Not an ILogger: it takes a kind and a whole message, not a level and a printf format.
#pragma once

#include <cstdint>
#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::renderer {

class FXENGINE_EXPORT IShaderLogger {
 public:
  // The caller destroys `message` when this returns: a sink that keeps it must copy it.
  // Kind 0 is the GL info log of a failed compile or link; no other kind is used.
  virtual void log(int32_t kind, std::string message) = 0;
  virtual ~IShaderLogger();
};

}  // namespace plimo::renderer
