// The client core's read side: whole-result and paged queries, lookups by id, team spaces, the
// root id, stable ids, the account and the feature switches. Local data is asked first; what
// the cloud fills in is stored before it is handed out.
#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/base/bind_to_task_runner.h"
#include "client/base/logging.h"
#include "client/base/timer.h"
#include "client/common/brannic_impl.h"
#include "client/common/brannic_query_page.h"
#include "client/common/item_util.h"
#include "client/common/itemcomparator.h"
#include "client/common/platform_task_runner.h"
#include "client/common/queryutil.h"
#include "client/common/sqlite_local_store.h"
#include "client/fenwel_api/cloud_data_source.h"
#include "client/sync/sync_engine.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/brannic_impl_queries";
// Pages one QueryAll reads at most; beyond them the source is taken to page for ever.
constexpr int64_t kQueryAllPageBound = 100000;
// 14400000 ms is 14400 seconds, or 4 hours.
constexpr int64_t kFeatureSwitchRefreshMs = 14400000;
// Stands for a request without a limit. It is a real number, so it passes the page-size check in
// QueryPaged and needs no special case in FinishQueryAll.
constexpr int32_t kNoLimit = INT32_MAX;

using fenwel::ds::ItemQueryRequest;
using fenwel::ds::ItemQueryResponse;
using fenwel::ds::QueryOptions;

Status StatusOf(const ItemQueryResponse& response) {
  return static_cast<Status>(response.status());
}

void SetStatus(Status status, ItemQueryResponse* response) {
  response->set_status(static_cast<fenwel::ds::ResultStatus>(status));
}

// Partial results count as success here. Places that need a complete answer compare with SUCCESS
// directly instead.
bool IsSuccess(Status status) { return status == SUCCESS || status == PARTIAL_RESULTS; }

// A page that answers `status` and `message` once, with no more results.
std::shared_ptr<FixedQueryPage> MakeErrorPage(Status status, const std::string& message) {
  auto response = std::make_unique<ItemQueryResponse>();
  SetStatus(status, response.get());
  response->set_error_message(message);
  // Tells a reader such as HandlePageForQueryAll to stop after this page.
  response->set_has_more(false);
  return std::make_shared<FixedQueryPage>(ItemQueryRequest(), std::move(response));
}

}  // namespace

// The steps after the first answer of each read operation. Each holds the client only weakly
// between steps and ends silently once it is gone.
struct BrannicImpl::QueryFlows {
  // The pages one QueryAll has read so far.
  struct QueryAllState {
    QueryAllState(const ItemQueryRequest& request, QueryAllCallback done)
        : request(request), done(std::move(done)) {}
    // The caller's request with its limit still in it. The query sent to the pages has the limit
    // cleared, so the limit has to be read from here.
    ItemQueryRequest request;
    QueryAllCallback done;
    // Owned pages in the order they were read, without the page being handled at the moment.
    std::vector<std::unique_ptr<ItemQueryResponse>> accumulated;
    // Items held in `accumulated`. It must be lowered whenever items are dropped from a page
    // there, or the limit would seem reached too early.
    int64_t item_count = 0;
    // Whether the page accumulated last had an offline status; a second one in a row ends the
    // reading.
    bool previous_offline = false;
  };

  // One response: the items of every accumulated page and then of `current` (when given), cut
  // at the limit, with the given status and message.
  static void FinishQueryAll(QueryAllState* state, std::unique_ptr<ItemQueryResponse> current,
                             Status status, const std::string* message);
  static void QueryAllPaged(BrannicImpl* self, const ItemQueryRequest& request,
                            const QueryOptions& options, QueryAllCallback done);
  static void HandlePageForQueryAll(BrannicImpl* self, int64_t counter,
                                    std::shared_ptr<QueryAllState> state,
                                    std::shared_ptr<QueryPage> page);
  static void OnGetItemIds(BrannicImpl* self, const fenwel::ds::FindByIdsRequest& request,
                           std::shared_ptr<ItemQueryResponse> local, OwnedResponseCallback done,
                           Status status, const std::unordered_map<int64_t, std::string>& ids);
  static void OnCloudByIdQuery(BrannicImpl* self, std::shared_ptr<ItemQueryResponse> local,
                               OwnedResponseCallback done, std::unique_ptr<ItemQueryResponse> cloud);
  static void OnLocalTeamFenwelsListed(BrannicImpl* self,
                                       const fenwel::ds::TeamFenwelQueryRequest& request,
                                       OwnedResponseCallback done,
                                       std::unique_ptr<ItemQueryResponse> response);
  static void OnTeamFenwelsStored(const fenwel::ds::TeamFenwelQueryRequest& request,
                                  OwnedResponseCallback done,
                                  std::unique_ptr<ItemQueryResponse> response);
  static Status ReadFeatureSwitches(BrannicImpl* self, ExecutionContext* context,
                                    const std::weak_ptr<BrannicImpl>& weak,
                                    fenwel::ds::UserPrefList* switches);
  static void MaybeStartFeatureSwitchUpdateTimer(BrannicImpl* self);
  static void RefreshFeatureSwitches(BrannicImpl* self, ExecutionContext* context,
                                     const std::weak_ptr<BrannicImpl>& weak);
};

void BrannicImpl::QueryAll(const ItemQueryRequest& request, QueryAllCallback done) {
  QueryOptions options;
  options.set_opaque_flag_2(false);
  QueryAll(request, options, std::move(done));
}

void BrannicImpl::QueryAll(const ItemQueryRequest& request, const QueryOptions& options,
                           QueryAllCallback done) {
  // A missing limit is accepted, while 0 or -3 is refused before any store is asked.
  if (request.has_max_results() && request.max_results() < 1) {
    ItemQueryResponse response;
    SetStatus(INVALID_ARGUMENT, &response);
    response.set_error_message("The result limit must be positive.");
    response.set_has_more(false);
    done(response);
    return;
  }
  QueryOptions copied(options);
  // Overrides whatever limit the options came with: a request for 25 gives 25, one without a limit
  // gives 2147483647. On the paged path this value is also the page size.
  copied.set_max_results(request.has_max_results() ? request.max_results() : kNoLimit);
  // The direct path is one local query with no cloud part. A default query rules it out because
  // merging that in happens in QueryPaged, which this path does not reach.
  bool direct = !copied.opaque_flag_3() && !copied.opaque_flag_4() && !copied.opaque_flag_5() &&
                options_.use_async_local_store() && options_.opaque_flag_24() &&
                !options_.has_default_query();
  if (!direct) {
    QueryFlows::QueryAllPaged(this, request, copied, std::move(done));
    return;
  }
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  local_store_->Query(copied.max_results(), request,
                      [weak, request, copied, done](std::shared_ptr<LocalQueryPage> page) {
                        std::shared_ptr<BrannicImpl> self = weak.lock();
                        if (!self) return;
                        const ItemQueryResponse* response = page ? page->QueryResponse() : nullptr;
                        // Only a complete local answer is used. Anything else, PARTIAL_RESULTS
                        // included, is thrown away and the paged path starts from the beginning.
                        if (response != nullptr && StatusOf(*response) == SUCCESS) {
                          done(*response);
                        } else {
                          QueryFlows::QueryAllPaged(self.get(), request, copied, done);
                        }
                      });
}

void BrannicImpl::QueryFlows::QueryAllPaged(BrannicImpl* self, const ItemQueryRequest& request,
                                            const QueryOptions& options, QueryAllCallback done) {
  // The limit applies to the merged result, so it is kept out of the query and enforced while
  // pages are gathered.
  ItemQueryRequest unlimited(request);
  unlimited.clear_max_results();
  // Shared because the chain of page callbacks is what keeps the state alive between pages.
  auto state = std::make_shared<QueryAllState>(request, std::move(done));
  std::weak_ptr<BrannicImpl> weak = self->weak_self_;
  self->QueryPaged(unlimited, options, [weak, state](std::shared_ptr<QueryPage> page) {
    if (std::shared_ptr<BrannicImpl> self = weak.lock()) {
      HandlePageForQueryAll(self.get(), 1, state, std::move(page));
    }
  });
}

void BrannicImpl::QueryFlows::HandlePageForQueryAll(BrannicImpl* self, int64_t counter,
                                                    std::shared_ptr<QueryAllState> state,
                                                    std::shared_ptr<QueryPage> page) {
  // The counter starts at 1, so pages 1 to 100000 are handled and call 100001 ends here. The items
  // read so far are delivered along with the error.
  if (counter > kQueryAllPageBound) {
    // A source that always offers more would keep the loop going for ever; end with what the
    // bound allowed.
    BRANNIC_LOG(ERROR, "Potential infinite loop handling query pages for Brannic::QueryAll.");
    const std::string message = "Query results did not end within 100000 pages.";
    FinishQueryAll(state.get(), nullptr, GENERIC_ERROR, &message);
    return;
  }
  // A missing page and a page without a response are treated alike: the caller gets what was
  // accumulated, with GENERIC_ERROR.
  const ItemQueryResponse* current = page ? page->GetResponse() : nullptr;
  if (current == nullptr) {
    const std::string message = "The query page gave no response.";
    FinishQueryAll(state.get(), nullptr, GENERIC_ERROR, &message);
    return;
  }
  Status status = StatusOf(*current);
  // Applies to sorted queries when a complete page follows a partial one. If the partial page
  // holds 10 items with an unfenced count of 3, its last three are removed and item_count falls by
  // 3. This must precede the limit test below, which relies on that count.
  if (state->request.has_sort_spec() && !state->accumulated.empty() && status == SUCCESS &&
      StatusOf(*state->accumulated.back()) == PARTIAL_RESULTS) {
    // The unfenced tail of a partial page may sort after items of the pages that follow.
    ItemQueryResponse* last = state->accumulated.back().get();
    // Clamped to what the page holds: a count of 12 on a page of 10 drops 10, and a negative count
    // drops none.
    int drop = std::max(0, std::min(last->unfenced_count(), last->item_size()));
    for (int i = 0; i < drop; ++i) last->mutable_item()->RemoveLast();
    last->set_unfenced_count(0);
    state->item_count -= drop;
  }
  bool offline = status == UNAVAILABLE_WHILE_OFFLINE || status == TEMPORARILY_UNAVAILABLE;
  // Reading goes on unless the limit is met or two offline pages came in a row. With a limit of 50
  // and 40 items held, a page of 10 gives 50 and stops. A single offline page is kept and the next
  // one is still asked for.
  if (current->has_more()) {
    bool limit_reached = state->request.has_max_results() &&
                         state->item_count + current->item_size() >= state->request.max_results();
    if (!limit_reached && !(offline && state->previous_offline)) {
      // Read the size before TakeResponse: `current` points at the response the page is about to
      // give away.
      state->item_count += current->item_size();
      state->accumulated.push_back(page->TakeResponse());
      state->previous_offline = offline;
      std::weak_ptr<BrannicImpl> weak = self->weak_self_;
      page->GetNextQueryPage([weak, state, counter](std::shared_ptr<QueryPage> next) {
        if (std::shared_ptr<BrannicImpl> self = weak.lock()) {
          HandlePageForQueryAll(self.get(), counter + 1, state, std::move(next));
        }
      });
      return;
    }
  }
  // A lone page is passed on as it stands, with its own has_more and other fields, instead of
  // being rebuilt by FinishQueryAll.
  if (state->accumulated.empty()) {
    state->done(*current);
    return;
  }
  std::unique_ptr<ItemQueryResponse> taken = page->TakeResponse();
  // Copied out first, because the response is moved into the call below while the message is
  // passed by pointer.
  std::string message = taken->error_message();
  bool has_message = taken->has_error_message();
  FinishQueryAll(state.get(), std::move(taken), status, has_message ? &message : nullptr);
}

void BrannicImpl::QueryFlows::FinishQueryAll(QueryAllState* state,
                                             std::unique_ptr<ItemQueryResponse> current,
                                             Status status, const std::string* message) {
  ItemQueryResponse combined;
  const int64_t limit = state->request.has_max_results() ? state->request.max_results() : kNoLimit;
  bool flag = false;
  // Swapping takes the items over without copying and leaves the source pages with blank ones, so
  // they are unusable afterwards. With a limit of 50 and two pages of 30, all of the first and 20
  // items of the second are taken. The flag is set if any page had it, even a page whose items
  // were all cut.
  auto take = [&](ItemQueryResponse* response) {
    flag = flag || response->opaque_flag_6();
    for (int i = 0; i < response->item_size() && combined.item_size() < limit; ++i) {
      combined.add_item()->Swap(response->mutable_item(i));
    }
  };
  for (auto& response : state->accumulated) take(response.get());
  if (current) take(current.get());
  if (flag) combined.set_opaque_flag_6(true);
  SetStatus(status, &combined);
  if (message != nullptr) combined.set_error_message(*message);
  // False even when the limit cut items off: a QueryAll answer has no next page to ask for.
  combined.set_has_more(false);
  state->accumulated.clear();
  state->done(combined);
}

void BrannicImpl::QueryPaged(const ItemQueryRequest& request, const QueryOptions& options,
                             QueryPage::PageCallback done) {
  // Options without a usable page size are refused with a page, not a bare error, so callers
  // handle failure in the same way as results.
  if (options.max_results() < 1) {
    MakeErrorPage(INVALID_ARGUMENT, "The page size must be positive.")
        ->GetNextQueryPage(std::move(done));
    return;
  }
  ItemQueryRequest combined(request);
  // A lookup by id skips the default query. Otherwise CombineQueries changes `combined` in place,
  // and its failure means that the two queries exclude each other.
  if (options_.has_default_query() && !combined.has_id() &&
      !CombineQueries(options_.default_query(), &combined)) {
    MakeErrorPage(INVALID_ARGUMENT, "Combined queries give empty results.")
        ->GetNextQueryPage(std::move(done));
    return;
  }
  // Passed weakly, so an open page does not keep the client alive. The two stores are shared with
  // the page.
  std::weak_ptr<QueryPageDelegate> delegate = std::weak_ptr<BrannicImpl>(weak_self_);
  BrannicQueryPage::Create(combined, options, options_.fenwel_options(), delegate, local_store_,
                           cloud_store_)
      ->GetNextQueryPage(std::move(done));
}

// A complete local answer ends it. PARTIAL_RESULTS starts the longer path: find the missing stable
// ids, map them to cloud ids, fetch those items, store them and append them to the local answer.
// Other statuses are returned as errors.
void BrannicImpl::QueryByIds(const fenwel::ds::FindByIdsRequest& request,
                             OwnedResponseCallback done) {
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  local_store_->QueryByIds(request, [weak, request,
                                     done](std::unique_ptr<ItemQueryResponse> local) {
    std::shared_ptr<BrannicImpl> self = weak.lock();
    if (!self) return;
    if (!local) {
      local = std::make_unique<ItemQueryResponse>();
      SetStatus(GENERIC_ERROR, local.get());
    }
    Status status = StatusOf(*local);
    if (status == SUCCESS) {
      done(std::move(local));
      return;
    }
    if (status != PARTIAL_RESULTS) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "QueryByIds", __LINE__,
                       "Error querying local store for [%s]:%s", kDebugStringUnimplemented,
                       kDebugStringUnimplemented);
      done(std::move(local));
      return;
    }
    // For stable ids 5, 7 and 9 with 7 found locally, `missing` becomes 5 and 9. Repeats in the
    // request stay in; OnGetItemIds filters them out.
    std::set<int64_t> found;
    for (const fenwel::ds::Item& item : local->item()) found.insert(item.stable_id());
    std::vector<int64_t> missing;
    for (int64_t stable_id : request.stable_id()) {
      if (found.count(stable_id) == 0) missing.push_back(stable_id);
    }
    // Shared from here on, so that the callbacks of the following steps can carry one response and
    // fill it in place.
    std::shared_ptr<ItemQueryResponse> shared_local(std::move(local));
    self->local_store_->GetItemIds(
        missing, [weak, request, shared_local, done](
                     Status status, std::unordered_map<int64_t, std::string> ids) {
          if (std::shared_ptr<BrannicImpl> self = weak.lock()) {
            QueryFlows::OnGetItemIds(self.get(), request, shared_local, done, status, ids);
          }
        });
  });
}

void BrannicImpl::QueryFlows::OnGetItemIds(BrannicImpl* self,
                                           const fenwel::ds::FindByIdsRequest& request,
                                           std::shared_ptr<ItemQueryResponse> local,
                                           OwnedResponseCallback done, Status status,
                                           const std::unordered_map<int64_t, std::string>& ids) {
  // The local items already found are still returned, now under the mapping's failure status.
  if (!IsSuccess(status)) {
    local->set_error_message("Failed to map local -> cloud IDs.");
    SetStatus(status, local.get());
    done(std::make_unique<ItemQueryResponse>(std::move(*local)));
    return;
  }
  fenwel::ds::FindByIdsRequest cloud_request;
  for (int field : request.fields()) {
    cloud_request.add_fields(static_cast<fenwel::ds::ItemFieldSelector>(field));
  }
  if (request.has_request_descriptor()) {
    *cloud_request.mutable_request_descriptor() = request.request_descriptor();
  }
  // Covers both loops below. If stable id 5 maps to "a" and the request also names "a" directly,
  // the cloud is asked for it once.
  std::set<std::string> added;
  // In the caller's stable-id order, so that the cloud request does not depend on hashing.
  for (int64_t stable_id : request.stable_id()) {
    auto found = ids.find(stable_id);
    // A stable id without a mapping is skipped quietly, so it is simply absent from the result.
    if (found == ids.end() || added.count(found->second) > 0) continue;
    // A starts-with test. Items whose id has the local prefix are not asked of the cloud; they are
    // logged and left out.
    if (found->second.rfind(kLocalIdPrefix, 0) == 0) {
      BRANNIC_LOG(ERROR, "Ignoring item %s that's missing from localstore", found->second.c_str());
      continue;
    }
    added.insert(found->second);
    cloud_request.add_id(found->second);
  }
  std::set<std::string> local_ids;
  for (const fenwel::ds::Item& item : local->item()) local_ids.insert(item.id());
  for (const std::string& id : request.id()) {
    // Skips an id the local answer already covers, then one already added; insert reports the
    // latter and records new ids in the same step.
    if (local_ids.count(id) > 0 || !added.insert(id).second) continue;
    cloud_request.add_id(id);
  }
  std::weak_ptr<BrannicImpl> weak = self->weak_self_;
  auto on_cloud = [weak, local, done](std::unique_ptr<ItemQueryResponse> cloud) {
    if (std::shared_ptr<BrannicImpl> self = weak.lock()) {
      OnCloudByIdQuery(self.get(), local, done, std::move(cloud));
    }
  };
  // With nothing to ask, an empty success takes the cloud's place, so the final steps are the same
  // for both cases. That includes the check for an engine in OnCloudByIdQuery.
  if (cloud_request.id_size() == 0) {
    auto empty = std::make_unique<ItemQueryResponse>();
    SetStatus(SUCCESS, empty.get());
    on_cloud(std::move(empty));
    return;
  }
  self->cloud_store_->QueryByIds(cloud_request, on_cloud);
}

void BrannicImpl::QueryFlows::OnCloudByIdQuery(BrannicImpl* self,
                                               std::shared_ptr<ItemQueryResponse> local,
                                               OwnedResponseCallback done,
                                               std::unique_ptr<ItemQueryResponse> cloud) {
  if (!cloud) {
    cloud = std::make_unique<ItemQueryResponse>();
    SetStatus(GENERIC_ERROR, cloud.get());
  }
  Status status = StatusOf(*cloud);
  // The cloud's status replaces the PARTIAL_RESULTS that led here, and any message from the local
  // lookup is cleared, so the answer reports the outcome of the fetch.
  SetStatus(status, local.get());
  local->clear_error_message();
  if (!IsSuccess(status)) {
    BRANNIC_LOG(ERROR, "Failed to get items from the cloud: %s", kDebugStringUnimplemented);
    if (cloud->has_error_message()) local->set_error_message(cloud->error_message());
    done(std::make_unique<ItemQueryResponse>(std::move(*local)));
    return;
  }
  // Fetched items must be stored before they are handed out. Without an engine they are dropped,
  // and the caller gets the local items with an error.
  if (!self->sync_engine_) {
    local->set_error_message("The client is not initialized.");
    SetStatus(GENERIC_ERROR, local.get());
    done(std::make_unique<ItemQueryResponse>(std::move(*local)));
    return;
  }
  OwnedItemList items;
  // Swap moves each item out of the cloud response and leaves a blank in its place; the item count
  // does not change, so the loop bound holds.
  for (int i = 0; i < cloud->item_size(); ++i) {
    items.push_back(std::make_unique<fenwel::ds::Item>());
    items.back()->Swap(cloud->mutable_item(i));
  }
  std::weak_ptr<BrannicImpl> weak = self->weak_self_;
  self->sync_engine_->MigrateItems(
      nullptr, false, 0, std::move(items),
      [weak, local, done](Status status, OwnedItemList stored) {
        if (!weak.lock()) return;
        // A failed save is logged and leaves the answer's status as the cloud gave it. Whatever
        // the engine returns is still added.
        if (!IsSuccess(status)) {
          BRANNIC_LOG_SITE(ERROR, kLogPath, "OnCloudByIdQuery", __LINE__, "Error saving items %s",
                           Status_Name(status).c_str());
        }
        // Stored items follow the local ones, so the result is not in the order of the request.
        // Null entries are skipped.
        for (const std::unique_ptr<fenwel::ds::Item>& item : stored) {
          if (item) *local->add_item() = *item;
        }
        done(std::make_unique<ItemQueryResponse>(std::move(*local)));
      });
}

void BrannicImpl::ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                                  OwnedResponseCallback done) {
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  local_store_->ListTeamFenwels(
      request, [weak, request, done](std::unique_ptr<ItemQueryResponse> response) {
        if (std::shared_ptr<BrannicImpl> self = weak.lock()) {
          QueryFlows::OnLocalTeamFenwelsListed(self.get(), request, done, std::move(response));
        }
      });
}

// Sorts the local list by title, then decides whether it is enough. The cloud is asked just for
// partial results that do not already contain a requested title.
void BrannicImpl::QueryFlows::OnLocalTeamFenwelsListed(
    BrannicImpl* self, const fenwel::ds::TeamFenwelQueryRequest& request,
    OwnedResponseCallback done, std::unique_ptr<ItemQueryResponse> response) {
  if (!response) {
    response = std::make_unique<ItemQueryResponse>();
    SetStatus(GENERIC_ERROR, response.get());
  }
  fenwel::ds::SortSpec by_title;
  by_title.set_sort_type(fenwel::ds::SortSpec::TITLE);
  by_title.set_direction(fenwel::ds::SortSpec::ASCENDING);
  // Takes the address of by_title, which therefore has to outlive the comparator.
  ItemComparator less(&by_title, true);
  std::vector<fenwel::ds::Item> items(response->item().begin(), response->item().end());
  // Stable, so entries that compare equal keep the order in which the store listed them.
  std::stable_sort(items.begin(), items.end(), less);
  response->clear_item();
  for (fenwel::ds::Item& item : items) response->add_item()->Swap(&item);

  Status status = StatusOf(*response);
  if (status == SUCCESS) {
    done(std::move(response));
    return;
  }
  // When a title was asked for and the partial list has an entry, that is taken as the answer and
  // reported as SUCCESS. Without a title, or with an empty list, the cloud is needed.
  if (status == PARTIAL_RESULTS && request.has_title() && response->item_size() > 0) {
    SetStatus(SUCCESS, response.get());
    done(std::move(response));
    return;
  }
  if (status != PARTIAL_RESULTS) {
    BRANNIC_LOG(ERROR, "Error getting team fenwels from LocalStore %s", kDebugStringUnimplemented);
    done(std::move(response));
    return;
  }
  std::weak_ptr<BrannicImpl> weak = self->weak_self_;
  self->cloud_store_->ListTeamFenwels(request, [weak, request,
                                                done](std::unique_ptr<ItemQueryResponse> cloud) {
    std::shared_ptr<BrannicImpl> self = weak.lock();
    if (!self) return;
    // Checked before the items are swapped out, so an answer that failed or cannot be stored goes
    // to the caller just as it was received.
    if (!cloud || !IsSuccess(StatusOf(*cloud)) || !self->sync_engine_) {
      done(std::move(cloud));
      return;
    }
    OwnedItemList items;
    for (int i = 0; i < cloud->item_size(); ++i) {
      items.push_back(std::make_unique<fenwel::ds::Item>());
      items.back()->Swap(cloud->mutable_item(i));
    }
    self->sync_engine_->MergeCloudItems(
        std::move(items), [weak, request, done](std::unique_ptr<ItemQueryResponse> stored) {
          if (weak.lock()) OnTeamFenwelsStored(request, done, std::move(stored));
        });
  });
}

void BrannicImpl::QueryFlows::OnTeamFenwelsStored(
    const fenwel::ds::TeamFenwelQueryRequest& request, OwnedResponseCallback done,
    std::unique_ptr<ItemQueryResponse> response) {
  if (!response) response = std::make_unique<ItemQueryResponse>();
  if (!IsSuccess(StatusOf(*response))) {
    BRANNIC_LOG(ERROR, "Error saving team fenwels %s", kDebugStringUnimplemented);
  }
  // The save's outcome does not reach the caller: the status is overwritten with SUCCESS and the
  // message cleared, so a failure shows up only in the log.
  SetStatus(SUCCESS, response.get());
  response->clear_error_message();
  if (request.has_title()) {
    auto* items = response->mutable_item();
    // Compacts the list in place, keeping its order. For titles A, B, A and a request for A, index
    // 0 stays, 1 is skipped and 2 is swapped into slot 1; `kept` is then 2 and one trailing entry
    // is removed. The comparison is exact.
    int kept = 0;
    for (int i = 0; i < items->size(); ++i) {
      if (GetLocalTitle(items->Get(i)) != request.title()) continue;
      if (kept != i) items->Mutable(kept)->Swap(items->Mutable(i));
      ++kept;
    }
    while (items->size() > kept) items->RemoveLast();
  }
  done(std::move(response));
}

// Asks the local store, then the cloud, and saves the cloud's id so that the next call can be
// answered locally.
void BrannicImpl::GetRootId(TextCallback done) {
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  local_store_->GetRootId([weak, done](Status status, const std::string& root_id) {
    std::shared_ptr<BrannicImpl> self = weak.lock();
    if (!self) return;
    if (status == SUCCESS) {
      done(root_id);
      return;
    }
    self->cloud_store_->GetRootId([weak, done](const std::string& cloud_root_id) {
      std::shared_ptr<BrannicImpl> self = weak.lock();
      if (!self) return;
      // The callback has no status, so an empty id means none was obtained. It is not saved, which
      // leaves the next call free to ask again.
      if (cloud_root_id.empty()) {
        done(cloud_root_id);
        return;
      }
      self->local_store_->SetRootId(cloud_root_id, [weak, done, cloud_root_id](Status status) {
        if (!weak.lock()) return;
        // A failed save costs no more than another cloud request later, so the id is delivered
        // anyway.
        if (status != SUCCESS) {
          BRANNIC_LOG_SITE(ERROR, kLogPath, "GetRootId", __LINE__, "Unable to persist root id");
        }
        done(cloud_root_id);
      });
    });
  });
}

void BrannicImpl::GetStableId(const std::string& item_id, NumberCallback done) {
  // Wraps `done` so that it runs on task_runner_, although `posted` is called from the store's
  // worker.
  NumberCallback posted = BindToTaskRunner(Location("GetStableId", kLogPath, __LINE__),
                                           std::shared_ptr<TaskRunner>(task_runner_), done);
  std::shared_ptr<LocalStoreInterface> store = local_store_;
  // The store's worker reads the mapping directly; only the answer returns to this thread.
  store->ScheduleWork(Location("GetStableId", kLogPath, __LINE__), [store, item_id, posted]() {
    // Remains 0 unless the store writes to it, so the status must be checked before the id is
    // used.
    int64_t stable_id = 0;
    Status status = store->GetStableId(item_id, &stable_id);
    posted(status, stable_id);
  });
}

void BrannicImpl::GetLocalCorpusSize(NumberCallback done) {
  local_store_->GetLocalCorpusSize(std::move(done));
}

void BrannicImpl::ListRevisions(const fenwel::ds::ListRevisionsRequest& request,
                                ListRevisionsCallback done) {
  cloud_store_->ListRevisions(request, std::move(done));
}

// Any local status other than SUCCESS, not just a missing account, leads to the cloud.
void BrannicImpl::GetAccount(AccountCallback done) {
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  local_store_->GetAccount([weak, done](Status status, const fenwel::ds::Account& account) {
    std::shared_ptr<BrannicImpl> self = weak.lock();
    if (!self) return;
    if (status == SUCCESS) {
      done(SUCCESS, account);
      return;
    }
    self->FetchAccountFromCloud(done);
  });
}

void BrannicImpl::FetchAccountFromCloud(AccountCallback done) {
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  cloud_store_->GetAccount([weak, done](Status status, const fenwel::ds::Account& account) {
    std::shared_ptr<BrannicImpl> self = weak.lock();
    if (!self) return;
    if (status != SUCCESS) {
      done(status, account);
      return;
    }
    // The reference is only sure to hold during this callback, and the save answers later, so the
    // account is copied.
    fenwel::ds::Account kept(account);
    self->local_store_->SetAccount(kept, [weak, done, kept](Status stored) {
      // Reports the store's status: an account that was fetched but not saved arrives with an
      // error status.
      if (weak.lock()) done(stored, kept);
    });
  });
}

void BrannicImpl::GetFeatureSwitches(FeatureSwitchesCallback done) {
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  // The read below blocks in CallAndWait, so it runs on the pool and not on the calling thread.
  execution_context_pool_->Run([weak, done](ExecutionContext* context) {
    BrannicImpl* self = nullptr;
    {
      // The strong reference is given up before the waits, so a blocked task does not keep the
      // client alive. That is why the steps below take both a plain pointer and the weak one.
      std::shared_ptr<BrannicImpl> held = weak.lock();
      if (!held) return;
      self = held.get();
    }
    // Starts as INTERRUPTED, so a finish callback that runs before the read has produced a status
    // reports just that.
    auto result = std::make_shared<std::pair<Status, fenwel::ds::UserPrefList>>(INTERRUPTED,
                                                                                 fenwel::ds::UserPrefList());
    context->SetFinishCallback([weak, done, result]() {
      if (weak.lock()) done(result->first, result->second);
    });
    // The first request for the switches also starts the periodic refresh; later ones find it
    // already started.
    QueryFlows::MaybeStartFeatureSwitchUpdateTimer(self);
    result->first = QueryFlows::ReadFeatureSwitches(self, context, weak, &result->second);
  });
}

// The client owns the pool, so a client destroyed during a wait cancels the context; after each
// wait the weak reference tells whether `self` may still be touched.
Status BrannicImpl::QueryFlows::ReadFeatureSwitches(BrannicImpl* self, ExecutionContext* context,
                                                    const std::weak_ptr<BrannicImpl>& weak,
                                                    fenwel::ds::UserPrefList* switches) {
  // These helpers copy the store pointer before waiting, so the source being asked stays alive
  // even if the client goes away. Both reads write to the same `switches`, so a later read can
  // replace the result of an earlier one.
  auto cloud_read = [&]() {
    std::shared_ptr<CloudDataSource> cloud = self->cloud_store_;
    return CallAndWait<fenwel::ds::UserPrefList>(
        context, [cloud](auto answer) { cloud->GetFeatureSwitches(std::move(answer)); }, switches);
  };
  auto local_read = [&]() {
    std::shared_ptr<LocalStoreInterface> local = self->local_store_;
    return CallAndWait<fenwel::ds::UserPrefList>(
        context, [local](auto answer) { local->GetFeatureSwitches(std::move(answer)); }, switches);
  };
  auto local_write = [&]() {
    std::shared_ptr<LocalStoreInterface> local = self->local_store_;
    fenwel::ds::UserPrefList copy(*switches);
    return CallAndWait<>(context, [local, copy](auto answer) {
      local->SetFeatureSwitches(copy, std::move(answer));
    });
  };
  // Until one cloud copy has been saved, the cloud comes first and the local store is the
  // fallback. Afterwards the order is reversed.
  if (!self->feature_switches_synced_) {
    Status status = cloud_read();
    // Has to come before anything else touches `self`, which may have been destroyed during the
    // wait.
    if (status == INTERRUPTED || weak.expired()) return INTERRUPTED;
    if (status == SUCCESS) {
      Status stored = local_write();
      if (stored == INTERRUPTED || weak.expired()) return INTERRUPTED;
      if (stored == SUCCESS) {
        // Set after the save, not after the fetch. If the save fails, the next call goes to the
        // cloud again instead of relying on an old local copy.
        self->feature_switches_synced_ = true;
        return SUCCESS;
      }
    }
    // Reached when either the fetch or the save failed. The local values then become the result,
    // along with the local read's status.
    Status local = local_read();
    return weak.expired() ? INTERRUPTED : local;
  }
  Status local = local_read();
  // An interruption ends the read here; only a genuine local failure goes on to the cloud.
  if (local == SUCCESS || local == INTERRUPTED || weak.expired()) return local;
  Status status = cloud_read();
  if (status != SUCCESS || weak.expired()) return status;
  // The answer's status is that of the save, though `switches` already holds the values from the
  // cloud.
  return local_write();
}

void BrannicImpl::QueryFlows::MaybeStartFeatureSwitchUpdateTimer(BrannicImpl* self) {
  // Without a timer there is no periodic refresh, and the started flag stays false.
  if (self->feature_switch_timer_started_ || !self->feature_switch_timer_) return;
  // Set before Start, so the timer is started at most once.
  self->feature_switch_timer_started_ = true;
  std::weak_ptr<BrannicImpl> weak = self->weak_self_;
  self->feature_switch_timer_->Start(
      kFeatureSwitchRefreshMs, Location("MaybeStartFeatureSwitchUpdateTimer", kLogPath, __LINE__),
      [weak]() {
        std::shared_ptr<BrannicImpl> held = weak.lock();
        if (!held) return;
        // The timer callback only hands the work on, because the refresh blocks. The client is
        // looked up again inside the task, as it may have gone while the task was queued.
        held->execution_context_pool_->Run([weak](ExecutionContext* context) {
          BrannicImpl* self = nullptr;
          {
            std::shared_ptr<BrannicImpl> held = weak.lock();
            if (!held) return;
            self = held.get();
          }
          RefreshFeatureSwitches(self, context, weak);
        });
      });
}

// Fetches from the cloud and saves locally, with nobody waiting for the result. A failed step
// changes no flag and leaves the work to a later refresh or read.
void BrannicImpl::QueryFlows::RefreshFeatureSwitches(BrannicImpl* self, ExecutionContext* context,
                                                     const std::weak_ptr<BrannicImpl>& weak) {
  fenwel::ds::UserPrefList switches;
  std::shared_ptr<CloudDataSource> cloud = self->cloud_store_;
  Status status = CallAndWait<fenwel::ds::UserPrefList>(
      context, [cloud](auto answer) { cloud->GetFeatureSwitches(std::move(answer)); }, &switches);
  if (status != SUCCESS || weak.expired()) return;
  std::shared_ptr<LocalStoreInterface> local = self->local_store_;
  status = CallAndWait<>(context, [local, switches](auto answer) {
    local->SetFeatureSwitches(switches, std::move(answer));
  });
  // From here on ReadFeatureSwitches asks the local store first, even if no caller's own cloud
  // read has succeeded yet.
  if (status == SUCCESS && !weak.expired()) self->feature_switches_synced_ = true;
}

}  // namespace brannic
