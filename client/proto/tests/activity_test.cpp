/*
 * Exercises the activity, structured log, request header and scroll list messages, along with the
 * helpers that build or frame them. Expected bytes are spelled out by hand, so a changed field
 * number, type or default shows up as a failure. Several tests feed an enum number just past its
 * set and expect it to stay unset yet be written back. Others build a message step by step and
 * watch IsInitialized change as required fields inside nested messages are filled.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/proto/activity.pb.h"
#include "client/proto/http_scroll.pb.h"
#include "client/proto/message_helpers.h"
#include "client/proto/structured_log_records.h"
#include "client/proto/tests/item_fixture.h"
#include "client/proto/tests/wire_helpers.h"

namespace {

using namespace brannic;
using testsupport::Bytes;

TEST(StructuredLogTest, EntryRoundTripAndUnknownType) {
  StructuredLogEntry entry;
  EXPECT_EQ(entry.type(), StructuredLogEntry::TYPE_0);
  entry.set_type(StructuredLogEntry::TYPE_9);
  entry.set_timestamp_micros(1700000000000000);
  entry.set_value(-1);
  entry.set_opaque_value_4(4);
  entry.set_opaque_text_5("t5");
  entry.set_opaque_value_6(6);
  entry.set_opaque_value_7(7);
  entry.set_opaque_flag_8(true);
  entry.set_opaque_value_9(9);
  entry.set_opaque_value_10(10);
  entry.set_opaque_number_11(11);
  entry.set_opaque_value_12(12);
  entry.set_opaque_value_13(13);
  entry.set_opaque_value_14(14);
  entry.set_opaque_value_15(15);
  EXPECT_EQ(testsupport::RoundTrip(entry).opaque_value_15(), 15);

  StructuredLogEntry odd;
  // Tag 0x08 is field 1 as a varint, and 0x0a is type 10, which is outside the set. The number is
  // kept as an unknown field, so the bytes come back although has_type() is false.
  ASSERT_TRUE(odd.ParseFromString(Bytes({0x08, 0x0a})));
  EXPECT_FALSE(odd.has_type());
  EXPECT_EQ(odd.SerializeAsString(), Bytes({0x08, 0x0a}));
}

TEST(StructuredLogTest, RecordsAreLengthPrefixedLittleEndian) {
  StructuredLogEntry entry;
  entry.set_type(StructuredLogEntry::TYPE_1);
  entry.set_value(1);
  // A power of two this large gives the varint a fixed length: 46 bits need seven bytes. With its
  // tag the timestamp takes 8 bytes, and type and value take 2 each, which makes the 12 asserted
  // below.
  entry.set_timestamp_micros(int64_t{1} << 45);
  const std::string bytes = entry.SerializeAsString();
  ASSERT_EQ(bytes.size(), 12u);
  std::string file;
  AppendStructuredLogRecord(entry, &file);
  EXPECT_EQ(file, Bytes({0x0c, 0x00, 0x00, 0x00}) + bytes);
  StructuredLogEntry second;
  second.set_opaque_text_5(std::string(300, 'x'));
  AppendStructuredLogRecord(second, &file);  // a later flush appends
  // The first record fills 4 + 12 = 16 bytes, so the second prefix starts at 16. Its entry is a
  // one-byte tag, a two-byte length and 300 characters, 303 in all, or 0x012f with the low byte
  // first.
  EXPECT_EQ(file.substr(16, 4), Bytes({0x2f, 0x01, 0x00, 0x00}));

  std::vector<StructuredLogEntry> entries;
  ASSERT_TRUE(ReadStructuredLogRecords(file, &entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].value(), 1);
  EXPECT_EQ(entries[1].opaque_text_5().size(), 300u);

  // The cuts fall inside the first size prefix, inside the first entry, and one byte before the
  // end of the second entry, so both ways of being cut off are covered.
  for (size_t cut : {size_t{2}, size_t{6}, file.size() - 1}) {
    std::vector<StructuredLogEntry> partial;
    EXPECT_FALSE(ReadStructuredLogRecords(std::string_view(file).substr(0, cut), &partial));
  }
  std::vector<StructuredLogEntry> none;
  // Empty input is a valid file with no records, not a cut-off one.
  EXPECT_TRUE(ReadStructuredLogRecords("", &none));
  EXPECT_TRUE(none.empty());
  // A length far beyond the bytes is refused, not trusted.
  EXPECT_FALSE(ReadStructuredLogRecords(Bytes({0xff, 0xff, 0xff, 0xff, 0x08}), &none));
}

TEST(ActivityTest, StateDefaultsAndExplicitMinusOne) {
  SyncEngineActivityState state;
  // The declared default is -1, not 0. Reading it does not make the field present, so nothing is
  // serialized.
  EXPECT_EQ(state.queue_count_4(), -1);
  EXPECT_EQ(state.queue_count_6(), -1);
  EXPECT_EQ(state.SerializeAsString(), "");
  state.set_queue_count_4(-1);
  // Setting the default value explicitly still writes it, because presence is tracked apart from
  // the value. Tag 0x20 is field 4, and -1 is sign-extended to 64 bits, which takes ten varint
  // bytes.
  EXPECT_EQ(state.SerializeAsString(),
            Bytes({0x20, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
  state.set_queue_count_6(3);
  state.set_download_count(-2);
  state.set_push_count(2);
  state.set_fetch_in_progress(true);
  state.set_tracked_item_count(5);
  state.set_opaque_flag_7(true);
  EXPECT_EQ(testsupport::RoundTrip(state).download_count(), -2);
  state.Clear();
  // Clear goes back to the declared default of -1 and also removes the presence that the explicit
  // set gave.
  EXPECT_EQ(state.queue_count_4(), -1);
  EXPECT_FALSE(state.has_queue_count_4());
}

TEST(ActivityTest, ItemEventNeedsItsType) {
  ItemEvent event;
  EXPECT_EQ(event.type(), ItemEvent::ITEM_EVENT_1);
  EXPECT_EQ(event.status(), fenwel::ds::SUCCESS);
  // The type getter returns a default, but that does not satisfy the required field.
  EXPECT_FALSE(event.IsInitialized());
  ASSERT_TRUE(event.ParsePartialFromString(Bytes({0x08, 0x13})));  // type 19
  // The unknown number does not count as the required type, which is why only the partial parse
  // and serialize calls are used on this event.
  EXPECT_FALSE(event.has_type());
  EXPECT_FALSE(event.IsInitialized());
  EXPECT_EQ(event.SerializePartialAsString(), Bytes({0x08, 0x13}));
  // Parsing replaces the earlier contents, including the unknown type. The bytes give field 1 =
  // 18, the highest type used here, field 3 = 65 and field 4 = 3.
  ASSERT_TRUE(event.ParseFromString(Bytes({0x08, 0x12, 0x18, 0x41, 0x20, 0x03})));
  EXPECT_EQ(event.type(), ItemEvent::ITEM_EVENT_18);
  EXPECT_EQ(event.status(), 65);
  EXPECT_EQ(event.stage(), ItemEvent::STAGE_3);

  SyncEngineActivityNotification notification;
  notification.mutable_state()->set_push_count(1);
  // An absent item event imposes nothing on the notification. Once the next line creates it, its
  // required type counts for the whole message.
  EXPECT_TRUE(notification.IsInitialized());
  notification.mutable_item_event()->set_primary_id(4);
  EXPECT_FALSE(notification.IsInitialized());
  ItemEvent* item_event = notification.mutable_item_event();
  item_event->set_type(ItemEvent::ITEM_EVENT_2);
  item_event->set_status(fenwel::ds::DATABASE_ERROR);
  item_event->set_stage(ItemEvent::STAGE_1);
  item_event->set_opaque_value_5(5);
  item_event->set_opaque_value_6(6);
  item_event->set_opaque_text_7("t7");
  item_event->set_opaque_text_8("t8");
  item_event->set_secondary_id(9);
  EXPECT_TRUE(notification.IsInitialized());
  OperationModificationEvent* modification = notification.add_operation_modification_event();
  modification->set_failed_status(fenwel::ds::PRECONDITION_FAILED);
  modification->set_opaque_text_2("t2");
  modification->set_operation_type(OperationModificationEvent::OPERATION_TYPE_3);
  modification->set_modification_type(OperationModificationEvent::REVERTED);
  modification->set_opaque_text_5("t5");
  modification->set_item_id("i");
  modification->set_opaque_text_7("t7");
  modification->set_opaque_flag_8(true);
  SyncEngineActivityNotification parsed = testsupport::RoundTrip(notification);
  EXPECT_EQ(parsed.operation_modification_event(0).modification_type(),
            OperationModificationEvent::REVERTED);
  EXPECT_EQ(parsed.item_event().secondary_id(), 9);
}

TEST(ActivityTest, ModificationDefaultsAndOperationTypes) {
  OperationModificationEvent event;
  event.set_failed_status(fenwel::ds::CANCELLED);
  event.set_modification_type(OperationModificationEvent::MODIFICATION_4);
  event.set_opaque_flag_8(true);
  // The fields above were set to values other than their defaults, so the checks below show that
  // Clear restores each one.
  event.Clear();
  EXPECT_EQ(event.failed_status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(event.operation_type(), OperationModificationEvent::OPERATION_TYPE_1);
  EXPECT_EQ(event.modification_type(), OperationModificationEvent::MODIFICATION_1);
  EXPECT_FALSE(event.opaque_flag_8());
  EXPECT_TRUE(event.IsInitialized());

  EXPECT_EQ(OperationTypeForInternalKind(0), OperationModificationEvent::OPERATION_TYPE_1);
  EXPECT_EQ(OperationTypeForInternalKind(1), OperationModificationEvent::OPERATION_TYPE_3);
  EXPECT_EQ(OperationTypeForInternalKind(2), OperationModificationEvent::OPERATION_TYPE_4);
  EXPECT_EQ(OperationTypeForInternalKind(3), OperationModificationEvent::OPERATION_TYPE_2);
  // 4 and -1 lie just outside either end of the known range and must give no type rather than a
  // nearby one.
  EXPECT_FALSE(OperationTypeForInternalKind(4).has_value());
  EXPECT_FALSE(OperationTypeForInternalKind(-1).has_value());
}

TEST(HttpHeadersTest, HeadersFromAMapInNameOrder) {
  EXPECT_EQ(HttpRequestHeadersFromMap({}).SerializeAsString(), "");
  // The entries are given out of order and one value is empty: std::map sorts them, and the empty
  // value must still be present in its header.
  std::map<std::string, std::string> map = {{"b", "2"}, {"a", ""}};
  HttpRequestHeaders headers = HttpRequestHeadersFromMap(map);
  ASSERT_EQ(headers.header_size(), 2);
  EXPECT_EQ(headers.header(0).name(), "a");
  EXPECT_TRUE(headers.header(0).has_value());
  // The first header is 5 bytes long because its empty value still writes 0x12 0x00; the second is
  // 6, with one more byte for "2".
  EXPECT_EQ(headers.SerializeAsString(), Bytes({0x0a, 0x05, 0x0a, 0x01, 'a', 0x12, 0x00, 0x0a, 0x06,
                                                0x0a, 0x01, 'b', 0x12, 0x01, '2'}));
  EXPECT_EQ(headers.GetTypeName(), "brannic.HttpRequestHeaders");
}

TEST(ScrollListTest, GroupsAndTheirFirstItems) {
  ScrollListGroupsResponse response;
  ScrollListGroup* group = response.add_group();
  group->set_start_index(0);
  group->set_item_count(12);
  *group->mutable_first_item() = testsupport::FilledItem();
  group->set_kind(ScrollListGroup::KIND_15);
  EXPECT_TRUE(response.IsInitialized());
  ScrollListGroupsResponse parsed = testsupport::RoundTrip(response);
  EXPECT_EQ(parsed.group(0).kind(), ScrollListGroup::KIND_15);
  EXPECT_EQ(parsed.group(0).item_count(), 12);

  // One incomplete item in a second group is enough to make the whole response uninitialized,
  // although the first group is complete.
  response.add_group()->mutable_first_item();  // lacks its id
  EXPECT_FALSE(response.IsInitialized());
  EXPECT_FALSE(response.SerializePartialAsString().empty());

  ScrollListGroup odd;
  // Tag 0x20 is field 4 and 0x10 is 16, one past KIND_15. The group has no required fields of its
  // own, so it still counts as initialized.
  ASSERT_TRUE(odd.ParseFromString(Bytes({0x20, 0x10})));  // kind 16
  EXPECT_FALSE(odd.has_kind());
  EXPECT_EQ(odd.SerializeAsString(), Bytes({0x20, 0x10}));
  EXPECT_TRUE(odd.IsInitialized());
}

}  // namespace
