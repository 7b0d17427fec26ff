// Every local mutation becomes one MutateItemRequest: the conversions from the public requests,
// the check the engine applies before committing one, its application to a local item, new
// items from create requests, and the item change a cloud answer stands for.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "client/FileSyncExport.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/item.pb.h"
#include "client/proto/mutation.pb.h"
#include "client/proto/operation.pb.h"
#include "client/sync/notification_helper.h"
#include "syncbase/clock.h"

namespace brannic {

FILESYNC_EXPORT MutateItemRequest
ConvertCreateToMutateRequest(const fenwel::ds::CreateItemRequest& request);
FILESYNC_EXPORT MutateItemRequest
ConvertCopyToMutateRequest(const fenwel::ds::CopyItemRequest& request);
FILESYNC_EXPORT MutateItemRequest
ConvertDeleteToMutateRequest(const fenwel::ds::DeleteItemRequest& request);
FILESYNC_EXPORT MutateItemRequest
ConvertDeleteTeamFenwelToMutateRequest(const fenwel::ds::DeleteTeamFenwelRequest& request);
FILESYNC_EXPORT MutateItemRequest
ConvertCreateTeamFenwelToMutateRequest(const fenwel::ds::CreateTeamFenwelRequest& request);
FILESYNC_EXPORT MutateItemRequest
ConvertUpdateTeamFenwelToMutateRequest(const fenwel::ds::UpdateTeamFenwelRequest& request);
// An update naming a title, description or version without a modified date is dated now.
FILESYNC_EXPORT MutateItemRequest ConvertUpdateToMutateRequest(
    const fenwel::ds::UpdateItemRequest& request, Clock* clock = Clock::System());

// Status SUCCESS, or 39 with the first broken rule's text.
FILESYNC_EXPORT fenwel::ds::MutateItemResponse ValidateMutateItemRequest(
    const MutateItemRequest& request);
// False (logged) for a request without mime type, title or parents, or with do_not_upload.
FILESYNC_EXPORT bool ItemFromCreateRequest(const MutateItemRequest& request,
                                           const std::string& item_id, fenwel::ds::Item* item,
                                           Clock* clock = Clock::System());
FILESYNC_EXPORT fenwel::ds::Item ItemFromCreateTeamFenwelRequest(const MutateItemRequest& request,
                                                                 const std::string& item_id,
                                                                 Clock* clock = Clock::System());
// False, before any change, when the request names another item; false when its parents are
// given two ways.
FILESYNC_EXPORT bool MergeMutateRequestIntoItem(const MutateItemRequest& request,
                                                fenwel::ds::Item* item);
FILESYNC_EXPORT bool ApplyParentIdChanges(const MutateItemRequest& request,
                                          std::set<std::string>* parent_ids);
FILESYNC_EXPORT bool ApplyParentStableIdChanges(const MutateItemRequest& request,
                                                std::set<int64_t>* parent_stable_ids);
// The request changes nothing but local-only properties.
FILESYNC_EXPORT bool IsLocalOnlyUpdate(const MutateItemRequest& request);
FILESYNC_EXPORT void SetLocalContentProperties(int64_t content_size, int64_t modified_ms,
                                               fenwel::ds::Item* item);
// False for a failed answer; otherwise fills `change` from the answer.
FILESYNC_EXPORT bool ItemChangeFromMutateResponse(const fenwel::ds::MutateItemResponse& response,
                                                  fenwel::ds::ItemChange* change);

}  // namespace brannic
