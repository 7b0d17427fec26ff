// The cache the client core uses when the host gives it no content or thumbnail cache: it keeps
// nothing, so the client runs without offline content. It starts successfully, reports nothing
// cached, refuses content operations and ignores notifications. Every callback is answered at
// once, before the call returns, and none is kept.
#pragma once

#include <memory>

#include "client/FileSyncExport.h"
#include "client/sync/content_cache.h"

namespace brannic {

class FILESYNC_EXPORT StubContentCache : public ContentCache,
                                         public std::enable_shared_from_this<StubContentCache> {
 public:
  static std::shared_ptr<StubContentCache> Create();

  // SUCCESS and 0.
  void Initialize(const options::ContentCacheOptions& options,
                  std::shared_ptr<TaskRunner> task_runner,
                  std::shared_ptr<TaskRunner> blocking_runner, SizeCallback done) override;

  // Opening for write is refused; an entry to read is never present (UNAVAILABLE_RESOURCE).
  void OpenForWrite(int64_t id, HandleCallback done) override;
  void OpenForRead(int64_t id, int32_t mode, HandleCallback done) override;
  void CloseReader(Handle handle, StatusCallback done) override;
  void SetProgressObserver(Handle handle, ProgressObserver observer) override;

  // UNSUPPORTED, with an empty buffer where data is answered.
  void Read(int64_t offset, int64_t length, bool flag, Handle handle, ReadCallback done) override;
  void Write(DataBufferList chunks, int64_t offset, Handle handle, StatusCallback done) override;
  void WriteUnconfirmed(DataBufferList chunks, int64_t offset, Handle handle,
                        StatusCallback done) override;
  void Confirm(Handle handle, StatusCallback done) override;
  void Truncate(int64_t length, Handle handle, StatusCallback done) override;
  void ReadStream(ContentInputStream* input, int64_t offset, int64_t length, bool flag,
                  ReadCallback done) override;
  void GetStreamSize(ContentInputStream* input, SizeCallback done) override;

  // Nothing is ever dirty, locked or kept; every entry may be evicted.
  void NotifyPendingWrite(int64_t id) override;
  void IncrementDirtyCount(int64_t id) override;
  void DecrementDirtyCount(int64_t id) override;
  bool HasDirtyCount(int64_t id) override;
  bool CanEvict(int64_t id) override;
  void Lock(int64_t id) override;
  void Unlock(int64_t id) override;
  bool IsLocked(int64_t id) override;
  void Remove(const std::unordered_set<int64_t>& ids) override;

  // No capacity and no use (-1); the largest id is 1 (SUCCESS); entries hold no bytes.
  int64_t GetCapacity() override;
  int64_t GetUsedSize() override;
  void GetMaxId(SizeCallback done) override;
  int64_t GetSize(int64_t id) override;
  int64_t GetCachedSize(int64_t id) override;
  void GetCachedLengthAt(int64_t id, int64_t offset, bool flag, SizeCallback done) override;
  bool IsCached(int64_t id) override;
  std::string GetDiagnostics(int64_t id) override;
};

}  // namespace brannic
