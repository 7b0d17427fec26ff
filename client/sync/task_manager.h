// The sync engine's task manager: every waiting or running task in one list in queue order, a
// new task merged into an equal queued one when they agree, each task started as soon as the
// earlier unfinished tasks its conflict row names allow, every task traced, and tasks living
// longer than ten minutes reported.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/task_runner.h"
#include "client/base/timer.h"
#include "client/base/trace.h"
#include "client/sync/sync_task.h"
#include "client/sync/task_conflict_table.h"
#include "syncbase/clock.h"

namespace brannic {

class FILESYNC_EXPORT TaskManager {
 public:
  enum AddMode : int32_t { EXPEDITED = 0, APPEND = 1, COALESCE = 2 };

  virtual ~TaskManager() = default;
  // Queues `task`, or merges it into a queued equal task (then `done` later gets an empty
  // result with CANCELLED). Requires: on the engine's thread.
  virtual void AddTask(AddMode mode, std::unique_ptr<SyncTask> task, SyncTask::Done done) = 0;
  // The queued tasks whose key equals `key`, in queue order; borrowed.
  virtual std::vector<SyncTask*> GetTasksWithKey(const TaskKey& key) = 0;
};

class FILESYNC_EXPORT TaskManagerImpl : public TaskManager {
 public:
  // Starts the long-lived report at once and then every ten minutes on `runner`.
  TaskManagerImpl(TaskConflictTable table, TaskRunner* runner, TraceRecorder* tracer,
                  MetricsDelegate* metrics, Clock* clock = Clock::System());
  // Destroys every entry without calling a callback.
  ~TaskManagerImpl() override;

  void AddTask(AddMode mode, std::unique_ptr<SyncTask> task, SyncTask::Done done) override;
  std::vector<SyncTask*> GetTasksWithKey(const TaskKey& key) override;

  size_t size() const { return tasks_.size(); }
  // The id and state of each entry in queue order, for tests and diagnostics.
  std::vector<std::pair<int64_t, SyncTask::State>> Snapshot() const;

  static constexpr int64_t kLongLivedMs = 600000;

 private:
  struct TaskEntry;
  // Entries in link order, with an index for removal.
  class LinkList {
   public:
    void Add(TaskEntry* entry);
    void Remove(TaskEntry* entry);
    const std::list<TaskEntry*>& entries() const { return order_; }

   private:
    std::list<TaskEntry*> order_;
    std::unordered_map<TaskEntry*, std::list<TaskEntry*>::iterator> index_;
  };
  using EntryList = std::list<std::unique_ptr<TaskEntry>>;

  bool TryMerge(TaskEntry* existing, TaskEntry* added);
  void CreateTracers(TaskEntry* entry);
  void LinkBlockers(AddMode mode, EntryList::iterator added);
  static void Link(TaskEntry* blocker, TaskEntry* waiter);
  bool Ready(const TaskEntry* entry) const;
  void RunNextSyncEngineTask(TaskEntry* entry);
  // Starts every waiting task of `id`'s blocking list that is ready.
  void StartReadyDependents(int64_t id);
  void OnTaskDone(int64_t id, SyncTaskResult result);
  void LogLongLivedTasks();

  TaskConflictTable table_;
  TaskConflictRow empty_row_;
  TraceRecorder* tracer_;
  MetricsDelegate* metrics_;
  Clock* clock_;
  EntryList tasks_;
  std::unordered_map<int64_t, TaskEntry*> by_id_;
  int64_t next_id_ = 0;
  // Completions and callbacks that outlive the manager find it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Timer timer_;
};

}  // namespace brannic
