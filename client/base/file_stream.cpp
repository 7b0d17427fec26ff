#include "client/base/file_stream.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>

#include "client/base/file_stream_posix.h"
#include "client/base/logging.h"

namespace brannic {

namespace {

constexpr char kLogPath[] = "client/base/file_stream";
constexpr int64_t kDefaultOpenFileLimit = 256;

std::atomic<int64_t> open_streams{0};

// Three quarters of the soft descriptor limit, read once per process.
int64_t OpenFileLimit() {
  static const int64_t limit = [] {
    rlimit limits{};
    if (getrlimit(RLIMIT_NOFILE, &limits) != 0) return kDefaultOpenFileLimit;
    if (limits.rlim_cur == RLIM_INFINITY || limits.rlim_cur > INT64_MAX / 4) return INT64_MAX;
    return static_cast<int64_t>(static_cast<double>(limits.rlim_cur) * 0.75);
  }();
  return limit;
}

// A stream failure never reads as success or as a generic error.
Status StreamFailure(Status status) {
  return status == SUCCESS || status == GENERIC_ERROR ? kStreamIoError : status;
}

// A failed call without errno (a short write) still failed.
Status FailureOf(int error) {
  Status status = ErrnoToStatus(error);
  return status == SUCCESS ? GENERIC_ERROR : status;
}

}  // namespace

FileStream::FileStream(std::string path) : path_(std::move(path)) {}

FileStream::~FileStream() { Close(); }

Status FileStream::Open(int32_t mode) {
  // Opening an open stream starts over: the old descriptor and its place in the budget go first.
  if (is_open()) {
    if (Status closed = Close(); closed != SUCCESS) return closed;
  }
  if (open_streams.load() >= OpenFileLimit()) return TOO_MANY_OPEN_FILES;
  int flags = mode == kReadOnly ? O_RDONLY : O_RDWR | O_CREAT;
  // Exclusive creation in one call, so a file made meanwhile by someone else is never opened.
  if (mode == kReadWriteCreate) flags |= O_EXCL;
  int descriptor = posix::Open(path_, flags);
  if (descriptor < 0) {
    int error = errno;
    if (error == ENOENT) return UNAVAILABLE_RESOURCE;
    if (error == EEXIST) return FILE_EXISTS;
    return StreamFailure(ErrnoToStatus(error));
  }
  open_path_ = path_;
  descriptor_ = descriptor;
  open_streams.fetch_add(1);
  return SUCCESS;
}

Status FileStream::Write(const DataBufferList& buffers, int64_t offset) {
  if (int error = posix::SetFilePosition(descriptor_, offset, open_path_); error != 0) {
    return StreamFailure(ErrnoToStatus(error));
  }
  for (const DataBuffer& chunk : buffers.chunks()) {
    int error = 0;
    if (posix::Write(descriptor_, chunk.data(), chunk.size(), open_path_, &error)) continue;
    Status status = FailureOf(error);
    BRANNIC_LOG(ERROR, "Could not write %lld bytes to file %s: %s",
                static_cast<long long>(chunk.size()), path_.c_str(), Status_Name(status).c_str());
    return StreamFailure(status);
  }
  return SUCCESS;
}

Status FileStream::Close() {
  if (descriptor_ < 0) return SUCCESS;
  open_streams.fetch_sub(1);
  int descriptor = descriptor_;
  descriptor_ = -1;
  int error = posix::Close(descriptor, open_path_);
  if (error == 0) return SUCCESS;
  Status status = FailureOf(error);
  BRANNIC_LOG(ERROR, "Failed to close file %s: %s", path_.c_str(), Status_Name(status).c_str());
  return StreamFailure(status);
}

}  // namespace brannic
