// Zero-copy stream interfaces: a reader asks for the next buffer and reads it in place; a writer
// asks for a buffer and fills it in place. The coded streams sit on top of them.
#pragma once

#include <cstdint>

#include "client/FileSyncExport.h"

namespace morrin {
namespace protobuf {
namespace io {

class FILESYNC_EXPORT ZeroCopyInputStream {
 public:
  ZeroCopyInputStream() = default;
  virtual ~ZeroCopyInputStream();
  ZeroCopyInputStream(const ZeroCopyInputStream&) = delete;
  ZeroCopyInputStream& operator=(const ZeroCopyInputStream&) = delete;

  // Hands out the next buffer; false at the end of the data.
  virtual bool Next(const void** data, int* size) = 0;
  // Gives back the last `count` bytes of the last buffer.
  virtual void BackUp(int count) = 0;
  virtual bool Skip(int count) = 0;
  // Bytes handed out so far.
  virtual int64_t ByteCount() const = 0;
};

class FILESYNC_EXPORT ZeroCopyOutputStream {
 public:
  ZeroCopyOutputStream() = default;
  virtual ~ZeroCopyOutputStream();
  ZeroCopyOutputStream(const ZeroCopyOutputStream&) = delete;
  ZeroCopyOutputStream& operator=(const ZeroCopyOutputStream&) = delete;

  // Hands out the next buffer to fill; false when no more space can be had.
  virtual bool Next(void** data, int* size) = 0;
  // The last `count` bytes of the last buffer were not written.
  virtual void BackUp(int count) = 0;
  virtual int64_t ByteCount() const = 0;
  // Writes bytes by reference; only streams that allow aliasing support it.
  virtual bool WriteAliasedRaw(const void* data, int size);
  virtual bool AllowsAliasing() const { return false; }
};

}  // namespace io
}  // namespace protobuf
}  // namespace morrin
