#include "client/sync/download_reach.h"

#include <algorithm>

#include "client/base/chunk_callback.h"

namespace brannic {

void DownloadReach::NoteHeadersAfterBody() {
  headers_after_body_.store(true);
  code_after_body_.store(true);
}

void DownloadReach::NoteReadAhead(int64_t bytes) {
  if (bytes > 0) read_ahead_.store(bytes);
}

int64_t DownloadReach::RangeLength(int64_t offset, int64_t needed, int64_t size) const {
  return Length(offset, needed, size, code_after_body(), headers_after_body());
}

int64_t DownloadReach::RangeLengthOnceHeadersCameLate(int64_t offset, int64_t needed,
                                                      int64_t size) const {
  return Length(offset, needed, size, true, true);
}

int64_t DownloadReach::Length(int64_t offset, int64_t needed, int64_t size, bool code_after_body,
                              bool headers_after_body) const {
  const int64_t to_end = size - offset;
  if (!code_after_body) return to_end;
  // Each is cut to what is left of the revision first, so their sum cannot overflow.
  const int64_t ahead = std::min(read_ahead_.load(), to_end);
  const int64_t length = std::min(to_end, std::min(needed, to_end) + ahead);
  // From the start, a body taken as a whole file's is placed as a 206's would be.
  if (offset > 0 && headers_after_body) return std::min(length, kMostBytesHeldForTheirCode);
  return length;
}

}  // namespace brannic
