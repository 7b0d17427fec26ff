// Reflection over generated classes: presence, defaults, sub-messages on arenas, enums, usage
// errors, repeated fields, swapping, the reflection operations and the message base.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/arena.h"
#include "messageruntime/dynamic_message.h"
#include "messageruntime/reflection_ops.h"
#include "messageruntime/repeated_field_accessor.h"
#include "messageruntime/tests/reflection_test.pb.h"
#include "messageruntime/tests/reflection_test_util.h"

namespace morrin {
namespace protobuf {
namespace {

using reftest::Everything;
using reftest::Inner;
using reftest::Required;
using reftest::Wide;
using testutil::LogRecorder;

// A misspelled name records a failure and still returns null, because a gtest ASSERT cannot be
// used in a function that returns a value. The caller then goes on with that null field.
const FieldDescriptor* F(const Message& message, const char* name) {
  const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
  EXPECT_NE(field, nullptr) << name;
  return field;
}

// Keeps the order in which ListFields delivers the fields, so comparing the result with a vector
// literal checks the ordering as well as which fields are set.
std::vector<int> ListedNumbers(const Message& message) {
  std::vector<const FieldDescriptor*> fields;
  message.GetReflection()->ListFields(message, &fields);
  std::vector<int> numbers;
  for (const FieldDescriptor* field : fields) numbers.push_back(field->number());
  return numbers;
}

// Reading must not allocate. Presence changes when the mutable accessor is called, not when the
// field is looked at.
TEST(GeneratedReflectionTest, UnsetSubMessageReadsTheDefaultInstanceAndMutableCreatesIt) {
  Everything message;
  const Reflection* reflection = message.GetReflection();
  const FieldDescriptor* field = F(message, "f_message");
  // The addresses are compared, not the contents: an unset field hands out the one shared Inner,
  // and an equal but separate object would fail here.
  EXPECT_EQ(&reflection->GetMessage(message, field), &Inner::default_instance());
  EXPECT_FALSE(reflection->HasField(message, field));
  Message* created = reflection->MutableMessage(&message, field);
  EXPECT_NE(created, &Inner::default_instance());
  // Reflection and the generated accessor have to reach the same object, otherwise a write through
  // one would be invisible to the other.
  EXPECT_EQ(created, &message.f_message());
  EXPECT_TRUE(reflection->HasField(message, field));
  EXPECT_TRUE(message.has_f_message());
}

// Writes through one interface are read back through the other, in both directions. A set and get
// through reflection alone would pass even if it used storage of its own.
TEST(GeneratedReflectionTest, ScalarsStringsAndDefaultsGoThroughTheGeneratedStorage) {
  Everything message;
  const Reflection* reflection = message.GetReflection();
  // Nothing has been set yet, so 42 and COLOR_GREEN come from the defaults declared in the schema,
  // not from zeroed memory.
  EXPECT_EQ(reflection->GetInt32(message, F(message, "with_default")), 42);
  EXPECT_EQ(reflection->GetEnumValue(message, F(message, "f_enum")), reftest::COLOR_GREEN);
  reflection->SetInt64(&message, F(message, "f_int64"), -5);
  reflection->SetString(&message, F(message, "f_string"), "text");
  reflection->SetDouble(&message, F(message, "f_double"), 2.5);
  reflection->AddInt32(&message, F(message, "r_int32"), 7);
  EXPECT_EQ(message.f_int64(), -5);
  EXPECT_EQ(message.f_string(), "text");
  EXPECT_EQ(message.f_double(), 2.5);
  ASSERT_EQ(message.r_int32_size(), 1);
  EXPECT_EQ(message.r_int32(0), 7);
  message.set_f_uint32(9);
  EXPECT_EQ(reflection->GetUInt32(message, F(message, "f_uint32")), 9u);
  // The default instance shares the empty string: reading it through reflection is safe.
  EXPECT_EQ(reflection->GetString(Everything::default_instance(), F(message, "f_string")), "");
}

TEST(GeneratedReflectionTest, ListFieldsIsEmptyForTheDefaultInstanceElseByNumber) {
  EXPECT_TRUE(ListedNumbers(Everything::default_instance()).empty());
  Everything message;
  EXPECT_TRUE(ListedNumbers(message).empty());
  // The fields are filled out of order on purpose: the repeated field goes first and f_int32
  // third, yet the expected list is ascending. A list in order of assignment would fail.
  message.add_r_int32(1);
  message.set_f_string("s");
  message.set_f_int32(0);  // present though zero: proto2 counts the has-bit
  message.mutable_f_message();
  EXPECT_EQ(ListedNumbers(message), (std::vector<int>{1, 14, 17, 20}));
}

// The caller owns what ReleaseMessage returns and deletes it. An object inside an arena cannot be
// deleted on its own, so the contents have to move to the heap first.
TEST(GeneratedReflectionTest, ReleaseMessageOnAnArenaGivesAHeapCopy) {
  Arena arena;
  Everything* on_arena = Arena::CreateMessage<Everything>(&arena);
  const FieldDescriptor* field = F(*on_arena, "f_message");
  on_arena->mutable_f_message()->set_a(5);
  std::unique_ptr<Message> released(on_arena->GetReflection()->ReleaseMessage(on_arena, field));
  ASSERT_NE(released, nullptr);
  // A null arena shows that the unique_ptr may delete the object. The value 5 below shows that the
  // contents came along.
  EXPECT_EQ(released->GetArena(), nullptr);
  EXPECT_EQ(static_cast<Inner*>(released.get())->a(), 5);
  EXPECT_FALSE(on_arena->has_f_message());

  // On the heap the object itself comes back.
  Everything heap;
  Inner* inner = heap.mutable_f_message();
  // The field descriptor was looked up through the arena message. It serves here too because
  // descriptors belong to the type, not to an instance.
  std::unique_ptr<Message> same(heap.GetReflection()->ReleaseMessage(&heap, field));
  EXPECT_EQ(same.get(), inner);
}

// Who ends up owning the sub-message depends on where it and its new parent live: a heap object
// can be handed to an arena, but an object of one arena cannot be handed to another owner.
TEST(GeneratedReflectionTest, SetAllocatedMessageAcrossOwners) {
  Arena arena;
  Everything* on_arena = Arena::CreateMessage<Everything>(&arena);
  const Reflection* reflection = on_arena->GetReflection();
  const FieldDescriptor* field = F(*on_arena, "f_message");
  // A heap sub-message is taken over by the arena.
  Inner* heap_inner = new Inner;
  heap_inner->set_a(3);
  // From here on the arena deletes heap_inner, so the test must not. The pointer stays valid for
  // the comparison below because the object is adopted, not copied.
  reflection->SetAllocatedMessage(on_arena, heap_inner, field);
  EXPECT_EQ(&on_arena->f_message(), heap_inner);
  // One of another arena is copied and stays with its owner.
  Arena other;
  Inner* foreign = Arena::CreateMessage<Inner>(&other);
  foreign->set_a(4);
  Everything heap;
  // Storing foreign itself would leave the heap message pointing into memory that the other arena
  // frees. The different address and the equal value 4 together prove a copy.
  reflection->SetAllocatedMessage(&heap, foreign, field);
  EXPECT_NE(&heap.f_message(), foreign);
  EXPECT_EQ(heap.f_message().a(), 4);
  // Null is accepted and means that the field becomes absent. The copy made above goes with it.
  reflection->SetAllocatedMessage(&heap, nullptr, field);
  EXPECT_FALSE(heap.has_f_message());
}

// Clearing a sub-message drops its presence and contents but keeps the allocation for reuse.
// Scalars and strings return to their declared defaults.
TEST(GeneratedReflectionTest, ClearFieldKeepsAClearedSubMessageAndResetsScalars) {
  Everything message;
  const Reflection* reflection = message.GetReflection();
  Inner* inner = message.mutable_f_message();
  inner->set_a(8);
  message.set_with_default(1);
  message.set_f_string("gone");
  reflection->ClearField(&message, F(message, "f_message"));
  reflection->ClearField(&message, F(message, "with_default"));
  reflection->ClearField(&message, F(message, "f_string"));
  EXPECT_FALSE(message.has_f_message());
  EXPECT_EQ(message.mutable_f_message(), inner);  // the same object, cleared
  // The object held a = 8 before ClearField. Getting it back without has_a shows that the clearing
  // reached inside it and did not just drop the parent's has-bit.
  EXPECT_FALSE(inner->has_a());
  // The value goes 42, 1, 42: clearing restores the schema default, not zero.
  EXPECT_EQ(message.with_default(), 42);
  EXPECT_EQ(message.f_string(), "");
}

TEST(GeneratedReflectionTest, UndeclaredEnumNumberLogsAndStoresTheDefault) {
  Everything message;
  const Reflection* reflection = message.GetReflection();
  // The recorder must exist before the two calls, since it can capture only what is logged during
  // its lifetime.
  LogRecorder log;
  reflection->SetEnumValue(&message, F(message, "f_enum"), 7);
  reflection->AddEnumValue(&message, F(message, "r_enum"), 9);
  // Each call must log exactly one line. This has to be a fatal assertion because the checks below
  // index into the lines.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0],
            "SetEnumValue accepts only valid integer values: value 7 unexpected for field "
            "morrin.reftest.Everything.f_enum");
  EXPECT_EQ(log.lines()[1],
            "AddEnumValue accepts only valid integer values: value 9 unexpected for field "
            "morrin.reftest.Everything.r_enum");
  // The rejected 7 is replaced by the field's own default, and the field still counts as set. The
  // write is therefore not ignored, it is turned into a write of the default.
  EXPECT_EQ(message.f_enum(), reftest::COLOR_GREEN);
  EXPECT_TRUE(message.has_f_enum());
  EXPECT_EQ(message.r_enum(0), reftest::COLOR_RED);  // the first value is the default
}

// Each EXPECT_DEATH runs its statement in a child process and matches what that prints as a
// regular expression, so the parent's message is untouched and serves every case.
TEST(GeneratedReflectionDeathTest, UsageErrorsAreFiveLineFatalReports) {
  Everything message;
  const Reflection* reflection = message.GetReflection();
  EXPECT_DEATH(reflection->GetInt32(message, F(message, "f_int64")),
               "Protocol Buffer reflection usage error:\n"
               "  Method      : morrin::protobuf::Reflection::GetInt32\n"
               "  Message type: morrin.reftest.Everything\n"
               "  Field       : morrin.reftest.Everything.f_int64\n"
               "  Problem     : Field is not the right type for this message:\n"
               "    Expected  : CPPTYPE_INT32\n"
               "    Field type: CPPTYPE_INT64");
  // The field is an existing one of Inner, so its lookup succeeds. What must be caught is that its
  // containing type differs from the message's type.
  EXPECT_DEATH(reflection->GetInt32(message, F(Inner::default_instance(), "a")),
               "Problem     : Field does not match message type.");
  // f_int32 has the right value type, so the type check alone would let it through; here the label
  // is wrong. The two ".*" lines skip the message type and field lines of the report.
  EXPECT_DEATH(reflection->AddInt32(&message, F(message, "f_int32"), 1),
               "Method      : morrin::protobuf::Reflection::AddInt32\n.*\n.*\n"
               "  Problem     : Field is singular; the method requires a repeated field.");
  // The report says Swap although the method called is SwapElements. The expected text follows the
  // report, so a rename there has to be made here too.
  EXPECT_DEATH(reflection->SwapElements(&message, F(message, "f_int32"), 0, 1),
               "Method      : morrin::protobuf::Reflection::Swap\n");
  EXPECT_DEATH(reflection->MapSize(message, F(message, "r_message")),
               "Method      : morrin::protobuf::Reflection::\"MapSize\"\n.*\n.*\n"
               "  Problem     : Field is not a map field.");
  // Any enum other than Color would do. This one is looked up by name in the generated pool, where
  // the schema of the descriptors is registered as well.
  const EnumDescriptor* other_enum = DescriptorPool::generated_pool()->FindEnumTypeByName(
      "morrin.protobuf.FieldDescriptorProto.Type");
  ASSERT_NE(other_enum, nullptr);
  // SetEnum takes a value descriptor, so the check compares the enum types and not the numbers: a
  // number that Color also declares would still be refused.
  EXPECT_DEATH(reflection->SetEnum(&message, F(message, "f_enum"), other_enum->value(0)),
               "Problem     : Enum value did not match field type:\n"
               "    Expected  : morrin.reftest.Color\n"
               "    Actual    : morrin.protobuf.FieldDescriptorProto.TYPE_DOUBLE");
}

// ----- repeated fields and swapping ----------------------------------------------------------

TEST(GeneratedReflectionTest, RemoveLastThenAddStringReusesTheStringObject) {
  Everything message;
  const Reflection* reflection = message.GetReflection();
  const FieldDescriptor* field = F(message, "r_string");
  reflection->AddString(&message, field, "a");
  reflection->AddString(&message, field, "b");
  std::string scratch;
  // The address is remembered to recognize the object later. The scratch string is there for the
  // case where the reference cannot point into the field's own storage.
  const std::string* second = &reflection->GetRepeatedStringReference(message, field, 1, &scratch);
  reflection->RemoveLast(&message, field);
  EXPECT_EQ(reflection->FieldSize(message, field), 1);
  reflection->AddString(&message, field, "c");
  // RemoveLast shortens the field but keeps the string object, and the next AddString fills it
  // again. The equal address shows reuse, and the "c" below shows that the old "b" is gone.
  EXPECT_EQ(&reflection->GetRepeatedStringReference(message, field, 1, &scratch), second);
  EXPECT_EQ(message.r_string(1), "c");
}

// The same ownership rule as for ReleaseMessage, for the last element of a repeated field: the
// caller deletes the result, so it may not live in the arena.
TEST(GeneratedReflectionTest, ReleaseLastOnAnArenaGivesAHeapCopy) {
  Arena arena;
  Everything* on_arena = Arena::CreateMessage<Everything>(&arena);
  const FieldDescriptor* field = F(*on_arena, "r_message");
  on_arena->add_r_message()->set_a(1);
  on_arena->add_r_message()->set_a(2);
  std::unique_ptr<Message> last(on_arena->GetReflection()->ReleaseLast(on_arena, field));
  EXPECT_EQ(last->GetArena(), nullptr);
  // The elements hold 1 and 2, so the value 2 tells that the last one was taken and not the first.
  EXPECT_EQ(static_cast<Inner*>(last.get())->a(), 2);
  EXPECT_EQ(on_arena->r_message_size(), 1);
}

TEST(GeneratedReflectionTest, AddMessageOnAnEmptyFieldUsesThePrototype) {
  Everything message;
  const Reflection* reflection = message.GetReflection();
  const FieldDescriptor* field = F(message, "r_message");
  // The field has no element yet that could serve as a model for the new one, so its class must
  // come from elsewhere. The second call covers the case where an element exists.
  Message* first = reflection->AddMessage(&message, field);
  EXPECT_NE(dynamic_cast<Inner*>(first), nullptr);
  Message* second = reflection->AddMessage(&message, field);
  EXPECT_NE(dynamic_cast<Inner*>(second), nullptr);
  EXPECT_EQ(message.r_message_size(), 2);
  // AddAllocatedMessage takes a heap element as it is.
  Inner* extra = new Inner;
  // Ownership passes to the message, which is why extra is never deleted here. Index 2 follows the
  // two elements added before.
  reflection->AddAllocatedMessage(&message, field, extra);
  EXPECT_EQ(&message.r_message(2), extra);
}

// The accessor depends on how the elements are stored, not on the field. Enum elements are stored
// as ints, so r_enum and r_int32 share one object, while strings need another.
TEST(GeneratedReflectionTest, AccessorsAreSharedObjectsPerStorageKind) {
  const Descriptor* type = Everything::default_instance().GetDescriptor();
  const Reflection* reflection = Everything::default_instance().GetReflection();
  const internal::RepeatedFieldAccessor* ints =
      reflection->RepeatedFieldAccessor(type->FindFieldByName("r_int32"));
  EXPECT_EQ(reflection->RepeatedFieldAccessor(type->FindFieldByName("r_enum")), ints);
  EXPECT_EQ(reflection->RepeatedFieldAccessor(type->FindFieldByName("r_int32")), ints);
  EXPECT_NE(reflection->RepeatedFieldAccessor(type->FindFieldByName("r_string")), ints);
}

// The two messages have different owners, so exchanging their internal pointers would leave each
// holding memory of the other's owner. The contents have to be copied across instead.
TEST(GeneratedReflectionTest, SwapAnArenaMessageWithAHeapOneExchangesContentsAndPresence) {
  Arena arena;
  Everything* on_arena = Arena::CreateMessage<Everything>(&arena);
  // Each side sets fields that the other leaves unset, so a leftover value or has-bit shows up as
  // a wrong presence after the swap.
  on_arena->set_f_int32(1);
  on_arena->set_f_string("from arena");
  on_arena->add_r_int32(10);
  on_arena->mutable_unknown_fields()->AddVarint(99, 5);
  Everything heap;
  heap.set_f_int64(7);
  heap.mutable_f_message()->set_a(3);
  heap.add_r_string("heap");

  on_arena->GetReflection()->Swap(on_arena, &heap);

  // Only the contents change sides; each object stays with its own owner.
  EXPECT_EQ(on_arena->GetArena(), &arena);
  EXPECT_EQ(heap.GetArena(), nullptr);
  EXPECT_FALSE(on_arena->has_f_int32());
  EXPECT_TRUE(on_arena->has_f_int64());
  EXPECT_EQ(on_arena->f_message().a(), 3);
  EXPECT_EQ(on_arena->r_string(0), "heap");
  EXPECT_EQ(on_arena->r_int32_size(), 0);
  EXPECT_TRUE(heap.has_f_int32());
  EXPECT_FALSE(heap.has_f_int64());
  EXPECT_FALSE(heap.has_f_message());
  EXPECT_EQ(heap.f_string(), "from arena");
  EXPECT_EQ(heap.r_int32(0), 10);
  // Unknown fields are not among the descriptor's fields, so a swap that walked only those would
  // leave them behind.
  EXPECT_EQ(heap.unknown_fields().field_count(), 1);
  EXPECT_EQ(on_arena->unknown_fields().field_count(), 0);
}

TEST(GeneratedReflectionTest, SwapExchangesHasBitsBeyondTheFirstWord) {
  Wide a;
  Wide b;
  a.set_w1(1);
  a.set_w35(35);
  b.set_w40(40);
  // Before the call a has w1 and w35, and b has w40. If only the first word of has-bits were
  // exchanged, a would still claim w35 and b would still claim w40.
  a.GetReflection()->Swap(&a, &b);
  EXPECT_FALSE(a.has_w1());
  EXPECT_FALSE(a.has_w35());
  EXPECT_TRUE(a.has_w40());
  EXPECT_EQ(a.w40(), 40);
  EXPECT_TRUE(b.has_w1());
  EXPECT_TRUE(b.has_w35());
  EXPECT_EQ(b.w35(), 35);
  EXPECT_FALSE(b.has_w40());
}

TEST(GeneratedReflectionTest, SwapFieldsExchangesOnlyTheListedFields) {
  Everything a;
  Everything b;
  a.set_f_int32(1);
  a.set_f_string("a");
  b.set_f_string("b");
  b.add_r_int32(5);
  // Descriptors found through a are valid for b too, as both have the same type. f_int32 is set
  // only in a and r_int32 only in b, so one value moves in each direction while f_string, not
  // listed, stays.
  a.GetReflection()->SwapFields(&a, &b, {F(a, "f_int32"), F(a, "r_int32")});
  EXPECT_FALSE(a.has_f_int32());
  EXPECT_TRUE(b.has_f_int32());
  EXPECT_EQ(a.r_int32_size(), 1);
  EXPECT_EQ(b.r_int32_size(), 0);
  EXPECT_EQ(a.f_string(), "a");
  EXPECT_EQ(b.f_string(), "b");
}

// ----- extensions of a generated type ---------------------------------------------------------

class GeneratedExtensionTest : public testing::Test {
 protected:
  // The pool is layered over the generated one, so extensions declared at run time can extend
  // Everything and refer to Color and Inner without building those types again.
  GeneratedExtensionTest() : pool_(DescriptorPool::generated_pool()) {
    using T = FieldDescriptorProto;
    FileDescriptorProto file = testutil::MakeFile("everything_ext.proto", "ext");
    // The file that declares the extended type must be listed as a dependency, or the type names
    // below would not resolve.
    file.add_dependency("messageruntime/tests/reflection_test.proto");
    testutil::AddExtension(&file, "color", 150, ".morrin.reftest.Everything", T::TYPE_ENUM)
        ->set_type_name(".morrin.reftest.Color");
    testutil::AddExtension(&file, "inner", 151, ".morrin.reftest.Everything", T::TYPE_MESSAGE)
        ->set_type_name(".morrin.reftest.Inner");
    FieldDescriptorProto* packed =
        testutil::AddExtension(&file, "packed", 152, ".morrin.reftest.Everything");
    packed->set_label(T::LABEL_REPEATED);
    packed->mutable_options()->set_packed(true);
    // A constructor cannot use a fatal assertion, so a failed build is recorded and the test body
    // still runs. Its extension lookups would then return null.
    EXPECT_NE(pool_.BuildFile(file), nullptr);
  }
  const FieldDescriptor* Ext(const char* name) {
    return pool_.FindExtensionByName(std::string("ext.") + name);
  }
  // True only if the merge succeeds and the input is used up to its end, so trailing bytes or a
  // stray end-group tag count as failure.
  bool Parse(const std::string& bytes, Message* message) {
    io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<int>(bytes.size()));
    // This has to come before the merge. Without it the parser would look for extensions among the
    // compiled-in ones, and those declared by this fixture would end up as unknown fields.
    input.SetExtensionRegistry(&pool_, &factory_);
    return message->MergePartialFromCodedStream(&input) && input.ConsumedEntireMessage();
  }

  // Members are destroyed in reverse order, so the factory goes before the pool whose descriptors
  // it may have used. Keep the pool first.
  DescriptorPool pool_;
  DynamicMessageFactory factory_;
};

TEST_F(GeneratedExtensionTest, TheReadersPoolFindsExtensionsAndUnknownEnumNumbersStayUnknown) {
  // color (150) = 3, then = 9 (no Color): tag 150 << 3 = 0xb0 0x09.
  const std::string bytes = testutil::Bytes({0xb0, 0x09, 0x03, 0xb0, 0x09, 0x09});
  // The tag is 150 * 8 = 1200 = 9 * 128 + 48. The low seven bits with the continuation bit give 48
  // + 128 = 0xb0, and 0x09 follows.
  Everything message;
  ASSERT_TRUE(Parse(bytes, &message));
  const Reflection* reflection = message.GetReflection();
  // The later 9 does not overwrite the 3, although a second occurrence of a singular field
  // normally wins. It is kept as a varint in the unknown fields.
  EXPECT_EQ(reflection->GetEnumValue(message, Ext("color")), 3);
  ASSERT_EQ(message.unknown_fields().field_count(), 1);
  EXPECT_EQ(message.unknown_fields().field(0).number(), 150);
  EXPECT_EQ(message.unknown_fields().field(0).varint(), 9u);
  EXPECT_EQ(ListedNumbers(message), (std::vector<int>{150}));
  // The known 3 is written before the unknown 9, which happens to be the input order, so the round
  // trip is exact to the byte.
  EXPECT_EQ(message.SerializeAsString(), bytes);
  EXPECT_EQ(testutil::SerializeByReflection(message), bytes);
  // The same through the wire format over reflection.
  Everything by_reflection;
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  input.SetExtensionRegistry(&pool_, &factory_);
  ASSERT_TRUE(internal::WireFormat::ParseAndMergePartial(&input, &by_reflection));
  EXPECT_EQ(by_reflection.SerializeAsString(), bytes);
}

TEST_F(GeneratedExtensionTest, MessageExtensionsAndEmptyPackedOnes) {
  Everything message;
  const Reflection* reflection = message.GetReflection();
  // Absent: the generated factory's prototype.
  EXPECT_EQ(&reflection->GetMessage(message, Ext("inner")), &Inner::default_instance());
  Message* inner = reflection->MutableMessage(&message, Ext("inner"));
  EXPECT_NE(inner, &Inner::default_instance());
  // The cast is valid because a sub-message of a generated type is created as the generated class,
  // even though the extension itself is known only at run time.
  static_cast<Inner*>(inner)->set_c(1);
  // inner (151): tag 0xba 0x09, length 2, c (2) = 1.
  EXPECT_EQ(message.SerializeAsString(), testutil::Bytes({0xba, 0x09, 0x02, 0x10, 0x01}));
  reflection->AddInt32(&message, Ext("packed"), 300);
  // packed (152): tag 0xc2 0x09, length 2, 300 = 0xac 0x02. The array form writes the same.
  const std::string both =
      testutil::Bytes({0xba, 0x09, 0x02, 0x10, 0x01, 0xc2, 0x09, 0x02, 0xac, 0x02});
  ASSERT_EQ(message.SerializeAsString(), both);
  // The array writer gets no size, so the buffer must be large enough beforehand. The full output
  // is 10 bytes.
  uint8_t buffer[16] = {};
  uint8_t* end =
      message.extensions().InternalSerializeWithCachedSizesToArray(100, 200, true, buffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(end - buffer)), both);
  // The upper bound is exclusive, so 152 to 153 selects the packed extension alone: two tag bytes,
  // one length byte and two for the value 300 make 5. Writing starts again at the front of the
  // buffer.
  end = message.extensions().InternalSerializeWithCachedSizesToArray(152, 153, false, buffer);
  EXPECT_EQ(end - buffer, 5);
  reflection->RemoveLast(&message, Ext("packed"));
  reflection->ClearField(&message, Ext("inner"));
  reflection->AddInt32(&message, Ext("packed"), 1);
  // The packed extension now has an entry with no elements. It must be neither listed nor written:
  // a tag with length 0 would make the output differ from that of an untouched message.
  reflection->RemoveLast(&message, Ext("packed"));
  EXPECT_TRUE(ListedNumbers(message).empty());
  EXPECT_EQ(message.SerializeAsString(), "");
  EXPECT_EQ(testutil::SerializeByReflection(message), "");
}

TEST(GeneratedReflectionDeathTest, SwapNeedsTheSameClassOnBothSides) {
  Everything everything;
  Inner inner;
  // The expected text is a regular expression, so the parentheses of the message are escaped.
  EXPECT_DEATH(everything.GetReflection()->Swap(&everything, &inner),
               "CHECK failed: \\(message2->GetReflection\\(\\)\\) == \\(this\\): Second "
               "argument to Swap\\(\\) \\(of type \"morrin.reftest.Inner\"\\) is not compatible "
               "with this reflection object \\(which is for type \"morrin.reftest.Everything\"\\)");
  // The list of fields is empty, so there is nothing to exchange. The call must still die, which
  // means the arguments are checked before the list is looked at.
  EXPECT_DEATH(everything.GetReflection()->SwapFields(&inner, &everything, {}),
               "First argument to SwapFields\\(\\) \\(of type \"morrin.reftest.Inner\"\\)");
}

// ----- operations and the message base -------------------------------------------------------

TEST(ReflectionOpsTest, MergeAppendsRepeatedElementsInOrderAndOverwritesScalars) {
  Everything from;
  Everything to;
  // The target holds 1, 2 and the source 3, 4, 5. Appending in order gives 1 to 5, so the loop
  // below can expect i + 1; replacing or prepending would break it.
  for (int v : {3, 4, 5}) from.add_r_int32(v);
  for (int v : {1, 2}) to.add_r_int32(v);
  from.set_f_string("new");
  to.set_f_string("old");
  to.set_f_int32(6);
  // The two sub-messages set different fields. Both survive only if the merge descends into the
  // sub-message instead of replacing it.
  from.mutable_f_message()->set_a(1);
  to.mutable_f_message()->set_c(2);
  internal::ReflectionOps::Merge(from, &to);
  ASSERT_EQ(to.r_int32_size(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(to.r_int32(i), i + 1);
  EXPECT_EQ(to.f_string(), "new");
  EXPECT_EQ(to.f_int32(), 6);  // unset in from: untouched
  EXPECT_EQ(to.f_message().a(), 1);
  EXPECT_EQ(to.f_message().c(), 2);
}

TEST(ReflectionOpsDeathTest, MergingIntoItselfIsFatalCopyingOntoItselfDoesNothing) {
  Everything message;
  message.add_r_int32(1);
  // A copy is a clear followed by a merge, so copying onto itself has to return before the clear,
  // or the element added above would be lost.
  internal::ReflectionOps::Copy(message, &message);
  EXPECT_EQ(message.r_int32_size(), 1);
  EXPECT_DEATH(internal::ReflectionOps::Merge(message, &message),
               "CHECK failed: \\(&from\\) != \\(to\\)");
  EXPECT_DEATH(internal::ReflectionOps::Merge(Inner::default_instance(), &message),
               "Tried to merge messages of different types \\(merge morrin.reftest.Inner to "
               "morrin.reftest.Everything\\)");
}

TEST(ReflectionOpsTest, InitializationErrorsNamePathsWithIndices) {
  Required message;
  message.mutable_b();
  message.add_items();
  message.add_items()->set_c(1);
  message.add_items();
  std::vector<std::string> errors;
  message.FindInitializationErrors(&errors);
  // b is present but lacks c, so its path is reported. The second item has its c and is skipped,
  // and the last keeps its true index 2 instead of moving up to 1.
  EXPECT_EQ(errors, (std::vector<std::string>{"a", "b.c", "items[0].c", "items[2].c"}));
  EXPECT_FALSE(internal::ReflectionOps::IsInitialized(message));

  Required two;
  two.mutable_b();
  // The qualified name calls the base class implementation directly, and the plain call on the
  // next line takes the usual route. Both must produce the same text.
  EXPECT_EQ(two.Message::InitializationErrorString(), "a, b.c");
  EXPECT_EQ(two.InitializationErrorString(), "a, b.c");
  two.set_a(1);
  two.mutable_b()->set_c(2);
  // The repeated items field is empty and so requires nothing. Setting a and b.c is enough.
  EXPECT_TRUE(internal::ReflectionOps::IsInitialized(two));
}

TEST(ReflectionOpsTest, ClearAndDiscardUnknownFieldsReachSubMessages) {
  Everything message;
  message.set_f_int32(1);
  message.mutable_unknown_fields()->AddVarint(90, 1);
  message.mutable_f_message()->mutable_unknown_fields()->AddVarint(91, 1);
  message.add_r_message()->mutable_unknown_fields()->AddVarint(92, 1);
  // One unknown field sits at the top, one in a singular and one in a repeated sub-message.
  // Discarding comes before Clear, which would remove the sub-messages and leave nothing to check.
  internal::ReflectionOps::DiscardUnknownFields(&message);
  EXPECT_TRUE(message.unknown_fields().empty());
  EXPECT_TRUE(message.f_message().unknown_fields().empty());
  EXPECT_TRUE(message.r_message(0).unknown_fields().empty());
  internal::ReflectionOps::Clear(&message);
  EXPECT_TRUE(ListedNumbers(message).empty());
}

TEST(MessageFactoryTest, PrototypesOfGeneratedTypesAndOfOtherPools) {
  MessageFactory* factory = MessageFactory::generated_factory();
  EXPECT_EQ(factory->GetPrototype(Everything::default_instance().GetDescriptor()),
            &Everything::default_instance());
  EXPECT_EQ(factory->GetPrototype(Inner::default_instance().GetDescriptor()),
            &Inner::default_instance());
  // The file's other types were registered with the first request.
  const Descriptor* wide =
      DescriptorPool::generated_pool()->FindMessageTypeByName("morrin.reftest.Wide");
  EXPECT_EQ(factory->GetPrototype(wide), &Wide::default_instance());

  // A separate pool with no link to the generated one: its type has a descriptor but no compiled
  // class.
  DescriptorPool pool;
  FileDescriptorProto file = testutil::MakeFile("other.proto", "other");
  testutil::AddMessage(&file, "Lonely");
  ASSERT_NE(pool.BuildFile(file), nullptr);
  LogRecorder log;
  // A type the factory does not know is an ordinary answer, not an error: the result is null and
  // nothing is logged.
  EXPECT_EQ(factory->GetPrototype(pool.FindMessageTypeByName("other.Lonely")), nullptr);
  EXPECT_TRUE(log.lines().empty());
}

TEST(MessageBaseDeathTest, CopyFromAcrossTypesIsFatalWithBothNames) {
  Everything everything;
  // Through the base reference the call takes any Message, so a wrong type can be noticed only at
  // run time.
  Message& base = everything;
  EXPECT_DEATH(base.CopyFrom(Inner::default_instance()),
               "CHECK failed: \\(from.GetDescriptor\\(\\)\\) == \\(descriptor\\): : Tried to copy "
               "from a message with a different type. to: morrin.reftest.Everything, from: "
               "morrin.reftest.Inner");
  EXPECT_DEATH(base.MergeFrom(Inner::default_instance()),
               "Tried to merge from a message with a different type.  to: "
               "morrin.reftest.Everything, from: morrin.reftest.Inner");
}

TEST(MessageBaseTest, SpaceUsedFollowsTheRuleWithThisMachinesSizes) {
  Everything message;
  // The baseline for the sums below. An unset string or sub-message adds nothing to the size of
  // the class itself.
  const size_t empty = message.SpaceUsedLong();
  EXPECT_EQ(empty, sizeof(Everything));
  // A string held inside its object adds the string object only; a long one its capacity too.
  message.set_f_string("short");
  EXPECT_EQ(message.SpaceUsedLong(), empty + sizeof(std::string));
  message.set_f_string(std::string(100, 'x'));
  // The capacity is read from the string instead of assuming 100, since the library may reserve
  // more. The 1 is for the terminating null character.
  EXPECT_EQ(message.SpaceUsedLong(),
            empty + sizeof(std::string) + message.f_string().capacity() + 1);
  message.clear_f_string();
  // A fresh object is used because the first one has already held a string. Starting from the
  // baseline again, the sub-message adds exactly its own size.
  Everything with_sub;
  with_sub.mutable_f_message();
  EXPECT_EQ(with_sub.SpaceUsedLong(), empty + sizeof(Inner));
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
