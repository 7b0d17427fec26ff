// The push task: sends the locally queued operations to the cloud. One run takes a bounded batch
// of ready operations from the head of the queue, marks them PROCESSING in the persisted queue,
// gathers what each needs (the item of a content upload, a reserved cloud id for a new item, an
// open reader on the cached content), sends them as one batched mutation and then, in a second
// transaction, applies every answer to the queue: done, queued again, or FAILED.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/mutation.pb.h"
#include "client/proto/operation.pb.h"
#include "client/sync/cloud_store.h"
#include "client/sync/content_cache.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/sync_task.h"
#include "client/sync/transaction_helper.h"

namespace brannic {

class FileDanceUploadGuard;

// Folds one answer's status into a run's overall status: a failure that a retry cannot mend
// outlasts retryable ones, and the last such failure wins.
FILESYNC_EXPORT void UpdateOverallStatus(Status* overall, Status status, MetricsDelegate* metrics);

struct FILESYNC_EXPORT PushTaskOptions {
  // An operation younger than this is not pushed yet; 0 or less never delays.
  int64_t minimum_operation_age_ms = 0;
  // Trash is held back until the newest trash of its kind is this old.
  int64_t trash_quiet_time_ms = 5000;
  bool flag_c = false;
  bool coalesce_item_trash = false;
};

// Requires: every call on the engine's thread.
class FILESYNC_EXPORT PushTaskImpl : public SyncTask {
 public:
  // One entry of the batch: an operation, or a create with the content upload that follows it.
  struct PushContext {
    std::unique_ptr<Operation> operation;
    // Anything but SUCCESS: not sent, answered locally with this status.
    Status local_status = SUCCESS;
    std::unique_ptr<Operation> content_update_operation;
    std::unique_ptr<fenwel::ds::Item> item_for_content_upload;
    std::shared_ptr<ReaderStream> input_stream;
    bool upload_attached = false;
    std::string upload_url;
    int64_t content_size = 0;
    // No reserved cloud id was left for this create: not sent, queued again.
    bool missing_cloud_id = false;
    // The reservation of this create's id failed, in the cloud or in the device's store: a try,
    // as a call of the create's own would be.
    bool reservation_failed = false;
    // Content of an item whose create is not merged yet: not sent, queued again; it says
    // nothing of how large a batch the cloud takes.
    bool waits_for_cloud_id = false;
    // The queue still holds the create of this upload's item.
    bool create_queued = false;
    // An update the cloud already holds (its retry met the cloud's newer state): not sent, done
    // with the state it leaves.
    bool already_applied = false;
    // A copy of unknown outcome whose search for its file failed: not sent, and the failure
    // counts as one of its tries.
    bool lookup_failed = false;
  };

  // A search for a copy's file reads at most this many pages: more files of the copy's name than
  // that say nothing of which is the copy.
  static constexpr int kMaxCopyLookUpPages = 10;

  // The options of the engine's InitializeOptions (fields 31, 48, 33, 49).
  static PushTaskOptions OptionsFrom(const options::InitializeOptions& options);

  // `upload_guard` is given only when the file dance runs; the environment's members are
  // borrowed and outlive the task.
  PushTaskImpl(SyncTaskName name, const PushTaskOptions& push_options,
               const options::InitializeOptions& options, FileDanceUploadGuard* upload_guard,
               const SyncTaskEnvironment& environment);
  ~PushTaskImpl() override;

  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }
  bool Merge(const SyncTask& other) override { return other.name() == name_; }
  bool HasCopyOperation() const override { return has_copy_operation_; }
  bool CreatesTeamFenwel() const override { return creates_team_fenwel_; }

 private:
  using Position = OperationQueue::Position;

  void RunInternal(ExecutionContext* context);
  Status Push(ExecutionContext* context);
  // Everything after the selection is stored; `overall` folds the answers of a step that held.
  Status SendSelection(const std::unordered_set<int64_t>& stable_ids_to_load, Status* overall,
                       ExecutionContext* context);
  // After a failure past the selection: the selected operations are queued again, as after a
  // request that failed, and nothing of the run's results is handed on.
  void PutSelectionBack(Status failure, ExecutionContext* context);
  // Which trash kinds are held back this run.
  struct TrashHolds {
    bool shared_item_trash = false;
    bool item_trash = false;
  };
  PutBackRetries PutBackRetriesOfPush() const;
  TrashHolds CoalesceTrash(OperationQueue* queue);
  Status SelectOperationsToProcess(OperationQueue* queue, const TrashHolds& holds,
                                   std::vector<Position>* selection);
  bool ShouldDelayOperation(const Operation& operation) const;
  void FillPushContexts(const std::vector<Position>& selection,
                        std::unordered_set<int64_t>* stable_ids_to_load);
  Status LoadContentItems(const std::unordered_set<int64_t>& stable_ids, ExecutionContext* context);
  // Gives each upload whose item row still has its local id the cloud id the store maps it to,
  // or holds it until there is one.
  Status ResolveUploadTargets(std::vector<int64_t> stable_ids, ExecutionContext* context);
  // Uploads of items whose create left the queue unmerged: to the id the create reserved, or
  // failed when there is none.
  Status SettleUploadsOfCreatedItems(std::vector<int64_t> stable_ids, ExecutionContext* context);
  Status PrefetchCloudIds(ExecutionContext* context);
  // Each selected copy of unknown outcome is searched for in the cloud: found, it is settled with
  // its file and not sent; not found, it goes again; a search that fails holds it for a retry.
  Status LookUpCopiesOfUnknownOutcome(ExecutionContext* context);
  // The file `copy` made: a file of its title, type and parents the store knows as no other item
  // and no file in `taken`; empty when there is none.
  Status FindMadeCopy(const Operation& copy, const std::unordered_set<std::string>& taken,
                      std::string* made, ExecutionContext* context);
  Status UpdateOperationQueueWithCloudIds(const std::vector<size_t>& collected,
                                          std::vector<std::string> cloud_ids,
                                          ExecutionContext* context);
  Status OpenContentCacheStreams(ExecutionContext* context);
  // Opens the upload's content. Content the cloud never held that the cache does not hold whole (a
  // client killed while the cache wrote it drops the torn entry at its next start; a failed write
  // leaves a hole) is lost past what is held from its start, but the file is not: the entry is cut
  // to that (empty when dropped) and goes so; the host is told of the loss.
  Status OpenUploadContent(PushContext& push, ExecutionContext* context,
                           ContentCache::Handle* handle);
  Status ConvertOperationToCloudRequest(const Operation& operation, MutateItemRequest* request);
  Status ValidateOperationInternal(const Operation& operation);
  Status SendBatchOperationsToCloudStore(std::vector<fenwel::ds::MutateItemResponse>* responses,
                                         ExecutionContext* context);
  Status RecordUploadUrl(int64_t operation_id, const std::string& url, ExecutionContext* context);
  void CloseStreams(ExecutionContext* context);

  // Applying the answers.
  Status ProcessMutateItemResponses(std::vector<fenwel::ds::MutateItemResponse> responses,
                                    Status* overall, ExecutionContext* context);
  Status ProcessSingleBatchResponse(const fenwel::ds::MutateItemResponse& response,
                                    const Operation& operation, const PushContext& context,
                                    OperationQueue* queue);
  // A create sent again after its answer was lost meets the file its first send made, and is
  // answered with that file: true when the file lacks a title, trash state or parents the create
  // has gained since (as sent, or as `queued` holds it now); `state` is then the file's state in
  // the queue's form, built on the queued create's item.
  // Sets `foreign` when a successful answer names no file of this operation's: none at all
  // (only a delete answers with none), or a file the store knows as another item.
  Status AnsweredWithAnotherFile(const fenwel::ds::MutateItemResponse& answer,
                                 const PushContext& push, bool* foreign, ExecutionContext* context);
  Status CreateAnsweredWithAnOlderState(const Operation& sent, const Operation& queued,
                                        const fenwel::ds::Item& answered, fenwel::ds::Item* state,
                                        bool* older, ExecutionContext* context);
  // Queues what such a create gained since, from the file's state `older_state`, which the
  // create then names until its merge.
  Status QueueRestOfCreate(OperationQueue::Position create, fenwel::ds::Item older_state,
                           OperationQueue* queue);
  // False when no change could be built from the answer.
  bool AddItemChangeNotification(const fenwel::ds::MutateItemResponse& response,
                                 const Operation& operation);

  SyncTaskName name_;
  PushTaskOptions push_options_;
  options::InitializeOptions options_;
  FileDanceUploadGuard* upload_guard_;
  LocalStore* local_store_;
  std::shared_ptr<ContentCache> content_cache_;
  ContentContextCache* content_contexts_;
  CloudStore* cloud_store_;
  ActivityReporter* activity_reporter_;
  MetricsDelegate* metrics_;
  ExecutionContextPool* pool_;
  PlatformDelegate* platform_;
  std::shared_ptr<TaskRunner> task_runner_;
  Clock* clock_;

  std::vector<int64_t> metadata_operation_ids_;
  std::vector<int64_t> content_operation_ids_;
  std::vector<int64_t> unread_upload_stable_ids_;
  std::vector<std::string> precondition_failed_item_ids_;
  ItemChangeQueue item_changes_;
  std::vector<PushContext> contexts_;
  int32_t push_progress_ = 0;
  int64_t next_retry_in_ms_ = 0;
  bool has_copy_operation_ = false;
  bool creates_team_fenwel_ = false;
  // Created items whose cloud id became known with the answer.
  std::unordered_map<int64_t, std::string> created_cloud_ids_;

  std::unique_ptr<TransactionHelper> transaction_helper_;
  PutBackList* put_back_;
  // The file each copy's applied answer made, by operation id, kept for a put-back of a failed
  // answer step.
  std::unordered_map<int64_t, std::string> made_copies_;
  Done done_;
  // Lets the cloud store's upload listener find the task gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brannic
