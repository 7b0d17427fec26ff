#include "client/sync/fetch_thumbnail_task.h"

#include <unordered_set>
#include <utility>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/sync/cloud_store.h"
#include "client/sync/content_cache.h"
#include "client/sync/content_cache_calls.h"
#include "client/sync/local_store/local_store.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/fetch_thumbnail_task";

// Built on first use and kept for the life of the process.
const std::unordered_set<std::string>& MimeTypesWithoutThumbnails() {
  static const auto* const types = new std::unordered_set<std::string>{"text/plain"};
  return *types;
}

}  // namespace

std::unique_ptr<SyncTask> MakeFetchThumbnailTask(SyncTaskName name, int64_t stable_id,
                                                 bool download,
                                                 const SyncTaskEnvironment& environment) {
  return std::make_unique<FetchThumbnailTaskImpl>(std::move(name), stable_id, download,
                                                  environment);
}

FetchThumbnailTaskImpl::FetchThumbnailTaskImpl(SyncTaskName name, int64_t stable_id, bool download,
                                               const SyncTaskEnvironment& environment)
    : FetchThumbnailTaskImpl(std::move(name), stable_id, download, environment,
                             environment.cloud_store) {}

FetchThumbnailTaskImpl::FetchThumbnailTaskImpl(SyncTaskName name, int64_t stable_id, bool download,
                                               const SyncTaskEnvironment& environment,
                                               CloudStore* cloud_store)
    : name_(std::move(name)),
      stable_id_(stable_id),
      download_(download),
      local_store_(environment.local_store),
      cloud_store_(cloud_store),
      thumbnail_cache_(environment.thumbnail_cache),
      task_runner_(environment.task_runner) {
  static const Location site("FetchThumbnailTaskImpl", kLogPath, __LINE__);
  if (environment.metrics != nullptr) environment.metrics->Attach(site);
}

FetchThumbnailTaskImpl::~FetchThumbnailTaskImpl() = default;

bool FetchThumbnailTaskImpl::CanRunConcurrentlyWith(const SyncTask& other, State) const {
  if (other.IsRetryWrapper() || other.name() != name_) return false;
  return static_cast<const FetchThumbnailTaskImpl&>(other).stable_id_ != stable_id_;
}

template <typename... Values, typename Answer>
auto FetchThumbnailTaskImpl::OnEngine(Answer answer) {
  // A task destroyed before the cache answered (its engine shut down) hears nothing.
  std::weak_ptr<bool> alive = alive_;
  return PostAnswerTo<Values...>(
      task_runner_, [alive, answer = std::move(answer)](Status status, Values... values) mutable {
        if (!alive.expired()) answer(status, std::move(values)...);
      });
}

void FetchThumbnailTaskImpl::Run(Done done) {
  done_ = std::move(done);
  if (download_ || thumbnail_cache_ == nullptr) return LoadItem();
  thumbnail_cache_->OpenForRead(
      stable_id_, 0,
      OnEngine<ContentCache::Handle>([this](Status status, ContentCache::Handle handle) {
        if (status != SUCCESS) return LoadItem();
        const int64_t size = thumbnail_cache_->GetSize(stable_id_);
        thumbnail_cache_->Read(
            0, size, true, handle,
            OnEngine<DataBuffer>([this, handle, size](Status read, DataBuffer buffer) {
              if (read != SUCCESS) {
                thumbnail_cache_->CloseReader(handle, OnEngine<>([this](Status) { LoadItem(); }));
                return;
              }
              // Never more than the entry holds.
              const int64_t length = std::min(buffer.size(), std::max<int64_t>(size, 0));
              bytes_.assign(reinterpret_cast<const char*>(buffer.data()),
                            static_cast<size_t>(length));
              thumbnail_cache_->CloseReader(handle,
                                            OnEngine<>([this](Status) { Finish(SUCCESS); }));
            }));
      }));
}

void FetchThumbnailTaskImpl::LoadItem() {
  local_store_->GetItemByStableId(
      stable_id_, [this](Status status, OwnedItem item) { OnItemLoaded(status, item.get()); });
}

void FetchThumbnailTaskImpl::OnItemLoaded(Status status, const fenwel::ds::Item* item) {
  if (status != SUCCESS) return Finish(status);
  if (item == nullptr) return Finish(UNAVAILABLE_RESOURCE);
  if (item->id().rfind(kLocalIdPrefix, 0) == 0) return Finish(UNAVAILABLE_RESOURCE);
  if (HasLocalContentSize(*item)) return Finish(UNAVAILABLE_RESOURCE);
  if (!item->has_has_thumbnail()) {
    BRANNIC_LOG(ERROR,
                "Thumbnail requested but HAS_THUMBNAIL field isn't present in "
                "options.default_fields");
    return Finish(kThumbnailFieldMissing);
  }
  if (!item->has_thumbnail()) return Finish(UNSUPPORTED);
  if (MimeTypesWithoutThumbnails().count(item->mime_type()) != 0) return Finish(UNSUPPORTED);
  std::shared_ptr<Downloaded> downloaded = downloaded_;
  // Chunks come on the transport's thread.
  ChunkCallback chunks = [downloaded](DataBuffer chunk) {
    std::lock_guard<std::mutex> lock(downloaded->mutex);
    downloaded->bytes.append(reinterpret_cast<const char*>(chunk.data()),
                             static_cast<size_t>(chunk.size()));
    return SUCCESS;
  };
  std::shared_ptr<TaskRunner> runner = task_runner_;
  std::weak_ptr<bool> alive = alive_;
  cloud_store_->DownloadThumbnail(item->id(), std::move(chunks),
                                  [this, runner, alive](Status done) {
                                    if (runner == nullptr) return OnDownloaded(done);
                                    runner->PostDelayedTask(0, [this, alive, done] {
                                      if (!alive.expired()) OnDownloaded(done);
                                    });
                                  });
}

void FetchThumbnailTaskImpl::OnDownloaded(Status status) {
  if (status != SUCCESS) return Finish(status);
  {
    std::lock_guard<std::mutex> lock(downloaded_->mutex);
    bytes_ = std::move(downloaded_->bytes);
  }
  if (thumbnail_cache_ == nullptr) return Finish(SUCCESS);
  thumbnail_cache_->OpenForWrite(
      stable_id_,
      OnEngine<ContentCache::Handle>([this](Status opened, ContentCache::Handle handle) {
        if (opened != SUCCESS) return Finish(opened);
        DataBufferList chunks(DataBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size())));
        thumbnail_cache_->Write(
            std::move(chunks), 0, handle, OnEngine<>([this, handle](Status written) {
              if (written != SUCCESS) {
                BRANNIC_LOG_SITE(ERROR, kLogPath, "OnCacheWriteFinished", __LINE__,
                                 "Failed to cache thumbnail: %s", Status_Name(written).c_str());
              }
              thumbnail_cache_->CloseReader(handle,
                                            OnEngine<>([this](Status) { Finish(SUCCESS); }));
            }));
      }));
}

void FetchThumbnailTaskImpl::Finish(Status status) {
  SyncTaskResult result(status);
  if (status == SUCCESS)
    result.data = DataBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size()));
  Done done = std::move(done_);
  // The task may be destroyed inside `done`.
  if (done) done(std::move(result));
}

}  // namespace brannic
