// Which kinds of sync task wait for which: one row per task name, listing the names of earlier
// unfinished tasks a new task of that kind must wait for. The engine's fourteen rows are data.
#pragma once

#include <vector>

#include "client/FileSyncExport.h"
#include "client/sync/sync_task.h"

namespace brannic {

// The engine's task names.
inline constexpr char kInitTaskName[] = "InitTask";
inline constexpr char kStartupFetchTaskName[] = "startup-FetchTask";
inline constexpr char kPollFetchTaskName[] = "poll-FetchTask";
inline constexpr char kCommitTaskName[] = "CommitTask";
inline constexpr char kPessimisticTaskName[] = "PessimisticTask";
inline constexpr char kMergeTaskName[] = "MergeTask";
inline constexpr char kResetCacheMergeTaskName[] = "ResetCache-MergeTask";
inline constexpr char kPushTaskName[] = "PushTask";
inline constexpr char kOpenTaskName[] = "OpenTask";
inline constexpr char kCloseTaskName[] = "CloseTask";
inline constexpr char kReadContentTaskName[] = "ReadContentTask";
inline constexpr char kWriteContentTaskName[] = "WriteContentTask";
inline constexpr char kFetchContentTaskName[] = "FetchContentTask";
inline constexpr char kFetchThumbnailTaskName[] = "FetchThumbnailTask";

struct FILESYNC_EXPORT TaskConflictRow {
  TaskKey key;
  std::vector<TaskKey> conflicts;

  bool Lists(const TaskKey& other) const;
};

class FILESYNC_EXPORT TaskConflictTable {
 public:
  TaskConflictTable() = default;
  explicit TaskConflictTable(std::vector<TaskConflictRow> rows) : rows_(std::move(rows)) {}

  // The first row whose key equals `key`; null when there is none.
  const TaskConflictRow* Find(const TaskKey& key) const;
  const std::vector<TaskConflictRow>& rows() const { return rows_; }

 private:
  std::vector<TaskConflictRow> rows_;
};

// The sync engine's table, in its row order.
FILESYNC_EXPORT TaskConflictTable MakeEngineTaskConflictTable();

}  // namespace brannic
