// A content cache over real files for tests: each entry is a file named by its id in a folder of
// the cache's own (removed with the cache), each upload stream a file given by path or an open
// reader. As the package's disk cache does, an entry holds only the ranges its writes put there
// (HeldRanges, its record beside it): reads and lengths answer those alone, an upload's open of
// an entry not held whole is refused and its reads never send a byte the entry does not hold.
// Answers come from a thread of the cache's own, or inside the call when asked. Every call is
// logged, so tests can check what the code under test asked of the cache and in which order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/base/thread.h"
#include "client/common/held_ranges.h"
#include "client/sync/content_cache.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {

class FileInputStream : public ContentInputStream {
 public:
  explicit FileInputStream(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class FileContentCache : public ContentCache {
 public:
  // Entries in a temporary folder of the cache's own.
  FileContentCache();
  // Entries in `folder` (made when missing), so a client started again on the same store, as
  // after a kill, finds the content the one before it wrote.
  explicit FileContentCache(std::string folder);
  ~FileContentCache() override;

  void Initialize(const options::ContentCacheOptions& options,
                  std::shared_ptr<TaskRunner> task_runner,
                  std::shared_ptr<TaskRunner> blocking_runner, SizeCallback done) override;
  void OpenForWrite(int64_t id, HandleCallback done) override;
  void OpenForRead(int64_t id, int32_t mode, HandleCallback done) override;
  void CloseReader(Handle handle, StatusCallback done) override;
  void SetProgressObserver(Handle handle, ProgressObserver observer) override;
  void Read(int64_t offset, int64_t length, bool flag, Handle handle, ReadCallback done) override;
  void Write(DataBufferList chunks, int64_t offset, Handle handle, StatusCallback done) override;
  void Truncate(int64_t length, Handle handle, StatusCallback done) override;
  void ReadStream(ContentInputStream* input, int64_t offset, int64_t length, bool flag,
                  ReadCallback done) override;
  void GetStreamSize(ContentInputStream* input, SizeCallback done) override;
  void NotifyPendingWrite(int64_t id) override;
  void IncrementDirtyCount(int64_t id) override;
  void DecrementDirtyCount(int64_t id) override;
  bool HasDirtyCount(int64_t id) override;
  bool CanEvict(int64_t id) override;
  void Lock(int64_t id) override;
  void Unlock(int64_t id) override;
  bool IsLocked(int64_t id) override;
  void Remove(const std::unordered_set<int64_t>& ids) override;
  int64_t GetCapacity() override;
  int64_t GetUsedSize() override;
  void GetMaxId(SizeCallback done) override;
  int64_t GetSize(int64_t id) override;
  int64_t GetCachedSize(int64_t id) override;
  void GetCachedLengthAt(int64_t id, int64_t offset, bool flag, SizeCallback done) override;
  bool IsCached(int64_t id) override;
  std::string GetDiagnostics(int64_t id) override;

  // Test controls.
  // Answers inside the call instead of from the cache's thread.
  void set_answer_inline(bool answer_inline) { answer_inline_ = answer_inline; }
  // Stream and handle reads that reach `offset` or beyond answer `status` with no bytes.
  void FailReadsFrom(int64_t offset, Status status);
  // Writes that reach `offset` or beyond answer `status` and write nothing, as a full disk that
  // refuses a write whole does.
  void FailWritesFrom(int64_t offset, Status status) {
    fail_writes_status_ = status;
    fail_writes_from_ = offset;
  }
  // Opens (for reading and writing) answer `status` instead; SUCCESS opens again.
  void FailOpensWith(Status status) { fail_opens_ = status; }
  void set_capacity(int64_t capacity) { capacity_ = capacity; }
  // Called with the handle's entry id, the offset and the byte count of each write as it is
  // asked for, before anything is written (a killing test stops the process there).
  void set_write_observer(std::function<void(int64_t id, int64_t offset, int64_t size)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    write_observer_ = std::move(observer);
  }
  // Called with the handle's entry id and the length of each cut as it is asked for, before
  // anything is cut.
  void set_truncate_observer(std::function<void(int64_t id, int64_t length)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    truncate_observer_ = std::move(observer);
  }
  // Stores `bytes` as the content of entry `id`, held whole.
  void PutEntry(int64_t id, const std::string& bytes);
  // The entry's content; empty when absent.
  std::string EntryBytes(int64_t id) const;
  std::string EntryPath(int64_t id) const { return folder_ + "/" + std::to_string(id); }

  // The log: one line per call, the operation's name and its numeric arguments
  // ("Lock 7", "OpenForRead 7 0").
  std::vector<std::string> calls() const;
  // The logged lines that begin with `operation`.
  std::vector<std::string> CallsTo(const std::string& operation) const;
  void ClearCalls();
  int reads() const { return reads_.load(); }
  int32_t dirty_count(int64_t id) const;
  size_t open_handles() const;

 private:
  struct OpenHandle {
    int64_t id = 0;
    int fd = -1;
    bool writable = false;
    ProgressObserver observer;
  };

  void Log(std::string line);
  // The file behind a path stream, or behind an open reader handle's stream; empty otherwise.
  std::string StreamPath(ContentInputStream* input) const;
  // Runs `answer` on the cache's thread, or now when answering inline.
  void Answer(const char* operation, std::function<void()> answer);
  bool Failing(int64_t offset, int64_t length, Status* status) const;
  // The entry's held ranges, read from its record the first time. Requires: mutex_ held.
  HeldRanges& HeldOf(int64_t id);
  // Changes the held ranges of the handle's entry and saves its record.
  void ChangeHeld(Handle handle, const std::function<void(HeldRanges*)>& change);
  int64_t HeldLengthAt(int64_t id, int64_t offset);
  // Present and held whole.
  bool IsWhole(int64_t id);
  void ReadFile(int fd, int64_t offset, int64_t length, ReadCallback done);

  std::unique_ptr<TempDir> own_dir_;  // only when no folder was given
  std::string folder_;
  std::function<void(int64_t, int64_t, int64_t)> write_observer_;
  std::function<void(int64_t, int64_t)> truncate_observer_;
  std::unique_ptr<Thread> thread_;
  std::atomic<bool> answer_inline_{false};
  std::atomic<int64_t> fail_from_{-1};
  std::atomic<int> fail_status_{SUCCESS};
  std::atomic<int> fail_opens_{SUCCESS};
  std::atomic<int64_t> fail_writes_from_{-1};
  std::atomic<int> fail_writes_status_{SUCCESS};
  std::atomic<int64_t> capacity_{int64_t{1} << 30};
  std::atomic<int> reads_{0};

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<int64_t, int32_t> dirty_;
  std::set<int64_t> locked_;
  std::map<Handle, OpenHandle> handles_;
  std::map<int64_t, HeldRanges> held_;  // guarded by mutex_
  Handle next_handle_ = 1;
};

}  // namespace brannic::testing
