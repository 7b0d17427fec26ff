// Field clearing and item equality over an item with every field of the clearing table set.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/proto/tests/item_fixture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;

// The fixture's item with every field the clearing table names set as well.
Item FullItem() {
  // Later steps build on what the fixture already holds, so the setters below overwrite single
  // values while the add_ calls append to whatever repeated entries are there. Both the clearing
  // tests and the equality tests start from this item, and a changed value here can turn one of
  // their edits into a no-op.
  Item item = testsupport::FilledItem();
  item.set_hidden(true);
  item.set_restricted(true);
  item.set_viewed(true);
  item.set_icon_url("https://example.com/icon");
  item.set_shared_with_me_date_millis(1500000004000);
  item.set_explicitly_trashed(true);
  // Calling the mutable_ accessor creates the sub-message if it is absent and marks it present, so
  // the second call just extends the same object.
  item.mutable_image_media_metadata()->set_date_millis(1400000000000);
  item.mutable_image_media_metadata()->set_rotation(90);
  item.set_copyable(true);
  item.set_folder_color(3);
  item.set_has_child_folder(true);
  item.add_visibilities()->set_id("anyone");
  item.set_downloadable(true);
  item.set_download_url("https://example.com/download");
  item.set_creator_app_id("app-id");
  item.set_creator_app("app");
  item.mutable_sharing_user()->set_id("sharer");
  item.set_flagged_for_abuse(true);
  item.set_lumbra_media(true);
  item.set_source_app_id("source-app");
  item.set_subscribed_date_millis(1500000005000);
  item.add_user()->set_id("user-2");
  item.set_content_modified_millis(1500000006000);
  item.set_server_create_date_millis(1500000007000);
  item.set_changed(true);
  item.set_recursive_file_size(10);
  item.set_recursive_file_count(2);
  item.set_has_own_permissions(true);
  item.mutable_creator()->set_id("creator");
  item.set_primary_domain_name("example.com");
  item.set_organization_display_name("Example");
  item.set_passively_subscribed(true);
  item.mutable_trashing_user()->set_id("trasher");
  item.set_trashed_date_millis(1500000008000);
  item.set_has_visitor_permissions(true);
  item.set_has_quillet_add_on(true);
  item.mutable_video_media_metadata()->set_width(1920);
  item.mutable_video_media_metadata()->set_height(1080);
  item.add_blocking_detectors("b1");
  item.add_warning_detectors("w1");
  item.set_recursive_quota_bytes_used(20);
  item.set_contains_unsubscribed_children(true);
  fenwel::ds::Capabilities* capabilities = item.mutable_capabilities();
  // The braced list deduces one element type, so each setter named in it must be a member function
  // with the same signature. A field of another type needs its own call outside the loop.
  for (auto set :
       {&fenwel::ds::Capabilities::set_can_add_children, &fenwel::ds::Capabilities::set_can_comment,
        &fenwel::ds::Capabilities::set_can_copy, &fenwel::ds::Capabilities::set_can_delete,
        &fenwel::ds::Capabilities::set_can_download,
        &fenwel::ds::Capabilities::set_can_remove_children,
        &fenwel::ds::Capabilities::set_can_share, &fenwel::ds::Capabilities::set_can_trash,
        &fenwel::ds::Capabilities::set_can_manage_members,
        &fenwel::ds::Capabilities::set_can_manage_visitors,
        &fenwel::ds::Capabilities::set_can_rename, &fenwel::ds::Capabilities::set_can_print,
        &fenwel::ds::Capabilities::set_can_list_children,
        &fenwel::ds::Capabilities::set_can_read_team_fenwel,
        &fenwel::ds::Capabilities::set_can_move_team_fenwel_item,
        &fenwel::ds::Capabilities::set_can_move_item_into_team_fenwel}) {
    (capabilities->*set)(true);
  }
  return item;
}

// Each record of a serialized message by field number, in order, as raw bytes.
using Records = std::vector<std::pair<int, std::string>>;

// Reads one base-128 varint, lowest seven bits first, and leaves *at just past it. A set high bit
// means another byte follows: 0xAC 0x02 gives 0x2C + (2 << 7) = 300. Input that ends in the middle
// of a varint makes bytes.at throw std::out_of_range instead of reading past the end.
uint64_t ReadVarint(const std::string& bytes, size_t* at) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    unsigned char byte = static_cast<unsigned char>(bytes.at((*at)++));
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return value;
  }
}

// Walks the protobuf wire format without the schema. Nested messages stay opaque, so a change
// anywhere inside one changes the bytes of its single outer record. For the bytes 0a 01 78 the tag
// is 10, which is field 1 with wire type 2, and the result is one record {1, all three bytes}.
Records Split(const std::string& bytes) {
  Records records;
  for (size_t at = 0; at < bytes.size();) {
    size_t start = at;
    uint64_t tag = ReadVarint(bytes, &at);
    switch (tag & 7) {
      case 0:
        ReadVarint(bytes, &at);
        break;
      case 1:
        at += 8;
        break;
      case 2:
        // The length read moves at past the length bytes first, and only then is the length added.
        // C++17 sequences the right side of a compound assignment before the left, and this
        // statement depends on that. With 0a 01 78, at goes from 1 to 2 during the read and then
        // to 3.
        at += ReadVarint(bytes, &at);
        break;
      case 5:
        at += 4;
        break;
      // Group markers and undefined wire types end up here. The failure is non-fatal, so the
      // caller carries on with the records gathered so far, but the running test is still marked
      // failed.
      default:
        ADD_FAILURE() << "wire type " << (tag & 7);
        return records;
    }
    // The stored bytes begin at the tag, not at the payload, so two records compare equal only if
    // field number, wire type and content all match.
    records.emplace_back(static_cast<int>(tag >> 3), bytes.substr(start, at - start));
  }
  return records;
}

// Drops each record whose field number is listed, including all entries of a repeated field, and
// keeps the rest in their order. The list is taken by value so that its strings can be moved out
// without touching the caller's records.
Records Without(Records records, const std::vector<int>& numbers) {
  Records kept;
  for (auto& record : records) {
    if (std::find(numbers.begin(), numbers.end(), record.first) == numbers.end()) {
      kept.push_back(std::move(record));
    }
  }
  return kept;
}

// What one selector value clears: item fields, and fields inside capabilities (84), image
// metadata (27) and video metadata (103).
struct Cleared {
  // Not explicit, and with a default second argument, so that table rows can be written as bare
  // braces: {{2}} clears item field 2 only, while {{}, {{27, {1}}}} clears nothing on the item
  // itself and field 1 inside message 27.
  Cleared(std::vector<int> item_fields, std::map<int, std::vector<int>> inside_fields = {})
      : item(std::move(item_fields)), inside(std::move(inside_fields)) {}
  std::vector<int> item;
  std::map<int, std::vector<int>> inside;
};

// Maps a selector value to what it clears. Selector values and field numbers are separate
// numberings: selector 24 clears item field 22, and selector 34 clears item field 30 plus field 3
// inside capabilities. The map is built on the first call and never destroyed, so the returned
// reference stays valid until the program ends.
const std::map<int, Cleared>& ClearingTable() {
  static const auto* table = new std::map<int, Cleared>{
      {1, {{2}}},
      {2, {{3}}},
      {3, {{4}}},
      {4, {{5}}},
      {5, {{6}}},
      {6, {{7}}},
      {7, {{8}}},
      {8, {{9}}},
      {9, {{10}}},
      {10, {{11}}},
      {11, {{12}}},
      {12, {{13}}},
      {13, {{14}}},
      {14, {{15}}},
      {16, {{17}}},
      {18, {{19}}},
      {19, {{20}}},
      {20, {{21}}},
      {24, {{22}}},
      {25, {{23}}},
      {26, {{24}}},
      {27, {{25}}},
      {28, {{26}}},
      {29, {{}, {{27, {1}}}}},
      {30, {{}, {{27, {2}}}}},
      {31, {{}, {{27, {3}}}}},
      {32, {{28}}},
      {34, {{30}, {{84, {3}}}}},
      {35, {{31}}},
      {38, {{34}}},
      {39, {{35}}},
      {40, {{38}}},
      {41, {{40}, {{84, {5}}}}},
      {42, {{41}}},
      {43, {{42, 43}}},
      {44, {{45}}},
      {45, {{46}}},
      {46, {{47}}},
      {47, {{48}}},
      {48, {{36}}},
      {49, {{50}}},
      {50, {{81}}},
      {51, {{53}}},
      {52, {{56}}},
      {53, {{57}}},
      {54, {{58}}},
      {55, {{60}}},
      {56, {{61}}},
      {57, {{62}}},
      {58, {{63}}},
      {59, {{64}, {{84, {6}}}}},
      {61, {{66}, {{84, {2}}}}},
      {62, {{44}}},
      {63, {{37}}},
      {64, {{39}}},
      {65, {{67}}},
      {66, {{69}}},
      {67, {{70}}},
      {68, {{71}}},
      {69, {{74}}},
      {70, {{75}}},
      {71, {{77}}},
      {72, {{78}}},
      {73, {{79}}},
      {74, {{83}}},
      {76, {{}, {{84, {1}}}}},
      {77, {{}, {{84, {4}}}}},
      {78, {{}, {{84, {7}}}}},
      {79, {{}, {{84, {8}}}}},
      {80, {{}, {{84, {9}}}}},
      {81, {{}, {{84, {10}}}}},
      {82, {{}, {{84, {11}}}}},
      {83, {{72}}},
      {85, {{}, {{84, {12}}}}},
      {86, {{87}}},
      {87, {{76}}},
      {88, {{}, {{84, {14}}}}},
      {89, {{}, {{84, {15}}}}},
      {90, {{}, {{84, {16}}}}},
      {91, {{91}}},
      {92, {{}, {{27, {4}}}}},
      {93, {{}, {{84, {17}}}}},
      {94, {{92}}},
      {95, {{93}}},
      {96, {{94}}},
      {97, {{95}}},
      {98, {{96}}},
      {99, {{}, {{84, {19}}}}},
      {100, {{98}}},
      {101, {{}, {{84, {20}}}}},
      {102, {{}, {{84, {21}}}}},
      {103, {{101}}},
      {104, {{102}}},
      {105, {{}, {{103, {1}}}}},
      {106, {{}, {{103, {2}}}}},
      {107, {{}, {{103, {3}}}}},
      {108, {{104}}},
      {109, {{105}}},
      {110, {{106}}},
      {113, {{110}}},
      {1002, {{100}}},
      {1003, {{107}}},
      {1004, {{108}}},
  };
  return *table;
}

// Serializes one nested message by its field number on the item; 103 is served by the default
// branch. A message that is not set reads as its default instance and yields an empty string, so
// presence has to be checked separately.
std::string Inner(const Item& item, int number) {
  switch (number) {
    case 84:
      return item.capabilities().SerializeAsString();
    case 27:
      return item.image_media_metadata().SerializeAsString();
    default:
      return item.video_media_metadata().SerializeAsString();
  }
}

TEST(ClearItemFieldsTest, EveryValueClearsExactlyItsFields) {
  const Item full = FullItem();
  const std::string full_bytes = full.SerializeAsString();
  for (const auto& [value, cleared] : ClearingTable()) {
    // A fresh copy for each row keeps the effects of one selector from hiding or mixing with those
    // of another.
    Item item = full;
    ClearItemFields({static_cast<ItemField>(value)}, &item);
    const std::string bytes = item.SerializeAsString();
    // Without this, a row whose field was never set in FullItem would pass the comparisons below,
    // as there would be nothing to lose. A new table row therefore needs a matching setter in
    // FullItem.
    EXPECT_NE(bytes, full_bytes) << value << " cleared nothing";
    EXPECT_EQ(item.id(), full.id());
    const std::vector<int> containers = {84, 27, 103};
    std::vector<int> outer = cleared.item;
    // The three nested messages are left out of the outer comparison because clearing an inner
    // field changes their whole record. They are compared field by field in the loop below
    // instead.
    outer.insert(outer.end(), containers.begin(), containers.end());
    // Listed fields are removed from both sides, so what is compared here is everything the
    // selector has to leave alone, byte for byte and in order.
    EXPECT_EQ(Without(Split(bytes), outer), Without(Split(full_bytes), outer)) << value;
    for (int container : containers) {
      auto inside = cleared.inside.find(container);
      // A container the row doesn't mention gets an empty list and must be unchanged. For selector
      // 34, capabilities must lose field 3, while the image and video metadata must match the full
      // item exactly.
      std::vector<int> gone = inside != cleared.inside.end() ? inside->second : std::vector<int>{};
      // Only the expected side is filtered, so an inner field that should be gone but is still in
      // the item makes the comparison fail.
      EXPECT_EQ(Split(Inner(item, container)), Without(Split(Inner(full, container)), gone))
          << value << " in " << container;
    }
    // Clearing an inner field must leave the message around it present, even when other fields are
    // all that is left in it.
    EXPECT_TRUE(item.has_capabilities() && item.has_image_media_metadata() &&
                item.has_video_media_metadata())
        << value;
  }
}

// After the clear, the getter reports the field's default, which is 1 and not zero, so a reader
// can tell a cleared role from a stored one only through the has bit.
TEST(ClearItemFieldsTest, UserRoleFallsBackToOneWithoutItsHasBit) {
  Item item = FullItem();
  ASSERT_EQ(item.user_role(), fenwel::ds::WRITER);
  ClearItemFields({fenwel::ds::USER_ROLE}, &item);
  EXPECT_EQ(item.user_role(), 1);
  EXPECT_FALSE(item.has_user_role());
}

TEST(ClearItemFieldsTest, ClearedSubMessagesKeepTheirObjectButLoseTheirFields) {
  Item item = FullItem();
  // The address is taken before the clear to show that the sub-message is emptied in place. Had
  // the object been released, the getter would return the shared default instance at another
  // address. The pointer is only compared afterwards, not dereferenced.
  const fenwel::ds::Permission* before = &item.last_modifying_user();
  ClearItemFields({fenwel::ds::LAST_MODIFYING_USER, fenwel::ds::CAN_SHARE_AS}, &item);
  EXPECT_FALSE(item.has_last_modifying_user());
  EXPECT_EQ(&item.last_modifying_user(), before);
  EXPECT_EQ(item.last_modifying_user().SerializeAsString(), "");
  EXPECT_FALSE(item.capabilities().has_can_share_as());
}

// Applies all selectors that reach into a nested message to an item that has none. Going through a
// mutable_ accessor without checking presence first would create an empty message and turn its has
// bit on.
TEST(ClearItemFieldsTest, InnerRowsCreateNoSubMessage) {
  ItemFieldSet inner;
  for (const auto& [value, cleared] : ClearingTable()) {
    // Selectors 34, 41, 59 and 61 clear an item field as well as an inner one, so plain fields of
    // the item can disappear in this test too.
    if (!cleared.inside.empty()) inner.insert(static_cast<ItemField>(value));
  }
  Item item;
  item.set_id("x");
  item.set_editable(true);
  item.set_copyable(true);
  ClearItemFields(inner, &item);
  EXPECT_FALSE(item.has_capabilities());
  EXPECT_FALSE(item.has_image_media_metadata());
  EXPECT_FALSE(item.has_video_media_metadata());
  EXPECT_FALSE(item.has_editable());
  EXPECT_FALSE(item.has_copyable());
  // Only the id is left: tag 0a (field 1, length-delimited), length 1, then the letter x. Even an
  // empty sub-message would add its own tag and a zero length, so this also catches one created by
  // accident.
  EXPECT_EQ(item.SerializeAsString(), "\x0a\x01x");
}

TEST(ClearItemFieldsTest, UnlistedValuesAndTheIdChangeNothing) {
  const Item full = FullItem();
  ItemFieldSet unlisted;
  // None of these values has a row in the clearing table. They cover negative, zero, the gaps
  // between rows and numbers past the end. Selector 84 is among them although 84 is also the field
  // number of capabilities.
  for (int value : {-1, 0, 15, 17, 21, 22, 23, 33, 36, 37, 60, 75, 84, 111, 112, 114, 1001, 5000}) {
    unlisted.insert(static_cast<ItemField>(value));
  }
  Item item = full;
  ClearItemFields(unlisted, &item);
  EXPECT_EQ(item.SerializeAsString(), full.SerializeAsString());
  ClearItemFields({}, &item);
  EXPECT_EQ(item.SerializeAsString(), full.SerializeAsString());
}

TEST(ItemsEqualTest, IgnoredFieldsAndDefaultsDoNotMatter) {
  const Item full = FullItem();
  // Each edit runs on its own copy of the full item. Some messages are ignored only in part: an
  // owner's name and email address don't count here, while the test below shows that the owner's
  // id and type do.
  const std::vector<std::function<void(Item*)>> ignored = {
      [](Item* i) { i->add_property()->set_name("extra"); },
      [](Item* i) { i->mutable_capabilities()->set_can_edit(false); },
      [](Item* i) { i->clear_capabilities(); },
      [](Item* i) { i->mutable_restrictions()->set_team_members_only(true); },
      [](Item* i) { i->add_export_links()->set_url("u"); },
      [](Item* i) { i->add_sources("s"); },
      [](Item* i) { i->add_action_items()->set_id("x"); },
      [](Item* i) { i->mutable_permission_summary()->set_member_count(9); },
      [](Item* i) { i->set_subscribed_date_millis(1); },
      [](Item* i) { i->set_opaque_flag_49(true); },
      [](Item* i) { i->set_opaque_flag_51(true); },
      [](Item* i) { i->mutable_owners(0)->set_name("Other name"); },
      [](Item* i) { i->mutable_owners(0)->set_email_address("x@y.z"); },
      [](Item* i) { i->mutable_creator()->set_role(fenwel::ds::READER); },
      [](Item* i) { i->mutable_team_fenwel_root_data()->set_background_image_id("id"); },
      [](Item* i) { i->mutable_people_predict(0)->mutable_person()->set_name("Carol"); },
      [](Item* i) { i->set_trashed(false); },  // already false
  };
  for (size_t n = 0; n < ignored.size(); ++n) {
    Item changed = full;
    ignored[n](&changed);
    // The printed number is the zero-based position of the edit in the list, so it shifts when
    // entries are inserted above it.
    EXPECT_TRUE(ItemsEqual(full, changed)) << n;
  }

  // Equality goes by the value a getter returns, not by presence. Each field set below receives
  // the value it already reads as when unset, and the two mutable_ calls create empty messages, so
  // the items differ in has bits and bytes yet must compare equal.
  Item unset;
  unset.set_id("x");
  Item defaults = unset;
  defaults.set_starred(false);
  defaults.set_user_role(fenwel::ds::OWNER);
  defaults.set_readable(true);
  defaults.set_title("");
  defaults.mutable_image_media_metadata();
  defaults.mutable_last_modifying_user();
  EXPECT_TRUE(ItemsEqual(unset, defaults));
}

TEST(ItemsEqualTest, EveryComparedKindOfFieldCounts) {
  const Item full = FullItem();
  // Each edit has to produce a value the full item doesn't already have, such as rotation 180
  // against 90 or quota bytes 0 against 20. Changing the starting item can therefore break an
  // entry here.
  const std::vector<std::function<void(Item*)>> differing = {
      [](Item* i) { i->set_id("other"); },
      [](Item* i) { i->add_parent("p"); },
      [](Item* i) { i->set_parent(0, "q"); },
      [](Item* i) { i->set_title("T"); },
      [](Item* i) { i->set_starred(false); },
      [](Item* i) { i->set_file_size(1); },
      [](Item* i) { i->clear_user_role(); },
      [](Item* i) { i->set_readable(false); },
      [](Item* i) { i->mutable_owners(0)->set_id("user-9"); },
      [](Item* i) { i->mutable_owners(0)->set_type(fenwel::ds::Permission::GROUP); },
      [](Item* i) { i->add_owners(); },
      [](Item* i) { i->mutable_trashing_user()->clear_id(); },
      [](Item* i) { i->mutable_image_media_metadata()->set_rotation(180); },
      [](Item* i) { i->mutable_video_media_metadata()->set_duration_millis(1); },
      [](Item* i) { i->mutable_offline_data()->set_opaque_value_6(1); },
      [](Item* i) { i->mutable_quick_access()->set_score(0.5); },
      [](Item* i) { i->mutable_team_fenwel_root_data()->set_trusted(false); },
      [](Item* i) { i->mutable_team_fenwel_root_data()->set_background_image_list_view_link("l"); },
      [](Item* i) { i->mutable_spaces(0)->set_space(fenwel::ds::SpaceSpec::GLIMRA); },
      [](Item* i) { i->mutable_people_predict(0)->set_opaque_text_3("x"); },
      [](Item* i) { i->mutable_people_predict(0)->mutable_person()->set_id("p"); },
      [](Item* i) { i->set_parent_stable_id(0, 2); },
      [](Item* i) { i->add_warning_detectors("w2"); },
      [](Item* i) { i->set_recency_date_reason(Item::MODIFIED); },
      [](Item* i) { i->set_opaque_text_99("x"); },
      [](Item* i) { i->set_opaque_choice_82(Item::OPAQUE_CHOICE_82_VALUE_2); },
      [](Item* i) { i->set_recursive_quota_bytes_used(0); },
      [](Item* i) { i->set_contains_unsubscribed_children(false); },
      [](Item* i) { i->set_is_tombstone(true); },
  };
  for (size_t n = 0; n < differing.size(); ++n) {
    Item changed = full;
    differing[n](&changed);
    EXPECT_FALSE(ItemsEqual(full, changed)) << n;
    // Checked in both directions because list edits such as add_parent make one side longer. A
    // comparison that walked only the first item's entries would notice the extra one in one order
    // and miss it in the other.
    EXPECT_FALSE(ItemsEqual(changed, full)) << n;
  }
}

}  // namespace
}  // namespace brannic
