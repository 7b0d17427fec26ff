#include "client/common/disk_content_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "client/base/logging.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "common/disk_content_cache";

int64_t FileSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

// An entry's file name is its id, a positive number.
bool EntryId(const char* name, int64_t* id) {
  if (name[0] < '1' || name[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(name, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *id = value;
  return true;
}

// Up to `length` bytes from `offset`, fewer at the end of the file.
Status ReadAt(int fd, int64_t offset, int64_t length, DataBuffer* buffer) {
  if (fd < 0 || offset < 0 || length < 0) return INVALID_ARGUMENT;
  struct stat info {};
  if (fstat(fd, &info) != 0) return GENERIC_ERROR;
  const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(info.st_size) - offset);
  buffer->Resize(std::min(length, available));
  int64_t done = 0;
  while (done < buffer->size()) {
    const ssize_t got = pread(fd, buffer->data() + done, buffer->size() - done, offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return GENERIC_ERROR;
    if (got == 0) break;
    done += got;
  }
  buffer->Resize(done);
  return SUCCESS;
}

}  // namespace

std::shared_ptr<DiskContentCache> DiskContentCache::Create(std::string folder,
                                                           int64_t capacity_bytes) {
  return std::make_shared<DiskContentCache>(std::move(folder), capacity_bytes);
}

DiskContentCache::DiskContentCache(std::string folder, int64_t capacity_bytes)
    : folder_(std::move(folder)), capacity_bytes_(capacity_bytes) {}

DiskContentCache::~DiskContentCache() {
  for (auto& entry : handles_) close(entry.second.fd);
}

std::string DiskContentCache::EntryPath(int64_t id) const {
  return folder_ + "/" + std::to_string(id);
}

void DiskContentCache::Post(std::function<void()> work) {
  std::shared_ptr<TaskRunner> runner;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    runner = blocking_runner_;
  }
  if (!runner) {
    work();
    return;
  }
  static const Location site("Post", kLogPath, __LINE__);
  runner->PostTask(site, [self = shared_from_this(), work = std::move(work)] { work(); });
}

void DiskContentCache::Initialize(const options::ContentCacheOptions& /*options*/,
                                  std::shared_ptr<TaskRunner> /*task_runner*/,
                                  std::shared_ptr<TaskRunner> blocking_runner, SizeCallback done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    blocking_runner_ = std::move(blocking_runner);
  }
  Post([this, done = std::move(done)] {
    if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "Initialize", __LINE__,
                       "Cannot make the content cache folder %s", folder_.c_str());
      return done(GENERIC_ERROR, 0);
    }
    int64_t entries = 0;
    DIR* dir = opendir(folder_.c_str());
    if (dir == nullptr) return done(GENERIC_ERROR, 0);
    int64_t id = 0;
    while (dirent* entry = readdir(dir)) entries += EntryId(entry->d_name, &id);
    closedir(dir);
    done(SUCCESS, entries);
  });
}

void DiskContentCache::Open(int64_t id, bool writable, HandleCallback done) {
  if (id <= 0) return done(INVALID_ARGUMENT, 0);
  Post([this, id, writable, done = std::move(done)] {
    const int fd = writable ? open(EntryPath(id).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                            : open(EntryPath(id).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return done(errno == ENOENT ? UNAVAILABLE_RESOURCE : GENERIC_ERROR, 0);
    Handle handle = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handle = next_handle_++;
      handles_[handle] = OpenHandle{id, fd, writable, {}};
    }
    done(SUCCESS, handle);
  });
}

void DiskContentCache::OpenForWrite(int64_t id, HandleCallback done) {
  Open(id, true, std::move(done));
}

void DiskContentCache::OpenForRead(int64_t id, int32_t /*mode*/, HandleCallback done) {
  Open(id, false, std::move(done));
}

void DiskContentCache::CloseReader(Handle handle, StatusCallback done) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = handles_.find(handle);
    if (found != handles_.end()) {
      fd = found->second.fd;
      handles_.erase(found);
    }
  }
  if (fd < 0) return done(INVALID_ARGUMENT);
  Post([fd, done = std::move(done)] { done(close(fd) == 0 ? SUCCESS : GENERIC_ERROR); });
}

void DiskContentCache::SetProgressObserver(Handle handle, ProgressObserver observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(handle);
  if (found != handles_.end()) found->second.observer = std::move(observer);
}

int DiskContentCache::Descriptor(Handle handle, bool* writable, ProgressObserver* observer) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(handle);
  if (found == handles_.end()) return -1;
  if (writable != nullptr) *writable = found->second.writable;
  if (observer != nullptr) *observer = found->second.observer;
  return found->second.fd;
}

void DiskContentCache::Read(int64_t offset, int64_t length, bool /*flag*/, Handle handle,
                            ReadCallback done) {
  Post([this, offset, length, handle, done = std::move(done)] {
    ProgressObserver observer;
    const int fd = Descriptor(handle, nullptr, &observer);
    DataBuffer buffer;
    const Status status = fd < 0 ? INVALID_ARGUMENT : ReadAt(fd, offset, length, &buffer);
    if (observer) observer(status, offset, buffer.size());
    done(status, std::move(buffer));
  });
}

void DiskContentCache::Write(DataBufferList chunks, int64_t offset, Handle handle,
                             StatusCallback done) {
  auto held = std::make_shared<DataBufferList>(std::move(chunks));
  Post([this, held, offset, handle, done = std::move(done)] {
    bool writable = false;
    const int fd = Descriptor(handle, &writable, nullptr);
    if (fd < 0 || !writable || offset < 0) return done(INVALID_ARGUMENT);
    int64_t at = offset;
    for (const DataBuffer& chunk : held->chunks()) {
      int64_t written = 0;
      while (written < chunk.size()) {
        const ssize_t put =
            pwrite(fd, chunk.data() + written, chunk.size() - written, at + written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return done(GENERIC_ERROR);
        written += put;
      }
      at += chunk.size();
    }
    done(SUCCESS);
  });
}

void DiskContentCache::Truncate(int64_t length, Handle handle, StatusCallback done) {
  Post([this, length, handle, done = std::move(done)] {
    bool writable = false;
    const int fd = Descriptor(handle, &writable, nullptr);
    if (fd < 0 || !writable || length < 0) return done(INVALID_ARGUMENT);
    done(ftruncate(fd, length) == 0 ? SUCCESS : GENERIC_ERROR);
  });
}

void DiskContentCache::ReadStream(ContentInputStream* input, int64_t offset, int64_t length,
                                  bool flag, ReadCallback done) {
  auto* reader = dynamic_cast<ReaderStream*>(input);
  if (reader == nullptr) return done(INVALID_ARGUMENT, DataBuffer());
  Read(offset, length, flag, reader->handle(), std::move(done));
}

void DiskContentCache::GetStreamSize(ContentInputStream* input, SizeCallback done) {
  auto* reader = dynamic_cast<ReaderStream*>(input);
  if (reader == nullptr) return done(INVALID_ARGUMENT, -1);
  const Handle handle = reader->handle();
  Post([this, handle, done = std::move(done)] {
    const int fd = Descriptor(handle, nullptr, nullptr);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) return done(UNAVAILABLE_RESOURCE, -1);
    done(SUCCESS, static_cast<int64_t>(info.st_size));
  });
}

void DiskContentCache::NotifyPendingWrite(int64_t /*id*/) {}

void DiskContentCache::IncrementDirtyCount(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++dirty_[id];
}

void DiskContentCache::DecrementDirtyCount(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = dirty_.find(id);
  if (found != dirty_.end() && --found->second <= 0) dirty_.erase(found);
}

bool DiskContentCache::HasDirtyCount(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return dirty_.count(id) != 0;
}

bool DiskContentCache::CanEvict(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return dirty_.count(id) == 0 && locked_.count(id) == 0;
}

void DiskContentCache::Lock(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  locked_.insert(id);
}

void DiskContentCache::Unlock(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  locked_.erase(id);
}

bool DiskContentCache::IsLocked(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return locked_.count(id) != 0;
}

void DiskContentCache::Remove(const std::unordered_set<int64_t>& ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int64_t id : ids) {
    if (id <= 0) continue;
    unlink(EntryPath(id).c_str());
    dirty_.erase(id);
    locked_.erase(id);
  }
}

int64_t DiskContentCache::GetCapacity() { return capacity_bytes_; }

int64_t DiskContentCache::GetUsedSize() {
  int64_t used = 0;
  DIR* dir = opendir(folder_.c_str());
  if (dir == nullptr) return 0;
  int64_t id = 0;
  while (dirent* entry = readdir(dir)) {
    if (EntryId(entry->d_name, &id)) used += std::max<int64_t>(0, FileSize(EntryPath(id)));
  }
  closedir(dir);
  return used;
}

void DiskContentCache::GetMaxId(SizeCallback done) {
  Post([this, done = std::move(done)] {
    DIR* dir = opendir(folder_.c_str());
    if (dir == nullptr) return done(UNAVAILABLE_RESOURCE, 0);
    int64_t largest = 0;
    int64_t id = 0;
    while (dirent* entry = readdir(dir)) {
      if (EntryId(entry->d_name, &id)) largest = std::max(largest, id);
    }
    closedir(dir);
    done(SUCCESS, largest);
  });
}

int64_t DiskContentCache::GetSize(int64_t id) {
  return std::max<int64_t>(0, FileSize(EntryPath(id)));
}

int64_t DiskContentCache::GetCachedSize(int64_t id) { return GetSize(id); }

void DiskContentCache::GetCachedLengthAt(int64_t id, int64_t offset, bool /*flag*/,
                                         SizeCallback done) {
  Post([this, id, offset, done = std::move(done)] {
    const int64_t size = FileSize(EntryPath(id));
    if (size < 0) return done(UNAVAILABLE_RESOURCE, 0);
    done(SUCCESS, std::max<int64_t>(0, size - std::max<int64_t>(0, offset)));
  });
}

bool DiskContentCache::IsCached(int64_t id) { return FileSize(EntryPath(id)) >= 0; }

std::string DiskContentCache::GetDiagnostics(int64_t id) {
  const int64_t size = FileSize(EntryPath(id));
  return "entry " + std::to_string(id) +
         (size >= 0 ? " present, " + std::to_string(size) + " bytes" : " absent");
}

}  // namespace brannic
