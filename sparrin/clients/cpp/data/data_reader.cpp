/*
 * Provides the common reading and seeking logic of DataReader, plus readers over memory and one
 * that holds only an error. The public methods keep the offset, the done flag and the status, and
 * call the Do methods for the bytes. A Do method reports progress by its return value and the end
 * by set_done; a failed status also sets done, which stops the read loops. A successful seek
 * clears an earlier error.
 */
#include "sparrin/clients/cpp/data/data_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace sparrin::client {
namespace {

constexpr int64_t kReadChunk = 8192;
// Room reserved up front for a known length; beyond it the string grows as bytes arrive.
constexpr int64_t kMaxReserve = int64_t{1} << 24;

// The longest proper prefix of pattern[0..i] that is also its suffix, for every i.
std::vector<size_t> FallbackTable(std::string_view pattern) {
  // For "abab" the table is 0, 0, 1, 2: after a mismatch behind "abab", the last "ab" still counts
  // as a match of two.
  std::vector<size_t> table(pattern.size(), 0);
  size_t matched = 0;
  for (size_t i = 1; i < pattern.size(); ++i) {
    while (matched > 0 && pattern[i] != pattern[matched]) matched = table[matched - 1];
    if (pattern[i] == pattern[matched]) ++matched;
    table[i] = matched;
  }
  return table;
}

// Reads straight from the given bytes without copying them, so they must stay valid as long as the
// reader, whose deleter may be what frees them.
class InMemoryDataReader : public DataReader {
 public:
  InMemoryDataReader(const char* bytes, int64_t length, ReaderDeleter deleter)
      : DataReader(std::move(deleter)), bytes_(bytes), length_(length) {
    set_total_length(length);
  }

  bool seekable() const override { return true; }

 protected:
  int64_t DoReadToBuffer(int64_t max, char* buffer) override {
    // The offset is -1 after a failed seek. The base class turns this return into an error, and no
    // address is formed from it.
    if (offset() < 0) return -1;
    int64_t count = std::min(max, length_ - offset());
    if (count > 0) std::memcpy(buffer, bytes_ + offset(), static_cast<size_t>(count));
    // Done is set by the read that takes the last byte, not by an empty read after it: with 10
    // bytes, offset 6 and max 8, it copies 4 and is done.
    if (offset() + std::max<int64_t>(count, 0) >= length_) set_done(true);
    return std::max<int64_t>(count, 0);
  }

  // A position past the end lands on the end, and the caller learns from the result how far it
  // got.
  int64_t DoSetOffset(int64_t position) override { return std::min(position, length_); }

  bool DoReadUntilPatternInclusive(std::string_view pattern, std::string* out) override {
    if (offset() < 0) return false;
    std::string_view rest(bytes_ + offset(), static_cast<size_t>(length_ - offset()));
    size_t at = rest.find(pattern);
    // Without a match everything up to the end is consumed and returned in `out`, as in the
    // byte-by-byte version of the base class.
    size_t end = at == std::string_view::npos ? rest.size() : at + pattern.size();
    out->assign(rest.substr(0, end));
    if (end == rest.size()) set_done(true);
    return at != std::string_view::npos;
  }

 private:
  const char* bytes_;
  int64_t length_;
};

class InvalidDataReader : public DataReader {
 public:
  InvalidDataReader(Status status, ReaderDeleter deleter)
      : DataReader(std::move(deleter)), status_(std::move(status)) {
    set_status(status_);
    set_done(true);
  }

 protected:
  int64_t DoReadToBuffer(int64_t, char*) override { return 0; }
  int64_t DoSetOffset(int64_t) override {
    // SetOffset clears the base status before it calls this, so the error is put back from the
    // copy kept here.
    set_status(status_);
    return -1;
  }

 private:
  Status status_;
};

}  // namespace

DataReader::DataReader(ReaderDeleter deleter) : deleter_(std::move(deleter)) {}

DataReader::~DataReader() {
  if (deleter_) deleter_();
}

void DataReader::set_status(Status status) {
  status_ = std::move(status);
  // A failure ends the reader, but an OK status does not reopen one that is done.
  if (!status_.ok()) done_ = true;
}

void DataReader::set_total_length(int64_t length) {
  total_length_ = length;
  // An empty source is done from the start, so no read reaches it.
  if (length == 0) done_ = true;
}

int64_t DataReader::ReadToBuffer(int64_t max, char* buffer) {
  if (max < 0) {
    set_status(Status(INVALID_ARGUMENT, "negative read"));
    return 0;
  }
  int64_t total = 0;
  // A count of 0 does not end the loop. An implementation with nothing more to give has to call
  // set_done or set a failed status.
  while (total < max && !done_) {
    int64_t got = DoReadToBuffer(max - total, buffer + total);
    // A negative count becomes INTERNAL, whatever status was set before; to keep its own status an
    // implementation returns 0 or more.
    if (got < 0) {
      set_status(Status(INTERNAL, "Internal Error"));
      return 0;
    }
    offset_ += got;
    total += got;
  }
  return total;
}

int64_t DataReader::ReadToString(int64_t max, std::string* out) {
  if (max < 0) {
    set_status(Status(INVALID_ARGUMENT, "Invalid Argument"));
    return 0;
  }
  if (total_length_ >= 0 && offset_ >= 0 && total_length_ > offset_) {
    // Reserves the smallest of what is left, what was asked for and the cap, so a large stated
    // length alone does not claim the memory.
    int64_t remaining = std::min({total_length_ - offset_, max, kMaxReserve});
    out->reserve(out->size() + static_cast<size_t>(remaining));
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReadChunk]);
  if (!buffer) {
    set_status(Status(RESOURCE_EXHAUSTED, "out of memory"));
    return 0;
  }
  int64_t total = 0;
  while (total < max && !done_) {
    int64_t got = DoReadToBuffer(std::min(kReadChunk, max - total), buffer.get());
    if (got < 0) {
      set_status(Status(INTERNAL, "Internal Error"));
      return 0;
    }
    if (got == 0) continue;
    offset_ += got;
    total += got;
    out->append(buffer.get(), static_cast<size_t>(got));
  }
  return total;
}

int64_t DataReader::SetOffset(int64_t position) {
  if (position < 0) {
    set_status(Status(INVALID_ARGUMENT, "Negative offset: " + std::to_string(position)));
    // Marks the position as lost until a later seek succeeds.
    offset_ = -1;
    return -1;
  }
  // Going back, or recovering from a lost position, leaves something to read again; a forward seek
  // keeps the flag as it is.
  if (position < offset_ || offset_ < 0) done_ = false;
  // Cleared before DoSetOffset, so that an error set during the seek itself remains.
  if (!status_.ok()) status_ = Status();
  offset_ = DoSetOffset(position);
  if (offset_ < 0 && status_.ok()) {
    set_status(Status(UNKNOWN, "Could not seek to " + std::to_string(position)));
  }
  return offset_;
}

bool DataReader::ReadUntilPatternInclusive(std::string_view pattern, std::string* out) {
  out->clear();
  int64_t start = offset_;
  bool found = DoReadUntilPatternInclusive(pattern, out);
  // The new offset follows from the length of `out`, so an implementation must put exactly the
  // bytes it consumed there.
  offset_ = start + static_cast<int64_t>(out->size());
  return found;
}

int64_t DataReader::DoSetOffset(int64_t) {
  set_status(Status(UNIMPLEMENTED, "Reader cannot seek to offset"));
  return -1;
}

bool DataReader::DoReadUntilPatternInclusive(std::string_view pattern, std::string* out) {
  if (pattern.empty()) return true;
  std::vector<size_t> fallback = FallbackTable(pattern);
  size_t matched = 0;
  while (!done_) {
    char byte;
    // Reads one byte at a time, because bytes taken beyond the pattern could not be given back.
    int64_t got = DoReadToBuffer(1, &byte);
    if (got < 0) {
      set_status(Status(INTERNAL, "Internal Error"));
      return false;
    }
    if (got == 0) continue;
    // Composite parts check their start offsets against this reader's offset as it goes.
    ++offset_;
    out->push_back(byte);
    while (matched > 0 && byte != pattern[matched]) matched = fallback[matched - 1];
    // With the pattern "aab" and the input "aaab", the third "a" does not fit after "aa"; the
    // table drops the match to 1, this "a" raises it to 2, and "b" completes it.
    if (byte == pattern[matched]) ++matched;
    if (matched == pattern.size()) return true;
  }
  return false;
}

std::unique_ptr<DataReader> NewInMemoryDataReader(const char* bytes, int64_t length) {
  return std::make_unique<InMemoryDataReader>(bytes, length, ReaderDeleter());
}

std::unique_ptr<DataReader> NewInMemoryDataReaderWithDeleter(const char* bytes, int64_t length,
                                                             ReaderDeleter deleter) {
  return std::make_unique<InMemoryDataReader>(bytes, length, std::move(deleter));
}

std::unique_ptr<DataReader> NewInMemoryDataReaderOwningString(std::string bytes) {
  // The string is moved to its final place before its address is taken, since a short string may
  // keep its bytes inside the object. The deleter's share keeps it alive as long as the reader.
  auto owned = std::make_shared<std::string>(std::move(bytes));
  const char* data = owned->data();
  int64_t length = static_cast<int64_t>(owned->size());
  return std::make_unique<InMemoryDataReader>(data, length, [owned]() mutable { owned.reset(); });
}

std::unique_ptr<DataReader> NewInvalidDataReader(Status status, ReaderDeleter deleter) {
  return std::make_unique<InvalidDataReader>(std::move(status), std::move(deleter));
}

}  // namespace sparrin::client
