/*
 * Serves item queries from the local SQLite database one page at a time, or hands back a response
 * that was built beforehand. A page object doubles as its own iterator: each GetNextQueryPage call
 * replaces the held response, runs one fetch route and passes the object itself to the callback.
 * The single-id route sets the final status itself, while the title and general routes rely on
 * ApplyPaging, which reads the row counters they leave behind. Cursor, offset and status persist
 * between calls, so calls must not overlap, and any status other than SUCCESS stops further
 * fetching.
 */
#include "client/common/sqlite_query_page.h"

#include <algorithm>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/queryhelper.h"
#include "client/common/sqlite_select_statement_builder.h"
#include "client/common/sqlite_util.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/sqlite_query_page";

// Returns false for a row that does not parse, has invalid content entries or is a tombstone, and
// leaves `out` untouched in those cases.
bool ReadableLiveItem(const Row& row, fenwel::ds::Item* out) {
  auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 0);
  if (!item || !AreContentEntriesValid(*item) || item->is_tombstone()) return false;
  out->Swap(item.get());
  return true;
}

}  // namespace

// Gives the caller a response it may modify. An owned one is moved out, but once Share() has run
// other holders may still be reading the object, so a copy is returned and the shared one stays in
// place.
std::unique_ptr<fenwel::ds::ItemQueryResponse> HeldResponse::Release() {
  if (owned_) return std::move(owned_);
  if (shared_) return std::make_unique<fenwel::ds::ItemQueryResponse>(*shared_);
  return nullptr;
}

// Converts ownership one way: the owned response becomes the shared one without a copy, and
// repeated calls return the same object. With nothing held the result is null.
std::shared_ptr<const fenwel::ds::ItemQueryResponse> HeldResponse::Share() {
  if (!shared_ && owned_) shared_ = std::move(owned_);
  return shared_;
}

// ---------------------------------------------------------------------------------------------
// FixedQueryPage

FixedQueryPage::FixedQueryPage(const fenwel::ds::ItemQueryRequest& request,
                               std::unique_ptr<fenwel::ds::ItemQueryResponse> response)
    : request_(request) {
  response_.Reset(std::move(response));
}

void FixedQueryPage::GetNextQueryPage(QueryPageCallback done) {
  // The lock yields null unless a shared_ptr manages this object, and the callback then receives
  // null instead of a page.
  std::shared_ptr<QueryPageBase> self = weak_from_this().lock();
  done(self ? std::dynamic_pointer_cast<LocalQueryPage>(self) : nullptr);
}

void FixedQueryPage::GetNextQueryPage(PageCallback done) {
  std::shared_ptr<QueryPageBase> self = weak_from_this().lock();
  done(self ? std::dynamic_pointer_cast<QueryPage>(self) : nullptr);
}

// ---------------------------------------------------------------------------------------------
// SqliteQueryPage

SqliteQueryPage::SqliteQueryPage(SqliteQueryPageParams params)
    : page_size_(params.page_size),
      request_(std::move(params.request)),
      cache_type_(params.cache_type),
      not_fs_(params.not_fs),
      maintain_local_titles_(params.maintain_local_titles),
      root_id_(std::move(params.root_id)),
      db_(std::move(params.db)),
      limit_(params.limit),
      trace_recorder_(params.trace_recorder),
      platform_delegate_(params.platform_delegate) {}

PlatformDelegate* SqliteQueryPage::delegate() const {
  return platform_delegate_ != nullptr ? platform_delegate_->get() : nullptr;
}

// Fills id_map_, which FetchGeneral later passes to the statement builder. The first failed lookup
// ends the loop, leaving the map partly filled.
Status SqliteQueryPage::ResolveIds(SqliteDatabase* db) {
  const std::string* root = root_id_.empty() ? nullptr : &root_id_;
  for (const auto& parent : request_.parent()) {
    const std::string& id = IdOrRoot(parent.id(), root);
    int64_t stable_id = parent.stable_id();
    // A stable id already carried by the request saves the database lookup.
    if (!parent.has_stable_id()) {
      Status status = GetStableIdByItemIdInternal(id, db, &stable_id);
      if (status != SUCCESS) return status;
    }
    id_map_[id] = stable_id;
    // The root is entered under its real id and its alias, so a lookup by either form finds the
    // same stable id.
    if (root != nullptr && id == root_id_) id_map_[kRootFolderAlias] = stable_id;
  }
  for (const auto& ancestor : request_.ancestor()) {
    const std::string& id = IdOrRoot(ancestor.id(), root);
    int64_t stable_id = 0;
    Status status = GetStableIdByItemIdInternal(id, db, &stable_id);
    if (status != SUCCESS) return status;
    id_map_[id] = stable_id;
    if (root != nullptr && id == root_id_) id_map_[kRootFolderAlias] = stable_id;
  }
  return SUCCESS;
}

// Sets status_ and exhausted_ itself when the lookup completes, since ApplyPaging is not run for
// this route. A missing item then shows up as PARTIAL_RESULTS in status_, while the return value
// stays SUCCESS.
Status SqliteQueryPage::FetchSingleId(SqliteDatabase* db, std::vector<fenwel::ds::Item>* items) {
  const std::string& id = IdOrRoot(request_.id(), root_id_.empty() ? nullptr : &root_id_);
  fenwel::ds::Item item;
  Status status = GetItemByItemIdInternal(id, db, &item);
  bool found = false;
  // A deleted item is an answer, not a failure: it is reported as not found.
  if (status == DELETED_RESOURCE) {
    status = SUCCESS;
  } else if (status == UNAVAILABLE_RESOURCE) {
    // An id unknown to the items lookup may still name a team fenwel, so that is tried before
    // giving up.
    auto spaces = GetTeamFenwelsByIds({id}, db);
    status = static_cast<Status>(spaces->status());
    if ((status == SUCCESS || status == PARTIAL_RESULTS) && spaces->item_size() > 0) {
      item = spaces->item(0);
      found = true;
      status = SUCCESS;
    }
  } else if (status == SUCCESS) {
    found = true;
  }
  if (found && (!item.has_id() || item.is_tombstone())) found = false;
  if (status == SUCCESS) {
    exhausted_ = true;
    status_ = found ? SUCCESS : PARTIAL_RESULTS;
    if (found) items->push_back(std::move(item));
  }
  return status;
}

// The title route binds the parent's stable id straight from the request, so it needs exactly one
// parent with that id present, along with exactly one title.
bool SqliteQueryPage::UsesTitleLookup() const {
  return maintain_local_titles_ && request_.title_size() == 1 && request_.parent_size() == 1 &&
         request_.parent(0).has_stable_id();
}

Status SqliteQueryPage::FetchByTitle(SqliteDatabase* db, std::vector<fenwel::ds::Item>* items) {
  PlatformDelegate* platform = delegate();
  const std::string& title = request_.title(0).title();
  // The mask keeps the low 32 bits as a non-negative number, so a hash of -1 is bound as
  // 4294967295.
  const int64_t hash =
      platform != nullptr ? static_cast<int64_t>(platform->TitleHash(title) & 0xffffffffu) : 0;
  Statement select = CreateSelectStatement(
      db,
      "SELECT proto FROM items WHERE stable_id IN (SELECT item_stable_id FROM stable_parents "
      "WHERE parent_stable_id = ? AND local_title_hash = ?)",
      "");
  if (select.status() != SUCCESS || !select.BindInt64Param(request_.parent(0).stable_id(), 1, "") ||
      !select.BindInt64Param(hash, 2, "")) {
    return select.status();
  }
  StatusOr<RowIterator> rows = select.ExecuteSelect("");
  if (rows.HasError()) return rows.status;
  for (RowIterator row = rows.value; row != RowIterator(); ++row) {
    fenwel::ds::Item item;
    if (!ReadableLiveItem(*row, &item) || item.trashed() != request_.trashed()) continue;
    std::string local_title = GetLocalTitle(item);
    // Different titles can share a hash, so the query only narrows the candidates and this
    // comparison decides.
    bool equal =
        platform != nullptr ? platform->LocalTitlesEqual(local_title, title) : local_title == title;
    if (!equal) continue;
    // Only the first team fenwel id is considered, and "ALL" accepts any item. With no id given,
    // an item in a team fenwel passes only if it is subscribed and the request is not for trashed
    // items.
    if (request_.team_fenwel_id_size() > 0) {
      const std::string& first = request_.team_fenwel_id(0);
      if (first != "ALL" && first != item.team_fenwel_id()) continue;
    } else if ((request_.trashed() || !item.subscribed()) && IsInTeamFenwel(item)) {
      continue;
    }
    items->push_back(std::move(item));
    // At most one item is returned, so rows_read_ ends up as 0 or 1.
    break;
  }
  rows_read_ = static_cast<int>(items->size());
  return select.status();
}

Status SqliteQueryPage::FetchGeneral(SqliteDatabase* db, std::vector<fenwel::ds::Item>* items) {
  PlatformDelegate* platform = delegate();
  auto builder = CreateSelectStatementBuilder(
      &request_, root_id_, not_fs_, maintain_local_titles_,
      platform != nullptr && platform->LocalTitlesCaseSensitive(), &id_map_);
  const int32_t limit = page_size_ == kAllResults ? 0 : page_size_;
  std::string sql = builder->Build(limit, cursor_.get());
  // SQLite accepts OFFSET only after a LIMIT, hence the check on limit. The number is written into
  // the text, so it adds no parameter for BindParameters to fill.
  if (limit > 0 && skip_after_cursor_ > 0) sql += " OFFSET " + std::to_string(skip_after_cursor_);
  static const Location site("QueryItems", kLogPath, __LINE__);
  TraceSpanRef span = BeginTrace(0, trace_recorder_, site, "SqliteQueryPage::QueryItems");
  Statement select = CreateSelectStatement(db, sql, "");
  if (select.status() != SUCCESS) return select.status();
  if (!builder->BindParameters(&select))
    return select.status() != SUCCESS ? select.status() : DATABASE_ERROR;
  StatusOr<RowIterator> rows;
  {
    TraceSpanRef execute = BeginTrace(0, trace_recorder_, site, "Statement::Execute");
    rows = select.ExecuteSelect("");
  }
  if (rows.HasError()) return rows.status;
  rows_read_ = 0;
  page_last_row_.reset();
  page_unreadable_tail_ = 0;
  for (RowIterator row = rows.value; row != RowIterator(); ++row) {
    ++rows_read_;
    auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(*row, 0);
    if (!item || !AreContentEntriesValid(*item)) {
      // Counts the unreadable rows since the last readable one, because such rows cannot act as a
      // cursor. For rows A, bad, B, bad, bad the cursor becomes B and the tail 2, so the next page
      // starts after B and skips two rows.
      ++page_unreadable_tail_;
      continue;
    }
    page_unreadable_tail_ = 0;
    // Tombstones are withheld from the result but still become the cursor below, which is why the
    // item is copied here and moved afterwards.
    if (!item->is_tombstone()) items->push_back(*item);
    page_last_row_ = std::move(item);
  }
  return select.status();
}

// Decides whether another page exists and prepares the cursor for it. Must follow a successful
// fetch and run before the items are swapped into the response, because it inspects them and may
// set the response's unfenced count.
void SqliteQueryPage::ApplyPaging(std::vector<fenwel::ds::Item>* items, SqliteDatabase* db) {
  const int n = static_cast<int>(items->size());
  // Skipped rows still fill the page: only a short read means the rows ran out.
  auto advance = [&] {
    offset_ += page_size_;
    status_ = SUCCESS;
    if (page_last_row_) {
      cursor_ = std::move(page_last_row_);
      skip_after_cursor_ = page_unreadable_tail_;
    } else {
      // The whole page was unreadable, so the cursor stays and the skip grows: with 2 already
      // skipped and 50 more bad rows, the next query uses OFFSET 52.
      skip_after_cursor_ += page_unreadable_tail_;
    }
  };
  if (limit_ == kAllResults) {
    if (rows_read_ < page_size_) {
      exhausted_ = true;
      status_ = SUCCESS;
    } else {
      advance();
    }
  } else if (static_cast<int64_t>(limit_) - offset_ < n) {
    exhausted_ = true;
    status_ = PARTIAL_RESULTS;
    response_.owned()->set_unfenced_count(static_cast<int32_t>(offset_ + n - limit_));
  } else if (rows_read_ < page_size_) {
    exhausted_ = true;
    status_ = PARTIAL_RESULTS;
  } else {
    advance();
  }
  if (status_ != PARTIAL_RESULTS) return;
  if (cache_type_ == LINKED_FOLDERS && request_.has_sort_spec() &&
      request_.sort_spec().folders_first() && IsQueryForSubscribedFolder(request_, root_id_, db)) {
    // The binary search depends on folders being sorted ahead of files. Folders are kept out of
    // the count by capping it at the number of files on the page: 40 with 12 files becomes 12.
    auto first_file = std::partition_point(
        items->begin(), items->end(),
        [](const fenwel::ds::Item& item) { return item.mime_type() == kFolderMimeType; });
    int32_t files = static_cast<int32_t>(items->end() - first_file);
    if (files < response_.owned()->unfenced_count()) response_.owned()->set_unfenced_count(files);
  }
  // Covers title queries from both FetchByTitle and FetchGeneral, and replaces PARTIAL_RESULTS
  // only; an unlimited query has already returned above.
  if (maintain_local_titles_ && request_.title_size() > 0) status_ = UNAVAILABLE_RESOURCE;
}

void SqliteQueryPage::GetNextQueryPage(QueryPageCallback done) {
  response_.Reset(std::make_unique<fenwel::ds::ItemQueryResponse>());
  fenwel::ds::ItemQueryResponse* response = response_.owned();
  std::vector<fenwel::ds::Item> items;
  // The page does not own the database; this lock keeps it alive for the duration of the call. If
  // it is gone, CANCELLED is stored and later calls fetch nothing.
  std::shared_ptr<SqliteDatabase> db = db_.lock();
  if (!db) {
    status_ = CANCELLED;
  } else {
    if (!ids_resolved_) {
      // Set before the attempt, so ids are resolved once at most. A failure stays in status_ and
      // is reported again by later calls.
      ids_resolved_ = true;
      status_ = ResolveIds(db.get());
    }
    if (!exhausted_ && status_ == SUCCESS) {
      if (request_.has_id()) {
        Status status = FetchSingleId(db.get(), &items);
        if (status != SUCCESS) status_ = status;
      } else {
        Status status =
            UsesTitleLookup() ? FetchByTitle(db.get(), &items) : FetchGeneral(db.get(), &items);
        status_ = status;
        if (status == SUCCESS) ApplyPaging(&items, db.get());
      }
      for (fenwel::ds::Item& item : items) response->add_item()->Swap(&item);
    }
  }
  // Status and has_more are written on every path, so a failed or repeated call still delivers a
  // complete response, just without items.
  response->set_status(static_cast<fenwel::ds::ResultStatus>(status_));
  response->set_has_more(!exhausted_);
  std::shared_ptr<QueryPageBase> self = weak_from_this().lock();
  done(self ? std::dynamic_pointer_cast<LocalQueryPage>(self) : nullptr);
}

}  // namespace brannic
