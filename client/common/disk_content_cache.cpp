#include "client/common/disk_content_cache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "client/base/file_stream.h"
#include "client/base/logging.h"
#include "client/base/thread.h"
#include "client/common/held_ranges.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "common/disk_content_cache";
constexpr char kMarkSuffix[] = ".writing";
constexpr char kDiskThreadName[] = "Content Cache Disk IO";
// OpenForRead's mode of an upload's open.
constexpr int32_t kUploadMode = 1;
// Recorded bytes a write is about to change are kept in blocks of this size around them.
constexpr int64_t kKeptBlockBytes = int64_t{1} << 20;
// Room for the range a write may add to its entry's record.
constexpr int64_t kRecordSlackBytes = 64;

// A full disk or quota has its own answer; other failures are generic.
Status WriteError(int error) {
  return error == ENOSPC || error == EDQUOT ? kNoSpaceLeft : GENERIC_ERROR;
}

bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

// Whether `fd` is still the file at `path`: a mark unlinked and made again is another file.
bool IsFileAt(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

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

// A writer's mark is its entry's name and the mark suffix.
bool MarkId(const std::string& name, int64_t* id) {
  const size_t suffix = sizeof kMarkSuffix - 1;
  if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kMarkSuffix) != 0) {
    return false;
  }
  return EntryId(name.substr(0, name.size() - suffix).c_str(), id);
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

class DiskContentCache::File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() { close(fd_); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  const int fd_;
};

std::shared_ptr<DiskContentCache> DiskContentCache::Create(std::string folder,
                                                           int64_t capacity_bytes) {
  return std::make_shared<DiskContentCache>(std::move(folder), capacity_bytes);
}

DiskContentCache::DiskContentCache(std::string folder, int64_t capacity_bytes)
    : folder_(std::move(folder)), capacity_bytes_(capacity_bytes) {}

// Files still open close with their handles; their records name only what is held whole, so a
// cache started again on the folder finds every byte a close, a flush or a cut recorded.
DiskContentCache::~DiskContentCache() {
  for (const auto& [id, writing] : writing_) close(writing.lock_fd);
}

std::string DiskContentCache::EntryPath(int64_t id) const {
  return folder_ + "/" + std::to_string(id);
}

std::string DiskContentCache::MarkPath(int64_t id) const { return EntryPath(id) + kMarkSuffix; }

bool DiskContentCache::BeginWrite(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Writing& writing = writing_[id];
  if (writing.writers++ > 0) return true;
  int fd = -1;
  const auto fail = [&](int error) {
    if (fd >= 0) close(fd);
    writing_.erase(id);
    errno = error;
    return false;
  };
  // The entry's lock tells this live writer to another cache on the folder (its record is
  // replaced whole at each save, so it cannot carry the lock).
  fd = open(EntryPath(id).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(EBUSY);
  // A writer another cache lost left the recorded bytes it was changing beside the entry.
  RestoreBeforeImage(EntryPath(id), fd);
  // From here the record on disk names only bytes no write has touched since it was saved, or
  // bytes its before-image keeps: one of an older form, or none yet, is saved in the kept form
  // before the first write.
  bool kept = false;
  HeldRanges held = LoadHeldRanges(EntryPath(id), only_copy_.count(id) != 0, &kept);
  // Kept bytes that could not be put back are not the entry's: a start puts them back later.
  held.Drop(BeforeImageRanges(EntryPath(id)));
  if (!kept && !SaveHeldRanges(EntryPath(id), held, true)) return fail(errno);
  // The record that keeps what the writes hold has its room before their first byte.
  if (!ReserveHeldRecord(EntryPath(id))) return fail(errno);
  writing.lock_fd = fd;
  writing.room = 0;
  writing.kept.clear();
  writing.image = false;
  held_[id] = held;
  recorded_[id] = std::move(held);
  return true;
}

bool DiskContentCache::EndWrite(int64_t id, int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = writing_.find(id);
  if (found == writing_.end()) return true;
  // Each writer's close answers for what the entry holds, other writers still open or not.
  if (--found->second.writers > 0) return fd < 0 || RecordLocked(id, fd);
  const bool saved = RecordLocked(id, fd);
  const int error = errno;
  close(found->second.lock_fd);
  writing_.erase(found);
  recorded_.erase(id);
  errno = error;
  return saved;
}

bool DiskContentCache::BeforeChangeLocked(int64_t id, int fd, int64_t from, int64_t to) {
  auto recorded = recorded_.find(id);
  auto writing = writing_.find(id);
  if (recorded == recorded_.end() || writing == writing_.end() || from >= to) return true;
  // The record grows by a range at most; its room is taken before the bytes that need it.
  const int64_t needed = static_cast<int64_t>(HeldOf(id).Serialize(0).size()) + kRecordSlackBytes;
  if (needed > writing->second.room) {
    if (!ReserveHeldRecord(EntryPath(id), 2 * needed)) return false;
    writing->second.room = 2 * needed;
  }
  // Recorded bytes about to change are kept beside the entry first, a block around them at once
  // and once a block until the next record, so that a run of writes keeps each block once.
  for (int64_t block = from - from % kKeptBlockBytes; block < to; block += kKeptBlockBytes) {
    const int64_t end = block + kKeptBlockBytes;
    if (writing->second.kept.count(block) != 0 || !recorded->second.HoldsAny(block, end)) {
      continue;
    }
    if (!KeepBeforeImage(EntryPath(id), fd, block, end)) return false;
    writing->second.kept.insert(block);
    writing->second.image = true;
  }
  writing->second.changing.emplace(from, to);
  return true;
}

void DiskContentCache::EndChange(int64_t id, int64_t from, int64_t to) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto writing = writing_.find(id);
  if (writing == writing_.end()) return;
  auto change = writing->second.changing.find({from, to});
  if (change != writing->second.changing.end()) writing->second.changing.erase(change);
}

bool DiskContentCache::RecordLocked(int64_t id, int fd) {
  return RecordLocked(id, fd, HeldOf(id), -1);
}

bool DiskContentCache::RecordLocked(int64_t id, int fd, const HeldRanges& now, int64_t size) {
  auto recorded = recorded_.find(id);
  if (recorded == recorded_.end()) return true;
  auto writing = writing_.find(id);
  const bool kept = writing != writing_.end() && writing->second.image;
  // Bytes a write under way (on another thread of the runner) is changing are neither the old
  // ones nor its own yet: no record names them.
  HeldRanges held = now;
  if (writing != writing_.end()) {
    for (const auto& [from, to] : writing->second.changing) held.Drop(from, to);
  }
  if (held == recorded->second && size < 0 && !kept) return true;
  // The bytes are on disk before the record that names them, and it is in place before the
  // bytes kept for the one before it go.
  if (fdatasync(fd) != 0) return false;
  const bool save = !(held == recorded->second) || size >= 0;
  if (save) {
    if (!SaveHeldRanges(EntryPath(id), held, true, size)) return false;
    recorded->second = held;
    BeforeImageStep("record saved");
    // The save used the room up; a writer's next change takes it again before its bytes when it
    // cannot be taken now.
    if (writing != writing_.end() && !ReserveHeldRecord(EntryPath(id), writing->second.room)) {
      writing->second.room = -1;
    }
  }
  if (!kept) return true;
  // The same record as the image's keeps naming its bytes: the image goes for good before the
  // change counts as recorded.
  if (!DropBeforeImage(EntryPath(id), !save)) return false;
  writing->second.kept.clear();
  writing->second.image = false;
  return true;
}

HeldRanges& DiskContentCache::HeldOf(int64_t id) {
  auto found = held_.find(id);
  if (found != held_.end()) return found->second;
  return held_.emplace(id, LoadHeld(id)).first->second;
}

bool DiskContentCache::FileSeen::operator==(const FileSeen& other) const {
  return present == other.present && device == other.device && inode == other.inode &&
         size == other.size && modified_ns == other.modified_ns && changed_ns == other.changed_ns;
}

bool DiskContentCache::RecordSeen::operator==(const RecordSeen& other) const {
  return record == other.record && image == other.image;
}

DiskContentCache::FileSeen DiskContentCache::SeeFile(const std::string& path) {
  FileSeen seen;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return seen;
  seen.present = true;
  seen.device = static_cast<uint64_t>(info.st_dev);
  seen.inode = static_cast<uint64_t>(info.st_ino);
  seen.size = static_cast<int64_t>(info.st_size);
  seen.modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  seen.changed_ns = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return seen;
}

DiskContentCache::RecordSeen DiskContentCache::SeeRecord(const std::string& entry_path) {
  // A writer elsewhere grows the before-image before it changes recorded bytes.
  return {SeeFile(entry_path + kHeldRecordSuffix), SeeFile(entry_path + kBeforeImageSuffix)};
}

HeldRanges DiskContentCache::LoadHeld(int64_t id) {
  // Seen before it is read: a record replaced in between differs at the next look.
  seen_[id] = SeeRecord(EntryPath(id));
  HeldRanges held = LoadHeldRanges(EntryPath(id), only_copy_.count(id) != 0);
  // Bytes a writer elsewhere keeps before it changes them may be changing in the entry now.
  held.Drop(BeforeImageRanges(EntryPath(id)));
  return held;
}

HeldRanges& DiskContentCache::CurrentHeldLocked(int64_t id) {
  if (writing_.count(id) != 0) return HeldOf(id);
  auto found = held_.find(id);
  auto seen = seen_.find(id);
  if (found != held_.end() && seen != seen_.end() && seen->second == SeeRecord(EntryPath(id))) {
    return found->second;
  }
  return held_[id] = LoadHeld(id);
}

int64_t DiskContentCache::StillHeld(int64_t id, int64_t offset, int64_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A writer here locks the entry: no other cache changes it meanwhile.
  if (writing_.count(id) != 0) return length;
  return std::min(length, CurrentHeldLocked(id).LengthAt(offset));
}

int64_t DiskContentCache::DropDeadWriters(std::set<int64_t> entries,
                                          const std::set<int64_t>& marked) {
  bool dropped = false;
  for (int64_t partial : marked) {
    const int fd = open(MarkPath(partial).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    // A live writer, in this process or another on the folder, holds its mark's lock.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && IsFileAt(fd, MarkPath(partial))) {
      if (entries.erase(partial) != 0) unlink(EntryPath(partial).c_str());
      RemoveHeldRanges(EntryPath(partial));
      unlink(MarkPath(partial).c_str());
      dropped = true;
    }
    close(fd);
  }
  if (dropped) SyncFolder(folder_);
  return static_cast<int64_t>(entries.size());
}

void DiskContentCache::RestoreKept(const std::set<int64_t>& entries) {
  for (int64_t id : entries) {
    if (access((EntryPath(id) + kBeforeImageSuffix).c_str(), F_OK) != 0) continue;
    const int fd = open(EntryPath(id).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    // A live writer, in another cache on the folder, holds the entry's lock and its image.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && RestoreBeforeImage(EntryPath(id), fd)) {
      std::lock_guard<std::mutex> lock(mutex_);
      restored_.insert(id);
      held_.erase(id);
    }
    close(fd);
  }
}

// One thread for every disk cache of the process, never stopped: posted work keeps its cache
// alive, so no cache may own the thread its last task runs on. A child forked from the process
// has none of its parent's threads: it forgets the parent's, and its caches start one of their own.
std::shared_ptr<TaskRunner> DiskContentCache::CacheDiskThreadRunner() {
  static std::atomic<Thread*> shared{nullptr};
  static const bool forgotten_in_child =
      pthread_atfork(nullptr, nullptr, [] { shared.store(nullptr); }) == 0;
  (void)forgotten_in_child;
  Thread* thread = shared.load();
  if (thread == nullptr) {
    auto* made = new Thread(kDiskThreadName, nullptr);
    if (shared.compare_exchange_strong(thread, made)) {
      thread = made;
    } else {
      made->Stop();
      delete made;
    }
  }
  return thread->task_runner();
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
                                  std::shared_ptr<TaskRunner> task_runner,
                                  std::shared_ptr<TaskRunner> blocking_runner, SizeCallback done) {
  // The client's own runner is the one its transport may block while it reads an upload body
  // from here: the disk work then runs on a thread that nothing the client runs waits for.
  if (blocking_runner != nullptr && blocking_runner == task_runner) {
    blocking_runner = CacheDiskThreadRunner();
  }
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
    DIR* dir = opendir(folder_.c_str());
    if (dir == nullptr) return done(GENERIC_ERROR, 0);
    std::set<int64_t> entries;
    std::set<int64_t> marked;
    int64_t id = 0;
    while (dirent* entry = readdir(dir)) {
      if (EntryId(entry->d_name, &id)) entries.insert(id);
      if (MarkId(entry->d_name, &id)) marked.insert(id);
    }
    closedir(dir);
    RestoreKept(entries);
    done(SUCCESS, DropDeadWriters(std::move(entries), marked));
  });
}

void DiskContentCache::Open(int64_t id, bool writable, int32_t mode, HandleCallback done) {
  if (id <= 0) return done(INVALID_ARGUMENT, 0);
  Post([this, id, writable, mode, done = std::move(done)] {
    if (writable && !BeginWrite(id)) return done(WriteError(errno), 0);
    const int fd = writable ? open(EntryPath(id).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                            : open(EntryPath(id).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (writable) EndWrite(id, -1);
      return done(error == ENOENT ? UNAVAILABLE_RESOURCE : WriteError(error), 0);
    }
    auto file = std::make_shared<const File>(fd);
    Handle handle = 0;
    bool refused = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // What another cache on the folder recorded since is read again, unless this one writes
      // it (its first writer read the record).
      if (writing_.count(id) == 0) held_[id] = LoadHeld(id);
      // An upload sends the entry whole or not at all.
      refused = mode == kUploadMode && !WholeLocked(id, fd);
      if (!refused) {
        handle = next_handle_++;
        handles_[handle] = OpenHandle{id, std::move(file), writable, {}, {}};
      }
    }
    if (refused) return done(UNAVAILABLE_RESOURCE, 0);
    done(SUCCESS, handle);
  });
}

void DiskContentCache::OpenForWrite(int64_t id, HandleCallback done) {
  Open(id, true, 0, std::move(done));
}

void DiskContentCache::OpenForRead(int64_t id, int32_t mode, HandleCallback done) {
  Open(id, false, mode, std::move(done));
}

bool DiskContentCache::WholeLocked(int64_t id, int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && HeldOf(id).HoldsWhole(static_cast<int64_t>(info.st_size));
}

void DiskContentCache::Change(Handle handle, const std::function<void(HeldRanges*)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(handle);
  if (found != handles_.end()) change(&HeldOf(found->second.id));
}

void DiskContentCache::CloseReader(Handle handle, StatusCallback done) {
  OpenHandle closed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = handles_.find(handle);
    if (found != handles_.end()) {
      closed = std::move(found->second);
      handles_.erase(found);
    }
  }
  if (!closed.file) return done(INVALID_ARGUMENT);
  // Reads and writes still under way keep the file open; the last of them closes it.
  Post([this, closed = std::move(closed), done = std::move(done)]() mutable {
    Status status = SUCCESS;
    // A writer's close records what the entry holds; it answers well only once that record is on
    // disk.
    if (closed.writable && !EndWrite(closed.id, closed.file->fd())) status = WriteError(errno);
    closed.file.reset();
    done(status);
  });
}

void DiskContentCache::SetProgressObserver(Handle handle, ProgressObserver observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(handle);
  if (found != handles_.end()) found->second.observer = std::move(observer);
}

std::shared_ptr<const DiskContentCache::File> DiskContentCache::FileOf(Handle handle,
                                                                       bool* writable,
                                                                       ProgressObserver* observer,
                                                                       int64_t held_from,
                                                                       int64_t* held, int64_t* id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(handle);
  if (found == handles_.end()) return nullptr;
  if (id != nullptr) *id = found->second.id;
  if (writable != nullptr) *writable = found->second.writable;
  if (observer != nullptr) *observer = found->second.observer;
  if (held != nullptr) *held = HeldOf(found->second.id).LengthAt(held_from);
  return found->second.file;
}

void DiskContentCache::Read(int64_t offset, int64_t length, bool /*flag*/, Handle handle,
                            ReadCallback done) {
  Post([this, offset, length, handle, done = std::move(done)] {
    ProgressObserver observer;
    int64_t held = 0;
    int64_t id = 0;
    // Only what the entry holds from the offset on; a hole ends the read.
    const std::shared_ptr<const File> file = FileOf(handle, nullptr, &observer, offset, &held, &id);
    DataBuffer buffer;
    Status status =
        file ? ReadAt(file->fd(), offset, std::min(length, held), &buffer) : INVALID_ARGUMENT;
    // Bytes another cache changed while they were read are no longer named by its record.
    if (status == SUCCESS && buffer.size() > 0) {
      buffer.Resize(StillHeld(id, offset, buffer.size()));
    }
    if (observer) observer(status, offset, buffer.size());
    done(status, std::move(buffer));
  });
}

void DiskContentCache::Write(DataBufferList chunks, int64_t offset, Handle handle,
                             StatusCallback done) {
  WriteChunks(std::move(chunks), offset, handle, true, std::move(done));
}

void DiskContentCache::WriteUnconfirmed(DataBufferList chunks, int64_t offset, Handle handle,
                                        StatusCallback done) {
  WriteChunks(std::move(chunks), offset, handle, false, std::move(done));
}

void DiskContentCache::Confirm(Handle handle, StatusCallback done) {
  Post([this, handle, done = std::move(done)] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = handles_.find(handle);
      if (found == handles_.end() || !found->second.writable) return done(INVALID_ARGUMENT);
      HeldOf(found->second.id).Hold(found->second.unconfirmed);
      found->second.unconfirmed = HeldRanges();
      if (!RecordLocked(found->second.id, found->second.file->fd())) {
        return done(WriteError(errno));
      }
    }
    done(SUCCESS);
  });
}

bool DiskContentCache::BeforeChange(Handle handle, int64_t from, int64_t to) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(handle);
  return found == handles_.end() ||
         BeforeChangeLocked(found->second.id, found->second.file->fd(), from, to);
}

void DiskContentCache::Unconfirmed(Handle handle, const std::function<void(HeldRanges*)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(handle);
  if (found != handles_.end()) change(&found->second.unconfirmed);
}

void DiskContentCache::WriteChunks(DataBufferList chunks, int64_t offset, Handle handle,
                                   bool confirmed, StatusCallback done) {
  auto held = std::make_shared<DataBufferList>(std::move(chunks));
  Post([this, held, offset, handle, confirmed, done = std::move(done)] {
    bool writable = false;
    int64_t id = 0;
    const std::shared_ptr<const File> file = FileOf(handle, &writable, nullptr, 0, nullptr, &id);
    if (!file || !writable || offset < 0) return done(INVALID_ARGUMENT);
    const int fd = file->fd();
    const int64_t total = held->TotalSize();
    // The room is taken before a byte is written: a disk without it refuses the write whole and
    // the entry stays as it was. A file system that takes no reservation is written as it comes.
    if (total > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, total) != 0 &&
        (errno == ENOSPC || errno == EDQUOT)) {
      return done(kNoSpaceLeft);
    }
    if (!BeforeChange(handle, offset, offset + total)) return done(WriteError(errno));
    // Bytes that may yet prove not to be the content replace what the range held at once.
    if (!confirmed)
      Change(handle, [&](HeldRanges* ranges) { ranges->Drop(offset, offset + total); });
    int64_t at = offset;
    for (const DataBuffer& chunk : held->chunks()) {
      int64_t written = 0;
      while (written < chunk.size()) {
        const ssize_t put =
            pwrite(fd, chunk.data() + written, chunk.size() - written, at + written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
          // Whatever the range holds now is neither the old bytes nor the new ones.
          const int error = put < 0 ? errno : EIO;
          Change(handle, [&](HeldRanges* ranges) { ranges->Drop(offset, offset + total); });
          Unconfirmed(handle, [&](HeldRanges* ranges) { ranges->Drop(offset, offset + total); });
          EndChange(id, offset, offset + total);
          return done(WriteError(error));
        }
        written += put;
      }
      at += chunk.size();
      BeforeImageStep("entry changing");
    }
    if (confirmed) {
      Change(handle, [&](HeldRanges* ranges) { ranges->Hold(offset, at); });
      Unconfirmed(handle, [&](HeldRanges* ranges) { ranges->Drop(offset, at); });
    } else {
      Unconfirmed(handle, [&](HeldRanges* ranges) { ranges->Hold(offset, at); });
    }
    EndChange(id, offset, offset + total);
    done(SUCCESS);
  });
}

void DiskContentCache::Truncate(int64_t length, Handle handle, StatusCallback done) {
  Post([this, length, handle, done = std::move(done)] {
    bool writable = false;
    const std::shared_ptr<const File> file = FileOf(handle, &writable, nullptr);
    if (!file || !writable || length < 0) return done(INVALID_ARGUMENT);
    // A cut answers well once it is recorded. A shorter entry is recorded before it is cut, with a
    // before-image begun for that record, so a kill between leaves the record before it, its
    // bytes all there, or this one, and a start cuts what lies past its length; one made longer
    // holds new zeros only once it is recorded.
    Status status = SUCCESS;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = handles_.find(handle);
      struct stat info {};
      if (found == handles_.end()) {
        status = INVALID_ARGUMENT;
      } else if (fstat(file->fd(), &info) != 0) {
        status = GENERIC_ERROR;
      } else {
        const int64_t id = found->second.id;
        const int64_t size = static_cast<int64_t>(info.st_size);
        HeldRanges cut = HeldOf(id);
        cut.Resize(size, length);
        const bool shorter = length < size;
        // A disk too full for the image still takes the cut, which frees room: a kill before it
        // then leaves the entry longer than its record, which the client's start cuts.
        const auto begin_image = [&] {
          auto writing = writing_.find(id);
          if (writing != writing_.end() && BeginBeforeImage(EntryPath(id))) {
            writing->second.image = true;
          }
        };
        if (shorter && !RecordLocked(id, file->fd(), cut, length)) {
          status = WriteError(errno);
        } else {
          if (shorter) begin_image();
          if (ftruncate(file->fd(), length) != 0) {
            status = WriteError(errno);
          } else {
            HeldOf(id) = std::move(cut);
            found->second.unconfirmed.Drop(length, std::numeric_limits<int64_t>::max());
            if (!shorter && !RecordLocked(id, file->fd())) status = WriteError(errno);
          }
        }
      }
    }
    done(status);
  });
}

void DiskContentCache::ReadStream(ContentInputStream* input, int64_t offset, int64_t length,
                                  bool /*flag*/, ReadCallback done) {
  auto* reader = dynamic_cast<ReaderStream*>(input);
  if (reader == nullptr) return done(INVALID_ARGUMENT, DataBuffer());
  const Handle handle = reader->handle();
  Post([this, offset, length, handle, done = std::move(done)] {
    ProgressObserver observer;
    int64_t held = 0;
    int64_t id = 0;
    const std::shared_ptr<const File> file = FileOf(handle, nullptr, &observer, offset, &held, &id);
    struct stat info {};
    if (!file || fstat(file->fd(), &info) != 0) return done(INVALID_ARGUMENT, DataBuffer());
    // An upload body is sent only from bytes the entry holds, up to its end.
    const int64_t wanted =
        std::min(length, std::max<int64_t>(0, static_cast<int64_t>(info.st_size) - offset));
    if (held < wanted) {
      if (observer) observer(UNAVAILABLE_RESOURCE, offset, 0);
      return done(UNAVAILABLE_RESOURCE, DataBuffer());
    }
    DataBuffer buffer;
    Status status = ReadAt(file->fd(), offset, wanted, &buffer);
    if (status == SUCCESS && StillHeld(id, offset, buffer.size()) < buffer.size()) {
      status = UNAVAILABLE_RESOURCE;
      buffer = DataBuffer();
    }
    if (observer) observer(status, offset, buffer.size());
    done(status, std::move(buffer));
  });
}

void DiskContentCache::GetStreamSize(ContentInputStream* input, SizeCallback done) {
  auto* reader = dynamic_cast<ReaderStream*>(input);
  if (reader == nullptr) return done(INVALID_ARGUMENT, -1);
  const Handle handle = reader->handle();
  Post([this, handle, done = std::move(done)] {
    int64_t id = 0;
    const std::shared_ptr<const File> file = FileOf(handle, nullptr, nullptr, 0, nullptr, &id);
    struct stat info {};
    if (!file || fstat(file->fd(), &info) != 0) return done(UNAVAILABLE_RESOURCE, -1);
    // An upload's entry another cache began to change since it opened is sent no more.
    const int64_t size = static_cast<int64_t>(info.st_size);
    if (StillHeld(id, 0, size) < size) return done(UNAVAILABLE_RESOURCE, -1);
    done(SUCCESS, size);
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

void DiskContentCache::MarkOnlyCopy(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!only_copy_.insert(id).second) return;
  // Looked at again: without a writer, what is known of the entry is what its record says.
  if (writing_.count(id) == 0) held_.erase(id);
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
    RemoveHeldRanges(EntryPath(id));
    held_.erase(id);
    if (recorded_.count(id) != 0) recorded_[id] = HeldRanges();
    only_copy_.erase(id);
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

int64_t DiskContentCache::GetCachedSize(int64_t id) {
  const int64_t size = FileSize(EntryPath(id));
  if (size <= 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  return std::min(size, CurrentHeldLocked(id).LengthAt(0));
}

void DiskContentCache::GetCachedLengthAt(int64_t id, int64_t offset, bool /*flag*/,
                                         SizeCallback done) {
  Post([this, id, offset, done = std::move(done)] {
    const int64_t size = FileSize(EntryPath(id));
    if (size < 0) return done(UNAVAILABLE_RESOURCE, 0);
    const int64_t from = std::max<int64_t>(0, offset);
    int64_t held = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held = CurrentHeldLocked(id).LengthAt(from);
    }
    done(SUCCESS, std::min(std::max<int64_t>(0, size - from), held));
  });
}

bool DiskContentCache::IsCached(int64_t id) {
  const int64_t size = FileSize(EntryPath(id));
  if (size < 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return CurrentHeldLocked(id).HoldsWhole(size);
}

bool DiskContentCache::RestoredAtStart(int64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return restored_.count(id) != 0;
}

std::string DiskContentCache::GetDiagnostics(int64_t id) {
  const int64_t size = FileSize(EntryPath(id));
  if (size < 0) return "entry " + std::to_string(id) + " absent";
  return "entry " + std::to_string(id) + " present, " + std::to_string(size) + " bytes, " +
         std::to_string(GetCachedSize(id)) + " held from the start";
}

}  // namespace brannic
