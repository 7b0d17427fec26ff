// Byte sources of the API-client library: request bodies and response bodies are read through a
// DataReader, a positioned source that knows its length when it can, carries a Status and says
// when it is done. Readers never throw; each is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/util/status.h"

namespace sparrin::client {

// Runs once when a reader is destroyed; frees what the reader reads from.
using ReaderDeleter = std::function<void()>;

class SPARRIN_EXPORT DataReader {
 public:
  virtual ~DataReader();
  DataReader(const DataReader&) = delete;
  DataReader& operator=(const DataReader&) = delete;

  virtual bool seekable() const { return false; }

  // Reads up to `max` bytes into `buffer`; fewer only at the end or on an error.
  int64_t ReadToBuffer(int64_t max, char* buffer);
  // Appends up to `max` bytes to `out`; returns the count appended.
  int64_t ReadToString(int64_t max, std::string* out);
  // Moves to `position` (a seek past the end lands at the end); -1 on failure, with the status.
  int64_t SetOffset(int64_t position);
  // Replaces `out` with the bytes up to and including the first `pattern`, or with everything
  // left when there is none (false).
  bool ReadUntilPatternInclusive(std::string_view pattern, std::string* out);

  bool done() const { return done_; }
  bool ok() const { return status_.ok(); }
  bool error() const { return !status_.ok(); }
  const Status& status() const { return status_; }
  int64_t offset() const { return offset_; }
  // -1 while the length is open.
  int64_t total_length() const { return total_length_; }

  // For implementations: a non-OK status also makes the reader done; a length of 0 too.
  void set_status(Status status);
  void set_total_length(int64_t length);

 protected:
  explicit DataReader(ReaderDeleter deleter);

  void set_done(bool done) { done_ = done; }

  // Reads up to `max` (> 0) bytes; negative on failure. Must set done at the end.
  virtual int64_t DoReadToBuffer(int64_t max, char* buffer) = 0;
  // Answers the new position, or a negative value.
  virtual int64_t DoSetOffset(int64_t position);
  // Default: one byte at a time with a longest-prefix fallback after a mismatch.
  virtual bool DoReadUntilPatternInclusive(std::string_view pattern, std::string* out);

 private:
  ReaderDeleter deleter_;
  int64_t total_length_ = -1;
  int64_t offset_ = 0;
  Status status_;
  bool done_ = false;
};

// A seekable reader over `length` bytes it does not copy; they must outlive the reader.
SPARRIN_EXPORT std::unique_ptr<DataReader> NewInMemoryDataReader(const char* bytes, int64_t length);
SPARRIN_EXPORT std::unique_ptr<DataReader> NewInMemoryDataReaderWithDeleter(const char* bytes,
                                                                            int64_t length,
                                                                            ReaderDeleter deleter);
SPARRIN_EXPORT std::unique_ptr<DataReader> NewInMemoryDataReaderOwningString(std::string bytes);
// A reader that is done at once with `status`; reads give nothing.
SPARRIN_EXPORT std::unique_ptr<DataReader> NewInvalidDataReader(Status status,
                                                                ReaderDeleter deleter = {});

}  // namespace sparrin::client
