#include "testing/filesync/file_content_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace brannic::testing {
namespace {

const std::string* PathOf(ContentInputStream* input) {
  auto* file = dynamic_cast<FileInputStream*>(input);
  return file != nullptr ? &file->path() : nullptr;
}

}  // namespace

FileContentCache::FileContentCache()
    : thread_(std::make_unique<Thread>("content cache", nullptr)) {}

FileContentCache::~FileContentCache() { thread_->Stop(); }

void FileContentCache::FailReadsFrom(int64_t offset, Status status) {
  fail_status_ = status;
  fail_from_ = offset;
}

void FileContentCache::ReadStream(ContentInputStream* input, int64_t offset, int64_t length,
                                  bool, ReadCallback callback) {
  const std::string* path = PathOf(input);
  std::string file = path != nullptr ? *path : std::string();
  thread_->PostTask(Location("ReadStream", "file_content_cache", 0),
                    [this, file, offset, length, callback = std::move(callback)] {
                      ++reads_;
                      int64_t fail_from = fail_from_.load();
                      if (fail_from >= 0 && offset + length > fail_from) {
                        callback(static_cast<Status>(fail_status_.load()), DataBuffer());
                        return;
                      }
                      int fd = file.empty() ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
                      if (fd < 0 || offset < 0 || length < 0) {
                        if (fd >= 0) close(fd);
                        callback(UNAVAILABLE_RESOURCE, DataBuffer());
                        return;
                      }
                      struct stat info {};
                      fstat(fd, &info);
                      int64_t available = std::max<int64_t>(0, info.st_size - offset);
                      DataBuffer buffer;
                      buffer.Resize(std::min(length, available));
                      int64_t done = 0;
                      while (done < buffer.size()) {
                        ssize_t got = pread(fd, buffer.data() + done, buffer.size() - done,
                                            offset + done);
                        if (got <= 0) break;
                        done += got;
                      }
                      close(fd);
                      buffer.Resize(done);
                      callback(SUCCESS, std::move(buffer));
                    });
}

void FileContentCache::GetStreamSize(ContentInputStream* input, SizeCallback callback) {
  const std::string* path = PathOf(input);
  std::string file = path != nullptr ? *path : std::string();
  thread_->PostTask(Location("GetStreamSize", "file_content_cache", 0),
                    [file, callback = std::move(callback)] {
                      struct stat info {};
                      if (file.empty() || stat(file.c_str(), &info) != 0) {
                        callback(UNAVAILABLE_RESOURCE, -1);
                        return;
                      }
                      callback(SUCCESS, static_cast<int64_t>(info.st_size));
                    });
}

}  // namespace brannic::testing
