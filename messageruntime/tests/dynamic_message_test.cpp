// Dynamic messages: layout, prototypes, proto3 presence, oneofs, swapping, map fields and
// extensions through reflection.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/arena.h"
#include "messageruntime/map_field.h"
#include "messageruntime/reflection_ops.h"
#include "messageruntime/repeated_field_accessor.h"
#include "messageruntime/tests/reflection_test_util.h"
#include "messageruntime/unknown_field_set.h"

namespace morrin {
namespace protobuf {
namespace {

using testutil::Bytes;
using testutil::LogRecorder;
using testutil::ParseByReflection;
using testutil::SchemaOf;
using testutil::SerializeByReflection;

class DynamicMessageTest : public testing::Test {
 protected:
  // Each test runs in a new fixture object, so the types are built into a pool of its own and no
  // prototype carries over from one test to the next.
  DynamicMessageTest() { testutil::BuildDynamicTypes(&pool_); }

  // Names are given without the package: "Node.Grp" looks up "dyn.Node.Grp". A missing type fails
  // the test but does not stop it, so null still reaches the caller.
  const Descriptor* Type(const std::string& name) {
    const Descriptor* type = pool_.FindMessageTypeByName("dyn." + name);
    EXPECT_NE(type, nullptr) << name;
    return type;
  }
  // The caller owns the message, while the prototype and its reflection stay with factory_. A
  // local unique_ptr in a test body dies before the fixture's members, which keeps that order
  // right.
  std::unique_ptr<Message> New(const std::string& name) {
    return std::unique_ptr<Message>(factory_.GetPrototype(Type(name))->New());
  }
  // The message's own fields are searched first, then the pool's extensions, so "id" and "ext_int"
  // are named in the same way. A field hides an extension of the same name.
  const FieldDescriptor* F(const Message& message, const char* name) {
    const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
    if (field == nullptr) field = pool_.FindExtensionByName(std::string("dyn.") + name);
    EXPECT_NE(field, nullptr) << name;
    return field;
  }
  // Field numbers in the order ListFields reports them. Comparing against a literal vector
  // therefore checks both which fields are present and their order.
  std::vector<int> Listed(const Message& message) {
    std::vector<const FieldDescriptor*> fields;
    message.GetReflection()->ListFields(message, &fields);
    std::vector<int> numbers;
    for (const FieldDescriptor* field : fields) numbers.push_back(field->number());
    return numbers;
  }

  // The pool has to be declared before the factory. Members are destroyed in reverse order, so the
  // prototypes go while the descriptors they refer to still exist.
  DescriptorPool pool_;
  DynamicMessageFactory factory_;
};

// The expected offsets are computed from the header size and sizeof(void*) instead of being
// written as constants, so one test covers 32-bit and 64-bit builds.
TEST_F(DynamicMessageTest, LayoutFollowsTheRuleWithThisMachinesSizes) {
  const Message* prototype = factory_.GetPrototype(Type("Layout"));
  const internal::ReflectionSchema& schema = SchemaOf(*prototype);
  // H = the object header aligned to 8; then one has-bit word padded to 8, int32 at H+8, int64
  // at H+16, bool at H+24, the string handle at the next pointer-aligned place (H+28 with
  // 4-byte pointers, H+32 here), the metadata word 8-aligned after it, size = that + a pointer.
  const int h = schema.has_bits_offset;
  EXPECT_EQ(h % 8, 0);
  EXPECT_GE(h, static_cast<int>(sizeof(Message)));
  EXPECT_EQ(schema.offsets[0], static_cast<uint32_t>(h + 8));
  EXPECT_EQ(schema.offsets[1], static_cast<uint32_t>(h + 16));
  EXPECT_EQ(schema.offsets[2], static_cast<uint32_t>(h + 24));
  const int pointer = static_cast<int>(sizeof(void*));
  // Rounds up to the next multiple of the pointer size after the bool at h + 24. With 8-byte
  // pointers, (h + 32) / 8 * 8 gives h + 32; with 4-byte pointers, (h + 28) / 4 * 4 gives h + 28.
  const int string_at = (h + 25 + pointer - 1) / pointer * pointer;
  EXPECT_EQ(schema.offsets[3], static_cast<uint32_t>(string_at));
  // With 8-byte pointers the string handle ends at h + 40, already aligned, so the size is h + 48.
  // With 4-byte pointers it ends at h + 32, also aligned, and the size is h + 36.
  const int metadata_at = (string_at + pointer + 7) / 8 * 8;
  EXPECT_EQ(schema.metadata_offset, metadata_at);
  EXPECT_EQ(schema.object_size, metadata_at + pointer);
  EXPECT_EQ(schema.object_size - h, pointer == 8 ? 48 : 36);
  // An offset of -1 marks a part the type does not have: Layout has no extension range and no
  // oneof.
  EXPECT_EQ(schema.extensions_offset, -1);
  EXPECT_EQ(schema.oneof_case_offset, -1);

  // Instances work over that layout.
  std::unique_ptr<Message> message(prototype->New());
  const Reflection* reflection = message->GetReflection();
  reflection->SetInt32(message.get(), F(*message, "i32"), -3);
  // 1 << 40 does not fit in 32 bits, so a slot that was too narrow or overlapped its neighbour
  // would show up when the values are read back below.
  reflection->SetInt64(message.get(), F(*message, "i64"), 1LL << 40);
  reflection->SetBool(message.get(), F(*message, "b"), true);
  reflection->SetString(message.get(), F(*message, "s"), std::string(50, 's'));
  EXPECT_EQ(reflection->GetInt32(*message, F(*message, "i32")), -3);
  EXPECT_EQ(reflection->GetInt64(*message, F(*message, "i64")), 1LL << 40);
  EXPECT_TRUE(reflection->GetBool(*message, F(*message, "b")));
  EXPECT_EQ(reflection->GetString(*message, F(*message, "s")), std::string(50, 's'));
  // The prototype is shared by all instances of the type, so writing to an instance must leave its
  // value at the default.
  EXPECT_EQ(reflection->GetString(*prototype, F(*message, "s")), "");
}

TEST_F(DynamicMessageTest, Proto3TypesHaveNoHasBitsAndPresenceIsTheValue) {
  std::unique_ptr<Message> message = New("P3");
  EXPECT_EQ(SchemaOf(*message).has_bits_offset, -1);
  const Reflection* reflection = message->GetReflection();
  reflection->SetInt32(message.get(), F(*message, "i"), 0);
  // Negative zero compares equal to zero, so it counts as absent here just as the plain 0 in i
  // does.
  reflection->SetDouble(message.get(), F(*message, "d"), -0.0);
  EXPECT_FALSE(reflection->HasField(*message, F(*message, "i")));
  EXPECT_FALSE(reflection->HasField(*message, F(*message, "d")));
  EXPECT_TRUE(Listed(*message).empty());
  reflection->SetInt32(message.get(), F(*message, "i"), 4);
  reflection->SetString(message.get(), F(*message, "s"), "x");
  // Creating the child is enough to make it present. A message field's presence is whether the
  // object exists, not whether anything in it is set.
  reflection->MutableMessage(message.get(), F(*message, "child"));
  EXPECT_EQ(Listed(*message), (std::vector<int>{1, 3, 4}));
  // ClearField of a proto3 message field drops the object.
  reflection->ClearField(message.get(), F(*message, "child"));
  EXPECT_FALSE(reflection->HasField(*message, F(*message, "child")));

  // Unknown fields of proto3 messages are dropped while the keeping switch is off.
  ASSERT_TRUE(ParseByReflection(Bytes({0x30, 0x05}), message.get()));  // 6: unknown
  // The parser did store field 6. The reading accessor reports an empty set, while the mutable one
  // hands out the set that really holds the field.
  EXPECT_TRUE(reflection->GetUnknownFields(*message).empty());
  EXPECT_FALSE(reflection->MutableUnknownFields(message.get())->empty());
  EXPECT_TRUE(reflection->SupportsUnknownEnumValues());
  {
    // Any number is stored in a proto3 enum; GetEnum makes a value descriptor for it.
    LogRecorder quiet;
    reflection->SetEnumValue(message.get(), F(*message, "e"), 42);
    EXPECT_TRUE(quiet.lines().empty());
    EXPECT_EQ(reflection->GetEnumValue(*message, F(*message, "e")), 42);
    EXPECT_EQ(reflection->GetEnum(*message, F(*message, "e"))->number(), 42);
  }

  // A proto3 string must be UTF-8: the parse fails and says which field.
  std::unique_ptr<Message> bad = New("P3");
  LogRecorder log;
  // Field 3, length 2, then 0xff 0xfe. Neither byte can occur in UTF-8, so the string is rejected
  // although its framing is correct.
  EXPECT_FALSE(ParseByReflection(Bytes({0x1a, 0x02, 0xff, 0xfe}), bad.get()));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("dyn.P3.s"), std::string::npos) << log.lines()[0];
}

TEST_F(DynamicMessageTest, PrototypesAreCachedAndCrossLinked) {
  const Message* node = factory_.GetPrototype(Type("Node"));
  // Compares addresses: callers may keep a prototype pointer and use it for identity, so a second
  // request must not build another one.
  EXPECT_EQ(factory_.GetPrototype(Type("Node")), node);
  EXPECT_NE(factory_.GetPrototype(Type("Layout")), node);
  const Reflection* reflection = node->GetReflection();
  // An unset sub-message reads the sub-type's prototype; an unset oneof member its default.
  std::unique_ptr<Message> message(node->New());
  // The addresses are compared, not the contents, because a separate empty message would look the
  // same to a reader.
  EXPECT_EQ(&reflection->GetMessage(*message, F(*message, "grp")),
            factory_.GetPrototype(Type("Node.Grp")));
  EXPECT_EQ(&reflection->GetMessage(*message, F(*message, "sub")), node);
  EXPECT_EQ(reflection->GetString(*message, F(*message, "text")), "dflt");
  EXPECT_EQ(reflection->GetInt32(*message, F(*message, "num")), 7);
  // Runs after the reads above, which shows that reading the default of text or num does not
  // select a member.
  EXPECT_EQ(reflection->GetOneofFieldDescriptor(*message, Type("Node")->oneof_decl(0)), nullptr);
}

TEST_F(DynamicMessageTest, ATypeWhoseMapValueIsItselfPointsBackAtItsPrototype) {
  // SelfMap is built first and its entry type is requested afterwards. The entry's default value
  // must be that same prototype, not a second one made while the cycle was being resolved.
  const Message* prototype = factory_.GetPrototype(Type("SelfMap"));
  const Descriptor* entry_type = Type("SelfMap.MEntry");
  const Message* entry = factory_.GetPrototype(entry_type);
  const FieldDescriptor* value = entry_type->FindFieldByName("value");
  EXPECT_EQ(&entry->GetReflection()->GetMessage(*entry, value), prototype);

  // A map of itself, two levels deep, through the map interface.
  std::unique_ptr<Message> message(prototype->New());
  const Reflection* reflection = message->GetReflection();
  const FieldDescriptor* m = F(*message, "m");
  MapKey key;
  key.SetStringValue("child");
  MapValueRef ref;
  EXPECT_TRUE(reflection->InsertOrLookupMapValue(message.get(), m, key, &ref));
  // Take the child before the next insert: that call reuses ref and points it at the value in the
  // inner map.
  Message* child = ref.MutableMessageValue();
  EXPECT_TRUE(child->GetReflection()->InsertOrLookupMapValue(child, m, key, &ref));
  // The lengths below nest. The inner entry is 7 bytes of key plus 2 of empty value, 0x09; the
  // child holding it is 2 + 9 = 0x0b; the outer entry is 7 + 2 + 11 = 20 = 0x14.
  EXPECT_EQ(reflection->FieldSize(*message, m), 1);
  // Entries write key and value always: the inner entry's value is an empty message (12 00).
  EXPECT_EQ(SerializeByReflection(*message),
            Bytes({0x0a, 0x14, 0x0a, 0x05, 'c', 'h', 'i', 'l', 'd', 0x12, 0x0b,
                   0x0a, 0x09, 0x0a, 0x05, 'c', 'h', 'i', 'l', 'd', 0x12, 0x00}));
}

TEST_F(DynamicMessageTest, DestroyingTheFactoryFreesEachPrototypeOnce) {
  // Cross-linked and self-referencing prototypes; the sanitizer build checks the frees.
  auto factory = std::make_unique<DynamicMessageFactory>();
  const Message* node = factory->GetPrototype(Type("Node"));
  factory->GetPrototype(Type("SelfMap"));
  std::unique_ptr<Message> instance(node->New());
  const Reflection* reflection = instance->GetReflection();
  // The next three calls give the instance a sub-message, a oneof string and a repeated element to
  // own, so its destructor has something of each kind to free.
  reflection->MutableMessage(instance.get(), F(*instance, "grp"));
  reflection->SetString(instance.get(), F(*instance, "text"), "member");
  reflection->AddMessage(instance.get(), F(*instance, "children"));
  // The instance goes first, because its type data belongs to the factory.
  instance.reset();
  factory.reset();
}

TEST_F(DynamicMessageTest, SettingAOneofMemberFreesTheOldOne) {
  std::unique_ptr<Message> message = New("Node");
  const Reflection* reflection = message->GetReflection();
  const OneofDescriptor* choice = Type("Node")->oneof_decl(0);
  // Forty characters exceed the inline capacity of common string implementations, so a member that
  // was not freed would also leak a heap buffer.
  reflection->SetString(message.get(), F(*message, "text"), std::string(40, 't'));
  EXPECT_EQ(reflection->GetOneofFieldDescriptor(*message, choice), F(*message, "text"));
  // Mutable access to sub selects it in the oneof, and text is destroyed on the way.
  Message* sub = reflection->MutableMessage(message.get(), F(*message, "sub"));
  reflection->SetInt32(sub, F(*sub, "id"), 5);
  EXPECT_EQ(reflection->GetOneofFieldDescriptor(*message, choice), F(*message, "sub"));
  EXPECT_FALSE(reflection->HasField(*message, F(*message, "text")));
  // Once it has lost its place, text reads as its declared default again, not as an empty string
  // and not as the old value.
  EXPECT_EQ(reflection->GetString(*message, F(*message, "text")), "dflt");
  reflection->SetInt32(message.get(), F(*message, "num"), 9);  // frees the sub-message
  EXPECT_EQ(reflection->GetOneofFieldDescriptor(*message, choice), F(*message, "num"));
  EXPECT_EQ(Listed(*message), (std::vector<int>{12}));
  reflection->ClearOneof(message.get(), choice);
  EXPECT_FALSE(reflection->HasOneof(*message, choice));
}

// A has-bit word covers 32 fields. If only the first word were exchanged, w1 would move while w35
// and w40 kept their old presence.
TEST_F(DynamicMessageTest, SwapExchangesPresenceBeyondTheFirstHasBitWord) {
  std::unique_ptr<Message> a = New("Wide");
  Arena arena;
  // One message is on the heap and the other in the arena, so the swap has to cope with two
  // owners. The arena frees b; it must not be deleted by hand.
  Message* b = factory_.GetPrototype(Type("Wide"))->New(&arena);
  const Reflection* reflection = a->GetReflection();
  reflection->SetInt32(a.get(), F(*a, "w1"), 1);
  reflection->SetInt32(a.get(), F(*a, "w35"), 35);
  reflection->SetInt32(b, F(*b, "w40"), 40);
  reflection->Swap(a.get(), b);
  EXPECT_EQ(Listed(*a), (std::vector<int>{40}));
  EXPECT_EQ(Listed(*b), (std::vector<int>{1, 35}));
  EXPECT_EQ(reflection->GetInt32(*b, F(*b, "w35")), 35);
}

// Swapping once for each listed member would exchange the oneof twice and leave both messages as
// they began. After a single swap a holds num (12) and b holds text (10).
TEST_F(DynamicMessageTest, SwapFieldsWithTwoMembersOfOneOneofSwapsItOnce) {
  std::unique_ptr<Message> a = New("Node");
  std::unique_ptr<Message> b = New("Node");
  const Reflection* reflection = a->GetReflection();
  reflection->SetString(a.get(), F(*a, "text"), "from a");
  reflection->SetInt32(b.get(), F(*b, "num"), 5);
  reflection->SwapFields(a.get(), b.get(), {F(*a, "text"), F(*a, "num")});
  EXPECT_EQ(Listed(*a), (std::vector<int>{12}));
  EXPECT_EQ(reflection->GetInt32(*a, F(*a, "num")), 5);
  EXPECT_EQ(Listed(*b), (std::vector<int>{10}));
  EXPECT_EQ(reflection->GetString(*b, F(*b, "text")), "from a");

  // Only message2 has a member: it moves to message1 without copying.
  std::unique_ptr<Message> c = New("Node");
  // Selecting sub in b drops the text that the first swap had put there, so sub is the one thing
  // left in b to move.
  Message* sub = reflection->MutableMessage(b.get(), F(*b, "sub"));
  reflection->SwapFields(c.get(), b.get(), {F(*c, "sub")});
  // The same address on the other side proves that the object itself was handed over. Since c had
  // no member to give back, b ends up empty.
  EXPECT_EQ(&reflection->GetMessage(*c, F(*c, "sub")), sub);
  EXPECT_TRUE(Listed(*b).empty());
}

TEST_F(DynamicMessageTest, MergeAndCopyThroughTheMessageBase) {
  std::unique_ptr<Message> from = New("Node");
  std::unique_ptr<Message> to = New("Node");
  const Reflection* reflection = from->GetReflection();
  const FieldDescriptor* packed = F(*from, "packed");
  for (int v : {3, 4, 5}) reflection->AddInt64(from.get(), packed, v);
  for (int v : {1, 2}) reflection->AddInt64(to.get(), packed, v);
  reflection->SetString(from.get(), F(*from, "name"), "n");
  // Merging appends repeated elements after those already there: {1, 2} and {3, 4, 5} become 1 to
  // 5, which is why element i must equal i + 1.
  to->MergeFrom(*from);
  // A fatal check, because the loop below indexes five elements and must not run on a shorter
  // list.
  ASSERT_EQ(reflection->FieldSize(*to, packed), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reflection->GetRepeatedInt64(*to, packed, i), i + 1);
  std::unique_ptr<Message> copy = New("Node");
  // CopyFrom leaves the target equal to its source, so both must serialize to the same bytes,
  // including the order of packed.
  copy->CopyFrom(*to);
  EXPECT_EQ(SerializeByReflection(*copy), SerializeByReflection(*to));
  copy->Clear();
  EXPECT_TRUE(Listed(*copy).empty());
  EXPECT_GT(to->SpaceUsedLong(), copy->SpaceUsedLong());
}

// A map field has two forms, a map and a repeated list of entries, and either may be the newer
// one. The required-field check has to look at whichever is current.
TEST_F(DynamicMessageTest, MapValuesMissingRequiredFieldsWhicheverSideIsNewer) {
  std::unique_ptr<Message> holder = New("Holder");
  const Reflection* reflection = holder->GetReflection();
  const FieldDescriptor* reqs = F(*holder, "reqs");
  MapKey key;
  key.SetInt32Value(1);
  MapValueRef value;
  reflection->InsertOrLookupMapValue(holder.get(), reqs, key, &value);  // the map is newer
  EXPECT_FALSE(holder->IsInitialized());
  // The reference leads to the message stored in the map, so setting r through it completes the
  // holder without another insert.
  Message* req = value.MutableMessageValue();
  req->GetReflection()->SetInt32(req, F(*req, "r"), 1);
  EXPECT_TRUE(holder->IsInitialized());

  // reqs (1): {key 2, value {}}, parsed into the repeated view.
  std::unique_ptr<Message> parsed = New("Holder");
  ASSERT_TRUE(ParseByReflection(Bytes({0x0a, 0x04, 0x08, 0x02, 0x12, 0x00}), parsed.get()));
  // Confirms that the list is the current form, so the check after it really goes through the
  // entries and not through the map.
  EXPECT_FALSE(reflection->MapData(parsed.get(), reqs)->IsMapValid());
  EXPECT_FALSE(parsed->IsInitialized());
  std::vector<std::string> errors;
  parsed->FindInitializationErrors(&errors);
  // The index in the path is the entry's position in the list, not its key: the key is 2, yet the
  // error says reqs[0].
  EXPECT_EQ(errors, (std::vector<std::string>{"reqs[0].value.r"}));
}

TEST_F(DynamicMessageTest, MapEntryWithoutItsValueChecksTheDefaultItWrites) {
  // The temporary message is gone after this statement, but the field descriptor belongs to pool_
  // and stays valid.
  const FieldDescriptor* reqs = F(*New("Holder"), "reqs");
  // reqs (1): {key 5}; the value is absent and would be written as an empty Req.
  const std::string bytes = Bytes({0x0a, 0x02, 0x08, 0x05});
  std::unique_ptr<Message> parsed = New("Holder");
  ASSERT_TRUE(ParseByReflection(bytes, parsed.get()));
  // Checked before anything asks for the map, so the next call sees the entry as parsed, with its
  // value still absent.
  ASSERT_FALSE(parsed->GetReflection()->MapData(parsed.get(), reqs)->IsMapValid());
  EXPECT_FALSE(parsed->IsInitialized());
  std::vector<std::string> errors;
  parsed->FindInitializationErrors(&errors);
  EXPECT_EQ(errors, (std::vector<std::string>{"reqs[0].value.r"}));
  // ParseFromString includes the required-field check and so refuses these bytes;
  // ParsePartialFromString below leaves the check out and accepts them.
  EXPECT_FALSE(New("Holder")->ParseFromString(bytes));

  // Whatever passes the check reads back from what it writes.
  std::unique_ptr<Message> checked = New("Holder");
  ASSERT_TRUE(checked->ParsePartialFromString(bytes));
  if (checked->IsInitialized()) {
    EXPECT_TRUE(New("Holder")->ParseFromString(checked->SerializeAsString()));
  }
  // In the map form the entry holds its defaulted value, which the check sees as well.
  EXPECT_EQ(parsed->GetReflection()->MapSize(*parsed, reqs), 1);
  ASSERT_TRUE(parsed->GetReflection()->MapData(parsed.get(), reqs)->IsMapValid());
  EXPECT_FALSE(parsed->IsInitialized());
}

TEST_F(DynamicMessageTest, SpaceUsedFollowsTheRuleWithThisMachinesSizes) {
  std::unique_ptr<Message> message = New("Layout");
  const size_t empty = message->SpaceUsedLong();
  // Nothing has been allocated outside the object yet, so the space used is just the object size
  // from the schema.
  EXPECT_EQ(empty, static_cast<size_t>(SchemaOf(*message).object_size));
  const Reflection* reflection = message->GetReflection();
  // A string past the inline capacity adds the string object and its heap capacity (+1 for
  // the terminator); a repeated field its array once allocated.
  reflection->SetString(message.get(), F(*message, "s"), std::string(100, 'x'));
  std::string scratch;
  // The capacity is read back from the stored string because an implementation may reserve more
  // than the 100 characters asked for.
  const size_t capacity =
      reflection->GetStringReference(*message, F(*message, "s"), &scratch).capacity();
  // For example, with a 32-byte std::string and a capacity of exactly 100, the string adds 32 +
  // 100 + 1 = 133 bytes.
  EXPECT_EQ(message->SpaceUsedLong(), empty + sizeof(std::string) + capacity + 1);
}

// ----- map fields ----------------------------------------------------------------------------

TEST_F(DynamicMessageTest, TwoEntriesOfOneKeyKeepTheLater) {
  // The order of the reads matters here: the list is counted while it is still what the parser
  // left, then the map is built from it and folds the two entries into one.
  std::unique_ptr<Message> message = New("Node");
  const Reflection* reflection = message->GetReflection();
  const FieldDescriptor* colors = F(*message, "colors");
  // colors (7): {key 1, value 2}, {key 1, value 3}.
  ASSERT_TRUE(ParseByReflection(
      Bytes({0x3a, 0x04, 0x08, 0x01, 0x10, 0x02, 0x3a, 0x04, 0x08, 0x01, 0x10, 0x03}),
      message.get()));
  EXPECT_EQ(reflection->FieldSize(*message, colors), 2);  // the repeated view keeps both
  EXPECT_EQ(reflection->MapSize(*message, colors), 1);
  MapKey key;
  key.SetInt32Value(1);
  MapValueRef value;
  // Returns false because key 1 exists, yet the call hands out a writable value. The map therefore
  // counts as newer, and the next FieldSize rebuilds the list from it.
  EXPECT_FALSE(reflection->InsertOrLookupMapValue(message.get(), colors, key, &value));
  EXPECT_EQ(value.GetEnumValue(), 3);
  EXPECT_EQ(reflection->FieldSize(*message, colors), 1);  // rebuilt from the map
}

TEST_F(DynamicMessageTest, InsertLookupDeleteAndClearOnAMapField) {
  std::unique_ptr<Message> message = New("Node");
  const Reflection* reflection = message->GetReflection();
  const FieldDescriptor* colors = F(*message, "colors");
  MapKey key;
  key.SetInt32Value(4);
  MapValueRef value;
  EXPECT_TRUE(reflection->InsertOrLookupMapValue(message.get(), colors, key, &value));
  // A newly inserted enum value starts at number 0 until the caller sets it through the reference.
  EXPECT_EQ(value.GetEnumValue(), 0);
  value.SetEnumValue(3);
  // Looking up an existing key must not reset it: the call returns false and the 3 written above
  // is still there.
  EXPECT_FALSE(reflection->InsertOrLookupMapValue(message.get(), colors, key, &value));
  EXPECT_EQ(value.GetEnumValue(), 3);
  key.SetInt32Value(5);
  EXPECT_TRUE(reflection->InsertOrLookupMapValue(message.get(), colors, key, &value));
  // FieldSize counts the list and MapSize the map. Equal counts show that the list was brought up
  // to date after the inserts.
  EXPECT_EQ(reflection->FieldSize(*message, colors), reflection->MapSize(*message, colors));
  EXPECT_EQ(reflection->FieldSize(*message, colors), 2);
  EXPECT_TRUE(reflection->ContainsMapKey(*message, colors, key));

  MapKey absent;
  absent.SetInt32Value(99);
  // Deleting a key that is not there reports false and leaves the other entries alone.
  EXPECT_FALSE(reflection->DeleteMapValue(message.get(), colors, absent));
  EXPECT_TRUE(reflection->DeleteMapValue(message.get(), colors, key));
  EXPECT_EQ(reflection->MapSize(*message, colors), 1);

  int seen = 0;
  MapIterator end = reflection->MapEnd(message.get(), colors);
  // Key 5 was deleted above, so the loop must meet just key 4 with the value 3.
  for (MapIterator it = reflection->MapBegin(message.get(), colors); it != end; ++it) {
    EXPECT_EQ(it.GetKey().GetInt32Value(), 4);
    EXPECT_EQ(it.GetValueRef().GetEnumValue(), 3);
    ++seen;
  }
  EXPECT_EQ(seen, 1);

  reflection->ClearField(message.get(), colors);
  EXPECT_EQ(reflection->FieldSize(*message, colors), 0);
  // Has to come before MapSize: clearing leaves the list as the current form, and asking for the
  // map size would build the map again.
  EXPECT_FALSE(reflection->MapData(message.get(), colors)->IsMapValid());
  EXPECT_EQ(reflection->MapSize(*message, colors), 0);
}

TEST_F(DynamicMessageTest, RebuildingTheRepeatedViewReusesItsEntries) {
  std::unique_ptr<Message> message = New("Node");
  const Reflection* reflection = message->GetReflection();
  const FieldDescriptor* colors = F(*message, "colors");
  MapKey key;
  MapValueRef value;
  for (int round = 0; round < 50; ++round) {
    // The keys cycle through 0 to 3, so the list grows to four entries in the first four rounds
    // and is then rebuilt at that size: round 1 gives 2, round 10 gives 4.
    key.SetInt32Value(round % 4);
    reflection->InsertOrLookupMapValue(message.get(), colors, key, &value);  // map newer
    ASSERT_EQ(reflection->FieldSize(*message, colors), std::min(round + 1, 4));
  }
  const RepeatedPtrField<Message>& view =
      reflection->MapData(message.get(), colors)->GetRepeatedField();
  // ClearedCount is the number of spare objects the list keeps for reuse. If rebuilding allocated
  // new entries, the spares would pile up over 50 rounds and the sum would pass 4.
  EXPECT_EQ(view.size() + view.ClearedCount(), 4);
}

TEST_F(DynamicMessageTest, MapAccessorCountsEntriesOfTheMap) {
  std::unique_ptr<Message> message = New("Node");
  const Reflection* reflection = message->GetReflection();
  const FieldDescriptor* by_name = F(*message, "by_name");
  MapKey key;
  MapValueRef value;
  for (const char* name : {"a", "b", "c"}) {
    key.SetStringValue(name);
    reflection->InsertOrLookupMapValue(message.get(), by_name, key, &value);
  }
  const internal::RepeatedFieldAccessor* accessor = reflection->RepeatedFieldAccessor(by_name);
  void* data = reflection->RepeatedFieldData(message.get(), by_name,
                                             FieldDescriptor::CPPTYPE_MESSAGE, nullptr);
  // The inserts went into the map, so the accessor has to answer for the map's three entries, not
  // for a list that has not been rebuilt.
  EXPECT_EQ(accessor->Size(data), 3);
  // Two requests for the same field must yield the same accessor object, so accessors can be
  // compared by address.
  EXPECT_EQ(reflection->RepeatedFieldAccessor(F(*message, "children")),
            reflection->RepeatedFieldAccessor(F(*message, "children")));
}

// ----- extensions ----------------------------------------------------------------------------

TEST_F(DynamicMessageTest, ExtensionsInterleaveByNumberAndSkipClearedAndEmptyOnes) {
  std::unique_ptr<Message> message = New("Node");
  const Reflection* reflection = message->GetReflection();
  // Set out of number order on purpose: the listing must come out sorted, with the two extensions
  // (100 and 104) between id (1) and late (250).
  reflection->SetInt32(message.get(), F(*message, "late"), 1);
  reflection->SetInt32(message.get(), F(*message, "ext_int"), 2);
  reflection->SetInt32(message.get(), F(*message, "id"), 3);
  reflection->AddString(message.get(), F(*message, "ext_strings"), "s");
  EXPECT_EQ(Listed(*message), (std::vector<int>{1, 100, 104, 250}));
  reflection->ClearField(message.get(), F(*message, "ext_int"));
  // Removing the last element leaves a repeated extension with no elements, which has to count as
  // absent just like the cleared ext_int.
  reflection->RemoveLast(message.get(), F(*message, "ext_strings"));
  EXPECT_EQ(Listed(*message), (std::vector<int>{1, 250}));
  EXPECT_EQ(reflection->FindKnownExtensionByNumber(102), F(*message, "ext_node"));
  EXPECT_EQ(reflection->FindKnownExtensionByName("dyn.ext_node"), F(*message, "ext_node"));
  // No extension is declared under 150, and the lookup answers null instead of failing.
  EXPECT_EQ(reflection->FindKnownExtensionByNumber(150), nullptr);
}

TEST_F(DynamicMessageTest, AbsentMessageExtensionReadsThePrototypeAndMutableCreatesIt) {
  std::unique_ptr<Message> message = New("Node");
  const Reflection* reflection = message->GetReflection();
  const FieldDescriptor* ext_node = F(*message, "ext_node");
  // Reading an absent extension hands out the shared prototype and creates nothing, so the field
  // stays unset until MutableMessage.
  EXPECT_EQ(&reflection->GetMessage(*message, ext_node), factory_.GetPrototype(Type("Node")));
  Message* created = reflection->MutableMessage(message.get(), ext_node);
  EXPECT_NE(created, factory_.GetPrototype(Type("Node")));
  EXPECT_TRUE(reflection->HasField(*message, ext_node));
  // The tag expected below is 102 << 3 | 2 = 818. As a varint that is the low seven bits with the
  // continuation bit, 0xb2, followed by 818 >> 7 = 6.
  reflection->SetInt32(created, F(*created, "id"), 1);
  // ext_node (102): tag 0xb2 0x06, length 2, id = 1.
  EXPECT_EQ(SerializeByReflection(*message), Bytes({0xb2, 0x06, 0x02, 0x08, 0x01}));
}

TEST_F(DynamicMessageTest, UndeclaredEnumNumberOfAnExtensionGoesToTheUnknownFields) {
  std::unique_ptr<Message> message = New("Node");
  const Reflection* reflection = message->GetReflection();
  // ext_color (101) = 2, then = 9 (undeclared).
  const std::string bytes = Bytes({0xa8, 0x06, 0x02, 0xa8, 0x06, 0x09});
  ASSERT_TRUE(ParseByReflection(bytes, message.get()));
  // The later 9 would replace 2 if it were accepted, since the last value of a singular field
  // wins. As 9 is not declared, 2 stays.
  EXPECT_EQ(reflection->GetEnumValue(*message, F(*message, "ext_color")), 2);
  const UnknownFieldSet& unknown = reflection->GetUnknownFields(*message);
  ASSERT_EQ(unknown.field_count(), 1);
  EXPECT_EQ(unknown.field(0).number(), 101);
  EXPECT_EQ(unknown.field(0).varint(), 9u);
  // The rejected value is written back after the known one, so for this input the output equals
  // the original bytes and nothing is lost.
  EXPECT_EQ(SerializeByReflection(*message), bytes);
}

TEST_F(DynamicMessageTest, EmptyPackedExtensionWritesNothing) {
  std::unique_ptr<Message> message = New("Node");
  const Reflection* reflection = message->GetReflection();
  const FieldDescriptor* ext_packed = F(*message, "ext_packed");
  reflection->AddInt32(message.get(), ext_packed, 150);
  // ext_packed (103): tag 0xba 0x06, length 2, 150 = 0x96 0x01.
  EXPECT_EQ(SerializeByReflection(*message), Bytes({0xba, 0x06, 0x02, 0x96, 0x01}));
  reflection->RemoveLast(message.get(), ext_packed);
  // A packed field with no elements must leave out its tag and length too, not write a length of
  // zero.
  EXPECT_EQ(SerializeByReflection(*message), "");
  // The computed size has to agree with what is written, so it may not count a tag or a length for
  // the empty list either.
  EXPECT_EQ(message->ByteSizeLong(), 0u);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
