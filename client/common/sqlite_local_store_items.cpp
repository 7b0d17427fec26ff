// The SQLite store's item side: stable ids and their mappings, item persistence with parent
// links and local-only property rows, reading local properties back, deletion, the operation
// queue and the local title lookups.
#include <algorithm>
#include <map>

#include "client/common/item_util.h"
#include "client/common/sqlite_local_store.h"
#include "client/common/sqlite_store_helpers.h"
#include "client/common/sqlite_util.h"

namespace brannic {

using namespace store_internal;  // NOLINT: the store's own statement helpers

namespace {

// The 26 columns common to both inserts, cut off after `subscribed` so that one of the two tails
// below can finish the statement. PersistLocalItem binds by position, so a column added or moved
// here needs the same change in its bind chain and in both placeholder lists.
constexpr char kItemInsertHead[] =
    "INSERT OR REPLACE INTO items   (id, stable_id, proto, trashed, starred, is_owner, mime_type, "
    "is_folder,  title, explicitly_trashed, hidden, created_date, modified_date,  "
    "modified_by_me_date, shared_with_me_date, viewed_by_me_date,  quota_bytes, recency_date, "
    "fenwel_space, app_data_folder_space,  glimra_space, android_backup_space, is_tombstone, "
    "machine_root_folder,  arbitrary_sync_folder, subscribed, ";
// `team_fenwel_id` comes last in both tails because PersistLocalItem binds it just for items that
// have one. A parameter that was never bound reads as NULL in SQLite, so other items can stop one
// bind short.
constexpr char kItemInsertValues27[] =
    "team_fenwel_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr char kItemInsertValues28[] =
    "local_title, team_fenwel_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr char kRootIdKey[] = "root_id";
// These numbers are stored in the `value_type` column of `item_properties`.
// PersistLocalOnlyProperties writes them and ReadPropertyRow reads them back, so renumbering would
// make rows already on disk read as the wrong type.
constexpr int kPropertyBool = 1;
constexpr int kPropertyInt64 = 2;
constexpr int kPropertyString = 3;
constexpr int kPropertyBytes = 4;

// Builds the textual id of an item that has no cloud id; the number after the prefix is the stable
// id itself, so 42 gives the prefix followed by "42".
std::string LocalIdFor(int64_t stable_id) { return kLocalIdPrefix + std::to_string(stable_id); }

// Tests the prefix alone: "local-7" and even a bare "local-" pass, while "Local-7" does not.
// Whether a usable number follows is left to StableIdFromLocalItemId and its callers.
bool IsLocalId(const std::string& id) { return id.size() >= 6 && id.compare(0, 6, "local-") == 0; }

// A team space's own root item, which lives in `teamfenwels` rather than `items`.
bool IsTeamFenwelRootItem(const fenwel::ds::Item& item) {
  // Stable ids decide when both are set, even if the textual ids would say otherwise. The textual
  // comparison is the fallback for items that have not been given stable ids yet.
  if (item.has_stable_id() && item.has_team_fenwel_stable_id()) {
    return item.stable_id() == item.team_fenwel_stable_id();
  }
  // The presence check matters: without it an item with neither id set would compare two empty
  // strings and pass for a root.
  return item.has_team_fenwel_id() && item.team_fenwel_id() == item.id();
}

// Fills `property` from a (key, value, value_type) row; false for an unknown type.
bool ReadPropertyRow(const Row& row, fenwel::ds::LocalOnlyProperty* property) {
  // The name is set before the type is known, so after a false return `property` is half filled
  // and has to be dropped, as both callers do.
  property->set_name(row.ColumnString(0));
  switch (row.ColumnInt(2)) {
    case kPropertyBool:
      property->set_bool_value(row.ColumnInt(1) != 0);
      return true;
    case kPropertyInt64:
      property->set_int64_value(row.ColumnInt64(1));
      return true;
    case kPropertyString:
      property->set_string_value(row.ColumnString(1));
      return true;
    case kPropertyBytes: {
      // SQLite returns a null pointer for a zero-length blob, and a std::string must not be built
      // from null. Such a row becomes an empty value that still counts as a set bytes property.
      const void* blob = row.ColumnBlob(1);
      property->set_bytes_value(
          blob != nullptr ? std::string(static_cast<const char*>(blob), row.ColumnSize(1)) : "");
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stable ids and id mappings

Status SqliteStoreImpl::GetRootIdSync(std::string* root_id) {
  // After the first successful read the root id is answered from `root_id_`, which works even when
  // the database is not open.
  if (!root_id_.empty()) {
    *root_id = root_id_;
    return SUCCESS;
  }
  if (!db_) return StoreError();
  // Callers pass in an empty string: when there is no row the lambda does not run, `*root_id`
  // stays as it was, and the emptiness test at the end is what turns that into
  // UNAVAILABLE_RESOURCE.
  Status status = SelectEach(
      db_.get(), kReadPropertySql, [](Statement& s) { return s.BindTextParam(kRootIdKey, 1, ""); },
      [&](const Row& row) {
        *root_id = row.ColumnString(1);
        // An empty value is not cached, so a root id stored later is still picked up by the next
        // call.
        if (!root_id->empty()) root_id_ = *root_id;
        // Returning false ends the iteration after the first row without making the select a
        // failure; the other single-row reads here rely on the same thing.
        return false;
      });
  if (status != SUCCESS) return status;
  return root_id->empty() ? UNAVAILABLE_RESOURCE : SUCCESS;
}

Status SqliteStoreImpl::GetStableId(const std::string& item_id, int64_t* stable_id) {
  *stable_id = 0;
  if (item_id.empty()) return INVALID_ARGUMENT;
  // A missing database stops only ids that are not local; a local id goes on to the lookup with a
  // null database, since its stable id is part of its own text.
  if (!IsLocalId(item_id) && !db_) return StoreError();
  Status status = GetStableIdByItemIdInternal(item_id, db_.get(), stable_id);
  // The internal lookup reports an unmapped id as SUCCESS with 0. Here that becomes
  // UNAVAILABLE_RESOURCE, so a SUCCESS from this method means a real mapping;
  // PersistPrefetchedCloudIds depends on that.
  if (status == SUCCESS && *stable_id == 0) return UNAVAILABLE_RESOURCE;
  return status;
}

// Translates stable ids to textual ids one by one and stops at the first failure. `done` runs once
// on each path, and on failure it gets the ids resolved so far together with the error.
void SqliteStoreImpl::GetItemIds(
    const std::vector<int64_t>& stable_ids,
    std::function<void(Status, std::unordered_map<int64_t, std::string>)> done) {
  std::unordered_map<int64_t, std::string> ids;
  if (!db_) {
    done(StoreError(), std::move(ids));
    return;
  }
  for (int64_t stable_id : stable_ids) {
    bool is_local = false;
    Status status = IsLocalStableId(stable_id, db_.get(), &is_local);
    std::string cloud_id;
    if (status == SUCCESS && !is_local)
      status = GetCloudIdForStableId(stable_id, db_.get(), &cloud_id);
    if (status != SUCCESS) {
      done(status, std::move(ids));
      return;
    }
    // A stable id marked local is given its local id without asking for a cloud id, and one with
    // no cloud id on record falls back to the same form. With stable id 7 and no mapping the
    // result is the local prefix plus "7", not an empty string.
    ids[stable_id] = is_local || cloud_id.empty() ? LocalIdFor(stable_id) : cloud_id;
  }
  done(SUCCESS, std::move(ids));
}

// Adds the id to `local_stable_ids` or removes it. Either way can be repeated without harm: a
// second mark replaces the row, and unmarking an absent id deletes nothing. GetItemIds and the
// property merges choose between local and cloud id by this table.
void SqliteStoreImpl::MarkStableIdAsLocal(int64_t stable_id, bool mark, StatusCallback done) {
  if (!db_) {
    done(StoreError());
    return;
  }
  done(ExecuteInt64Statement(stable_id,
                             mark ? "INSERT OR REPLACE INTO local_stable_ids (stable_id) VALUES (?)"
                                  : "DELETE FROM local_stable_ids WHERE stable_id = ?",
                             db_.get()));
}

namespace {
void TraceFieldEvent32(TraceRecorder* recorder) {
  // A recorder whose minimum level is above 0 is skipped unless it is forced: level 1 unforced
  // returns here, level 1 forced goes on, and level 0 is traced either way.
  if (recorder == nullptr || (recorder->min_level() > 0 && !recorder->force())) return;
  static const Location site("TraceFieldEvent", kLogPath, __LINE__);
  constexpr int32_t kStableIdConflictEvent = 32;
  TraceSpanRef span = BeginTraceWithType(0, recorder, site, kStableIdConflictEvent);
  EndTraceSpan(&span);
}
}  // namespace

// Stores cloud ids fetched ahead of use. All the inserts share one savepoint, so a failed insert
// ends the batch with its status.
void SqliteStoreImpl::PersistPrefetchedCloudIds(std::vector<std::string> cloud_ids,
                                                StatusCallback done) {
  if (!db_) {
    done(StoreError());
    return;
  }
  done(InSavepoint(db_.get(), [&] {
    for (const std::string& cloud_id : cloud_ids) {
      int64_t stable_id = 0;
      // A prefetched id should be new, so one that already has a stable id is logged, traced and
      // passed over. It does not fail the batch; the remaining ids are still stored.
      if (GetStableId(cloud_id, &stable_id) == SUCCESS) {
        STORE_LOG(ERROR, "PersistPrefetchedCloudIds", "Prefetched an existing cloud id");
        TraceFieldEvent32(trace_recorder_);
        continue;
      }
      Status status = ExecuteTextStatement(
          cloud_id, "INSERT OR REPLACE INTO prefetched_cloud_ids (prefetched_cloud_id) VALUES (?)",
          db_.get());
      if (status != SUCCESS) return status;
    }
    return SUCCESS;
  }));
}

// Keeps the mapping one to one: a stable id never moves to another cloud id, nor a cloud id to
// another stable id. Pairs are written one at a time, so entries before a refused one are already
// in the table; callers run this inside a savepoint to have them undone. `db_` must be open.
Status SqliteStoreImpl::PersistStableIdToItemIdMappingsInternal(
    const std::vector<std::pair<int64_t, std::string>>& mappings) {
  for (const auto& [stable_id, item_id] : mappings) {
    if (item_id.empty()) STORE_ASSERT(!item_id.empty(), "PersistStableIdToItemIdMappingsInternal");
    if (stable_id <= 0 || item_id.empty()) return INVALID_ARGUMENT;
    // Local ids are checked but not written to `stable_ids`, because the number can be read back
    // from the id itself. Stable id 7 with local id "local-7" is skipped as fine, while stable id
    // 8 with "local-7" is refused.
    if (IsLocalId(item_id)) {
      if (StableIdFromLocalItemId(item_id) != stable_id) {
        STORE_LOG(ERROR, "PersistStableIdToItemIdMappingsInternal",
                  "local item id does not match stable id %lld != %s",
                  static_cast<long long>(stable_id), item_id.c_str());
        return INVALID_ARGUMENT;
      }
      continue;
    }
    int64_t existing = 0;
    Status status = GetStableIdByItemIdInternal(item_id, db_.get(), &existing);
    if (status != SUCCESS) return status;
    // Storing a pair that is already there is a success, so callers may pass the same mapping
    // again.
    if (existing == stable_id) continue;
    std::string mapped_cloud_id;
    if (existing == 0) {
      // The stable id may be mapped to another cloud id already; it must not move silently.
      status = GetCloudIdForStableId(stable_id, db_.get(), &mapped_cloud_id);
      if (status != SUCCESS) return status;
    }
    // Suppose 5 is mapped to "a". The pair (5, "a") was skipped above; (6, "a") finds `existing` =
    // 5 and is refused; (5, "b") finds `existing` = 0 but `mapped_cloud_id` = "a" and is refused
    // too. INSERT OR REPLACE would otherwise overwrite the old mapping without an error.
    if (existing != 0 || !mapped_cloud_id.empty()) {
      STORE_LOG(ERROR, "PersistStableIdToItemIdMappingsInternal",
                "Trying to remap stable ids for cloud id %s", item_id.c_str());
      return INVALID_ARGUMENT;
    }
    Statement insert = CreateUpdateStatement(
        db_.get(), "INSERT OR REPLACE INTO stable_ids (stable_id, cloud_id) VALUES (?,?)", "");
    // A failed bind skips the run and leaves its error in the statement, so the one status check
    // below covers preparing, binding and running.
    if (insert.status() == SUCCESS && insert.BindInt64Param(stable_id, 1, "") &&
        insert.BindTextParam(item_id, 2, "")) {
      insert.Execute("");
    }
    if (insert.status() != SUCCESS) return insert.status();
  }
  return SUCCESS;
}

void SqliteStoreImpl::PersistStableIdToItemIdMappings(
    const std::unordered_map<int64_t, std::string>& mappings, StatusCallback done) {
  if (!db_) {
    done(StoreError());
    return;
  }
  std::vector<std::pair<int64_t, std::string>> copy(mappings.begin(), mappings.end());
  Status status =
      InSavepoint(db_.get(), [&] { return PersistStableIdToItemIdMappingsInternal(copy); });
  // INVALID_ARGUMENT is what the internal step returns for a conflicting mapping, so that result
  // is traced as well as reported; other failures are only passed to `done`.
  if (status == INVALID_ARGUMENT) TraceFieldEvent32(trace_recorder_);
  done(status);
}

// Finds the stable id of each item id and hands out new ones from the local counter for ids not
// seen before. `item_ids` is changed in place, with the root alias replaced by the real root id,
// and `stable_ids` ends up parallel to it. New mappings are collected and written at the end, so
// the caller should hold a savepoint on `db_`.
Status SqliteStoreImpl::MergeStableIdsInternal(std::vector<std::string>* item_ids,
                                               std::vector<int64_t>* stable_ids) {
  if (!db_ || !local_counter_db_) return StoreError();
  std::string root_id;
  bool root_fetched = false;
  for (std::string& id : *item_ids) {
    if (id.empty()) STORE_ASSERT_TEXT(false, "!item_ids[i].empty()", "MergeStableIdsInternal");
    if (id != kRootFolderAlias) continue;
    // The root id is looked up at most once, and only if the alias occurs, so a list without it
    // works even when no root id is known yet.
    if (!root_fetched) {
      Status status = GetRootIdSync(&root_id);
      if (status != SUCCESS) return status;
      root_fetched = true;
    }
    id = root_id;
  }
  stable_ids->assign(item_ids->size(), 0);
  std::unordered_map<std::string, int64_t> seen;
  std::vector<std::pair<int64_t, std::string>> new_mappings;
  int64_t counter = 0;
  bool counter_read = false;
  for (size_t i = 0; i < item_ids->size(); ++i) {
    const std::string& id = (*item_ids)[i];
    // The first loop replaced the aliases, so this can be reached only if the stored root id is
    // itself the alias.
    if (id == kRootFolderAlias) {
      STORE_ASSERT_TEXT(false, "item_id != kRootSpecialName", "MergeStableIdsInternal");
    }
    auto found = seen.find(id);
    int64_t stable_id = 0;
    // `seen` makes repeats share one number. New mappings are not in the database until the loop
    // is over, so for {"a", "a"} the second lookup would also return 0 and "a" would be given two
    // stable ids.
    if (found != seen.end()) {
      stable_id = found->second;
    } else {
      Status status = GetStableIdByItemIdInternal(id, db_.get(), &stable_id);
      if (status != SUCCESS) return status;
      if (stable_id == 0) {
        // The counter is read on the first unknown id. A list of known ids neither reads nor
        // writes it.
        if (!counter_read) {
          status = ReadLocalCounter(&counter);
          if (status != SUCCESS) return status;
          counter_read = true;
        }
        // Checked before each increment so that the counter cannot overflow; a counter with no
        // room left is reported as DATABASE_CORRUPT.
        if (!LocalCounterCanGrow(counter, 1)) return DATABASE_CORRUPT;
        stable_id = ++counter;
        new_mappings.emplace_back(stable_id, id);
      }
      seen[id] = stable_id;
    }
    (*stable_ids)[i] = stable_id;
  }
  if (new_mappings.empty()) return SUCCESS;
  // The value stored is one above the last number handed out, so that extra step needs room as
  // well. With a counter of 10 and two new ids, the ids get 11 and 12 and 13 is written; a run
  // that then reads 13 starts at 14. Stable ids can therefore have gaps.
  if (!LocalCounterCanGrow(counter, 1)) return DATABASE_CORRUPT;
  // The counter goes first and the mappings second. If the second write fails, some numbers are
  // wasted, but none can be handed out twice.
  Status status = WriteLocalCounter(counter + 1);
  if (status != SUCCESS) return status;
  return PersistStableIdToItemIdMappingsInternal(new_mappings);
}

// Takes the ids by value because the merge rewrites the root alias inside the list.
void SqliteStoreImpl::MergeStableIds(std::vector<std::string> item_ids,
                                     std::function<void(Status, std::vector<int64_t>)> done) {
  std::vector<int64_t> stable_ids(item_ids.size(), 0);
  Status status =
      db_ ? InSavepoint(db_.get(), [&] { return MergeStableIdsInternal(&item_ids, &stable_ids); })
          : StoreError();
  // The callback gets one entry per id passed in, also on failure. After a failure the entries may
  // be zeros or numbers whose mapping was not stored, so they mean something only with SUCCESS.
  stable_ids.resize(item_ids.size(), 0);
  done(status, std::move(stable_ids));
}

// Gives every id mentioned in a batch of cloud changes its stable id, in three passes: match local
// ids with the cloud ids they received, store those pairs and merge all ids in one savepoint, then
// write the numbers back into the changes. The queue is handed back on each path; after an error
// some of its local ids may already have been replaced by cloud ids.
void SqliteStoreImpl::MergeStableIdsIntoCloudChanges(
    ChangeQueue changes, std::function<void(Status, ChangeQueue)> done) {
  if (!db_) {
    done(StoreError(), std::move(changes));
    return;
  }
  // Local ids that got their cloud id.
  std::vector<std::pair<int64_t, std::string>> mappings;
  for (auto& change : changes) {
    if (!change->has_item()) continue;
    const std::string& cloud_id = change->item().id();
    // Only a change whose item has a cloud id while the change itself still names a local id is of
    // interest here. The item id is tried first, and the team space id is considered only when the
    // item id is not local.
    if (IsLocalId(cloud_id)) continue;
    bool by_item_id = change->has_item_id() && IsLocalId(change->item_id());
    bool by_team_fenwel =
        !by_item_id && change->has_team_fenwel_id() && IsLocalId(change->team_fenwel_id());
    if (!by_item_id && !by_team_fenwel) continue;
    int64_t existing = 0;
    Status status = GetStableIdByItemIdInternal(cloud_id, db_.get(), &existing);
    if (status != SUCCESS) {
      done(status, std::move(changes));
      return;
    }
    const std::string local_id = by_item_id ? change->item_id() : change->team_fenwel_id();
    if (existing != 0) {
      // The cloud id already belongs to another stable id. If the change names local id 7 while
      // "c" is mapped to 5, the change is pointed at "c" and the pair stored is (5, "c"), which
      // changes nothing. Trying (7, "c") would be refused as a remap and fail the whole batch.
      if (StableIdFromLocalItemId(local_id) != existing) {
        STORE_LOG(ERROR, "PersistLocalToCloudIdMappings", "Found race from copy request %s",
                  cloud_id.c_str());
        if (by_item_id) {
          change->set_item_id(cloud_id);
        } else {
          change->set_team_fenwel_id(cloud_id);
        }
      }
      mappings.emplace_back(existing, cloud_id);
    } else {
      // The usual case: the cloud id is new, so the local item's number is kept and only the cloud
      // id is added to it. With local id 7 and new cloud id "c" the pair is (7, "c"). A number
      // that is not positive is refused when the pairs are stored.
      int64_t stable_id = StableIdFromLocalItemId(local_id);
      if (stable_id <= 0) STORE_ASSERT(stable_id > 0, "PersistLocalToCloudIdMappings");
      mappings.emplace_back(stable_id, cloud_id);
    }
    if (by_team_fenwel) change->set_team_fenwel_id(cloud_id);
  }

  // Stable ids for every id of every change.
  std::vector<std::string> ids;
  // This pass must collect each id that the last pass looks up in `by_id`; an id used there but
  // not gathered here would silently get stable id 0.
  for (const auto& change : changes) {
    if (change->has_item()) {
      const fenwel::ds::Item& item = change->item();
      ids.push_back(item.id());
      for (const std::string& parent : item.parent()) ids.push_back(parent);
      if (item.has_team_fenwel_id()) ids.push_back(item.team_fenwel_id());
    }
    if (change->has_item_id()) ids.push_back(change->item_id());
    if (change->has_team_fenwel_id()) {
      if (change->team_fenwel_id().empty()) {
        STORE_ASSERT(!change->team_fenwel_id().empty(), "MergeStableIdsIntoCloudChanges");
      }
      ids.push_back(change->team_fenwel_id());
    }
  }
  // The merge works on a copy because it replaces the root alias in its list. `ids` keeps the
  // spelling used in the changes, which is the key `by_id` needs for the write-back.
  std::vector<std::string> merged = ids;
  std::vector<int64_t> stable_ids;
  // The cloud ids of local items and the new ids land together.
  Status status = InSavepoint(db_.get(), [&] {
    // The pairs must be stored before the merge. Otherwise the merge would find the new cloud ids
    // unmapped and allot them fresh numbers, cutting them off from the local items they belong to.
    Status step = PersistStableIdToItemIdMappingsInternal(mappings);
    return step == SUCCESS ? MergeStableIdsInternal(&merged, &stable_ids) : step;
  });
  if (status != SUCCESS) {
    done(status, std::move(changes));
    return;
  }
  std::unordered_map<std::string, int64_t> by_id;
  for (size_t i = 0; i < ids.size(); ++i) by_id[ids[i]] = stable_ids[i];
  for (auto& change : changes) {
    if (change->has_item()) {
      fenwel::ds::Item* item = change->mutable_item();
      item->set_stable_id(by_id[item->id()]);
      // `parent_stable_id` runs parallel to `parent`, so it is rebuilt from nothing; adding to
      // numbers already there would break the pairing by position.
      item->clear_parent_stable_id();
      for (const std::string& parent : item->parent()) item->add_parent_stable_id(by_id[parent]);
      if (item->has_team_fenwel_id()) {
        item->set_team_fenwel_stable_id(by_id[item->team_fenwel_id()]);
        if (item->team_fenwel_stable_id() <= 0) {
          STORE_ASSERT(item->team_fenwel_stable_id() > 0, "MergeStableIdsIntoCloudChanges");
        }
      }
    }
    if (change->has_item_id()) change->set_stable_id(by_id[change->item_id()]);
    if (change->has_team_fenwel_id()) {
      change->set_team_fenwel_stable_id(by_id[change->team_fenwel_id()]);
    }
  }
  done(SUCCESS, std::move(changes));
}

// Adds to `stored` the ids that have a row in `items` or `deleted_items`. An id left out has no
// row in either table, but an id put in may have none, because a batch with many hits is added
// whole. Callers can skip work for ids that are absent and must still look up the rest.
Status SqliteStoreImpl::FindStoredStableIds(const std::vector<int64_t>& stable_ids,
                                            StableIdSet* stored) {
  if (!db_) return StoreError();
  std::vector<int64_t> sorted(stable_ids);
  // The walk below only moves forward, so it depends on ascending order. The caller's list is
  // copied and keeps its own order.
  std::sort(sorted.begin(), sorted.end());
  // Past this many stored ids a step per id is no quicker than the lookups; all are left to them.
  const size_t give_up = sorted.size() / 8 + 8;
  // Counted over both tables together. For 800 ids the limit is 800 / 8 + 8 = 108, so the 109th
  // hit ends the search.
  size_t hits = 0;
  // Each table is walked from one stored key to the next at or above the id looked for, so the
  // ids between two stored keys cost nothing: a first sync's batch is answered in one step.
  for (const char* sql : {"SELECT stable_id FROM items WHERE stable_id >= ? ORDER BY stable_id "
                          "LIMIT 1",
                          "SELECT stable_id FROM deleted_items WHERE stable_id >= ? ORDER BY "
                          "stable_id LIMIT 1"}) {
    size_t at = 0;
    while (at < sorted.size()) {
      bool found = false;
      int64_t next = 0;
      // Take ids 3, 5 and 9 with stored keys 5 and 20. Asking from 3 returns 5, so 3 is passed
      // over and 5 is recorded; asking from 9 returns 20, which passes the end of the list. Two
      // steps settle three ids.
      Status status = SelectEach(
          db_.get(), sql, [&](Statement& s) { return s.BindInt64Param(sorted[at], 1, ""); },
          [&](const Row& row) {
            found = true;
            next = row.ColumnInt64(0);
            return false;
          });
      if (status != SUCCESS) return status;
      // No stored key at or above this id means that none of the remaining, larger ids is in this
      // table either.
      if (!found) break;
      while (at < sorted.size() && sorted[at] < next) ++at;
      // Either the list is used up, which ends the loop, or the stored key fell in a gap between
      // two wanted ids and the next query starts from the larger one.
      if (at == sorted.size() || sorted[at] != next) continue;
      stored->insert(sorted[at++]);
      if (++hits > give_up) {
        stored->insert(sorted.begin(), sorted.end());
        return SUCCESS;
      }
    }
  }
  return SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Item persistence

uint64_t SqliteStoreImpl::LocalTitleHash(const std::string& title) const {
  // Keeps the low 32 bits, so 0x100000005 becomes 5. The value is stored on parent links and
  // searched for by CheckLocalFileNameExists, so both sides have to go through this method.
  // Without a platform delegate all titles hash to 0, and that search then rests on its comparison
  // of the titles.
  PlatformDelegate* platform = delegate();
  return platform != nullptr ? platform->TitleHash(title) & 0xffffffffu : 0;
}

// Runs all the writes for one item in a savepoint, since they touch mappings, the item row, parent
// links, properties and `deleted_items`. The item is passed as a pointer because root aliases in
// it are replaced.
Status SqliteStoreImpl::PersistItem(fenwel::ds::Item* item, const PersistItemOptions& options) {
  if (!db_) return StoreError();
  return InSavepoint(db_.get(), [&] { return PersistItemWrites(item, options); });
}

Status SqliteStoreImpl::PersistItemWrites(fenwel::ds::Item* item,
                                          const PersistItemOptions& options) {
  // A team space root goes to `teamfenwels` and leaves here, so `options` has no effect on it. The
  // list owns its items, hence the copy.
  if (IsTeamFenwelRootItem(*item)) {
    OwnedItemList fenwels;
    fenwels.push_back(std::make_unique<fenwel::ds::Item>(*item));
    return PersistTeamFenwels(fenwels);
  }
  if (!item->has_id()) STORE_ASSERT(item->has_id(), "PersistItem");
  if (!item->has_stable_id()) STORE_ASSERT(item->has_stable_id(), "PersistItem");

  std::string root_id;
  bool root_fetched = false;
  for (int i = 0; i < item->parent_size(); ++i) {
    // Parents named by the root alias get the real root id before anything is stored. The change
    // is made in the caller's item, which therefore matches the stored row afterwards.
    if (item->parent(i) != kRootFolderAlias) continue;
    if (!root_fetched) {
      Status status = GetRootIdSync(&root_id);
      if (status != SUCCESS) {
        STORE_LOG(ERROR, "PersistItem", "Could not retrieve root id: %s",
                  Status_Name(status).c_str());
        // Whatever the lookup returned, the caller sees a store state error; the original status
        // is only in the log. A missing root id is thus not mistaken for a missing item.
        return kStoreStateError;
      }
      if (root_id.empty()) STORE_ASSERT(!root_id.empty(), "PersistItem");
      root_fetched = true;
    }
    item->set_parent(i, root_id);
  }
  // Replaced only if one of the parents was the alias, because the root id is not fetched for this
  // field alone.
  if (item->primary_sync_parent_id() == kRootFolderAlias && root_fetched && !root_id.empty()) {
    item->set_primary_sync_parent_id(root_id);
  }

  // An item that equals one with nothing but its two ids set carries only local properties. If no
  // such item is stored, just the property rows are written, so no empty row appears in `items`.
  // GetMissingPinnedItemIds later finds such properties by their lack of an item.
  if (item->property_size() > 0) {
    // ItemsEqual leaves local-only properties out, so the item compared with needs none.
    fenwel::ds::Item properties_only;
    properties_only.set_id(item->id());
    properties_only.set_stable_id(item->stable_id());
    if (ItemsEqual(*item, properties_only)) {
      fenwel::ds::Item stored;
      if (GetItemByStableIdInternal(item->stable_id(), db_.get(), &stored) ==
          UNAVAILABLE_RESOURCE) {
        return PersistLocalOnlyProperties(*item);
      }
    }
  }
  Status status = PersistLocalItem(*item, options);
  // A restored item must leave `deleted_items`, or TakePermanentlyDeletedItems would still report
  // it as gone.
  if (status == SUCCESS && options.restored) {
    status = ExecuteInt64Statement(item->stable_id(),
                                   "DELETE FROM deleted_items WHERE stable_id = ?", db_.get());
  }
  return status;
}

// Writes the item row and, depending on `options`, its parent links and property rows. It opens no
// savepoint and does not resolve root aliases, so callers provide the first and pass items whose
// parents are already real ids.
Status SqliteStoreImpl::PersistLocalItem(const fenwel::ds::Item& item,
                                         const PersistItemOptions& options) {
  if (!(item.has_stable_id() && item.stable_id() > 0)) {
    STORE_ASSERT(item.has_stable_id() && item.stable_id() > 0, "PersistLocalItem");
  }
  if (item.has_team_fenwel_id() && item.team_fenwel_stable_id() <= 0) {
    STORE_ASSERT(item.team_fenwel_stable_id() > 0, "PersistLocalItem");
  }
  // The mapping comes first: if the id pair contradicts a stored one, the method ends before the
  // item row is touched.
  Status status = PersistStableIdToItemIdMappingsInternal({{item.stable_id(), item.id()}});
  if (status != SUCCESS) return status;

  // Indexed by the space's enum value; slot 0 stays unused and values outside 1 to 4 are ignored.
  // Slots 1 to 4 are bound in the order of the four space columns, so a spec with value 3 sets
  // `glimra_space`.
  bool space[5] = {false, false, false, false, false};
  for (const auto& spec : item.spaces()) {
    int value = spec.space();
    if (value >= 1 && value <= 4) space[value] = true;
  }
  bool machine_root = false;
  bool arbitrary_sync = false;
  for (const std::string& feature : item.folder_features()) {
    if (feature == kMachineRootFeature) machine_root = true;
    if (feature == kArbitrarySyncFolderFeature) arbitrary_sync = true;
  }
  const bool with_local_title = maintain_local_titles();
  static const std::string kWithoutLocalTitle = std::string(kItemInsertHead) + kItemInsertValues27;
  static const std::string kWithLocalTitle = std::string(kItemInsertHead) + kItemInsertValues28;
  Statement insert =
      CreateUpdateStatement(db_.get(), with_local_title ? kWithLocalTitle : kWithoutLocalTitle, "");
  if (insert.status() != SUCCESS) return insert.status();
  // The texts bound in place are the item's own and `proto`, which outlive the statement's run.
  const std::string proto = item.SerializeAsString();
  // `++index` numbers the parameters as they are bound. Since && evaluates from left to right and
  // stops at the first failure, the order of the chain below is the order of the columns in
  // kItemInsertHead.
  int index = 0;
  auto bind_int = [&](int64_t value) { return insert.BindInt64Param(value, ++index, ""); };
  auto bind_text = [&](const std::string& value) {
    return insert.BindTextParamInPlace(value, ++index, "");
  };
  bool bound =
      bind_text(item.id()) && bind_int(item.stable_id()) &&
      insert.BindBlobParamInPlace(proto, ++index, "") && bind_int(item.trashed()) &&
      bind_int(item.starred()) && bind_int(item.owned_by_me()) && bind_text(item.mime_type()) &&
      bind_int(item.mime_type() == kFolderMimeType) && bind_text(item.title()) &&
      bind_int(item.explicitly_trashed()) && bind_int(item.hidden()) &&
      bind_int(item.create_date_millis()) && bind_int(item.modified_date_millis()) &&
      bind_int(item.modified_by_me_date_millis()) && bind_int(item.shared_with_me_date_millis()) &&
      bind_int(item.last_viewed_by_me_date_millis()) && bind_int(item.quota_bytes_used()) &&
      bind_int(item.recency_date_millis()) && bind_int(space[1]) && bind_int(space[2]) &&
      bind_int(space[3]) && bind_int(space[4]) && bind_int(item.is_tombstone()) &&
      bind_int(machine_root) && bind_int(arbitrary_sync) && bind_int(item.subscribed());
  // Bound before the team space id because kItemInsertValues28 puts `local_title` ahead of
  // `team_fenwel_id`. In the other form it is skipped and the team space id takes parameter 27
  // instead of 28.
  if (bound && with_local_title) bound = insert.BindTextParam(GetLocalTitle(item), ++index, "");
  if (bound && item.has_team_fenwel_id()) bound = bind_text(item.team_fenwel_id());
  if (!bound) return insert.status();
  insert.Execute("");
  if (insert.status() != SUCCESS) return insert.status();
  insert.Release();

  // A changed local title also rewrites the links, because each link can carry the hash of that
  // title. With none of the three options set the stored links stay as they are, even if the item
  // lists other parents.
  if (options.parents_changed || options.local_title_changed || options.restored) {
    // Old links are cleared first; INSERT OR REPLACE alone would leave behind links to parents the
    // item no longer has.
    status = ExecuteInt64Statement(
        item.stable_id(), "DELETE FROM stable_parents WHERE item_stable_id = ?", db_.get());
    if (status != SUCCESS) return status;
    // The FS tables require the hash on every link, with the local-title option or without.
    const bool with_hash = with_local_title || schema_group_ == options::FS;
    // One hash serves all the links, as it depends on the title and not on the parent. It is left
    // at 0 when there are no parents to write.
    uint64_t hash =
        with_hash && item.parent_stable_id_size() > 0 ? LocalTitleHash(GetLocalTitle(item)) : 0;
    for (int64_t parent : item.parent_stable_id()) {
      Statement link = CreateUpdateStatement(
          db_.get(),
          with_hash ? "INSERT OR REPLACE INTO stable_parents (item_stable_id, "
                      "parent_stable_id, local_title_hash) VALUES (?,?,?)"
                    : "INSERT OR REPLACE INTO stable_parents (item_stable_id, "
                      "parent_stable_id) VALUES (?,?)",
          "");
      if (link.status() == SUCCESS && link.BindInt64Param(item.stable_id(), 1, "") &&
          link.BindInt64Param(parent, 2, "") &&
          (!with_hash || link.BindInt64Param(static_cast<int64_t>(hash), 3, ""))) {
        link.Execute("");
      }
      if (link.status() != SUCCESS) return link.status();
    }
  }
  if (options.local_only_properties_changed) return PersistLocalOnlyProperties(item);
  return SUCCESS;
}

// Replaces the whole set of property rows of an item. They are keyed by the textual id, not the
// stable id, and an item with no properties ends up with no rows. A failure part-way leaves the
// set incomplete, which the callers' savepoint is there to undo.
Status SqliteStoreImpl::PersistLocalOnlyProperties(const fenwel::ds::Item& item) {
  Status status =
      ExecuteTextStatement(item.id(), "DELETE FROM item_properties WHERE item_id = ?", db_.get());
  if (status != SUCCESS) return status;
  for (const fenwel::ds::LocalOnlyProperty& property : item.property()) {
    Statement insert = CreateUpdateStatement(
        db_.get(),
        "INSERT OR REPLACE INTO item_properties (item_id, key, value, value_type) VALUES (?,?,?,?)",
        "");
    if (insert.status() != SUCCESS) return insert.status();
    // The item's own texts, which outlive the statement's run.
    if (!insert.BindTextParamInPlace(item.id(), 1, "") ||
        !insert.BindTextParamInPlace(property.name(), 2, "")) {
      return insert.status();
    }
    int type = 0;
    bool bound = false;
    // The kind of value decides both how parameter 3 is bound and which number goes to
    // `value_type`; the two must agree, since ReadPropertyRow trusts the number. For example, a
    // true bool is stored as value 1 with type 1.
    if (property.has_bool_value()) {
      type = kPropertyBool;
      bound = insert.BindInt64Param(property.bool_value(), 3, "");
    } else if (property.has_int64_value()) {
      type = kPropertyInt64;
      bound = insert.BindInt64Param(property.int64_value(), 3, "");
    } else if (property.has_string_value()) {
      type = kPropertyString;
      bound = insert.BindTextParamInPlace(property.string_value(), 3, "");
    } else if (property.has_bytes_value()) {
      type = kPropertyBytes;
      bound = insert.BindBlobParamInPlace(property.bytes_value(), 3, "");
    } else {
      // A property with no value set cannot be stored and ends the write with INVALID_ARGUMENT.
      STORE_ASSERT(false, "PersistLocalOnlyProperties");
      return INVALID_ARGUMENT;
    }
    if (!bound || !insert.BindIntParam(type, 4, "")) return insert.status();
    insert.Execute("");
    if (insert.status() != SUCCESS) return insert.status();
  }
  return SUCCESS;
}

// Writes team space roots to `teamfenwels`, one row each. It opens no savepoint, so when a later
// row fails the earlier ones stand unless the caller undoes them; through PersistItem they are
// covered by its savepoint.
Status SqliteStoreImpl::PersistTeamFenwels(const OwnedItemList& fenwels) {
  // Cleared before the first write, so even a call that fails half-way leaves no cached entry
  // older than the table.
  team_fenwel_cache_->ClearMostRecentlyUsed();
  for (const auto& fenwel : fenwels) {
    if (!fenwel->has_team_fenwel_id())
      STORE_ASSERT(fenwel->has_team_fenwel_id(), "PersistTeamFenwels");
    if (!fenwel->has_team_fenwel_stable_id()) {
      STORE_ASSERT(fenwel->has_team_fenwel_stable_id(), "PersistTeamFenwels");
    }
    if (fenwel->property_size() <= 0)
      STORE_ASSERT(fenwel->property_size() > 0, "PersistTeamFenwels");
    Status status = PersistStableIdToItemIdMappingsInternal(
        {{fenwel->team_fenwel_stable_id(), fenwel->team_fenwel_id()}});
    if (status != SUCCESS) return status;
    // These properties are written to columns of their own and also stay inside the serialized
    // proto. An absent one is stored as false or 0, and an absent local title falls back to the
    // item's title.
    const auto* title = FindLocalProperty(kLocalTitleKey, *fenwel);
    const auto* active = FindLocalProperty(kTfActiveKey, *fenwel);
    const auto* change_id = FindLocalProperty(kTfChangeIdKey, *fenwel);
    const auto* cache_type = FindLocalProperty(kTfCacheTypeKey, *fenwel);
    const auto* last_used = FindLocalProperty(kTfLastUsedKey, *fenwel);
    int32_t cache_value =
        cache_type != nullptr ? static_cast<int32_t>(cache_type->int64_value()) : 0;
    // The number comes from a free-form integer property, so it is checked against the enum before
    // it goes into the column. An absent property counts as 0.
    if (!CachedCorpusType_IsValid(cache_value)) {
      STORE_ASSERT_TEXT(false, "CachedCorpusType_IsValid(cache_type)", "PersistTeamFenwels");
    }
    Statement insert = CreateUpdateStatement(
        db_.get(),
        "INSERT OR REPLACE INTO teamfenwels (stable_id, id, local_title, proto, active, "
        "largest_change_id, cache_type, last_used) VALUES (?,?,?,?,?,?,?,?)",
        "");
    if (insert.status() == SUCCESS && insert.BindInt64Param(fenwel->stable_id(), 1, "") &&
        insert.BindTextParam(fenwel->id(), 2, "") &&
        insert.BindTextParam(
            title != nullptr && title->has_string_value() ? title->string_value() : fenwel->title(),
            3, "") &&
        insert.BindBlobParam(fenwel->SerializeAsString(), 4, "") &&
        insert.BindInt64Param(active != nullptr && active->bool_value(), 5, "") &&
        insert.BindInt64Param(change_id != nullptr ? change_id->int64_value() : 0, 6, "") &&
        insert.BindIntParam(cache_value, 7, "") &&
        insert.BindInt64Param(last_used != nullptr ? last_used->int64_value() : 0, 8, "")) {
      insert.Execute("");
    }
    if (insert.status() != SUCCESS) {
      STORE_LOG(ERROR, "PersistTeamFenwels", "Error persisting team fenwel %s with status %s",
                fenwel->id().c_str(), Status_Name(insert.status()).c_str());
      return insert.status();
    }
  }
  return SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Local properties

std::unique_ptr<fenwel::ds::LocalOnlyProperty> SqliteStoreImpl::GetLocalProperty(
    const std::string& item_id, const std::string& key) {
  // Looks in `item_properties` first and then in the properties kept with a team space of that id.
  // A null result can mean that there is no such property, that the database is not open or that a
  // read failed; callers cannot tell these apart.
  if (!db_) return nullptr;
  Statement select = CreateSelectStatement(
      db_.get(), "SELECT key, value, value_type FROM item_properties WHERE item_id = ? AND key = ?",
      "");
  if (select.status() != SUCCESS || !select.BindTextParam(item_id, 1, "") ||
      !select.BindTextParam(key, 2, "")) {
    STORE_ASSERT(false, "GetLocalProperty");
    return nullptr;
  }
  StatusOr<RowIterator> rows = select.ExecuteSelect("");
  if (rows.HasError()) {
    STORE_LOG(ERROR, "GetLocalProperty", "Failed to get property for item %s: %s", item_id.c_str(),
              Status_Name(rows.status).c_str());
    return nullptr;
  }
  if (!rows.IsEmpty()) {
    auto property = std::make_unique<fenwel::ds::LocalOnlyProperty>();
    if (!ReadPropertyRow(*rows.value, property.get())) {
      STORE_ASSERT_TEXT(false, "false && \"Bad property type.\"", "GetLocalProperty");
      return nullptr;
    }
    return property;
  }
  select.Release();
  fenwel::ds::Item fenwel;
  // Team space properties have no rows in `item_properties`, so they are found by loading the team
  // space itself. A failure here gives the same null as an unknown key.
  if (GetTeamFenwelById(item_id, &fenwel) != SUCCESS) return nullptr;
  const fenwel::ds::LocalOnlyProperty* found = FindLocalProperty(key, fenwel);
  return found != nullptr ? std::make_unique<fenwel::ds::LocalOnlyProperty>(*found) : nullptr;
}

// Adds stored local properties to an item that came without them. Team space roots take another
// path because their properties are kept in `teamfenwels`.
Status SqliteStoreImpl::MergeLocalProperties(fenwel::ds::Item* item) {
  if (!db_) return StoreError();
  if (!IsTeamFenwelRootItem(*item)) return MergeLocalPropertiesInternal(item);
  bool is_local = false;
  Status status = IsLocalStableId(item->stable_id(), db_.get(), &is_local);
  if (status != SUCCESS) return status;
  // A team space marked local is looked up under its local id even if `item` already carries
  // another one.
  return MergeLocalPropertiesForTeamFenwelsInternal(
      is_local ? LocalIdFor(item->stable_id()) : item->id(), item);
}

// Combines the stored properties with those on the item; where both have a name, the item's value
// wins. The map also sorts by name, so the result has one property per name in a fixed order. On
// an error the item is left unchanged.
Status SqliteStoreImpl::MergeLocalPropertiesInternal(fenwel::ds::Item* item) {
  std::map<std::string, fenwel::ds::LocalOnlyProperty> merged;
  bool bad_type = false;
  // The rows of a stable id marked local are kept under its local id, the others under the
  // item's id; one statement picks the key and reads the rows.
  const std::string local_id = LocalIdFor(item->stable_id());
  Status status = SelectEach(
      db_.get(),
      "SELECT key, value, value_type FROM item_properties WHERE item_id = CASE WHEN EXISTS "
      "(SELECT 1 FROM local_stable_ids WHERE stable_id = ?1) THEN ?2 ELSE ?3 END",
      [&](Statement& s) {
        return s.BindInt64Param(item->stable_id(), 1, "") &&
               s.BindTextParamInPlace(local_id, 2, "") && s.BindTextParamInPlace(item->id(), 3, "");
      },
      [&](const Row& row) {
        fenwel::ds::LocalOnlyProperty property;
        if (!ReadPropertyRow(row, &property)) {
          // Stopping the iteration does not count as a failure of the select, so the flag is what
          // carries the bad row out of the lambda.
          bad_type = true;
          return false;
        }
        merged.emplace(property.name(), std::move(property));
        return true;
      });
  if (status != SUCCESS) return status;
  if (bad_type) {
    STORE_LOG(ERROR, "MergeLocalPropertiesInternal", "Unsupported property value type");
    STORE_ASSERT_TEXT(false, "false && \"The item should be validated upon insertion.\"",
                      "MergeLocalPropertiesInternal");
    return INVALID_ARGUMENT;
  }
  // The item's properties are copied into the map before they are cleared, and they overwrite
  // stored ones. If the store says pinned = true and the item says pinned = false, the merged item
  // has false.
  for (const auto& property : item->property()) merged[property.name()] = property;
  item->clear_property();
  for (auto& [name, property] : merged) {
    *item->add_property() = property;
    // The offline flags follow the merged pinned property, so they reflect the value that won. A
    // pinned property that is not a bool counts as false; with no such property the offline data
    // is not touched.
    if (name == kPinnedKey) {
      bool pinned = property.has_bool_value() && property.bool_value();
      item->mutable_offline_data()->set_pinned(pinned);
      item->mutable_offline_data()->set_offline_flag(pinned);
    }
  }
  return SUCCESS;
}

Status SqliteStoreImpl::MergeLocalPropertiesForTeamFenwelsInternal(const std::string& row_key,
                                                                   fenwel::ds::Item* item) {
  auto response = GetTeamFenwelsByIds({row_key}, db_.get());
  Status status = static_cast<Status>(response->status());
  // Partial results are accepted because an absent row shows up as an empty response, which is
  // handled next and leaves the item as it was.
  if (status != SUCCESS && status != PARTIAL_RESULTS) return status;
  if (response->item_size() == 0) return SUCCESS;
  if (response->item_size() != 1) {
    STORE_ASSERT(response->item_size() == 1, "MergeLocalPropertiesForTeamFenwelsInternal");
  }
  std::map<std::string, fenwel::ds::LocalOnlyProperty> merged;
  for (const auto& property : response->item(0).property())
    merged.emplace(property.name(), property);
  // The same precedence as in MergeLocalPropertiesInternal: the item's values replace the stored
  // ones of the same name.
  for (const auto& property : item->property()) merged[property.name()] = property;
  item->clear_property();
  for (auto& entry : merged) *item->add_property() = entry.second;
  return SUCCESS;
}

// Finds items that have an offline or pinned property but no row in `items`. The outer join keeps
// property rows without a partner, and the IS NULL test then picks exactly those.
void SqliteStoreImpl::GetMissingPinnedItemIds(
    std::function<void(Status, std::set<std::string>)> done) {
  std::set<std::string> ids;
  if (!db_) {
    done(StoreError(), std::move(ids));
    return;
  }
  Status status = SelectEach(
      db_.get(),
      "SELECT item_id FROM item_properties LEFT OUTER JOIN items ON item_properties.item_id = "
      "items.id WHERE items.id IS NULL AND (key = ? OR key = ?)",
      [](Statement& s) {
        return s.BindTextParam(kOfflineStatusKey, 1, "") && s.BindTextParam(kPinnedKey, 2, "");
      },
      [&](const Row& row) {
        // An item with both keys yields two rows; the set reports it once.
        ids.insert(row.ColumnString(0));
        return true;
      });
  if (status != SUCCESS) {
    // The ids gathered before a failed read are dropped, and the general store error is reported
    // in place of the select's own status.
    done(StoreError(), {});
    return;
  }
  done(SUCCESS, std::move(ids));
}

void SqliteStoreImpl::DeleteLocalItemProperties(const std::string& item_id, StatusCallback done) {
  done(db_ ? ExecuteTextStatement(item_id, "DELETE FROM item_properties WHERE item_id = ?",
                                  db_.get())
           : StoreError());
}

// ---------------------------------------------------------------------------------------------
// Deletion

ItemList SqliteStoreImpl::GetItemsByStableIds(const StableIdSet& stable_ids) {
  ItemList items;
  for (int64_t stable_id : stable_ids) {
    fenwel::ds::Item item;
    // Ids that are missing or cannot be read are left out, so the list can be shorter than the
    // set. `db_` must be open; it is not checked here.
    if (GetItemByStableIdInternal(stable_id, db_.get(), &item) == SUCCESS) {
      items.push_back(std::move(item));
    }
  }
  return items;
}

// Deletes in one of three ways: a team space loses its row in `teamfenwels`, a tombstone request
// keeps the item's row and flags it, and a plain delete moves the item to `deleted_items`. The
// response carries the ids as far as they were resolved, also on failure.
fenwel::ds::MutateItemResponse SqliteStoreImpl::DeleteItem(const MutateItemRequest& request) {
  if (!(request.has_id() || request.has_stable_id())) {
    STORE_ASSERT(request.has_id() || request.has_stable_id(), "DeleteItem");
  }
  fenwel::ds::MutateItemResponse response;
  if (request.has_id()) response.set_item_id(request.id());
  // Sets the status and returns a copy of the response, so ids filled in before a call to `finish`
  // are included in it.
  auto finish = [&response](Status status) {
    response.set_status(static_cast<fenwel::ds::ResultStatus>(status));
    return response;
  };
  if (!db_) return finish(StoreError());
  int64_t stable_id = request.stable_id();
  if (!request.has_stable_id() &&
      GetStableIdByItemIdInternal(request.id(), db_.get(), &stable_id) != SUCCESS) {
    return finish(StoreError());
  }
  response.set_stable_id(stable_id);
  // Stable id 0 means that the textual id has no mapping, so there is nothing to delete.
  if (stable_id == 0) return finish(UNAVAILABLE_RESOURCE);
  if (request.is_team_fenwel()) {
    response.set_is_team_fenwel(true);
    Status status =
        ExecuteTextStatement(request.id(), "DELETE FROM teamfenwels WHERE id = ?", db_.get());
    if (status != SUCCESS) {
      STORE_LOG(ERROR, "DeleteTeamFenwel", "Error deleting team fenwel %s with status %s",
                request.id().c_str(), Status_Name(status).c_str());
    }
    // The cache is cleared whether or not the delete worked, so the next read goes back to the
    // table.
    team_fenwel_cache_->ClearMostRecentlyUsed();
    return finish(status);
  }
  int64_t count = -1;
  Status status = SelectEach(
      db_.get(), "SELECT COUNT(*) FROM items WHERE stable_id = ?",
      [&](Statement& s) { return s.BindInt64Param(stable_id, 1, ""); },
      [&](const Row& row) {
        count = row.ColumnInt64(0);
        return false;
      });
  // A stable id can outlive its item, because deleting does not remove the mapping. The count
  // tells such an id from a stored item, and a failed count is answered in the same way.
  if (status != SUCCESS || count != 1) return finish(UNAVAILABLE_RESOURCE);
  fenwel::ds::Item item;
  status = GetItemByStableIdInternal(stable_id, db_.get(), &item);
  if (status != SUCCESS) return finish(status);
  // The stored item's id replaces the one from the request, which may have held only a stable id.
  response.set_item_id(item.id());
  // A tombstone stays in `items` with its links and properties written again.
  // CheckLocalFileNameExists skips tombstones, so the title becomes free for other items.
  if (request.is_tombstone()) {
    item.set_is_tombstone(true);
    PersistItemOptions options;
    options.parents_changed = options.local_only_properties_changed = true;
    options.local_title_changed = true;
    return finish(InSavepoint(db_.get(), [&] { return PersistLocalItem(item, options); }));
  }
  if (!item.has_id()) STORE_ASSERT(item.has_id(), "DeleteItemInternal");
  if (!item.has_stable_id()) STORE_ASSERT(item.has_stable_id(), "DeleteItemInternal");
  // The item moves from `items` to `deleted_items` in one step.
  return finish(InSavepoint(db_.get(), [&] {
    // Links are keyed by stable id, properties and the item row by textual id. The first failing
    // step skips the rest, and its status is returned to the savepoint.
    Status step = ExecuteInt64Statement(
        item.stable_id(), "DELETE FROM stable_parents WHERE item_stable_id = ?", db_.get());
    if (step == SUCCESS) {
      step = ExecuteTextStatement(item.id(), "DELETE FROM item_properties WHERE item_id = ?",
                                  db_.get());
    }
    if (step == SUCCESS) {
      step = ExecuteTextStatement(item.id(), "DELETE FROM items WHERE id = ?", db_.get());
    }
    if (step != SUCCESS) return step;
    // The full item is kept so that TakePermanentlyDeletedItems can hand it out later. The stable
    // id is the key, so deleting the same item again replaces the earlier copy.
    Statement insert = CreateUpdateStatement(
        db_.get(), "INSERT OR REPLACE INTO deleted_items (stable_id, proto) VALUES (?,?)", "");
    if (insert.status() == SUCCESS && insert.BindInt64Param(item.stable_id(), 1, "") &&
        insert.BindBlobParam(item.SerializeAsString(), 2, "")) {
      insert.Execute("");
    }
    return insert.status();
  }));
}

// Hands the deleted items to the caller and empties the table. The items are read and parsed
// completely before anything is removed.
void SqliteStoreImpl::TakePermanentlyDeletedItems(OwnedItemsCallback done) {
  if (!db_) {
    done(StoreError(), {});
    return;
  }
  OwnedItemList items;
  bool unreadable = false;
  Status status =
      SelectEach(db_.get(), "SELECT proto FROM deleted_items", NoBind, [&](const Row& row) {
        auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 0);
        if (!item || !AreContentEntriesValid(*item)) {
          unreadable = true;
          return false;
        }
        items.push_back(std::move(item));
        return true;
      });
  // One unreadable row fails the call before the DELETE, so the table is left as it was and
  // nothing is dropped without having been reported.
  if (status != SUCCESS || unreadable) {
    done(status != SUCCESS ? status : StoreError(), {});
    return;
  }
  status = db_->ExecuteQuery("DELETE FROM deleted_items", "");
  // If the table could not be emptied, the items are withheld, since the same rows would be handed
  // out again by a later call.
  if (status != SUCCESS) {
    done(status, {});
    return;
  }
  done(SUCCESS, std::move(items));
}

// Removes the unsubscribed items of the given team spaces and the queries tied to them, while the
// items in `keep` survive. With `report_removed_items` the removed items go to `done`; without it
// the team spaces' sync properties are reset instead.
void SqliteStoreImpl::ResetTeamFenwels(const TeamFenwelIdSet& team_fenwel_ids,
                                       bool report_removed_items, const StableIdSet& keep,
                                       OwnedItemsCallback done) {
  team_fenwel_cache_->ClearMostRecentlyUsed();
  if (!db_) {
    done(StoreError(), {});
    return;
  }
  OwnedItemList removed;
  Status result = SUCCESS;
  // The removal and the kept items written back are one step: a death between them must not
  // lose an item the caller asked to keep.
  Status status = InSavepoint(db_.get(), [&] {
    removed.clear();
    for (const std::string& id : team_fenwel_ids) {
      Status step = ExecuteTextStatement(
          id,
          "DELETE FROM queries WHERE hash IN  (SELECT query_hash FROM teamfenwel_query WHERE "
          "team_fenwel_id = ?)",
          db_.get());
      if (!IsSuccessStatus(step)) return step;
    }
    // An empty set must leave here: `placeholders` would be empty, and calling back() on an empty
    // string is undefined.
    if (team_fenwel_ids.empty()) return SUCCESS;
    // The kept items have to be loaded before the delete below, which makes no exception for them;
    // they are written back afterwards.
    ItemList kept = GetItemsByStableIds(keep);
    std::string placeholders;
    for (size_t i = 0; i < team_fenwel_ids.size(); ++i) placeholders += "?,";
    // The last comma becomes the closing bracket of the IN list: two ids give "?,?," and then
    // "?,?)". The statements below therefore open the bracket and do not close it.
    placeholders.back() = ')';
    auto bind_ids = [&](Statement& s) {
      int index = 0;
      for (const std::string& id : team_fenwel_ids) {
        if (!s.BindTextParam(id, ++index, "")) return false;
      }
      return true;
    };
    if (report_removed_items) {
      Status step = SelectEach(
          db_.get(),
          "SELECT proto FROM items WHERE subscribed = 0 AND team_fenwel_id IN(" + placeholders,
          bind_ids, [&](const Row& row) {
            auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 0);
            if (!item || !AreContentEntriesValid(*item)) {
              // The row goes with the others below; only the report lacks it.
              STORE_LOG(ERROR, "ResetTeamFenwels", "Skipping an unreadable team fenwel item");
              return true;
            }
            // Kept items match the select as well, but they are coming back, so they are not
            // reported as removed.
            if (keep.count(item->stable_id()) == 0) removed.push_back(std::move(item));
            return true;
          });
      if (step != SUCCESS) {
        // On a failure nothing has been removed for good, so the list is emptied and the caller is
        // not told of removals that did not happen.
        removed.clear();
        return step;
      }
    }
    Statement remove = CreateUpdateStatement(
        db_.get(), "DELETE FROM items WHERE subscribed = 0 AND team_fenwel_id IN (" + placeholders,
        "");
    if (remove.status() == SUCCESS && bind_ids(remove))
      remove.Execute("Deleting team fenwel items.");
    if (remove.status() != SUCCESS) {
      removed.clear();
      return remove.status();
    }
    remove.Release();
    // All three options are set so that links and properties are written again along with the item
    // row.
    PersistItemOptions options;
    options.parents_changed = options.local_only_properties_changed = true;
    options.local_title_changed = true;
    for (const fenwel::ds::Item& item : kept) {
      Status step = PersistLocalItem(item, options);
      if (!IsSuccessStatus(step)) {
        removed.clear();
        return step;
      }
    }
    if (!report_removed_items) {
      std::vector<fenwel::ds::LocalOnlyProperty> properties(3);
      properties[0].set_name(kTfActiveKey);
      properties[0].set_bool_value(false);
      properties[1].set_name(kTfChangeIdKey);
      properties[1].set_int64_value(0);
      properties[2].set_name(kTfCacheTypeKey);
      properties[2].set_int64_value(0);
      // The callback writes to a local variable by reference, so it has to run before this method
      // returns. Its status does not end the savepoint with an error; it reaches the caller
      // through `result` once the rest has succeeded.
      UpdateTeamFenwelProperties(team_fenwel_ids, properties, [&result](Status s) { result = s; });
    }
    return SUCCESS;
  });
  done(status != SUCCESS ? status : result, std::move(removed));
}

// ---------------------------------------------------------------------------------------------
// Operation queue and corpus size

void SqliteStoreImpl::LoadOperationQueue(std::function<void(Status, OperationList)> done) {
  OperationList operations;
  if (!db_) {
    done(StoreError(), std::move(operations));
    return;
  }
  bool unreadable = false;
  Status status =
      SelectEach(db_.get(), "SELECT * FROM operations ORDER BY id", NoBind, [&](const Row& row) {
        // The select takes all columns, so this relies on `proto` being the second column of
        // `operations`. Sorting by id returns the queue in id order.
        auto operation = ParseProtoStringFromColumn<Operation>(row, 1);
        if (!operation) {
          unreadable = true;
          return false;
        }
        operations.push_back(std::move(operation));
        return true;
      });
  // A failed select drops what was read. An unreadable row is different: the operations before it
  // are still passed on, together with a store state error.
  if (status != SUCCESS) operations.clear();
  done(status != SUCCESS ? status : unreadable ? kStoreStateError : SUCCESS, std::move(operations));
}

// Saving an operation whose id is already in the queue replaces the stored one, so this serves for
// both adding and updating. `operation` must not be null.
Status SqliteStoreImpl::PersistOperation(std::unique_ptr<Operation> operation) {
  if (!db_) return StoreError();
  Statement insert = CreateUpdateStatement(
      db_.get(), "INSERT OR REPLACE INTO operations (id, proto) VALUES (?,?)", "");
  if (insert.status() == SUCCESS && insert.BindInt64Param(operation->id(), 1, "") &&
      insert.BindBlobParam(operation->SerializeAsString(), 2, "")) {
    insert.Execute("");
  }
  return insert.status();
}

Status SqliteStoreImpl::DeleteOperation(int64_t operation_id) {
  if (!db_) return StoreError();
  return ExecuteInt64Statement(operation_id, "DELETE FROM operations WHERE id = ?", db_.get());
}

// Counts the rows of `items` without a filter, so trashed items and tombstones are included, while
// team space roots, which live in `teamfenwels`, are not.
void SqliteStoreImpl::GetLocalCorpusSize(Int64Callback done) {
  if (!db_) {
    done(StoreError(), 0);
    return;
  }
  int64_t count = 0;
  Status status = SelectEach(db_.get(), "SELECT COUNT(*) FROM items", NoBind, [&](const Row& row) {
    count = row.ColumnInt(0);
    return false;
  });
  done(status, status == SUCCESS ? count : 0);
}

// ---------------------------------------------------------------------------------------------
// Local titles

Status SqliteStoreImpl::CheckLocalFileNameExists(int64_t own_stable_id,
                                                 const std::string& local_title,
                                                 const std::vector<int64_t>& parent_stable_ids,
                                                 bool* exists) {
  // Without local title upkeep PersistLocalItem does not fill the `local_title` column, so a
  // search could not give a meaningful answer. `*exists` is not set on this path or when the
  // database is closed.
  if (!maintain_local_titles()) return UNSUPPORTED;
  if (!db_) return StoreError();
  const int64_t hash = static_cast<int64_t>(LocalTitleHash(local_title));
  *exists = false;
  for (int64_t parent : parent_stable_ids) {
    // The hash narrows the search to a few links of this parent, and the comparison with
    // `local_title` then rules out titles that merely share the hash. The item itself is excluded,
    // so keeping its own name is no clash, and trashed items and tombstones do not hold a name.
    Statement select = CreateSelectStatement(
        db_.get(),
        "SELECT COUNT(*) FROM items WHERE stable_id IN (  SELECT item_stable_id FROM "
        "stable_parents   WHERE parent_stable_id = ? AND local_title_hash = ?         AND "
        "item_stable_id != ?) AND local_title = ? AND trashed = 0 AND is_tombstone = 0",
        "");
    if (select.status() != SUCCESS || !select.BindInt64Param(parent, 1, "") ||
        !select.BindInt64Param(hash, 2, "") || !select.BindInt64Param(own_stable_id, 3, "") ||
        !select.BindTextParam(local_title, 4, "")) {
      return select.status();
    }
    StatusOr<RowIterator> rows = select.ExecuteSelect("");
    if (rows.HasError()) return rows.status;
    // COUNT(*) yields a row even when nothing matches, so an empty result is an error and not a
    // free name.
    if (rows.IsEmpty()) return StoreError();
    int32_t file_name_count = (*rows.value).ColumnInt(0);
    if (file_name_count > 1) STORE_ASSERT(file_name_count <= 1, "CheckLocalFileNameExists");
    // A name held twice is still taken.
    if (file_name_count >= 1) {
      *exists = true;
      return SUCCESS;
    }
  }
  return SUCCESS;
}

// Joins the two tables in memory: the first pass maps each item to its parents, the second reads
// each title once and files it under those parents. `out` is added to and not cleared, and after a
// failed second pass it may be partly filled.
Status SqliteStoreImpl::GetAllLocalTitlesByParent(LocalTitlesByParent* out) {
  if (!db_) return StoreError();
  std::unordered_map<int64_t, std::vector<int64_t>> parents;
  Status status =
      SelectEach(db_.get(), "SELECT item_stable_id, parent_stable_id FROM stable_parents", NoBind,
                 [&](const Row& row) {
                   parents[row.ColumnInt64(0)].push_back(row.ColumnInt64(1));
                   return true;
                 });
  if (status != SUCCESS) return status;
  status = SelectEach(db_.get(), "SELECT stable_id, local_title FROM items", NoBind,
                      [&](const Row& row) {
                        auto found = parents.find(row.ColumnInt64(0));
                        // An item without parent links belongs to no folder, so its title is left
                        // out.
                        if (found == parents.end()) return true;
                        std::string title = row.ColumnString(1);
                        // An item with two parents has its title entered under both. Trashed items
                        // and tombstones are included here, unlike in CheckLocalFileNameExists.
                        for (int64_t parent : found->second) (*out)[parent].insert(title);
                        return true;
                      });
  return status;
}

}  // namespace brannic
