// Reads a stream line by line with two buffers: one stream read per buffer-full, lines returned
// in place without copying, and a partial line carried over while the next block is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/io/IInputStream.h"

namespace plimo::platform {

// Requires: `stream` outlives the reader. Reads forward from the stream's current position.
class FXENGINE_EXPORT LineReader {
 public:
  // Lines must be shorter than `bufferSize` bytes (newline not counted).
  LineReader(IInputStream& stream, uint32_t bufferSize);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its newline ('\r' is kept), valid until the next call; null at the
  // end. Throws std::runtime_error "Line too long for buffer"; the reader is unusable then.
  const char* readNextLine();

 private:
  void refill(uint32_t keepFrom);

  IInputStream& stream_;
  std::vector<char> buffers_[2];
  uint32_t bufferSize_;
  uint32_t dataEnd_ = 0;
  uint32_t lastRead_ = 0;
  int current_ = 0;
  uint32_t lineStart_ = 0;
  uint32_t scanPos_ = 0;
};

// The remaining bytes of the stream. Throws InvariantException on a short read.
FXENGINE_EXPORT std::string readAll(IInputStream& stream);

}  // namespace plimo::platform
