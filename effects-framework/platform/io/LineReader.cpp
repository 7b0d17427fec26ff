/*
 * Splits a stream into lines and reads whole streams into strings. readNextLine scans the current
 * buffer and, when no newline is left, has refill move the unfinished line to the front of the
 * other buffer behind which new data was read.
 */
#include "effects-framework/platform/io/LineReader.h"

#include <cstring>
#include <stdexcept>

#include "effects-framework/common/InvariantException.h"

namespace plimo::platform {

LineReader::LineReader(IInputStream& stream, uint32_t bufferSize)
    : stream_(stream),
      buffers_{std::vector<char>(bufferSize + 1), std::vector<char>(bufferSize + 1)},
      bufferSize_(bufferSize) {
  refill(0);
}

void LineReader::refill(uint32_t keepFrom) {
  // After a last line without newline the line start lies past the data: nothing to keep.
  const uint32_t kept = keepFrom < dataEnd_ ? dataEnd_ - keepFrom : 0;
  // A full buffer without a newline cannot grow: with size 8, seven characters fit and eight
  // throw, even if the newline would come next.
  if (kept >= bufferSize_) throw std::runtime_error("Line too long for buffer");
  const int other = 1 - current_;
  lastRead_ = stream_.read(buffers_[other].data() + kept, bufferSize_ - kept);
  // At the end of the stream the buffers are not switched, so the caller can still finish the last
  // line in place.
  if (lastRead_ == 0) return;
  std::memcpy(buffers_[other].data(), buffers_[current_].data() + keepFrom, kept);
  current_ = other;
  dataEnd_ = kept + lastRead_;
}

const char* LineReader::readNextLine() {
  for (;;) {
    char* buffer = buffers_[current_].data();
    for (; scanPos_ < dataEnd_; ++scanPos_) {
      if (buffer[scanPos_] != '\n') continue;
      buffer[scanPos_] = '\0';
      const char* line = buffer + lineStart_;
      lineStart_ = ++scanPos_;
      return line;
    }
    refill(lineStart_);
    if (lastRead_ != 0) {
      // The kept bytes now start at 0, so scanning resumes behind them instead of searching them
      // again.
      scanPos_ -= lineStart_;
      lineStart_ = 0;
      continue;
    }
    if (lineStart_ < scanPos_) {
      // May write at index bufferSize_, hence the extra byte in each buffer.
      buffer[scanPos_] = '\0';
      const char* line = buffer + lineStart_;
      lineStart_ = ++scanPos_;
      return line;
    }
    return nullptr;
  }
}

std::string readAll(IInputStream& stream) {
  const uint32_t size = stream.size();
  std::string bytes(size, '\0');
  if (size != 0 && stream.read(bytes.data(), size) != size) {
    throw InvariantException("Couldn't read all of stream data");
  }
  return bytes;
}

}  // namespace plimo::platform
