// The content cache of the sync tasks, as far as uploads need it: the bytes of a content input
// stream, read asynchronously.
#pragma once

#include <cstdint>
#include <functional>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/proto/status.pb.h"

namespace brannic {

// An opaque handle the cache gives out for one content entry and takes back in its calls.
class FILESYNC_EXPORT ContentInputStream {
 public:
  virtual ~ContentInputStream() = default;
};

class FILESYNC_EXPORT ContentCache {
 public:
  using ReadCallback = std::function<void(Status, DataBuffer)>;
  using SizeCallback = std::function<void(Status, int64_t)>;

  virtual ~ContentCache() = default;
  // Up to `length` bytes of `input` from `offset`; answers once, on any thread.
  virtual void ReadStream(ContentInputStream* input, int64_t offset, int64_t length, bool flag,
                          ReadCallback callback) = 0;
  // Answers once with the size of `input`.
  virtual void GetStreamSize(ContentInputStream* input, SizeCallback callback) = 0;
};

}  // namespace brannic
