// Lookups that the SQLite store's operations share, each over one connection: items by stable or
// item id (deleted items first), cloud and stable id translation, locally made stable ids, team
// spaces with their local state as local-only properties, the hash that keys stored queries, and
// how many of a query's results the local store holds completely.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/item_util.h"
#include "client/common/sqlite_api.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_query.pb.h"
#include "client/proto/query_response.pb.h"

namespace brannic {

constexpr Status kUnreadableItem = static_cast<Status>(63);

// Whether a local counter read from a database file may move by `delta`: the result must stay
// below the largest 64-bit value, which no stable id takes, and must not wrap. False marks a
// corrupt store.
FILESYNC_EXPORT bool LocalCounterCanGrow(int64_t counter, int64_t delta);

FILESYNC_EXPORT Status GetItemByStableIdInternal(int64_t stable_id, SqliteDatabase* db,
                                                 fenwel::ds::Item* item);
FILESYNC_EXPORT Status GetItemByItemIdInternal(const std::string& item_id, SqliteDatabase* db,
                                               fenwel::ds::Item* item);
FILESYNC_EXPORT Status GetStableIdByItemIdInternal(const std::string& item_id, SqliteDatabase* db,
                                                   int64_t* stable_id);
FILESYNC_EXPORT Status GetCloudIdForStableId(int64_t stable_id, SqliteDatabase* db,
                                             std::string* cloud_id);
FILESYNC_EXPORT Status IsLocalStableId(int64_t stable_id, SqliteDatabase* db, bool* is_local);
// 0 (FENCE_ONLY) on any failure.
FILESYNC_EXPORT int32_t GetTeamFenwelCacheType(const std::string& team_fenwel_id,
                                               SqliteDatabase* db);
FILESYNC_EXPORT Status GetTeamFenwelsCacheState(int32_t* state, SqliteDatabase* db);

FILESYNC_EXPORT std::unique_ptr<fenwel::ds::ItemQueryResponse> MakeQueryResponse(
    Status status, const std::string& error_message);
FILESYNC_EXPORT std::unique_ptr<fenwel::ds::ItemQueryResponse> ListTeamFenwelsInternal(
    const fenwel::ds::TeamFenwelQueryRequest& request, bool active_only, SqliteDatabase* db,
    bool exact_titles);
FILESYNC_EXPORT std::unique_ptr<fenwel::ds::ItemQueryResponse> GetTeamFenwelsByIds(
    const std::vector<std::string>& ids, SqliteDatabase* db);
FILESYNC_EXPORT std::unique_ptr<fenwel::ds::ItemQueryResponse> ReadTeamFenwelRows(
    std::vector<Statement>* statements, SqliteDatabase* db);

// Normalizes the query in place and hashes its encoding; never all ones.
FILESYNC_EXPORT uint64_t QueryHash(fenwel::ds::ItemQueryRequest* query,
                                   std::string* serialized = nullptr);

// How many of a query's results the local store holds completely: 0, a count, or kAllResults.
constexpr int32_t kAllResults = 2147483647;
class TeamFenwelCache;
// `team_fenwel_id`, when given, gets the id of a team space the query lies in.
FILESYNC_EXPORT int32_t DetermineQueryLimit(fenwel::ds::ItemQueryRequest* query,
                                            CachedCorpusType cache_type, bool maintain_local_titles,
                                            const std::string& root_id, TeamFenwelCache* cache,
                                            SqliteDatabase* db,
                                            std::string* team_fenwel_id = nullptr);
// Team spaces the query names or whose items are its parents, first the query's own entries.
FILESYNC_EXPORT std::vector<std::string> GetQueryTeamFenwelIds(
    const fenwel::ds::ItemQueryRequest& query, SqliteDatabase* db);
FILESYNC_EXPORT bool IsQueryForSubscribedFolder(const fenwel::ds::ItemQueryRequest& query,
                                                const std::string& root_id, SqliteDatabase* db);
FILESYNC_EXPORT bool IsQueryForUnsubscribedFolder(const fenwel::ds::ItemQueryRequest& query,
                                                  SqliteDatabase* db);
// Requires: the query has exactly one MIME type condition.
FILESYNC_EXPORT bool IsFolderQuery(const fenwel::ds::ItemQueryRequest& query);

}  // namespace brannic
