// The wire format over reflection against bytes worked out by hand from the wire-format rules,
// and the same message through generated code, reflection and a dynamic message.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "messageruntime/map_field.h"
#include "messageruntime/tests/reflection_test.pb.h"
#include "messageruntime/tests/reflection_test_util.h"
#include "messageruntime/unknown_field_set.h"

namespace morrin {
namespace protobuf {
namespace {

using reftest::Everything;
using testutil::Bytes;
using testutil::ParseByReflection;
using testutil::SerializeByReflection;

// Holds a pool with the dyn.* types built at run time and a factory for dynamic messages. pool_ is
// declared before factory_ so that the factory, whose prototypes refer to descriptors in the pool,
// is destroyed first. Messages from NewDynamic must be gone before either, which the tests ensure
// by keeping them in locals.
class WireFormatReflectionTest : public testing::Test {
 protected:
  WireFormatReflectionTest() { testutil::BuildDynamicTypes(&pool_); }

  // The prototype stays with the factory; New makes a separate message that the caller owns. This
  // works for the generated Everything descriptor as well as for types in pool_.
  std::unique_ptr<Message> NewDynamic(const Descriptor* type) {
    return std::unique_ptr<Message>(factory_.GetPrototype(type)->New());
  }
  std::unique_ptr<Message> NewDynamic(const std::string& name) {
    const Descriptor* type = pool_.FindMessageTypeByName("dyn." + name);
    EXPECT_NE(type, nullptr);
    return NewDynamic(type);
  }
  const Descriptor* everything() { return Everything::default_instance().GetDescriptor(); }

  // Parsed by the generated class, by reflection into the generated class and into a dynamic
  // message of the same type: each must accept and write back `expected`.
  void ExpectEachPathWrites(const std::string& input, const std::string& expected) {
    Everything generated;
    // ASSERT_TRUE returns from this helper only, so the calling test carries on after a failure
    // here.
    ASSERT_TRUE(generated.ParseFromString(input));
    EXPECT_EQ(generated.SerializeAsString(), expected);
    // Both serializers run over the same object, so a difference here points at writing by
    // reflection and not at parsing.
    EXPECT_EQ(SerializeByReflection(generated), expected);
    Everything by_reflection;
    ASSERT_TRUE(ParseByReflection(input, &by_reflection));
    EXPECT_EQ(by_reflection.SerializeAsString(), expected);
    std::unique_ptr<Message> dynamic = NewDynamic(everything());
    ASSERT_TRUE(ParseByReflection(input, dynamic.get()));
    EXPECT_EQ(dynamic->SerializeAsString(), expected);
  }

  DescriptorPool pool_;
  DynamicMessageFactory factory_;
};

TEST_F(WireFormatReflectionTest, AWrongWireTypeLandsInTheUnknownFields) {
  // f_int32 (1) sent as fixed32 1: tag 0x0d.
  const std::string input = Bytes({0x0d, 0x01, 0x00, 0x00, 0x00});
  // A fixed32 kept as an unknown field goes out with its own wire type, so the output equals the
  // input.
  ExpectEachPathWrites(input, input);
  std::unique_ptr<Message> dynamic = NewDynamic(everything());
  ASSERT_TRUE(ParseByReflection(input, dynamic.get()));
  const Reflection* reflection = dynamic->GetReflection();
  // The value must not be converted into f_int32: the field stays unset, and the 1 turns up in the
  // unknown set with its fixed32 type.
  EXPECT_FALSE(reflection->HasField(*dynamic, everything()->FindFieldByName("f_int32")));
  const UnknownFieldSet& unknown = reflection->GetUnknownFields(*dynamic);
  ASSERT_EQ(unknown.field_count(), 1);
  EXPECT_EQ(unknown.field(0).number(), 1);
  EXPECT_EQ(unknown.field(0).type(), UnknownField::TYPE_FIXED32);
  EXPECT_EQ(unknown.field(0).fixed32(), 1u);
}

TEST_F(WireFormatReflectionTest, AnUndefinedPackedEnumValueIsKeptAsAnUnknownVarint) {
  // p_enum (25) packed [1, 7, 3]: tag 0xca 0x01, length 3. 7 is no Color.
  const std::string input = Bytes({0xca, 0x01, 0x03, 0x01, 0x07, 0x03});
  // Known values packed again, then the unknown varint: tag 25 << 3 = 0xc8 0x01, value 7.
  const std::string expected = Bytes({0xca, 0x01, 0x02, 0x01, 0x03, 0xc8, 0x01, 0x07});
  ExpectEachPathWrites(input, expected);
  Everything generated;
  ASSERT_TRUE(ParseByReflection(input, &generated));
  // The undefined 7 is left out of the list, so the 3 moves up from index 2 to index 1.
  ASSERT_EQ(generated.p_enum_size(), 2);
  EXPECT_EQ(generated.p_enum(1), reftest::COLOR_BLUE);
}

TEST_F(WireFormatReflectionTest, KnownFieldsByNumberThenUnknownFieldsInArrivalOrder) {
  // Field 50 gives the tag 50 * 8 = 400, which no longer fits in one varint byte and becomes 0x90
  // 0x03.
  const std::string unknown_varint = Bytes({0x90, 0x03, 0xac, 0x02});                  // 50: 300
  const std::string f_string = Bytes({0x72, 0x02, 'h', 'i'});                          // 14: "hi"
  const std::string unknown_fixed64 = Bytes({0x99, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0});  // 51: 1
  const std::string f_int32 = Bytes({0x08, 0x05});                                     // 1: 5
  const std::string unknown_bytes = Bytes({0xa2, 0x03, 0x02, 'a', 'b'});               // 52: "ab"
  const std::string unknown_group = Bytes({0xab, 0x03, 0x08, 0x01, 0xac, 0x03});       // 53: {1: 1}
  const std::string unknown_fixed32 = Bytes({0xb5, 0x03, 0x02, 0, 0, 0});              // 54: 2
  // Known and unknown fields alternate, and field 14 comes before field 1, so copying the input in
  // order could not give the expected bytes.
  const std::string input = unknown_varint + f_string + unknown_fixed64 + f_int32 + unknown_bytes +
                            unknown_group + unknown_fixed32;
  const std::string expected = f_int32 + f_string + unknown_varint + unknown_fixed64 +
                               unknown_bytes + unknown_group + unknown_fixed32;
  ExpectEachPathWrites(input, expected);
}

TEST_F(WireFormatReflectionTest, TheSameMessageThroughGeneratedCodeReflectionAndDynamic) {
  // The values include negative numbers, the largest uint64, and a zero byte and a byte that is
  // not UTF-8 in f_bytes, where the routes are most likely to differ.
  Everything message;
  message.set_f_int32(-1);
  message.set_f_int64(-1234567890123LL);
  message.set_f_uint32(4000000000u);
  message.set_f_uint64(~uint64_t{0});
  message.set_f_sint32(-77);
  message.set_f_sint64(-88);
  message.set_f_fixed32(7);
  message.set_f_fixed64(8);
  message.set_f_sfixed32(-9);
  message.set_f_sfixed64(-10);
  message.set_f_float(1.5f);
  message.set_f_double(-2.25);
  message.set_f_bool(true);
  message.set_f_string("string");
  message.set_f_bytes(std::string("\0\xff", 2));
  message.set_f_enum(reftest::COLOR_BLUE);
  message.mutable_f_message()->set_a(1);
  message.mutable_f_message()->set_c(2);
  // Three rounds give the lists several elements with mixed signs: r_int32 gets -1, 0, 1 and
  // p_sint64 gets 0, -1, -2.
  for (int i = 0; i < 3; ++i) {
    message.add_r_int32(i - 1);
    message.add_r_string("r" + std::to_string(i));
    message.add_r_message()->set_c(i);
    message.add_r_enum(reftest::COLOR_RED);
    message.add_p_sint64(-i);
    message.add_p_enum(reftest::COLOR_GREEN);
    message.add_p_double(i * 0.5);
  }
  message.set_with_default(0);
  // Goes straight into the unknown set, so the routes are compared on unknown data too.
  message.mutable_unknown_fields()->AddVarint(60, 6);

  const std::string generated = message.SerializeAsString();
  // SerializeAsString returns an empty string on failure, which would make the comparisons below
  // meaningless.
  ASSERT_FALSE(generated.empty());
  EXPECT_EQ(SerializeByReflection(message), generated);
  EXPECT_EQ(static_cast<size_t>(message.ByteSizeLong()), internal::WireFormat::ByteSize(message));

  std::unique_ptr<Message> dynamic = NewDynamic(everything());
  ASSERT_TRUE(dynamic->ParseFromString(generated));
  EXPECT_EQ(dynamic->SerializeAsString(), generated);
  EXPECT_TRUE(dynamic->IsInitialized());

  Everything reparsed;
  ASSERT_TRUE(ParseByReflection(generated, &reparsed));
  EXPECT_EQ(reparsed.SerializeAsString(), generated);

  // A dynamic message copies into the generated class through reflection.
  Everything copied;
  copied.CopyFrom(*dynamic);
  EXPECT_EQ(copied.SerializeAsString(), generated);
}

TEST_F(WireFormatReflectionTest, ADeterministicWriterWritesMapEntriesInKeyOrder) {
  std::unique_ptr<Message> message = NewDynamic("Node");
  const Reflection* reflection = message->GetReflection();
  const FieldDescriptor* colors = message->GetDescriptor()->FindFieldByName("colors");
  // Keys go in as 3, 1, 2, so output in the order 1, 2, 3 shows sorting and not insertion order.
  for (auto [key_value, color] : {std::pair<int, int>{3, 1}, {1, 2}, {2, 3}}) {
    MapKey key;
    key.SetInt32Value(key_value);
    MapValueRef value;
    // Makes `value` refer to the entry inside the map, so the SetEnumValue that follows stores the
    // color there.
    reflection->InsertOrLookupMapValue(message.get(), colors, key, &value);
    value.SetEnumValue(color);
  }
  // colors (7): entries {1: GREEN}, {2: BLUE}, {3: RED}.
  EXPECT_EQ(SerializeByReflection(*message, true),
            Bytes({0x3a, 0x04, 0x08, 0x01, 0x10, 0x02, 0x3a, 0x04, 0x08, 0x02, 0x10, 0x03, 0x3a,
                   0x04, 0x08, 0x03, 0x10, 0x01}));
}

TEST_F(WireFormatReflectionTest, AMessageSetItemWithItsMessageBeforeItsTypeId) {
  std::unique_ptr<Message> message = NewDynamic("MS");
  const Reflection* reflection = message->GetReflection();
  // start group 11, message 26 {v: 5}, type id 16 = 1000 (0xe8 0x07), end group 12.
  ASSERT_TRUE(ParseByReflection(Bytes({0x0b, 0x1a, 0x02, 0x08, 0x05, 0x10, 0xe8, 0x07, 0x0c}),
                                message.get()));
  // Looks the extension up by the name of its message type; the next check shows that this gives
  // dyn.Payload.item.
  const FieldDescriptor* item = reflection->FindKnownExtensionByName("dyn.Payload");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item, pool_.FindExtensionByName("dyn.Payload.item"));
  ASSERT_TRUE(reflection->HasField(*message, item));
  const Message& payload = reflection->GetMessage(*message, item);
  EXPECT_EQ(
      payload.GetReflection()->GetInt32(payload, payload.GetDescriptor()->FindFieldByName("v")), 5);
  // Written in the usual order: type id first. Size 4 tags + 2 (type id) + 3 (message).
  EXPECT_EQ(SerializeByReflection(*message),
            Bytes({0x0b, 0x10, 0xe8, 0x07, 0x1a, 0x02, 0x08, 0x05, 0x0c}));
  EXPECT_EQ(message->ByteSizeLong(), 9u);

  // An item of an unknown type id (2000: 0xd0 0x0f) is kept and written back as an item.
  std::unique_ptr<Message> unknown = NewDynamic("MS");
  // The payload 0xaa has its continuation bit set and nothing after it, so it is no parsable
  // message and can only be kept as raw bytes.
  const std::string item_bytes = Bytes({0x0b, 0x10, 0xd0, 0x0f, 0x1a, 0x01, 0xaa, 0x0c});
  ASSERT_TRUE(ParseByReflection(item_bytes, unknown.get()));
  const UnknownFieldSet& fields = unknown->GetReflection()->GetUnknownFields(*unknown);
  ASSERT_EQ(fields.field_count(), 1);
  // The type id serves as the number of the unknown field, and the payload as its length-delimited
  // value.
  EXPECT_EQ(fields.field(0).number(), 2000);
  EXPECT_EQ(fields.field(0).length_delimited(), "\xaa");
  EXPECT_EQ(SerializeByReflection(*unknown), item_bytes);
  // The same when the unknown item's message comes first.
  std::unique_ptr<Message> late = NewDynamic("MS");
  ASSERT_TRUE(
      ParseByReflection(Bytes({0x0b, 0x1a, 0x01, 0xaa, 0x10, 0xd0, 0x0f, 0x0c}), late.get()));
  EXPECT_EQ(SerializeByReflection(*late), item_bytes);
  // An item without its end fails.
  std::unique_ptr<Message> broken = NewDynamic("MS");
  EXPECT_FALSE(ParseByReflection(Bytes({0x0b, 0x10, 0xe8, 0x07}), broken.get()));
}

TEST_F(WireFormatReflectionTest, GroupsEndWithTheirOwnEndTag) {
  std::unique_ptr<Message> message = NewDynamic("Node");
  // grp (3) {x (4): 9}: start 0x1b, 0x20 0x09, end 0x1c.
  const std::string group = Bytes({0x1b, 0x20, 0x09, 0x1c});
  // A group carries no length; only the end tag marks where it stops. Start is 3 * 8 + 3 = 0x1b
  // and end is 3 * 8 + 4 = 0x1c.
  ASSERT_TRUE(ParseByReflection(group, message.get()));
  EXPECT_EQ(SerializeByReflection(*message), group);
  EXPECT_EQ(message->ByteSizeLong(), 4u);
  std::unique_ptr<Message> open = NewDynamic("Node");
  // Input that stops inside the group fails, and so does 0x24 below, the end tag of field 4,
  // because it does not match the open group's number.
  EXPECT_FALSE(ParseByReflection(Bytes({0x1b, 0x20, 0x09}), open.get()));
  std::unique_ptr<Message> wrong_end = NewDynamic("Node");
  EXPECT_FALSE(ParseByReflection(Bytes({0x1b, 0x20, 0x09, 0x24}), wrong_end.get()));
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
