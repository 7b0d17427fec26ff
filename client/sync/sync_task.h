// The frame every sync task shares: its name record, the engine's services a task reaches
// through one environment record, the one result record a task hands to its completion callback,
// and the task interface the task manager and the engine's retry wrapper drive.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/base/execution_context.h"
#include "client/base/logging.h"
#include "client/base/trace.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/item_query.pb.h"
#include "client/proto/status.pb.h"
#include "client/sync/put_back_list.h"
#include "messageruntime/message_lite.h"
#include "syncbase/clock.h"

namespace brannic {

class ActivityReporter;
class LocalStoreInterface;
class CloudStoreImpl;
class ContentCache;
class ContentContextCache;
class ContentContextImpl;
class ContentPrefetcher;
class LocalStore;
class MetricsDelegate;
class PlatformDelegate;
class StructuredLogger;
class SyncEngineDelegate;
class TaskRunner;

// A task's kind: its name and the name's hash, computed once. Equal when both the hashes and
// the names are equal.
class FILESYNC_EXPORT SyncTaskName {
 public:
  explicit SyncTaskName(std::string name);

  const std::string& name() const { return name_; }
  uint32_t hash() const { return hash_; }

  // The published 32-bit MurmurHash2 of the bytes, seeded with their length: the devices' own
  // string hash, which this machine's std::hash is not.
  static uint32_t Hash(const std::string& bytes);

  friend bool operator==(const SyncTaskName& a, const SyncTaskName& b) {
    return a.hash_ == b.hash_ && a.name_ == b.name_;
  }
  friend bool operator!=(const SyncTaskName& a, const SyncTaskName& b) { return !(a == b); }

 private:
  std::string name_;
  uint32_t hash_;
};

// The task manager's name for the same record.
using TaskKey = SyncTaskName;

// One query of a backfill: the request and how its results were fetched.
struct FILESYNC_EXPORT BackfillQuery {
  fenwel::ds::ItemQueryRequest request;
  bool linked_items = false;
  // Pending: record the query when done. Finished: its results were fetched completely.
  bool record = false;
  int32_t max_results = 0;
};

using ItemChangeQueue = std::deque<std::unique_ptr<fenwel::ds::ItemChange>>;

// What a task hands to its completion callback; moved, never copied.
struct FILESYNC_EXPORT SyncTaskResult {
  SyncTaskResult() = default;
  explicit SyncTaskResult(Status status) : status(status) {}
  SyncTaskResult(SyncTaskResult&&) = default;
  SyncTaskResult& operator=(SyncTaskResult&&) = default;

  Status status = SUCCESS;
  // A cloud answer handed back whole (the pessimistic task's mutation response).
  std::unique_ptr<morrin::protobuf::MessageLite> response;
  ItemChangeQueue changes;
  int32_t fetched_change_count = 0;
  std::vector<int64_t> processed_metadata_operation_ids;
  std::vector<int64_t> processed_content_operation_ids;
  // Items whose upload the cloud took but answered with no file the store can take.
  std::vector<int64_t> unread_upload_stable_ids;
  std::vector<std::string> precondition_failed_item_ids;
  std::deque<BackfillQuery> queries;
  int64_t largest_change_id = -1;
  std::map<std::string, int64_t> team_fenwel_change_ids;
  bool my_fenwel_reset = false;
  bool team_fenwel_list_complete = false;
  std::unordered_set<std::string> reset_team_fenwel_ids;
  NullableCachedCorpusType cached_corpus_type;
  std::map<std::string, int32_t> cached_team_fenwel_ids;
  // 0 nothing pushed, 1 something pushed, 2 work deferred (from a merge: work queued to push).
  int32_t push_progress = 0;
  // Milliseconds until the first operation held back for its retry's wait is due; 0 when none.
  int64_t next_retry_in_ms = 0;
  std::shared_ptr<ContentContextImpl> content_context;
  DataBuffer data;
  bool content_modified = false;
  // The engine's retry wrapper must not run the task again.
  bool no_retry = false;
  // Cloud item ids the engine is to fetch again.
  std::vector<std::string> item_ids_to_fetch;
};

// The engine's services, built once by the engine, which owns every member; tasks copy what
// they use and never own it. Members a configuration lacks are null.
struct FILESYNC_EXPORT SyncTaskEnvironment {
  SyncEngineDelegate* delegate = nullptr;
  LocalStore* local_store = nullptr;
  // The store `local_store` wraps: the asynchronous store, or the SQLite store itself.
  LocalStoreInterface* async_store = nullptr;
  CloudStoreImpl* cloud_store = nullptr;
  ExecutionContextPool* pool = nullptr;
  TraceRecorder* tracer = nullptr;
  ActivityReporter* activity_reporter = nullptr;
  MetricsDelegate* metrics = nullptr;
  // Shared: a push hands it to upload bodies the transport may hold after the engine goes.
  std::shared_ptr<ContentCache> content_cache;
  ContentCache* thumbnail_cache = nullptr;
  // Shared: a push hands it to reports the cache makes on its own thread; a report the stopped
  // runner drops touches nothing of the engine.
  std::shared_ptr<TaskRunner> task_runner;
  ContentPrefetcher* prefetcher = nullptr;
  ContentContextCache* content_contexts = nullptr;
  PlatformDelegate* platform = nullptr;
  options::InitializeOptions options;
  StructuredLogger* structured_logger = nullptr;
  Clock* clock = Clock::System();
  // Operations whose put-back failed, shared by every copy of the engine's environment: tasks
  // use it through a plain pointer.
  std::shared_ptr<PutBackList> put_back = std::make_shared<PutBackList>();
  // Started when the engine made the environment.
  ElapsedTimer since_creation{clock};
};

// The interface of every task. Requires: every call on the engine's thread.
class FILESYNC_EXPORT SyncTask {
 public:
  using Done = std::function<void(SyncTaskResult)>;
  // WAITING 0, RUNNING 1, FINISHED 2: the task manager's states of a queued task.
  enum State : int32_t { WAITING = 0, RUNNING = 1, FINISHED = 2 };

  virtual ~SyncTask() = default;

  // A fresh copy that can run again from the start, or none when the task cannot be copied.
  virtual std::unique_ptr<SyncTask> Clone() const { return nullptr; }
  // Only the engine's retry wrapper answers true.
  virtual bool IsRetryWrapper() const { return false; }
  // Given just before Run: lets the manager look again at which waiting tasks may start.
  virtual void SetStateChangeCallback(Closure /*callback*/) {}
  // Starts the task; `done` gets the result at most once, after the body has ended (a task whose
  // context is cancelled may end without calling it).
  virtual void Run(Done done) = 0;
  virtual const SyncTaskName& name() const = 0;
  // Asked while this task waits: it takes over `other`'s work, and `other` will not run.
  virtual bool Merge(const SyncTask& /*other*/) { return false; }
  // The same question, asked also while this task runs; asked before Merge.
  virtual bool MergeWhenRunning(const SyncTask& /*other*/) { return false; }
  // Asked about each earlier unfinished task that this one's conflict row names: whether this
  // task may start although `other` (in `other_state`) has not finished.
  virtual bool CanRunConcurrentlyWith(const SyncTask& /*other*/, State /*other_state*/) const {
    return false;
  }
  virtual ContentContextImpl* content_context() const { return nullptr; }
  virtual bool HasCopyOperation() const { return false; }
  virtual bool CreatesTeamFenwel() const { return false; }
  // Pairs describing the task for the trace span of its run.
  virtual void AppendTraceArguments(TraceArguments* /*arguments*/) const {}
};

// Ends a task body: `done` gets `result` once the body has returned and its context is back in
// the pool, so `done` may destroy the task. Requires: called from inside the body.
FILESYNC_EXPORT void FinishTask(ExecutionContext* context, SyncTaskResult result,
                                SyncTask::Done done);

// A soft assertion: the site goes to the metrics delegate (when there is one), then
// "Assertion failed: (<condition>)" is logged at ERROR under it; work goes on.
FILESYNC_EXPORT void ReportFailedCheck(MetricsDelegate* metrics, const Location& site,
                                       const char* condition);

}  // namespace brannic

// Checks `condition` softly at a site named by the file's kLogPath and `function`.
#define BRANNIC_SYNC_CHECK(metrics, function, condition)                                 \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      static const ::brannic::Location brannic_check_site(function, kLogPath, __LINE__); \
      ::brannic::ReportFailedCheck(metrics, brannic_check_site, #condition);             \
    }                                                                                    \
  } while (0)
