#include "sparrin/clients/cpp/data/data_writer.h"

#include <algorithm>
#include <utility>

#include "syncbase/base_logging.h"

namespace sparrin::client {
namespace {

constexpr int64_t kCopyChunk = 4096;

class StringDataWriter : public DataWriter {
 public:
  explicit StringDataWriter(std::string* target) : target_(target) {}
  StringDataWriter() : owned_(std::make_unique<std::string>()), target_(owned_.get()) {}

 protected:
  Status DoBegin() override {
    target_->clear();
    return Status();
  }
  Status DoClear() override {
    target_->clear();
    return Status();
  }
  Status DoWrite(int64_t bytes, const char* data) override {
    target_->append(data, static_cast<size_t>(bytes));
    return Status();
  }
  std::unique_ptr<DataReader> DoNewDataReader(ReaderDeleter deleter) override {
    return NewInMemoryDataReaderWithDeleter(target_->data(), static_cast<int64_t>(target_->size()),
                                            std::move(deleter));
  }

 private:
  std::unique_ptr<std::string> owned_;
  std::string* target_;
};

}  // namespace

Status DataWriter::Begin() {
  size_ = 0;
  status_ = DoBegin();
  began_ = status_.ok();
  return status_;
}

Status DataWriter::Write(int64_t bytes, const char* data) {
  if (!began_) Begin();
  if (!status_.ok()) return status_;
  if (bytes < 0) return Status(INVALID_ARGUMENT, "attempted negative write");
  status_ = DoWrite(bytes, data);
  if (status_.ok()) size_ += bytes;
  return status_;
}

Status DataWriter::Write(DataReader* reader, int64_t max) {
  if (!status_.ok()) return status_;
  if (!reader->done()) {
    int64_t remaining = max < 0 ? INT64_MAX : max;
    if (reader->total_length() >= 0 && reader->offset() >= 0) {
      remaining = std::min(remaining, reader->total_length() - reader->offset());
    }
    char buffer[kCopyChunk];
    while (remaining > 0 && !reader->done()) {
      int64_t got = reader->ReadToBuffer(std::min(remaining, kCopyChunk), buffer);
      if (got > 0 && !Write(got, buffer).ok()) break;
      remaining -= got;
    }
  }
  if (reader->error()) status_ = reader->status();
  return status_;
}

Status DataWriter::End() {
  status_ = DoEnd();
  return status_;
}

Status DataWriter::Clear() {
  size_ = 0;
  status_ = DoClear();
  return status_;
}

std::unique_ptr<DataReader> DataWriter::NewDataReader(ReaderDeleter deleter) {
  if (!status_.ok()) {
    BASE_LOG(ERROR) << "Error from bad writer";
    return NewInvalidDataReader(status_, std::move(deleter));
  }
  return DoNewDataReader(std::move(deleter));
}

std::unique_ptr<DataWriter> NewStringDataWriter(std::string* target) {
  return std::make_unique<StringDataWriter>(target);
}

std::unique_ptr<DataWriter> NewStringDataWriter() { return std::make_unique<StringDataWriter>(); }

}  // namespace sparrin::client
