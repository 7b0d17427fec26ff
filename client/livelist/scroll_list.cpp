/*
 * Keeps an in-memory list for a query and reports its changes as deltas. Creation runs from
 * Initialize through the first page and, where needed, the root id, to FinishCreation, which
 * subscribes to change notifications. Strict queries load the whole result with sort fields only,
 * and items are filled in as positions are read; LoadMore adds later pages. Page results and
 * notifications both edit entries_, the stable-id map and cached groups, and collect deltas until
 * TakeDelta. mutex_ guards this state and is not recursive, so callbacks run after it is released.
 */
#include "client/livelist/scroll_list.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <set>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/queryutil.h"

namespace brannic {
namespace {

using fenwel::ds::DeltaItem;
using fenwel::ds::Item;
using fenwel::ds::ItemFieldSelector;
using fenwel::ds::ItemQueryResponse;

constexpr char kLogPath[] = "livelist/scroll_list";
constexpr char kLaxMessage[] =
    "No sort order or query is not supported locally. ScrollList will operate in lax mode (a "
    "single-group and no inserts/deletes).";
constexpr char kNoMoreMessage[] = "LoadMore called when livelist has no more items.";
constexpr char kNoRootMessage[] = "Could not get root ID.";
constexpr int32_t kPageSize = 100;
constexpr int32_t kWholeResult = 2147483647;
// Fields every first page carries beside the sort fields.
constexpr int kExtraFirstPageFields[] = {21, 70, 35};

// A missing response counts as GENERIC_ERROR, so a usable status also proves that the response is
// not null. Callers rely on this when they dereference it.
Status StatusOf(const ItemQueryResponse* response) {
  return response ? static_cast<Status>(response->status()) : GENERIC_ERROR;
}
std::vector<ItemFieldSelector> RequestedFields(const fenwel::ds::ItemQueryRequest& query) {
  std::vector<ItemFieldSelector> fields;
  for (int field : query.fields()) fields.push_back(static_cast<ItemFieldSelector>(field));
  return fields;
}

// Partial results still hold items worth showing, so they are handled like success wherever this
// is asked.
bool Usable(Status status) { return status == SUCCESS || status == PARTIAL_RESULTS; }

DeltaItem MakeDelta(DeltaItem::Type type, int32_t index) {
  DeltaItem delta;
  delta.set_type(type);
  delta.set_position(index);
  return delta;
}

// The version is part of the comparison, so an edited item is unequal to its older self.
// ComputeListDiff first sees it as removed and inserted, then joins the two into one change.
bool SameEntry(const Item& a, const Item& b) {
  return a.stable_id() == b.stable_id() && a.version() == b.version();
}

// The children of the root folder: exactly one parent condition, not negated, on "root".
bool IsRootChildrenQuery(const fenwel::ds::ItemQueryRequest& query) {
  return query.parent_size() == 1 && !query.parent(0).negate() &&
         query.parent(0).id() == kRootFolderAlias;
}

// The root id as the first page shows it: the one parent shared by every item.
bool InferRootId(const ItemQueryResponse& response, std::string* root_id) {
  std::string candidate;
  for (const Item& item : response.item()) {
    // The last item with exactly one parent supplies the candidate, and the second loop checks it
    // against all items. Parents {r}, {r, x} give r; {r}, {s} give candidate s, which the first
    // item lacks, so the answer is false. With no single-parent item the candidate stays empty.
    if (item.parent_size() == 1) candidate = item.parent(0);
  }
  if (response.item_size() == 0) return false;
  for (const Item& item : response.item()) {
    if (std::find(item.parent().begin(), item.parent().end(), candidate) == item.parent().end()) {
      return false;
    }
  }
  *root_id = candidate;
  return true;
}

}  // namespace

void ScrollList::Create(std::weak_ptr<Brannic> facade, const fenwel::ds::ItemQueryRequest& query,
                        int32_t fetch_size, int32_t hydration_window, bool lax,
                        CreatedCallback on_created, ChangeCallback on_change,
                        ResetCallback on_reset, Clock* clock) {
  // Initialize uses shared_from_this, which works only once a shared pointer owns the object, so
  // it cannot run in the constructor. Nobody else holds the list yet: the strong pointers captured
  // by the creation callbacks keep it alive until it is handed over.
  auto list = std::make_shared<ScrollList>(std::move(facade), query, fetch_size, hydration_window,
                                           std::move(on_created), std::move(on_change),
                                           std::move(on_reset), clock);
  list->Initialize(lax);
}

ScrollList::ScrollList(std::weak_ptr<Brannic> facade, const fenwel::ds::ItemQueryRequest& query,
                       int32_t fetch_size, int32_t hydration_window, CreatedCallback on_created,
                       ChangeCallback on_change, ResetCallback on_reset, Clock* clock)
    : facade_(std::move(facade)),
      query_(query),
      sort_spec_(query.has_sort_spec() ? std::make_unique<fenwel::ds::SortSpec>(query.sort_spec())
                                       : nullptr),
      fetch_size_(fetch_size),
      hydration_window_(hydration_window),
      on_created_(std::move(on_created)),
      on_change_(std::move(on_change)),
      on_reset_(std::move(on_reset)),
      clock_(clock ? clock : Clock::System()) {
  // An untouched delta has to read as a success with no changes when TakeDelta is called early.
  delta_.set_status(fenwel::ds::SUCCESS);
}

ScrollList::~ScrollList() = default;

// Returns null both when the facade is gone and when it has shut down. Callers then stop without
// calling back, so an owner must not wait for an answer past shutdown.
std::shared_ptr<Brannic> ScrollList::LockFacade() {
  std::shared_ptr<Brannic> facade = facade_.lock();
  if (!facade || facade->HasShutdown()) return nullptr;
  return facade;
}

int ScrollList::Compare(const Item& a, const Item& b) const {
  return ItemComparator(sort_spec_.get(), tie_break_by_id_).Compare(a, b);
}

// Placing a change needs an order that can be computed from the items and a matcher that tells
// whether an item belongs. Without either, changes go through ApplyChangeLax. It is decided anew
// for each change, not taken from the argument of Initialize.
bool ScrollList::IsStrict() const {
  return sort_spec_ && sort_spec_->sort_type() != fenwel::ds::SortSpec::RELEVANCE && matcher_;
}

std::vector<ItemFieldSelector> ScrollList::SortFields() const {
  std::vector<ItemFieldSelector> fields;
  if (sort_spec_) {
    for (ItemField field : SortSpecFields(*sort_spec_)) fields.push_back(field);
  }
  for (int extra : kExtraFirstPageFields) fields.push_back(static_cast<ItemFieldSelector>(extra));
  return fields;
}

void ScrollList::Initialize(bool lax) {
  const bool supported = IsQuerySupported(query_);
  if (!query_.has_sort_spec() || !supported) {
    // Only an unsupported query forces the small page here. A query that merely lacks a sort spec
    // keeps the caller's choice, and IsStrict later keeps it from positional inserts.
    if (!supported) lax = true;
    BRANNIC_LOG(INFO, "%s", kLaxMessage);
  }
  std::shared_ptr<Brannic> facade = LockFacade();
  if (!facade) return;
  fenwel::ds::ItemQueryRequest query = query_;
  fenwel::ds::QueryOptions options;
  options.set_opaque_flag_2(false);
  options.set_opaque_flag_3(false);
  options.set_opaque_flag_5(false);
  if (lax) {
    options.set_opaque_flag_4(true);
    options.set_max_results(kPageSize);
  } else {
    // A strict list needs the full order to place changes, so it asks for the largest int32 count
    // unless the query sets its own limit. In exchange it requests just the sort fields and the
    // extras; the rest comes later through GetItem and HydrateAround.
    options.set_max_results(query_.has_max_results() ? query_.max_results() : kWholeResult);
    query.clear_fields();
    for (ItemFieldSelector field : SortFields()) query.add_fields(field);
  }
  std::shared_ptr<ScrollList> self = shared_from_this();
  facade->QueryPaged(query, options, [self](std::shared_ptr<QueryPage> page) {
    self->OnFirstPage(std::move(page));
  });
}

void ScrollList::OnFirstPage(std::shared_ptr<QueryPage> page) {
  const ItemQueryResponse* response = page ? page->GetResponse() : nullptr;
  const Status status = StatusOf(response);
  // Retried once: a page that keeps failing would otherwise be asked for ever.
  if (page && page->GetSource() == kSourceLocal && status != SUCCESS &&
      (!response || response->item_size() == 0) && !first_page_retried_) {
    // Set before asking again, because the answer comes back into this same method. The second
    // attempt asks for the query's own fields in a page of 100 in place of the settings from
    // Initialize.
    first_page_retried_ = true;
    page->SetFields(RequestedFields(query_));
    page->SetPageSize(kPageSize);
    std::shared_ptr<ScrollList> self = shared_from_this();
    page->GetNextQueryPage([self](std::shared_ptr<QueryPage> next) { self->OnFirstPage(next); });
    return;
  }
  if (!Usable(status)) {
    NotifyCreated(status, response ? response->error_message() : std::string(), nullptr, false);
    return;
  }
  std::string root_id;
  bool ask_facade = false;
  if (IsRootChildrenQuery(query_)) {
    // The parents of the returned items may already reveal the root id, which saves a call to the
    // facade. An empty folder or mixed parents leave it open, and then the facade is asked.
    ask_facade = !InferRootId(*response, &root_id);
  } else {
    ask_facade = QueryNeedsRootId(query_);
  }
  if (!ask_facade) {
    std::unique_ptr<ItemQueryMatcher> matcher =
        CreateItemQueryMatcher(query_, IsRootChildrenQuery(query_) ? &root_id : nullptr);
    {
      // The lock lives in its own block because OnQueryPage takes the same mutex; holding it
      // across that call would deadlock.
      std::unique_lock<std::shared_mutex> lock(mutex_);
      matcher_ = std::move(matcher);
    }
    OnQueryPage(std::move(page));
    return;
  }
  std::shared_ptr<Brannic> facade = LockFacade();
  if (!facade) return;
  std::shared_ptr<ScrollList> self = shared_from_this();
  facade->GetRootId([self, page](const std::string& id) { self->OnRootIdFetched(page, id); });
}

void ScrollList::OnRootIdFetched(std::shared_ptr<QueryPage> page, const std::string& root_id) {
  // Without the root id no matcher can be built for this query, so creation fails instead of going
  // on with a list that cannot judge changes.
  if (root_id.empty()) {
    BRANNIC_LOG(ERROR, "%s", kNoRootMessage);
    NotifyCreated(UNAVAILABLE_RESOURCE, kNoRootMessage, nullptr, false);
    return;
  }
  std::unique_ptr<ItemQueryMatcher> matcher = CreateItemQueryMatcher(query_, &root_id);
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    matcher_ = std::move(matcher);
  }
  OnQueryPage(std::move(page));
}

void ScrollList::OnQueryPage(std::shared_ptr<QueryPage> page) {
  // Takes the response out of the page, where OnFirstPage only looked at it. The page itself is
  // kept, since LoadMore asks it for the next one.
  std::unique_ptr<ItemQueryResponse> response = page->TakeResponse();
  const Status status = StatusOf(response.get());
  bool flag = false;
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    query_page_ = page;
    if (response) {
      has_more_ = response->has_more();
      suggestions_ = response->suggestions();
      flag = response->opaque_flag_6();
    }
    if (Usable(status)) {
      const int n = response->item_size();
      // The last k items are held back as look-ahead and not shown. With 10 items and a count of
      // 3, items 0 to 6 become entries and 7 to 9 wait; a count of 15 is clamped to 10 and leaves
      // the list empty. No deltas are recorded, as the owner receives the list with these entries
      // in it.
      const int k = std::clamp(response->unfenced_count(), 0, n);
      for (int i = 0; i < n - k; ++i) AppendEntry(response->item(i), false);
      for (int i = n - k; i < n; ++i) look_ahead_items_.push_back(response->item(i));
    }
  }
  if (!Usable(status)) {
    NotifyCreated(status, response ? response->error_message() : std::string(), nullptr, false);
    return;
  }
  // A partial first page is reported as SUCCESS too.
  FinishCreation(SUCCESS, flag);
}

void ScrollList::FinishCreation(Status status, bool flag) {
  std::shared_ptr<Brannic> facade = LockFacade();
  if (!facade) return;
  // The observer holds the list weakly, since a strong pointer inside the facade would keep the
  // list alive after its owner let go.
  std::weak_ptr<ScrollList> weak = weak_from_this();
  const int64_t id =
      facade->RegisterChangeNotifyObserver([weak](const fenwel::ds::ListChangesResponse& changes) {
        if (std::shared_ptr<ScrollList> list = weak.lock()) list->OnStandingQueryResult(changes);
      });
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    observer_id_ = id;
  }
  // Comes after registration, so changes are already being received when the owner gets the list.
  NotifyCreated(status, "", shared_from_this(), flag);
}

void ScrollList::NotifyCreated(Status status, const std::string& message,
                               std::shared_ptr<ScrollList> list, bool flag) {
  if (!LockFacade()) return;
  // Moved out and cleared before the call, so creation is answered at most once and whatever the
  // callback captured is released. On failure the list argument is null.
  CreatedCallback on_created = std::move(on_created_);
  on_created_ = nullptr;
  if (on_created) on_created(status, message, flag, std::move(list));
}

void ScrollList::AppendEntry(const Item& item, bool fetched) {
  auto entry = std::make_unique<ScrollListEntry>();
  entry->item = item;
  entry->fetched = fetched;
  // The map points at the entry object, not at its index. The entry stays at one address when the
  // vector grows or shifts, so the pointer holds until the entry is removed. If a stable id comes
  // twice, the map finds the later entry.
  item_ids_[item.stable_id()] = entry.get();
  entries_.push_back(std::move(entry));
}

// Needs mutex_ held exclusively. Each delta's position is the index just filled, so applying the
// deltas in order rebuilds the list.
void ScrollList::AppendItems(const std::vector<const Item*>& items, bool fetched) {
  for (const Item* item : items) {
    AppendEntry(*item, fetched);
    DeltaItem delta = MakeDelta(DeltaItem::INSERTED, static_cast<int32_t>(entries_.size() - 1));
    *delta.mutable_item() = *item;
    *delta_.add_delta_item() = std::move(delta);
  }
}

bool ScrollList::HasMore() {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return has_more_;
}

size_t ScrollList::size() {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return entries_.size();
}

void ScrollList::LoadMore(ChangeCallback callback) {
  std::shared_ptr<QueryPage> page;
  std::vector<ItemFieldSelector> fields;
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (has_more_ && query_page_) {
      pending_load_more_.push_back(std::move(callback));
      // Only the first waiting call sends a request; later ones join the queue and share its
      // answer. A null callback is queued as well, because the queue length is what marks a
      // request as running.
      if (pending_load_more_.size() > 1) return;
      page = query_page_;
      fields = RequestedFields(query_);
    }
  }
  if (!page) {
    BRANNIC_LOG(ERROR, "%s", kNoMoreMessage);
    if (on_change_) on_change_(GENERIC_ERROR, kNoMoreMessage);
    // The caller waits for its own answer too.
    if (callback) callback(GENERIC_ERROR, kNoMoreMessage);
    return;
  }
  page->SetPageSize(kPageSize);
  // The first page of a strict list was asked with sort fields only. Later pages are stored as
  // fetched, so they need all the fields of the query.
  if (page->GetSource() != kSourceCloud) page->SetFields(fields);
  // Held weakly: if the list is released before the page comes, the waiting callbacks are dropped
  // with it.
  std::weak_ptr<ScrollList> weak = weak_from_this();
  page->GetNextQueryPage([weak](std::shared_ptr<QueryPage> next) {
    if (std::shared_ptr<ScrollList> list = weak.lock()) list->OnLoadMorePage(std::move(next));
  });
}

void ScrollList::OnLoadMorePage(std::shared_ptr<QueryPage> page) {
  std::unique_ptr<ItemQueryResponse> response = page ? page->TakeResponse() : nullptr;
  const Status status = StatusOf(response.get());
  std::vector<ChangeCallback> pending;
  Status answer = status;
  std::string message;
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (page) query_page_ = page;
    has_more_ = response && response->has_more();
    delta_.set_status(static_cast<fenwel::ds::ResultStatus>(status));
    // Emptied under the lock, so a LoadMore made from inside one of these callbacks finds no
    // running request and can start a new one.
    pending = std::move(pending_load_more_);
    pending_load_more_.clear();
    if (Usable(status)) {
      std::vector<const Item*> items;
      for (const Item& item : response->item()) items.push_back(&item);
      if (provisional_count_ == 0) {
        AppendItems(items, true);
      } else {
        // The tail consists of look-ahead items shown after an earlier failure. It is taken off,
        // the real page is appended, and the difference is reported. With 10 entries plus x and y,
        // a page of x, y, z in unchanged versions yields a single insert at 12.
        const int32_t provisional = provisional_count_;
        provisional_count_ = 0;
        // The items are copied because removing the tail destroys its entries, and the comparison
        // needs the old list afterwards.
        std::vector<Item> before_items;
        for (const auto& entry : entries_) before_items.push_back(entry->item);
        for (int32_t i = 0; i < provisional && !entries_.empty(); ++i) {
          item_ids_.erase(entries_.back()->item.stable_id());
          entries_.pop_back();
        }
        for (const Item* item : items) AppendEntry(*item, true);
        std::vector<const Item*> before, after;
        for (const Item& item : before_items) before.push_back(&item);
        for (const auto& entry : entries_) after.push_back(&entry->item);
        for (DeltaItem& delta : ComputeListDiff(before, after)) {
          *delta_.add_delta_item() = std::move(delta);
        }
      }
      // The cached groups no longer fit the entries. An empty cache makes GetGroups compute them
      // again.
      groups_.clear();
    } else if (look_ahead_items_.empty()) {
      message = response ? response->error_message() : std::string();
    } else {
      std::vector<Item> look_ahead = std::move(look_ahead_items_);
      look_ahead_items_.clear();
      // The held-back items stand in for the page that failed. Their number is remembered so that
      // the next good page can replace them, and they are not marked as fetched because their
      // remaining fields may be missing.
      provisional_count_ = static_cast<int32_t>(look_ahead.size());
      std::vector<const Item*> items;
      for (const Item& item : look_ahead) items.push_back(&item);
      AppendItems(items, false);
      groups_.clear();
      delta_.set_status(fenwel::ds::PARTIAL_RESULTS);
      answer = PARTIAL_RESULTS;
    }
  }
  // Runs after the lock is released, so a callback may call LoadMore, size or TakeDelta on this
  // list.
  for (const ChangeCallback& callback : pending) {
    if (callback) callback(answer, message);
  }
}

// Returns deltas to be applied one after another, each position counted in the list as the earlier
// deltas left it. Equal items at the start are skipped first, and positions are raised by that
// prefix at the end.
std::vector<DeltaItem> ScrollList::ComputeListDiff(const std::vector<const Item*>& before,
                                                   const std::vector<const Item*>& after) {
  std::vector<DeltaItem> deltas;
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() &&
         SameEntry(*before[prefix], *after[prefix])) {
    ++prefix;
  }
  size_t a = before.size() - prefix;
  size_t b = after.size() - prefix;
  if (a == 0 || b == 0) {
    // Only appends or only removals remain past the prefix.
    for (size_t i = a; i < b; ++i) {
      DeltaItem delta = MakeDelta(DeltaItem::INSERTED, static_cast<int32_t>(i));
      *delta.mutable_item() = *after[prefix + i];
      deltas.push_back(std::move(delta));
    }
    for (size_t i = b; i < a; ++i) {
      // The position stays the same because each removal moves the next item into the gap: going
      // from 5 entries to their first 3 gives two removals at 3.
      DeltaItem delta = MakeDelta(DeltaItem::REMOVED, static_cast<int32_t>(b));
      delta.set_id(before[prefix + i]->id());
      deltas.push_back(std::move(delta));
    }
  } else {
    // Trimming the common end keeps the table below small; its size is the product of the two
    // lengths left.
    while (a > 0 && b > 0 && SameEntry(*before[prefix + a - 1], *after[prefix + b - 1])) {
      --a;
      --b;
    }
    auto A = [&](size_t i) -> const Item& { return *before[prefix + i]; };
    auto B = [&](size_t j) -> const Item& { return *after[prefix + j]; };
    // L[i][j] is the length of the longest common subsequence of the first i old and first j new
    // items. Items on it stay in place; the others become removals and inserts.
    std::vector<std::vector<int>> L(a + 1, std::vector<int>(b + 1, 0));
    for (size_t i = 1; i <= a; ++i) {
      for (size_t j = 1; j <= b; ++j) {
        L[i][j] = SameEntry(A(i - 1), B(j - 1)) ? L[i - 1][j - 1] + 1
                                                : std::max(L[i - 1][j], L[i][j - 1]);
      }
    }
    // Walks from the end to the start, so items before i are still untouched and their old indexes
    // serve as positions. On a tie the removal comes first. From [x, y] to [y, x] this gives
    // remove y at 1, then insert y at 0.
    size_t i = a, j = b;
    while (i > 0 || j > 0) {
      if (i > 0 && j > 0 && SameEntry(A(i - 1), B(j - 1))) {
        --i;
        --j;
      } else if (j > 0 && (i == 0 || L[i - 1][j] < L[i][j - 1])) {
        DeltaItem delta = MakeDelta(DeltaItem::INSERTED, static_cast<int32_t>(i));
        *delta.mutable_item() = B(j - 1);
        deltas.push_back(std::move(delta));
        --j;
      } else {
        DeltaItem delta = MakeDelta(DeltaItem::REMOVED, static_cast<int32_t>(i - 1));
        delta.set_id(A(i - 1).id());
        deltas.push_back(std::move(delta));
        --i;
      }
    }
    // An item removed at one place and inserted at another becomes one move (or update).
    std::unordered_map<std::string, size_t> deleted_at;
    // Runs backwards so that, for an id removed more than once, the earliest removal is the one
    // kept.
    for (size_t k = deltas.size(); k-- > 0;) {
      if (deltas[k].type() == DeltaItem::REMOVED) deleted_at[deltas[k].id()] = k;
    }
    size_t pos = 0;
    while (pos < deltas.size()) {
      auto found = deltas[pos].type() == DeltaItem::INSERTED
                       ? deleted_at.find(deltas[pos].item().id())
                       : deleted_at.end();
      if (found == deleted_at.end()) {
        ++pos;
        continue;
      }
      // Joins the insert at pos with the removal at k. The insert is carried step by step past the
      // deltas between them, and each step corrects positions. An insert at 3 carried to before
      // another insert at 1 becomes an insert at 2.
      const size_t k = found->second;
      int32_t x = deltas[pos].position();
      if (pos < k) {
        for (size_t n = pos + 1; n <= k; ++n) {
          DeltaItem& e = deltas[n];
          if (e.type() == DeltaItem::INSERTED) {
            if (x < e.position())
              e.set_position(e.position() - 1);
            else
              ++x;
          } else if (e.type() == DeltaItem::REMOVED) {
            if (e.position() < x)
              --x;
            else if (x < e.position())
              e.set_position(e.position() - 1);
          } else {
            if (e.position() < x)
              ++x;
            else
              e.set_position(e.position() - 1);
            if (e.old_position() < x) {
              --x;
            } else if (e.old_position() > x) {
              e.set_old_position(e.old_position() - 1);
            } else {
              break;
            }
          }
        }
      } else {
        for (size_t n = pos - 1; n > k; --n) {
          DeltaItem& e = deltas[n];
          if (e.type() == DeltaItem::INSERTED) {
            if (e.position() < x)
              --x;
            else
              e.set_position(e.position() + 1);
          } else if (e.type() == DeltaItem::REMOVED) {
            if (x < e.position())
              e.set_position(e.position() + 1);
            else
              ++x;
          } else {
            if (e.position() < x)
              --x;
            else
              e.set_position(e.position() + 1);
            if (e.old_position() > x)
              e.set_old_position(e.old_position() + 1);
            else
              ++x;
          }
        }
      }
      DeltaItem& removed = deltas[k];
      const int32_t from = removed.position();
      // Both positions now count in the list without the item, so equal ones mean it never moved,
      // just changed. In the [x, y] example, remove at 1 and insert at 0 become one move from 1 to
      // 0.
      if (from != x) {
        removed.set_type(DeltaItem::MOVED);
        removed.set_old_position(from);
      } else {
        removed.set_type(DeltaItem::CHANGED);
      }
      removed.set_position(x);
      removed.clear_id();
      *removed.mutable_item() = deltas[pos].item();
      deleted_at.erase(found);
      deltas.erase(deltas.begin() + static_cast<std::ptrdiff_t>(pos));
      for (auto& entry : deleted_at) {
        // The erased insert shifted the deltas behind it by one, so stored indexes past pos
        // follow. pos itself stays, as the next delta has slid into it.
        if (entry.second + 1 > pos) --entry.second;
      }
    }
  }
  for (DeltaItem& delta : deltas) {
    delta.set_position(delta.position() + static_cast<int32_t>(prefix));
    if (delta.type() == DeltaItem::MOVED) {
      delta.set_old_position(delta.old_position() + static_cast<int32_t>(prefix));
    }
  }
  return deltas;
}

fenwel::ds::FindByIdsRequest ScrollList::MakeFetchRequest() {
  fenwel::ds::FindByIdsRequest request;
  for (int field : query_.fields()) request.add_fields(static_cast<ItemFieldSelector>(field));
  if (query_.has_request_descriptor()) {
    *request.mutable_request_descriptor() = query_.request_descriptor();
  }
  return request;
}

void ScrollList::GetItem(size_t position, ItemCallback callback) {
  std::shared_ptr<Brannic> facade = LockFacade();
  if (!facade) return;
  Item found;
  bool fetched = false;
  fenwel::ds::FindByIdsRequest request;
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (position >= entries_.size()) {
      lock.unlock();
      // The mutex is released first, because the callback may call back into the list.
      callback(Item(), INVALID_ARGUMENT);
      return;
    }
    if (entries_[position]->fetched) {
      fetched = true;
      found = entries_[position]->item;
    } else {
      request = MakeFetchRequest();
      // Asks for a run of entries ahead, at least one, cut off at the end: position 10 with a
      // fetch size of 5 in a list of 12 covers 10 and 11. The entry at position is not fetched, so
      // its id is the first in the request, and the answer is recognised by that.
      const size_t end =
          std::min(position + static_cast<size_t>(std::max(fetch_size_, 1)), entries_.size());
      for (size_t i = position; i < end; ++i) {
        if (entries_[i]->fetched) continue;
        request.add_stable_id(entries_[i]->item.stable_id());
        // Keeps HydrateAround, called at the end of this method, from asking for the same entries
        // again.
        entries_[i]->fetching = true;
      }
    }
  }
  if (fetched) {
    callback(found, SUCCESS);
    HydrateAround(position);
    return;
  }
  BRANNIC_LOG(INFO, "Fetching %i items at position %zu", request.stable_id_size(), position);
  std::weak_ptr<ScrollList> weak = weak_from_this();
  facade->QueryByIds(request, [weak, request,
                               callback](std::unique_ptr<ItemQueryResponse> response) {
    std::shared_ptr<ScrollList> list = weak.lock();
    if (!list) return;
    const Status status = StatusOf(response.get());
    if (status != SUCCESS || !response || response->item_size() != request.stable_id_size()) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "GetItem", __LINE__, "Could not retrieve items %s: %s",
                       kDebugStringUnimplemented, kDebugStringUnimplemented);
    }
    bool answered = false;
    if (response) {
      for (const Item& item : response->item()) {
        if (!answered && request.stable_id_size() > 0 && item.stable_id() == request.stable_id(0)) {
          answered = true;
          callback(item, SUCCESS);
        }
        list->MarkItemFetchDone(item.stable_id());
        list->HydrateItem(item);
      }
    }
    if (!answered) callback(Item(), status);
  });
  HydrateAround(position);
}

// Never waits. UNAVAILABLE_RESOURCE comes with a copy holding what is known so far, and the call
// below requests the rest, so the caller can show it and try again.
Item ScrollList::TryGetItem(size_t position, Status* status) {
  Item copy;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (position >= entries_.size()) {
      *status = INVALID_ARGUMENT;
      return Item();
    }
    *status = entries_[position]->fetched ? SUCCESS : UNAVAILABLE_RESOURCE;
    copy = entries_[position]->item;
  }
  HydrateAround(position);
  return copy;
}

// Loads in wide steps but checks a narrower window. With a window of 20, position 50 checks 40 to
// 60 and, if something is missing there, requests 30 to 70. Scrolling down then causes no request
// until position 61, whose check reaches 71.
void ScrollList::HydrateAround(size_t position) {
  std::shared_ptr<Brannic> facade = LockFacade();
  if (!facade) return;
  // Signed arithmetic lets the lower bounds go below zero near the top before max cuts them off.
  const int64_t w = hydration_window_;
  const int64_t h = w / 2;
  const int64_t at = static_cast<int64_t>(position);
  fenwel::ds::FindByIdsRequest request;
  {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // Built under the lock because UpdateLocalIdsInQuery can rewrite query_.
    request = MakeFetchRequest();
    const int64_t n = static_cast<int64_t>(entries_.size());
    bool all_known = true;
    for (int64_t i = std::max<int64_t>(0, at - h); i < std::min(n, at + h + 1); ++i) {
      if (!entries_[i]->fetched && !entries_[i]->fetching) all_known = false;
    }
    if (all_known) return;
    for (int64_t i = std::max<int64_t>(0, at - w); i < std::min(n, at + w + 1); ++i) {
      ScrollListEntry& entry = *entries_[i];
      if (entry.fetched || entry.fetching) continue;
      request.add_stable_id(entry.item.stable_id());
      entry.fetching = true;
    }
  }
  std::weak_ptr<ScrollList> weak = weak_from_this();
  facade->QueryByIds(request, [weak, request](std::unique_ptr<ItemQueryResponse> response) {
    std::shared_ptr<ScrollList> list = weak.lock();
    if (!list) return;
    if (StatusOf(response.get()) != SUCCESS) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "HydrateAround", __LINE__, "Failed to fetch %i items: %s",
                       request.stable_id_size(), kDebugStringUnimplemented);
    }
    const int returned = response ? response->item_size() : 0;
    if (returned != request.stable_id_size()) {
      std::set<int64_t> came;
      if (response) {
        for (const Item& item : response->item()) came.insert(item.stable_id());
      }
      for (int64_t id : request.stable_id()) {
        // Entries that did not come back lose their fetching mark; otherwise they would count as
        // known for good and never be requested again by this method. HydrateItem clears the mark
        // for the others.
        if (came.count(id) == 0) list->MarkItemFetchDone(id);
      }
    }
    if (response) {
      for (const Item& item : response->item()) list->HydrateItem(item);
    }
  });
}

void ScrollList::MarkItemFetchDone(int64_t stable_id) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  auto found = item_ids_.find(stable_id);
  // The entry may have been removed while the request was under way, so a miss is logged and
  // otherwise ignored. Looking up by stable id also copes with positions that have shifted since.
  if (found == item_ids_.end()) {
    BRANNIC_LOG(ERROR, "Failed to find item to mark done.");
    return;
  }
  found->second->fetching = false;
}

void ScrollList::HydrateItem(const Item& item) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  auto found = item_ids_.find(item.stable_id());
  if (found == item_ids_.end()) {
    BRANNIC_LOG(ERROR, "Failed to find item to hydrate.");
    return;
  }
  found->second->item = item;
  found->second->fetched = true;
  found->second->fetching = false;
}

std::vector<Item> ScrollList::GetItems() {
  // Only the sort fields and the extras are returned, so filled and unfilled entries look alike to
  // the caller.
  ItemFieldSet keep;
  for (ItemFieldSelector field : SortFields()) keep.insert(field);
  ItemFieldSet clear = AllItemFieldsExcept(keep);
  std::shared_lock<std::shared_mutex> lock(mutex_);
  std::vector<Item> items;
  items.reserve(entries_.size());
  for (const auto& entry : entries_) {
    items.push_back(entry->item);
    ClearItemFields(clear, &items.back());
  }
  return items;
}

fenwel::ds::QuerySuggestions ScrollList::GetSuggestions() {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return suggestions_;
}

std::unique_ptr<fenwel::ds::ItemQueryDeltaResponse> ScrollList::TakeDelta() {
  auto taken = std::make_unique<fenwel::ds::ItemQueryDeltaResponse>();
  std::unique_lock<std::shared_mutex> lock(mutex_);
  // The caller receives everything collected since the last call, and the list starts over with an
  // empty success.
  taken->Swap(&delta_);
  delta_.Clear();
  delta_.set_status(fenwel::ds::SUCCESS);
  return taken;
}

std::vector<ScrollListGroupRecord> ScrollList::GetGroups() {
  // Exclusive although it reads, because the first call after a reset fills the cache.
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (groups_.empty()) groups_ = ComputeGroups();
  return groups_;
}

std::vector<ScrollListGroupRecord> ScrollList::ComputeGroups() {
  return ComputeScrollListGroups(
      query_, entries_, ItemComparator(sort_spec_.get(), tie_break_by_id_), IsStrict(), clock_);
}

void ScrollList::OnStandingQueryResult(const fenwel::ds::ListChangesResponse& response) {
  const Status status = static_cast<Status>(response.status());
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "ListChanges failed with status %s.", Status_Name(status).c_str());
  }
  // Runs before the changes are applied, so that they are matched against a query that already
  // carries the new ids.
  UpdateLocalIdsInQuery(response);
  if (response.kind() == fenwel::ds::ListChangesResponse::LOCAL_NOTICE) {
    if (on_reset_) on_reset_();
    return;
  }
  if (response.kind() != fenwel::ds::ListChangesResponse::CLOUD_PAGE) return;
  bool changed = false;
  for (const fenwel::ds::ItemChange& change : response.item_change()) {
    // Locked for each change and released before on_change_ is called. IsStrict reads matcher_, so
    // it has to be asked under the lock as well.
    std::unique_lock<std::shared_mutex> lock(mutex_);
    std::optional<DeltaItem> delta = IsStrict() ? ApplyChange(change) : ApplyChangeLax(change);
    if (delta) {
      *delta_.add_delta_item() = std::move(*delta);
      changed = true;
    }
  }
  if (changed && on_change_) on_change_(status, "");
}

void ScrollList::UpdateLocalIdsInQuery(const fenwel::ds::ListChangesResponse& response) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  for (const fenwel::ds::ItemChange& change : response.item_change()) {
    // Acts only on an item that went from a local id to a non-local one. Changes that keep a local
    // id or bring no item are passed over.
    if (change.item_id().rfind(kLocalIdPrefix, 0) != 0 || !change.has_item() ||
        change.item().id().rfind(kLocalIdPrefix, 0) == 0) {
      continue;
    }
    ReplaceIdInQuery(change.item_id(), change.item().id(), &query_);
    if (matcher_) {
      const std::string* old_root = matcher_->root_id();
      std::optional<std::string> root;
      if (old_root) root = *old_root;
      // The matcher was built from the old query, so it is made again. The root id is carried over
      // from the old one and need not be fetched.
      matcher_ = CreateItemQueryMatcher(query_, root ? &*root : nullptr);
    }
  }
}

int ScrollList::FindItemIndex(const ScrollListEntry* entry) {
  // A linear search, since the map stores no index: each insert or removal would shift the indexes
  // behind it.
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].get() == entry) return static_cast<int>(i);
  }
  BRANNIC_LOG(ERROR, "Item not found but present in item_ids_!");
  return -1;
}

// Never inserts and never reorders: a change for an unknown item is ignored, and a known item is
// replaced where it stands even if its sort value differs.
std::optional<DeltaItem> ScrollList::ApplyChangeLax(const fenwel::ds::ItemChange& change) {
  auto found = item_ids_.find(change.stable_id());
  if (found == item_ids_.end()) return std::nullopt;
  const int index = FindItemIndex(found->second);
  if (index < 0) return std::nullopt;
  if (change.deleted()) {
    DeltaItem delta = MakeDelta(DeltaItem::REMOVED, index);
    delta.set_id(change.item_id());
    RemoveEntryAt(static_cast<size_t>(index));
    return delta;
  }
  if (!change.has_item()) return std::nullopt;
  entries_[index]->item = change.item();
  entries_[index]->fetched = true;
  DeltaItem delta = MakeDelta(DeltaItem::CHANGED, index);
  *delta.mutable_item() = change.item();
  return delta;
}

std::optional<DeltaItem> ScrollList::ApplyChange(const fenwel::ds::ItemChange& change) {
  // A change without an item counts as no match, so a known entry is then removed. matcher_ is not
  // null here because IsStrict was checked first.
  const bool matches = change.has_item() && !change.deleted() && matcher_->Matches(change.item());
  auto found = item_ids_.find(change.stable_id());
  if (found == item_ids_.end()) {
    if (!matches) return std::nullopt;
    const size_t position = InsertionPosition(change.item());
    // At the very end with more pages to come, the item's true place may lie behind items not
    // loaded yet. It is left to a later page, which also avoids showing it twice.
    if (position == entries_.size() && has_more_) return std::nullopt;
    DeltaItem delta = MakeDelta(DeltaItem::INSERTED, static_cast<int32_t>(position));
    *delta.mutable_item() = change.item();
    InsertEntry(position, change.item());
    return delta;
  }
  const int index = FindItemIndex(found->second);
  if (index < 0) return std::nullopt;
  if (!matches) {
    DeltaItem delta = MakeDelta(DeltaItem::REMOVED, index);
    delta.set_id(change.item_id());
    RemoveEntryAt(static_cast<size_t>(index));
    return delta;
  }
  const Item& item = change.item();
  const size_t at = static_cast<size_t>(index);
  // The item stays put only if it sorts strictly between its neighbours; a tie goes through the
  // move below.
  const bool after_previous = at == 0 || Compare(entries_[at - 1]->item, item) < 0;
  const bool before_next = at + 1 >= entries_.size() || Compare(item, entries_[at + 1]->item) < 0;
  if (after_previous && before_next) {
    entries_[at]->item = item;
    entries_[at]->fetched = true;
    DeltaItem delta = MakeDelta(DeltaItem::CHANGED, index);
    *delta.mutable_item() = item;
    return delta;
  }
  DeltaItem delta = MakeDelta(DeltaItem::MOVED, 0);
  delta.set_old_position(index);
  *delta.mutable_item() = item;
  // Removed before the new place is sought, so the position counts without the item. In [a, b, c,
  // d], moving a behind c gives old position 0 and new position 2, and the list becomes [b, c, a,
  // d]. The item belongs to the change, so it outlives the removed entry.
  RemoveEntryAt(at);
  const size_t position = InsertionPosition(item);
  delta.set_position(static_cast<int32_t>(position));
  InsertEntry(position, item);
  return delta;
}

// Starts at the last group whose first item sorts before the new one, which shortens the scan, or
// at 0 when no groups are cached. Entries that compare equal are passed, so the new item lands
// behind them.
size_t ScrollList::InsertionPosition(const Item& item) {
  size_t position = 0;
  for (size_t g = groups_.size(); g-- > 0;) {
    if (Compare(groups_[g].first_item, item) < 0) {
      position = static_cast<size_t>(groups_[g].start);
      break;
    }
  }
  while (position < entries_.size() && !(Compare(item, entries_[position]->item) < 0)) ++position;
  return position;
}

void ScrollList::InsertEntry(size_t position, const Item& item) {
  auto entry = std::make_unique<ScrollListEntry>();
  entry->item = item;
  entry->fetched = true;
  item_ids_.emplace(item.stable_id(), entry.get());
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
  // Groups are computed on demand; with none cached there is nothing to keep up to date.
  if (groups_.empty()) return;
  ItemComparator comparator(sort_spec_.get(), tie_break_by_id_);
  std::unique_ptr<ScrollListGrouper> grouper = CreateGrouper(query_, entries_, comparator, clock_);
  // The group the item joins, found by walking the boundaries beside the groups.
  int64_t g = -1;
  bool join = false;
  int32_t label = kLabelNone;
  const int64_t count = static_cast<int64_t>(groups_.size());
  while (true) {
    grouper->Observe(item);
    std::unique_ptr<ScrollListEntry> boundary = grouper->NextBoundary();
    label = grouper->Label();
    if (!boundary) {
      if (g + 1 < count) ++g, join = true;
      break;
    }
    // Tells whether the next existing group begins before the boundary, that is, whether the
    // stretch being looked at already has a group. If the item falls into that stretch it joins
    // the group; with no group there, a new one is made behind g.
    const bool next_before_boundary =
        g + 1 < count && comparator.Compare(groups_[g + 1].first_item, boundary->item) < 0;
    if (comparator.Compare(item, boundary->item) < 0) {
      if (next_before_boundary) ++g, join = true;
      break;
    }
    if (next_before_boundary) ++g;
  }
  size_t changed;
  if (join) {
    changed = static_cast<size_t>(g);
    ++groups_[changed].count;
    if (comparator.Compare(item, groups_[changed].first_item) < 0)
      groups_[changed].first_item = item;
  } else {
    ScrollListGroupRecord group;
    // The new group starts where group g ends. With groups of 2 at 0 and 3 at 2, a group added
    // between them starts at 2, and the loop below moves the last one to 3.
    group.start = g >= 0 ? groups_[g].start + groups_[g].count : 0;
    group.count = 1;
    group.first_item = item;
    group.label = label;
    changed = static_cast<size_t>(g + 1);
    groups_.insert(groups_.begin() + static_cast<std::ptrdiff_t>(changed), std::move(group));
  }
  for (size_t i = changed + 1; i < groups_.size(); ++i) ++groups_[i].start;
}

void ScrollList::RemoveEntryAt(size_t index) {
  // The map entry goes first, as its key is read from the entry that the next line destroys.
  item_ids_.erase(entries_[index]->item.stable_id());
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  const int32_t at = static_cast<int32_t>(index);
  for (size_t g = 0; g < groups_.size(); ++g) {
    ScrollListGroupRecord& group = groups_[g];
    if (at < group.start || at >= group.start + group.count) continue;
    --group.count;
    const bool emptied = group.count == 0;
    if (emptied) {
      groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(g));
    } else if (at == group.start) {
      // The group's first item left: the next one heads it now.
      group.first_item = entries_[group.start]->item;
    }
    // Groups behind the removed item start one earlier. If its group was emptied and erased, the
    // next group has slid to g. Groups of 1 at 0 and 2 at 1 become, after removing index 0, one
    // group of 2 at 0.
    for (size_t later = emptied ? g : g + 1; later < groups_.size(); ++later) {
      --groups_[later].start;
    }
    break;
  }
}

}  // namespace brannic
