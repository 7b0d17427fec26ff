// A request body that is read asynchronously (a file read through the content cache on another
// thread): the request asks for the length before it sends, and the transport reads the bytes.
#pragma once

#include <cstdint>
#include <functional>

#include "sparrin/SparrinExport.h"

namespace sparrin::client {

class SPARRIN_EXPORT AsyncDataReader {
 public:
  virtual ~AsyncDataReader() = default;
  virtual bool HasError() const = 0;
  // Reads up to `max` bytes into `buffer`; the callback, on any thread or at once, gets the
  // count: 0 at the end, negative on failure. `buffer` must stay valid until then.
  virtual void ReadAsync(int64_t max, char* buffer, std::function<void(int64_t)> callback) = 0;
  // Answers the total length, negative when unknown, on any thread.
  virtual void TotalLengthIfKnown(std::function<void(int64_t)> callback) = 0;
  // Back to the first byte, for a second attempt of the request; false when the source cannot
  // go back, and the attempt is then not sent.
  virtual bool Rewind() { return false; }
};

}  // namespace sparrin::client
