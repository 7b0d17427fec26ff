/*
 * Pins down the wire format and the object behaviour of Item and its sub-messages. Most tests
 * build or parse a message, serialize it and compare the result with bytes written out by hand, so
 * a changed field number, order or default shows up at once. Others compare two ways of writing
 * the same item, or check how merge, copy, clear and swap treat presence, lists and unknown
 * fields. Bytes and Varint build the expected data, and the shared fixture supplies a large item.
 */
#include <string>

#include <gtest/gtest.h>

#include "client/proto/item.pb.h"
#include "client/proto/tests/item_fixture.h"
#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "testing/recorders/LogRecorder.h"

namespace {

using fenwel::ds::Item;

// Takes ints so that values above 0x7f and character literals can be mixed without narrowing
// errors. Zero bytes are kept, which a string built from a plain literal would cut off.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(ItemTest, EmptyItemWritesNothingAndReadsDefaults) {
  Item item;
  EXPECT_EQ(item.SerializePartialAsString(), "");
  EXPECT_EQ(item.ByteSizeLong(), 0u);
  // The default is true although the field is absent, so code that needs to know whether a value
  // was sent must ask the has method.
  EXPECT_TRUE(item.readable());
  EXPECT_FALSE(item.has_readable());
  EXPECT_EQ(item.user_role(), fenwel::ds::OWNER);
  EXPECT_EQ(item.opaque_choice_52(), Item::OPAQUE_CHOICE_52_VALUE_1);
  // Reading through two unset sub-messages yields defaults and creates nothing, as the presence
  // check on the next line confirms.
  EXPECT_EQ(item.capabilities().can_share_as().writer(), false);
  EXPECT_FALSE(item.has_capabilities());
  EXPECT_EQ(item.GetTypeName(), "fenwel.ds.Item");
  EXPECT_EQ(fenwel::ds::Restrictions().GetTypeName(), "fenwel.ds.Restrictions");
}

TEST(ItemTest, FilledItemRoundTripsToIdenticalBytes) {
  Item item = testsupport::FilledItem();
  std::string bytes = item.SerializeAsString();
  ASSERT_FALSE(bytes.empty());
  Item parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  // Equality of bytes covers the whole item; the getters below only spot-check a list, a nested
  // message and a double.
  EXPECT_EQ(parsed.SerializeAsString(), bytes);
  EXPECT_EQ(parsed.title(), item.title());
  EXPECT_EQ(parsed.parent_stable_id_size(), 3);
  EXPECT_EQ(parsed.permission_summary().select_permissions(0).email_address(), "a@b.c");
  EXPECT_EQ(parsed.quick_access().score(), 0.75);
  // The copy is made from the parsed item and the assignment from that copy, so a field lost at
  // one stage shows in the next comparison.
  Item copy(parsed);
  EXPECT_EQ(copy.SerializeAsString(), bytes);
  Item assigned;
  assigned = copy;
  EXPECT_EQ(assigned.SerializeAsString(), bytes);
}

TEST(ItemTest, PublishedExampleBytes) {
  fenwel::ds::Permission permission;
  permission.set_type(fenwel::ds::Permission::USER);
  // 0x08 is field 1 as a varint. The type is written although USER is also what an unset type
  // reads as.
  EXPECT_EQ(permission.SerializeAsString(), Bytes({0x08, 0x01}));
  fenwel::ds::Image image;
  image.set_date_millis(150);
  // 150 splits into the low seven bits 0x16, which become 0x96 with the continuation bit, and a
  // remaining 1.
  EXPECT_EQ(image.SerializeAsString(), Bytes({0x08, 0x96, 0x01}));
  fenwel::ds::ExportLink link;
  link.set_mime_type("testing");
  EXPECT_EQ(link.SerializeAsString(), "\x0a\x07testing");
  Item item;
  item.set_id("x");
  item.mutable_image_media_metadata()->set_date_millis(150);
  // The tag 0xda 0x01 is 218, which is field 27 with wire type 2; the length 3 covers the image's
  // own tag and the two-byte 150.
  EXPECT_EQ(item.SerializeAsString(), Bytes({0x0a, 0x01, 'x', 0xda, 0x01, 0x03, 0x08, 0x96, 0x01}));
  fenwel::ds::Item parsed;
  ASSERT_TRUE(parsed.ParseFromString(item.SerializeAsString()));
  EXPECT_EQ(parsed.image_media_metadata().date_millis(), 150);
}

TEST(ItemTest, FieldsAreWrittenInNumberOrderWithUnknownsLast) {
  // The unused number 16 as a varint, then fields 3 and 1.
  std::string input = Bytes({0x80, 0x01, 0x05, 0x1a, 0x01, 't', 0x0a, 0x01, 'i'});
  Item item;
  ASSERT_TRUE(item.ParseFromString(input));
  EXPECT_EQ(item.unknown_fields(), Bytes({0x80, 0x01, 0x05}));
  // Known fields are sorted to 1, 3, and the unknown varint that stood first in the input moves to
  // the end.
  EXPECT_EQ(item.SerializeAsString(), Bytes({0x0a, 0x01, 'i', 0x1a, 0x01, 't', 0x80, 0x01, 0x05}));
}

// Serializing into a buffer of the computed size writes straight into it; a stream handing out
// small blocks goes field by field through the coded stream. Both give the same bytes, unknown
// fields and packed lists included.
TEST(ItemTest, DirectAndStreamedWritesGiveTheSameBytes) {
  Item filled = testsupport::FilledItem();
  filled.add_parent("second parent");
  Item item;
  // Appends field 16 twice, once as a varint and once as fixed32. Concatenated encodings parse as
  // one message, so both land in the unknown fields of the full item.
  ASSERT_TRUE(item.ParseFromString(filled.SerializeAsString() +
                                   Bytes({0x80, 0x01, 0x07, 0x85, 0x01, 1, 2, 3, 4})));
  ASSERT_FALSE(item.unknown_fields().empty());
  const std::string direct = item.SerializeAsString();
  // With more than 500 bytes and blocks of 7, the streamed write has to cross many block borders.
  ASSERT_GT(direct.size(), 500u);

  std::string streamed(direct.size(), '\0');
  {
    // The coded stream lives only inside these braces. It is destroyed before the buffer is
    // compared, so nothing it still holds back can be missing.
    morrin::protobuf::io::ArrayOutputStream blocks(&streamed[0], static_cast<int>(streamed.size()),
                                                   7);
    morrin::protobuf::io::CodedOutputStream coded(&blocks);
    ASSERT_TRUE(item.SerializeToCodedStream(&coded));
    ASSERT_FALSE(coded.HadError());
    // The count is taken from the coded stream itself, so a short write is noticed even where the
    // untouched buffer holds zeros.
    ASSERT_EQ(coded.ByteCount(), static_cast<int>(direct.size()));
  }
  EXPECT_EQ(streamed, direct);
  Item parsed;
  ASSERT_TRUE(parsed.ParseFromString(direct));
  EXPECT_EQ(parsed.SerializeAsString(), direct);
}

// Seven bits go into each byte, lowest first; the cast drops the higher bits. 128 becomes 0x80
// 0x01 and 16384 becomes 0x80 0x80 0x01, while 0 skips the loop and gives one zero byte.
std::string Varint(size_t value) {
  std::string out;
  for (; value >= 0x80; value >>= 7) out.push_back(static_cast<char>(value | 0x80));
  out.push_back(static_cast<char>(value));
  return out;
}

// Sub-message lengths on both sides of one, two and three length bytes, and items on both sides
// of the size written in one pass (4,096 bytes): each gives the hand-built bytes and caches the
// sizes that ByteSizeLong gives.
TEST(ItemTest, SubMessageLengthsAtTheirByteBoundaries) {
  // The owner has one tag byte, the name length, the name and three unknown bytes. Names of 122
  // and 123 give owners of 127 and 128 bytes, where the length grows to two bytes; 16377 and 16378
  // give 16383 and 16384, where it grows to three. Names of 4087 and 4088 make the whole item 4096
  // and 4097 bytes.
  for (size_t name_size : {0, 122, 123, 4087, 4088, 16377, 16378}) {
    SCOPED_TRACE(name_size);
    Item item;
    item.add_owners()->set_name(std::string(name_size, 'n'));
    // The bytes are field 127 as a varint, placed in the sub-message so that its unknown fields
    // count towards its length too.
    item.mutable_owners(0)->mutable_unknown_fields()->assign(Bytes({0xf8, 0x07, 0x01}));
    const std::string owner =
        "\x1a" + Varint(name_size) + std::string(name_size, 'n') + Bytes({0xf8, 0x07, 0x01});
    // 0x7a is field 15 with wire type 2. The length before it covers the complete owner, including
    // its unknown bytes.
    const std::string expected = "\x7a" + Varint(owner.size()) + owner;

    std::string appended = "head";
    ASSERT_TRUE(item.AppendToString(&appended));
    EXPECT_EQ(appended, "head" + expected);
    // Read before ByteSizeLong is called below, so the value can only come from the write itself.
    EXPECT_EQ(item.GetCachedSize(), static_cast<int>(expected.size()));
    EXPECT_EQ(item.owners(0).GetCachedSize(), static_cast<int>(owner.size()));
    EXPECT_EQ(item.ByteSizeLong(), expected.size());
    // A second write of the same item takes the way its cached size now points to.
    EXPECT_EQ(item.SerializeAsString(), expected);
  }
}

TEST(ItemTest, UnusedNumbersSurviveAsUnknownFieldsByteForByte) {
  // One entry for each wire form: varint, length-delimited, fixed32, fixed64 and group. Together
  // they are 33 bytes.
  std::string unknown = Bytes({0x80, 0x01, 0x07,                                // 16 varint
                               0x92, 0x01, 0x02, 'a',  'b',                     // 18 bytes
                               0x85, 0x02, 1,    2,    3,    4,                 // 32 fixed32
                               0x89, 0x02, 1,    2,    3,    4,    5, 6, 7, 8,  // 33 fixed64
                               0xa3, 0x04, 0x08, 0x01, 0xa4, 0x04,              // 68 group
                               0xb0, 0x05, 0x2a});                              // 86 varint
  std::string input = Bytes({0x0a, 0x01, 'i'}) + unknown;
  Item item;
  ASSERT_TRUE(item.ParseFromString(input));
  EXPECT_EQ(item.unknown_fields(), unknown);
  EXPECT_EQ(item.SerializeAsString(), input);
  Item again;
  ASSERT_TRUE(again.ParseFromString(input));
  again.MergeFrom(item);
  // Merging appends unknown bytes without looking for duplicates, so 33 bytes become 66.
  EXPECT_EQ(again.unknown_fields(), unknown + unknown);
}

TEST(ItemTest, EnumValuesOutsideTheSetStayUnknown) {
  Item item;
  // The tag 0xc8 0x01 is field 25 as a varint. Role accepts 1 to 5, so the 6 is set aside with the
  // unknown bytes and the field stays absent.
  ASSERT_TRUE(item.ParseFromString(Bytes({0x0a, 0x01, 'i', 0xc8, 0x01, 0x06})));  // user_role 6
  EXPECT_FALSE(item.has_user_role());
  EXPECT_EQ(item.user_role(), fenwel::ds::OWNER);
  // The rejected number is still written back, so passing the item on loses nothing.
  EXPECT_EQ(item.SerializeAsString(), Bytes({0x0a, 0x01, 'i', 0xc8, 0x01, 0x06}));
  fenwel::ds::Permission permission;
  ASSERT_TRUE(permission.ParseFromString(Bytes({0x08, 0x05})));
  EXPECT_EQ(permission.type(), fenwel::ds::Permission::USER);
  EXPECT_EQ(permission.unknown_fields(), Bytes({0x08, 0x05}));
  fenwel::ds::ActionItem action;
  ASSERT_TRUE(action.ParseFromString(Bytes({0x10, 0x03})));
  EXPECT_FALSE(action.has_type());
}

TEST(ItemTest, PackedRepeatedInt64IsAcceptedAndWrittenUnpacked) {
  // Here each number has its own tag 0xc8 0x05 (field 89, varint). The packed form below uses 0xca
  // 0x05, the same field with wire type 2, then the length 3 for the bytes of 1 and 150.
  std::string unpacked = Bytes({0x0a, 0x01, 'i', 0xc8, 0x05, 0x01, 0xc8, 0x05, 0x96, 0x01});
  std::string packed = Bytes({0x0a, 0x01, 'i', 0xca, 0x05, 0x03, 0x01, 0x96, 0x01});
  Item a;
  Item b;
  ASSERT_TRUE(a.ParseFromString(unpacked));
  ASSERT_TRUE(b.ParseFromString(packed));
  ASSERT_EQ(b.parent_stable_id_size(), 2);
  EXPECT_EQ(b.parent_stable_id(1), 150);
  EXPECT_EQ(b.SerializeAsString(), unpacked);
  EXPECT_EQ(a.SerializeAsString(), unpacked);
}

TEST(ItemTest, RequiredFieldsDecideFullParses) {
  std::string without_id = Bytes({0x1a, 0x01, 't'});
  Item item;
  // The recorder must exist before the failing parse, or the logged message would be missed.
  testsupport::LogRecorder recorder;
  EXPECT_FALSE(item.ParseFromString(without_id));
  EXPECT_TRUE(recorder.contains("libprotobuf-native",
                                "Can't parse message of type \"fenwel.ds.Item\" because it is "
                                "missing required fields: (cannot determine missing fields for "
                                "lite message)"));
  EXPECT_TRUE(item.ParsePartialFromString(without_id));
  EXPECT_FALSE(item.IsInitialized());
  item.set_id("i");
  EXPECT_TRUE(item.IsInitialized());
  // The check goes down into sub-messages: a property without its name makes the whole item
  // incomplete.
  item.add_property()->set_bool_value(true);
  EXPECT_FALSE(item.IsInitialized());
  item.mutable_property(0)->set_name("pinned");
  EXPECT_TRUE(item.IsInitialized());
  // Three malformed tails after a valid id: a tag of zero, an end-group tag with no matching
  // start, and a length-delimited field numbered 0.
  EXPECT_FALSE(Item().ParseFromString(Bytes({0x0a, 0x01, 'i', 0x00})));
  EXPECT_FALSE(Item().ParseFromString(Bytes({0x0a, 0x01, 'i', 0x0c})));
  EXPECT_FALSE(Item().ParseFromString(Bytes({0x0a, 0x01, 'i', 0x02, 0x00})));
}

TEST(ItemTest, MergeSemantics) {
  Item to;
  to.set_id("to");
  to.set_title("kept");
  to.add_parent("p1");
  to.mutable_capabilities()->set_can_copy(true);
  Item from;
  from.set_id("from");
  from.add_parent("p2");
  from.mutable_capabilities()->set_can_edit(true);
  from.set_readable(false);
  from.mutable_offline_data()->set_pinned(true);
  // Set scalars replace, lists append and sub-messages merge field by field, while fields absent
  // from the source leave the target alone.
  to.MergeFrom(from);
  EXPECT_EQ(to.id(), "from");
  EXPECT_EQ(to.title(), "kept");
  ASSERT_EQ(to.parent_size(), 2);
  EXPECT_EQ(to.parent(1), "p2");
  EXPECT_TRUE(to.capabilities().can_copy());
  EXPECT_TRUE(to.capabilities().can_edit());
  EXPECT_TRUE(to.has_readable());
  EXPECT_FALSE(to.readable());
  EXPECT_TRUE(to.offline_data().pinned());
  // Copying clears the target first, so a self-copy without a special case would empty the item.
  to.CopyFrom(to);
  EXPECT_EQ(to.parent_size(), 2);
  to.CopyFrom(from);
  EXPECT_EQ(to.parent_size(), 1);
  // Unlike the merge above, the copy does not keep a title that the source lacks.
  EXPECT_FALSE(to.has_title());
}

TEST(ItemTest, ClearRestoresDefaultsAndKeepsCapacity) {
  Item item = testsupport::FilledItem();
  // Kept only to compare addresses: after Clear the next added parent must reuse this very string
  // object, so a pointer held across Clear may see new content.
  std::string* first_parent = item.mutable_parent(0);
  item.Clear();
  EXPECT_EQ(item.SerializePartialAsString(), "");
  EXPECT_TRUE(item.readable());
  EXPECT_EQ(item.user_role(), fenwel::ds::OWNER);
  EXPECT_EQ(item.opaque_choice_52(), Item::OPAQUE_CHOICE_52_VALUE_1);
  EXPECT_EQ(item.add_parent(), first_parent);
  fenwel::ds::Permission permission;
  permission.set_type(fenwel::ds::Permission::GROUP);
  permission.set_role(fenwel::ds::READER);
  permission.Clear();
  EXPECT_EQ(permission.type(), fenwel::ds::Permission::USER);
  EXPECT_EQ(permission.role(), fenwel::ds::OWNER);
  EXPECT_FALSE(permission.has_role());
}

TEST(ItemTest, SetFieldsAreWrittenEvenAtTheirDefaults) {
  Item item;
  item.set_readable(true);
  item.set_stable_id(0);
  item.set_title("");
  // Presence, not value, decides what is written: the empty title is 0x1a 0x00, readable is field
  // 65 and the zero stable id is field 88. The output follows the numbers, not the order of the
  // setters.
  EXPECT_EQ(item.SerializePartialAsString(),
            Bytes({0x1a, 0x00, 0x88, 0x04, 0x01, 0xc0, 0x05, 0x00}));
  fenwel::ds::Capabilities capabilities;
  capabilities.set_can_untrash(true);
  // Three bytes mean a two-byte tag, so a field number of 16 or more; two bytes in the second case
  // mean a number below 16.
  EXPECT_EQ(capabilities.SerializeAsString().size(), 3u);
  capabilities.Clear();
  capabilities.set_can_add_children(true);
  EXPECT_EQ(capabilities.SerializeAsString().size(), 2u);
}

TEST(ItemTest, BufferOneByteShortIsRefusedUntouched) {
  Item item = testsupport::FilledItem();
  std::string bytes = item.SerializeAsString();
  // The fill byte 0x55 reveals any write: the size must be checked before the first byte goes out,
  // not when space runs out.
  std::string buffer(bytes.size() - 1, '\x55');
  EXPECT_FALSE(item.SerializeToArray(&buffer[0], static_cast<int>(buffer.size())));
  EXPECT_EQ(buffer, std::string(bytes.size() - 1, '\x55'));
  std::string exact(bytes.size(), '\0');
  ASSERT_TRUE(item.SerializeToArray(&exact[0], static_cast<int>(exact.size())));
  EXPECT_EQ(exact, bytes);
  std::string appended = "head";
  ASSERT_TRUE(item.AppendToString(&appended));
  // Appending keeps what the string already held; the item's bytes follow it.
  EXPECT_EQ(appended, "head" + bytes);
}

TEST(ItemTest, SwapExchangesEverything) {
  Item a = testsupport::FilledItem();
  std::string a_bytes = a.SerializeAsString();
  Item b;
  // A partial parse, since this item holds only unknown field 16 and no id.
  ASSERT_TRUE(b.ParsePartialFromString(Bytes({0x80, 0x01, 0x01})));
  b.Swap(&a);
  EXPECT_EQ(b.SerializeAsString(), a_bytes);
  // Unknown bytes change sides as well, and nothing of the filled item stays behind.
  EXPECT_EQ(a.unknown_fields(), Bytes({0x80, 0x01, 0x01}));
}

}  // namespace
