// The fetch thumbnail task: delivers the thumbnail bytes of one item, from the thumbnail cache
// (keyed by the item's stable id) when asked to look there and it holds them, otherwise by
// downloading them through the cloud store and storing them in the thumbnail cache. It runs as a
// chain of callbacks on the engine's thread, without an execution context.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/FileSyncExport.h"
#include "client/sync/sync_task.h"

namespace brannic {

class CloudStore;

// The client's default fields lack HAS_THUMBNAIL, so no item says whether it has one.
constexpr Status kThumbnailFieldMissing = static_cast<Status>(46);

// `download` false: look in the thumbnail cache first.
FILESYNC_EXPORT std::unique_ptr<SyncTask> MakeFetchThumbnailTask(
    SyncTaskName name, int64_t stable_id, bool download, const SyncTaskEnvironment& environment);

// Requires: made, run and destroyed on the engine's thread; the environment outlives the task.
class FILESYNC_EXPORT FetchThumbnailTaskImpl : public SyncTask {
 public:
  FetchThumbnailTaskImpl(SyncTaskName name, int64_t stable_id, bool download,
                         const SyncTaskEnvironment& environment);
  // Downloads through `cloud_store` instead of the environment's.
  FetchThumbnailTaskImpl(SyncTaskName name, int64_t stable_id, bool download,
                         const SyncTaskEnvironment& environment, CloudStore* cloud_store);
  ~FetchThumbnailTaskImpl() override;

  // SUCCESS carries the thumbnail's bytes.
  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }
  // Thumbnails of different items download side by side.
  bool CanRunConcurrentlyWith(const SyncTask& other, State other_state) const override;

  int64_t stable_id() const { return stable_id_; }

 private:
  struct Downloaded {
    std::mutex mutex;
    std::string bytes;
  };

  void LoadItem();
  void OnItemLoaded(Status status, const fenwel::ds::Item* item);
  void OnDownloaded(Status status);
  void Finish(Status status);
  // Wraps a cache answer so that it runs on the engine's thread.
  template <typename... Values, typename Answer>
  auto OnEngine(Answer answer);

  std::string bytes_;
  SyncTaskName name_;
  int64_t stable_id_;
  bool download_;
  LocalStore* local_store_;
  CloudStore* cloud_store_;
  ContentCache* thumbnail_cache_;
  std::shared_ptr<TaskRunner> task_runner_;
  Done done_;
  std::shared_ptr<Downloaded> downloaded_ = std::make_shared<Downloaded>();
  // Expires with the task; answers posted to the engine's runner check it there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brannic
