#include "client/common/sqlite_schema_migration.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/sqlite_schema.h"
#include "client/common/sqlite_util.h"
#include "client/proto/item.pb.h"
#include "client/proto/operation.pb.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/sqlite_schema_migration";
constexpr char kContentEntry[] = "content-entry";
constexpr char kWriteOperationSql[] = "INSERT OR REPLACE INTO operations (id, proto) VALUES (?,?)";
constexpr char kWritePropertySql[] =
    "INSERT OR REPLACE INTO properties (property, value) VALUES (?,?)";
constexpr char kStableIdByCloudIdSql[] = "SELECT stable_id from stable_ids WHERE cloud_id = ?";

Status Run(SqliteDatabase* db, const char* sql) { return db->ExecuteQuery(sql, ""); }

// Runs a bound update; the first failing bind or the step decides.
template <typename Bind>
Status RunUpdate(SqliteDatabase* db, const char* sql, Bind bind) {
  Statement statement = CreateUpdateStatement(db, sql, "");
  if (statement.status() == SUCCESS && bind(statement)) statement.Execute("");
  return statement.status();
}

// Runs a bound select and hands each row to `on_row`.
template <typename Bind, typename OnRow>
Status ForEachRow(SqliteDatabase* db, const char* sql, Bind bind, OnRow on_row) {
  Statement statement = CreateSelectStatement(db, sql, "");
  if (statement.status() != SUCCESS) return statement.status();
  if (!bind(statement)) return statement.status();
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  if (rows.HasError()) return rows.status;
  for (RowIterator row = rows.value; row != RowIterator(); ++row) {
    Status status = on_row(*row);
    if (status != SUCCESS) return status;
  }
  return statement.status();
}

bool NoBind(Statement&) { return true; }

Status ReadOperations(SqliteDatabase* db, std::vector<brannic::Operation>* out) {
  return ForEachRow(db, "SELECT proto FROM operations", NoBind, [out](const Row& row) {
    if (auto operation = ParseProtoStringFromColumn<brannic::Operation>(row, 0)) {
      out->push_back(std::move(*operation));
    }
    return SUCCESS;
  });
}

Status WriteOperation(SqliteDatabase* db, const brannic::Operation& operation) {
  return RunUpdate(db, kWriteOperationSql, [&](Statement& s) {
    return s.BindInt64Param(operation.id(), 1, "") &&
           s.BindBlobParam(operation.SerializeAsString(), 2, "");
  });
}

// Applies `change` to every stored operation; those it returns true for are written back.
template <typename Change>
Status RewriteOperations(SqliteDatabase* db, Change change) {
  std::vector<brannic::Operation> operations;
  Status status = ReadOperations(db, &operations);
  for (brannic::Operation& operation : operations) {
    if (status != SUCCESS) break;
    if (change(operation)) status = WriteOperation(db, operation);
  }
  return status;
}

Status LookUpStableId(SqliteDatabase* db, const std::string& cloud_id, int64_t* stable_id) {
  *stable_id = 0;
  bool first = true;
  return ForEachRow(
      db, kStableIdByCloudIdSql, [&](Statement& s) { return s.BindTextParam(cloud_id, 1, ""); },
      [&](const Row& row) {
        if (first) *stable_id = row.ColumnInt64(0);
        first = false;
        return SUCCESS;
      });
}

Status AllocateStableId(SqliteDatabase* db, const std::string& cloud_id, int64_t* stable_id) {
  bool found = false;
  int64_t counter = 0;
  Status status = ForEachRow(
      db, "SELECT value FROM properties WHERE property = ?",
      [](Statement& s) { return s.BindTextParam("local_counter", 1, ""); },
      [&](const Row& row) {
        if (!found) counter = row.ColumnInt64(0);
        found = true;
        return SUCCESS;
      });
  if (status != SUCCESS) return status;
  if (!found) return UNAVAILABLE_RESOURCE;
  if (!LocalCounterCanGrow(counter, 1)) return DATABASE_CORRUPT;
  *stable_id = counter + 1;
  status = RunUpdate(db, kWritePropertySql, [&](Statement& s) {
    return s.BindTextParam("local_counter", 1, "") && s.BindInt64Param(*stable_id, 2, "");
  });
  if (status != SUCCESS) return status;
  return RunUpdate(db, "INSERT OR REPLACE INTO stable_ids (stable_id, cloud_id) VALUES (?,?)",
                   [&](Statement& s) {
                     return s.BindInt64Param(*stable_id, 1, "") && s.BindTextParam(cloud_id, 2, "");
                   });
}

bool IsOldContentKey(const std::string& name) {
  return name == "cid" || name == "cached-revision-id" || name == "cached-revision-size";
}

Status MigrateToSchemaV83(SqliteDatabase* db) {
  std::map<std::string, brannic::LocalContentEntry> entries;
  Status status = ForEachRow(db,
                             "SELECT item_id, key, value FROM item_properties WHERE key in ('cid', "
                             "'cached-revision-id', 'cached-revision-size')",
                             NoBind, [&](const Row& row) {
                               std::string item_id = row.ColumnString(0);
                               std::string key = row.ColumnString(1);
                               brannic::LocalContentEntry& entry = entries[item_id];
                               entry.set_item_id(item_id);
                               if (key == "cid") {
                                 entry.set_id(row.ColumnInt64(2));
                               } else if (key == "cached-revision-id") {
                                 entry.set_revision_id(row.ColumnString(2));
                               } else {
                                 entry.set_revision_size(row.ColumnInt64(2));
                               }
                               return SUCCESS;
                             });
  if (status != SUCCESS) return status;
  for (const auto& item_and_entry : entries) {
    // Named, not bound: lambdas capture only variables before C++20.
    const auto& item_id = item_and_entry.first;
    const auto& entry = item_and_entry.second;
    std::string bytes = entry.SerializeAsString();
    status = RunUpdate(
        db,
        "INSERT OR REPLACE INTO item_properties (item_id, key, value, value_type) VALUES (?,?,?,?)",
        [&](Statement& s) {
          return s.BindTextParam(item_id, 1, "") && s.BindTextParam(kContentEntry, 2, "") &&
                 s.BindBlobParam(bytes, 3, "") && s.BindIntParam(4, 4, "");
        });
    if (status != SUCCESS) return status;
    std::unique_ptr<fenwel::ds::Item> item;
    status = ForEachRow(
        db, "SELECT proto FROM items WHERE id = ?",
        [&](Statement& s) { return s.BindTextParam(item_id, 1, ""); },
        [&](const Row& row) {
          if (!item) item = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 0);
          return SUCCESS;
        });
    if (status != SUCCESS) return status;
    if (!item) continue;
    auto* properties = item->mutable_property();
    for (int i = properties->size() - 1; i >= 0; --i) {
      if (!IsOldContentKey(properties->Get(i).name())) continue;
      properties->SwapElements(i, properties->size() - 1);
      properties->RemoveLast();
    }
    fenwel::ds::LocalOnlyProperty* property = item->add_property();
    property->set_name(kContentEntry);
    property->set_bytes_value(bytes);
    status = RunUpdate(db, "UPDATE items SET proto = ? WHERE id = ?", [&](Statement& s) {
      return s.BindBlobParam(item->SerializeAsString(), 1, "") && s.BindTextParam(item_id, 2, "");
    });
    if (status != SUCCESS) return status;
    status = RunUpdate(db,
                       "DELETE FROM item_properties WHERE item_id = ? AND key IN ('cid', "
                       "'cached-revision-id', 'cached-revision-size')",
                       [&](Statement& s) { return s.BindTextParam(item_id, 1, ""); });
    if (status != SUCCESS) return status;
  }
  return SUCCESS;
}

Status MigrateToSchemaV85(SqliteDatabase* db) {
  Status lookup = SUCCESS;
  Status status = RewriteOperations(db, [&](brannic::Operation& operation) {
    if (!operation.has_content_upload() || lookup != SUCCESS) return false;
    bool parsed = false;
    lookup = ForEachRow(
        db, "SELECT value FROM item_properties WHERE item_id = ? AND key = ?",
        [&](Statement& s) {
          return s.BindTextParam(operation.item_id(), 1, "") &&
                 s.BindTextParam(kContentEntry, 2, "");
        },
        [&](const Row& row) {
          if (!parsed && !row.ColumnIsNull(0)) {
            parsed = operation.mutable_content_upload()->mutable_content_entry()->ParseFromArray(
                row.ColumnBlob(0), row.ColumnSize(0));
          }
          return SUCCESS;
        });
    if (lookup != SUCCESS) return false;
    if (!parsed) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "MigrateToSchemaV85", __LINE__,
                       "Error while setting local content entry on operation");
      operation.mutable_content_upload()->mutable_content_entry()->set_id(2147483647);
    }
    return true;
  });
  return lookup != SUCCESS ? lookup : status;
}

Status MigrateToSchemaV86(SqliteDatabase* db) {
  Status status =
      Run(db,
          "CREATE TABLE IF NOT EXISTS teamfenwels2(stable_id INTEGER PRIMARY KEY NOT "
          "NULL, id TEXT UNIQUE NOT NULL, local_title TEXT NOT NULL, proto BLOB, active "
          "BOOLEAN NOT NULL, largest_change_id INTEGER NOT NULL, cache_type INTEGER NOT "
          "NULL, last_used INTEGER NOT NULL)");
  if (status != SUCCESS) return status;
  status = ForEachRow(db, "SELECT * FROM teamfenwels", NoBind, [&](const Row& row) {
    auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 2);
    if (!item) return SUCCESS;
    bool active = row.ColumnBool(3);
    int64_t change_id = row.ColumnInt64(4);
    int32_t cache_type = row.ColumnInt(5);
    int32_t last_used = row.ColumnInt(6);
    return RunUpdate(db,
                     "INSERT INTO teamfenwels2 (stable_id, id, local_title, proto, active, "
                     "largest_change_id, cache_type, last_used) VALUES (?,?,?,?,?,?,?,?)",
                     [&](Statement& s) {
                       return s.BindInt64Param(item->stable_id(), 1, "") &&
                              s.BindTextParam(item->id(), 2, "") &&
                              s.BindTextParam(item->title(), 3, "") &&
                              s.BindBlobParam(item->SerializeAsString(), 4, "") &&
                              s.BindIntParam(active, 5, "") && s.BindInt64Param(change_id, 6, "") &&
                              s.BindIntParam(cache_type, 7, "") && s.BindIntParam(last_used, 8, "");
                     });
  });
  if (status != SUCCESS) return status;
  status = Run(db, "DROP TABLE teamfenwels");
  if (status != SUCCESS) return status;
  return Run(db, "ALTER TABLE teamfenwels2 RENAME TO teamfenwels");
}

Status MigrateToSchemaV87(SqliteDatabase* db) {
  std::vector<fenwel::ds::Item> spaces;
  bool has_spaces = false;  // rows count, also those whose message does not parse
  Status status = ForEachRow(db, "SELECT proto FROM teamfenwels", NoBind, [&](const Row& row) {
    has_spaces = true;
    if (auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 0)) {
      spaces.push_back(std::move(*item));
    }
    return SUCCESS;
  });
  if (status != SUCCESS) return status;
  for (fenwel::ds::Item& space : spaces) {
    space.set_team_fenwel_stable_id(space.stable_id());
    status =
        RunUpdate(db, "UPDATE teamfenwels SET proto = ? WHERE stable_id = ?", [&](Statement& s) {
          return s.BindBlobParam(space.SerializeAsString(), 1, "") &&
                 s.BindInt64Param(space.stable_id(), 2, "");
        });
    if (status != SUCCESS) return status;
  }
  if (!has_spaces) return SUCCESS;
  std::vector<fenwel::ds::Item> members;
  status = ForEachRow(db, "SELECT proto FROM items WHERE team_fenwel_id IS NOT NULL", NoBind,
                      [&](const Row& row) {
                        auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 0);
                        if (item && !item->team_fenwel_id().empty()) {
                          members.push_back(std::move(*item));
                        }
                        return SUCCESS;
                      });
  if (status != SUCCESS) return status;
  for (fenwel::ds::Item& item : members) {
    int64_t space_id = 0;
    status = LookUpStableId(db, item.team_fenwel_id(), &space_id);
    if (status == SUCCESS && space_id == 0) {
      status = AllocateStableId(db, item.team_fenwel_id(), &space_id);
    }
    if (status != SUCCESS) return status;
    item.set_team_fenwel_stable_id(space_id);
    status = RunUpdate(db, "UPDATE items SET proto = ? WHERE stable_id = ?", [&](Statement& s) {
      return s.BindBlobParam(item.SerializeAsString(), 1, "") &&
             s.BindInt64Param(item.stable_id(), 2, "");
    });
    if (status != SUCCESS) return status;
  }
  return SUCCESS;
}

Status MigrateToSchemaV88(SqliteDatabase* db) {
  Status status = Run(db,
                      "CREATE TABLE IF NOT EXISTS local_stable_ids (stable_id INTEGER PRIMARY "
                      "KEY NOT NULL)");
  if (status != SUCCESS) return status;
  std::vector<brannic::Operation> operations;
  status = ReadOperations(db, &operations);
  for (const brannic::Operation& operation : operations) {
    if (status != SUCCESS) break;
    if (!operation.has_final_item() || operation.has_initial_item()) continue;
    status = RunUpdate(
        db, "INSERT OR REPLACE INTO local_stable_ids (stable_id) VALUES (?)",
        [&](Statement& s) { return s.BindInt64Param(operation.final_item().stable_id(), 1, ""); });
  }
  return status;
}

Status MigrateToSchemaV89(SqliteDatabase* db) {
  Status lookup = SUCCESS;
  Status status = RewriteOperations(db, [&](brannic::Operation& operation) {
    if (lookup != SUCCESS) return false;
    if (operation.has_stable_id() &&
        (!operation.has_source_item_id() || operation.has_source_item_stable_id())) {
      return false;
    }
    std::map<std::string, int64_t> ids;
    if (operation.has_initial_item()) {
      ids[operation.initial_item().id()] = operation.initial_item().stable_id();
    }
    if (operation.has_final_item()) {
      ids[operation.final_item().id()] = operation.final_item().stable_id();
    }
    auto resolve = [&](const std::string& id) {
      if (ids.count(id) != 0 || lookup != SUCCESS) return;
      int64_t stable_id = 0;
      if (id.size() >= 6 && id.compare(0, 6, "local-") == 0) {
        stable_id = StableIdFromLocalItemId(id);
        if (stable_id == 0) {
          BRANNIC_LOG_SITE(ERROR, kLogPath, "MigrateToSchemaV89", __LINE__,
                           "Unexpected local ID %s", id.c_str());
          return;
        }
      } else {
        lookup = LookUpStableId(db, id, &stable_id);
      }
      ids[id] = stable_id;
    };
    resolve(operation.item_id());
    if (operation.has_source_item_id()) resolve(operation.source_item_id());
    if (lookup != SUCCESS) return false;
    auto found = ids.find(operation.item_id());
    operation.set_stable_id(found != ids.end() ? found->second : 0);
    if (operation.has_source_item_id()) {
      found = ids.find(operation.source_item_id());
      operation.set_source_item_stable_id(found != ids.end() ? found->second : 0);
    }
    return true;
  });
  return lookup != SUCCESS ? lookup : status;
}

void StripCloudIds(fenwel::ds::Item* item) {
  item->set_id("");
  item->clear_parent();
  item->clear_team_fenwel_id();
}

Status MigrateToSchemaV90(SqliteDatabase* db) {
  return RewriteOperations(db, [](brannic::Operation& operation) {
    operation.clear_item_id();
    operation.clear_source_item_id();
    if (operation.has_initial_item()) StripCloudIds(operation.mutable_initial_item());
    if (operation.has_final_item()) StripCloudIds(operation.mutable_final_item());
    return true;
  });
}

Status MigrateToSchemaV92(SqliteDatabase* db) {
  bool found = false;
  int64_t counter = 0;
  Status status = ForEachRow(
      db, "SELECT * FROM properties WHERE property = ?",
      [](Statement& s) { return s.BindTextParam("local_counter", 1, ""); },
      [&](const Row& row) {
        if (!found) counter = row.ColumnInt64(1);
        found = true;
        return SUCCESS;
      });
  if (status != SUCCESS) return status;
  if (!found) return UNAVAILABLE_RESOURCE;
  SqliteDatabase counter_db(db->path() + kLocalCounterSuffix, db->flags(), db->disk_full_callback(),
                            db->corruption_callback(), db->trace_recorder(), db->clock());
  status = counter_db.Initialize();
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to initialize local counter database");
    return status;
  }
  status = counter_db.ExecuteQuery(kLocalCounterTableSql, "");
  if (status != SUCCESS) return status;
  status = RunUpdate(&counter_db, kWritePropertySql, [&](Statement& s) {
    return s.BindTextParam("local_counter", 1, "") && s.BindInt64Param(counter, 2, "");
  });
  counter_db.Close();
  return status;
}

Status MigrateToSchemaV93(SqliteDatabase* db, int32_t schema_group,
                          const TitleHashFunction& title_hash) {
  Status status = Run(db, "DROP INDEX IF EXISTS title_idx");
  if (status != SUCCESS || (schema_group & kSchemaGroupFs) == 0) return status;
  std::vector<std::pair<int64_t, int64_t>> links;  // (parent, item)
  status = ForEachRow(db, "SELECT parent_stable_id, item_stable_id FROM stable_parents", NoBind,
                      [&](const Row& row) {
                        links.emplace_back(row.ColumnInt64(0), row.ColumnInt64(1));
                        return SUCCESS;
                      });
  if (status != SUCCESS) return status;
  status = Run(db, "DROP TABLE IF EXISTS stable_parents");
  if (status != SUCCESS) return status;
  status = Run(db,
               "CREATE TABLE IF NOT EXISTS stable_parents (item_stable_id INTEGER NOT NULL, "
               "parent_stable_id INTEGER NOT NULL, local_title_hash INTEGER NOT NULL, PRIMARY "
               "KEY(item_stable_id, parent_stable_id))");
  if (status != SUCCESS) return status;
  for (const auto& link : links) {
    const auto& parent = link.first;
    const auto& item = link.second;
    bool found = false;
    std::string title;
    status = ForEachRow(
        db, "SELECT local_title FROM items where stable_id = ?",
        [&](Statement& s) { return s.BindInt64Param(item, 1, ""); },
        [&](const Row& row) {
          if (!found) title = row.ColumnString(0);
          found = true;
          return SUCCESS;
        });
    if (status != SUCCESS) return status;
    if (!found) continue;
    auto hash = static_cast<int64_t>(title_hash ? title_hash(title) : 0);
    status = RunUpdate(db,
                       "INSERT OR REPLACE INTO stable_parents (item_stable_id, parent_stable_id, "
                       "local_title_hash) VALUES (?,?,?)",
                       [&](Statement& s) {
                         return s.BindInt64Param(item, 1, "") && s.BindInt64Param(parent, 2, "") &&
                                s.BindInt64Param(hash, 3, "");
                       });
    if (status != SUCCESS) return status;
  }
  return Run(db, "DROP INDEX IF EXISTS local_title_idx");
}

Status MigrateToSchemaV94(SqliteDatabase* db) {
  return RewriteOperations(db, [](brannic::Operation& operation) {
    if (!operation.has_failed_status()) return false;
    bool access = operation.failed_status() == fenwel::ds::PERMISSION_DENIED ||
                  operation.failed_status() == fenwel::ds::UNAVAILABLE_RESOURCE;
    operation.set_failure_source(access ? brannic::Operation::ACCESS_FAILURE
                                        : brannic::Operation::GENERAL_FAILURE);
    return true;
  });
}

Status RunStep(int32_t from, int32_t schema_group, const TitleHashFunction& title_hash,
               SqliteDatabase* db) {
  switch (from) {
    case 80:
      return SUCCESS;
    case 81:
      return Run(db, "DROP TABLE IF EXISTS parents");
    case 82:
      return MigrateToSchemaV83(db);
    case 83:
      return Run(db, "DROP TABLE IF EXISTS notifications");
    case 84:
      return MigrateToSchemaV85(db);
    case 85:
      return MigrateToSchemaV86(db);
    case 86:
      return MigrateToSchemaV87(db);
    case 87:
      return MigrateToSchemaV88(db);
    case 88:
      return MigrateToSchemaV89(db);
    case 89:
      return MigrateToSchemaV90(db);
    case 90:
      return Run(db, "DROP INDEX IF EXISTS items_item_id_idx");
    case 91:
      return MigrateToSchemaV92(db);
    case 92:
      return MigrateToSchemaV93(db, schema_group, title_hash);
    case 93:
      return MigrateToSchemaV94(db);
    default:
      BRANNIC_LOG(ERROR, "Unhandled schema version during migration: %d", from);
      return DATABASE_ERROR;
  }
}

Status DropOldTables(SqliteDatabase* db) {
  static const char* const kTables[] = {
      "properties",      "queries",       "parents",       "stable_parents",
      "spaces",          "operations",    "notifications", "prefetched_cloud_ids",
      "items",           "deleted_items", "stable_ids",    "teamfenwels",
      "teamfenwel_query"};
  for (const char* table : kTables) {
    Status status = db->ExecuteQuery(std::string("DROP TABLE IF EXISTS ") + table, "");
    if (status != SUCCESS) return status;
  }
  return SUCCESS;
}

}  // namespace

Status SetUserVersion(SqliteDatabase* db, int32_t version) {
  return db->ExecuteQuery("PRAGMA user_version = " + std::to_string(version), "");
}

Status GetUserVersion(SqliteDatabase* db, int32_t* version) {
  *version = 0;
  Statement statement = CreateSelectStatement(db, "PRAGMA user_version", "");
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  if (rows.HasError()) return rows.status;
  if (!rows.IsEmpty()) *version = (*rows.value).ColumnInt(0);
  return SUCCESS;
}

Status MigrateSchema(int32_t target_version, int32_t schema_group,
                     const TitleHashFunction& title_hash, SqliteDatabase* db) {
  int32_t version = 0;
  Status status = GetUserVersion(db, &version);
  if (status != SUCCESS) return status;
  if (version == 0) return SetUserVersion(db, target_version);
  if (version == target_version) return SUCCESS;
  BRANNIC_LOG(
      INFO,
      "Outdated schema version. Version %d stored in sqlite file vs. version %d in executable",
      version, target_version);
  if (version > target_version) {
    BRANNIC_LOG(ERROR,
                "Schema downgrades are not supported. Please delete the application data or "
                "install a new version of the app.");
    return DATABASE_ERROR;
  }
  if (version < 80) {
    status = DropOldTables(db);
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Failed to migrate from schema v%d: %s", version,
                  Status_Name(status).c_str());
      return status;
    }
    return SetUserVersion(db, target_version);
  }
  for (int32_t v = version; v + 1 <= target_version; ++v) {
    status = RunStep(v, schema_group, title_hash, db);
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Failed to migrate from schema v%d to v%d: %s", v, v + 1,
                  Status_Name(status).c_str());
      return status;
    }
  }
  return SetUserVersion(db, target_version);
}

}  // namespace brannic
