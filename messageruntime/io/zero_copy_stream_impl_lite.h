// The concrete zero-copy streams of the lite runtime: input and output over a caller's byte
// array, and output appended to a std::string (how unknown fields and whole messages are
// collected when their size is not known in advance).
#pragma once

#include <string>

#include "client/FileSyncExport.h"
#include "messageruntime/io/zero_copy_stream.h"

namespace morrin {
namespace protobuf {
namespace io {

// A block size below 1 hands out the whole array in one buffer.
class FILESYNC_EXPORT ArrayInputStream : public ZeroCopyInputStream {
 public:
  ArrayInputStream(const void* data, int size, int block_size = -1);

  bool Next(const void** data, int* size) override;
  // Requires: one successful Next since the last BackUp, 0 <= count <= its size.
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override { return position_; }

 private:
  const uint8_t* data_;
  int size_;
  int block_size_;
  int position_;
  int last_returned_size_;
};

class FILESYNC_EXPORT ArrayOutputStream : public ZeroCopyOutputStream {
 public:
  ArrayOutputStream(void* data, int size, int block_size = -1);

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64_t ByteCount() const override { return position_; }

 private:
  uint8_t* data_;
  int size_;
  int block_size_;
  int position_;
  int last_returned_size_;
};

// Appends to the string, which the caller keeps; the string grows by doubling (at least 16
// bytes), using spare capacity first.
class FILESYNC_EXPORT StringOutputStream : public ZeroCopyOutputStream {
 public:
  explicit StringOutputStream(std::string* target) : target_(target) {}

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64_t ByteCount() const override;

 private:
  static constexpr int kMinimumSize = 16;
  std::string* target_;
};

}  // namespace io
}  // namespace protobuf
}  // namespace morrin
