// Brings an existing main database to the current schema version: nothing for a new file, a
// refusal for a newer one, a drop of the old tables below version 80, and one step per version
// from 80 up, the stored version written once at the end (inside the caller's transaction).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/FileSyncExport.h"
#include "client/common/sqlite_api.h"

namespace brannic {

// The platform's hash of a local title.
using TitleHashFunction = std::function<uint64_t(const std::string&)>;

// `title_hash` may be empty: titles then hash to 0.
FILESYNC_EXPORT Status MigrateSchema(int32_t target_version, int32_t schema_group,
                                     const TitleHashFunction& title_hash, SqliteDatabase* db);
FILESYNC_EXPORT Status SetUserVersion(SqliteDatabase* db, int32_t version);
// Reads "PRAGMA user_version"; no row reads as 0.
FILESYNC_EXPORT Status GetUserVersion(SqliteDatabase* db, int32_t* version);

}  // namespace brannic
