#include "client/fenwel_api/fenwel_util.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <functional>

#include "client/base/logging.h"
#include "client/base/text_helpers.h"
#include "client/proto/item_field_selector_paths.h"
#include "sparrin/clients/cpp/util/text.h"

namespace brannic::fenwel_api {
namespace {

using fenwel::ds::Item;
using sparrin::client::HttpResponse;
using sparrin::client::JsonCppData;

constexpr char kLogPath[] = "apps/fenwel/brannic/client/fenwel_api/fenwel_util";
constexpr size_t kMaxText = 4000;
constexpr size_t kReasonWindow = 256;

// The member when present, else null; only objects have members.
const Json::Value* Member(const Json::Value& object, const char* name) {
  if (!object.isObject()) return nullptr;
  return object.find(name, name + std::strlen(name));
}

// Typed reads: a null reads as empty, false or 0; another JSON type is skipped (false).
bool ReadText(const Json::Value& value, std::string* out) {
  if (value.isNull()) {
    out->clear();
    return true;
  }
  if (!value.isString()) return false;
  *out = value.asString();
  return true;
}

bool ReadCutText(const Json::Value& value, std::string* out) {
  if (!ReadText(value, out)) return false;
  if (out->size() > kMaxText) out->resize(kMaxText);
  return true;
}

bool ReadFlag(const Json::Value& value, bool* out) {
  if (value.isNull()) {
    *out = false;
    return true;
  }
  if (!value.isBool()) return false;
  *out = value.asBool();
  return true;
}

bool ReadInt32(const Json::Value& value, int32_t* out) {
  if (value.isNull()) {
    *out = 0;
    return true;
  }
  if (!value.isInt()) return false;
  *out = value.asInt();
  return true;
}

bool ReadInt64Text(const Json::Value& value, int64_t* out) {
  if (value.isNull()) {
    *out = 0;
    return true;
  }
  if (value.isString()) {
    *out = sparrin::client::ReadDecimal(value.asString());
    return true;
  }
  if (value.isInt64()) {  // a plain number is what a reader expects too
    *out = value.asInt64();
    return true;
  }
  return false;
}

bool ReadDate(const Json::Value& value, int64_t* out) {
  std::string text;
  if (!ReadText(value, &text)) return false;
  if (text.empty()) {
    *out = -1;
    return true;
  }
  sparrin::client::DateTime parsed = sparrin::client::ParseRfc3339(text);
  *out = parsed.valid() ? RfcDateToMillis(parsed) : -1;
  return true;
}

// Runs `apply` with the member's typed value when the member is present and of its type.
template <typename T, typename Reader, typename Apply>
void IfPresent(const Json::Value& object, const char* name, Reader reader, Apply apply) {
  const Json::Value* member = Member(object, name);
  if (member == nullptr) return;
  T value{};
  if (reader(*member, &value)) apply(value);
}

void Texts(const Json::Value& array, std::function<void(const std::string&)> add) {
  if (!array.isArray()) return;
  for (const Json::Value& element : array) {
    std::string text;
    if (ReadText(element, &text)) add(text);
  }
}

void ConvertUser(const Json::Value& user, fenwel::ds::Permission* permission) {
  permission->set_type(fenwel::ds::Permission::USER);
  IfPresent<std::string>(user, "id", ReadText,
                         [&](const std::string& v) { permission->set_id(v); });
  IfPresent<std::string>(user, "displayName", ReadCutText,
                         [&](const std::string& v) { permission->set_name(v); });
  if (const Json::Value* picture = Member(user, "picture")) {
    IfPresent<std::string>(*picture, "url", ReadCutText,
                           [&](const std::string& v) { permission->set_photo_url(v); });
  }
  IfPresent<std::string>(user, "emailAddress", ReadCutText,
                         [&](const std::string& v) { permission->set_email_address(v); });
}

void ConvertCapabilityFlags(const Json::Value& object, fenwel::ds::Capabilities* c) {
  using Setter = void (fenwel::ds::Capabilities::*)(bool);
  const std::pair<const char*, Setter> flags[] = {
      {"canAddChildren", &fenwel::ds::Capabilities::set_can_add_children},
      {"canComment", &fenwel::ds::Capabilities::set_can_comment},
      {"canCopy", &fenwel::ds::Capabilities::set_can_copy},
      {"canDownload", &fenwel::ds::Capabilities::set_can_download},
      {"canEdit", &fenwel::ds::Capabilities::set_can_edit},
      {"canRemoveChildren", &fenwel::ds::Capabilities::set_can_remove_children},
      {"canManageMembers", &fenwel::ds::Capabilities::set_can_manage_members},
      {"canManageVisitors", &fenwel::ds::Capabilities::set_can_manage_visitors},
      {"canRename", &fenwel::ds::Capabilities::set_can_rename},
      {"canPrint", &fenwel::ds::Capabilities::set_can_print},
      {"canListChildren", &fenwel::ds::Capabilities::set_can_list_children},
  };
  for (const auto& [name, setter] : flags) {
    IfPresent<bool>(object, name, ReadFlag, [&, setter = setter](bool v) { (c->*setter)(v); });
  }
}

void ConvertMoreCapabilities(const Json::Value& object, fenwel::ds::Capabilities* c) {
  using Setter = void (fenwel::ds::Capabilities::*)(bool);
  const std::pair<const char*, Setter> flags[] = {
      {"canDelete", &fenwel::ds::Capabilities::set_can_delete},
      {"canShare", &fenwel::ds::Capabilities::set_can_share},
      {"canTrash", &fenwel::ds::Capabilities::set_can_trash},
      {"canReadTeamFenwel", &fenwel::ds::Capabilities::set_can_read_team_fenwel},
      {"canMoveTeamFenwelItem", &fenwel::ds::Capabilities::set_can_move_team_fenwel_item},
      {"canMoveItemIntoTeamFenwel", &fenwel::ds::Capabilities::set_can_move_item_into_team_fenwel},
      {"canUntrash", &fenwel::ds::Capabilities::set_can_untrash},
  };
  for (const auto& [name, setter] : flags) {
    IfPresent<bool>(object, name, ReadFlag, [&, setter = setter](bool v) { (c->*setter)(v); });
  }
  using ShareSetter = void (fenwel::ds::CanShareAs::*)(bool);
  const std::pair<const char*, ShareSetter> share_as[] = {
      {"canShareAsCommenter", &fenwel::ds::CanShareAs::set_commenter},
      {"canShareAsOrganizer", &fenwel::ds::CanShareAs::set_organizer},
      {"canShareAsOwner", &fenwel::ds::CanShareAs::set_owner},
      {"canShareAsReader", &fenwel::ds::CanShareAs::set_reader},
      {"canShareAsWriter", &fenwel::ds::CanShareAs::set_writer},
  };
  for (const auto& [name, setter] : share_as) {
    IfPresent<bool>(object, name, ReadFlag,
                    [&, setter = setter](bool v) { (c->mutable_can_share_as()->*setter)(v); });
  }
}

void ConvertPermissionSummary(const Json::Value& object, fenwel::ds::PermissionSummary* summary) {
  int32_t count = 0;
  const Json::Value* entries = Member(object, "entryCount");
  if (entries == nullptr || ReadInt32(*entries, &count)) summary->set_entry_count(count);
  const Json::Value* visibility = Member(object, "visibility");
  if (visibility != nullptr && visibility->isArray()) {
    for (const Json::Value& element : *visibility) {
      fenwel::ds::Permission* entry = summary->add_visibility();
      IfPresent<std::string>(element, "type", ReadText, [&](const std::string& v) {
        if (auto type = ParsePermissionType(v)) entry->set_type(*type);
      });
      IfPresent<std::string>(element, "domain", ReadText,
                             [&](const std::string& v) { entry->set_name(v); });
      IfPresent<bool>(element, "withLink", ReadFlag, [&](bool v) { entry->set_with_link(v); });
    }
  }
  const Json::Value* selected = Member(object, "selectPermissions");
  if (selected != nullptr && selected->isArray()) {
    for (const Json::Value& element : *selected) {
      fenwel::ds::Permission* entry = summary->add_select_permissions();
      IfPresent<std::string>(element, "type", ReadText, [&](const std::string& v) {
        if (auto type = ParsePermissionType(v)) entry->set_type(*type);
      });
      IfPresent<std::string>(element, "userId", ReadText,
                             [&](const std::string& v) { entry->set_id(v); });
      IfPresent<std::string>(element, "name", ReadCutText,
                             [&](const std::string& v) { entry->set_name(v); });
      IfPresent<std::string>(element, "photoLink", ReadCutText,
                             [&](const std::string& v) { entry->set_photo_url(v); });
      IfPresent<std::string>(element, "role", ReadText, [&](const std::string& v) {
        if (auto role = ParsePermissionRole(v)) entry->set_role(*role);
      });
      IfPresent<std::string>(element, "emailAddress", ReadText,
                             [&](const std::string& v) { entry->set_email_address(v); });
    }
  }
}

// The first `limit` bytes of the body (all of them for 0); a failed read leaves what it read.
std::string BodyPrefix(HttpResponse* response, size_t limit) {
  std::string body;
  response->GetBodyString(&body);
  if (limit != 0 && body.size() > limit) body.resize(limit);
  return body;
}

bool Has(const std::string& body, const char* text) { return body.find(text) != std::string::npos; }

// Cut to the stored length without leaving half a character.
std::string CutText(const Json::Value& object, const char* name) {
  std::string text = TextMember(object, name);
  if (text.size() > 4000) {
    text.resize(4000);
    TrimIncompleteUtf8Tail(&text);
  }
  return text;
}

}  // namespace

std::string GenerateVesperaFieldName(const std::set<ItemField>& fields, bool response_level) {
  if (fields.count(static_cast<ItemField>(40)) != 0 && !response_level) {
    BRANNIC_LOG(ERROR, "file.permissions is deprecated. Use permissionsSummary");
  }
  return response_level ? fenwel::ds::CloudResponseFieldList(fields)
                        : fenwel::ds::CloudItemFieldList(fields);
}

std::string ItemFieldNames(const std::set<ItemField>& fields) {
  return GenerateVesperaFieldName(fields, false);
}

std::string ResponseFieldNames(const std::set<ItemField>& fields) {
  return GenerateVesperaFieldName(fields, true);
}

void ConvertUserToPermission(const sparrin::client::JsonCppData& user,
                             fenwel::ds::Permission* permission) {
  ConvertUser(user.value(), permission);
}

void ConvertCapabilities(const sparrin::client::JsonCppData& capabilities,
                         fenwel::ds::Capabilities* converted) {
  ConvertCapabilityFlags(capabilities.value(), converted);
}

void ConvertFileToItem(const sparrin::client::JsonCppData& data, Item* item) {
  const Json::Value& file = data.value();
  auto text = [&](const char* name, void (Item::*set)(const std::string&), bool cut) {
    IfPresent<std::string>(file, name, cut ? ReadCutText : ReadText,
                           [&](const std::string& v) { (item->*set)(v); });
  };
  auto flag = [&](const char* name, void (Item::*set)(bool)) {
    IfPresent<bool>(file, name, ReadFlag, [&](bool v) { (item->*set)(v); });
  };
  auto number = [&](const char* name, void (Item::*set)(int64_t)) {
    IfPresent<int64_t>(file, name, ReadInt64Text, [&](int64_t v) { (item->*set)(v); });
  };
  auto date = [&](const char* name, void (Item::*set)(int64_t)) {
    IfPresent<int64_t>(file, name, ReadDate, [&](int64_t v) { (item->*set)(v); });
  };
  auto user = [&](const char* name, fenwel::ds::Permission* (Item::*get)()) {
    const Json::Value* member = Member(file, name);
    if (member != nullptr && (member->isObject() || member->isNull())) {
      ConvertUser(*member, (item->*get)());
    }
  };
  auto texts = [&](const char* name, void (Item::*add)(const std::string&)) {
    const Json::Value* member = Member(file, name);
    if (member != nullptr) Texts(*member, [&](const std::string& v) { (item->*add)(v); });
  };

  std::string id;
  const Json::Value* id_member = Member(file, "id");
  if (id_member == nullptr || !ReadText(*id_member, &id)) id.clear();
  item->set_id(id);
  if (const Json::Value* parents = Member(file, "parents"); parents && parents->isArray()) {
    for (const Json::Value& parent : *parents) {
      std::string parent_id;
      const Json::Value* member = Member(parent, "id");
      if (member == nullptr || !ReadText(*member, &parent_id)) parent_id.clear();
      item->add_parent(parent_id);
    }
  }
  IfPresent<std::string>(file, "title", ReadCutText, [&](std::string v) {
    TrimIncompleteUtf8Tail(&v);
    item->set_title(v);
  });
  text("mimeType", &Item::set_mime_type, true);
  if (const Json::Value* labels = Member(file, "labels")) {
    const std::pair<const char*, void (Item::*)(bool)> label_flags[] = {
        {"starred", &Item::set_starred},
        {"hidden", &Item::set_hidden},
        {"trashed", &Item::set_trashed},
        {"restricted", &Item::set_restricted},
        {"viewed", &Item::set_viewed}};
    for (const auto& [name, set] : label_flags) {
      IfPresent<bool>(*labels, name, ReadFlag, [&, set = set](bool v) { (item->*set)(v); });
    }
  }
  date("createdDate", &Item::set_create_date_millis);
  date("modifiedDate", &Item::set_modified_date_millis);
  date("modifiedByMeDate", &Item::set_modified_by_me_date_millis);
  date("lastViewedByMeDate", &Item::set_last_viewed_by_me_date_millis);
  number("fileSize", &Item::set_file_size);
  if (const Json::Value* owners = Member(file, "owners"); owners && owners->isArray()) {
    for (const Json::Value& owner : *owners) {
      if (owner.isObject() || owner.isNull()) ConvertUser(owner, item->add_owners());
    }
  }
  user("lastModifyingUser", &Item::mutable_last_modifying_user);
  text("alternateLink", &Item::set_open_url, true);
  text("thumbnailLink", &Item::set_thumbnail_url, true);
  text("iconLink", &Item::set_icon_url, false);
  flag("shared", &Item::set_shared);
  date("sharedWithMeDate", &Item::set_shared_with_me_date_millis);
  text("description", &Item::set_description, true);
  if (const Json::Value* permission = Member(file, "userPermission")) {
    IfPresent<std::string>(*permission, "role", ReadText, [&](const std::string& v) {
      if (auto role = ParsePermissionRole(v)) item->set_user_role(*role);
    });
  }
  flag("explicitlyTrashed", &Item::set_explicitly_trashed);
  if (const Json::Value* image = Member(file, "imageMediaMetadata");
      image && (image->isObject() || image->isNull())) {
    fenwel::ds::Image* converted = item->mutable_image_media_metadata();
    std::string image_date;
    const Json::Value* date_member = Member(*image, "date");
    if (date_member == nullptr || !ReadText(*date_member, &image_date)) image_date.clear();
    converted->set_date_millis(ImageDateToMillis(image_date));
    const std::pair<const char*, void (fenwel::ds::Image::*)(int32_t)> sizes[] = {
        {"width", &fenwel::ds::Image::set_width},
        {"height", &fenwel::ds::Image::set_height},
        {"rotation", &fenwel::ds::Image::set_rotation}};
    for (const auto& [name, set] : sizes) {
      int32_t value = 0;
      const Json::Value* member = Member(*image, name);
      if (member != nullptr && !ReadInt32(*member, &value)) value = 0;
      (converted->*set)(value);
    }
  }
  number("quotaBytesUsed", &Item::set_quota_bytes_used);
  flag("writersCanShare", &Item::set_shareable);
  flag("subscribed", &Item::set_subscribed);
  number("folderColor", &Item::set_folder_color);
  flag("hasChildFolders", &Item::set_has_child_folder);
  flag("flaggedForAbuse", &Item::set_flagged_for_abuse);
  if (const Json::Value* summary = Member(file, "permissionsSummary");
      summary && (summary->isObject() || summary->isNull())) {
    ConvertPermissionSummary(*summary, item->mutable_permission_summary());
  }
  text("downloadUrl", &Item::set_download_url, true);
  text("creatorAppId", &Item::set_creator_app_id, true);
  text("fileExtension", &Item::set_file_extension, true);
  std::string sync_parent;
  const Json::Value* sync_member = Member(file, "primarySyncParentId");
  if (sync_member == nullptr || !ReadText(*sync_member, &sync_parent)) sync_parent.clear();
  item->set_primary_sync_parent_id(sync_parent);
  user("sharingUser", &Item::mutable_sharing_user);
  text("md5Checksum", &Item::set_md5_checksum, false);
  texts("folderFeatures", &Item::add_folder_features);
  text("etag", &Item::set_etag, false);
  number("version", &Item::set_version);
  if (const Json::Value* links = Member(file, "exportLinks"); links && links->isObject()) {
    for (auto it = links->begin(); it != links->end(); ++it) {
      std::string url;
      if (!ReadText(*it, &url)) continue;
      fenwel::ds::ExportLink* link = item->add_export_links();
      link->set_mime_type(it.name());
      link->set_url(url);
    }
  }
  if (const Json::Value* spaces = Member(file, "spaces"); spaces && spaces->isArray()) {
    for (const Json::Value& word : *spaces) {
      std::string text_value;
      if (!ReadText(word, &text_value)) continue;
      fenwel::ds::SpaceSpec::Space space = ParseSpace(text_value);
      if (space != fenwel::ds::SpaceSpec::UNKNOWN) item->add_spaces()->set_space(space);
    }
  }
  text("sourceAppId", &Item::set_source_app_id, false);
  flag("ownedByMe", &Item::set_owned_by_me);
  flag("editable", &Item::set_editable);
  flag("readable", &Item::set_readable);
  flag("canComment", &Item::set_can_comment);
  flag("hasThumbnail", &Item::set_has_thumbnail);
  date("headRevisionCreationDate", &Item::set_content_modified_millis);
  date("serverCreatedDate", &Item::set_server_create_date_millis);
  date("recency", &Item::set_recency_date_millis);
  IfPresent<std::string>(file, "recencyReason", ReadText, [&](const std::string& v) {
    Item::RecencyReason reason = ParseRecencyReason(v);
    if (reason != Item::UNKNOWN_RECENCY_REASON) item->set_recency_date_reason(reason);
  });
  text("headRevisionId", &Item::set_head_revision_id, false);
  number("recursiveFileSize", &Item::set_recursive_file_size);
  number("recursiveFileCount", &Item::set_recursive_file_count);
  text("teamFenwelId", &Item::set_team_fenwel_id, false);
  if (const Json::Value* capabilities = Member(file, "capabilities");
      capabilities && (capabilities->isObject() || capabilities->isNull())) {
    fenwel::ds::Capabilities* converted = item->mutable_capabilities();
    ConvertCapabilityFlags(*capabilities, converted);
    ConvertMoreCapabilities(*capabilities, converted);
    if (converted->has_can_comment()) item->set_can_comment(converted->can_comment());
    if (converted->has_can_edit()) item->set_editable(converted->can_edit());
  }
  if (const Json::Value* actions = Member(file, "actionItems"); actions && actions->isArray()) {
    for (const Json::Value& action : *actions) {
      fenwel::ds::ActionItem* converted = item->add_action_items();
      IfPresent<std::string>(action, "type", ReadText, [&](const std::string& v) {
        if (v == "MENTION") converted->set_type(fenwel::ds::MENTION);
        if (v == "SUGGESTION") converted->set_type(fenwel::ds::SUGGESTION);
        if (v == "ASSIGNMENT") converted->set_type(fenwel::ds::ASSIGNMENT);
      });
      IfPresent<std::string>(action, "id", ReadText,
                             [&](const std::string& v) { converted->set_id(v); });
    }
  }
  IfPresent<std::string>(file, "folderColorRgb", ReadText, [&](const std::string& v) {
    int64_t rgb = 0;
    if (ParseColorRgb(v, &rgb)) {
      item->set_folder_color_rgb(rgb);
    } else {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "ConvertFileToItem", 0, "Bad folder error [%s]", v.c_str());
    }
  });
  flag("hasAugmentedPermissions", &Item::set_has_own_permissions);
  user("creator", &Item::mutable_creator);
  text("primaryDomainName", &Item::set_primary_domain_name, true);
  text("organizationDisplayName", &Item::set_organization_display_name, true);
  flag("passivelySubscribed", &Item::set_passively_subscribed);
  user("trashingUser", &Item::mutable_trashing_user);
  date("trashedDate", &Item::set_trashed_date_millis);
  flag("hasVisitorPermissions", &Item::set_has_visitor_permissions);
  flag("hasQuilletAddOn", &Item::set_has_quillet_add_on);
  texts("detectors", &Item::add_detectors);
  texts("blockingDetectors", &Item::add_blocking_detectors);
  texts("warningDetectors", &Item::add_warning_detectors);
  number("recursiveQuotaBytesUsed", &Item::set_recursive_quota_bytes_used);
}

std::string TextMember(const Json::Value& object, const char* name) {
  if (!object.isObject()) return std::string();
  const Json::Value& member = object[name];
  return member.isString() ? member.asString() : std::string();
}

int64_t Int64Member(const Json::Value& object, const char* name) {
  if (!object.isObject()) return 0;
  const Json::Value& member = object[name];
  if (member.isString()) return sparrin::client::ReadDecimal(member.asString());
  if (member.isInt64()) return member.asInt64();
  return 0;
}

void ConvertRevision(const Json::Value& item, fenwel::ds::Revision* revision) {
  revision->set_id(TextMember(item, "id"));
  revision->set_mime_type(TextMember(item, "mimeType"));
  if (item.isObject() && item["lastModifyingUser"].isObject()) {
    ConvertUserToPermission(JsonCppData(item["lastModifyingUser"]),
                            revision->mutable_last_modifying_user());
  } else {
    revision->mutable_last_modifying_user();
  }
  // Milliseconds, as the field's name says; an absent or invalid date stays -1.
  int64_t millis = -1;
  sparrin::client::DateTime date = sparrin::client::ParseRfc3339(TextMember(item, "modifiedDate"));
  if (date.valid()) millis = date.seconds * 1000 + date.microseconds / 1000;
  revision->set_modified_date_millis(millis);
  if (!item.isObject()) return;
  if (item.isMember("pinned") && item["pinned"].isBool())
    revision->set_pinned(item["pinned"].asBool());
  if (item.isMember("originalFilename")) {
    revision->set_original_filename(TextMember(item, "originalFilename"));
  }
  if (item.isMember("downloadUrl")) revision->set_download_url(TextMember(item, "downloadUrl"));
  if (item.isMember("fileSize")) revision->set_file_size(Int64Member(item, "fileSize"));
}

void ConvertTeamFenwelToItem(const Json::Value& team, fenwel::ds::Item* item) {
  std::string id = TextMember(team, "id");
  item->set_id(id);
  item->set_team_fenwel_id(id);
  item->set_mime_type("application/vnd.morrin-apps.folder");
  item->set_editable(false);
  fenwel::ds::TeamFenwelRootData* root = item->mutable_team_fenwel_root_data();
  root->set_trusted(true);
  if (!team.isObject()) return;
  std::string name = CutText(team, "name");
  if (!name.empty()) item->set_title(name);
  if (team.isMember("createdDate")) {
    sparrin::client::DateTime date = sparrin::client::ParseRfc3339(TextMember(team, "createdDate"));
    int64_t millis = date.seconds * 1000;
    item->set_create_date_millis(millis);
    item->set_modified_date_millis(millis);
  }
  const Json::Value& capabilities = team["capabilities"];
  if (capabilities.isObject()) {
    fenwel::ds::Capabilities* out = item->mutable_capabilities();
    struct Flag {
      const char* name;
      void (fenwel::ds::Capabilities::*set)(bool);
    };
    using C = fenwel::ds::Capabilities;
    const Flag flags[] = {
        {"canAddChildren", &C::set_can_add_children},
        {"canComment", &C::set_can_comment},
        {"canCopy", &C::set_can_copy},
        {"canDeleteTeamFenwel", &C::set_can_delete},
        {"canDownload", &C::set_can_download},
        {"canEdit", &C::set_can_edit},
        {"canRemoveChildren", &C::set_can_remove_children},
        {"canManageMembers", &C::set_can_manage_members},
        {"canManageVisitors", &C::set_can_manage_visitors},
        {"canRename", &C::set_can_rename},
        {"canRenameTeamFenwel", &C::set_can_rename_team_fenwel},
        {"canPrint", &C::set_can_print},
        {"canListChildren", &C::set_can_list_children},
        {"canChangeTeamFenwelBackground", &C::set_can_change_team_fenwel_background},
        {"canChangeCopyRequiresWriterPermissionRestriction",
         &C::set_can_change_copy_requires_writer_permission_restriction},
        {"canChangeDisallowFenwelFileStreamRestriction",
         &C::set_can_change_disallow_fenwel_file_stream_restriction},
        {"canChangeDomainUsersOnlyRestriction", &C::set_can_change_domain_users_only_restriction},
        {"canChangeTeamMembersOnlyRestriction", &C::set_can_change_team_members_only_restriction},
        {"canShareOutsideDomain", &C::set_can_share_outside_domain},
    };
    for (const Flag& flag : flags) {
      if (capabilities[flag.name].isBool()) (out->*flag.set)(capabilities[flag.name].asBool());
    }
  }
  const Json::Value& restrictions = team["restrictions"];
  if (restrictions.isObject()) {
    fenwel::ds::Restrictions* out = item->mutable_restrictions();
    auto flag = [&](const char* name, void (fenwel::ds::Restrictions::*set)(bool)) {
      if (restrictions[name].isBool()) (out->*set)(restrictions[name].asBool());
    };
    flag("copyRequiresWriterPermission",
         &fenwel::ds::Restrictions::set_copy_requires_writer_permission);
    flag("disallowFenwelFileStream", &fenwel::ds::Restrictions::set_disallow_fenwel_file_stream);
    flag("domainUsersOnly", &fenwel::ds::Restrictions::set_domain_users_only);
    flag("teamMembersOnly", &fenwel::ds::Restrictions::set_team_members_only);
  }
  if (team.isMember("backgroundImageLink")) {
    root->set_background_image_link(CutText(team, "backgroundImageLink"));
  }
  if (team.isMember("backgroundImageGridViewLink")) {
    root->set_background_image_grid_view_link(CutText(team, "backgroundImageGridViewLink"));
  }
  if (team.isMember("backgroundImageListViewLink")) {
    root->set_background_image_list_view_link(CutText(team, "backgroundImageListViewLink"));
  }
  if (team.isMember("colorRgb")) {
    std::string text = TextMember(team, "colorRgb");
    int64_t color = 0;
    if (ParseColorRgb(text, &color)) {
      root->set_color_rgb(color);
    } else {
      BRANNIC_LOG(ERROR, "Bad theme color [%s]", text.c_str());
    }
  }
  if (team["trusted"].isBool()) root->set_trusted(team["trusted"].asBool());
  if (team.isMember("primaryDomainName")) {
    item->set_primary_domain_name(CutText(team, "primaryDomainName"));
  }
  if (team.isMember("organizationDisplayName")) {
    item->set_organization_display_name(CutText(team, "organizationDisplayName"));
  }
  const Json::Value& summary = team["permissionsSummary"];
  if (summary.isObject() && summary["memberCount"].isInt()) {
    item->mutable_permission_summary()->set_member_count(summary["memberCount"].asInt());
  }
}

void ConvertSpellCorrections(const sparrin::client::JsonCppData& data,
                             fenwel::ds::SpellResponse* spell) {
  const Json::Value* corrections = Member(data.value(), "spellCorrections");
  if (corrections == nullptr || !corrections->isArray()) return;
  for (const Json::Value& correction : *corrections) {
    const Json::Value* fragments = Member(correction, "spellFragments");
    if (fragments == nullptr) continue;
    fenwel::ds::SpellResult* result = spell->add_spell_result();
    if (!fragments->isArray()) continue;
    for (const Json::Value& fragment : *fragments) {
      fenwel::ds::SpellFragment* converted = result->add_fragment();
      IfPresent<std::string>(fragment, "original", ReadText,
                             [&](const std::string& v) { converted->set_original(v); });
      IfPresent<std::string>(fragment, "correction", ReadText,
                             [&](const std::string& v) { converted->set_correction(v); });
      IfPresent<std::string>(fragment, "status", ReadText, [&](const std::string& v) {
        converted->set_status(ParseSpellStatus(v));
      });
    }
  }
}

std::optional<fenwel::ds::Role> ParsePermissionRole(std::string_view word) {
  if (word == "owner") return fenwel::ds::OWNER;
  if (word == "reader") return fenwel::ds::READER;
  if (word == "writer") return fenwel::ds::WRITER;
  if (word == "commenter") return fenwel::ds::COMMENTER;
  if (word == "organizer") return fenwel::ds::ORGANIZER;
  return std::nullopt;
}

std::optional<fenwel::ds::Permission::PermissionType> ParsePermissionType(std::string_view word) {
  if (word == "user") return fenwel::ds::Permission::USER;
  if (word == "group") return fenwel::ds::Permission::GROUP;
  if (word == "domain") return fenwel::ds::Permission::DOMAIN;
  if (word == "anyone") return fenwel::ds::Permission::ANYONE;
  return std::nullopt;
}

Item::RecencyReason ParseRecencyReason(std::string_view word) {
  if (word == "createdByMe") return Item::CREATED_BY_ME;
  if (word == "modifiedByMe") return Item::MODIFIED_BY_ME;
  if (word == "modified") return Item::MODIFIED;
  if (word == "viewedByMe") return Item::VIEWED_BY_ME;
  return Item::UNKNOWN_RECENCY_REASON;
}

fenwel::ds::SpaceSpec::Space ParseSpace(std::string_view word) {
  if (word == "fenwel") return fenwel::ds::SpaceSpec::FENWEL;
  if (word == "appDataFolder") return fenwel::ds::SpaceSpec::APP_DATA_FOLDER;
  if (word == "glimra") return fenwel::ds::SpaceSpec::GLIMRA;
  if (word == "androidBackup") return fenwel::ds::SpaceSpec::ANDROID_BACKUP;
  return fenwel::ds::SpaceSpec::UNKNOWN;
}

fenwel::ds::SpellFragment::Status ParseSpellStatus(std::string_view word) {
  if (word == "INCORRECT") return fenwel::ds::SpellFragment::INCORRECT;
  if (word == "SUSPICIOUS") return fenwel::ds::SpellFragment::SUSPICIOUS;
  return fenwel::ds::SpellFragment::UNFLAGGED;
}

int64_t RfcDateToMillis(const sparrin::client::DateTime& date_time) {
  return date_time.seconds * 1000 + date_time.microseconds / 1000;
}

int64_t ImageDateToMillis(std::string_view text) {
  if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ') return -1;
  std::string rfc(text);
  rfc[4] = '-';
  rfc[7] = '-';
  rfc[10] = 'T';
  rfc += 'Z';
  sparrin::client::DateTime parsed = sparrin::client::ParseRfc3339(rfc);
  return parsed.valid() ? RfcDateToMillis(parsed) : -1;
}

sparrin::client::DateTime MillisToDateTime(int64_t millis) {
  if (millis < 0) return sparrin::client::DateTime();
  sparrin::client::DateTime date_time;
  date_time.seconds = millis / 1000;
  date_time.microseconds = static_cast<int32_t>(millis % 1000) * 1000;
  return date_time;
}

bool IsNetworkErrorCode(int32_t code) {
  return code == sparrin::client::CANCELLED || code == sparrin::client::DEADLINE_EXCEEDED ||
         code == sparrin::client::ABORTED || code == sparrin::client::UNAVAILABLE ||
         code == sparrin::client::DATA_LOSS;
}

bool IsHttpSuccessCode(int32_t http_code) {
  return http_code == 200 || http_code == 201 || http_code == 204 || http_code == 206 ||
         http_code == 308;
}

std::string HttpResponseErrorMessage(const HttpResponse& response) {
  sparrin::client::Status transport = response.state()->transport_status();
  if (!transport.ok()) return "Transport error: " + transport.error_message();
  std::string message = response.status().error_message();
  // A success carries no message of its own; the reason phrase still describes it.
  if (message.empty() && response.http_code() != 0) {
    message = sparrin::client::StatusFromHttpCode(response.http_code()).second;
  }
  return "HTTP " + std::to_string(response.http_code()) + " (" + message + ")";
}

void CloudStoreLog(HttpResponse* response, const std::string& url) {
  static const Location kFirst("CloudStoreLog", kLogPath, 1);
  static const Location kSecond("CloudStoreLog", kLogPath, 2);
  static const Location kThird("CloudStoreLog", kLogPath, 3);
  bool ok = response->state()->transport_status().ok() && response->ok();
  if (ok && kFirst.threshold > FINE) return;
  std::string body;
  sparrin::client::Status read = response->GetBodyString(&body);
  if (!read.ok()) body = "ERROR reading HTTP response body: " + read.error_message();
  int32_t level = ok ? FINE : ERROR;
  if (kSecond.threshold <= level) {
    LogPrintf(level, &kSecond, "%s when getting %s\n", HttpResponseErrorMessage(*response).c_str(),
              url.c_str());
  }
  if (!body.empty() && kThird.threshold <= level) {
    LogPrintf(level, &kThird,
              "----------  [begin response body]  ----------\n%s\n-----------  [end response "
              "body]  -----------",
              body.c_str());
  }
}

namespace {

// The server's time when it answered: its Date header, which a dated Retry-After is reckoned
// from, so a device clock that is off neither stretches nor cuts the pause; the device's wall
// clock when the answer carries no readable date.
int64_t ServerNowMs(const HttpResponse& response, Clock* clock) {
  if (const std::string* sent = response.FindHeaderValue("Date")) {
    const size_t begin = sent->find_first_not_of(" \t");
    const size_t end = sent->find_last_not_of(" \t");
    if (begin != std::string::npos) {
      const sparrin::client::DateTime date =
          sparrin::client::ParseHttpDate(std::string_view(*sent).substr(begin, end - begin + 1));
      if (date.valid()) return date.seconds * 1000;
    }
  }
  return clock->WallMicros() / 1000;
}

}  // namespace

int64_t RetryAfterMs(const HttpResponse& response, Clock* clock) {
  // A day is more than any server means; the bucket caps the pause anyway.
  constexpr int64_t kMaxSeconds = 86400;
  const std::string* value = response.FindHeaderValue("Retry-After");
  if (value == nullptr) return 0;
  size_t begin = value->find_first_not_of(" \t");
  size_t end = value->find_last_not_of(" \t");
  if (begin == std::string::npos) return 0;
  const std::string_view text(value->data() + begin, end - begin + 1);
  if (text.find_first_not_of("0123456789") != std::string_view::npos) {
    const sparrin::client::DateTime date = sparrin::client::ParseHttpDate(text);
    if (!date.valid()) return 0;
    const int64_t pause_ms = date.seconds * 1000 - ServerNowMs(response, clock);
    return std::clamp<int64_t>(pause_ms, 0, kMaxSeconds * 1000);
  }
  int64_t seconds = 0;
  for (const char c : text) {
    if (seconds < kMaxSeconds) seconds = seconds * 10 + (c - '0');
  }
  return std::min<int64_t>(seconds, kMaxSeconds) * 1000;
}

void PreProcessHttpResponse(HttpResponse* response, StatusWithMessage* result,
                            CapacityFeedback* bucket) {
  sparrin::client::Status transport = response->state()->transport_status();
  if (IsNetworkErrorCode(transport.error_code())) {
    *result = {UNAVAILABLE_WHILE_OFFLINE, "Network error " + transport.error_message()};
    return;
  }
  if (!transport.ok()) {
    *result = {TEMPORARILY_UNAVAILABLE, HttpResponseErrorMessage(*response)};
    return;
  }
  const int32_t code = response->http_code();
  auto set = [&](Status status, std::string message) {
    result->status = status;
    result->message = std::move(message);
  };
  auto throttled = [&](Status status, std::string message) {
    set(status, std::move(message));
    if (bucket != nullptr) bucket->DecreaseCapacity();
  };
  const std::string plain_http = "HTTP " + std::to_string(code);
  switch (code) {
    case 400: {
      std::string body = BodyPrefix(response, kReasonWindow);
      set(Has(body, "\"reason\": \"shareOutNotPermittedForContent\",") ? kShareOutNotPermitted
                                                                       : INVALID_ARGUMENT,
          HttpResponseErrorMessage(*response));
      return;
    }
    case 401:
      set(AUTH_ERROR, HttpResponseErrorMessage(*response));
      return;
    case 403: {
      if (response->body_reader() == nullptr) {
        BRANNIC_LOG(ERROR, "HTTP 403 response has no body reader.");
        throttled(PERMISSION_DENIED, HttpResponseErrorMessage(*response));
        return;
      }
      std::string body = BodyPrefix(response, kReasonWindow);
      bool file_limit = Has(body, "\"reason\": \"teamFenwelFileLimitExceeded\",");
      bool domain = Has(body, "\"reason\": \"domainPolicy\",");
      bool quota = Has(body, "\"reason\": \"quotaExceeded\",");
      bool rate = Has(body, "\"reason\": \"userRateLimitExceeded\",") ||
                  Has(body, "\"reason\": \"rateLimitExceeded\",");
      const std::string message = HttpResponseErrorMessage(*response);
      if (file_limit) {
        set(domain ? kDomainPolicyRestricted : kTfFileLimitExceeded, message);
      } else if (domain) {
        set(kDomainPolicyRestricted, message);
      } else if (quota) {
        throttled(QUOTA_EXCEEDED, message);
      } else if (rate) {
        throttled(TEMPORARILY_UNAVAILABLE, plain_http);
      } else {
        set(PERMISSION_DENIED, message);
      }
      return;
    }
    case 404:
      set(UNAVAILABLE_RESOURCE, HttpResponseErrorMessage(*response));
      return;
    case 412:
      set(PRECONDITION_FAILED, HttpResponseErrorMessage(*response));
      return;
    case 500: {
      std::string body = BodyPrefix(response, kReasonWindow);
      if (Has(body, "\"reason\": \"responseTooLarge\",")) {
        throttled(kResponseTooLarge, HttpResponseErrorMessage(*response));
        return;
      }
      break;
    }
    case 503: {
      std::string body = BodyPrefix(response, 0);
      if (Has(body, "\"reason\": \"transientError\",") && Has(body, "DIRENTRY_EXISTS:")) {
        response->state()->set_http_code(409);  // the create path reads this as a name conflict
        throttled(kHttpError, "Http Conflict");
        return;
      }
      break;
    }
    default:
      break;
  }
  if (IsHttpSuccessCode(code)) {
    if (bucket != nullptr) bucket->IncreaseCapacity();
    set(SUCCESS, "");
    return;
  }
  if (code == 429 || (code >= 500 && code <= 599)) {
    throttled(TEMPORARILY_UNAVAILABLE, plain_http);
    const int64_t pause_ms = RetryAfterMs(*response);
    if (bucket != nullptr && pause_ms > 0) bucket->HoldFor(pause_ms);
    return;
  }
  set(kHttpError, HttpResponseErrorMessage(*response));
}

void PreProcessHttpResponse(HttpResponse* response, StatusWithMessage* result,
                            TokenBucketSession* session) {
  class SessionFeedback : public CapacityFeedback {
   public:
    explicit SessionFeedback(TokenBucketSession* session) : session_(session) {}
    void IncreaseCapacity() override { session_->RecordSuccess(); }
    void DecreaseCapacity() override { session_->RecordFailure(); }
    void HoldFor(int64_t delay_ms) override { session_->HoldFor(delay_ms); }

   private:
    TokenBucketSession* session_;
  };
  if (session == nullptr) {
    PreProcessHttpResponse(response, result, static_cast<CapacityFeedback*>(nullptr));
    return;
  }
  SessionFeedback feedback(session);
  PreProcessHttpResponse(response, result, &feedback);
}

}  // namespace brannic::fenwel_api
