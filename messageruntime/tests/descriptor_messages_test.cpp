// The generated classes of the descriptor schema against bytes worked out by hand.
#include <string>

#include <gtest/gtest.h>

#include "messageruntime/arena.h"
#include "messageruntime/descriptor.h"
#include "messageruntime/extension_set.h"
#include "messageruntime/wire_format_lite.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace {

// The values come in as int and are cast one by one, so bytes from 0x80 up can be written as plain
// hex beside character literals; a braced list of char would reject them as narrowing.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A tag is the field number times 8 plus the wire type: 0x20 is field 4 as a varint, 0x0a is field
// 1 with a length. 7 is no declared label, so the parser must neither store it in the enum field
// nor drop it.
TEST(SchemaMessagesTest, AnUnknownEnumValueIsKeptAndWrittenAfterTheKnownFields) {
  FieldDescriptorProto field;
  // label = 7, then name = "a".
  ASSERT_TRUE(field.ParseFromString(Bytes({0x20, 0x07, 0x0a, 0x01, 'a'})));
  // The field counts as unset, so the getter answers with the default. The raw number is still
  // there to read, but only through the unknown fields, under field number 4.
  EXPECT_FALSE(field.has_label());
  EXPECT_EQ(field.label(), FieldDescriptorProto::LABEL_OPTIONAL);
  ASSERT_EQ(field.unknown_fields().field_count(), 1);
  EXPECT_EQ(field.unknown_fields().field(0).number(), 4);
  EXPECT_EQ(field.unknown_fields().field(0).varint(), 7u);
  // The label came first in the input and comes out last, so the round trip keeps the data but not
  // the order of the bytes.
  EXPECT_EQ(field.SerializeAsString(), Bytes({0x0a, 0x01, 'a', 0x20, 0x07}));
  // A negative value is sign-extended to ten bytes.
  FieldDescriptorProto negative;
  // 0x28 is field 5 as a varint, and nine 0xff bytes followed by 0x01 carry the 64 one bits of -1.
  // The size of 11 below is one tag byte plus these ten.
  ASSERT_TRUE(negative.ParseFromString(
      Bytes({0x28, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})));
  EXPECT_EQ(negative.type(), FieldDescriptorProto::TYPE_DOUBLE);
  EXPECT_EQ(negative.unknown_fields().field(0).varint(), ~uint64_t{0});
  EXPECT_EQ(negative.ByteSizeLong(), 11u);
}

// Field numbers above 15 need a tag of two bytes: 0xc0 0x3e is 0x40 + 0x3e * 128 = 8000, field
// 1000 as a varint, and 0xba 0x3e is 7994, field 999 with a length.
TEST(SchemaMessagesTest, OptionsExtensionsAreUnknownUntilRegistered) {
  // optimize_for = SPEED, field 1000 = 5, one empty uninterpreted option (field 999).
  const std::string input = Bytes({0xc0, 0x3e, 0x05, 0xba, 0x3e, 0x00, 0x48, 0x01});
  FileOptions options;
  ASSERT_TRUE(options.ParseFromString(input));
  EXPECT_EQ(options.extensions().NumExtensions(), 0);
  ASSERT_EQ(options.unknown_fields().field_count(), 1);
  EXPECT_EQ(options.unknown_fields().field(0).number(), 1000);
  EXPECT_EQ(options.uninterpreted_option_size(), 1);
  // Known fields in number order, then the unknown ones.
  EXPECT_EQ(options.SerializeAsString(), Bytes({0x48, 0x01, 0xba, 0x3e, 0x00, 0xc0, 0x3e, 0x05}));

  // The registration is tied to the class's default instance and the number, not to one message
  // object, so it outlasts this test. That is why it takes 1001: field 1000 above has to stay
  // unregistered for the first half to hold.
  internal::ExtensionSet::RegisterExtension(&FileOptions::default_instance(), 1001,
                                            internal::WireFormatLite::TYPE_INT32, false, false);
  FileOptions registered;
  // 0xc8 0x3e is 8008, field 1001 as a varint. It comes before field 999 in the input, so the
  // order checked at the end is the writer's own and not an echo of what was read.
  ASSERT_TRUE(registered.ParseFromString(Bytes({0xc8, 0x3e, 0x09, 0xba, 0x3e, 0x00})));
  EXPECT_TRUE(registered.unknown_fields().empty());
  EXPECT_EQ(registered.extensions().GetInt32(1001, 0), 9);
  // The extension goes out right after field 999.
  EXPECT_EQ(registered.SerializeAsString(), Bytes({0xba, 0x3e, 0x00, 0xc8, 0x3e, 0x09}));
}

// The input gives path as two separate varints (0x08 twice) and span as one packed run (0x12 with
// a length). The parser takes either form for a packed field, while the writer uses the packed
// one: 0x0a, length 2, then 1 and 2.
TEST(SchemaMessagesTest, PackedFieldsAndExplicitDefaults) {
  SourceCodeInfo_Location location;
  ASSERT_TRUE(location.ParseFromString(Bytes({0x08, 0x01, 0x08, 0x02, 0x12, 0x01, 0x03})));
  EXPECT_EQ(location.path_size(), 2);
  EXPECT_EQ(location.span_size(), 1);
  EXPECT_EQ(location.SerializeAsString(), Bytes({0x0a, 0x02, 0x01, 0x02, 0x12, 0x01, 0x03}));
  // An empty packed field writes nothing at all, not a tag with length 0.
  location.clear_path();
  EXPECT_EQ(location.SerializeAsString(), Bytes({0x12, 0x01, 0x03}));

  EXPECT_EQ(MethodDescriptorProto().SerializeAsString(), "");
  MethodDescriptorProto method;
  // Presence is tracked apart from the value: a bool set to false is written as 0x28 0x00, while
  // the untouched message above gives no bytes.
  method.set_client_streaming(false);
  EXPECT_EQ(method.SerializeAsString(), Bytes({0x28, 0x00}));

  // Both repeated int32 fields of a file are written unpacked.
  FileDescriptorProto file;
  // 0x50 is field 10 as a varint. The tag is repeated before both elements, unlike the single
  // packed run of path above.
  file.add_public_dependency(1);
  file.add_public_dependency(2);
  EXPECT_EQ(file.SerializeAsString(), Bytes({0x50, 0x01, 0x50, 0x02}));
}

// The setters run in the reverse of the expected order, so a writer that followed the order of
// assignment, or a field moved to another number, would change the bytes.
TEST(SchemaMessagesTest, FieldsGoOutUnderTheSchemasNumbers) {
  // File: name 1, syntax 2, package 8, service 9, options 12 (cc_enable_arenas 3).
  FileDescriptorProto file;
  file.mutable_options()->set_cc_enable_arenas(true);
  file.add_service()->set_name("S");
  file.set_package("p");
  file.set_syntax("proto3");
  file.set_name("a");
  EXPECT_EQ(file.SerializeAsString(),
            Bytes({0x0a, 0x01, 'a',  0x12, 0x06, 'p',  'r', 'o',  't',  'o',  '3', 0x42,
                   0x01, 'p',  0x4a, 0x03, 0x0a, 0x01, 'S', 0x62, 0x02, 0x18, 0x01}));

  // Field: name 1, number 2, json_name 3, default_value 6, extendee 7, oneof_index 8,
  // options 9 (weak 5), type_name 10.
  FieldDescriptorProto field;
  field.set_type_name(".T");
  field.mutable_options()->set_weak(true);
  // Index 0 is a real value for a field in the first oneof, so it must appear as 0x40 0x00 and not
  // be skipped as a default.
  field.set_oneof_index(0);
  field.set_extendee(".E");
  field.set_default_value("x");
  field.set_json_name("F");
  field.set_number(3);
  field.set_name("f");
  EXPECT_EQ(field.SerializeAsString(),
            Bytes({0x0a, 0x01, 'f',  0x10, 0x03, 0x1a, 0x01, 'F',  0x32, 0x01, 'x', 0x3a, 0x02,
                   '.',  'E',  0x40, 0x00, 0x4a, 0x02, 0x28, 0x01, 0x52, 0x02, '.', 'T'}));

  // Message: name 1, extension_range 5, reserved_range 7, options 9 (map_entry 2).
  DescriptorProto message;
  message.mutable_options()->set_map_entry(true);
  // Start alone is set here and end alone in the next range, so the bytes tell the two apart: 0x08
  // 0x04 is start, field 1, and 0x10 0x06 is end, field 2.
  message.add_reserved_range()->set_start(4);
  message.add_extension_range()->set_end(6);
  message.set_name("M");
  EXPECT_EQ(message.SerializeAsString(), Bytes({0x0a, 0x01, 'M', 0x2a, 0x02, 0x10, 0x06, 0x3a, 0x02,
                                                0x08, 0x04, 0x4a, 0x02, 0x10, 0x01}));

  // Uninterpreted option: name 1, aggregate_value 7.
  UninterpretedOption option;
  option.set_aggregate_value("{}");
  UninterpretedOption_NamePart* part = option.add_name();
  part->set_name_part("n");
  part->set_is_extension(false);
  EXPECT_EQ(option.SerializeAsString(),
            Bytes({0x0a, 0x05, 0x0a, 0x01, 'n', 0x10, 0x00, 0x3a, 0x02, '{', '}'}));
}

// Sizing has to work while a required field is missing: the absent name_part adds nothing,
// is_extension takes a tag and a byte, and the unknown varint 5 = 1 takes two bytes more, which
// gives 4.
TEST(SchemaMessagesTest, RequiredNamePartFields) {
  UninterpretedOption_NamePart part;
  part.set_is_extension(true);
  EXPECT_FALSE(part.IsInitialized());
  EXPECT_EQ(part.ByteSizeLong(), 2u);
  part.mutable_unknown_fields()->AddVarint(5, 1);
  EXPECT_EQ(part.ByteSizeLong(), 4u);
  part.set_name_part("x");
  EXPECT_TRUE(part.IsInitialized());

  // A file whose option name part lacks name_part fails the full parse only.
  FileDescriptorProto file;
  file.set_name("f.proto");
  // The incomplete part sits three levels down, so the check for required fields has to walk from
  // the file through its options and the option to the name. The partial writer is used because
  // the message is not complete.
  file.mutable_options()->add_uninterpreted_option()->add_name()->set_is_extension(false);
  const std::string bytes = file.SerializePartialAsString();
  FileDescriptorProto parsed;
  EXPECT_FALSE(parsed.ParseFromString(bytes));
  EXPECT_TRUE(parsed.ParsePartialFromString(bytes));
  EXPECT_FALSE(parsed.IsInitialized());
}

// Counts the arena's allocations of messages and strings.
void CountAllocation(const std::type_info*, uint64_t, void* cookie) {
  // The cookie is the int whose address the test gave to SetAllocHook, so that int must outlive
  // the arena's last allocation.
  ++*static_cast<int*>(cookie);
}

// After Clear the lists still own their old elements, strings and sub-messages, and a second parse
// of the same shape fills them again. On an arena this matters because memory given up there is
// not returned until the arena goes.
TEST(SchemaMessagesTest, ClearKeepsElementsForTheNextParse) {
  FileDescriptorProto source;
  source.set_name("shape.proto");
  for (int i = 0; i < 3; ++i) {
    DescriptorProto* message = source.add_message_type();
    message->set_name("M" + std::to_string(i));
    FieldDescriptorProto* field = message->add_field();
    field->set_name("f");
    field->mutable_options()->set_packed(true);
  }
  source.add_dependency("dep.proto");
  const std::string bytes = source.SerializeAsString();

  Arena arena;
  int allocations = 0;
  arena.SetAllocHook(&CountAllocation, &allocations);
  FileDescriptorProto* file = Arena::CreateMessage<FileDescriptorProto>(&arena);
  ASSERT_TRUE(file->ParseFromString(bytes));
  EXPECT_GT(allocations, 3 * 3);  // at least each message, field and options object
  EXPECT_EQ(file->GetArena(), &arena);
  EXPECT_EQ(file->message_type(1).field(0).GetArena(), &arena);
  const uint64_t used = arena.SpaceUsed();
  // The counter restarts after the first parse, so what is measured is Clear plus the second
  // parse, which may allocate nothing.
  allocations = 0;
  file->Clear();
  ASSERT_TRUE(file->ParseFromString(bytes));
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(arena.SpaceUsed(), used);
  EXPECT_EQ(file->SerializeAsString(), bytes);
}

TEST(SchemaMessagesTest, MergeAndCopy) {
  FileDescriptorProto heap;
  heap.set_name("merged.proto");
  heap.add_message_type()->set_name("M");
  Arena arena;
  int allocations = 0;
  arena.SetAllocHook(&CountAllocation, &allocations);
  FileDescriptorProto* target = Arena::CreateMessage<FileDescriptorProto>(&arena);
  // Creating the target is itself an allocation, so the counter is reset before the merge.
  allocations = 0;
  const uint64_t used = arena.SpaceUsed();
  target->MergeFrom(heap);
  // The file name, the list's array, the message and its name: all made on the arena.
  EXPECT_EQ(allocations, 4);
  EXPECT_GE(arena.SpaceUsed(), used + 2 * sizeof(std::string));
  // Different addresses with equal text show a deep copy: the arena message does not point into
  // the heap message.
  EXPECT_NE(&target->name(), &heap.name());
  EXPECT_EQ(target->name(), "merged.proto");
  EXPECT_EQ(target->message_type(0).GetArena(), &arena);
  // An absent sub-message stays absent.
  EXPECT_FALSE(target->has_options());
  EXPECT_FALSE(target->has_source_code_info());

  // Copying a message onto itself must leave it alone; clearing the target first would wipe the
  // source as well.
  target->CopyFrom(*target);
  EXPECT_EQ(target->SerializeAsString(), heap.SerializeAsString());
  FileDescriptorProto copy;
  // The cast picks the overload that takes any Message, which has to find out at run time that
  // both sides have the same type.
  copy.CopyFrom(static_cast<const Message&>(*target));
  EXPECT_EQ(copy.SerializeAsString(), heap.SerializeAsString());
}

// The cast lets two unrelated types through the compiler, so the run-time check is the last
// barrier. EXPECT_DEATH runs the statement in a child process and treats the text as a regular
// expression; copy and merge differ in the spaces before "to:".
TEST(SchemaMessagesDeathTest, CopyBetweenTypesIsFatal) {
  FileDescriptorProto file;
  DescriptorProto message;
  EXPECT_DEATH(file.CopyFrom(static_cast<const Message&>(message)),
               "Tried to copy from a message with a different type. to: "
               "morrin.protobuf.FileDescriptorProto, from: morrin.protobuf.DescriptorProto");
  EXPECT_DEATH(file.MergeFrom(static_cast<const Message&>(message)),
               "Tried to merge from a message with a different type.  to: "
               "morrin.protobuf.FileDescriptorProto, from: morrin.protobuf.DescriptorProto");
}

// Accessors reach their enum by its place in the file, so a wrong index would return a neighbour;
// the full names catch that. Note that FindValueByNumber(2) takes a number, while value(2) takes a
// position.
TEST(SchemaMessagesTest, EnumDescriptorsFollowTheFileSlots) {
  EXPECT_EQ(FieldOptions_JSType_descriptor()->full_name(), "morrin.protobuf.FieldOptions.JSType");
  EXPECT_EQ(FieldOptions_JSType_descriptor()->FindValueByNumber(2)->name(), "JS_NUMBER");
  EXPECT_EQ(FieldDescriptorProto_Type_descriptor()->value_count(), 18);
  EXPECT_EQ(FieldDescriptorProto_Label_descriptor()->full_name(),
            "morrin.protobuf.FieldDescriptorProto.Label");
  EXPECT_EQ(FileOptions_OptimizeMode_descriptor()->value(2)->name(), "LITE_RUNTIME");
  EXPECT_EQ(MethodOptions_IdempotencyLevel_descriptor()->full_name(),
            "morrin.protobuf.MethodOptions.IdempotencyLevel");
  EXPECT_EQ(SourceCodeInfo_Location().GetDescriptor()->full_name(),
            "morrin.protobuf.SourceCodeInfo.Location");
}

TEST(SchemaMessagesTest, TheGeneratorsEncodingOfTheSchemaRoundTrips) {
  // The size is passed along because the encoding may hold zero bytes, at which a plain C string
  // would end.
  const std::string encoded(morrin_protobuf_descriptor_proto::kEncodedFile,
                            morrin_protobuf_descriptor_proto::kEncodedFileSize);
  FileDescriptorProto file;
  ASSERT_TRUE(file.ParseFromString(encoded));
  EXPECT_EQ(file.name(), "morrin/protobuf/descriptor.proto");
  EXPECT_EQ(file.package(), "morrin.protobuf");
  EXPECT_EQ(file.message_type_size(), 21);  // 27 with the nested ones
  EXPECT_TRUE(file.unknown_fields().empty());
  EXPECT_EQ(file.options().optimize_for(), FileOptions::SPEED);
  EXPECT_TRUE(file.options().cc_enable_arenas());
  // Equality byte for byte ties the writer's field order and packing to those of the generator, so
  // a change in either one fails here.
  EXPECT_EQ(file.SerializeAsString(), encoded);
  // The built file copies back to the same bytes.
  const FileDescriptor* built = FileDescriptorProto::default_instance().GetDescriptor()->file();
  FileDescriptorProto copy;
  built->CopyTo(&copy);
  EXPECT_EQ(copy.SerializeAsString(), encoded);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
