// The engine's activity reporter: keeps the sync side's activity state (pending downloads and
// uploads, backfill, queue counters, items with downloads in flight) and tells the engine
// delegate at once about every change and per-item event, each notification carrying a copy of
// the state. Event types are numbers the observers know.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/activity.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

class ContentCache;
class SyncEngineDelegate;

// Requires: every call on the engine's thread.
class FILESYNC_EXPORT ActivityReporter {
 public:
  // The fetch mode whose downloads are not reported.
  static constexpr int32_t kUnreportedDownloadMode = 3;

  // Neither is owned; `content_cache` may be null (sizes then count as 0).
  ActivityReporter(SyncEngineDelegate* delegate, ContentCache* content_cache);

  // Counters.
  void AddPendingDownloads(int32_t delta);
  void AddPendingUploads(int32_t delta);
  void SetBackfillRunning(bool running);
  void SetQueueCounters(int32_t operation_count, int32_t item_count);

  // Downloads of one stable id; `id` is the download id. Amounts below 0 are left out.
  void OnDownloadRequested(int64_t stable_id, int64_t id, int32_t mode, int64_t first,
                           int64_t second, const std::string& name);
  void OnDownloadStarted(int64_t stable_id, int64_t id, int32_t mode, int64_t first, int64_t second,
                         const std::string& name);
  void OnDownloadProgress(int64_t stable_id, int64_t id, int32_t mode, int64_t first,
                          int64_t second, int32_t code, const std::string& name);
  void OnDownloadFinished(int64_t stable_id, int64_t id, int32_t mode, Status status);
  void OnUploadProgress(int64_t stable_id, int64_t id, int64_t sent, int64_t total,
                        const std::string& name);

  // Queued operations; counts are the queue's after the change.
  void OnOperationAdded(const Operation& operation, int32_t operation_count, int32_t item_count);
  // A content update that ended (failed or reverted) sends no event of its own: its change to
  // that state told its end already.
  void OnOperationRemoved(const Operation& operation, int32_t operation_count, int32_t item_count);
  void OnOperationChanged(const Operation& operation, const Operation& delta);
  void OnOperationResult(const Operation& operation, Status status);
  // The operation failed for good after its last retry, answered `status`: told once, as a
  // failed state (a content update's state change tells it already).
  void OnOperationGivenUp(const Operation& operation, Status status);
  // The content update's bytes are gone before they reached the cloud (`status` says why): told
  // as its run ended in failure, though the item goes on without them.
  void OnContentLost(const Operation& operation, Status status);

  // A thumbnail request a client asked for has finished; `request_number` counts them from 1.
  void OnRequestFinished(Status status, int64_t stable_id, int64_t request_number);
  void NotifyModifications(const std::vector<OperationModificationEvent>& events);

  const SyncEngineActivityState& GetState() const { return state_; }

 private:
  // 0 content update, 1 trash or unparent, 2 rename, 3 anything else.
  static int Classify(const Operation& operation);
  static std::string ItemName(const Operation& operation);
  static ItemEvent OperationEvent(int32_t type, const Operation& operation, Status status);
  ItemEvent DownloadEvent(int32_t type, int64_t stable_id, int64_t id, int32_t mode, int64_t first,
                          int64_t second, const std::string& name, int32_t code);
  // The event numbers of an added or a removed operation, by its class.
  struct QueueEventTypes {
    int32_t trash_or_unparent;
    int32_t rename;
    int32_t content_update;
  };
  // Sets the queue counters and sends the operation's event (only the state for other classes).
  void ReportQueueChange(const Operation& operation, int32_t operation_count, int32_t item_count,
                         Status code, const QueueEventTypes& types);
  // Sends the state, with `event` when given.
  void Send(const ItemEvent* event);
  // Refreshes the in-flight count, copies the state in and hands the notification over.
  void Deliver(SyncEngineActivityNotification* notification);

  SyncEngineDelegate* delegate_;
  ContentCache* content_cache_;
  SyncEngineActivityState state_;
  std::unordered_map<int64_t, int32_t> in_flight_;
  std::unordered_map<int64_t, std::string> names_;
};

}  // namespace brannic
