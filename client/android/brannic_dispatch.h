// The parse-and-dispatch step of each client native, without JNI: the request bytes are parsed
// whole, and a request that does not parse, or a missing peer, answers INVALID_ARGUMENT through
// the completion and runs nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/FileSyncExport.h"
#include "client/android/brannic_peer.h"

namespace brannic::jni {

FILESYNC_EXPORT void DispatchInitialize(BrannicPeer* peer, CloudStorePeer* cloud_store,
                                        std::string_view options, BrannicPeer::StatusCallback done);
FILESYNC_EXPORT void DispatchQueryAll(BrannicPeer* peer, std::string_view request,
                                      std::string_view options, BrannicPeer::QueryAllCallback done);
FILESYNC_EXPORT void DispatchQueryByIds(BrannicPeer* peer, std::string_view request,
                                        BrannicPeer::OwnedResponseCallback done);
FILESYNC_EXPORT void DispatchQueryPaged(BrannicPeer* peer, std::string_view request,
                                        std::string_view options, BrannicPeer::PageCallback done);
FILESYNC_EXPORT void DispatchQueryTeamFenwels(BrannicPeer* peer, std::string_view request,
                                              std::string_view options,
                                              BrannicPeer::OwnedResponseCallback done);
FILESYNC_EXPORT void DispatchPollForChanges(BrannicPeer* peer, BrannicPeer::PollCallback done);
FILESYNC_EXPORT void DispatchGetAccount(BrannicPeer* peer, BrannicPeer::AccountCallback done);

// The nine mutations.
enum class Mutation {
  kUpdate,
  kRemove,
  kDelete,
  kEmptyTrash,
  kCreate,
  kUpdateTeamFenwel,
  kDeleteTeamFenwel,
  kCreateTeamFenwel,
  kCopy,
};
FILESYNC_EXPORT void DispatchMutation(BrannicPeer* peer, Mutation mutation,
                                      std::string_view request, BrannicPeer::MutateCallback done);

// Pulls serialized items until one without an id (an empty array ends it that way). `next`
// answers none when Java failed: nothing is migrated and the answer is GENERIC_ERROR. An item
// that does not parse migrates nothing and answers INVALID_ARGUMENT.
FILESYNC_EXPORT void DispatchMigrateItems(BrannicPeer* peer,
                                          const std::function<std::optional<std::string>()>& next,
                                          BrannicPeer::StatusCallback done);

}  // namespace brannic::jni
