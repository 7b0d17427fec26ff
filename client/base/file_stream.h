// File access of the content cache and database recovery, reporting a Status instead of errno:
// FileStream (with a process-wide budget of open streams that keeps a quarter of the descriptors
// free for the database, sockets and the platform) and the file-system helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/proto/status.pb.h"

namespace brannic {

// Statuses without a name in the status table.
constexpr Status kStreamIoError = static_cast<Status>(37);
constexpr Status kNoSpaceLeft = static_cast<Status>(38);

FILESYNC_EXPORT Status ErrnoToStatus(int error);
// The system's message for `error`, or the empty string.
FILESYNC_EXPORT std::string ErrnoToString(int error);

class FILESYNC_EXPORT FileStream {
 public:
  enum Mode : int32_t {
    kReadOnly = 0,
    kReadWrite = 1,        // created when missing
    kReadWriteCreate = 2,  // the file must not exist yet
  };

  explicit FileStream(std::string path);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // An open stream is closed first, so its descriptor and budget place are never lost.
  Status Open(int32_t mode);
  // Writes every chunk, front to back, from `offset`; the list is not consumed.
  Status Write(const DataBufferList& buffers, int64_t offset);
  Status Close();

  bool is_open() const { return descriptor_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string open_path_;
  int descriptor_ = -1;
};

struct FILESYNC_EXPORT FileInfo {
  enum Kind : int32_t { kRegular = 0, kDirectory = 1, kOther = 2 };

  std::string path;
  int32_t kind = kOther;
  int64_t size = 0;
  int64_t last_access_msec = 0;
  int64_t last_modification_msec = 0;
};

// Each returns SUCCESS or the mapped errno of the failed call.
FILESYNC_EXPORT Status MakeDirectory(const std::string& path);
// Keeps the content of an existing file.
FILESYNC_EXPORT Status CreateEmptyFile(const std::string& path);
FILESYNC_EXPORT Status DeleteFile(const std::string& path);
FILESYNC_EXPORT Status RenameFile(const std::string& from, const std::string& to);
FILESYNC_EXPORT Status GetFileInfo(const std::string& path, FileInfo* info);
// directory + "/" + name, without normalisation.
FILESYNC_EXPORT std::string JoinPath(const std::string& directory, const std::string& name);
FILESYNC_EXPORT FILE* OpenCFile(const std::string& path, const char* mode);

}  // namespace brannic
