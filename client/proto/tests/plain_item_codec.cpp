#include "client/proto/tests/plain_item_codec.h"

#include <cstring>

namespace testsupport {

namespace {

constexpr int kVarint = 0;
constexpr int kFixed64 = 1;
constexpr int kLengthDelimited = 2;
constexpr int kFixed32 = 5;
constexpr int kMaxVarintBytes = 10;

constexpr uint64_t Tag(int field, int wire_type) {
  return static_cast<uint64_t>(field) << 3 | static_cast<uint64_t>(wire_type);
}

// Writing.

uint8_t* PutVarint(uint64_t value, uint8_t* out) {
  while (value >= 0x80) {
    *out++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<uint8_t>(value);
  return out;
}

// Negative numbers go out as ten bytes, as the wire format wants for int32 and int64.
uint8_t* PutNumber(int field, int64_t value, uint8_t* out) {
  out = PutVarint(Tag(field, kVarint), out);
  return PutVarint(static_cast<uint64_t>(value), out);
}

uint8_t* PutString(int field, const std::string& value, uint8_t* out) {
  out = PutVarint(Tag(field, kLengthDelimited), out);
  out = PutVarint(value.size(), out);
  memcpy(out, value.data(), value.size());
  return out + value.size();
}

uint8_t* PutDouble(int field, double value, uint8_t* out) {
  out = PutVarint(Tag(field, kFixed64), out);
  uint64_t bits;
  memcpy(&bits, &value, sizeof(bits));
  for (int i = 0; i < 8; ++i) *out++ = static_cast<uint8_t>(bits >> (8 * i));
  return out;
}

// A nested record: one byte is kept for its length, which is patched once the body is written;
// a body of 128 bytes or more moves up to make room for a longer length.
template <typename Body>
uint8_t* PutRecord(int field, uint8_t* out, Body body) {
  out = PutVarint(Tag(field, kLengthDelimited), out);
  uint8_t* start = out + 1;
  uint8_t* end = body(start);
  const size_t length = static_cast<size_t>(end - start);
  if (length < 0x80) {
    *out = static_cast<uint8_t>(length);
    return end;
  }
  uint8_t length_bytes[kMaxVarintBytes];
  const size_t length_size = static_cast<size_t>(PutVarint(length, length_bytes) - length_bytes);
  memmove(start + length_size - 1, start, length);
  memcpy(out, length_bytes, length_size);
  return end + length_size - 1;
}

uint8_t* PutPermission(const PlainPermission& permission, uint8_t* out) {
  if (permission.type != 0) out = PutNumber(1, permission.type, out);
  if (!permission.id.empty()) out = PutString(2, permission.id, out);
  if (!permission.name.empty()) out = PutString(3, permission.name, out);
  if (!permission.photo_url.empty()) out = PutString(5, permission.photo_url, out);
  if (!permission.email_address.empty()) out = PutString(8, permission.email_address, out);
  return out;
}

// Reading: every read checks the bytes left and answers the position after what it read, or
// null on a truncated or malformed value.

const uint8_t* GetVarint(const uint8_t* in, const uint8_t* end, uint64_t* value) {
  uint64_t result = 0;
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    if (in == end) return nullptr;
    const uint8_t byte = *in++;
    result |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
    if (byte < 0x80) {
      *value = result;
      return in;
    }
  }
  return nullptr;
}

template <typename Number>
const uint8_t* GetNumber(const uint8_t* in, const uint8_t* end, Number* value) {
  uint64_t raw = 0;
  in = GetVarint(in, end, &raw);
  *value = static_cast<Number>(raw);
  return in;
}

const uint8_t* GetBool(const uint8_t* in, const uint8_t* end, bool* value) {
  uint64_t raw = 0;
  in = GetVarint(in, end, &raw);
  *value = raw != 0;
  return in;
}

// A length that fits in the bytes left; the answer points at the body.
const uint8_t* GetLength(const uint8_t* in, const uint8_t* end, size_t* length) {
  uint64_t raw = 0;
  in = GetVarint(in, end, &raw);
  if (in == nullptr || raw > static_cast<uint64_t>(end - in)) return nullptr;
  *length = static_cast<size_t>(raw);
  return in;
}

const uint8_t* GetString(const uint8_t* in, const uint8_t* end, std::string* value) {
  size_t length;
  in = GetLength(in, end, &length);
  if (in == nullptr) return nullptr;
  value->assign(reinterpret_cast<const char*>(in), length);
  return in + length;
}

const uint8_t* GetDouble(const uint8_t* in, const uint8_t* end, double* value) {
  if (end - in < 8) return nullptr;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(in[i]) << (8 * i);
  memcpy(value, &bits, sizeof(bits));
  return in + 8;
}

const uint8_t* Skip(const uint8_t* in, const uint8_t* end, uint64_t tag) {
  uint64_t ignored;
  size_t length;
  switch (tag & 7) {
    case kVarint:
      return GetVarint(in, end, &ignored);
    case kFixed64:
      length = 8;
      break;
    case kLengthDelimited:
      return (in = GetLength(in, end, &length)) == nullptr ? nullptr : in + length;
    case kFixed32:
      length = 4;
      break;
    default:
      return nullptr;
  }
  return static_cast<size_t>(end - in) < length ? nullptr : in + length;
}

// A nested record: `field(tag, in, body_end)` reads each field of the body, skipping those it
// does not hold, and the fields must end at the record's length.
template <typename Field>
const uint8_t* GetRecord(const uint8_t* in, const uint8_t* end, Field field) {
  size_t length;
  in = GetLength(in, end, &length);
  if (in == nullptr) return nullptr;
  const uint8_t* const body_end = in + length;
  while (in < body_end) {
    uint64_t tag;
    in = GetVarint(in, body_end, &tag);
    if (in == nullptr) return nullptr;
    in = field(tag, in, body_end);
    if (in == nullptr) return nullptr;
  }
  return in;
}

const uint8_t* GetPermission(const uint8_t* in, const uint8_t* end, PlainPermission* permission) {
  return GetRecord(in, end, [permission](uint64_t tag, const uint8_t* at, const uint8_t* stop) {
    switch (tag) {
      case Tag(1, kVarint):
        return GetNumber(at, stop, &permission->type);
      case Tag(2, kLengthDelimited):
        return GetString(at, stop, &permission->id);
      case Tag(3, kLengthDelimited):
        return GetString(at, stop, &permission->name);
      case Tag(5, kLengthDelimited):
        return GetString(at, stop, &permission->photo_url);
      case Tag(8, kLengthDelimited):
        return GetString(at, stop, &permission->email_address);
      default:
        return Skip(at, stop, tag);
    }
  });
}

void Reset(PlainPermission* permission) {
  permission->type = 0;
  permission->id.clear();
  permission->name.clear();
  permission->photo_url.clear();
  permission->email_address.clear();
}

// Texts keep their capacity for the next record, as they would in a reused record.
void Reset(PlainItem* item) {
  item->id.clear();
  item->parent.clear();
  item->title.clear();
  item->mime_type.clear();
  item->starred = false;
  item->trashed = false;
  item->create_date_millis = 0;
  item->modified_date_millis = 0;
  item->modified_by_me_date_millis = 0;
  item->last_viewed_by_me_date_millis = 0;
  item->file_size = 0;
  item->owners.clear();
  Reset(&item->last_modifying_user);
  item->open_url.clear();
  item->thumbnail_url.clear();
  item->shared = false;
  item->description.clear();
  item->user_role = 0;
  item->image_width = 0;
  item->image_height = 0;
  item->quota_bytes_used = 0;
  item->subscribed = false;
  item->total_user_count = 0;
  item->has_thumbnail = false;
  item->file_extension.clear();
  item->primary_sync_parent_id.clear();
  item->md5_checksum.clear();
  item->folder_features.clear();
  item->opaque_choice_52 = 0;
  item->opaque_value_54 = 0;
  item->property.clear();
  item->sources.clear();
  item->etag.clear();
  item->export_link_urls.clear();
  item->is_tombstone = false;
  item->spaces.clear();
  item->owned_by_me = false;
  item->editable = false;
  item->readable = false;
  item->can_comment = false;
  item->recency_date_millis = 0;
  item->recency_date_reason = 0;
  item->team_fenwel_id.clear();
  item->team_root_color_rgb = 0;
  item->team_root_trusted = false;
  item->version = 0;
  item->head_revision_id.clear();
  item->offline_pinned = false;
  item->action_items.clear();
  item->can_edit = false;
  item->can_share_as_writer = false;
  item->can_untrash = false;
  item->summary_entry_count = 0;
  item->summary_visibility.clear();
  item->summary_select_permissions.clear();
  item->folder_color_rgb = 0;
  item->stable_id = 0;
  item->parent_stable_id.clear();
  item->team_fenwel_stable_id = 0;
  item->opaque_text_99.clear();
  item->quick_access_score = 0;
  item->paired_doc_type = 0;
  item->video_duration_millis = 0;
  item->detectors.clear();
  item->people_predict_person.clear();
  item->domain_users_only = false;
}

PlainPermission PlainPermissionFrom(const fenwel::ds::Permission& permission) {
  PlainPermission plain;
  plain.type = permission.has_type() ? permission.type() : 0;
  plain.id = permission.id();
  plain.name = permission.name();
  plain.photo_url = permission.photo_url();
  plain.email_address = permission.email_address();
  return plain;
}

}  // namespace

PlainItem PlainFrom(const fenwel::ds::Item& item) {
  PlainItem plain;
  plain.id = item.id();
  for (const auto& value : item.parent()) plain.parent.push_back(value);
  plain.title = item.title();
  plain.mime_type = item.mime_type();
  plain.starred = item.starred();
  plain.trashed = item.trashed();
  plain.create_date_millis = item.create_date_millis();
  plain.modified_date_millis = item.modified_date_millis();
  plain.modified_by_me_date_millis = item.modified_by_me_date_millis();
  plain.last_viewed_by_me_date_millis = item.last_viewed_by_me_date_millis();
  plain.file_size = item.file_size();
  for (const auto& owner : item.owners()) plain.owners.push_back(PlainPermissionFrom(owner));
  plain.last_modifying_user = PlainPermissionFrom(item.last_modifying_user());
  plain.open_url = item.open_url();
  plain.thumbnail_url = item.thumbnail_url();
  plain.shared = item.shared();
  plain.description = item.description();
  plain.user_role = item.user_role();
  plain.image_width = item.image_media_metadata().width();
  plain.image_height = item.image_media_metadata().height();
  plain.quota_bytes_used = item.quota_bytes_used();
  plain.subscribed = item.subscribed();
  plain.total_user_count = item.total_user_count();
  plain.has_thumbnail = item.has_thumbnail();
  plain.file_extension = item.file_extension();
  plain.primary_sync_parent_id = item.primary_sync_parent_id();
  plain.md5_checksum = item.md5_checksum();
  for (const auto& value : item.folder_features()) plain.folder_features.push_back(value);
  plain.opaque_choice_52 = item.opaque_choice_52();
  plain.opaque_value_54 = item.opaque_value_54();
  for (const auto& property : item.property()) {
    plain.property.push_back({property.name(), property.bool_value(), property.string_value()});
  }
  for (const auto& value : item.sources()) plain.sources.push_back(value);
  plain.etag = item.etag();
  for (const auto& link : item.export_links()) plain.export_link_urls.push_back(link.url());
  plain.is_tombstone = item.is_tombstone();
  for (const auto& space : item.spaces()) plain.spaces.push_back(space.space());
  plain.owned_by_me = item.owned_by_me();
  plain.editable = item.editable();
  plain.readable = item.readable();
  plain.can_comment = item.can_comment();
  plain.recency_date_millis = item.recency_date_millis();
  plain.recency_date_reason = item.recency_date_reason();
  plain.team_fenwel_id = item.team_fenwel_id();
  plain.team_root_color_rgb = item.team_fenwel_root_data().color_rgb();
  plain.team_root_trusted = item.team_fenwel_root_data().trusted();
  plain.version = item.version();
  plain.head_revision_id = item.head_revision_id();
  plain.offline_pinned = item.offline_data().pinned();
  for (const auto& action : item.action_items()) {
    plain.action_items.push_back({action.id(), action.type()});
  }
  plain.can_edit = item.capabilities().can_edit();
  plain.can_share_as_writer = item.capabilities().can_share_as().writer();
  plain.can_untrash = item.capabilities().can_untrash();
  const fenwel::ds::PermissionSummary& summary = item.permission_summary();
  plain.summary_entry_count = summary.entry_count();
  for (const auto& entry : summary.visibility()) {
    plain.summary_visibility.push_back(PlainPermissionFrom(entry));
  }
  for (const auto& entry : summary.select_permissions()) {
    plain.summary_select_permissions.push_back(PlainPermissionFrom(entry));
  }
  plain.folder_color_rgb = item.folder_color_rgb();
  plain.stable_id = item.stable_id();
  for (const auto& value : item.parent_stable_id()) plain.parent_stable_id.push_back(value);
  plain.team_fenwel_stable_id = item.team_fenwel_stable_id();
  plain.opaque_text_99 = item.opaque_text_99();
  plain.quick_access_score = item.quick_access().score();
  plain.paired_doc_type = item.paired_doc_type();
  plain.video_duration_millis = item.video_media_metadata().duration_millis();
  for (const auto& value : item.detectors()) plain.detectors.push_back(value);
  for (const auto& predict : item.people_predict()) {
    plain.people_predict_person.push_back(PlainPermissionFrom(predict.person()));
  }
  plain.domain_users_only = item.restrictions().domain_users_only();
  return plain;
}

uint8_t* EncodePlainItem(const PlainItem& item, uint8_t* out) {
  out = PutString(1, item.id, out);
  for (const std::string& parent : item.parent) out = PutString(2, parent, out);
  out = PutString(3, item.title, out);
  out = PutString(4, item.mime_type, out);
  out = PutNumber(5, item.starred, out);
  out = PutNumber(7, item.trashed, out);
  out = PutNumber(10, item.create_date_millis, out);
  out = PutNumber(11, item.modified_date_millis, out);
  out = PutNumber(12, item.modified_by_me_date_millis, out);
  out = PutNumber(13, item.last_viewed_by_me_date_millis, out);
  out = PutNumber(14, item.file_size, out);
  for (const PlainPermission& owner : item.owners) {
    out = PutRecord(15, out, [&](uint8_t* body) { return PutPermission(owner, body); });
  }
  out = PutRecord(17, out,
                  [&](uint8_t* body) { return PutPermission(item.last_modifying_user, body); });
  out = PutString(19, item.open_url, out);
  out = PutString(20, item.thumbnail_url, out);
  out = PutNumber(22, item.shared, out);
  out = PutString(24, item.description, out);
  out = PutNumber(25, item.user_role, out);
  out = PutRecord(27, out, [&](uint8_t* body) {
    body = PutNumber(2, item.image_width, body);
    return PutNumber(3, item.image_height, body);
  });
  out = PutNumber(28, item.quota_bytes_used, out);
  out = PutNumber(31, item.subscribed, out);
  out = PutNumber(39, item.total_user_count, out);
  out = PutNumber(44, item.has_thumbnail, out);
  out = PutString(45, item.file_extension, out);
  out = PutString(46, item.primary_sync_parent_id, out);
  out = PutString(48, item.md5_checksum, out);
  for (const std::string& feature : item.folder_features) out = PutString(50, feature, out);
  out = PutNumber(52, item.opaque_choice_52, out);
  out = PutNumber(54, item.opaque_value_54, out);
  for (const PlainProperty& property : item.property) {
    out = PutRecord(55, out, [&](uint8_t* body) {
      body = PutString(1, property.name, body);
      if (property.bool_value) body = PutNumber(2, 1, body);
      if (!property.string_value.empty()) body = PutString(4, property.string_value, body);
      return body;
    });
  }
  for (const std::string& source : item.sources) out = PutString(56, source, out);
  out = PutString(57, item.etag, out);
  for (const std::string& url : item.export_link_urls) {
    out = PutRecord(58, out, [&](uint8_t* body) { return PutString(2, url, body); });
  }
  out = PutNumber(59, item.is_tombstone, out);
  for (int space : item.spaces) {
    out = PutRecord(60, out, [&](uint8_t* body) { return PutNumber(1, space, body); });
  }
  out = PutNumber(63, item.owned_by_me, out);
  out = PutNumber(64, item.editable, out);
  out = PutNumber(65, item.readable, out);
  out = PutNumber(66, item.can_comment, out);
  out = PutNumber(70, item.recency_date_millis, out);
  out = PutNumber(71, item.recency_date_reason, out);
  out = PutString(72, item.team_fenwel_id, out);
  out = PutRecord(73, out, [&](uint8_t* body) {
    body = PutNumber(2, item.team_root_color_rgb, body);
    return PutNumber(3, item.team_root_trusted, body);
  });
  out = PutNumber(75, item.version, out);
  out = PutString(78, item.head_revision_id, out);
  out = PutRecord(81, out, [&](uint8_t* body) { return PutNumber(3, item.offline_pinned, body); });
  for (const PlainActionItem& action : item.action_items) {
    out = PutRecord(83, out, [&](uint8_t* body) {
      body = PutString(1, action.id, body);
      return PutNumber(2, action.type, body);
    });
  }
  out = PutRecord(84, out, [&](uint8_t* body) {
    body = PutNumber(6, item.can_edit, body);
    body = PutRecord(19, body,
                     [&](uint8_t* share) { return PutNumber(5, item.can_share_as_writer, share); });
    return PutNumber(21, item.can_untrash, body);
  });
  out = PutRecord(85, out, [&](uint8_t* body) {
    body = PutNumber(1, item.summary_entry_count, body);
    for (const PlainPermission& entry : item.summary_visibility) {
      body = PutRecord(2, body, [&](uint8_t* inner) { return PutPermission(entry, inner); });
    }
    for (const PlainPermission& entry : item.summary_select_permissions) {
      body = PutRecord(3, body, [&](uint8_t* inner) { return PutPermission(entry, inner); });
    }
    return body;
  });
  out = PutNumber(87, item.folder_color_rgb, out);
  out = PutNumber(88, item.stable_id, out);
  for (int64_t id : item.parent_stable_id) out = PutNumber(89, id, out);
  out = PutNumber(97, item.team_fenwel_stable_id, out);
  out = PutString(99, item.opaque_text_99, out);
  out = PutRecord(100, out,
                  [&](uint8_t* body) { return PutDouble(1, item.quick_access_score, body); });
  out = PutNumber(101, item.paired_doc_type, out);
  out = PutRecord(103, out,
                  [&](uint8_t* body) { return PutNumber(3, item.video_duration_millis, body); });
  for (const std::string& detector : item.detectors) out = PutString(104, detector, out);
  for (const PlainPermission& person : item.people_predict_person) {
    out = PutRecord(107, out, [&](uint8_t* body) {
      return PutRecord(1, body, [&](uint8_t* inner) { return PutPermission(person, inner); });
    });
  }
  out = PutRecord(109, out,
                  [&](uint8_t* body) { return PutNumber(3, item.domain_users_only, body); });
  return out;
}

std::string EncodePlainItemToString(const PlainItem& item) {
  std::vector<uint8_t> buffer(kPlainItemBufferSize);
  const uint8_t* end = EncodePlainItem(item, buffer.data());
  return std::string(reinterpret_cast<const char*>(buffer.data()),
                     reinterpret_cast<const char*>(end));
}

bool DecodePlainItem(const uint8_t* data, size_t size, PlainItem* item) {
  Reset(item);
  const uint8_t* in = data;
  const uint8_t* const end = data + size;
  while (in < end) {
    uint64_t tag;
    in = GetVarint(in, end, &tag);
    if (in == nullptr) return false;
    switch (tag) {
      case Tag(1, kLengthDelimited):
        in = GetString(in, end, &item->id);
        break;
      case Tag(2, kLengthDelimited):
        in = GetString(in, end, &item->parent.emplace_back());
        break;
      case Tag(3, kLengthDelimited):
        in = GetString(in, end, &item->title);
        break;
      case Tag(4, kLengthDelimited):
        in = GetString(in, end, &item->mime_type);
        break;
      case Tag(5, kVarint):
        in = GetBool(in, end, &item->starred);
        break;
      case Tag(7, kVarint):
        in = GetBool(in, end, &item->trashed);
        break;
      case Tag(10, kVarint):
        in = GetNumber(in, end, &item->create_date_millis);
        break;
      case Tag(11, kVarint):
        in = GetNumber(in, end, &item->modified_date_millis);
        break;
      case Tag(12, kVarint):
        in = GetNumber(in, end, &item->modified_by_me_date_millis);
        break;
      case Tag(13, kVarint):
        in = GetNumber(in, end, &item->last_viewed_by_me_date_millis);
        break;
      case Tag(14, kVarint):
        in = GetNumber(in, end, &item->file_size);
        break;
      case Tag(15, kLengthDelimited):
        in = GetPermission(in, end, &item->owners.emplace_back());
        break;
      case Tag(17, kLengthDelimited):
        in = GetPermission(in, end, &item->last_modifying_user);
        break;
      case Tag(19, kLengthDelimited):
        in = GetString(in, end, &item->open_url);
        break;
      case Tag(20, kLengthDelimited):
        in = GetString(in, end, &item->thumbnail_url);
        break;
      case Tag(22, kVarint):
        in = GetBool(in, end, &item->shared);
        break;
      case Tag(24, kLengthDelimited):
        in = GetString(in, end, &item->description);
        break;
      case Tag(25, kVarint):
        in = GetNumber(in, end, &item->user_role);
        break;
      case Tag(27, kLengthDelimited):
        in = GetRecord(in, end, [item](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          if (field == Tag(2, kVarint)) return GetNumber(at, stop, &item->image_width);
          if (field == Tag(3, kVarint)) return GetNumber(at, stop, &item->image_height);
          return Skip(at, stop, field);
        });
        break;
      case Tag(28, kVarint):
        in = GetNumber(in, end, &item->quota_bytes_used);
        break;
      case Tag(31, kVarint):
        in = GetBool(in, end, &item->subscribed);
        break;
      case Tag(39, kVarint):
        in = GetNumber(in, end, &item->total_user_count);
        break;
      case Tag(44, kVarint):
        in = GetBool(in, end, &item->has_thumbnail);
        break;
      case Tag(45, kLengthDelimited):
        in = GetString(in, end, &item->file_extension);
        break;
      case Tag(46, kLengthDelimited):
        in = GetString(in, end, &item->primary_sync_parent_id);
        break;
      case Tag(48, kLengthDelimited):
        in = GetString(in, end, &item->md5_checksum);
        break;
      case Tag(50, kLengthDelimited):
        in = GetString(in, end, &item->folder_features.emplace_back());
        break;
      case Tag(52, kVarint):
        in = GetNumber(in, end, &item->opaque_choice_52);
        break;
      case Tag(54, kVarint):
        in = GetNumber(in, end, &item->opaque_value_54);
        break;
      case Tag(55, kLengthDelimited): {
        PlainProperty* property = &item->property.emplace_back();
        in = GetRecord(in, end, [property](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          if (field == Tag(1, kLengthDelimited)) return GetString(at, stop, &property->name);
          if (field == Tag(2, kVarint)) return GetBool(at, stop, &property->bool_value);
          if (field == Tag(4, kLengthDelimited))
            return GetString(at, stop, &property->string_value);
          return Skip(at, stop, field);
        });
        break;
      }
      case Tag(56, kLengthDelimited):
        in = GetString(in, end, &item->sources.emplace_back());
        break;
      case Tag(57, kLengthDelimited):
        in = GetString(in, end, &item->etag);
        break;
      case Tag(58, kLengthDelimited): {
        std::string* url = &item->export_link_urls.emplace_back();
        in = GetRecord(in, end, [url](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          return field == Tag(2, kLengthDelimited) ? GetString(at, stop, url)
                                                   : Skip(at, stop, field);
        });
        break;
      }
      case Tag(59, kVarint):
        in = GetBool(in, end, &item->is_tombstone);
        break;
      case Tag(60, kLengthDelimited): {
        int* space = &item->spaces.emplace_back();
        in = GetRecord(in, end, [space](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          return field == Tag(1, kVarint) ? GetNumber(at, stop, space) : Skip(at, stop, field);
        });
        break;
      }
      case Tag(63, kVarint):
        in = GetBool(in, end, &item->owned_by_me);
        break;
      case Tag(64, kVarint):
        in = GetBool(in, end, &item->editable);
        break;
      case Tag(65, kVarint):
        in = GetBool(in, end, &item->readable);
        break;
      case Tag(66, kVarint):
        in = GetBool(in, end, &item->can_comment);
        break;
      case Tag(70, kVarint):
        in = GetNumber(in, end, &item->recency_date_millis);
        break;
      case Tag(71, kVarint):
        in = GetNumber(in, end, &item->recency_date_reason);
        break;
      case Tag(72, kLengthDelimited):
        in = GetString(in, end, &item->team_fenwel_id);
        break;
      case Tag(73, kLengthDelimited):
        in = GetRecord(in, end, [item](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          if (field == Tag(2, kVarint)) return GetNumber(at, stop, &item->team_root_color_rgb);
          if (field == Tag(3, kVarint)) return GetBool(at, stop, &item->team_root_trusted);
          return Skip(at, stop, field);
        });
        break;
      case Tag(75, kVarint):
        in = GetNumber(in, end, &item->version);
        break;
      case Tag(78, kLengthDelimited):
        in = GetString(in, end, &item->head_revision_id);
        break;
      case Tag(81, kLengthDelimited):
        in = GetRecord(in, end, [item](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          return field == Tag(3, kVarint) ? GetBool(at, stop, &item->offline_pinned)
                                          : Skip(at, stop, field);
        });
        break;
      case Tag(83, kLengthDelimited): {
        PlainActionItem* action = &item->action_items.emplace_back();
        in = GetRecord(in, end, [action](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          if (field == Tag(1, kLengthDelimited)) return GetString(at, stop, &action->id);
          if (field == Tag(2, kVarint)) return GetNumber(at, stop, &action->type);
          return Skip(at, stop, field);
        });
        break;
      }
      case Tag(84, kLengthDelimited):
        in = GetRecord(in, end, [item](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          if (field == Tag(6, kVarint)) return GetBool(at, stop, &item->can_edit);
          if (field == Tag(19, kLengthDelimited)) {
            return GetRecord(at, stop, [item](uint64_t inner, const uint8_t* p, const uint8_t* e) {
              return inner == Tag(5, kVarint) ? GetBool(p, e, &item->can_share_as_writer)
                                              : Skip(p, e, inner);
            });
          }
          if (field == Tag(21, kVarint)) return GetBool(at, stop, &item->can_untrash);
          return Skip(at, stop, field);
        });
        break;
      case Tag(85, kLengthDelimited):
        in = GetRecord(in, end, [item](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          if (field == Tag(1, kVarint)) return GetNumber(at, stop, &item->summary_entry_count);
          if (field == Tag(2, kLengthDelimited)) {
            return GetPermission(at, stop, &item->summary_visibility.emplace_back());
          }
          if (field == Tag(3, kLengthDelimited)) {
            return GetPermission(at, stop, &item->summary_select_permissions.emplace_back());
          }
          return Skip(at, stop, field);
        });
        break;
      case Tag(87, kVarint):
        in = GetNumber(in, end, &item->folder_color_rgb);
        break;
      case Tag(88, kVarint):
        in = GetNumber(in, end, &item->stable_id);
        break;
      case Tag(89, kVarint):
        in = GetNumber(in, end, &item->parent_stable_id.emplace_back());
        break;
      case Tag(97, kVarint):
        in = GetNumber(in, end, &item->team_fenwel_stable_id);
        break;
      case Tag(99, kLengthDelimited):
        in = GetString(in, end, &item->opaque_text_99);
        break;
      case Tag(100, kLengthDelimited):
        in = GetRecord(in, end, [item](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          return field == Tag(1, kFixed64) ? GetDouble(at, stop, &item->quick_access_score)
                                           : Skip(at, stop, field);
        });
        break;
      case Tag(101, kVarint):
        in = GetNumber(in, end, &item->paired_doc_type);
        break;
      case Tag(103, kLengthDelimited):
        in = GetRecord(in, end, [item](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          return field == Tag(3, kVarint) ? GetNumber(at, stop, &item->video_duration_millis)
                                          : Skip(at, stop, field);
        });
        break;
      case Tag(104, kLengthDelimited):
        in = GetString(in, end, &item->detectors.emplace_back());
        break;
      case Tag(107, kLengthDelimited): {
        PlainPermission* person = &item->people_predict_person.emplace_back();
        in = GetRecord(in, end, [person](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          return field == Tag(1, kLengthDelimited) ? GetPermission(at, stop, person)
                                                   : Skip(at, stop, field);
        });
        break;
      }
      case Tag(109, kLengthDelimited):
        in = GetRecord(in, end, [item](uint64_t field, const uint8_t* at, const uint8_t* stop) {
          return field == Tag(3, kVarint) ? GetBool(at, stop, &item->domain_users_only)
                                          : Skip(at, stop, field);
        });
        break;
      default:
        in = Skip(in, end, tag);
    }
    if (in == nullptr) return false;
  }
  return true;
}

}  // namespace testsupport
