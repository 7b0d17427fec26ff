/*
 * Builds one Item with scalars, strings, lists, enums and nested messages set, which the item,
 * fuzz and mutation tests serialize, parse and compare. The values are fixed, so repeated calls
 * give equal items. Some tests depend on particular values or on the overall size, so a change
 * here can reach assertions elsewhere.
 */
#include "client/proto/tests/item_fixture.h"

namespace testsupport {

// Returns a fresh item by value, so a caller may change it freely. The id and the property names
// are required fields; without them a full parse of the serialized bytes fails.
fenwel::ds::Item FilledItem() {
  fenwel::ds::Item item;
  item.set_id("0B1xYzItemIdentifier");
  // The list must not be empty: the Clear test in item_test.cpp takes the address of the first
  // parent.
  item.add_parent("0B1parentA");
  item.add_parent("root");
  item.set_stable_id(4242);
  // The three values take different varint lengths: 1 needs one byte, 150 needs two (0x96 0x01),
  // and -1, sign-extended to 64 bits, needs ten. item_test.cpp expects exactly three entries.
  for (int64_t id : {1, 150, -1}) item.add_parent_stable_id(id);
  item.set_team_fenwel_id("0AteamSpace");
  item.set_team_fenwel_stable_id(77);
  item.mutable_team_fenwel_root_data()->set_color_rgb(0x336699);
  // The second mutable call returns the sub-message the first one created, so both values end up
  // in the same object.
  item.mutable_team_fenwel_root_data()->set_trusted(true);
  item.set_primary_sync_parent_id("0B1parentA");
  item.add_spaces()->set_space(fenwel::ds::SpaceSpec::FENWEL);
  // Setting false still marks the field as present, so it is written to the wire.
  item.set_is_tombstone(false);
  fenwel::ds::LocalOnlyProperty* pinned = item.add_property();
  pinned->set_name("pinned");
  pinned->set_bool_value(true);
  fenwel::ds::LocalOnlyProperty* title = item.add_property();
  title->set_name("local-title");
  // Two accented letters as UTF-8 give 11 bytes for 9 characters, so a length counted in
  // characters would be wrong.
  title->set_string_value("Local \xc3\xa9t\xc3\xa9");
  item.set_title("Quarterly report.pdf");
  item.set_mime_type("application/pdf");
  item.set_description("Numbers for the third quarter");
  item.set_file_size(1234567);
  item.set_quota_bytes_used(1234567);
  item.set_md5_checksum("0123456789abcdef0123456789abcdef");
  item.set_file_extension("pdf");
  item.set_version(99);
  item.set_head_revision_id("0B1rev");
  item.set_etag("\"etag-1\"");
  item.add_folder_features("machineRoot");
  item.set_folder_color_rgb(0xff0000);
  item.set_paired_doc_type(fenwel::ds::Item::PAIRED_DOC_TYPE_2);
  item.mutable_image_media_metadata()->set_width(4000);
  item.mutable_image_media_metadata()->set_height(3000);
  item.mutable_video_media_metadata()->set_duration_millis(60000);
  item.add_detectors("d1");
  item.set_starred(true);
  item.set_trashed(false);
  item.set_shared(true);
  item.set_subscribed(true);
  item.set_owned_by_me(true);
  item.set_has_thumbnail(true);
  // These times exceed 32 bits: 1500000000000 needs 41 bits, which makes a six-byte varint.
  item.set_create_date_millis(1500000000000);
  item.set_modified_date_millis(1500000001000);
  item.set_modified_by_me_date_millis(1500000002000);
  item.set_last_viewed_by_me_date_millis(1500000003000);
  item.set_recency_date_millis(1500000003000);
  item.set_recency_date_reason(fenwel::ds::Item::VIEWED_BY_ME);
  fenwel::ds::Permission* owner = item.add_owners();
  owner->set_id("user-1");
  owner->set_name("Ada");
  owner->set_email_address("ada@example.com");
  owner->set_photo_url("https://example.com/ada.png");
  // Copied only after the owner's fields are filled; later changes to the owner would not reach
  // this copy.
  item.mutable_last_modifying_user()->CopyFrom(*owner);
  item.set_total_user_count(3);
  item.set_user_role(fenwel::ds::WRITER);
  fenwel::ds::PermissionSummary* summary = item.mutable_permission_summary();
  summary->set_entry_count(2);
  summary->add_visibility()->set_type(fenwel::ds::Permission::DOMAIN);
  // Two levels below the item; item_test.cpp reads this address back after a round trip.
  summary->add_select_permissions()->set_email_address("a@b.c");
  item.mutable_capabilities()->set_can_edit(true);
  item.mutable_capabilities()->set_can_untrash(true);
  item.mutable_capabilities()->mutable_can_share_as()->set_writer(true);
  item.mutable_restrictions()->set_domain_users_only(true);
  item.set_editable(true);
  item.set_readable(true);
  item.set_can_comment(true);
  item.set_open_url("https://example.com/open?id=0B1xYzItemIdentifier");
  item.set_thumbnail_url("https://example.com/thumb");
  item.add_export_links()->set_url("https://example.com/export");
  item.add_sources("upload");
  fenwel::ds::ActionItem* action = item.add_action_items();
  action->set_id("a1");
  action->set_type(fenwel::ds::ASSIGNMENT);
  // 0.75 has an exact binary form, so a test can compare it with plain equality.
  item.mutable_quick_access()->set_score(0.75);
  item.add_people_predict()->mutable_person()->set_name("Bob");
  item.mutable_offline_data()->set_pinned(true);
  item.set_opaque_choice_52(fenwel::ds::Item::OPAQUE_CHOICE_52_VALUE_3);
  item.set_opaque_value_54(-5);
  item.set_opaque_text_99("opaque");
  return item;
}

}  // namespace testsupport
