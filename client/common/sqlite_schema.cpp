#include "client/common/sqlite_schema.h"

namespace brannic {

const std::vector<IndexDefinition>& Indexes() {
  static const std::vector<IndexDefinition> kIndexes = {
      {"viewed_date_idx",
       "CREATE INDEX IF NOT EXISTS viewed_date_idx ON items (viewed_by_me_date desc, id asc, "
       "trashed, mime_type)",
       kSchemaGroupIos},
      {"trashed_tombstone_idx",
       "CREATE INDEX IF NOT EXISTS trashed_tombstone_idx ON items (id asc, trashed, is_tombstone)",
       kSchemaGroupFs},
      {"item_id_idx", "CREATE INDEX IF NOT EXISTS item_id_idx ON item_properties (item_id asc)",
       kSchemaGroupFs},
      {"simple_stable_parent_idx",
       "CREATE INDEX IF NOT EXISTS simple_stable_parent_idx ON stable_parents (parent_stable_id "
       "asc, item_stable_id asc, local_title_hash)",
       kSchemaGroupFs},
      {"local_title_tf_index",
       "CREATE INDEX IF NOT EXISTS local_title_tf_index ON teamfenwels (local_title asc)",
       kSchemaGroupFs},
      {"teamfenwel_query_idx",
       "CREATE INDEX IF NOT EXISTS teamfenwel_query_idx ON teamfenwel_query (team_fenwel_id)",
       kSchemaGroupIos | kSchemaGroupFs},
      {"stable_ids_cloud_id_idx",
       "CREATE INDEX IF NOT EXISTS stable_ids_cloud_id_idx ON stable_ids (cloud_id)",
       kSchemaGroupIos | kSchemaGroupFs},
  };
  return kIndexes;
}

std::string ItemsTableSql(int32_t schema_group) {
  std::string sql =
      "CREATE TABLE IF NOT EXISTS items (stable_id INTEGER PRIMARY KEY NOT NULL, id TEXT UNIQUE "
      "NOT NULL, proto BLOB, trashed BOOLEAN NOT NULL, starred BOOLEAN NOT NULL, is_owner BOOLEAN "
      "NOT NULL, mime_type TEXT NOT NULL COLLATE NOCASE, is_folder BOOLEAN NOT NULL, title TEXT "
      "NOT NULL, explicitly_trashed BOOLEAN NOT NULL, hidden BOOLEAN NOT NULL, created_date "
      "INTEGER, modified_date INTEGER, modified_by_me_date INTEGER, shared_with_me_date INTEGER, "
      "viewed_by_me_date INTEGER, quota_bytes INTEGER NOT NULL, recency_date INTEGER,  "
      "fenwel_space BOOLEAN NOT NULL, app_data_folder_space BOOLEAN NOT NULL, glimra_space "
      "BOOLEAN NOT NULL, android_backup_space BOOLEAN NOT NULL, is_tombstone BOOLEAN NOT NULL, "
      "machine_root_folder BOOLEAN NOT NULL, arbitrary_sync_folder BOOLEAN NOT NULL, subscribed "
      "BOOLEAN NOT NULL,";
  if (schema_group & kSchemaGroupFs) sql += " local_title TEXT,";
  sql += " team_fenwel_id TEXT,";
  sql.back() = ')';
  return sql;
}

std::string StableParentsTableSql(int32_t schema_group) {
  std::string sql =
      "CREATE TABLE IF NOT EXISTS stable_parents (item_stable_id INTEGER NOT NULL, "
      "parent_stable_id INTEGER NOT NULL,";
  if (schema_group & kSchemaGroupFs) sql += "local_title_hash INTEGER NOT NULL,";
  sql += " PRIMARY KEY(item_stable_id, parent_stable_id))";
  return sql;
}

std::string ItemPropertiesTableSql(int32_t schema_group) {
  std::string head =
      "CREATE TABLE IF NOT EXISTS item_properties (item_id TEXT NOT NULL, key TEXT NOT NULL, "
      "value BLOB NOT NULL, value_type INTEGER NOT NULL,";
  if (schema_group & kSchemaGroupIos) return head + "PRIMARY KEY(key, item_id))";
  if (schema_group & kSchemaGroupFs) return head + "PRIMARY KEY(item_id, key))";
  return std::string();
}

std::vector<std::string> TableStatements(int32_t schema_group) {
  return {
      ItemsTableSql(schema_group),
      StableParentsTableSql(schema_group),
      "CREATE TABLE IF NOT EXISTS queries (hash INTEGER PRIMARY KEY, proto BLOB, complete "
      "BOOLEAN, size INTEGER)",
      "CREATE TABLE IF NOT EXISTS teamfenwels(stable_id INTEGER PRIMARY KEY NOT NULL, id TEXT "
      "UNIQUE NOT NULL, local_title TEXT NOT NULL, proto BLOB, active BOOLEAN NOT NULL, "
      "largest_change_id INTEGER NOT NULL, cache_type INTEGER NOT NULL, last_used INTEGER NOT "
      "NULL)",
      "CREATE TABLE IF NOT EXISTS teamfenwel_query(team_fenwel_id TEXT NOT NULL,query_hash "
      "INTEGER NOT NULL,FOREIGN KEY(query_hash) REFERENCES queries(hash) ON DELETE CASCADE)",
      "CREATE TABLE IF NOT EXISTS operations (id INTEGER PRIMARY KEY NOT NULL, proto BLOB)",
      "CREATE TABLE IF NOT EXISTS properties (property TEXT PRIMARY KEY NOT NULL, value BLOB)",
      ItemPropertiesTableSql(schema_group),
      "CREATE TABLE IF NOT EXISTS deleted_items (stable_id INTEGER PRIMARY KEY NOT NULL, proto "
      "BLOB)",
      "CREATE TABLE IF NOT EXISTS prefetched_cloud_ids (prefetched_cloud_id TEXT PRIMARY KEY NOT "
      "NULL)",
      "CREATE TABLE IF NOT EXISTS stable_ids (stable_id INTEGER PRIMARY KEY NOT NULL, cloud_id "
      "TEXT)",
      "CREATE TABLE IF NOT EXISTS local_stable_ids (stable_id INTEGER PRIMARY KEY NOT NULL)",
  };
}

Status CreateTables(SqliteDatabase* db, int32_t schema_group) {
  for (std::string& sql : TableStatements(schema_group)) {
    Status status = db->ExecuteQuery(std::move(sql), "");
    if (status != SUCCESS) return status;
  }
  return SUCCESS;
}

Status CreateIndexes(SqliteDatabase* db, int32_t schema_group) {
  for (const IndexDefinition& index : Indexes()) {
    if ((index.groups & schema_group) == 0) continue;
    Status status = db->ExecuteQuery(index.create_sql, "");
    if (status != SUCCESS) return status;
  }
  return SUCCESS;
}

Status DropIndexes(SqliteDatabase* db, int32_t schema_group) {
  for (const IndexDefinition& index : Indexes()) {
    if ((index.groups & schema_group) == 0) continue;
    if (std::string(index.name) == "stable_ids_cloud_id_idx") continue;
    Status status = db->ExecuteQuery(std::string("DROP INDEX IF EXISTS ") + index.name, "");
    if (status != SUCCESS && status != PARTIAL_RESULTS) return status;
  }
  return SUCCESS;
}

}  // namespace brannic
