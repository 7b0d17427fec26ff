/*
 * Turns a set of item field selectors into the comma-separated field list that names what a cloud
 * response should contain. The set is split in two: selectors for fields of the response itself go
 * into one list, and the rest go into the item list. Both public list functions run the same join,
 * which differs only in the side it keeps, and each looks up its paths in one switch. A selector
 * without a path is left out of the list without an error.
 */
#include "client/proto/item_field_selector_paths.h"

#include "client/base/logging.h"

namespace fenwel::ds {
namespace {

constexpr char kLogPath[] = "client/proto/item_field_selector_paths";

// Decides which of the two lists a selector belongs to. A new selector for a response-level field
// has to be added here as well as to the path switch, or its path ends up in the item list.
bool IsResponseField(ItemFieldSelector selector) {
  return selector == SPELL_RESPONSE || selector == SUGGESTED_NLP_QUERIES;
}

// The list starts with "kind", so it is never empty and each later path can simply be preceded by
// a comma. The set iterates in enum order without duplicates, so equal sets give equal strings:
// TITLE and STARRED give "kind", then "title" and "labels/starred" in the order of their enum
// values.
std::string JoinPaths(const std::set<ItemFieldSelector>& selectors, bool response_fields) {
  std::string list = "kind";
  for (ItemFieldSelector selector : selectors) {
    // Filtering comes before the log line, so a caller that builds both lists from one set logs
    // the deprecation once, for the item list.
    if (IsResponseField(selector) != response_fields) continue;
    // This selector has no case in the path switch, so after the message it adds nothing to the
    // list.
    if (selector == VISIBILITIES) {
      BRANNIC_LOG(::brannic::INFO, "file.permissions is deprecated. Use permissionsSummary");
    }
    const char* path = ItemFieldSelectorCloudPath(selector);
    // Tested before the comma is added, so a skipped selector leaves no empty entry, and a null
    // pointer is never appended to the string, which would be undefined behavior.
    if (path == nullptr) continue;
    list += ',';
    list += path;
  }
  return list;
}

}  // namespace

// Returns a string literal, which the caller must not free, or null when the selector has no path.
// One result may hold several comma-separated paths, so it is a piece of a list and not always a
// single field name.
const char* ItemFieldSelectorCloudPath(ItemFieldSelector selector) {
  switch (selector) {
    case PARENTS:
      // A slash steps into a nested field, so this asks for the parents' ids and not for whole
      // parent entries.
      return "parents/id";
    case TITLE:
      return "title";
    case MIME_TYPE:
      return "mimeType";
    case STARRED:
      return "labels/starred";
    case HIDDEN:
      return "labels/hidden";
    case TRASHED:
      return "labels/trashed";
    case RESTRICTED:
      return "labels/restricted";
    case VIEWED:
      return "labels/viewed";
    case CREATE_DATE_MILLIS:
      return "createdDate";
    case MODIFIED_DATE_MILLIS:
      return "modifiedDate";
    case MODIFIED_BY_ME_DATE_MILLIS:
      return "modifiedByMeDate";
    case LAST_VIEWED_BY_ME_DATE_MILLIS:
      return "lastViewedByMeDate";
    case FILE_SIZE:
      return "fileSize";
    case OWNERS:
      // A comma ends a path, so the "owners/" prefix is repeated for each subfield. Owners and the
      // sharing user include the email address; the last modifying user, creator and trashing user
      // do not.
      return "owners/id,owners/displayName,owners/picture/url,owners/emailAddress";
    case LAST_MODIFYING_USER:
      return "lastModifyingUser/id,lastModifyingUser/displayName,lastModifyingUser/picture/url";
    case OPEN_URL:
      // Cloud names often differ from the selector's name, as here and for
      // CONTENT_MODIFIED_MILLIS, so a path cannot be derived from the enum and needs its own case.
      return "alternateLink";
    case THUMBNAIL_URL:
      return "thumbnailLink";
    case ICON_URL:
      return "iconLink";
    case ID:
      return "id";
    case SHARED:
      return "shared";
    case SHARED_WITH_ME_DATE_MILLIS:
      return "sharedWithMeDate";
    case DESCRIPTION:
      return "description";
    case USER_ROLE:
      return "userPermission/role";
    case EXPLICITLY_TRASHED:
      return "explicitlyTrashed";
    case IMAGE_DATE_MILLIS:
      return "imageMediaMetadata/date";
    case IMAGE_WIDTH:
      return "imageMediaMetadata/width";
    case IMAGE_HEIGHT:
      return "imageMediaMetadata/height";
    case QUOTA_BYTES_USED:
      return "quotaBytesUsed";
    case COPYABLE:
      return "capabilities/canCopy";
    case SUBSCRIBED:
      return "subscribed";
    case FOLDER_COLOR:
      return "folderColor";
    case HAS_CHILD_FOLDER:
      return "hasChildFolders";
    case DOWNLOADABLE:
      return "capabilities/canDownload";
    case DOWNLOAD_URL:
      return "downloadUrl";
    case CREATOR_APP:
      return "creatorAppId";
    case FILE_EXTENSION:
      return "fileExtension";
    case PRIMARY_SYNC_PARENT:
      return "primarySyncParentId";
    case SHARING_USER:
      // The compiler joins the two adjacent literals, and the break falls inside the last path,
      // "sharingUser/emailAddress". A comma added at the break would split that path.
      return "sharingUser/id,sharingUser/displayName,sharingUser/picture/url,sharingUser/"
             "emailAddress";
    case MD5_CHECKSUM:
      return "md5Checksum";
    case FLAGGED_FOR_ABUSE:
      return "flaggedForAbuse";
    case FOLDER_FEATURES:
      return "folderFeatures";
    case ETAG:
      return "etag";
    case EXPORT_LINKS:
      return "exportLinks";
    case SPACES:
      return "spaces";
    case SOURCE_APP_ID:
      return "sourceAppId";
    case OWNED_BY_ME:
      return "ownedByMe";
    case EDITABLE:
      return "capabilities/canEdit";
    case CAN_COMMENT:
      return "capabilities/canComment";
    case HAS_THUMBNAIL:
      return "hasThumbnail";
    case CONTENT_MODIFIED_MILLIS:
      return "headRevisionCreationDate";
    case SERVER_CREATE_DATE_MILLIS:
      return "serverCreatedDate";
    case RECENCY_DATE_MILLIS:
      return "recency";
    case RECENCY_DATE_REASON:
      return "recencyReason";
    case VERSION:
      return "version";
    case RECURSIVE_FILE_SIZE:
      return "recursiveFileSize";
    case HEAD_REVISION_ID:
      return "headRevisionId";
    case RECURSIVE_FILE_COUNT:
      return "recursiveFileCount";
    case ACTION_ITEMS:
      return "actionItems";
    case PERMISSION_SUMMARY:
      return "permissionsSummary";
    case CAN_ADD_CHILDREN:
      return "capabilities/canAddChildren";
    case CAN_DELETE:
      return "capabilities/canDelete";
    case CAN_REMOVE_CHILDREN:
      return "capabilities/canRemoveChildren";
    case CAN_SHARE:
      return "capabilities/canShare";
    case CAN_TRASH:
      return "capabilities/canTrash";
    case CAN_MANAGE_MEMBERS:
      return "capabilities/canManageMembers";
    case CAN_MANAGE_VISITORS:
      return "capabilities/canManageVisitors";
    case TEAM_FENWEL_ID:
      return "teamFenwelId";
    case TEMPLATE_DATA:
      // Parentheses group the subfields of one parent. These commas sit inside a single entry, so
      // the finished list cannot be taken apart by splitting at every comma.
      return "templateData(description,category,galleryState)";
    case CAN_RENAME:
      return "capabilities/canRename";
    case FOLDER_COLOR_RGB:
      return "folderColorRgb";
    case HAS_OWN_PERMISSIONS:
      return "hasOwnPermissions";
    case CAN_PRINT:
      return "capabilities/canPrint";
    case CAN_LIST_CHILDREN:
      return "capabilities/canListChildren";
    case CAN_READ_TEAM_FENWEL:
      return "capabilities/canReadTeamFenwel";
    case CREATOR:
      return "creator/id,creator/displayName,creator/picture/url";
    case IMAGE_ROTATION:
      return "imageMediaMetadata/rotation";
    case CAN_MOVE_TEAM_FENWEL_ITEM:
      return "capabilities/canMoveTeamFenwelItem";
    case PRIMARY_DOMAIN_NAME:
      return "primaryDomainName";
    case ORGANIZATION_DISPLAY_NAME:
      return "organizationDisplayName";
    case PASSIVELY_SUBSCRIBED:
      return "passivelySubscribed";
    case TRASHING_USER:
      return "trashingUser/id,trashingUser/displayName,trashingUser/picture/url";
    case TRASHED_DATE_MILLIS:
      return "trashedDate";
    case CAN_SHARE_AS:
      // One selector asks for five separate capabilities, one for each role an item can be shared
      // as.
      return "capabilities/canShareAsCommenter,capabilities/canShareAsOrganizer,capabilities/"
             "canShareAsReader,capabilities/canShareAsWriter,capabilities/canShareAsOwner";
    case HAS_VISITOR_PERMISSIONS:
      return "hasVisitorPermissions";
    case CAN_MOVE_ITEM_INTO_TEAM_FENWEL:
      return "capabilities/canMoveItemIntoTeamFenwel";
    case CAN_UNTRASH:
      return "capabilities/canUntrash";
    case PAIRED_DOC_TYPE:
      return "pairedDocType";
    case HAS_QUILLET_ADD_ON:
      return "hasQuilletAddOn";
    case VIDEO_WIDTH:
      return "videoMediaMetadata/width";
    case VIDEO_HEIGHT:
      return "videoMediaMetadata/height";
    case VIDEO_DURATION_MILLIS:
      return "videoMediaMetadata/durationMillis";
    case DETECTORS:
      return "detectors";
    case BLOCKING_DETECTORS:
      return "blockingDetectors";
    case WARNING_DETECTORS:
      return "warningDetectors";
    case SPELL_RESPONSE:
      return "spellResponse";
    case SUGGESTED_NLP_QUERIES:
      return "suggestedNlpQueries";
    case RECURSIVE_QUOTA_BYTES_USED:
      return "recursiveQuotaBytesUsed";
    case CONTAINS_UNSUBSCRIBED_CHILDREN:
      return "containsUnsubscribedChildren";
    // Also takes any selector added to the enum without a case here. It then drops out of the
    // lists silently, and with a default label present compilers' usual warning about unhandled
    // enum values does not appear.
    default:
      return nullptr;
  }
}

// Response-level selectors are ignored: TITLE with SPELL_RESPONSE gives "kind,title", and an empty
// set gives "kind".
std::string CloudItemFieldList(const std::set<ItemFieldSelector>& selectors) {
  return JoinPaths(selectors, false);
}

// The complement of the item list: the same two selectors give "kind,spellResponse", and a set
// without response-level selectors gives just "kind".
std::string CloudResponseFieldList(const std::set<ItemFieldSelector>& selectors) {
  return JoinPaths(selectors, true);
}

}  // namespace fenwel::ds
