// Small conversions around the data messages that several components share: the words of the
// cloud's account and spelling replies, changes for removed items, the counters read from
// the user's settings, the activity tracker's operation types and outgoing request headers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "client/FileSyncExport.h"
#include "client/proto/account.pb.h"
#include "client/proto/activity.pb.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/http_scroll.pb.h"
#include "client/proto/query_response.pb.h"

namespace fenwel::ds {

// UNLIMITED only for exactly that word; any other word, or none, is LIMITED.
FILESYNC_EXPORT UserMetadata_Quota_QuotaType QuotaTypeFromWord(std::string_view word);

// "INCORRECT" and "SUSPICIOUS" give their values; any other word UNFLAGGED.
FILESYNC_EXPORT SpellFragment_Status SpellFragmentStatusFromWord(std::string_view word);

// The change that reports an item or team space removed from the local store.
FILESYNC_EXPORT ItemChange ItemChangeForRemoval(const std::string& id, int64_t stable_id,
                                                bool is_team_fenwel);

// The corpus counters from the user's settings ("linkedFolders", "linkedItems", "corpusSize");
// other keys, and values that are not decimal numbers, are ignored.
FILESYNC_EXPORT VorskStats VorskStatsFromSettings(const UserPrefList& settings);

}  // namespace fenwel::ds

namespace brannic {

// The reported type of one of the engine's internal operation kinds (0 to 3), none for others.
FILESYNC_EXPORT std::optional<OperationModificationEvent::OperationType>
OperationTypeForInternalKind(int internal_kind);

// One header per map entry, in map order (so sorted by name), name and value both present.
FILESYNC_EXPORT HttpRequestHeaders
HttpRequestHeadersFromMap(const std::map<std::string, std::string>& headers);

}  // namespace brannic
