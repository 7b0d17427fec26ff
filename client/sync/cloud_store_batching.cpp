// The push batch's ways to the cloud, and the pool of server-made cloud ids.
#include <algorithm>
#include <deque>
#include <unordered_set>
#include <utility>

#include "client/base/logging.h"
#include "client/common/store_delegates.h"
#include "client/sync/cloud_store.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/mutation_util.h"
#include "client/sync/sync_task.h"
#include "client/sync/synchronous_store_calls.h"
#include "client/sync/transaction_helper.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/sync/cloud_store";

using Response = fenwel::ds::MutateItemResponse;
using ResponseList = std::vector<Response>;

// The values serve twice: as indexes into index_lists and as the order in which
// BatchMutateWithListener issues collector slots. Changing one without the other would pair
// answers with the wrong requests.
enum Group : size_t { kInvalid = 0, kMetadata = 1, kMetadataWithContent = 2, kContentUpdate = 3 };
constexpr size_t kGroupCount = 4;

Status StatusOf(const Response& response) { return static_cast<Status>(response.status()); }

Response ResponseWithStatus(Status status) {
  Response response;
  response.set_status(static_cast<fenwel::ds::ResultStatus>(status));
  return response;
}

bool IsLocalId(const std::string& id) { return id.rfind("local-", 0) == 0; }

}  // namespace

// Joins the answers of a batch's groups; each slot delivers once, later deliveries are dropped.
struct CloudStoreImpl::BatchResultCollector {
  using Completion = std::function<void(std::vector<ResponseList>)>;

  // The index is fixed when the slot is issued, so results lie in issue order whatever order the
  // groups answer in. The returned callback shares the collector and keeps it alive until the last
  // slot is released.
  static BatchCallback Slot(const std::shared_ptr<BatchResultCollector>& self) {
    const size_t index = static_cast<size_t>(self->issued++);
    if (self->result.size() < index + 1) {
      self->result.resize(index + 1);
      self->delivered.resize(index + 1, false);
    }
    return [self, index](ResponseList responses) {
      // A repeated delivery must not be counted: with four slots issued, a second answer from slot
      // 1 could bring received to 4 while another slot is still open, and the batch would complete
      // without that group.
      if (self->delivered[index]) return;
      self->delivered[index] = true;
      ++self->received;
      self->result[index] = std::move(responses);
      self->MaybeComplete();
    };
  }

  // Call this after the last slot is issued. Counts can match early, as with one slot issued and
  // already answered, and only the absent completion holds MaybeComplete back until then.
  void SetCompletion(Completion done) {
    completion = std::move(done);
    MaybeComplete();
  }

  void MaybeComplete() {
    if (received != issued || !completion) return;
    // Moving the completion out before the call makes it run once: a re-entrant MaybeComplete
    // finds it empty.
    Completion done = std::move(completion);
    completion = nullptr;
    done(std::move(result));
  }

  int32_t issued = 0;
  int32_t received = 0;
  std::vector<ResponseList> result;
  std::vector<bool> delivered;
  Completion completion;
};

// The content updates of one batch, sent one after the other.
struct CloudStoreImpl::SequentialUploadState {
  std::deque<BatchContext> pending;
  // The entry whose resumable upload runs now.
  std::unique_ptr<BatchContext> current;
  // One answer per finished entry, in the order of pending. OnBatchMutateCompleted matches them by
  // position with index_lists[kContentUpdate], so an entry that fails must still add one.
  ResponseList responses;
  UploadListener listener;
  BatchCallback completion;
};

// Sorts the requests into four groups, sends them and joins the answers back into request order
// through the collector. For requests [valid without stream, invalid, valid without stream] the
// metadata list is {0, 2} and the invalid list {1}, and done still receives three answers in
// positions 0, 1 and 2.
void CloudStoreImpl::BatchMutateWithListener(std::vector<BatchContext> requests,
                                             std::shared_ptr<ContentCache> content_cache,
                                             UploadListener listener, BatchCallback done) {
  if (requests.empty()) {
    done({});
    return;
  }
  const size_t request_count = requests.size();
  std::vector<IndexList> index_lists(kGroupCount);
  ResponseList invalid;
  std::vector<BatchContext> metadata;
  std::vector<BatchContext> metadata_with_content;
  auto state = std::make_shared<SequentialUploadState>();
  for (size_t i = 0; i < request_count; ++i) {
    BatchContext& request = requests[i];
    if (request.request) {
      Response checked = ValidateMutateItemRequest(*request.request);
      if (StatusOf(checked) != SUCCESS) {
        BRANNIC_LOG(ERROR, "Invalid mutation request with status %s and error message: %s",
                    Status_Name(StatusOf(checked)).c_str(), checked.error_message().c_str());
        invalid.push_back(std::move(checked));
        index_lists[kInvalid].push_back(i);
        continue;
      }
    }
    // One call carries metadata and content only when there is a request, no upload session yet
    // and a size under the minimum. With a minimum of 100, a size of 99 goes in one call and 100
    // goes to the sequential run; an existing session URL sends even a small entry there.
    if (request.content_stream == nullptr) {
      index_lists[kMetadata].push_back(i);
      metadata.push_back(std::move(request));
    } else if (request.request && request.resumable_upload_url.empty() &&
               request.entry_size < resumable_upload_minimum_size_bytes_) {
      index_lists[kMetadataWithContent].push_back(i);
      metadata_with_content.push_back(std::move(request));
    } else {
      index_lists[kContentUpdate].push_back(i);
      state->pending.push_back(std::move(request));
    }
  }

  auto collector = std::make_shared<BatchResultCollector>();
  // Slots are issued in the order of Group, and an empty group must answer too, because the
  // collector completes only when received equals issued.
  BatchResultCollector::Slot(collector)(std::move(invalid));
  BatchMutateInternal(std::move(metadata), content_cache, BatchResultCollector::Slot(collector));
  BatchMutateInternal(std::move(metadata_with_content), content_cache,
                      BatchResultCollector::Slot(collector));
  BatchCallback content_slot = BatchResultCollector::Slot(collector);
  if (state->pending.empty()) {
    content_slot({});
  } else {
    state->listener = std::move(listener);
    state->completion = std::move(content_slot);
    SequentialBatchMutateInternal(state, content_cache);
  }
  std::shared_ptr<bool> alive = alive_;
  // Installed last, so groups that answer during the calls above are merely stored until now. Once
  // *alive is false the joined result is dropped and done is not called.
  collector->SetCompletion([this, alive, index_lists = std::move(index_lists), request_count,
                            done = std::move(done)](std::vector<ResponseList> result) mutable {
    if (*alive)
      OnBatchMutateCompleted(index_lists, request_count, std::move(done), std::move(result));
  });
}

// Turns group results back into request order: the j-th answer of a group belongs to the request
// at index_lists[group][j]. With a metadata list of {0, 2}, result[1][1] lands in answers[2].
void CloudStoreImpl::OnBatchMutateCompleted(const std::vector<IndexList>& index_lists,
                                            size_t request_count, BatchCallback done,
                                            std::vector<ResponseList> result) {
  const char* function = "OnBatchMutateCompleted";
  BRANNIC_SYNC_CHECK(metrics_delegate_, function, result.size() == 4);
  result.resize(kGroupCount);
  BRANNIC_SYNC_CHECK(metrics_delegate_, function, result[0].size() == index_lists[kInvalid].size());
  BRANNIC_SYNC_CHECK(metrics_delegate_, function,
                     result[1].size() == index_lists[kMetadata].size());
  BRANNIC_SYNC_CHECK(metrics_delegate_, function,
                     result[2].size() == index_lists[kMetadataWithContent].size());
  BRANNIC_SYNC_CHECK(metrics_delegate_, function,
                     result[3].size() == index_lists[kContentUpdate].size());
  // One answer per request whatever the groups delivered: a request the cloud left unanswered
  // may be sent again, and a surplus answer has no request to go to.
  ResponseList answers(request_count);
  std::vector<bool> placed(request_count, false);
  for (size_t group = 0; group < kGroupCount; ++group) {
    const IndexList& indexes = index_lists[group];
    const size_t count = std::min(result[group].size(), indexes.size());
    for (size_t j = 0; j < count; ++j) {
      Response& response = result[group][j];
      // A quota refusal reaches beyond this batch: BatchMutateInternal and ResumableUploadInternal
      // ask InQuotaWindow before they send content.
      if (StatusOf(response) == QUOTA_EXCEEDED) OpenQuotaWindow();
      answers[indexes[j]].Swap(&response);
      placed[indexes[j]] = true;
    }
  }
  for (size_t i = 0; i < request_count; ++i) {
    if (placed[i]) continue;
    answers[i].set_status(fenwel::ds::TEMPORARILY_UNAVAILABLE);
    answers[i].set_error_message("No answer for this request.");
  }
  done(std::move(answers));
}

// Sends one group in a single data-source call. Requests without a stream go out even inside the
// quota window, because only content is held back there.
void CloudStoreImpl::BatchMutateInternal(std::vector<BatchContext> requests,
                                         std::shared_ptr<ContentCache> content_cache,
                                         BatchCallback done) {
  if (requests.empty()) {
    done({});
    return;
  }
  const bool carries_content =
      std::any_of(requests.begin(), requests.end(),
                  [](const BatchContext& request) { return request.content_stream != nullptr; });
  if (carries_content && InQuotaWindow()) {
    BRANNIC_LOG(INFO, "Quota was exceeded recently, skipping upload.");
    // One refusal per request, not one for the group, so the caller's counts and positions still
    // match.
    done(ResponseList(requests.size(), ResponseWithStatus(QUOTA_EXCEEDED)));
    return;
  }
  static const Location site("BatchMutateInternal", kLogPath, __LINE__);
  std::shared_ptr<bool> alive = alive_;
  // Closures are copyable and the entries are not: the posted call shares them.
  auto held = std::make_shared<std::vector<BatchContext>>(std::move(requests));
  Post(site, [this, alive, held, content_cache, done = std::move(done)]() mutable {
    // A source that answers twice must not move the sequential run on twice.
    auto answered = std::make_shared<bool>(false);
    data_source_->BatchMutate(
        std::move(*held), content_cache,
        [this, alive, answered, done = std::move(done)](const ResponseList& responses) {
          if (!*alive || *answered) return;
          *answered = true;
          // The batch's own rule: a quota answer or an empty one resets; otherwise any
          // TEMPORARILY_UNAVAILABLE grows the delay.
          Status fed = SUCCESS;
          if (!responses.empty()) {
            const bool quota =
                std::any_of(responses.begin(), responses.end(),
                            [](const Response& r) { return StatusOf(r) == QUOTA_EXCEEDED; });
            const bool transient = std::any_of(
                responses.begin(), responses.end(),
                [](const Response& r) { return StatusOf(r) == TEMPORARILY_UNAVAILABLE; });
            // For example, [QUOTA_EXCEEDED, TEMPORARILY_UNAVAILABLE] feeds SUCCESS, while
            // [SUCCESS, TEMPORARILY_UNAVAILABLE] feeds TEMPORARILY_UNAVAILABLE.
            if (!quota && transient) fed = TEMPORARILY_UNAVAILABLE;
          }
          // FilterAnswer sees the one combined status, not the single answers, and its result
          // decides whether done hears of this batch at all.
          if (FilterAnswer(fed)) done(responses);
        });
  });
}

// Starts the next pending entry or, with none left, hands the gathered answers to the completion.
// When an entry finishes, OnSingleUploadComplete or the finish callback set in
// ResumableUploadInternal calls this again, so one entry is under way at a time.
void CloudStoreImpl::SequentialBatchMutateInternal(std::shared_ptr<SequentialUploadState> state,
                                                   std::shared_ptr<ContentCache> content_cache) {
  if (state->pending.empty()) {
    BatchCallback completion = std::move(state->completion);
    state->completion = nullptr;
    if (completion) completion(std::move(state->responses));
    return;
  }
  BatchContext upload = std::move(state->pending.front());
  state->pending.pop_front();
  // BatchMutateWithListener puts small entries that have a request and no session into the
  // one-call group. What arrives here small and without a session therefore has no request, and
  // the check records that rule.
  if (upload.resumable_upload_url.empty() &&
      upload.entry_size < resumable_upload_minimum_size_bytes_) {
    BRANNIC_SYNC_CHECK(metrics_delegate_, "SequentialBatchMutateInternal", !upload.request);
    std::vector<BatchContext> single;
    single.push_back(std::move(upload));
    std::shared_ptr<bool> alive = alive_;
    // The transport holds this answer, maybe past the client: it keeps no share of the cache.
    std::weak_ptr<ContentCache> cache = content_cache;
    BatchMutateInternal(std::move(single), content_cache,
                        [this, alive, state, cache](ResponseList responses) {
                          if (*alive)
                            OnSingleUploadComplete(state, cache.lock(), std::move(responses));
                        });
    return;
  }
  // The entry cannot be copied, so it travels to ResumableUploadInternal in the state rather than
  // in the closure.
  state->current = std::make_unique<BatchContext>(std::move(upload));
  if (execution_context_pool_ == nullptr) {
    BRANNIC_SYNC_CHECK(metrics_delegate_, "SequentialBatchMutateInternal", execution_context_pool_);
    // Without a pool there is no context for the blocking waits: this entry is answered
    // UNSUPPORTED and the run still goes on to the next one.
    state->current.reset();
    state->responses.push_back(ResponseWithStatus(UNSUPPORTED));
    SequentialBatchMutateInternal(state, content_cache);
    return;
  }
  execution_context_pool_->Run([this, state, content_cache](ExecutionContext* context) {
    ResumableUploadInternal(state, content_cache, context);
  });
}

// Adds exactly one answer for the entry whatever arrived: an empty list becomes
// TEMPORARILY_UNAVAILABLE, and answers after the first are ignored. This keeps state->responses
// aligned with the group's index list.
void CloudStoreImpl::OnSingleUploadComplete(std::shared_ptr<SequentialUploadState> state,
                                            std::shared_ptr<ContentCache> content_cache,
                                            ResponseList responses) {
  BRANNIC_SYNC_CHECK(metrics_delegate_, "OnSingleUploadComplete", responses.size() == 1);
  state->responses.emplace_back();
  if (responses.empty()) {
    state->responses.back().set_status(fenwel::ds::TEMPORARILY_UNAVAILABLE);
    state->responses.back().set_error_message("No answer for this request.");
  } else {
    state->responses.back().Swap(&responses.front());
  }
  SequentialBatchMutateInternal(std::move(state), content_cache);
}

// Drives one entry through the upload steps on a pool context, where it may block. A resumed
// session goes kCheckStatus, kAfterStatus, kSend; a new upload goes kAfterStatus, kNewUrl, kSend.
// A failed status query leads from kCheckStatus to kNewUrl.
void CloudStoreImpl::ResumableUploadInternal(std::shared_ptr<SequentialUploadState> state,
                                             std::shared_ptr<ContentCache> content_cache,
                                             ExecutionContext* context) {
  const char* function = "ResumableUploadInternal";
  // A cancelled wait may return after the store is gone; nothing of it is touched then.
  std::shared_ptr<bool> alive = alive_;
  std::unique_ptr<BatchContext> entry = std::move(state->current);
  BRANNIC_SYNC_CHECK(metrics_delegate_, function,
                     entry->entry_size >= resumable_upload_minimum_size_bytes_ ||
                         !entry->resumable_upload_url.empty());
  BRANNIC_SYNC_CHECK(metrics_delegate_, function, entry->item_for_content_upload);
  if (!entry->item_for_content_upload) {
    entry->item_for_content_upload = std::make_unique<fenwel::ds::Item>();
  }
  const fenwel::ds::Item& item = *entry->item_for_content_upload;
  state->responses.emplace_back();
  // The answer is reached by index, since a reference into the vector would dangle if it grew.
  const size_t answer_index = state->responses.size() - 1;
  auto answer = [&]() -> Response& { return state->responses[answer_index]; };
  auto finish = [&](Status status) {
    answer().set_status(static_cast<fenwel::ds::ResultStatus>(status));
  };

  // Each step says where to go next; kDone ends the entry.
  enum Step { kCheckStatus, kAfterStatus, kSend, kNewUrl, kDone };
  Step step = kCheckStatus;
  if (InQuotaWindow()) {
    BRANNIC_LOG(INFO, "Quota was exceeded recently, skipping resumable upload.");
    finish(QUOTA_EXCEEDED);
    step = kDone;
  } else if (entry->resumable_upload_url.empty()) {
    step = kAfterStatus;
  }
  while (step != kDone) {
    // A step can block long enough for the store to go away, so the flag is read again before the
    // next step calls a member.
    if (!*alive) {
      finish(INTERRUPTED);
      break;
    }
    switch (step) {
      case kCheckStatus: {
        if (context->cancelled()) {
          finish(INTERRUPTED);
          step = kDone;
          break;
        }
        int64_t offset = 0;
        Status status = CallAndWait<int64_t>(
            context,
            [&](auto done) { GetResumableUploadStatus(entry->resumable_upload_url, done); },
            &offset);
        if (status == SUCCESS) {
          entry->offset = offset;
          step = kAfterStatus;
        } else if (status == INTERRUPTED) {
          finish(INTERRUPTED);
          step = kDone;
        } else {
          // A failure other than INTERRUPTED gives up the old session; kNewUrl then replaces its
          // URL and starts again from byte 0.
          step = kNewUrl;
        }
        break;
      }
      case kAfterStatus:
        // An offset of -1 stands for an upload with nothing left to send. The answer is then built
        // from the item itself, which needs a cloud id; with "local-12" the entry is answered
        // TEMPORARILY_UNAVAILABLE instead.
        if (entry->offset == -1) {
          if (IsLocalId(item.id())) {
            BRANNIC_LOG_SITE(INFO, kLogPath, function, __LINE__,
                             "Retrying resumable upload until item has cloud ID.");
            finish(TEMPORARILY_UNAVAILABLE);
          } else {
            answer().set_status(fenwel::ds::SUCCESS);
            answer().set_item_id(item.id());
            *answer().mutable_item() = item;
          }
          step = kDone;
        } else {
          step = entry->resumable_upload_url.empty() ? kNewUrl : kSend;
        }
        break;
      case kSend: {
        Status heard = SUCCESS;
        // The listener learns the session URL before any byte goes out, and a status other than
        // SUCCESS from it stops the upload and becomes the entry's answer.
        if (state->listener) {
          heard = state->listener(entry->operation_id, entry->resumable_upload_url, context);
        }
        if (heard != SUCCESS) {
          finish(heard);
          step = kDone;
          break;
        }
        finish(INTERRUPTED);
        BRANNIC_SYNC_CHECK(metrics_delegate_, function, entry->entry_size > entry->offset);
        BRANNIC_SYNC_CHECK(metrics_delegate_, function, entry->offset >= 0);
        // Stays INTERRUPTED when the upload never answers.
        Response uploaded = ResponseWithStatus(INTERRUPTED);
        // Only the rest is sent: with entry_size 100 and offset 40, 60 bytes go from position 40.
        CallAndWait<Response>(
            context,
            [&](auto done) {
              ResumableUpload(
                  entry->resumable_upload_url, item, entry->offset,
                  entry->entry_size - entry->offset, entry->content_stream, content_cache,
                  [done](const Response& response) mutable { done(StatusOf(response), response); });
            },
            &uploaded);
        answer() = std::move(uploaded);
        step = kDone;
        break;
      }
      case kNewUrl: {
        if (context->cancelled()) {
          finish(INTERRUPTED);
          step = kDone;
          break;
        }
        std::string url;
        MutateItemRequest empty;
        const MutateItemRequest& metadata = entry->request ? *entry->request : empty;
        Status status = CallAndWait<std::string>(
            context, [&](auto done) { GetResumableUploadUrl(item, metadata, done); }, &url);
        if (status != SUCCESS) {
          finish(status);
          step = kDone;
          break;
        }
        entry->resumable_upload_url = std::move(url);
        // A new session holds nothing yet, whatever an earlier session had received.
        entry->offset = 0;
        step = kSend;
        break;
      }
      case kDone:
        break;
    }
  }
  // Releases the entry before the next one can start, and also when the store has gone.
  entry.reset();
  if (!*alive) return;
  // The run goes on from the finish callback, not from inside this call, and alive is read once
  // more because the store may have gone by then.
  context->SetFinishCallback([this, alive, state, content_cache] {
    if (*alive) SequentialBatchMutateInternal(state, content_cache);
  });
}

// Takes ids from the local pool first and asks the cloud for the shortfall. With count 5, 2 ids in
// the pool and 10 fresh ones fetched, 3 of those fill the request and 7 are persisted for later.
// *ids is written only on the paths that return SUCCESS.
Status CloudStoreImpl::FetchFromCloudAndLocalStoreSync(int32_t count, bool in_transaction,
                                                       std::vector<std::string>* ids,
                                                       ExecutionContext* context) {
  const char* function = "FetchFromCloudAndLocalStoreSync";
  BRANNIC_SYNC_CHECK(metrics_delegate_, function, count > 0);
  const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
  TransactionHelper transaction_helper(local_store_);
  if (in_transaction) {
    Status begun = transaction_helper.BeginTransaction(nullptr, context);
    if (begun != SUCCESS) return begun;
  }
  if (context->cancelled()) return INTERRUPTED;
  std::vector<std::string> taken;
  Status status = CallAndWait<std::vector<std::string>>(
      context,
      [&](auto done) {
        local_store_->TakePrefetchedCloudIds(static_cast<int32_t>(wanted), std::move(done));
      },
      &taken);
  // The transaction ends before any cloud call, so it is not held across the network. The status
  // of the take goes in and the status of ending comes out.
  if (status != INTERRUPTED) status = transaction_helper.EndTransaction(status, context);
  if (status != SUCCESS) return status;
  if (taken.size() > wanted) taken.resize(wanted);
  if (taken.size() == wanted) {
    *ids = std::move(taken);
    return SUCCESS;
  }

  const size_t missing = wanted - taken.size();
  // The cloud's answers are not trusted to be fresh: empty and repeated ids are dropped, so no
  // id is ever handed out twice.
  std::unordered_set<std::string> seen(taken.begin(), taken.end());
  std::vector<std::string> fetched;
  while (fetched.size() < missing) {
    if (context->cancelled()) return INTERRUPTED;
    std::vector<std::string> answered;
    Status fetch_status = CallAndWait<std::vector<std::string>>(
        context, [&](auto done) { FetchCloudIds(std::move(done)); }, &answered);
    if (fetch_status != SUCCESS) return fetch_status;
    size_t fresh = 0;
    for (std::string& id : answered) {
      if (id.empty() || !seen.insert(id).second) continue;
      fetched.push_back(std::move(id));
      ++fresh;
    }
    // A round that brings nothing new ends the attempt; otherwise a cloud that repeats the same
    // ids would keep the loop running forever.
    if (fresh == 0) return TEMPORARILY_UNAVAILABLE;
  }
  // Ids are moved off the back, so what stays in fetched is exactly the surplus and can go to the
  // store as it is.
  for (size_t i = 0; i < missing; ++i) {
    taken.push_back(std::move(fetched.back()));
    fetched.pop_back();
  }
  BRANNIC_SYNC_CHECK(metrics_delegate_, function, taken.size() == wanted);
  if (fetched.empty()) {
    *ids = std::move(taken);
    return SUCCESS;
  }
  if (context->cancelled()) return INTERRUPTED;
  Status persisted = CallAndWait(context, [&](auto done) {
    local_store_->PersistPrefetchedCloudIds(std::move(fetched), std::move(done));
  });
  if (persisted != SUCCESS) return persisted;
  *ids = std::move(taken);
  return SUCCESS;
}

}  // namespace brannic
