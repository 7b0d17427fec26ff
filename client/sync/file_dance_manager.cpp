#include "client/sync/file_dance_manager.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "client/base/file_stream.h"
#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/sync/mutation_util.h"
#include "client/sync/sync_task.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {

namespace {

constexpr char kLogPath[] = "sync/file_dance_manager";

using fenwel::ds::Item;

bool IsFolder(const Item& item) { return item.mime_type() == kFolderMimeType; }

StableIdOrderedSet ParentSet(const Item& item) {
  return StableIdOrderedSet(item.parent_stable_id().begin(), item.parent_stable_id().end());
}

}  // namespace

std::string MakeDownloadKey(const LocalContentEntry& entry) {
  return std::to_string(entry.id()) + ":" + entry.item_id() + ":" + entry.revision_id();
}

bool IsRetryableStatus(Status status) {
  return status == UNAVAILABLE_WHILE_OFFLINE || status == AUTH_ERROR ||
         status == TEMPORARILY_UNAVAILABLE || status == TOO_MANY_OPEN_FILES ||
         status == PRECONDITION_FAILED || status == QUOTA_EXCEEDED || status == kStreamIoError ||
         status == kNoSpaceLeft;
}

class FileDanceUploadGuardImpl : public FileDanceUploadGuard,
                                 public std::enable_shared_from_this<FileDanceUploadGuardImpl> {
 public:
  FileDanceUploadGuardImpl(SwapDelegate* engine, MetricsDelegate* metrics,
                           ContentCache* content_cache)
      : engine_(engine), metrics_(metrics), content_cache_(content_cache) {
    pending_downloads_.max_load_factor(1.0f);
  }

  bool CanUploadContent(const Item& item, const LocalContentEntry& entry) override {
    if (!HasLocalProperty(kSwapStableIdKey, item) || !entry.has_revision_id()) return true;
    auto found = pending_downloads_.find(MakeDownloadKey(entry));
    return found == pending_downloads_.end() || found->second.done;
  }

  bool ProcessFailedContentCacheLookup(const Item& item, const LocalContentEntry& entry) override {
    if (!HasLocalProperty(kSwapStableIdKey, item)) {
      BRANNIC_LOG(INFO, "Ignoring item %lld with missing swap source stable ID",
                  static_cast<long long>(item.stable_id()));
      return false;
    }
    if (!entry.has_revision_id()) {
      BRANNIC_LOG(ERROR, "Revision id is empty for local content entry.");
      BRANNIC_SYNC_CHECK(metrics_, "ProcessFailedContentCacheLookup", false);
      return false;
    }
    const std::string key = MakeDownloadKey(entry);
    auto found = pending_downloads_.find(key);
    if (found == pending_downloads_.end()) {
      const int64_t content_cache_id = entry.id();
      BRANNIC_SYNC_CHECK(metrics_, "ProcessFailedContentCacheLookup", content_cache_id > 0);
      BRANNIC_SYNC_CHECK(metrics_, "ProcessFailedContentCacheLookup",
                         content_cache_->HasDirtyCount(content_cache_id));
      BRANNIC_SYNC_CHECK(metrics_, "ProcessFailedContentCacheLookup",
                         !content_cache_->CanEvict(content_cache_id));
      pending_downloads_.emplace(key, PendingDownload());
      // The engine may answer after the manager is gone.
      std::weak_ptr<FileDanceUploadGuardImpl> weak = weak_from_this();
      engine_->OpenForSwap(item.stable_id(), entry, [weak, entry](Status status) {
        if (auto self = weak.lock()) self->OnSourceContentDownloaded(entry, status);
      });
      return true;
    }
    if (!found->second.done) return true;
    if (found->second.status == SUCCESS) {
      BRANNIC_LOG(ERROR, "Unexpected content cache lookup failure after successful download");
      pending_downloads_.erase(found);
      return false;
    }
    BRANNIC_LOG(ERROR, "Download of content for failed content cache lookup failed with status: %s",
                Status_Name(found->second.status).c_str());
    if (!IsRetryableStatus(found->second.status)) {
      pending_downloads_.erase(found);
      return false;
    }
    return true;
  }

  void OnContentUploaded(const Item& item, const LocalContentEntry& entry) override {
    if (!HasLocalProperty(kSwapStableIdKey, item)) return;
    auto found = pending_downloads_.find(MakeDownloadKey(entry));
    if (found != pending_downloads_.end() && found->second.done) pending_downloads_.erase(found);
  }

  void OnSourceContentDownloaded(const LocalContentEntry& entry, Status status) {
    const std::string key = MakeDownloadKey(entry);
    BRANNIC_SYNC_CHECK(metrics_, "OnSourceContentDownloaded", pending_downloads_.count(key));
    PendingDownload& record = pending_downloads_[key];
    record.done = true;
    record.status = status;
    if (status == SUCCESS) {
      engine_->RunPushTask();
    } else if (metrics_ != nullptr) {
      metrics_->ReportSwapDownloadFailure(status);
    }
  }

 private:
  struct PendingDownload {
    bool done = false;
    Status status = SUCCESS;
  };

  SwapDelegate* engine_;
  MetricsDelegate* metrics_;
  ContentCache* content_cache_;
  std::unordered_map<std::string, PendingDownload> pending_downloads_;
};

class FileDanceMutationHandlerImpl : public FileDanceMutationHandler {
 public:
  FileDanceMutationHandlerImpl(LocalStore* local_store, ContentContextCache* content_contexts,
                               ContentCache* content_cache, ContentCache* thumbnail_cache,
                               std::shared_ptr<DanceCardManager> dance_cards,
                               MetricsDelegate* metrics, TraceRecorder* tracer, Clock* clock)
      : local_store_(local_store),
        content_contexts_(content_contexts),
        content_cache_(content_cache),
        thumbnail_cache_(thumbnail_cache),
        dance_cards_(std::move(dance_cards)),
        metrics_(metrics),
        tracer_(tracer),
        clock_(clock) {}

  void set_options(const LocalOperationOptions& options) { options_ = options; }

  void ForgetDanceCard(int64_t stable_id) override { dance_cards_->RemoveDanceCard(stable_id); }

  Status ProcessPendingRequest(const Item& item, MutateItemRequest* request, OperationQueue* queue,
                               TransactionHelper* helper, bool* swap_executed, SwapRecord* record,
                               ExecutionContext* context) override {
    *swap_executed = false;
    if (request->type() != MutateItemRequest::UPDATE) return SUCCESS;
    if (!item.trashed() && request->has_trashed() && request->trashed()) {
      RecordDanceCard(item);
      return SUCCESS;
    }
    const std::string original_title = GetLocalTitle(item);
    BRANNIC_SYNC_CHECK(metrics_, "ProcessPendingRequest", !original_title.empty());
    const StableIdOrderedSet old_parents = ParentSet(item);
    StableIdOrderedSet new_parents = old_parents;
    if (!ApplyParentStableIdChanges(*request, &new_parents)) return SUCCESS;
    const std::string new_title = request->has_title() ? request->title() : original_title;
    if (new_title == original_title && new_parents == old_parents) return SUCCESS;

    int64_t card_stable_id = 0;
    StableIdOrderedSet card_parents;
    const bool found =
        dance_cards_->FindDanceCard(new_title, new_parents, &card_stable_id, &card_parents);
    if (found && card_parents.size() > 1) {
      Status status = TakeCardParents(card_parents, request, context);
      if (status != SUCCESS) return status;
    }
    dance_cards_->RemoveDanceCard(item.stable_id());
    RecordDanceCard(item);
    Status status = MaybeExecuteSwap(item, found ? card_stable_id : 0, queue, helper, swap_executed,
                                     record, context);
    if (status == SUCCESS && record->target_stable_id == -1) {
      record->target_stable_id = card_stable_id;
    }
    return status;
  }

  Status ProcessCreatedItem(const Item& item, const MutateItemRequest& request,
                            OperationQueue* queue, TransactionHelper* helper, bool* swap_executed,
                            SwapRecord* record, ExecutionContext* context) override {
    *swap_executed = false;
    if (request.type() != MutateItemRequest::CREATE) return SUCCESS;
    int64_t card_stable_id = 0;
    StableIdOrderedSet card_parents;
    const bool found = dance_cards_->FindDanceCard(GetLocalTitle(item), ParentSet(item),
                                                   &card_stable_id, &card_parents);
    return MaybeExecuteSwap(item, found ? card_stable_id : 0, queue, helper, swap_executed, record,
                            context);
  }

  Status MaybeExecuteSwap(const Item& item, int64_t partner, OperationQueue* queue,
                          TransactionHelper* helper, bool* swap_executed, SwapRecord* record,
                          ExecutionContext* context) {
    *swap_executed = false;
    if (partner == 0 || partner == item.stable_id()) return SUCCESS;
    if (IsFolder(item)) return SUCCESS;
    if (dance_cards_->TakeDanceCard(partner) != SUCCESS) return SUCCESS;
    *swap_executed = true;
    TraceSpanRef span;
    if (tracer_ != nullptr && tracer_->min_level() <= 0) {
      static const Location site("MaybeExecuteSwap", kLogPath, __LINE__);
      span = BeginTrace(0, tracer_, site, "SwapFlow");
    }
    SwapFlowServices services;
    services.transaction_helper = helper;
    services.metrics = metrics_;
    services.local_store = local_store_;
    services.content_cache = content_cache_;
    services.thumbnail_cache = thumbnail_cache_;
    services.content_contexts = content_contexts_;
    services.queue = queue;
    services.clock = clock_;
    const size_t changes_before = record->item_changes.size();
    Status status = RunSwapFlow(item.stable_id(), partner, options_, services,
                                &record->item_changes, &record->dropped_stable_id, context);
    EndTraceSpan(&span);
    // A partner that is gone swaps nothing: the request must then go to the item it named, not
    // to the partner.
    if (status == SUCCESS && record->item_changes.size() == changes_before) {
      *swap_executed = false;
      return SUCCESS;
    }
    if (status == SUCCESS || status == UNAVAILABLE_RESOURCE) record->target_stable_id = -1;
    return status;
  }

 private:
  void RecordDanceCard(const Item& item) {
    if (dance_cards_->HasDanceCard(item.stable_id())) return;
    if (IsFolder(item)) return;
    dance_cards_->AddDanceCard(item.stable_id(), GetLocalTitle(item), ParentSet(item));
  }

  // The partner sits in several folders: the request moves the item into all of them.
  Status TakeCardParents(const StableIdOrderedSet& card_parents, MutateItemRequest* request,
                         ExecutionContext* context) {
    request->clear_parent();
    request->clear_add_parent();
    request->clear_remove_parent();
    request->clear_parent_stable_id();
    request->clear_add_parent_stable_id();
    request->clear_remove_parent_stable_id();
    std::unordered_map<int64_t, std::string> item_ids;
    std::vector<int64_t> lookup(card_parents.begin(), card_parents.end());
    LocalStore* store = local_store_;
    Status status = CallAndWait<std::unordered_map<int64_t, std::string>>(
        context,
        [store, &lookup](auto answer) { store->GetItemIds(std::move(lookup), std::move(answer)); },
        &item_ids);
    if (status != SUCCESS) return UNAVAILABLE_RESOURCE;
    for (int64_t parent : card_parents) {
      BRANNIC_SYNC_CHECK(metrics_, "ProcessPendingRequest", item_ids.count(parent));
      request->add_parent_stable_id(parent);
      request->add_parent(item_ids[parent]);
    }
    return SUCCESS;
  }

  LocalStore* local_store_;
  ContentContextCache* content_contexts_;
  ContentCache* content_cache_;
  ContentCache* thumbnail_cache_;
  std::shared_ptr<DanceCardManager> dance_cards_;
  MetricsDelegate* metrics_;
  TraceRecorder* tracer_;
  Clock* clock_;
  LocalOperationOptions options_;
};

FileDanceManager::FileDanceManager(SwapDelegate* engine, LocalStore* local_store,
                                   ContentContextCache* content_contexts,
                                   ContentCache* content_cache, ContentCache* thumbnail_cache,
                                   TaskRunner* runner, MetricsDelegate* metrics,
                                   TraceRecorder* tracer, Clock* clock)
    : dance_cards_(MakeDanceCardManager(runner, clock)),
      upload_guard_(std::make_shared<FileDanceUploadGuardImpl>(engine, metrics, content_cache)),
      mutation_handler_(std::make_unique<FileDanceMutationHandlerImpl>(
          local_store, content_contexts, content_cache, thumbnail_cache, dance_cards_, metrics,
          tracer, clock)) {
  static const Location site("FileDanceManager", kLogPath, __LINE__);
  if (metrics != nullptr) metrics->Attach(site);
}

FileDanceManager::~FileDanceManager() = default;

void FileDanceManager::SetLocalOperationOptions(const LocalOperationOptions& options) {
  mutation_handler_->set_options(options);
}

FileDanceUploadGuard* FileDanceManager::upload_guard() { return upload_guard_.get(); }

FileDanceMutationHandler* FileDanceManager::mutation_handler() { return mutation_handler_.get(); }

}  // namespace brannic
