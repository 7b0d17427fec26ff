// Byte sinks of the API-client library: a response body is written into a DataWriter and read
// back through the reader the writer makes. A writer keeps its first error until it is cleared,
// and a writer in error hands out a reader that reports that error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/util/status.h"

namespace sparrin::client {

class SPARRIN_EXPORT DataWriter {
 public:
  virtual ~DataWriter() = default;
  DataWriter(const DataWriter&) = delete;
  DataWriter& operator=(const DataWriter&) = delete;

  // Starts over: size 0, status from the implementation.
  Status Begin();
  // Appends `bytes` bytes (begins first when needed); a writer in error stays in error.
  Status Write(int64_t bytes, const char* data);
  Status Write(std::string_view text) {
    return Write(static_cast<int64_t>(text.size()), text.data());
  }
  // Copies up to `max` bytes (all when negative) of what `reader` has left.
  Status Write(DataReader* reader, int64_t max);
  Status End();
  // Forgets what was written; the status becomes the implementation's answer.
  Status Clear();
  // A reader over what was written, or, for a writer in error, one that reports the error.
  std::unique_ptr<DataReader> NewDataReader(ReaderDeleter deleter = {});

  int64_t size() const { return size_; }
  bool began() const { return began_; }
  const Status& status() const { return status_; }
  bool ok() const { return status_.ok(); }

 protected:
  DataWriter() = default;

  virtual Status DoBegin() { return Status(); }
  virtual Status DoEnd() { return Status(); }
  virtual Status DoClear() { return Status(); }
  virtual Status DoWrite(int64_t bytes, const char* data) = 0;
  virtual std::unique_ptr<DataReader> DoNewDataReader(ReaderDeleter deleter) = 0;

 private:
  int64_t size_ = 0;
  bool began_ = false;
  Status status_;
};

// Writes into `target`, which must outlive the writer and every reader it makes, and must not
// change while such a reader is used (the reader shares its bytes).
SPARRIN_EXPORT std::unique_ptr<DataWriter> NewStringDataWriter(std::string* target);
// Writes into a string of its own.
SPARRIN_EXPORT std::unique_ptr<DataWriter> NewStringDataWriter();

}  // namespace sparrin::client
