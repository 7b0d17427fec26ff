#include "client/base/file_stream_posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/base/file_stream.h"
#include "client/base/logging.h"

namespace brannic {

namespace {

constexpr char kLogPath[] = "client/base/file_stream_posix";
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirectoryMode = 0700;

Status StatusOf(int result) { return result == 0 ? SUCCESS : ErrnoToStatus(errno); }

}  // namespace

Status ErrnoToStatus(int error) {
  switch (error) {
    case 0:
      return SUCCESS;
    case EPERM:
      return PERMISSION_DENIED;
    case ENOENT:
      return UNAVAILABLE_RESOURCE;
    case EEXIST:
      return FILE_EXISTS;
    case EINVAL:
      return INVALID_ARGUMENT;
    case EMFILE:
      return TOO_MANY_OPEN_FILES;
    case ENOSPC:
      return kNoSpaceLeft;
    case ENODATA:
      return MISSING_ATTRIBUTE;
    case EOPNOTSUPP:
      return UNSUPPORTED;
    case ECANCELED:
      return CANCELLED;
    default:
      return GENERIC_ERROR;
  }
}

std::string ErrnoToString(int error) {
  char buffer[1024];
  const char* message = strerror_r(error, buffer, sizeof buffer);
  return message == nullptr ? std::string() : std::string(message).substr(0, sizeof buffer - 1);
}

namespace posix {

int Open(const std::string& path, int flags) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC, kFileMode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0 && errno != ENOENT && errno != EEXIST) {
    int error = errno;
    BRANNIC_LOG(ERROR, "Could not open file %s: %s", path.c_str(), ErrnoToString(error).c_str());
    errno = error;
  }
  return descriptor;
}

static_assert(sizeof(off_t) == sizeof(int64_t), "file positions must be 64-bit on every target");

int SetFilePosition(int descriptor, int64_t offset, const std::string& path) {
  if (::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) >= 0) return 0;
  int error = errno;
  BRANNIC_LOG(ERROR, "Could not seek to offset %lld in file %s: %s", static_cast<long long>(offset),
              path.c_str(), ErrnoToString(error).c_str());
  return error;
}

bool Write(int descriptor, const uint8_t* data, int64_t size, const std::string& path, int* error) {
  ssize_t written = -1;
  errno = 0;
  if (size >= 0 && static_cast<uint64_t>(size) <= UINT32_MAX) {
    do {
      written = ::write(descriptor, data, static_cast<size_t>(size));
    } while (written < 0 && errno == EINTR);
  }
  if (written == size) return true;
  *error = written < 0 ? errno : 0;
  BRANNIC_LOG(ERROR, "Could not write %lld bytes to file %s: %s", static_cast<long long>(size),
              path.c_str(), ErrnoToString(*error).c_str());
  return false;
}

int Close(int descriptor, const std::string& path) {
  if (::close(descriptor) == 0) return 0;
  int error = errno;
  BRANNIC_LOG(ERROR, "Failed to close file %s: %s", path.c_str(), ErrnoToString(error).c_str());
  return error;
}

}  // namespace posix

Status MakeDirectory(const std::string& path) {
  return StatusOf(::mkdir(path.c_str(), kDirectoryMode));
}

Status CreateEmptyFile(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kFileMode);
  if (descriptor < 0) return ErrnoToStatus(errno);
  return StatusOf(::close(descriptor));
}

Status DeleteFile(const std::string& path) { return StatusOf(::unlink(path.c_str())); }

Status RenameFile(const std::string& from, const std::string& to) {
  return StatusOf(::rename(from.c_str(), to.c_str()));
}

Status GetFileInfo(const std::string& path, FileInfo* info) {
  info->path = path;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return ErrnoToStatus(errno);
  if (S_ISREG(status.st_mode)) {
    info->kind = FileInfo::kRegular;
    info->size = status.st_size;
  } else {
    info->kind = S_ISDIR(status.st_mode) ? FileInfo::kDirectory : FileInfo::kOther;
    info->size = 0;
  }
  info->last_access_msec = static_cast<int64_t>(status.st_atime) * 1000;
  info->last_modification_msec = static_cast<int64_t>(status.st_mtime) * 1000;
  return SUCCESS;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  return directory + "/" + name;
}

FILE* OpenCFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace brannic
