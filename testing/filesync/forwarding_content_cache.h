// A content cache that hands every call to another one, for tests that watch, hold or stop at
// some calls of a real cache: a subclass overrides those and calls the base for the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "client/sync/content_cache.h"

namespace brannic::testing {

// Each override makes the same call on `inner_` with the same arguments and returns its result;
// that pointer is the only state here. Handles, sizes and errors are thus the inner cache's own,
// and callbacks run when and where it runs them. A subclass sees only calls made through this
// object: when the inner cache calls one of its own methods, no override here is reached.
class ForwardingContentCache : public ContentCache {
 public:
  // `inner` must not be null, as no method checks it. Ownership is shared, so a test may keep its
  // own pointer and ask the real cache directly, past the overrides.
  explicit ForwardingContentCache(std::shared_ptr<ContentCache> inner) : inner_(std::move(inner)) {}

  void Initialize(const options::ContentCacheOptions& options,
                  std::shared_ptr<TaskRunner> task_runner,
                  std::shared_ptr<TaskRunner> blocking_runner, SizeCallback done) override {
    inner_->Initialize(options, std::move(task_runner), std::move(blocking_runner),
                       std::move(done));
  }
  // `done` is moved on and spent after the base call. A subclass that wants to see or delay the
  // answer passes the base a callback of its own that wraps `done`.
  void OpenForWrite(int64_t id, HandleCallback done) override {
    inner_->OpenForWrite(id, std::move(done));
  }
  void OpenForRead(int64_t id, int32_t mode, HandleCallback done) override {
    inner_->OpenForRead(id, mode, std::move(done));
  }
  // `handle` must be one the inner cache gave out: a subclass that answers opens with numbers of
  // its own has to translate them back in each call that takes a handle.
  void CloseReader(Handle handle, StatusCallback done) override {
    inner_->CloseReader(handle, std::move(done));
  }
  void SetProgressObserver(Handle handle, ProgressObserver observer) override {
    inner_->SetProgressObserver(handle, std::move(observer));
  }
  void Read(int64_t offset, int64_t length, bool flag, Handle handle, ReadCallback done) override {
    inner_->Read(offset, length, flag, handle, std::move(done));
  }
  void Write(DataBufferList chunks, int64_t offset, Handle handle, StatusCallback done) override {
    inner_->Write(std::move(chunks), offset, handle, std::move(done));
  }
  // FileContentCache leaves out this method, Confirm, MarkOnlyCopy and RestoredAtStart, so the
  // base class has bodies for them. Without the overrides here the class would still compile, but
  // those calls would stop at the base class and never reach the inner cache.
  void WriteUnconfirmed(DataBufferList chunks, int64_t offset, Handle handle,
                        StatusCallback done) override {
    inner_->WriteUnconfirmed(std::move(chunks), offset, handle, std::move(done));
  }
  void Confirm(Handle handle, StatusCallback done) override {
    inner_->Confirm(handle, std::move(done));
  }
  void Truncate(int64_t length, Handle handle, StatusCallback done) override {
    inner_->Truncate(length, handle, std::move(done));
  }
  void ReadStream(ContentInputStream* input, int64_t offset, int64_t length, bool flag,
                  ReadCallback done) override {
    inner_->ReadStream(input, offset, length, flag, std::move(done));
  }
  void GetStreamSize(ContentInputStream* input, SizeCallback done) override {
    inner_->GetStreamSize(input, std::move(done));
  }
  void NotifyPendingWrite(int64_t id) override { inner_->NotifyPendingWrite(id); }
  void IncrementDirtyCount(int64_t id) override { inner_->IncrementDirtyCount(id); }
  void DecrementDirtyCount(int64_t id) override { inner_->DecrementDirtyCount(id); }
  bool HasDirtyCount(int64_t id) override { return inner_->HasDirtyCount(id); }
  void MarkOnlyCopy(int64_t id) override { inner_->MarkOnlyCopy(id); }
  bool RestoredAtStart(int64_t id) override { return inner_->RestoredAtStart(id); }
  bool CanEvict(int64_t id) override { return inner_->CanEvict(id); }
  void Lock(int64_t id) override { inner_->Lock(id); }
  void Unlock(int64_t id) override { inner_->Unlock(id); }
  bool IsLocked(int64_t id) override { return inner_->IsLocked(id); }
  void Remove(const std::unordered_set<int64_t>& ids) override { inner_->Remove(ids); }
  int64_t GetCapacity() override { return inner_->GetCapacity(); }
  int64_t GetUsedSize() override { return inner_->GetUsedSize(); }
  void GetMaxId(SizeCallback done) override { inner_->GetMaxId(std::move(done)); }
  int64_t GetSize(int64_t id) override { return inner_->GetSize(id); }
  int64_t GetCachedSize(int64_t id) override { return inner_->GetCachedSize(id); }
  void GetCachedLengthAt(int64_t id, int64_t offset, bool flag, SizeCallback done) override {
    inner_->GetCachedLengthAt(id, offset, flag, std::move(done));
  }
  bool IsCached(int64_t id) override { return inner_->IsCached(id); }
  std::string GetDiagnostics(int64_t id) override { return inner_->GetDiagnostics(id); }

 protected:
  // Lets a subclass call the real cache without entering its own overrides again.
  ContentCache& inner() { return *inner_; }

 private:
  std::shared_ptr<ContentCache> inner_;
};

}  // namespace brannic::testing
