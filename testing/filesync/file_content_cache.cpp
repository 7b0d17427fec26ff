/*
 * Keeps each entry's content as a file in one folder, together with a saved record of the byte
 * ranges it holds, since a file's size alone does not tell which bytes were written. Asynchronous
 * calls log a line at once and hand their work to Answer, which runs it on the cache's thread or
 * inline. A handle leads to a descriptor, an entry id and an observer. The mutex guards the
 * handles, ranges, counts and the log, while callbacks and observers are called outside it. Tests
 * can make opens, reads and writes fail.
 */
#include "testing/filesync/file_content_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace brannic::testing {
namespace {

// Null for a stream that is not a file's. The pointer refers into the stream, so it must not
// outlive it.
const std::string* PathOf(ContentInputStream* input) {
  auto* file = dynamic_cast<FileInputStream*>(input);
  return file != nullptr ? &file->path() : nullptr;
}

// A file that can't be examined gives -1, which keeps a missing entry apart from an empty one of
// size 0; callers that need a plain length clamp it.
int64_t FileSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

// Builds a log line: "Read" with {0, 4096, 7} gives "Read 0 4096 7".
std::string Line(const char* operation, std::initializer_list<int64_t> numbers) {
  std::string line = operation;
  for (int64_t number : numbers) line += " " + std::to_string(number);
  return line;
}

// OpenForRead's mode of an upload's open.
constexpr int32_t kUploadMode = 1;

}  // namespace

// Requires mutex_ held, also for as long as the reference is used. The saved record is loaded at
// the first question about an entry; after that the copy in memory answers.
HeldRanges& FileContentCache::HeldOf(int64_t id) {
  auto found = held_.find(id);
  if (found != held_.end()) return found->second;
  return held_.emplace(id, LoadHeldRanges(EntryPath(id))).first->second;
}

// Takes mutex_ itself and runs `change` under it, so neither the caller nor `change` may hold or
// take the lock. A handle closed in the meantime changes nothing. The record is saved with each
// change, so a later cache over the same folder finds the same ranges.
void FileContentCache::ChangeHeld(Handle handle, const std::function<void(HeldRanges*)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(handle);
  if (found == handles_.end()) return;
  HeldRanges& held = HeldOf(found->second.id);
  change(&held);
  SaveHeldRanges(EntryPath(found->second.id), held, false);
}

int64_t FileContentCache::HeldLengthAt(int64_t id, int64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  return HeldOf(id).LengthAt(offset);
}

FileContentCache::FileContentCache() : FileContentCache(std::string()) {}

// Without a folder the cache makes a temporary one of its own. folder_ is chosen by looking at
// own_dir_, so own_dir_ has to be declared first in the class.
FileContentCache::FileContentCache(std::string folder)
    : own_dir_(folder.empty() ? std::make_unique<TempDir>() : nullptr),
      folder_(own_dir_ ? own_dir_->path() : std::move(folder)),
      thread_(std::make_unique<Thread>("content cache", nullptr)) {
  // On a folder that already exists this has no effect, so entries left there by an earlier cache
  // stay usable.
  mkdir(folder_.c_str(), 0700);
}

FileContentCache::~FileContentCache() {
  // Stopped before the descriptors are closed, because work on the thread reads and writes through
  // them.
  thread_->Stop();
  for (auto& entry : handles_) {
    if (entry.second.fd >= 0) close(entry.second.fd);
  }
}

void FileContentCache::Log(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(line));
}

std::vector<std::string> FileContentCache::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> FileContentCache::CallsTo(const std::string& operation) const {
  std::vector<std::string> found;
  for (const std::string& line : calls()) {
    // Matches the whole first word: "Read" finds "Read 0 10 1" but not "ReadStream 0 10".
    if (line == operation || line.rfind(operation + " ", 0) == 0) found.push_back(line);
  }
  return found;
}

void FileContentCache::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

int32_t FileContentCache::dirty_count(int64_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = dirty_.find(id);
  // No record means zero, as DecrementDirtyCount erases a count that reaches it.
  return found == dirty_.end() ? 0 : found->second;
}

size_t FileContentCache::open_handles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handles_.size();
}

// Must be called without mutex_ held: inline, the work runs before this returns, and it may take
// the same lock, which is not recursive.
void FileContentCache::Answer(const char* operation, std::function<void()> answer) {
  if (answer_inline_) {
    answer();
    return;
  }
  thread_->PostTask(Location(operation, "testing/filesync/file_content_cache", 0),
                    std::move(answer));
}

void FileContentCache::FailReadsFrom(int64_t offset, Status status) {
  // The status is stored before the offset, and Failing loads them the other way round, so a read
  // that sees the new offset does not pick up the old status.
  fail_status_ = status;
  fail_from_ = offset;
}

bool FileContentCache::Failing(int64_t offset, int64_t length, Status* status) const {
  int64_t fail_from = fail_from_.load();
  // A negative offset turns failures off. Otherwise a read fails if it reaches past the offset:
  // with 100, the range 0 to 100 passes, while 51 bytes at 50 end at 101 and fail.
  if (fail_from < 0 || offset + length <= fail_from) return false;
  *status = static_cast<Status>(fail_status_.load());
  return true;
}

// Sets up an entry directly, with no log line and no turn on the cache's thread. Earlier bytes and
// ranges are replaced, not merged, and the entry counts as held from its first byte to its last.
void FileContentCache::PutEntry(int64_t id, const std::string& bytes) {
  FILE* file = std::fopen(EntryPath(id).c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  std::lock_guard<std::mutex> lock(mutex_);
  HeldRanges whole;
  whole.Hold(0, static_cast<int64_t>(bytes.size()));
  held_[id] = whole;
  SaveHeldRanges(EntryPath(id), whole, false);
}

// Returns the file as it lies on disk without asking the held ranges, so holes are included. A
// missing file gives an empty string, just like an empty one.
std::string FileContentCache::EntryBytes(int64_t id) const {
  std::string bytes;
  FILE* file = std::fopen(EntryPath(id).c_str(), "rb");
  if (file == nullptr) return bytes;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  std::fclose(file);
  return bytes;
}

void FileContentCache::Initialize(const options::ContentCacheOptions&, std::shared_ptr<TaskRunner>,
                                  std::shared_ptr<TaskRunner>, SizeCallback done) {
  Log("Initialize");
  // The options and runners are not used; the answer is success with size 0, whatever the folder
  // holds.
  Answer("Initialize", [done = std::move(done)] { done(SUCCESS, 0); });
}

void FileContentCache::OpenForWrite(int64_t id, HandleCallback done) {
  Log(Line("OpenForWrite", {id}));
  Answer("OpenForWrite", [this, id, done = std::move(done)] {
    // Read when the work runs, not when the open was asked for, so a failure set in between still
    // strikes an open that is waiting.
    auto failure = static_cast<Status>(fail_opens_.load());
    if (failure != SUCCESS) return done(failure, 0);
    // Creates a missing entry but does not truncate an existing one: bytes and ranges from earlier
    // writes stay, and a partial download can go on.
    int fd = open(EntryPath(id).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return done(UNAVAILABLE_RESOURCE, 0);
    Handle handle;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Read before the first byte this cache writes there.
      HeldOf(id);
      handle = next_handle_++;
      handles_[handle] = OpenHandle{id, fd, true, {}};
    }
    done(SUCCESS, handle);
  });
}

void FileContentCache::OpenForRead(int64_t id, int32_t mode, HandleCallback done) {
  Log(Line("OpenForRead", {id, mode}));
  Answer("OpenForRead", [this, id, mode, done = std::move(done)] {
    auto failure = static_cast<Status>(fail_opens_.load());
    if (failure != SUCCESS) return done(failure, 0);
    // An upload sends the entry whole or not at all.
    if (mode == kUploadMode && !IsWhole(id)) return done(UNAVAILABLE_RESOURCE, 0);
    // Without O_CREAT, so reading a missing entry answers UNAVAILABLE_RESOURCE and leaves no empty
    // file behind.
    int fd = open(EntryPath(id).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return done(UNAVAILABLE_RESOURCE, 0);
    Handle handle;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handle = next_handle_++;
      handles_[handle] = OpenHandle{id, fd, false, {}};
    }
    done(SUCCESS, handle);
  });
}

// Closes handles of either kind, as readers and writers share one map. A second close of the same
// handle finds nothing and answers INVALID_ARGUMENT.
void FileContentCache::CloseReader(Handle handle, StatusCallback done) {
  Log(Line("CloseReader", {handle}));
  Answer("CloseReader", [this, handle, done = std::move(done)] {
    int fd = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = handles_.find(handle);
      if (found != handles_.end()) {
        // The handle leaves the map before its descriptor is closed, since the system may give the
        // same number to the next open and a later lookup would then reach another file.
        fd = found->second.fd;
        handles_.erase(found);
      }
    }
    if (fd < 0) return done(INVALID_ARGUMENT);
    done(close(fd) == 0 ? SUCCESS : GENERIC_ERROR);
  });
}

// Takes effect at once and not in turn with queued work: a Read still waiting looks its observer
// up when it runs and uses the new one, while a ReadStream keeps the one it copied when called.
void FileContentCache::SetProgressObserver(Handle handle, ProgressObserver observer) {
  Log(Line("SetProgressObserver", {handle}));
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(handle);
  if (found != handles_.end()) found->second.observer = std::move(observer);
}

// Calls `done` before it returns, which lets callers capture locals by reference and close the
// descriptor right afterwards.
void FileContentCache::ReadFile(int fd, int64_t offset, int64_t length, ReadCallback done) {
  // Counted before the checks, so reads that are made to fail count too.
  ++reads_;
  Status failure;
  if (Failing(offset, length, &failure)) return done(failure, DataBuffer());
  if (fd < 0 || offset < 0 || length < 0) return done(UNAVAILABLE_RESOURCE, DataBuffer());
  struct stat info {};
  fstat(fd, &info);
  // Cuts the read at the end of the file: of 100 bytes, 50 asked at 80 give 20, and an offset of
  // 120 gives an empty buffer with success.
  int64_t available = std::max<int64_t>(0, info.st_size - offset);
  DataBuffer buffer;
  buffer.Resize(std::min(length, available));
  int64_t done_bytes = 0;
  // pread may return fewer bytes than asked, so the loop goes on until the buffer is full or
  // nothing more comes; the buffer is then cut to what was read.
  while (done_bytes < buffer.size()) {
    ssize_t got =
        pread(fd, buffer.data() + done_bytes, buffer.size() - done_bytes, offset + done_bytes);
    if (got <= 0) break;
    done_bytes += got;
  }
  buffer.Resize(done_bytes);
  done(SUCCESS, std::move(buffer));
}

void FileContentCache::Read(int64_t offset, int64_t length, bool, Handle handle,
                            ReadCallback done) {
  Log(Line("Read", {offset, length, handle}));
  Answer("Read", [this, offset, length, handle, done = std::move(done)] {
    int fd = -1;
    int64_t held = 0;
    ProgressObserver observer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = handles_.find(handle);
      if (found != handles_.end()) {
        fd = found->second.fd;
        observer = found->second.observer;
        // Looked up when the read runs, so it sees the writes finished by then. At an offset
        // inside a hole this is 0 and the read asks for no bytes.
        held = HeldOf(found->second.id).LengthAt(offset);
      }
    }
    if (fd < 0) return done(INVALID_ARGUMENT, DataBuffer());
    // Only what the entry holds from the offset on; a hole ends the read.
    ReadFile(fd, offset, std::min(length, held), [&](Status status, DataBuffer buffer) {
      if (observer) observer(status, offset, buffer.size());
      done(status, std::move(buffer));
    });
  });
}

void FileContentCache::Write(DataBufferList chunks, int64_t offset, Handle handle,
                             StatusCallback done) {
  Log(Line("Write", {offset, chunks.TotalSize(), handle}));
  std::function<void(int64_t, int64_t, int64_t)> observer;
  int64_t entry = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observer = write_observer_;
    auto found = handles_.find(handle);
    if (found != handles_.end()) entry = found->second.id;
  }
  // Called on the caller's thread before the write is queued, so it also hears of writes that fail
  // later. An unknown handle is reported as entry 0.
  if (observer) observer(entry, offset, chunks.TotalSize());
  // std::function needs a closure that can be copied; through the shared pointer its copies share
  // the chunks.
  auto held = std::make_shared<DataBufferList>(std::move(chunks));
  Answer("Write", [this, held, offset, handle, done = std::move(done)] {
    int fd = -1;
    bool writable = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = handles_.find(handle);
      if (found != handles_.end()) {
        fd = found->second.fd;
        writable = found->second.writable;
      }
    }
    if (fd < 0 || !writable || offset < 0) return done(INVALID_ARGUMENT);
    const int64_t fail_from = fail_writes_from_.load();
    // Refuses the whole write before any byte goes down, so the held ranges stay as they were.
    // With a limit of 100, 40 bytes at 60 pass and 50 bytes at 60 fail.
    if (fail_from >= 0 && offset + held->TotalSize() > fail_from) {
      return done(static_cast<Status>(fail_writes_status_.load()));
    }
    const int64_t total = held->TotalSize();
    int64_t at = offset;
    for (const DataBuffer& chunk : held->chunks()) {
      int64_t written = 0;
      // pwrite may take only part of a chunk; the rest is written from where it stopped.
      while (written < chunk.size()) {
        ssize_t put = pwrite(fd, chunk.data() + written, chunk.size() - written, at + written);
        if (put <= 0) {
          // Part of the range may already be overwritten, so all of it is dropped, including bytes
          // held before: a failed write of 30 bytes at 10 drops 10 to 40.
          ChangeHeld(handle, [&](HeldRanges* ranges) { ranges->Drop(offset, offset + total); });
          return done(GENERIC_ERROR);
        }
        written += put;
      }
      at += chunk.size();
    }
    // Recorded after the last byte is written, so that a read is not offered bytes still on their
    // way.
    ChangeHeld(handle, [&](HeldRanges* ranges) { ranges->Hold(offset, at); });
    done(SUCCESS);
  });
}

void FileContentCache::Truncate(int64_t length, Handle handle, StatusCallback done) {
  Log(Line("Truncate", {length, handle}));
  std::function<void(int64_t, int64_t)> observer;
  int64_t entry = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observer = truncate_observer_;
    auto found = handles_.find(handle);
    if (found != handles_.end()) entry = found->second.id;
  }
  if (observer) observer(entry, length);
  Answer("Truncate", [this, length, handle, done = std::move(done)] {
    int fd = -1;
    bool writable = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = handles_.find(handle);
      if (found != handles_.end()) {
        fd = found->second.fd;
        writable = found->second.writable;
      }
    }
    if (fd < 0 || !writable || length < 0) return done(INVALID_ARGUMENT);
    struct stat info {};
    // The old size has to be taken before ftruncate changes it, because the held ranges are
    // adjusted from the old length to the new one.
    if (fstat(fd, &info) != 0 || ftruncate(fd, length) != 0) return done(GENERIC_ERROR);
    ChangeHeld(handle, [&](HeldRanges* ranges) { ranges->Resize(info.st_size, length); });
    done(SUCCESS);
  });
}

// Finds the file behind either kind of stream: a file stream knows its path, a reader stream leads
// through its handle to an entry. An empty string means neither, or a handle already closed, and
// callers answer it as unavailable.
std::string FileContentCache::StreamPath(ContentInputStream* input) const {
  if (const std::string* path = PathOf(input)) return *path;
  auto* reader = dynamic_cast<ReaderStream*>(input);
  if (reader == nullptr) return std::string();
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = handles_.find(reader->handle());
  return found == handles_.end() ? std::string() : EntryPath(found->second.id);
}

void FileContentCache::ReadStream(ContentInputStream* input, int64_t offset, int64_t length, bool,
                                  ReadCallback done) {
  Log(Line("ReadStream", {offset, length}));
  // The path, entry and observer are resolved now, so the queued work uses copies and does not
  // touch the stream, which may be gone by then.
  std::string file = StreamPath(input);
  // An upload reads its stream here: the handle's observer hears of each read, as on Read.
  ProgressObserver observer;
  // Stays 0 for a plain file, which has no held ranges and skips the check below.
  int64_t entry = 0;
  if (auto* reader = dynamic_cast<ReaderStream*>(input)) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = handles_.find(reader->handle());
    if (found != handles_.end()) {
      observer = found->second.observer;
      entry = found->second.id;
    }
  }
  Answer("ReadStream", [this, file, entry, offset, length, observer, done = std::move(done)] {
    // An entry's upload body is sent only from bytes it holds, up to its end.
    if (entry > 0) {
      // Unlike Read, which shortens its answer at a hole, this refuses it: in a file of 100 bytes,
      // 50 asked at 80 make 20 wanted, and if only 15 are held there the answer is
      // UNAVAILABLE_RESOURCE.
      const int64_t wanted = std::min(length, std::max<int64_t>(0, FileSize(file) - offset));
      if (HeldLengthAt(entry, offset) < wanted) {
        if (observer) observer(UNAVAILABLE_RESOURCE, offset, 0);
        return done(UNAVAILABLE_RESOURCE, DataBuffer());
      }
    }
    // Opened by path for this one read, so it works even if the stream's handle was closed after
    // the call. An empty path becomes -1, which ReadFile answers as unavailable.
    int fd = file.empty() ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ReadFile(fd, offset, length, [&](Status status, DataBuffer buffer) {
      if (observer) observer(status, offset, buffer.size());
      done(status, std::move(buffer));
    });
    if (fd >= 0) close(fd);
  });
}

void FileContentCache::GetStreamSize(ContentInputStream* input, SizeCallback done) {
  Log("GetStreamSize");
  std::string file = StreamPath(input);
  Answer("GetStreamSize", [file, done = std::move(done)] {
    int64_t size = file.empty() ? -1 : FileSize(file);
    if (size < 0) return done(UNAVAILABLE_RESOURCE, -1);
    done(SUCCESS, size);
  });
}

void FileContentCache::NotifyPendingWrite(int64_t id) { Log(Line("NotifyPendingWrite", {id})); }

// Counts nest: two increments need two decrements before the entry is no longer dirty.
void FileContentCache::IncrementDirtyCount(int64_t id) {
  Log(Line("IncrementDirtyCount", {id}));
  std::lock_guard<std::mutex> lock(mutex_);
  ++dirty_[id];
}

void FileContentCache::DecrementDirtyCount(int64_t id) {
  Log(Line("DecrementDirtyCount", {id}));
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = dirty_.find(id);
  // A count that reaches zero is erased, because HasDirtyCount and CanEvict test for presence, not
  // value. A decrement without a count does nothing.
  if (found != dirty_.end() && --found->second <= 0) dirty_.erase(found);
}

bool FileContentCache::HasDirtyCount(int64_t id) {
  Log(Line("HasDirtyCount", {id}));
  std::lock_guard<std::mutex> lock(mutex_);
  return dirty_.count(id) != 0;
}

bool FileContentCache::CanEvict(int64_t id) {
  Log(Line("CanEvict", {id}));
  std::lock_guard<std::mutex> lock(mutex_);
  return dirty_.count(id) == 0 && locked_.count(id) == 0;
}

void FileContentCache::Lock(int64_t id) {
  Log(Line("Lock", {id}));
  std::lock_guard<std::mutex> lock(mutex_);
  // A set, so locks do not nest: one Unlock undoes any number of Locks.
  locked_.insert(id);
}

void FileContentCache::Unlock(int64_t id) {
  Log(Line("Unlock", {id}));
  std::lock_guard<std::mutex> lock(mutex_);
  locked_.erase(id);
}

bool FileContentCache::IsLocked(int64_t id) {
  Log(Line("IsLocked", {id}));
  std::lock_guard<std::mutex> lock(mutex_);
  return locked_.count(id) != 0;
}

void FileContentCache::Remove(const std::unordered_set<int64_t>& ids) {
  // An unordered set has no fixed order; sorting makes the log line predictable, so 7 and 2 are
  // logged as "Remove 2 7".
  std::set<int64_t> sorted(ids.begin(), ids.end());
  std::string line = "Remove";
  for (int64_t id : sorted) line += " " + std::to_string(id);
  Log(line);
  // File, saved record and state in memory go under one lock. The ranges in memory have to go as
  // well, or a new entry with the same id would start with the old ones. Dirty counts and locks do
  // not stop a removal; they are cleared with it.
  std::lock_guard<std::mutex> lock(mutex_);
  for (int64_t id : sorted) {
    unlink(EntryPath(id).c_str());
    RemoveHeldRanges(EntryPath(id));
    held_.erase(id);
    dirty_.erase(id);
    locked_.erase(id);
  }
}

int64_t FileContentCache::GetCapacity() {
  Log("GetCapacity");
  return capacity_.load();
}

int64_t FileContentCache::GetUsedSize() {
  Log("GetUsedSize");
  int64_t used = 0;
  DIR* folder = opendir(folder_.c_str());
  if (folder == nullptr) return 0;
  while (dirent* entry = readdir(folder)) {
    // Entries only: their held records and hidden files are no content.
    if (entry->d_name[0] == '.' || std::strchr(entry->d_name, '.') != nullptr) continue;
    // Adds file lengths, not held bytes, so holes count as used. A file that vanished since it was
    // listed gives -1 and is counted as 0.
    used += std::max<int64_t>(0, FileSize(folder_ + "/" + entry->d_name));
  }
  closedir(folder);
  return used;
}

void FileContentCache::GetMaxId(SizeCallback done) {
  Log("GetMaxId");
  Answer("GetMaxId", [this, done = std::move(done)] {
    int64_t largest = 0;
    DIR* folder = opendir(folder_.c_str());
    if (folder == nullptr) return done(UNAVAILABLE_RESOURCE, 0);
    while (dirent* entry = readdir(folder)) {
      if (entry->d_name[0] == '.') continue;
      // strtoll stops at the first character that is no digit, so a name like "12.x" counts as 12,
      // and a name without leading digits gives 0.
      largest = std::max<int64_t>(largest, std::strtoll(entry->d_name, nullptr, 10));
    }
    closedir(folder);
    done(SUCCESS, largest);
  });
}

int64_t FileContentCache::GetSize(int64_t id) {
  Log(Line("GetSize", {id}));
  return std::max<int64_t>(0, FileSize(EntryPath(id)));
}

int64_t FileContentCache::GetCachedSize(int64_t id) {
  Log(Line("GetCachedSize", {id}));
  const int64_t size = FileSize(EntryPath(id));
  // Counts the run held from the first byte, not the sum of all ranges: with 0 to 40 and 60 to 100
  // held of 100 bytes, the answer is 40.
  return size <= 0 ? 0 : std::min(size, HeldLengthAt(id, 0));
}

void FileContentCache::GetCachedLengthAt(int64_t id, int64_t offset, bool, SizeCallback done) {
  Log(Line("GetCachedLengthAt", {id, offset}));
  Answer("GetCachedLengthAt", [this, id, offset, done = std::move(done)] {
    int64_t size = FileSize(EntryPath(id));
    if (size < 0) return done(UNAVAILABLE_RESOURCE, 0);
    // A negative offset is taken as 0. The answer is the smaller of what the file has left and
    // what is held in a row: of 100 bytes with 60 to 90 held, offset 70 gives 20.
    const int64_t from = std::max<int64_t>(0, offset);
    done(SUCCESS, std::min(std::max<int64_t>(0, size - from), HeldLengthAt(id, from)));
  });
}

bool FileContentCache::IsCached(int64_t id) {
  Log(Line("IsCached", {id}));
  return IsWhole(id);
}

// Writes no log line, unlike IsCached, so the check inside an upload's OpenForRead does not show
// up as a call. A missing file is not whole. Takes mutex_, so it must be called without it.
bool FileContentCache::IsWhole(int64_t id) {
  const int64_t size = FileSize(EntryPath(id));
  if (size < 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return HeldOf(id).HoldsWhole(size);
}

std::string FileContentCache::GetDiagnostics(int64_t id) {
  Log(Line("GetDiagnostics", {id}));
  // Tells whether the file exists, not whether its content is complete.
  return "entry " + std::to_string(id) + (FileSize(EntryPath(id)) >= 0 ? " present" : " absent");
}

}  // namespace brannic::testing
