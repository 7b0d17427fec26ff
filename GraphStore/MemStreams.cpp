/*
 * Stream buffers over plain memory: the output one collects bytes in a heap array that grows as
 * needed and can be handed to the caller, the input one reads the caller's bytes in place, so they
 * must outlive it.
 */
#include "GraphStore/MemStreams.h"

#include <algorithm>
#include <cstring>

namespace velkor::mobile::graphstore {

namespace {
constexpr size_t kDefaultCapacity = 4096;
}  // namespace

omemstreambuf::omemstreambuf(unsigned int initialCapacity)
    : capacity_(initialCapacity == 0 ? kDefaultCapacity : initialCapacity) {
  buffer_ = new char[capacity_];
  setp(buffer_, buffer_ + capacity_);
}

omemstreambuf::~omemstreambuf() { delete[] buffer_; }

// The caller now owns the array and must free it with delete[]; its text is not NUL-terminated.
// The emptied buffer can be written again, as grow then starts from the default capacity.
std::pair<char*, size_t> omemstreambuf::steal_buffer() {
  std::pair<char*, size_t> result(buffer_, static_cast<size_t>(pptr() - pbase()));
  buffer_ = nullptr;
  capacity_ = 0;
  setp(nullptr, nullptr);
  return result;
}

void omemstreambuf::grow(size_t extra) {
  const size_t written = static_cast<size_t>(pptr() - pbase());
  // Doubles until the data fits: with 4096 bytes of capacity, 4000 written and 5000 more to come,
  // 8192 is too small for 9000, so it takes 16384.
  size_t capacity = capacity_ == 0 ? kDefaultCapacity : capacity_ * 2;
  while (capacity < written + extra) capacity *= 2;
  char* grown = new char[capacity];
  if (written != 0) std::memcpy(grown, buffer_, written);
  delete[] buffer_;
  buffer_ = grown;
  capacity_ = capacity;
  setp(buffer_, buffer_ + capacity_);
  // setp put the write position back at the start; this moves it past the bytes just copied.
  pbump(static_cast<int>(written));
}

omemstreambuf::int_type omemstreambuf::overflow(int_type c) {
  // An eof argument carries no character, so nothing is stored, but the result must not be eof,
  // which would signal failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (pptr() == epptr()) grow(1);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize omemstreambuf::xsputn(const char* data, std::streamsize count) {
  if (count <= 0) return 0;
  const auto bytes = static_cast<size_t>(count);
  if (static_cast<size_t>(epptr() - pptr()) < bytes) grow(bytes);
  std::memcpy(pptr(), data, bytes);
  pbump(static_cast<int>(bytes));
  return count;
}

omemstream::omemstream(unsigned int initialCapacity)
    : std::ostream(nullptr), buffer_(initialCapacity) {
  // The base class is built before buffer_, so it starts with null and gets the buffer here; rdbuf
  // also clears the error state the null left.
  rdbuf(&buffer_);
}

omemstream::~omemstream() = default;

imemstreambuf::imemstreambuf(const char* data, int length) {
  char* begin = const_cast<char*>(data);
  // A negative length gives an empty stream.
  setg(begin, begin, begin + std::max(length, 0));
}

std::streamsize imemstreambuf::xsgetn(char* data, std::streamsize count) {
  const std::streamsize available = egptr() - gptr();
  // Near the end this gives fewer bytes than asked for: 10 wanted with 4 left returns 4.
  const std::streamsize taken = std::min(count, available);
  if (taken > 0) {
    std::memcpy(data, gptr(), static_cast<size_t>(taken));
    gbump(static_cast<int>(taken));
  }
  return taken;
}

imemstream::imemstream(const char* data, int length)
    : std::istream(nullptr), buffer_(data, length) {
  rdbuf(&buffer_);
}

imemstream::~imemstream() = default;

}  // namespace velkor::mobile::graphstore
