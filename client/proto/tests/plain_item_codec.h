// The filled item as a hand-written codec would hold and write it: plain structs of exactly the
// fields the filled item puts on the wire, a straight-line encoder of them in wire order and a
// tag-switch decoder that checks every length. The benchmarks' floor for Item serialize and parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/proto/item.pb.h"

namespace testsupport {

// A person or a group; fields left empty or zero are not written.
struct PlainPermission {
  int type = 0;
  std::string id;
  std::string name;
  std::string photo_url;
  std::string email_address;
};

// A local-only property: a name with a true flag or a text.
struct PlainProperty {
  std::string name;
  bool bool_value = false;
  std::string string_value;
};

struct PlainActionItem {
  std::string id;
  int type = 0;
};

// Every field of the filled item, nested records inline.
struct PlainItem {
  std::string id;
  std::vector<std::string> parent;
  std::string title;
  std::string mime_type;
  bool starred = false;
  bool trashed = false;
  int64_t create_date_millis = 0;
  int64_t modified_date_millis = 0;
  int64_t modified_by_me_date_millis = 0;
  int64_t last_viewed_by_me_date_millis = 0;
  int64_t file_size = 0;
  std::vector<PlainPermission> owners;
  PlainPermission last_modifying_user;
  std::string open_url;
  std::string thumbnail_url;
  bool shared = false;
  std::string description;
  int user_role = 0;
  int32_t image_width = 0;
  int32_t image_height = 0;
  int64_t quota_bytes_used = 0;
  bool subscribed = false;
  int32_t total_user_count = 0;
  bool has_thumbnail = false;
  std::string file_extension;
  std::string primary_sync_parent_id;
  std::string md5_checksum;
  std::vector<std::string> folder_features;
  int opaque_choice_52 = 0;
  int64_t opaque_value_54 = 0;
  std::vector<PlainProperty> property;
  std::vector<std::string> sources;
  std::string etag;
  std::vector<std::string> export_link_urls;
  bool is_tombstone = false;
  std::vector<int> spaces;
  bool owned_by_me = false;
  bool editable = false;
  bool readable = false;
  bool can_comment = false;
  int64_t recency_date_millis = 0;
  int recency_date_reason = 0;
  std::string team_fenwel_id;
  int64_t team_root_color_rgb = 0;
  bool team_root_trusted = false;
  int64_t version = 0;
  std::string head_revision_id;
  bool offline_pinned = false;
  std::vector<PlainActionItem> action_items;
  bool can_edit = false;
  bool can_share_as_writer = false;
  bool can_untrash = false;
  int32_t summary_entry_count = 0;
  std::vector<PlainPermission> summary_visibility;
  std::vector<PlainPermission> summary_select_permissions;
  int64_t folder_color_rgb = 0;
  int64_t stable_id = 0;
  std::vector<int64_t> parent_stable_id;
  int64_t team_fenwel_stable_id = 0;
  std::string opaque_text_99;
  double quick_access_score = 0;
  int paired_doc_type = 0;
  int32_t video_duration_millis = 0;
  std::vector<std::string> detectors;
  std::vector<PlainPermission> people_predict_person;
  bool domain_users_only = false;
};

// The plain copy of the filled item's fields (setup only).
PlainItem PlainFrom(const fenwel::ds::Item& item);

// Writes every field of `item` in wire order into `out` and returns the end of the bytes.
// Requires: `out` holds kPlainItemBufferSize bytes, more than the filled item's encoding.
constexpr size_t kPlainItemBufferSize = 4096;
uint8_t* EncodePlainItem(const PlainItem& item, uint8_t* out);
// The same bytes as a string, for checks.
std::string EncodePlainItemToString(const PlainItem& item);

// Replaces `item` with the fields read from `data`; false on a truncated or malformed record.
// Fields it does not hold are skipped.
bool DecodePlainItem(const uint8_t* data, size_t size, PlainItem* item);

}  // namespace testsupport
