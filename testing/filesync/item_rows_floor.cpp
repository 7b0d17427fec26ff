/*
 * Writes an item through ten prepared SQLite statements, without comparing it to the row already
 * stored. The constructor prepares them into `statements_`; Write binds values by position and
 * runs each statement through Step, which leaves it reset for the next use. Only their order ties
 * the enum, the SQL texts and the bind numbers together, so they must change together.
 */
#include "testing/filesync/item_rows_floor.h"

#include "client/common/item_util.h"

namespace brannic::testing {
namespace {

// Indexes into `statements_`, in the order of `texts` in the constructor: kBegin is 0, kProperty
// is 9.
enum { kBegin, kRelease, kById, kByStableId, kMap, kItem, kUnlink, kLink, kClear, kProperty };

constexpr char kItemColumns[] =
    "INSERT OR REPLACE INTO items (id, stable_id, proto, trashed, starred, is_owner, mime_type, "
    "is_folder, title, explicitly_trashed, hidden, created_date, modified_date, "
    "modified_by_me_date, shared_with_me_date, viewed_by_me_date, quota_bytes, recency_date, "
    "fenwel_space, app_data_folder_space, glimra_space, android_backup_space, is_tombstone, "
    "machine_root_folder, arbitrary_sync_folder, subscribed, ";

}  // namespace

ItemRowsFloor::ItemRowsFloor(sqlite3* db, bool with_local_title)
    : with_local_title_(with_local_title) {
  // Completes the 26 columns above to 27, or 28 with the local title. Parameters 1 to 9 mean the
  // same in both forms, so Write only adds number 10 for local_title.
  const std::string item_insert =
      std::string(kItemColumns) +
      (with_local_title
           ? "local_title, team_fenwel_id) VALUES (?,?,?,0,0,1,?,?,?,0,0,?,?,0,0,0,?,0,1,0,0,0,0,0,"
             "0,0,?,NULL)"
           : "team_fenwel_id) VALUES (?,?,?,0,0,1,?,?,?,0,0,?,?,0,0,0,?,0,1,0,0,0,0,0,0,0,NULL)");
  const std::string texts[] = {
      "SAVEPOINT floor_item",
      "RELEASE SAVEPOINT floor_item",
      "SELECT stable_id FROM stable_ids WHERE cloud_id = ?",
      "SELECT cloud_id FROM stable_ids WHERE stable_id = ?",
      "INSERT OR REPLACE INTO stable_ids (stable_id, cloud_id) VALUES (?,?)",
      item_insert,
      "DELETE FROM stable_parents WHERE item_stable_id = ?",
      "INSERT OR REPLACE INTO stable_parents (item_stable_id, parent_stable_id, local_title_hash) "
      "VALUES (?,?,?)",
      "DELETE FROM item_properties WHERE item_id = ?",
      "INSERT OR REPLACE INTO item_properties (item_id, key, value, value_type) VALUES (?,?,?,?)"};
  for (const std::string& text : texts) {
    sqlite3_stmt* statement = nullptr;
    // After a failure nothing more is prepared, but a null is still pushed to keep the indexes
    // right: if kItem fails, entries 5 to 9 are null.
    ok_ = ok_ && sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr) == SQLITE_OK;
    statements_.push_back(statement);
  }
}

ItemRowsFloor::~ItemRowsFloor() {
  // Finalizing a null does nothing. The connection is not closed here and must still be open.
  for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
}

bool ItemRowsFloor::Step(int which, bool* found) {
  sqlite3_stmt* statement = statements_[which];
  int result = sqlite3_step(statement);
  // Only the first step can tell whether there was a row; the loop then drains the rest to reach
  // SQLITE_DONE.
  if (found != nullptr) *found = result == SQLITE_ROW;
  while (result == SQLITE_ROW) result = sqlite3_step(statement);
  // Needed before the statement can be bound again. Bound values survive a reset, so Write must
  // bind every parameter anew.
  sqlite3_reset(statement);
  return result == SQLITE_DONE;
}

// SQLITE_STATIC makes no copy: `text` must live, unchanged, until the statement has run, so don't
// pass a temporary.
void ItemRowsFloor::BindText(int which, int index, const std::string& text) {
  sqlite3_bind_text(statements_[which], index, text.data(), static_cast<int>(text.size()),
                    SQLITE_STATIC);
}

bool ItemRowsFloor::Write(const fenwel::ds::Item& item, const std::string& bytes) {
  if (!ok_) return false;
  bool done = Step(kBegin);
  BindText(kById, 1, item.id());
  bool mapped = false;
  done &= Step(kById, &mapped);
  sqlite3_bind_int64(statements_[kByStableId], 1, item.stable_id());
  // The row found here is dropped; `mapped` comes from the lookup by cloud id alone.
  done &= Step(kByStableId);
  // As in the store: a local id carries its stable id, and a mapping once made is kept.
  if (!mapped && item.id().rfind(kLocalIdPrefix, 0) != 0) {
    sqlite3_bind_int64(statements_[kMap], 1, item.stable_id());
    BindText(kMap, 2, item.id());
    done &= Step(kMap);
  }
  sqlite3_stmt* insert = statements_[kItem];
  BindText(kItem, 1, item.id());
  sqlite3_bind_int64(insert, 2, item.stable_id());
  sqlite3_bind_blob(insert, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
  BindText(kItem, 4, item.mime_type());
  sqlite3_bind_int(insert, 5, item.mime_type() == kFolderMimeType);
  BindText(kItem, 6, item.title());
  sqlite3_bind_int64(insert, 7, item.create_date_millis());
  sqlite3_bind_int64(insert, 8, item.modified_date_millis());
  sqlite3_bind_int64(insert, 9, item.quota_bytes_used());
  if (with_local_title_) BindText(kItem, 10, item.title());
  done &= Step(kItem);
  // Old links go first: an item moved from parent 5 to parent 6 keeps only 6.
  sqlite3_bind_int64(statements_[kUnlink], 1, item.stable_id());
  done &= Step(kUnlink);
  for (int64_t parent : item.parent_stable_id()) {
    sqlite3_bind_int64(statements_[kLink], 1, item.stable_id());
    sqlite3_bind_int64(statements_[kLink], 2, parent);
    sqlite3_bind_int64(statements_[kLink], 3, item.stable_id() * 31);
    done &= Step(kLink);
  }
  BindText(kClear, 1, item.id());
  done &= Step(kClear);
  for (const fenwel::ds::LocalOnlyProperty& property : item.property()) {
    BindText(kProperty, 1, item.id());
    BindText(kProperty, 2, property.name());
    if (property.has_string_value()) {
      BindText(kProperty, 3, property.string_value());
    } else {
      sqlite3_bind_int64(statements_[kProperty], 3, property.bool_value());
    }
    // The type must match the branch above: 3 for a string, 1 for a bool stored as 0 or 1.
    sqlite3_bind_int(statements_[kProperty], 4, property.has_string_value() ? 3 : 1);
    done &= Step(kProperty);
  }
  // The release comes first because `done &&` would skip it after a failed step and leave the
  // savepoint open. Steps that worked are kept even when the result is false.
  return Step(kRelease) && done;
}

}  // namespace brannic::testing
