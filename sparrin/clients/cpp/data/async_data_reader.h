// A request body that learns its length only asynchronously (a file being read on another
// thread): the request asks for the length before it sends, and the transport reads the bytes.
#pragma once

#include <cstdint>
#include <functional>

#include "client/FileSyncExport.h"

namespace sparrin::client {

class FILESYNC_EXPORT AsyncDataReader {
 public:
  virtual ~AsyncDataReader() = default;
  // Answers the total length, negative when unknown, on any thread.
  virtual void TotalLengthIfKnown(std::function<void(int64_t)> callback) = 0;
};

}  // namespace sparrin::client
