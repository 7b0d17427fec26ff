/*
 * Keeps sync tasks in one list in queue order and starts each when its unfinished blockers allow
 * it. AddTask picks a position by mode, tries to merge the task into a queued one, and otherwise
 * inserts it, links it to the tasks it must wait for or hold back, and runs it if ready. When a
 * task finishes or reports a state change, StartReadyDependents looks for waiters that can now
 * run. Entries own their tasks, while the id index and the links hold plain pointers, so
 * OnTaskDone unlinks an entry on both sides before destroying it.
 */
#include "client/sync/task_manager.h"

#include <string>
#include <utility>

#include "client/base/logging.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/task_manager";

}  // namespace

struct TaskManagerImpl::TaskEntry {
  TaskEntry(int64_t id, std::unique_ptr<SyncTask> task, SyncTask::Done done, Clock* clock)
      : id(id), task(std::move(task)), lifetime(clock) {
    callbacks.push_back(std::move(done));
    lifetime.Reset();
  }

  int64_t id;
  SyncTask::State state = SyncTask::WAITING;
  std::unique_ptr<SyncTask> task;
  // Borrowed from the manager's table_ or empty_row_. AddTask sets it before linking, which
  // dereferences it without a check.
  const TaskConflictRow* row = nullptr;
  // The first callback belongs to the task that runs; the ones behind it come from tasks merged
  // into it.
  std::vector<SyncTask::Done> callbacks;
  LinkList blocked_by;
  LinkList blocking;
  TraceSpanRef task_span;
  TraceSpanRef idle_span;
  TraceSpanRef run_span;
  ElapsedTimer lifetime;
};

void TaskManagerImpl::LinkList::Add(TaskEntry* entry) {
  if (index_.count(entry) != 0) return;
  // List iterators stay valid while other elements come and go, so the stored one lets Remove
  // erase without a search.
  index_[entry] = order_.insert(order_.end(), entry);
}

void TaskManagerImpl::LinkList::Remove(TaskEntry* entry) {
  auto found = index_.find(entry);
  if (found == index_.end()) return;
  order_.erase(found->second);
  index_.erase(found);
}

TaskManagerImpl::TaskManagerImpl(TaskConflictTable table, TaskRunner* runner, TraceRecorder* tracer,
                                 MetricsDelegate* metrics, Clock* clock)
    : table_(std::move(table)),
      empty_row_{TaskKey(""), {}},
      tracer_(tracer),
      metrics_(metrics),
      clock_(clock),
      timer_(runner, clock) {
  timer_.Start(kLongLivedMs, Location("TaskManagerImpl", kLogPath, __LINE__),
               [this] { LogLongLivedTasks(); });
}

// Clearing the flag first makes a completion or state change that fires while the entries are
// destroyed return without touching the manager.
TaskManagerImpl::~TaskManagerImpl() {
  *alive_ = false;
  // Tasks go before the table their entries point into.
  by_id_.clear();
  tasks_.clear();
}

void TaskManagerImpl::AddTask(AddMode mode, std::unique_ptr<SyncTask> task, SyncTask::Done done) {
  if (!task) {
    BRANNIC_SYNC_CHECK(metrics_, "AddTask", task);
    return;
  }
  // An id is used up even if the task is then merged away: if the second of three tasks merges,
  // the list holds ids 1 and 3.
  auto entry = std::make_unique<TaskEntry>(++next_id_, std::move(task), std::move(done), clock_);
  TaskEntry* added = entry.get();
  added->row = table_.Find(added->task->name());
  // Outside the design; run as a task that waits for nothing, at the end of the queue.
  BRANNIC_SYNC_CHECK(metrics_, "AddTask", added->row != nullptr);
  BRANNIC_SYNC_CHECK(metrics_, "AddTask", mode >= EXPEDITED && mode <= COALESCE);
  if (added->row == nullptr || mode < EXPEDITED || mode > COALESCE) mode = APPEND;
  if (added->row == nullptr) added->row = &empty_row_;

  EntryList::iterator position = tasks_.end();
  switch (mode) {
    case APPEND:
      if (!tasks_.empty() && TryMerge(tasks_.back().get(), added)) return;
      break;
    case COALESCE:
      for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it) {
        if (TryMerge(it->get(), added)) return;
      }
      break;
    // Goes behind the last task of the same key, or to the front if there is none, and then past
    // running tasks. With A running, then B and C waiting, a new D lands between A and B, after a
    // merge into A has been tried.
    case EXPEDITED: {
      EntryList::iterator same = tasks_.end();
      for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if ((*it)->task->name() == added->task->name()) same = it;
      }
      position = same == tasks_.end() ? tasks_.begin() : std::next(same);
      while (position != tasks_.end() && (*position)->state == SyncTask::RUNNING) ++position;
      if (position != tasks_.end() && position != tasks_.begin() &&
          TryMerge(std::prev(position)->get(), added)) {
        return;
      }
      break;
    }
  }

  EntryList::iterator inserted = tasks_.insert(position, std::move(entry));
  // The index and the links must be complete before the task runs, because its callbacks find the
  // entry by id and Ready reads the links.
  by_id_[added->id] = added;
  CreateTracers(added);
  LinkBlockers(mode, inserted);
  if (added->state == SyncTask::WAITING && Ready(added)) RunNextSyncEngineTask(added);
}

// Only the callback moves over; on success the caller returns and its new entry is destroyed along
// with the task. A waiting task is offered both kinds of merge, a running one only
// MergeWhenRunning.
bool TaskManagerImpl::TryMerge(TaskEntry* existing, TaskEntry* added) {
  if (existing->state == SyncTask::FINISHED) return false;
  bool merged = existing->task->MergeWhenRunning(*added->task);
  if (!merged && existing->state == SyncTask::WAITING) {
    merged = existing->task->Merge(*added->task);
  }
  if (!merged) return false;
  existing->callbacks.push_back(std::move(added->callbacks.front()));
  return true;
}

void TaskManagerImpl::CreateTracers(TaskEntry* entry) {
  if (tracer_ == nullptr || tracer_->min_level() > 0) return;
  const std::string id = std::to_string(entry->id);
  TraceArguments arguments;
  entry->task->AppendTraceArguments(&arguments);
  arguments.emplace_back("task_id", id);
  const std::string& name = entry->task->name().name();
  entry->task_span =
      tracer_->BeginEvent(0, Location("CreateTracers", kLogPath, __LINE__), name, arguments);
  entry->idle_span = tracer_->BeginEvent(0, Location("CreateTracers", kLogPath, __LINE__),
                                         "Idle " + name, {{"task_id", id}});
}

void TaskManagerImpl::Link(TaskEntry* blocker, TaskEntry* waiter) {
  blocker->blocking.Add(waiter);
  waiter->blocked_by.Add(blocker);
}

void TaskManagerImpl::LinkBlockers(AddMode mode, EntryList::iterator added_at) {
  TaskEntry* added = added_at->get();
  const TaskKey& key = added->task->name();
  for (auto it = tasks_.begin(); it != added_at; ++it) {
    TaskEntry* earlier = it->get();
    if (earlier->state != SyncTask::FINISHED && added->row->Lists(earlier->task->name())) {
      Link(earlier, added);
    }
  }
  // A task inserted ahead of others can hold back later ones whose rows list it. An expedited task
  // must also wait for listed tasks that already run behind it, which the first loop does not
  // reach.
  for (auto it = std::next(added_at); it != tasks_.end(); ++it) {
    TaskEntry* later = it->get();
    if (later->row->Lists(key)) Link(added, later);
    if (mode == EXPEDITED && later->state == SyncTask::RUNNING &&
        added->row->Lists(later->task->name())) {
      Link(later, added);
    }
  }
}

// A link alone does not block: the waiting task is asked about each unfinished blocker and its
// current state, so the answer can change when a blocker reports a state change.
bool TaskManagerImpl::Ready(const TaskEntry* entry) const {
  for (const TaskEntry* blocker : entry->blocked_by.entries()) {
    if (blocker->state == SyncTask::FINISHED) continue;
    if (!entry->task->CanRunConcurrentlyWith(*blocker->task, blocker->state)) return false;
  }
  return true;
}

void TaskManagerImpl::RunNextSyncEngineTask(TaskEntry* entry) {
  if (tracer_ != nullptr && tracer_->min_level() <= 0) {
    entry->idle_span.reset();
    entry->run_span = tracer_->BeginEvent(0, Location("RunNextSyncEngineTask", kLogPath, __LINE__),
                                          "Run " + entry->task->name().name(),
                                          {{"task_id", std::to_string(entry->id)}});
  }
  // Must be set before Run, since a task may complete inside Run and OnTaskDone accepts only
  // running entries.
  entry->state = SyncTask::RUNNING;
  const int64_t id = entry->id;
  std::shared_ptr<bool> alive = alive_;
  entry->task->SetStateChangeCallback([this, alive, id] {
    if (*alive) StartReadyDependents(id);
  });
  // The task may finish inside Run; the entry is then gone, so nothing here touches it after.
  entry->task->Run([this, alive, id](SyncTaskResult result) {
    if (*alive) OnTaskDone(id, std::move(result));
  });
}

// With waiters 2 and 3 both ready, the first pass starts 2, the second starts 3 and the third
// finds nothing and ends. The id is looked up again on each pass because starting a waiter may
// remove the entry.
void TaskManagerImpl::StartReadyDependents(int64_t id) {
  bool started = true;
  while (started) {
    started = false;
    auto found = by_id_.find(id);
    if (found == by_id_.end()) return;
    for (TaskEntry* waiting : found->second->blocking.entries()) {
      if (waiting->state == SyncTask::WAITING && Ready(waiting)) {
        // Running it may change this list: scan again from the front.
        RunNextSyncEngineTask(waiting);
        started = true;
        break;
      }
    }
  }
}

void TaskManagerImpl::OnTaskDone(int64_t id, SyncTaskResult result) {
  auto found = by_id_.find(id);
  // Rejects a second completion of the same task: by then its entry is either finished or gone.
  if (found == by_id_.end() || found->second->state != SyncTask::RUNNING) {
    BRANNIC_SYNC_CHECK(metrics_, "OnTaskDone", false);
    return;
  }
  TaskEntry* entry = found->second;
  entry->run_span.reset();
  // Marked before the callbacks run, so a task added from one of them neither merges into this
  // entry nor waits for it.
  entry->state = SyncTask::FINISHED;

  std::vector<SyncTask::Done> callbacks = std::move(entry->callbacks);
  entry->callbacks.clear();
  // A local copy of the flag, because a callback may destroy the manager and the member with it.
  std::shared_ptr<bool> alive = alive_;
  for (size_t i = 0; i < callbacks.size(); ++i) {
    if (callbacks[i]) callbacks[i](i == 0 ? std::move(result) : SyncTaskResult(CANCELLED));
    if (!*alive) return;
  }

  // Runs while the entry is still indexed and linked, as the waiters are found through it; Ready
  // skips it because it is finished.
  StartReadyDependents(id);
  found = by_id_.find(id);
  if (found == by_id_.end()) return;
  entry = found->second;
  // Blockers can remain here, since the task may have been allowed to run beside unfinished ones.
  // Both directions are cleared so that no list keeps a pointer to the destroyed entry.
  for (TaskEntry* blocker : entry->blocked_by.entries()) blocker->blocking.Remove(entry);
  for (TaskEntry* dependent : entry->blocking.entries()) dependent->blocked_by.Remove(entry);
  by_id_.erase(found);
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->get() == entry) {
      // Keep the entry alive until it is out of the list: its task's destructor may add tasks.
      std::unique_ptr<TaskEntry> removed = std::move(*it);
      tasks_.erase(it);
      break;
    }
  }
}

std::vector<SyncTask*> TaskManagerImpl::GetTasksWithKey(const TaskKey& key) {
  std::vector<SyncTask*> found;
  for (const auto& entry : tasks_) {
    if (entry->task->name() == key) found.push_back(entry->task.get());
  }
  return found;
}

std::vector<std::pair<int64_t, SyncTask::State>> TaskManagerImpl::Snapshot() const {
  std::vector<std::pair<int64_t, SyncTask::State>> snapshot;
  for (const auto& entry : tasks_) snapshot.emplace_back(entry->id, entry->state);
  return snapshot;
}

void TaskManagerImpl::LogLongLivedTasks() {
  for (const auto& entry : tasks_) {
    const int64_t lifetime_ms = entry->lifetime.GetElapsedUsecTimeSinceReset() / 1000;
    // Age counts from the entry's creation, waiting included. At 599999 ms a task is skipped; at
    // 600000 ms it is logged as 10 minutes, and the division rounds down, so 659999 ms also reads
    // 10.
    if (lifetime_ms < kLongLivedMs) continue;
    BRANNIC_LOG(INFO,
                "Long-lived sync engine task | task addr: %p, task id: %lld, task name: %s, task "
                "state enum value: %d, task lifetime: %lld minutes",
                static_cast<void*>(entry->task.get()), static_cast<long long>(entry->id),
                entry->task->name().name().c_str(), static_cast<int>(entry->state),
                static_cast<long long>(lifetime_ms / 60000));
  }
}

}  // namespace brannic
