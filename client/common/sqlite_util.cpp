/*
 * Answers lookups against the store's SQLite tables over a connection the caller passes in, and
 * works out how far cached rows can answer an item query. Item lookups run from item id to stable
 * id to the stored record, and both team space selects end in one shared row reader. The query
 * limit builds on all of these: it rewrites the query in place, asks which folders and team spaces
 * are cached whole, then falls back to the stored query rows found by hash. Nothing is kept
 * between calls, so results travel through return values, out parameters and the changed query. In
 * the id translations a missing row is no error: they report SUCCESS with 0 or an empty string.
 */
#include "client/common/sqlite_util.h"

#include <algorithm>
#include <limits>
#include <set>

#include "client/base/logging.h"
#include "client/base/string_hash.h"
#include "client/common/queryutil.h"
#include "client/common/sqlite_local_store.h"
#include "client/common/sqlite_store_helpers.h"
#include "client/proto/operation.pb.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/sqlite_util";

}  // namespace

// Moves `delta` to the side of the limit so that the test itself cannot overflow. With a delta of
// 1, a counter two below the maximum passes and one below it fails, because the sum would be the
// maximum itself.
bool LocalCounterCanGrow(int64_t counter, int64_t delta) {
  if (delta < 0) return counter >= std::numeric_limits<int64_t>::min() - delta;
  return counter < std::numeric_limits<int64_t>::max() - delta;
}

// Joining from a one-row subselect yields a row even when neither table knows the id, so one pass
// tells the outcomes apart: DELETED_RESOURCE, SUCCESS, kUnreadableItem, or the initial
// UNAVAILABLE_RESOURCE. `item` is filled for a deleted record too, so callers must look at the
// status before they use it.
Status GetItemByStableIdInternal(int64_t stable_id, SqliteDatabase* db, fenwel::ds::Item* item) {
  // Both tables in one statement: a stable id's deleted record and its item row, each column
  // pair null when the table has no row for it. A deleted record that does not read falls back
  // to the item row.
  Status found = UNAVAILABLE_RESOURCE;
  Status status = store_internal::SelectEach(
      db,
      "SELECT deleted.stable_id, deleted.proto, items.stable_id, items.proto FROM (SELECT 1) "
      "LEFT JOIN deleted_items AS deleted ON deleted.stable_id = ?1 LEFT JOIN items ON "
      "items.stable_id = ?1",
      [stable_id](Statement& s) { return s.BindInt64Param(stable_id, 1, ""); },
      [&](const Row& row) {
        if (!row.ColumnIsNull(0)) {
          auto parsed = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 1);
          if (parsed && AreContentEntriesValid(*parsed)) {
            item->Swap(parsed.get());
            found = DELETED_RESOURCE;
            return false;
          }
        }
        // No item row leaves `found` at UNAVAILABLE_RESOURCE, even if a deleted record existed but
        // did not parse.
        if (row.ColumnIsNull(2)) return false;
        auto parsed = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 3);
        if (!parsed || !AreContentEntriesValid(*parsed)) {
          found = kUnreadableItem;
          return false;
        }
        item->Swap(parsed.get());
        found = SUCCESS;
        return false;
      });
  if (status != SUCCESS) return status;
  if (found == DELETED_RESOURCE) return DELETED_RESOURCE;
  // Sharing is switched off on the returned copy; the stored proto stays as it is. Deleted records
  // have returned above and keep their capabilities.
  if (found == SUCCESS && IsInTeamFenwel(*item) && item->mime_type() == kFolderMimeType) {
    item->mutable_capabilities()->set_can_share(false);
  }
  return found;
}

// SUCCESS with a `stable_id` of 0 means the cloud id is unknown, so callers must test both. An
// empty id returns before `stable_id` is written.
Status GetStableIdByItemIdInternal(const std::string& item_id, SqliteDatabase* db,
                                   int64_t* stable_id) {
  if (item_id.empty()) return INVALID_ARGUMENT;
  *stable_id = 0;
  // Locally made ids carry their stable id in the text, so no table is read and SUCCESS does not
  // prove that the item exists. An id shorter than the prefix simply fails to match.
  if (item_id.compare(0, 6, "local-") == 0) {
    *stable_id = StableIdFromLocalItemId(item_id);
    return SUCCESS;
  }
  // Reads every match instead of stopping at the first, so that duplicates can be noticed and
  // logged.
  std::vector<int64_t> ids;
  Status status = store_internal::SelectEach(
      db, "SELECT stable_id FROM stable_ids WHERE cloud_id = ?",
      [&](Statement& s) { return s.BindTextParamInPlace(item_id, 1, ""); },
      [&](const Row& row) {
        ids.push_back(row.ColumnInt64(0));
        return true;
      });
  if (status != SUCCESS) return status;
  if (ids.size() > 1) {
    // Beyond the one-row-per-cloud-id rule; the first row is the answer so callers go on.
    BRANNIC_LOG(ERROR, "More than 1 stable_id for item_id %s", item_id.c_str());
  }
  if (!ids.empty()) *stable_id = ids.front();
  return SUCCESS;
}

Status GetItemByItemIdInternal(const std::string& item_id, SqliteDatabase* db,
                               fenwel::ds::Item* item) {
  int64_t stable_id = 0;
  Status status = GetStableIdByItemIdInternal(item_id, db, &stable_id);
  if (status != SUCCESS) return status;
  // Turns the "unknown id" answer of 0 into a status before it could be used as a real key.
  if (stable_id == 0) return UNAVAILABLE_RESOURCE;
  return GetItemByStableIdInternal(stable_id, db, item);
}

// An unknown stable id and a row whose cloud id is null both give SUCCESS and an empty string; the
// caller has to check for emptiness.
Status GetCloudIdForStableId(int64_t stable_id, SqliteDatabase* db, std::string* cloud_id) {
  cloud_id->clear();
  return store_internal::SelectEach(
      db, "SELECT cloud_id FROM stable_ids WHERE stable_id = ?",
      [&](Statement& s) { return s.BindInt64Param(stable_id, 1, ""); },
      [&](const Row& row) {
        if (!row.ColumnIsNull(0)) *cloud_id = row.ColumnString(0);
        return false;
      });
}

Status IsLocalStableId(int64_t stable_id, SqliteDatabase* db, bool* is_local) {
  *is_local = false;
  // COUNT returns one row even without a match, so the callback runs and an unknown id gives a
  // count of 0 and false.
  return store_internal::SelectEach(
      db, "SELECT COUNT(stable_id) from local_stable_ids WHERE stable_id = ?",
      [&](Statement& s) { return s.BindInt64Param(stable_id, 1, ""); },
      [&](const Row& row) {
        *is_local = row.ColumnInt64(0) == 1;
        return false;
      });
}

int32_t GetTeamFenwelCacheType(const std::string& team_fenwel_id, SqliteDatabase* db) {
  bool found = false;
  int32_t type = 0;
  Status status = store_internal::SelectEach(
      db, "SELECT cache_type FROM teamfenwels WHERE id = ?",
      [&](Statement& s) { return s.BindTextParam(team_fenwel_id, 1, ""); },
      [&](const Row& row) {
        found = true;
        type = row.ColumnInt(0);
        return false;
      });
  // A stored type of 0 and a missing row give the same result; `found` is what lets the missing
  // row be logged.
  if (status != SUCCESS || !found) {
    BRANNIC_LOG(ERROR, "Error getting cache type for TF %s: %s", team_fenwel_id.c_str(),
                status != SUCCESS ? Status_Name(status).c_str() : "NOT FOUND");
    return 0;
  }
  return type;
}

Status GetTeamFenwelsCacheState(int32_t* state, SqliteDatabase* db) {
  *state = 0;
  // A missing property leaves the state at 0 with SUCCESS, which ReadTeamFenwelRows reports as
  // partial results.
  return store_internal::SelectEach(
      db, "SELECT * FROM properties WHERE property = ?",
      [](Statement& s) { return s.BindTextParam("teamfenwel_cache", 1, ""); },
      [&](const Row& row) {
        *state = row.ColumnInt(1);
        return false;
      });
}

std::unique_ptr<fenwel::ds::ItemQueryResponse> MakeQueryResponse(Status status,
                                                                 const std::string& message) {
  auto response = std::make_unique<fenwel::ds::ItemQueryResponse>();
  response->set_status(static_cast<fenwel::ds::ResultStatus>(status));
  if (!message.empty()) response->set_error_message(message);
  return response;
}

std::unique_ptr<fenwel::ds::ItemQueryResponse> ListTeamFenwelsInternal(
    const fenwel::ds::TeamFenwelQueryRequest& request, bool active_only, SqliteDatabase* db,
    bool exact_titles) {
  std::string sql = "SELECT * FROM teamfenwels";
  // The first condition added takes WHERE and switches the joiner to AND, so title and active
  // filters combine in any mix. With neither, the select lists the whole table.
  const char* joiner = " WHERE ";
  if (request.has_title()) {
    sql += joiner;
    sql += "local_title = ?";
    // This collation is not built into SQLite, so it must be registered on the connection or
    // preparing the statement fails.
    if (!exact_titles) sql += " COLLATE CASEINSENSITIVE ";
    joiner = " AND ";
  }
  if (active_only) {
    sql += joiner;
    sql += "active = 1";
  }
  std::vector<Statement> statements;
  statements.push_back(CreateSelectStatement(db, sql, ""));
  if (statements[0].status() != SUCCESS) {
    return MakeQueryResponse(DATABASE_ERROR, "Can't create TF list query.");
  }
  if (request.has_title() && !statements[0].BindTextParam(request.title(), 1, "")) {
    return MakeQueryResponse(DATABASE_ERROR, "Can't bind TF title.");
  }
  return ReadTeamFenwelRows(&statements, db);
}

// Uses one statement per id, so items come back in the order of `ids`, a repeated id gives its
// item twice, and an unknown id adds nothing. An empty list succeeds without reading the cache
// state, so it is not marked partial.
std::unique_ptr<fenwel::ds::ItemQueryResponse> GetTeamFenwelsByIds(
    const std::vector<std::string>& ids, SqliteDatabase* db) {
  if (ids.empty()) return MakeQueryResponse(SUCCESS, "");
  std::vector<Statement> statements;
  for (const std::string& id : ids) {
    statements.push_back(CreateSelectStatement(db, "SELECT * FROM teamfenwels WHERE id = ?", ""));
    if (statements.back().status() != SUCCESS) {
      return MakeQueryResponse(DATABASE_ERROR, "Can't create Team Fenwel by-ID query.");
    }
    if (!statements.back().BindTextParam(id, 1, "")) {
      return MakeQueryResponse(DATABASE_ERROR, "Error binding team fenwel id.");
    }
  }
  return ReadTeamFenwelRows(&statements, db);
}

// Runs statements that are already bound and merges their rows into one response. One unreadable
// row or failed select drops everything collected so far and returns an error response without
// items.
std::unique_ptr<fenwel::ds::ItemQueryResponse> ReadTeamFenwelRows(
    std::vector<Statement>* statements, SqliteDatabase* db) {
  auto response = MakeQueryResponse(SUCCESS, "");
  for (Statement& statement : *statements) {
    StatusOr<RowIterator> rows = statement.ExecuteSelect("");
    if (rows.HasError()) {
      return MakeQueryResponse(DATABASE_ERROR, "Error running Team Fenwels select query.");
    }
    for (RowIterator row = rows.value; row != RowIterator(); ++row) {
      Row current = *row;
      // Columns are read by position from a SELECT *, so these indexes depend on the column order
      // of the table.
      auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(current, 3);
      if (!item || !AreContentEntriesValid(*item)) {
        return MakeQueryResponse(DATABASE_ERROR, "Error parsing TF " + current.ColumnString(0));
      }
      SetLocalOnlyStringProperty("local-title", current.ColumnString(2), item.get());
      SetLocalOnlyBoolProperty("tf-active", current.ColumnBool(4), item.get());
      SetLocalOnlyInt64Property("tf-change-id", current.ColumnInt64(5), item.get());
      SetLocalOnlyInt64Property("tf-cache-type", current.ColumnInt(6), item.get());
      SetLocalOnlyInt64Property("tf-last-used", current.ColumnInt64(7), item.get());
      response->add_item()->CopyFrom(*item);
    }
    // The row loop also ends when stepping fails, so the status check is what separates a full
    // read from a broken one.
    if (statement.status() != SUCCESS) {
      return MakeQueryResponse(DATABASE_ERROR, "Error running Team Fenwels select query.");
    }
  }
  int32_t state = 0;
  Status status = GetTeamFenwelsCacheState(&state, db);
  if (status != SUCCESS) return MakeQueryResponse(status, "Error retrieving TF cache state.");
  // The items stay in the response; any state but 1 marks the list as possibly incomplete.
  if (state != 1) response->set_status(fenwel::ds::PARTIAL_RESULTS);
  return response;
}

// Drops the parts that must not tell two queries apart, such as the result limit, so equal
// searches share a stored row. Parent stable ids go too, which leaves the parent's id text as its
// identity. The caller's query stays stripped afterwards.
uint64_t QueryHash(fenwel::ds::ItemQueryRequest* query, std::string* serialized) {
  query->clear_request_descriptor();
  query->clear_fields();
  query->clear_opaque_flag_31();
  query->clear_max_results();
  for (int i = 0; i < query->parent_size(); ++i) query->mutable_parent(i)->clear_stable_id();
  std::string bytes = query->SerializeAsString();
  uint64_t hash = StringHash64(bytes.data(), bytes.size());
  if (serialized != nullptr) *serialized = std::move(bytes);
  // All ones would read as -1 once cast to the signed form used in the table, so it is mapped to
  // 0.
  return hash == ~uint64_t{0} ? 0 : hash;
}

}  // namespace brannic

namespace brannic {

namespace {

constexpr int64_t kUnsubscribedQueryGraceMillis = 15000;

// False covers unknown, deleted, unreadable and tombstoned items alike. `item` may still have been
// filled, so it must not be used after false.
bool LoadLiveItem(const std::string& id, SqliteDatabase* db, fenwel::ds::Item* item) {
  return GetItemByItemIdInternal(id, db, item) == SUCCESS && !item->is_tombstone();
}

}  // namespace

std::vector<std::string> GetQueryTeamFenwelIds(const fenwel::ds::ItemQueryRequest& query,
                                               SqliteDatabase* db) {
  std::vector<std::string> own(query.team_fenwel_id().begin(), query.team_fenwel_id().end());
  std::set<std::string> found;
  std::vector<std::string> parents;
  for (const auto& parent : query.parent()) {
    if (!parent.negate()) parents.push_back(parent.id());
  }
  // A failed lookup yields a response without items, so the parents are then tried one by one as
  // ordinary items below.
  auto spaces = GetTeamFenwelsByIds(parents, db);
  for (const auto& space : spaces->item()) found.insert(space.id());
  auto known = [&](const std::string& id) {
    return found.count(id) > 0 || std::find(own.begin(), own.end(), id) != own.end();
  };
  for (const std::string& parent : parents) {
    // Parents that are team spaces themselves are settled already, and the root alias is not an id
    // to look up.
    if (known(parent) || parent == kRootFolderAlias) continue;
    fenwel::ds::Item item;
    if (LoadLiveItem(parent, db, &item) && item.has_team_fenwel_id()) {
      found.insert(item.team_fenwel_id());
    }
  }
  // The query's own first entry leads; else the smallest id, so the choice is repeatable.
  std::vector<std::string> ids;
  for (const std::string& id : own) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  // The set iterates in sorted order: a query naming "b" with parents in spaces "c" and "a" gives
  // b, a, c.
  for (const std::string& id : found) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

// One matching candidate is enough. The flag in each pair marks the query's own id, which counts
// even when passively subscribed, while a parent must be subscribed actively.
bool IsQueryForSubscribedFolder(const fenwel::ds::ItemQueryRequest& query,
                                const std::string& root_id, SqliteDatabase* db) {
  std::vector<std::pair<std::string, bool>> candidates;
  if (query.has_id()) candidates.emplace_back(query.id(), true);
  for (const auto& parent : query.parent()) {
    if (!parent.negate()) candidates.emplace_back(parent.id(), false);
  }
  for (const auto& [id, own] : candidates) {
    // Without the emptiness check, an empty parent id would match a root id that is not known yet.
    if (id == kRootFolderAlias || (!root_id.empty() && id == root_id)) return true;
    fenwel::ds::Item item;
    if (LoadLiveItem(id, db, &item) && !item.primary_sync_parent_id().empty() &&
        item.subscribed() && (own || !item.passively_subscribed())) {
      return true;
    }
  }
  return false;
}

// Every parent must qualify, and one that cannot be loaded fails the test. This is not the
// opposite of IsQueryForSubscribedFolder: for an unknown parent both are false.
bool IsQueryForUnsubscribedFolder(const fenwel::ds::ItemQueryRequest& query, SqliteDatabase* db) {
  if (query.parent_size() == 0) return false;
  for (const auto& parent : query.parent()) {
    if (parent.negate() || parent.id() == kRootFolderAlias) return false;
    fenwel::ds::Item item;
    if (!LoadLiveItem(parent.id(), db, &item)) return false;
    if (item.subscribed() && !item.passively_subscribed()) return false;
    bool in_space = item.team_fenwel_stable_id() > 0 || !item.team_fenwel_id().empty();
    // Inside a team space only its root folder passes. Stable ids decide when both are set (40 and
    // 40 is the root, 40 and 41 is not); otherwise the item ids are compared.
    if (in_space) {
      bool is_root = item.has_team_fenwel_stable_id() && item.has_stable_id()
                         ? item.team_fenwel_stable_id() == item.stable_id()
                         : item.team_fenwel_id() == item.id();
      if (!is_root) return false;
    }
  }
  return true;
}

bool IsFolderQuery(const fenwel::ds::ItemQueryRequest& query) {
  // Looks at the first condition alone, so DetermineQueryLimit checks the count itself before
  // relying on it.
  return query.mime_type_size() > 0 && query.mime_type(0).mime_type() == kFolderMimeType &&
         !query.mime_type(0).negate();
}

int32_t DetermineQueryLimit(fenwel::ds::ItemQueryRequest* query, CachedCorpusType cache_type,
                            bool maintain_local_titles, const std::string& root_id,
                            TeamFenwelCache* cache, SqliteDatabase* db,
                            std::string* team_fenwel_id) {
  // Must run before QueryHash, which clears the stable ids and hashes the id text. A parent
  // without a cloud id, or whose lookup fails, keeps its local id.
  for (int i = 0; i < query->parent_size(); ++i) {
    fenwel::ds::ParentSpec* parent = query->mutable_parent(i);
    if (parent->id().compare(0, 6, kLocalIdPrefix) != 0 || !parent->has_stable_id()) continue;
    std::string cloud_id;
    Status status = GetCloudIdForStableId(parent->stable_id(), db, &cloud_id);
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Failed to query for cloud item id from stable id: %s.",
                  Status_Name(status).c_str());
    } else if (!cloud_id.empty()) {
      parent->set_id(cloud_id);
    }
  }
  if (IsLocalOnlyQuery(*query)) return kAllResults;
  auto hand_out = [team_fenwel_id](const std::string& id) {
    if (team_fenwel_id != nullptr) *team_fenwel_id = id;
  };
  const bool single_folder_query = query->mime_type_size() == 1 && IsFolderQuery(*query);
  // A full cache answers everything outside team spaces, except queries on unsubscribed folders.
  // Queries touching a space go on to that space's own cache type.
  if (cache_type == FULL) {
    if (!IsQueryForUnsubscribedFolder(*query, db)) {
      std::vector<std::string> spaces = GetQueryTeamFenwelIds(*query, db);
      if (spaces.empty()) return kAllResults;
      hand_out(spaces.front());
    }
  } else {
    bool subscribed = IsQueryForSubscribedFolder(*query, root_id, db);
    if (cache_type == LINKED_ITEMS && subscribed) return kAllResults;
    if (cache_type == LINKED_FOLDERS && subscribed && single_folder_query) return kAllResults;
  }
  std::vector<std::string> spaces = GetQueryTeamFenwelIds(*query, db);
  if (!spaces.empty()) {
    hand_out(spaces.front());
    // Added before hashing, so the space id becomes part of the stored query's key.
    if (query->team_fenwel_id_size() == 0) query->add_team_fenwel_id(spaces.front());
    // A failed lookup gives 0, which matches none of the types below, so the stored rows decide
    // instead.
    int32_t space_type = GetTeamFenwelCacheType(spaces.front(), db);
    if (space_type == LINKED_ITEMS || space_type == FULL ||
        (space_type == LINKED_FOLDERS && single_folder_query)) {
      return kAllResults;
    }
  }
  const uint64_t hash = QueryHash(query);
  if (spaces.empty() && IsQueryForUnsubscribedFolder(*query, db)) {
    if (!maintain_local_titles) return 0;
    int64_t stored = cache != nullptr ? cache->GetQueryStoredTime(static_cast<int64_t>(hash)) : 0;
    // A title-less query stored 10 seconds ago goes on to its stored row; at 20 seconds, or with
    // no cache to ask, the answer is 0. Queries with a title skip this age test.
    if (query->title_size() == 0 && GetCurrentTimeMsec() - stored > kUnsubscribedQueryGraceMillis) {
      BRANNIC_LOG(INFO, "Query is for an unsubscribed folder.");
      return 0;
    }
  }
  // A complete result of a wider query also answers this one: the same query unsorted, or the
  // parent's listing without the title filter. If neither applies, both hashes are equal and one
  // row can match. The query stays stripped after the return.
  uint64_t broad = hash;
  if (query->has_sort_spec()) {
    query->clear_sort_spec();
    broad = QueryHash(query);
  } else if (maintain_local_titles && query->parent_size() > 0 && query->title_size() > 0) {
    query->clear_title();
    broad = QueryHash(query);
  }
  struct StoredRow {
    int64_t hash;
    bool complete;
    int32_t size;
  };
  std::vector<StoredRow> rows;
  Statement select =
      CreateSelectStatement(db, "SELECT * FROM queries WHERE hash = ? OR hash = ?", "");
  if (select.status() != SUCCESS || !select.BindInt64Param(static_cast<int64_t>(hash), 1, "") ||
      !select.BindInt64Param(static_cast<int64_t>(broad), 2, "")) {
    return 0;
  }
  StatusOr<RowIterator> result = select.ExecuteSelect("");
  if (result.HasError()) return 0;
  for (RowIterator row = result.value; row != RowIterator() && rows.size() < 2; ++row) {
    rows.push_back({(*row).ColumnInt64(0), (*row).ColumnInt(2) == 1, (*row).ColumnInt(3)});
  }
  // A read error counts as nothing held, even if a row was already collected.
  if (rows.empty() || select.status() != SUCCESS) return 0;
  const int64_t exact = static_cast<int64_t>(hash);
  // Completeness of either row is enough, but a partial count is usable only from the exact row,
  // since part of a wider or unsorted result says nothing about this query's first results. With
  // 50 rows under the exact hash and 200 under the broad one, both incomplete, the answer is 50;
  // with the broad row alone it is 0.
  if (rows[0].complete) return kAllResults;
  if (rows.size() == 1) return rows[0].hash == exact ? rows[0].size : 0;
  if (rows[1].complete) return kAllResults;
  return rows[0].hash == exact ? rows[0].size : rows[1].size;
}

}  // namespace brannic
