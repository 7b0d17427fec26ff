/*
 * Covers the request and response messages for changing items, together with the stored operation
 * and content entry messages. The tests fill a message, check which fields must be set before it
 * counts as initialized, and pass it through RoundTrip or compare it with hand-written bytes.
 * Recurring themes are defaults that read as values while the field is absent, required fields
 * inside nested messages that block the outer one, and enum numbers outside their set that are
 * kept as unknown bytes. FilledOperation and the shared item fixture supply the larger inputs.
 */
#include <string>

#include <gtest/gtest.h>

#include "client/proto/mutation.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/tests/item_fixture.h"
#include "client/proto/tests/wire_helpers.h"

namespace {

using namespace fenwel::ds;
using brannic::ContentUpload;
using brannic::LocalContentEntry;
using brannic::LocalContentEntryList;
using brannic::MutateItemRequest;
using brannic::Operation;
using testsupport::Bytes;

TEST(MutationRequestTest, CreateItemRequest) {
  CreateItemRequest create;
  // Only field 2, the title, is given. The partial parse accepts this although the required mime
  // type is missing.
  ASSERT_TRUE(create.ParsePartialFromString(Bytes({0x12, 0x01, 'T'})));
  // An absent flag reads as true here, so only an explicit false can turn it off.
  EXPECT_TRUE(create.opaque_flag_13());
  EXPECT_FALSE(create.has_opaque_flag_13());
  EXPECT_FALSE(create.IsInitialized());
  create.set_mime_type("text/plain");
  EXPECT_TRUE(create.IsInitialized());
  create.add_parent("p1");
  create.add_parent("p2");
  // The mime type was set last but is written first, because it is field 1; its length byte 0x0a
  // is the ten characters of the text. Each parent gets its own tag 0x1a.
  EXPECT_EQ(create.SerializeAsString(),
            Bytes({0x0a, 0x0a, 't', 'e',  'x',  't', '/', 'p',  'l',  'a', 'i', 'n',
                   0x12, 0x01, 'T', 0x1a, 0x02, 'p', '1', 0x1a, 0x02, 'p', '2'}));
  create.add_opaque_list_4("l4");
  create.set_opaque_text_5("t5");
  create.set_existing_item_id("reserved");
  create.mutable_request_descriptor()->set_reason(DataserviceRequestDescriptor::REASON_101);
  create.set_opaque_flag_8(true);
  create.set_opaque_text_9("t9");
  create.add_opaque_list_10("l10");
  create.set_do_not_upload(true);
  create.set_opaque_text_12("t12");
  // Set to the opposite of its default, so the check after the round trip tells a carried false
  // from a lost field.
  create.set_opaque_flag_13(false);
  create.set_opaque_text_14("t14");
  create.set_opaque_text_16("t16");
  create.set_opaque_flag_17(true);
  CreateItemRequest parsed = testsupport::RoundTrip(create);
  EXPECT_FALSE(parsed.opaque_flag_13());
  EXPECT_EQ(parsed.parent(1), "p2");
  create.Clear();
  // Clear brings back the declared default true, not a zeroed flag.
  EXPECT_TRUE(create.opaque_flag_13());
}

TEST(MutationRequestTest, UpdateRequestsCheckTheirProperties) {
  UpdateItemRequest update;
  update.set_id("i");
  update.set_title("t");
  update.set_description("d");
  update.set_starred(true);
  update.set_trashed(false);
  update.set_mime_type("m");
  update.set_modified_date_millis(10);
  update.add_parent("p");
  update.add_add_parent("a");
  update.add_remove_parent("r");
  update.set_restricted(true);
  update.set_folder_color(3);
  update.add_delete_local_only_property_key("old");
  update.set_update_viewed_date(true);
  update.set_subscribed(true);
  // Calling the mutable accessor is enough to make the sub-message present, even with nothing set
  // in it.
  update.mutable_request_descriptor();
  update.set_pinned(false);
  update.set_etag("e");
  update.set_version(99);
  update.set_opaque_text_21("t21");
  update.set_folder_color_rgb(0xffffff);
  update.set_opaque_value_23(23);
  update.set_confirmed(true);
  EXPECT_TRUE(update.IsInitialized());
  // An added property has no name yet, and that required field decides for the whole request.
  // Lists of sub-messages are therefore checked element by element.
  update.add_local_only_property();
  EXPECT_FALSE(update.IsInitialized());
  update.mutable_local_only_property(0)->set_name("n");
  // With the name filled in, the request is complete again and can go through the round trip.
  EXPECT_TRUE(testsupport::RoundTrip(update).IsInitialized());

  UpdateTeamFenwelRequest team;
  team.set_id("tf");
  team.set_title("T");
  team.set_background_image_id("bg");
  team.mutable_request_descriptor();
  team.set_opaque_text_5("t5");
  team.set_opaque_value_6(6);
  team.add_delete_local_only_property_key("k");
  team.set_copy_requires_writer_permission(true);
  team.set_disallow_fenwel_file_stream(true);
  team.set_domain_users_only(false);
  team.set_team_members_only(true);
  team.add_local_only_property();
  // The id was set at the start, so the nameless property is what makes this check fail.
  EXPECT_FALSE(team.IsInitialized());
  team.mutable_local_only_property(0)->set_name("n");
  EXPECT_TRUE(testsupport::RoundTrip(team).IsInitialized());
  // A fresh request shows the other condition: without any property it is still incomplete.
  UpdateTeamFenwelRequest without_id;
  EXPECT_FALSE(without_id.IsInitialized());
}

TEST(MutationRequestTest, RequiredIdsOfTheSmallRequests) {
  CopyItemRequest copy;
  EXPECT_FALSE(copy.IsInitialized());
  copy.set_source_id("s");
  copy.set_title("c");
  copy.add_parent("p");
  copy.set_opaque_flag_4(true);
  copy.mutable_request_descriptor();
  EXPECT_TRUE(testsupport::RoundTrip(copy).IsInitialized());

  DeleteItemRequest del;
  EXPECT_FALSE(del.IsInitialized());
  del.set_id("d");
  // The tombstone flag is optional and absent until set, so a plain deletion does not carry it.
  EXPECT_FALSE(del.has_is_tombstone());
  del.set_is_tombstone(true);
  // Field 1 holds the id and field 2 the flag as a varint of 1.
  EXPECT_EQ(del.SerializeAsString(), Bytes({0x0a, 0x01, 'd', 0x10, 0x01}));

  RemoveItemRequest remove;
  remove.set_id("r");
  remove.set_parent_id("p");
  remove.mutable_request_descriptor();
  remove.set_opaque_value_4(4);
  EXPECT_TRUE(testsupport::RoundTrip(remove).IsInitialized());

  EmptyTrashRequest empty;
  // This request has no required field, so an empty one is already valid.
  EXPECT_TRUE(empty.IsInitialized());
  empty.mutable_request_descriptor()->set_open_fenwel(true);
  // The descriptor is field 1 with length 2, and its own content is field 2 with the value 1.
  EXPECT_EQ(empty.SerializeAsString(), Bytes({0x0a, 0x02, 0x10, 0x01}));

  CreateTeamFenwelRequest create;
  // A title is not required, so the request is complete before anything is set.
  EXPECT_TRUE(create.IsInitialized());
  create.set_title("T");
  create.set_opaque_text_3("x");
  create.set_opaque_value_4(4);
  testsupport::RoundTrip(create);

  DeleteTeamFenwelRequest del_team;
  EXPECT_FALSE(del_team.IsInitialized());
  del_team.set_id("tf");
  // The id alone completes this request; the revision request below needs more than its id.
  EXPECT_TRUE(del_team.IsInitialized());

  UpdateRevisionRequest revision;
  revision.set_id("f");
  // With only the file id set the request is still incomplete.
  EXPECT_FALSE(revision.IsInitialized());
  revision.set_revision_id("r");
  revision.set_opaque_flag_3(true);
  revision.mutable_request_descriptor();
  EXPECT_TRUE(testsupport::RoundTrip(revision).IsInitialized());
}

TEST(MutationRequestTest, RevisionListing) {
  ListRevisionsRequest request;
  EXPECT_EQ(request.opaque_value_3(), 1000);
  EXPECT_FALSE(request.IsInitialized());
  request.set_id("f");
  request.mutable_request_descriptor();
  // The value was never set, so the 1000 seen after the round trip is the default on the reading
  // side.
  EXPECT_EQ(testsupport::RoundTrip(request).opaque_value_3(), 1000);

  ListRevisionsResponse response;
  EXPECT_EQ(response.status(), SUCCESS);
  // The status reads as SUCCESS by default, yet it is required: a response that never had it set
  // is incomplete.
  EXPECT_FALSE(response.IsInitialized());
  response.set_status(SUCCESS);
  Revision* revision = response.add_revision();
  revision->set_id("r");
  // A revision with only an id blocks the response; the fields set below complete it.
  EXPECT_FALSE(response.IsInitialized());
  revision->set_mime_type("m");
  revision->set_modified_date_millis(1);
  revision->mutable_last_modifying_user()->set_name("U");
  response.set_opaque_text_3("t3");
  EXPECT_TRUE(testsupport::RoundTrip(response).IsInitialized());
}

TEST(MutateItemResponseTest, StatusItemAndRevision) {
  MutateItemResponse response;
  EXPECT_EQ(response.status(), SUCCESS);
  MutateItemResponse parsed;
  // Empty input is a valid encoding with no fields, so only the missing status makes the full
  // parse fail.
  EXPECT_FALSE(parsed.ParseFromString(""));
  EXPECT_TRUE(parsed.ParsePartialFromString(""));

  response.set_status(RESERVED_ID_CREATE_FAILED);
  response.set_item_id("reserved");
  // The status number 0x2b is 43. Tag 0x2a is field 5, followed by the length 8 and the id.
  EXPECT_EQ(response.SerializeAsString(),
            Bytes({0x08, 0x2b, 0x2a, 0x08, 'r', 'e', 's', 'e', 'r', 'v', 'e', 'd'}));
  // Creates an empty item, which lacks its required id, so a response that was complete a moment
  // ago no longer is.
  response.mutable_item();
  EXPECT_FALSE(response.IsInitialized());
  *response.mutable_item() = testsupport::FilledItem();
  // The same happens with an empty revision. A caller should reach for a mutable accessor only
  // when it means to fill the sub-message.
  response.mutable_revision();
  EXPECT_FALSE(response.IsInitialized());
  response.mutable_revision()->set_id("r");
  response.mutable_revision()->set_mime_type("m");
  response.mutable_revision()->set_modified_date_millis(2);
  // Present but empty; the response still counts as initialized below, so nothing inside this user
  // is required.
  response.mutable_revision()->mutable_last_modifying_user();
  response.set_error_message("e");
  response.set_opaque_text_7("t7");
  response.set_opaque_value_9(-9);
  response.set_opaque_text_11("t11");
  response.set_opaque_text_12("t12");
  response.set_opaque_flag_13(true);
  response.set_opaque_text_16("t16");
  response.set_stable_id(17);
  response.set_is_team_fenwel(true);
  EXPECT_TRUE(testsupport::RoundTrip(response).IsInitialized());

  // 66 is outside the statuses.
  ASSERT_TRUE(parsed.ParsePartialFromString(Bytes({0x08, 0x42})));
  // 66 is stored with the unknown bytes, so the status stays absent but is still written back
  // unchanged.
  EXPECT_FALSE(parsed.has_status());
  EXPECT_EQ(parsed.SerializePartialAsString(), Bytes({0x08, 0x42}));
}

// Builds an operation with both item snapshots, links to other operations, a content upload and
// failure details. It returns by value, so a test may alter its copy.
Operation FilledOperation() {
  Operation operation;
  operation.set_id(1);
  operation.set_item_id("i");
  *operation.mutable_initial_item() = testsupport::FilledItem();
  // The final item carries only its id, the least that keeps the whole operation initialized.
  operation.mutable_final_item()->set_id("i");
  operation.set_state(Operation::PROCESSING);
  operation.add_predecessor(5);
  operation.add_predecessor(7);
  operation.add_successor(9);
  operation.set_opaque_flag_11(true);
  operation.set_source_item_id("s");
  operation.mutable_request_descriptor()->set_reason(DataserviceRequestDescriptor::REASON_202);
  operation.mutable_content_upload()->set_opaque_text_10("t10");
  // Both accessors create what is missing on the first call and return the same objects
  // afterwards, so the three calls fill one upload.
  operation.mutable_content_upload()->mutable_content_entry()->set_id(3);
  operation.mutable_content_upload()->set_opaque_text_12("t12");
  operation.set_prefetched_id("pre");
  operation.set_opaque_value_16(16);
  operation.set_stable_id(17);
  operation.set_source_item_stable_id(18);
  operation.set_failed_status(PERMISSION_DENIED);
  operation.set_opaque_value_20(20);
  operation.set_opaque_value_21(21);
  operation.set_precondition_failed_count(22);
  operation.set_failure_source(Operation::ACCESS_FAILURE);
  operation.set_opaque_flag_24(true);
  return operation;
}

TEST(OperationTest, DefaultsAndEmptyEncoding) {
  Operation operation;
  EXPECT_EQ(operation.state(), Operation::QUEUED);
  // An operation that never failed reads as GENERIC_ERROR, so the has method must be asked before
  // the status is taken as a failure.
  EXPECT_EQ(operation.failed_status(), GENERIC_ERROR);
  EXPECT_EQ(operation.failure_source(), Operation::NO_FAILURE_SOURCE);
  EXPECT_FALSE(operation.has_state());
  EXPECT_FALSE(operation.has_failed_status());
  EXPECT_EQ(operation.SerializeAsString(), "");
  // Reads through two absent messages and gets defaults; the presence check below shows that
  // nothing was created.
  EXPECT_EQ(operation.content_upload().content_entry().id(), 0);
  EXPECT_EQ(operation.content_upload().content_entry().revision_id(), "");
  EXPECT_FALSE(operation.has_content_upload());
  EXPECT_EQ(operation.GetTypeName(), "brannic.Operation");

  operation.set_state(Operation::QUEUED);
  // The state equals its default, yet setting it makes it present: field 5 with the value 1 is now
  // written.
  EXPECT_EQ(operation.SerializeAsString(), Bytes({0x28, 0x01}));
  operation.add_predecessor(1);
  // Clear has to empty the list and drop the presence of the state, while the state getter goes
  // back to QUEUED.
  operation.Clear();
  EXPECT_EQ(operation.state(), Operation::QUEUED);
  EXPECT_FALSE(operation.has_state());
  EXPECT_EQ(operation.predecessor_size(), 0);
}

TEST(OperationTest, FilledOperationRoundTrips) {
  Operation operation = FilledOperation();
  EXPECT_TRUE(operation.IsInitialized());
  Operation parsed = testsupport::RoundTrip(operation);
  EXPECT_EQ(parsed.failure_source(), Operation::ACCESS_FAILURE);
  EXPECT_EQ(parsed.failed_status(), PERMISSION_DENIED);
  EXPECT_EQ(parsed.content_upload().content_entry().id(), 3);
  EXPECT_EQ(parsed.initial_item().title(), testsupport::FilledItem().title());
  // Removing the id two levels down makes the operation incomplete; the initial item's id does not
  // make up for it.
  parsed.mutable_final_item()->clear_id();
  EXPECT_FALSE(parsed.IsInitialized());
}

TEST(OperationTest, StatesAndRepeatedIdsOnTheWire) {
  Operation operation;
  operation.add_predecessor(5);
  operation.add_predecessor(7);
  // Each predecessor has its own tag 0x30. The packed input below uses 0x32 with the length 2, and
  // is written back in this unpacked form.
  const std::string unpacked = Bytes({0x30, 0x05, 0x30, 0x07});
  EXPECT_EQ(operation.SerializeAsString(), unpacked);
  Operation packed;
  ASSERT_TRUE(packed.ParseFromString(Bytes({0x32, 0x02, 0x05, 0x07})));
  EXPECT_EQ(packed.SerializeAsString(), unpacked);

  // The numbers just below and just above the valid states 1 to 4.
  for (int state : {0, 5}) {
    Operation odd;
    ASSERT_TRUE(odd.ParseFromString(Bytes({0x28, state})));
    EXPECT_FALSE(odd.has_state()) << state;
    // The loop value passes through parse and write as unknown bytes, so output equals input.
    EXPECT_EQ(odd.SerializeAsString(), Bytes({0x28, state}));
  }
  Operation fourth;
  ASSERT_TRUE(fourth.ParseFromString(Bytes({0x28, 0x04})));
  EXPECT_EQ(fourth.state(), Operation::REVERTED);

  // Fields 8 to 10 are not the operation's: kept as they came.
  Operation unused;
  // Field 8 is a varint, field 9 an empty length-delimited value, and the id comes last.
  ASSERT_TRUE(unused.ParseFromString(Bytes({0x40, 0x01, 0x4a, 0x00, 0x08, 0x02})));
  EXPECT_EQ(unused.id(), 2);
  // The id is now written first, and the two unknown fields follow in the order they arrived.
  EXPECT_EQ(unused.SerializeAsString(), Bytes({0x08, 0x02, 0x40, 0x01, 0x4a, 0x00}));
  // Failed status accepts every status up to 65.
  ASSERT_TRUE(unused.ParseFromString(Bytes({0x98, 0x01, 0x41})));
  EXPECT_EQ(unused.failed_status(), 65);
}

TEST(OperationTest, MergeCreatesTheContentUpload) {
  Operation from;
  from.mutable_content_upload()->mutable_content_entry()->set_revision_id("rev");
  Operation into;
  into.set_id(4);
  // The target has no upload yet, so merging must create it and the entry inside it. The id is
  // untouched because the source has none.
  into.MergeFrom(from);
  EXPECT_TRUE(into.has_content_upload());
  EXPECT_EQ(into.content_upload().content_entry().revision_id(), "rev");
  EXPECT_EQ(into.id(), 4);
  // A self-copy must leave the message as it was; clearing first would lose the id.
  into.CopyFrom(into);
  EXPECT_EQ(into.id(), 4);
}

TEST(MutateItemRequestTest, TypeIsRequired) {
  MutateItemRequest request;
  EXPECT_EQ(request.type(), MutateItemRequest::COPY);
  request.set_id("i");
  // The type already reads as COPY, but that is only the default; the request stays incomplete
  // until a type is set.
  EXPECT_FALSE(request.IsInitialized());
  request.set_type(MutateItemRequest::UPDATE);
  EXPECT_TRUE(request.IsInitialized());

  // Type 6 is unknown: kept, and the request lacks its type.
  MutateItemRequest parsed;
  // The full parse fails because an unrecognized type counts as missing, even though bytes for
  // field 1 were present.
  EXPECT_FALSE(parsed.ParseFromString(Bytes({0x08, 0x06, 0x12, 0x01, 'i'})));
  ASSERT_TRUE(parsed.ParsePartialFromString(Bytes({0x08, 0x06, 0x12, 0x01, 'i'})));
  EXPECT_FALSE(parsed.has_type());
  // The type bytes stood first in the input but come after the id now, since unknown fields are
  // written last.
  EXPECT_EQ(parsed.SerializePartialAsString(), Bytes({0x12, 0x01, 'i', 0x08, 0x06}));
  // 5 is the neighbouring valid number. The earlier id is gone after this parse, and the type
  // alone is enough.
  ASSERT_TRUE(parsed.ParseFromString(Bytes({0x08, 0x05})));
  EXPECT_EQ(parsed.type(), MutateItemRequest::REMOVE);

  // The type is set, so the new property without a name is what makes the request incomplete.
  request.add_local_only_property();
  EXPECT_FALSE(request.IsInitialized());
}

TEST(MutateItemRequestTest, FilledRequestRoundTrips) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::CREATE);
  request.set_id("i");
  request.set_title("t");
  request.set_description("d");
  request.set_starred(true);
  request.set_trashed(true);
  request.set_mime_type("application/vnd.morrin-apps.folder");
  request.set_modified_date_millis(8);
  // The name add_parent belongs both to the adder of field parent and to the getter of field
  // add_parent, so this value goes in through the list itself.
  request.mutable_parent()->Add()->assign("p");
  request.add_add_parent("a");
  request.add_remove_parent("r");
  request.set_restricted(true);
  request.set_opaque_text_13("t13");
  request.set_opaque_flag_14(true);
  request.set_source_id("s");
  request.set_folder_color(16);
  request.set_subscribed(true);
  // The name is set in the same step, since a property without one would make the request
  // incomplete.
  request.add_local_only_property()->set_name("pinned");
  request.mutable_local_only_property(0)->set_bool_value(true);
  request.add_delete_local_only_property_key("old");
  request.set_is_tombstone(true);
  request.add_spaces()->set_space(SpaceSpec::FENWEL);
  request.set_update_viewed_date(true);
  request.set_file_size(27);
  request.set_content_modified_millis(28);
  request.set_etag("e");
  request.set_modified_by_me_date_millis(30);
  request.set_existing_item_id("x");
  request.set_do_not_upload(true);
  request.mutable_request_descriptor()->set_sync_type(DataserviceRequestDescriptor::SYNC_TYPE_101);
  request.set_version(35);
  request.set_explicitly_trashed(true);
  request.set_editable(true);
  request.set_stable_id(39);
  request.set_folder_color_rgb(40);
  // add_parent_stable_id also names field 42's getter: fill field 41 through its array.
  request.mutable_parent_stable_id()->Add(41);
  request.mutable_parent_stable_id()->Add(141);
  // The adder of the field add_parent_stable_id, which is why the word appears twice.
  request.add_add_parent_stable_id(42);
  request.add_remove_parent_stable_id(43);
  request.set_is_team_fenwel(true);
  request.set_create_date_millis(45);
  request.set_source_stable_id(46);
  request.set_team_fenwel_text("bg");
  request.set_opaque_value_48(48);
  request.set_opaque_flag_49(true);
  request.set_confirmed(true);
  request.set_restriction_1(true);
  // An explicit false among the true values, to show that presence survives the round trip; the
  // has check near the end relies on it.
  request.set_restriction_2(false);
  request.set_restriction_3(true);
  request.set_restriction_4(true);
  MutateItemRequest parsed = testsupport::RoundTrip(request);
  EXPECT_TRUE(parsed.IsInitialized());
  // Two values went in through the list accessor; a count of 2 shows that the 42 and 43 of the
  // neighbouring fields did not end up here.
  ASSERT_EQ(parsed.parent_stable_id_size(), 2);
  EXPECT_EQ(parsed.parent_stable_id(1), 141);
  // On a const message only the getters of the add_ fields are viable.
  const MutateItemRequest& view = parsed;
  ASSERT_EQ(view.add_parent_stable_id_size(), 1);
  EXPECT_EQ(view.add_parent_stable_id(0), 42);
  EXPECT_EQ(view.parent(0), "p");
  EXPECT_EQ(view.add_parent(0), "a");
  EXPECT_TRUE(parsed.has_restriction_2());
  EXPECT_EQ(parsed.GetTypeName(), "brannic.MutateItemRequest");
}

TEST(ContentEntryTest, ListsAndDefaults) {
  LocalContentEntryList list;
  // Each entry becomes 0x0a, the length 2, and then its id as 0x08 and the number, so three
  // entries take 12 bytes.
  for (int i = 1; i <= 3; ++i) list.add_entry()->set_id(i);
  EXPECT_EQ(list.SerializeAsString(),
            Bytes({0x0a, 0x02, 0x08, 0x01, 0x0a, 0x02, 0x08, 0x02, 0x0a, 0x02, 0x08, 0x03}));
  LocalContentEntry entry;
  // The largest signed 32-bit value, which needs five varint bytes.
  entry.set_id(2147483647);
  entry.set_revision_id("rev");
  entry.set_item_id("i");
  // 1 << 20 is 1048576, which needs 21 bits and so three varint bytes.
  entry.set_revision_size(1 << 20);
  EXPECT_EQ(testsupport::RoundTrip(entry).revision_size(), 1 << 20);
  ContentUpload upload;
  // The entry was never created; the getter falls back to an empty one whose id is 0.
  EXPECT_EQ(upload.content_entry().id(), 0);
  EXPECT_EQ(upload.GetTypeName(), "brannic.ContentUpload");
  EXPECT_EQ(list.GetTypeName(), "brannic.LocalContentEntryList");
}

}  // namespace
