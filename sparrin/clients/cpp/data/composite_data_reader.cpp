/*
 * Joins several readers into one by keeping the index of the current part and the absolute offset
 * at which each part starts. Reads drain the current part and move to the next one, and seeks find
 * the part that holds the position and pass it the relative offset. Starts that depend on a part
 * of unknown length stay -1 until a read or a seek finds the end of that part. The base class
 * keeps the composite's own offset, which has to agree with these starts.
 */
#include "sparrin/clients/cpp/data/composite_data_reader.h"

#include <utility>

#include "syncbase/base_logging.h"

namespace sparrin::client {
namespace {

class CompositeDataReader : public DataReader {
 public:
  CompositeDataReader(std::vector<DataReader*> parts, ReaderDeleter deleter)
      : DataReader(std::move(deleter)), readers_(std::move(parts)) {
    start_offset_.reserve(readers_.size());
    int64_t start = 0;
    for (DataReader* part : readers_) {
      start_offset_.push_back(start);
      all_seekable_ = all_seekable_ && part->seekable();
      // One unknown length makes the later starts unknown too: lengths 5, unknown and 3 give
      // starts 0, 5 and -1, and no total length.
      if (start >= 0 && part->total_length() >= 0) {
        start += part->total_length();
      } else {
        start = -1;
      }
    }
    if (start >= 0) set_total_length(start);
  }

  bool seekable() const override { return all_seekable_; }

  // The absolute offset at which each part begins; -1 while unknown.
  const std::vector<int64_t>& start_offsets() const { return start_offset_; }

 protected:
  int64_t DoReadToBuffer(int64_t max, char* buffer) override {
    int64_t read = 0;
    while (reader_index_ < readers_.size() && read < max) {
      DataReader* part = readers_[reader_index_];
      read += part->ReadToBuffer(max - read, buffer + read);
      // The part's status is handed on with the bytes read so far. A negative count would make the
      // base class replace it with a general error.
      if (part->error()) {
        set_status(part->status());
        return read;
      }
      // A part that is not done has filled the buffer, so there is no room left to go on to the
      // next one.
      if (!part->done()) return read;
      if (reader_index_ + 1 == readers_.size()) break;
      // The base class adds `read` to offset() after this method returns, so the sum is the
      // position where the current part ended.
      if (!CheckNextStart(offset() + read)) return read;
      ++reader_index_;
    }
    if (!readers_.empty() && reader_index_ + 1 >= readers_.size()) {
      // The end of the last part is the end of the whole.
      set_done(readers_.back()->done());
    }
    return read;
  }

  int64_t DoSetOffset(int64_t position) override {
    if (readers_.empty()) return 0;
    // The test is against the start of the current part, not the current offset, so a step back
    // inside this part also goes through SeekForward.
    if (start_offset_[reader_index_] >= 0 && position >= start_offset_[reader_index_]) {
      return SeekForward(position);
    }
    return SeekBackward(position);
  }

 private:
  // The part after the current one must start where the current one ended.
  bool CheckNextStart(int64_t end) {
    int64_t& next = start_offset_[reader_index_ + 1];
    if (next < 0) {
      next = end;
      return true;
    }
    if (next == end) return true;
    set_status(
        Status(INTERNAL, "Start offset of next reader doesn't match next offset to read from"));
    BASE_LOG(WARNING) << "Reader " << reader_index_ << " next offset: " << end
                      << ", expected: " << next;
    for (size_t i = 0; i < start_offset_.size(); ++i) {
      BASE_LOG(WARNING) << "  Reader " << i << ", offset" << start_offset_[i];
    }
    return false;
  }

  int64_t SeekForward(int64_t position) {
    for (; reader_index_ < readers_.size(); ++reader_index_) {
      size_t next = reader_index_ + 1;
      bool last = next == readers_.size();
      // A position equal to the next start stays with this part, at its end; the next read finds
      // it done and moves on.
      if (!last && start_offset_[next] >= 0 && start_offset_[next] < position) continue;
      DataReader* part = readers_[reader_index_];
      int64_t relative = position - start_offset_[reader_index_];
      BASE_CHECK(0 <= relative);
      int64_t reached = part->SetOffset(relative);
      if (part->error()) {
        set_status(part->status());
        return -1;
      }
      // Stopping short means the part ended there, which gives the next start. If a part of
      // unknown length holds 5 bytes, a seek to 7 reaches 5, records 5 as the next start and asks
      // the next part for offset 2.
      if (reached == relative || last) return start_offset_[reader_index_] + reached;
      start_offset_[next] = start_offset_[reader_index_] + reached;
    }
    return -1;
  }

  int64_t SeekBackward(int64_t position) {
    while (reader_index_ > 0 &&
           (start_offset_[reader_index_] < 0 || position < start_offset_[reader_index_])) {
      DataReader* part = readers_[reader_index_];
      // Parts left behind are rewound, because a later read that comes to them again expects their
      // first byte.
      part->SetOffset(0);
      if (part->error()) {
        set_status(part->status());
        return -1;
      }
      --reader_index_;
    }
    BASE_CHECK(0 <= start_offset_[reader_index_]);
    int64_t relative = position - start_offset_[reader_index_];
    BASE_LOG(INFO) << "REL_OFFSET=" << relative;
    DataReader* part = readers_[reader_index_];
    int64_t reached = part->SetOffset(relative);
    // This goes before set_status, which marks the reader done again if the part failed.
    set_done(false);
    set_status(part->status());
    return reached < 0 ? -1 : reached + start_offset_[reader_index_];
  }

  std::vector<DataReader*> readers_;
  std::vector<int64_t> start_offset_;
  size_t reader_index_ = 0;
  bool all_seekable_ = true;
};

}  // namespace

std::unique_ptr<DataReader> NewCompositeDataReader(std::vector<DataReader*> parts,
                                                   ReaderDeleter deleter) {
  return std::make_unique<CompositeDataReader>(std::move(parts), std::move(deleter));
}

ReaderDeleter NewReadersDeleter(std::vector<std::unique_ptr<DataReader>> readers) {
  // The shared pointer lets the closure be copied, which a captured vector of unique_ptr would not
  // allow.
  auto owned = std::make_shared<std::vector<std::unique_ptr<DataReader>>>(std::move(readers));
  return [owned]() mutable { owned.reset(); };
}

}  // namespace sparrin::client
