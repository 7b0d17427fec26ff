// The interfaces through which the sync side calls back into the engine: the engine delegate
// that hears item changes and activity and answers the minimum download length, and the three
// narrow doors the engine gives the file dance, the merge tasks and the fetch tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/activity.pb.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

class ContentContext;
struct MergeTaskParams;

// The client core's side of the engine. Requires: called on the engine's thread.
class FILESYNC_EXPORT SyncEngineDelegate {
 public:
  virtual ~SyncEngineDelegate() = default;
  // One page of item changes, as the change collectors deliver them after a commit.
  virtual void NotifyChangeObservers(const fenwel::ds::ListChangesResponse& changes) = 0;
  virtual void NotifyActivityObservers(const SyncEngineActivityNotification& activity) = 0;
  // Passed on to the platform delegate unchanged.
  virtual int64_t GetMinimumDownloadLength(ContentContext* context, int64_t length,
                                           int64_t offset) = 0;
};

// Given to the file dance manager.
class FILESYNC_EXPORT SwapDelegate {
 public:
  virtual ~SwapDelegate() = default;
  // Opens the item's content for a swap and downloads it; answers once.
  virtual void OpenForSwap(int64_t stable_id, const LocalContentEntry& entry,
                           std::function<void(Status)> done) = 0;
  virtual void RunPushTask() = 0;
};

// Given to every merge task.
class FILESYNC_EXPORT DivergenceDelegate {
 public:
  virtual ~DivergenceDelegate() = default;
  // Fetches the cloud items again; an empty list is a programming error the engine reports.
  virtual void FetchDivergentItems(std::vector<std::string> items_to_fetch) = 0;
};

// Given to every fetch task.
class FILESYNC_EXPORT FetchDelegate {
 public:
  virtual ~FetchDelegate() = default;
  // Queues a merge of what the fetch found and answers once with the merge's status.
  virtual void MergeFetchedItems(MergeTaskParams params, std::function<void(Status)> done) = 0;
};

}  // namespace brannic
