/*
 * Drives one paged query as a chain of callbacks: GetNextQueryPage picks a source, the store's
 * answer arrives in OnDataStoreQueryComplete, and from there the page is retried on the cloud,
 * replaced by a title query, or deduplicated, stored and delivered. Errors raised here end in
 * DeliverPage too, which frees in_flight_ before it calls back. source_ is the store last queried
 * and target_ the one wanted next; target_ only ever moves to the cloud. finished_, last_status_
 * and no_more_ together decide IsExhausted, and through it the has_more that callers see.
 */
#include "client/common/brannic_query_page.h"

#include <utility>

#include "client/base/logging.h"
#include "client/common/item_url_generator.h"
#include "client/common/item_util.h"
#include "client/common/query_page_delegate.h"
#include "client/common/queryhelper.h"
#include "client/common/queryutil.h"
#include "client/common/sqlite_local_store.h"
#include "client/fenwel_api/cloud_data_source.h"
#include "client/proto/query_requests.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/brannic_query_page";

const char* SourceName(QueryPageSource source) {
  switch (source) {
    case kSourceLocal:
      return "LOCAL";
    case kSourceCloud:
      return "CLOUD";
    default:
      return "kNone";
  }
}

// Relies on Status and the proto's ResultStatus sharing their numbers; FinishError casts the other
// way.
Status StatusOf(const fenwel::ds::ItemQueryResponse& response) {
  return static_cast<Status>(response.status());
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it. Going through here also
// guarantees a shared_ptr owner, which the shared_from_this calls below need.
std::shared_ptr<BrannicQueryPage> BrannicQueryPage::Create(
    const fenwel::ds::ItemQueryRequest& request, const fenwel::ds::QueryOptions& options,
    const fenwel_api::FenwelOptions& cloud_options, std::weak_ptr<QueryPageDelegate> delegate,
    std::weak_ptr<LocalStoreInterface> local_store, std::weak_ptr<CloudDataSource> cloud_store) {
  return std::shared_ptr<BrannicQueryPage>(
      new BrannicQueryPage(request, options, cloud_options, std::move(delegate),
                           std::move(local_store), std::move(cloud_store)));
}

BrannicQueryPage::BrannicQueryPage(const fenwel::ds::ItemQueryRequest& request,
                                   const fenwel::ds::QueryOptions& options,
                                   const fenwel_api::FenwelOptions& cloud_options,
                                   std::weak_ptr<QueryPageDelegate> delegate,
                                   std::weak_ptr<LocalStoreInterface> local_store,
                                   std::weak_ptr<CloudDataSource> cloud_store)
    : page_size_(options.max_results()),
      request_(request),
      options_(options),
      cloud_options_(cloud_options),
      delegate_(std::move(delegate)),
      local_store_(std::move(local_store)),
      cloud_store_(std::move(cloud_store)),
      response_(std::make_unique<fenwel::ds::ItemQueryResponse>()) {}

// page_size_ serves queries not yet started, including a later switch to the cloud; a store page
// already open has to be told separately.
void BrannicQueryPage::SetPageSize(int32_t page_size) {
  page_size_ = page_size;
  if (store_page_) store_page_->SetPageSize(page_size);
}

// Changes request_ only, so an open store page is not told. DeliverPage reads the fields at
// delivery, and an empty list there means no trimming.
void BrannicQueryPage::SetFields(const std::vector<fenwel::ds::ItemFieldSelector>& fields) {
  request_.clear_fields();
  for (fenwel::ds::ItemFieldSelector field : fields) request_.add_fields(field);
}

// A store's "no more" does not end the page while the cloud can still add to it. A local answer of
// PARTIAL_RESULTS with has_more false sets no_more_ to true, yet this returns false and the next
// call goes to the cloud. finished_ overrides everything else.
bool BrannicQueryPage::IsExhausted() const {
  if (finished_) return true;
  if (source_ == kSourceNone || last_status_ == PARTIAL_RESULTS) return false;
  if (source_ == kSourceLocal && last_status_ == UNSUPPORTED) return false;
  return no_more_;
}

void BrannicQueryPage::GetNextQueryPage(PageCallback done) {
  if (in_flight_) {
    BRANNIC_LOG(ERROR, "Ignoring GetNextQueryPage called out-of-order.");
    return;
  }
  // Set before the checks, since each error path below also ends in DeliverPage, which clears it
  // again.
  in_flight_ = true;
  if (!IsQuerySupportedByVespera(request_)) {
    finished_ = true;
    FinishError(UNSUPPORTED, "The query is unsupported.", done);
    return;
  }
  if (IsExhausted()) {
    finished_ = true;
    FinishError(static_cast<Status>(kNoAnswerStatus), "Query page is exhausted.", done);
    return;
  }
  if (options_.opaque_flag_4()) target_ = kSourceCloud;
  // A local answer other than SUCCESS sends the next read to the cloud, while a successful one
  // with more to read stays local.
  if (source_ == kSourceLocal && (no_more_ || last_status_ != SUCCESS)) target_ = kSourceCloud;

  // Every pending store answer holds the page, so it outlives its callers' references.
  std::shared_ptr<BrannicQueryPage> self = shared_from_this();
  StorePageCallback completion = [self, done](std::shared_ptr<LocalQueryPage> page) {
    self->OnDataStoreQueryComplete(done, std::move(page));
  };
  // An open store page continues where it stopped; a change of source starts a new query from its
  // beginning, and returned_ids_ then filters out what was already handed out.
  if (target_ == source_) {
    if (!store_page_) {
      // Cleaned up: nothing is left to read.
      finished_ = true;
      FinishError(static_cast<Status>(kNoAnswerStatus), "Query page is exhausted.", done);
      return;
    }
    store_page_->GetNextQueryPage(std::move(completion));
  } else if (target_ == kSourceLocal) {
    source_ = kSourceLocal;
    std::shared_ptr<LocalStoreInterface> local = local_store_.lock();
    if (!local) {
      finished_ = true;
      FinishError(GENERIC_ERROR, "The local store is gone.", done);
      return;
    }
    local->Query(page_size_, request_, std::move(completion));
  } else {
    // Must be set before the query starts: QueryCloud may run the completion at once, and
    // OnDataStoreQueryComplete chooses its path by source_.
    source_ = kSourceCloud;
    StartCloudQuery(std::move(completion));
  }
}

// Parents known only by a local id are first looked up by stable id in the local store. With no
// such parent, or with that store gone, the query goes out unchanged.
void BrannicQueryPage::StartCloudQuery(StorePageCallback completion) {
  std::vector<int64_t> stable_ids;
  for (const fenwel::ds::ParentSpec& parent : request_.parent()) {
    if (parent.id().rfind(kLocalIdPrefix, 0) == 0 && parent.has_stable_id()) {
      stable_ids.push_back(parent.stable_id());
    }
  }
  std::shared_ptr<LocalStoreInterface> local = local_store_.lock();
  if (stable_ids.empty() || !local) {
    QueryCloud(std::move(completion));
    return;
  }
  std::shared_ptr<BrannicQueryPage> self = shared_from_this();
  local->GetItemIds(
      stable_ids, [self, completion = std::move(completion)](
                      Status status, std::unordered_map<int64_t, std::string> ids) mutable {
        // A failed lookup does not stop the query; a parent whose stable id was not found keeps
        // the id it had.
        if (status != SUCCESS) {
          BRANNIC_LOG_SITE(ERROR, kLogPath, "OnItemIdsFetched",
                           __LINE__, "Failed to fetch item ids for stable ids from local store: %s.",
                           Status_Name(status).c_str());
        }
        // Covers every parent with a stable id, not just those with a local id. The ids are
        // written into request_ itself, so the copy stored later carries them too.
        for (int i = 0; i < self->request_.parent_size(); ++i) {
          fenwel::ds::ParentSpec* parent = self->request_.mutable_parent(i);
          if (!parent->has_stable_id()) continue;
          auto found = ids.find(parent->stable_id());
          if (found != ids.end()) parent->set_id(found->second);
        }
        self->QueryCloud(std::move(completion));
      });
}

void BrannicQueryPage::QueryCloud(StorePageCallback completion) {
  std::shared_ptr<CloudDataSource> cloud = cloud_store_.lock();
  if (!cloud) {
    // A missing cloud is reported as an ordinary failed page, so it takes the same path as a cloud
    // error, including the fall-back for full-text queries.
    auto response = std::make_unique<fenwel::ds::ItemQueryResponse>();
    response->set_status(fenwel::ds::GENERIC_ERROR);
    response->set_error_message("The cloud store is gone.");
    response->set_has_more(false);
    completion(std::make_shared<FixedQueryPage>(request_, std::move(response)));
    return;
  }
  cloud->Query(page_size_, ItemQuery(request_), std::move(completion));
}

void BrannicQueryPage::OnDataStoreQueryComplete(const PageCallback& done,
                                                std::shared_ptr<LocalQueryPage> page) {
  store_page_ = std::move(page);
  if (!store_page_) {
    finished_ = true;
    FinishError(GENERIC_ERROR, "The store answered without a page.", done);
    return;
  }
  const fenwel::ds::ItemQueryRequest& sent = store_page_->Query();
  // Adopts the first team id the store put in its query, but never replaces one the caller gave.
  // The request saved by StoreQueriedItems then includes it.
  if (sent.team_fenwel_id_size() > 0 && request_.team_fenwel_id_size() == 0) {
    request_.add_team_fenwel_id(sent.team_fenwel_id(0));
  }
  response_ = store_page_->ReleaseResponsePtr();
  if (!response_) {
    finished_ = true;
    FinishError(GENERIC_ERROR, "The store answered without a response.", done);
    return;
  }
  last_status_ = response_->status();
  Status status = StatusOf(*response_);
  int level = status == SUCCESS || status == PARTIAL_RESULTS ? FINE : ERROR;
  BRANNIC_LOG_SITE(level, kLogPath, "OnDataStoreQueryComplete", __LINE__,
                   "%s query %s returned %d results (%d unfenced) with status %s: %s",
                   SourceName(source_), kDebugStringUnimplemented, response_->item_size(),
                   response_->unfenced_count(), Status_Name(status).c_str(),
                   response_->error_message().c_str());
  no_more_ = !response_->has_more();

  // Cloud errors are neither deduplicated nor stored: a full-text query is retried by title, and
  // others hand the error response to the caller.
  if (source_ == kSourceCloud && status != SUCCESS && status != PARTIAL_RESULTS) {
    if (HasFullTextTerms(request_)) {
      FallBackToTitleQuery(done);
    } else {
      DeliverPage(done);
    }
    return;
  }
  // With opaque_flag_6 the unsupported local answer is delivered instead. IsExhausted stays false
  // for it, so the caller's next call reaches the cloud.
  if (source_ == kSourceLocal && status == UNSUPPORTED && !options_.opaque_flag_6()) {
    RetryOnCloud(done);
    return;
  }
  RemoveDuplicates();
  // Tested after RemoveDuplicates, so a page holding nothing but repeats counts as empty. The
  // counter covers consecutive pages: 1000 are skipped and the 1001st ends the query.
  if (source_ == kSourceCloud && status == SUCCESS && response_->item_size() == 0 && !no_more_) {
    if (++skipped_pages_ > kMaxSkippedPages) {
      // A source that only ever offers more would keep this call from answering.
      finished_ = true;
      FinishError(GENERIC_ERROR, "The cloud gave only empty pages.", done);
      return;
    }
    RetryOnCloud(done);
    return;
  }
  skipped_pages_ = 0;
  std::shared_ptr<BrannicQueryPage> self = shared_from_this();
  store_page_->GetCachingInfo(
      [self, done](CachingInfo needs) { self->StoreQueriedItems(done, needs); });
}

// in_flight_ has to be cleared first, or GetNextQueryPage would log the call and never answer
// done. Both callers come here with IsExhausted false, so the retry is not turned away.
void BrannicQueryPage::RetryOnCloud(PageCallback done) {
  in_flight_ = false;
  target_ = kSourceCloud;
  GetNextQueryPage(std::move(done));
}

void BrannicQueryPage::FallBackToTitleQuery(PageCallback done) {
  fenwel::ds::QueryOptions local_options(options_);
  // Without this a request for the cloud only would send the title query straight back there;
  // cleared, the new page starts at the local store.
  local_options.set_opaque_flag_4(false);
  std::shared_ptr<BrannicQueryPage> fallback =
      Create(ConvertFullTextToTitleQuery(request_), local_options, cloud_options_, delegate_,
             local_store_, cloud_store_);
  // This page's call ends here; the answer is the fall-back page.
  in_flight_ = false;
  // Weak, so that the callback does not keep alive the page that holds it. The lock succeeds when
  // the answer comes, because DeliverPage passes a shared pointer to that page.
  std::weak_ptr<BrannicQueryPage> weak_fallback = fallback;
  fallback->GetNextQueryPage([done, weak_fallback](std::shared_ptr<QueryPage> page) {
    std::shared_ptr<BrannicQueryPage> local = weak_fallback.lock();
    if (local && local->response_) local->response_->set_opaque_flag_6(true);
    done(std::move(page));
  });
}

void BrannicQueryPage::RemoveDuplicates() {
  // A query answered by a single page has nothing to compare with later, so its ids are not
  // recorded.
  if (IsExhausted() && returned_ids_.empty()) return;
  int considered = response_->item_size();
  if (StatusOf(*response_) == PARTIAL_RESULTS && !options_.opaque_flag_2()) {
    // The trailing unfenced items of a partial page are neither checked nor remembered, so a later
    // page may return them again. With 10 items and 3 unfenced, the first 7 are checked. The clamp
    // keeps the result between 0 and the item count.
    considered -= std::max(0, std::min(considered, response_->unfenced_count()));
  }
  auto* items = response_->mutable_item();
  int kept = 0;
  for (int i = 0; i < items->size(); ++i) {
    bool duplicate = i < considered && !returned_ids_.insert(items->Get(i).id()).second;
    if (duplicate) continue;
    // Kept items move forward in order and dropped ones drift to the end. Ids a, b, a, c swap c
    // into index 2, leave kept at 3, and one RemoveLast drops the second a.
    if (kept != i) items->Mutable(kept)->Swap(items->Mutable(i));
    ++kept;
  }
  while (items->size() > kept) items->RemoveLast();
}

void BrannicQueryPage::StoreQueriedItems(PageCallback done, CachingInfo needs) {
  if (!needs.store_query && !needs.store_items) {
    DeliverPage(done);
    return;
  }
  std::shared_ptr<QueryPageDelegate> delegate = delegate_.lock();
  // done is not called and in_flight_ stays set, so later calls on this page are ignored.
  if (!delegate) return;
  std::unique_ptr<fenwel::ds::ItemQueryRequest> query;
  if (needs.store_query) query = std::make_unique<fenwel::ds::ItemQueryRequest>(request_);
  bool exhausted = IsExhausted();
  int32_t id_count = exhausted ? 0 : static_cast<int32_t>(returned_ids_.size());
  OwnedItemList items;
  if (needs.store_items) {
    items.reserve(response_->item_size());
    for (const fenwel::ds::Item& item : response_->item()) {
      // Copies, because response_ must still hold the items if the local store is gone when the
      // answer comes.
      items.push_back(std::make_unique<fenwel::ds::Item>(item));
    }
  }
  std::shared_ptr<BrannicQueryPage> self = shared_from_this();
  bool items_given = needs.store_items;
  delegate->StoreQueryResults(
      std::move(query), exhausted, id_count, std::move(items),
      [self, items_given, done](Status status, OwnedItemList stored) {
        self->OnQueriedItemsNotified(items_given, done, status, std::move(stored));
      });
}

// A failed save is only logged. If items were given and the local store still exists, the page
// delivers the items handed back here, not the ones the source returned.
void BrannicQueryPage::OnQueriedItemsNotified(bool items_given, PageCallback done, Status status,
                                              OwnedItemList items) {
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Error saving query results: %s", Status_Name(status).c_str());
  }
  std::shared_ptr<LocalStoreInterface> local = local_store_.lock();
  if (!items_given || !local) {
    DeliverPage(done);
    return;
  }
  response_->clear_item();
  for (std::unique_ptr<fenwel::ds::Item>& item : items) {
    if (item) response_->add_item()->Swap(item.get());
  }
  // A query for the root alias that yields exactly one item reveals the real root id. Delivery
  // waits until it is stored, and a failure to store it does not hold back the page.
  if (request_.id() == kRootFolderAlias && response_->item_size() == 1) {
    std::string root_id = response_->item(0).id();
    std::shared_ptr<BrannicQueryPage> self = shared_from_this();
    local->SetRootId(root_id, [self, done, root_id](Status stored) {
      if (stored != SUCCESS) {
        BRANNIC_LOG_SITE(ERROR, kLogPath, "OnRootIdStored", __LINE__, "Error storing root id %s",
                         root_id.c_str());
      }
      self->DeliverPage(done);
    });
    return;
  }
  DeliverPage(done);
}

// Trimming comes last: the filled values pass through it as well, while deduplication and storing
// have already worked on untrimmed items.
void BrannicQueryPage::DeliverPage(const PageCallback& done) {
  auto* items = response_->mutable_item();
  if (options_.opaque_flag_3()) {
    std::vector<ItemField> url_fields = UrlFieldsToFill(request_.fields());
    for (int i = 0; i < items->size(); ++i) {
      fenwel::ds::Item* item = items->Mutable(i);
      if (item->id().rfind(kLocalIdPrefix, 0) != 0) FillUrls(cloud_options_, url_fields, item);
    }
  }
  if (options_.opaque_flag_5()) {
    std::vector<ItemField> downloadable = DownloadableFieldsToFill(request_.fields());
    for (int i = 0; i < items->size(); ++i) {
      FillHasBinaryContentIfRequested(downloadable, items->Mutable(i));
    }
  }
  if (request_.fields_size() > 0) {
    ItemFieldSet keep;
    for (int field : request_.fields()) keep.insert(static_cast<ItemField>(field));
    ItemFieldSet clear = AllItemFieldsExcept(keep);
    for (int i = 0; i < items->size(); ++i) ClearItemFields(clear, items->Mutable(i));
  }
  // Replaces the store's own has_more, which knows nothing of the other source.
  response_->set_has_more(!IsExhausted());
  // Cleared before done runs, so the callback may ask for the next page directly.
  in_flight_ = false;
  // A page whose client is gone never answers.
  if (delegate_.expired()) return;
  done(shared_from_this());
}

// Callers set finished_ first, so the delivered has_more is false. The fresh response also covers
// the case where TakeResponse has left response_ null, which DeliverPage would dereference.
void BrannicQueryPage::FinishError(Status status, const std::string& message,
                                   const PageCallback& done) {
  response_ = std::make_unique<fenwel::ds::ItemQueryResponse>();
  response_->set_status(static_cast<fenwel::ds::ResultStatus>(status));
  response_->set_error_message(message);
  last_status_ = status;
  BRANNIC_LOG(ERROR, "Error: %s", message.c_str());
  DeliverPage(done);
}

}  // namespace brannic
