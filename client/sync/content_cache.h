// The content cache: where the client keeps file bodies (keyed by the content cache id) and
// thumbnails (keyed by the item's stable id). The host hands the client its caches; the client
// only calls this interface. Handles are opaque numbers the cache gives out and takes back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/base/task_runner.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

// An opaque handle the cache gives out for one content entry's upload body.
class FILESYNC_EXPORT ContentInputStream {
 public:
  virtual ~ContentInputStream() = default;
};

// Every asynchronous operation answers its callback exactly once, on any thread; callers bring
// the answer back to their own thread. Queries answer at once.
class FILESYNC_EXPORT ContentCache {
 public:
  using Handle = int32_t;
  using StatusCallback = std::function<void(Status)>;
  using HandleCallback = std::function<void(Status, Handle)>;
  using ReadCallback = std::function<void(Status, DataBuffer)>;
  using SizeCallback = std::function<void(Status, int64_t)>;
  // Told (status, offset, length) as a reader handle is read.
  using ProgressObserver = std::function<void(Status, int64_t, int64_t)>;

  virtual ~ContentCache() = default;

  // Prepares the cache; answers a status and a number the cache chooses (0 from a cache that
  // stores nothing). `blocking_runner` takes the cache's disk work; it is `task_runner` itself
  // when no blocking-IO thread was asked for, and a transport may block that thread while it
  // reads an upload body through ReadStream: a cache must answer such reads without it.
  virtual void Initialize(const options::ContentCacheOptions& options,
                          std::shared_ptr<TaskRunner> task_runner,
                          std::shared_ptr<TaskRunner> blocking_runner, SizeCallback done) = 0;

  // Handles. Mode 1 is the upload's open, 0 every other reader's.
  virtual void OpenForWrite(int64_t id, HandleCallback done) = 0;
  virtual void OpenForRead(int64_t id, int32_t mode, HandleCallback done) = 0;
  // Closes a reader or a writer handle.
  virtual void CloseReader(Handle handle, StatusCallback done) = 0;
  virtual void SetProgressObserver(Handle handle, ProgressObserver observer) = 0;

  // Content through handles.
  virtual void Read(int64_t offset, int64_t length, bool flag, Handle handle,
                    ReadCallback done) = 0;
  // Writes the chunks in order from `offset`.
  virtual void Write(DataBufferList chunks, int64_t offset, Handle handle, StatusCallback done) = 0;
  // Bytes not yet known to be the content (a download whose answer's status comes after its
  // body): written as Write writes them, but their range holds nothing, and is read, served and
  // sent as nothing, until Confirm; a handle closed before that takes them back.
  virtual void WriteUnconfirmed(DataBufferList chunks, int64_t offset, Handle handle,
                                StatusCallback done) = 0;
  // What the handle wrote unconfirmed so far is the content: the entry holds it. The handle may
  // write unconfirmed again after it; those bytes wait for the next Confirm. The client also
  // confirms its write handle at each flush and close, with nothing unconfirmed: what the entry
  // holds then is what the store records, and a cache that keeps a record over a restart saves
  // it before it answers.
  virtual void Confirm(Handle handle, StatusCallback done) = 0;
  // Cuts or extends the content to `length`.
  virtual void Truncate(int64_t length, Handle handle, StatusCallback done) = 0;

  // Upload bodies: up to `length` bytes of `input` from `offset`, and its size.
  virtual void ReadStream(ContentInputStream* input, int64_t offset, int64_t length, bool flag,
                          ReadCallback done) = 0;
  virtual void GetStreamSize(ContentInputStream* input, SizeCallback done) = 0;

  // Local changes not yet uploaded, and the writes buffered for an entry.
  virtual void NotifyPendingWrite(int64_t id) = 0;
  virtual void IncrementDirtyCount(int64_t id) = 0;
  virtual void DecrementDirtyCount(int64_t id) = 0;
  virtual bool HasDirtyCount(int64_t id) = 0;
  // The client's store says entry `id`'s content exists only on this device: written and not yet
  // uploaded, or never to be uploaded. A cache that cannot tell which bytes an entry holds (one an
  // older format of the cache left without a record) holds such an entry whole as it stands, where
  // it would otherwise hold nothing and fetch, so the user's only copy is not dropped.
  virtual void MarkOnlyCopy(int64_t /*id*/) {}

  // Eviction.
  virtual bool CanEvict(int64_t id) = 0;
  virtual void Lock(int64_t id) = 0;
  virtual void Unlock(int64_t id) = 0;
  virtual bool IsLocked(int64_t id) = 0;
  virtual void Remove(const std::unordered_set<int64_t>& ids) = 0;

  // Sizes: the cache's capacity and what it uses (precaching compares them), the largest id it
  // holds, an entry's full size (its file's length), the bytes it holds whole from its start
  // and from an offset on (a byte a write never put there is not held, whatever the length
  // says), and whether it is present and held whole.
  virtual int64_t GetCapacity() = 0;
  virtual int64_t GetUsedSize() = 0;
  virtual void GetMaxId(SizeCallback done) = 0;
  virtual int64_t GetSize(int64_t id) = 0;
  virtual int64_t GetCachedSize(int64_t id) = 0;
  virtual void GetCachedLengthAt(int64_t id, int64_t offset, bool flag, SizeCallback done) = 0;
  virtual bool IsCached(int64_t id) = 0;
  // Whether the cache's start put back bytes of entry `id` that its last record (a close, a flush
  // or a cut) holds and a write after it had begun to change: what was written since is lost.
  virtual bool RestoredAtStart(int64_t /*id*/) { return false; }

  // What a failed open should be reported with.
  virtual std::string GetDiagnostics(int64_t id) = 0;
};

// Whether the cache holds entry `id` whole at `length` bytes: each of them, and no more.
inline bool HoldsWhole(ContentCache* cache, int64_t id, int64_t length) {
  return cache->GetCachedSize(id) == length && cache->GetSize(id) == length;
}

// The upload body of a reader handle (opened with mode 1): the cache reads it through
// ReadStream and GetStreamSize for as long as the handle stays open.
// Given the cache it came from, the stream closes its handle when the last owner lets go unless
// it was closed before: a push cut off mid-upload leaves the stream to the request bodies that
// still read it, and the last of them closes it.
class FILESYNC_EXPORT ReaderStream : public ContentInputStream {
 public:
  explicit ReaderStream(ContentCache::Handle handle, std::shared_ptr<ContentCache> cache = nullptr)
      : handle_(handle), cache_(cache) {}
  ~ReaderStream() override {
    if (std::shared_ptr<ContentCache> cache = cache_.lock()) {
      cache->CloseReader(handle_, [](Status) {});
    }
  }
  ReaderStream(const ReaderStream&) = delete;
  ReaderStream& operator=(const ReaderStream&) = delete;
  ContentCache::Handle handle() const { return handle_; }
  // The owner closes the handle itself: the stream no longer will.
  void Closed() { cache_.reset(); }

 private:
  ContentCache::Handle handle_;
  // Held weakly: a stream an upload still holds must not keep a closed client's cache, whose
  // write marks a client started on its folder waits for; a cache freed first closes its files.
  std::weak_ptr<ContentCache> cache_;
};

}  // namespace brannic
