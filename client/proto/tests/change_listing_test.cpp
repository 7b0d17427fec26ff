/*
 * Covers the change listing request and response, the polling options, the request descriptor, and
 * the helpers that read counters from settings and build removal changes. The message tests check
 * defaults against presence: a default can be read without being written, while an explicit set is
 * written even when it equals the default. They also follow required fields down into nested
 * messages and check that enum numbers outside a set come back unchanged. The helper tests call
 * the conversions directly and look at which fields were left unset.
 */
#include <string>

#include <gtest/gtest.h>

#include "client/proto/change_listing.pb.h"
#include "client/proto/message_helpers.h"
#include "client/proto/tests/item_fixture.h"
#include "client/proto/tests/wire_helpers.h"

namespace {

using namespace fenwel::ds;
using testsupport::Bytes;

TEST(ListChangesTest, RequestDefaultsAndRequiredStart) {
  ListChangesRequest request;
  EXPECT_EQ(request.max_results(), 100);
  EXPECT_TRUE(request.include_deleted());
  EXPECT_TRUE(request.include_subscribed());
  EXPECT_FALSE(request.IsInitialized());
  // The defaults of 100 and true are supplied by the getters and never reach the wire. The partial
  // call is needed because the start change id is still unset.
  EXPECT_EQ(request.SerializePartialAsString(), "");
  // Zero is a real value here: setting it makes the required field present, and it is written as
  // 0x08 0x00.
  request.set_start_change_id(0);
  EXPECT_TRUE(request.IsInitialized());
  EXPECT_EQ(request.SerializeAsString(), Bytes({0x08, 0x00}));

  request.set_max_results(1);
  // The default is true, so false has to be set and written explicitly to survive the round trip.
  request.set_include_deleted(false);
  request.set_include_subscribed(false);
  request.add_fields(ETAG);
  request.mutable_request_descriptor()->set_reason(DataserviceRequestDescriptor::REASON_1001);
  request.set_opaque_flag_7(true);
  request.set_team_fenwel_id("tf");
  ListChangesRequest parsed = testsupport::RoundTrip(request);
  EXPECT_FALSE(parsed.include_deleted());
  EXPECT_EQ(parsed.request_descriptor().reason(), DataserviceRequestDescriptor::REASON_1001);
  EXPECT_EQ(parsed.GetTypeName(), "fenwel.ds.ListChangesRequest");
}

TEST(ListChangesTest, ResponseDefaultsAndInitialization) {
  ListChangesResponse response;
  EXPECT_EQ(response.status(), SUCCESS);
  EXPECT_TRUE(response.opaque_flag_8());
  EXPECT_EQ(response.kind(), ListChangesResponse::CLOUD_PAGE);
  EXPECT_FALSE(response.IsInitialized());
  response.set_status(HTTP_ERROR);
  // The status is the only thing an otherwise empty response needs. Each change added below brings
  // in the requirements of its own nested messages.
  EXPECT_TRUE(response.IsInitialized());
  ItemChange* change = response.add_item_change();
  change->add_local_only_property();
  EXPECT_FALSE(change->IsInitialized());
  EXPECT_FALSE(response.IsInitialized());
  change->mutable_local_only_property(0)->set_name("pinned");
  // This creates an empty item, so the response stays incomplete even though the property now has
  // its name.
  change->mutable_item();
  EXPECT_FALSE(response.IsInitialized());  // the item lacks its id
  change->mutable_item()->set_id("i");
  EXPECT_TRUE(response.IsInitialized());

  // kind 2 is outside its set.
  ListChangesResponse odd;
  // Field 5 comes twice, first as 2 and then as 1. The 2 goes to the unknown fields and the 1 is
  // taken, so serializing puts the known value first and reverses the order.
  ASSERT_TRUE(odd.ParsePartialFromString(Bytes({0x28, 0x02, 0x28, 0x01})));
  EXPECT_EQ(odd.kind(), ListChangesResponse::LOCAL_NOTICE);
  EXPECT_EQ(odd.SerializePartialAsString(), Bytes({0x28, 0x01, 0x28, 0x02}));
}

TEST(ListChangesTest, FilledResponseRoundTrips) {
  ListChangesResponse response;
  response.set_status(SUCCESS);
  response.set_opaque_value_2(2);
  response.set_largest_change_id(987654321012);
  ItemChange* change = response.add_item_change();
  change->set_change_id(5);
  change->set_item_id("i1");
  change->set_deleted(false);
  *change->mutable_item() = testsupport::FilledItem();
  change->set_opaque_text_5("t5");
  change->set_opaque_text_6("t6");
  change->set_team_fenwel_id("tf");
  change->add_local_only_property()->set_name("content-entry");
  change->set_stable_id(11);
  change->set_team_fenwel_stable_id(12);
  change->set_opaque_flag_11(true);
  ItemChange* removal = response.add_item_change();
  // A removal carries only its id and the deleted flag. With no item attached, the item's required
  // id does not apply, and the response is still initialized.
  removal->set_deleted(true);
  removal->set_item_id("gone");
  response.set_kind(ListChangesResponse::LOCAL_NOTICE);
  response.set_opaque_flag_8(false);
  ListChangesResponse parsed = testsupport::RoundTrip(response);
  EXPECT_TRUE(parsed.IsInitialized());
  EXPECT_EQ(parsed.largest_change_id(), 987654321012);
  EXPECT_EQ(parsed.item_change(0).item().title(), testsupport::FilledItem().title());
  EXPECT_TRUE(parsed.item_change(1).deleted());
}

TEST(ListChangesTest, PollOptionsDefaultIsMinusOne) {
  PollForChangesOptions options;
  EXPECT_EQ(options.opaque_value_1(), -1);
  EXPECT_EQ(options.SerializeAsString(), "");
  options.set_opaque_value_1(-1);
  // An explicit -1 is written although it equals the default: tag 0x08, then the ten bytes of a
  // negative varint.
  EXPECT_EQ(options.SerializeAsString(),
            Bytes({0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
  options.set_opaque_text_2("p");
  EXPECT_EQ(testsupport::RoundTrip(options).opaque_value_1(), -1);
}

TEST(RequestDescriptorTest, ReasonAndSyncTypeSets) {
  struct Case {
    std::string bytes;
    bool taken;
  } cases[] = {
      {Bytes({0x08, 0x7b}), false},        // reason 123
      {Bytes({0x08, 0x94, 0x07}), false},  // reason 916
      {Bytes({0x08, 0x7a}), true},         // reason 122
      {Bytes({0x08, 0x93, 0x07}), true},   // reason 915
      {Bytes({0x08, 0xe9, 0x07}), true},   // reason 1001
      {Bytes({0x08, 0x00}), true},         // reason 0
      {Bytes({0x08, 0x64}), false},        // reason 100
      {Bytes({0x18, 0x03}), false},        // sync type 3
      {Bytes({0x18, 0x65}), true},         // sync type 101
  };
  // Each case fills just one of the two enum fields, so either presence flag shows whether the
  // number was taken. The bytes must come back the same in both outcomes. For example, 0x94 0x07
  // is 20 + 7 * 128 = 916, which is refused, while 915 is accepted.
  for (const Case& c : cases) {
    DataserviceRequestDescriptor descriptor;
    ASSERT_TRUE(descriptor.ParseFromString(c.bytes));
    EXPECT_EQ(descriptor.has_reason() || descriptor.has_sync_type(), c.taken);
    EXPECT_EQ(descriptor.SerializeAsString(), c.bytes);
  }
  DataserviceRequestDescriptor descriptor;
  descriptor.set_reason(DataserviceRequestDescriptor::REASON_202);
  descriptor.set_open_fenwel(true);
  descriptor.set_sync_type(DataserviceRequestDescriptor::SYNC_TYPE_2);
  descriptor.set_error_recovery(true);
  // Reason 202 takes two bytes, 0xca 0x01 (74 + 1 * 128); the other three values fit in one byte
  // each.
  EXPECT_EQ(descriptor.SerializeAsString(),
            Bytes({0x08, 0xca, 0x01, 0x10, 0x01, 0x18, 0x02, 0x20, 0x01}));
}

TEST(VorskStatsTest, CountersFromSettings) {
  UserPrefList settings;
  // The list is captured by reference, so a later call extends the same settings.
  auto add = [&](const char* key, const char* value) {
    UserPref* pref = settings.add_user_pref();
    pref->mutable_key()->set_key(key);
    pref->set_value(value);
  };
  add("linkedFolders", "12");
  add("linkedItems", "345");
  add("other", "9");
  add("corpusSize", "not a number");
  VorskStats stats = VorskStatsFromSettings(settings);
  EXPECT_EQ(stats.linked_folders(), 12);
  EXPECT_EQ(stats.linked_items(), 345);
  // Text that is not a number leaves the counter unset instead of setting it to 0.
  EXPECT_FALSE(stats.has_corpus_size());
  EXPECT_FALSE(stats.has_opaque_value_4());
  // The unreadable "corpusSize" entry is still in the list; it is skipped and this later one
  // supplies the value. The stats built earlier do not change, so their bytes below hold only two
  // counters.
  add("corpusSize", "-7");
  EXPECT_EQ(VorskStatsFromSettings(settings).corpus_size(), -7);
  EXPECT_EQ(stats.GetTypeName(), "fenwel.ds.VorskStats");
  // 345 is written as 0xd9 0x02, which is 89 + 2 * 128.
  EXPECT_EQ(stats.SerializeAsString(), Bytes({0x08, 0x0c, 0x10, 0xd9, 0x02}));
}

TEST(ItemChangeTest, ChangesForRemovedItems) {
  ItemChange removal = ItemChangeForRemoval("gone", 9, false);
  EXPECT_TRUE(removal.deleted());
  EXPECT_EQ(removal.item_id(), "gone");
  EXPECT_EQ(removal.stable_id(), 9);
  EXPECT_FALSE(removal.has_team_fenwel_id());
  EXPECT_FALSE(removal.has_item());
  // With the flag set, the same id and number appear in both pairs of fields, so a reader of the
  // plain item fields finds them too.
  ItemChange team = ItemChangeForRemoval("tf", 9, true);
  EXPECT_EQ(team.team_fenwel_id(), "tf");
  EXPECT_EQ(team.team_fenwel_stable_id(), 9);
  EXPECT_EQ(team.item_id(), "tf");
}

}  // namespace
