/*
 * Answers the whole ContentCache interface from constants, without any state. Methods with a
 * callback run it inside the call, on the caller's thread, so a caller must not hold a lock that
 * its callback takes again. Queries return fixed values, and the notification, lock and removal
 * methods have empty bodies. Arguments other than the callback are ignored, so no handle or id is
 * checked.
 */
#include "client/common/stub_content_cache.h"

namespace brannic {

namespace {
// Differs from the 0 that GetSize and GetCachedSize answer for a single entry.
constexpr int64_t kNoSize = -1;
constexpr int64_t kMaxId = 1;
}  // namespace

std::shared_ptr<StubContentCache> StubContentCache::Create() {
  return std::make_shared<StubContentCache>();
}

void StubContentCache::Initialize(const options::ContentCacheOptions& /*options*/,
                                  std::shared_ptr<TaskRunner> /*task_runner*/,
                                  std::shared_ptr<TaskRunner> /*blocking_runner*/,
                                  SizeCallback done) {
  // The core gets a size of 0 rather than an error, and neither runner is given a task.
  done(SUCCESS, 0);
}

void StubContentCache::OpenForWrite(int64_t /*id*/, HandleCallback done) { done(UNSUPPORTED, 0); }

// Answers as for a missing entry, not a missing feature. The status is the same for every id and
// mode, and the handle 0 that comes with it opens nothing.
void StubContentCache::OpenForRead(int64_t /*id*/, int32_t /*mode*/, HandleCallback done) {
  done(UNAVAILABLE_RESOURCE, 0);
}

void StubContentCache::CloseReader(Handle /*handle*/, StatusCallback done) { done(UNSUPPORTED); }

void StubContentCache::SetProgressObserver(Handle /*handle*/, ProgressObserver /*observer*/) {}

void StubContentCache::Read(int64_t /*offset*/, int64_t /*length*/, bool /*flag*/,
                            Handle /*handle*/, ReadCallback done) {
  done(UNSUPPORTED, DataBuffer());
}

void StubContentCache::Write(DataBufferList /*chunks*/, int64_t /*offset*/, Handle /*handle*/,
                             StatusCallback done) {
  done(UNSUPPORTED);
}

void StubContentCache::WriteUnconfirmed(DataBufferList /*chunks*/, int64_t /*offset*/,
                                        Handle /*handle*/, StatusCallback done) {
  done(UNSUPPORTED);
}

void StubContentCache::Confirm(Handle /*handle*/, StatusCallback done) { done(UNSUPPORTED); }

void StubContentCache::Truncate(int64_t /*length*/, Handle /*handle*/, StatusCallback done) {
  done(UNSUPPORTED);
}

void StubContentCache::ReadStream(ContentInputStream* /*input*/, int64_t /*offset*/,
                                  int64_t /*length*/, bool /*flag*/, ReadCallback done) {
  done(UNSUPPORTED, DataBuffer());
}

void StubContentCache::GetStreamSize(ContentInputStream* /*input*/, SizeCallback done) {
  done(UNSUPPORTED, 0);
}

void StubContentCache::NotifyPendingWrite(int64_t /*id*/) {}
void StubContentCache::IncrementDirtyCount(int64_t /*id*/) {}
void StubContentCache::DecrementDirtyCount(int64_t /*id*/) {}
bool StubContentCache::HasDirtyCount(int64_t /*id*/) { return false; }
// Agrees with HasDirtyCount and IsLocked, which stay false even right after IncrementDirtyCount or
// Lock, because those calls leave no trace.
bool StubContentCache::CanEvict(int64_t /*id*/) { return true; }
void StubContentCache::Lock(int64_t /*id*/) {}
void StubContentCache::Unlock(int64_t /*id*/) {}
bool StubContentCache::IsLocked(int64_t /*id*/) { return false; }
void StubContentCache::Remove(const std::unordered_set<int64_t>& /*ids*/) {}

int64_t StubContentCache::GetCapacity() { return kNoSize; }
int64_t StubContentCache::GetUsedSize() { return kNoSize; }
// Succeeds although nothing is stored, unlike GetCachedLengthAt, which answers UNSUPPORTED.
void StubContentCache::GetMaxId(SizeCallback done) { done(SUCCESS, kMaxId); }
int64_t StubContentCache::GetSize(int64_t /*id*/) { return 0; }
int64_t StubContentCache::GetCachedSize(int64_t /*id*/) { return 0; }

void StubContentCache::GetCachedLengthAt(int64_t /*id*/, int64_t /*offset*/, bool /*flag*/,
                                         SizeCallback done) {
  done(UNSUPPORTED, 0);
}

bool StubContentCache::IsCached(int64_t /*id*/) { return false; }
std::string StubContentCache::GetDiagnostics(int64_t /*id*/) { return std::string(); }

}  // namespace brannic
