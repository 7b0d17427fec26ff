#include "client/common/sqlite_util.h"

#include <limits>

#include "client/base/logging.h"
#include "client/base/string_hash.h"
#include "client/proto/operation.pb.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/sqlite_util";

// Runs a select with one bound value and hands each row to `on_row`.
template <typename Bind, typename OnRow>
Status SelectRows(SqliteDatabase* db, const char* sql, Bind bind, OnRow on_row) {
  Statement statement = CreateSelectStatement(db, sql, "");
  if (statement.status() != SUCCESS) return statement.status();
  if (!bind(statement)) return statement.status();
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  if (rows.HasError()) return rows.status;
  for (RowIterator row = rows.value; row != RowIterator(); ++row) {
    if (!on_row(*row)) break;
  }
  return SUCCESS;
}

}  // namespace

bool LocalCounterCanGrow(int64_t counter, int64_t delta) {
  if (delta < 0) return counter >= std::numeric_limits<int64_t>::min() - delta;
  return counter < std::numeric_limits<int64_t>::max() - delta;
}

Status GetItemByStableIdInternal(int64_t stable_id, SqliteDatabase* db, fenwel::ds::Item* item) {
  auto bind = [stable_id](Statement& s) { return s.BindInt64Param(stable_id, 1, ""); };
  bool deleted = false;
  Status status = SelectRows(db, "SELECT proto FROM deleted_items WHERE stable_id = ?", bind,
                             [&](const Row& row) {
                               auto parsed = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 0);
                               if (parsed && AreContentEntriesValid(*parsed)) {
                                 item->CopyFrom(*parsed);
                                 deleted = true;
                               }
                               return false;
                             });
  if (status != SUCCESS) return status;
  if (deleted) return DELETED_RESOURCE;
  Status found = UNAVAILABLE_RESOURCE;
  status = SelectRows(db, "SELECT proto FROM items WHERE stable_id = ?", bind, [&](const Row& row) {
    auto parsed = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 0);
    if (!parsed || !AreContentEntriesValid(*parsed)) {
      found = kUnreadableItem;
      return false;
    }
    item->CopyFrom(*parsed);
    found = SUCCESS;
    return false;
  });
  if (status != SUCCESS) return status;
  if (found == SUCCESS && IsInTeamFenwel(*item) && item->mime_type() == kFolderMimeType) {
    item->mutable_capabilities()->set_can_share(false);
  }
  return found;
}

Status GetStableIdByItemIdInternal(const std::string& item_id, SqliteDatabase* db,
                                   int64_t* stable_id) {
  if (item_id.empty()) return INVALID_ARGUMENT;
  *stable_id = 0;
  if (item_id.compare(0, 6, "local-") == 0) {
    *stable_id = StableIdFromLocalItemId(item_id);
    return SUCCESS;
  }
  std::vector<int64_t> ids;
  Status status = SelectRows(
      db, "SELECT stable_id FROM stable_ids WHERE cloud_id = ?",
      [&](Statement& s) { return s.BindTextParam(item_id, 1, ""); },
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
  if (stable_id == 0) return UNAVAILABLE_RESOURCE;
  return GetItemByStableIdInternal(stable_id, db, item);
}

Status GetCloudIdForStableId(int64_t stable_id, SqliteDatabase* db, std::string* cloud_id) {
  cloud_id->clear();
  return SelectRows(
      db, "SELECT cloud_id FROM stable_ids WHERE stable_id = ?",
      [&](Statement& s) { return s.BindInt64Param(stable_id, 1, ""); },
      [&](const Row& row) {
        if (!row.ColumnIsNull(0)) *cloud_id = row.ColumnString(0);
        return false;
      });
}

Status IsLocalStableId(int64_t stable_id, SqliteDatabase* db, bool* is_local) {
  *is_local = false;
  return SelectRows(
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
  Status status = SelectRows(
      db, "SELECT cache_type FROM teamfenwels WHERE id = ?",
      [&](Statement& s) { return s.BindTextParam(team_fenwel_id, 1, ""); },
      [&](const Row& row) {
        found = true;
        type = row.ColumnInt(0);
        return false;
      });
  if (status != SUCCESS || !found) {
    BRANNIC_LOG(ERROR, "Error getting cache type for TF %s: %s", team_fenwel_id.c_str(),
                status != SUCCESS ? Status_Name(status).c_str() : "NOT FOUND");
    return 0;
  }
  return type;
}

Status GetTeamFenwelsCacheState(int32_t* state, SqliteDatabase* db) {
  *state = 0;
  return SelectRows(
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
  const char* joiner = " WHERE ";
  if (request.has_title()) {
    sql += joiner;
    sql += "local_title = ?";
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
  }
  int32_t state = 0;
  Status status = GetTeamFenwelsCacheState(&state, db);
  if (status != SUCCESS) return MakeQueryResponse(status, "Error retrieving TF cache state.");
  if (state != 1) response->set_status(fenwel::ds::PARTIAL_RESULTS);
  return response;
}

uint64_t QueryHash(fenwel::ds::ItemQueryRequest* query, std::string* serialized) {
  query->clear_request_descriptor();
  query->clear_fields();
  query->clear_opaque_flag_31();
  query->clear_max_results();
  for (int i = 0; i < query->parent_size(); ++i) query->mutable_parent(i)->clear_stable_id();
  std::string bytes = query->SerializeAsString();
  uint64_t hash = StringHash64(bytes.data(), bytes.size());
  if (serialized != nullptr) *serialized = std::move(bytes);
  return hash == ~uint64_t{0} ? 0 : hash;
}

}  // namespace brannic
