// Standard streams over memory for serializers of record trees: omemstream writes into a growing
// array the caller can take over without a copy; imemstream reads a caller's buffer in place.
#pragma once

#include <istream>
#include <ostream>
#include <streambuf>
#include <utility>

#include "GraphStore/GraphCoreExport.h"

namespace velkor::mobile::graphstore {

class GRAPHCORE_EXPORT omemstreambuf : public std::streambuf {
 public:
  explicit omemstreambuf(unsigned int initialCapacity);
  ~omemstreambuf() override;
  omemstreambuf(const omemstreambuf&) = delete;
  omemstreambuf& operator=(const omemstreambuf&) = delete;

  // The array (the caller frees it with delete[]) and the bytes written; the buffer holds no
  // array afterwards.
  std::pair<char*, size_t> steal_buffer();
  size_t capacity() const { return capacity_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;

 private:
  // Moves the written bytes into an array that also holds `extra` more.
  void grow(size_t extra);

  char* buffer_ = nullptr;
  size_t capacity_ = 0;
};

class GRAPHCORE_EXPORT omemstream : public std::ostream {
 public:
  // 0 means 4096 bytes.
  explicit omemstream(unsigned int initialCapacity);
  ~omemstream() override;

  std::pair<char*, size_t> steal_buffer() { return buffer_.steal_buffer(); }
  size_t capacity() const { return buffer_.capacity(); }

 private:
  omemstreambuf buffer_;
};

class GRAPHCORE_EXPORT imemstreambuf : public std::streambuf {
 public:
  imemstreambuf(const char* data, int length);

 protected:
  std::streamsize xsgetn(char* data, std::streamsize count) override;
};

// Reads data[0, length); the data must outlive the stream.
class GRAPHCORE_EXPORT imemstream : public std::istream {
 public:
  imemstream(const char* data, int length);
  ~imemstream() override;

 private:
  imemstreambuf buffer_;
};

}  // namespace velkor::mobile::graphstore
