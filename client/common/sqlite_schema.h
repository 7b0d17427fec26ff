// The local store's on-disk layout: the statements that create the twelve tables of the main
// database (some depending on the schema group), the seven indexes with the groups they serve,
// and the names of the files kept beside the database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/sqlite_api.h"

namespace brannic {

constexpr int32_t kSchemaVersion = 94;
constexpr int32_t kSchemaGroupIos = 2;
constexpr int32_t kSchemaGroupFs = 4;

constexpr char kLocalCounterSuffix[] = "_local_counter";
constexpr char kCorruptionMarkerSuffix[] = "_is_corrupted";
constexpr char kLocalCounterTableSql[] =
    "CREATE TABLE IF NOT EXISTS properties (property TEXT PRIMARY KEY NOT NULL, value BLOB)";

struct IndexDefinition {
  const char* name;
  const char* create_sql;
  int32_t groups;  // bit set of schema groups
};

// The indexes in creation order.
FILESYNC_EXPORT const std::vector<IndexDefinition>& Indexes();

FILESYNC_EXPORT std::string ItemsTableSql(int32_t schema_group);
FILESYNC_EXPORT std::string StableParentsTableSql(int32_t schema_group);
// Empty for a group with neither the IOS nor the FS bit.
FILESYNC_EXPORT std::string ItemPropertiesTableSql(int32_t schema_group);
// The twelve tables in creation order.
FILESYNC_EXPORT std::vector<std::string> TableStatements(int32_t schema_group);

// Runs the table statements in order; the first failure ends it.
FILESYNC_EXPORT Status CreateTables(SqliteDatabase* db, int32_t schema_group);
// Creates the indexes of the group, in order; the first failure ends it.
FILESYNC_EXPORT Status CreateIndexes(SqliteDatabase* db, int32_t schema_group);
// Drops the indexes of the group except stable_ids_cloud_id_idx.
FILESYNC_EXPORT Status DropIndexes(SqliteDatabase* db, int32_t schema_group);

}  // namespace brannic
