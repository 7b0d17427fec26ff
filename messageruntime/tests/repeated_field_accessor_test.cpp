// The repeated-field accessors over the containers of generated schema messages.
#include "messageruntime/repeated_field_accessor.h"

#include <string>

#include <gtest/gtest.h>

#include "messageruntime/arena.h"
#include "messageruntime/descriptor.h"
#include "messageruntime/tests/descriptor_test_util.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace internal {
namespace {

// Only the descriptor is consulted, so an empty message is enough to look a field up. The name
// must be one the type declares.
const FieldDescriptor* FieldOf(const Message& message, const std::string& name) {
  return message.GetDescriptor()->FindFieldByName(name);
}

// Message containers are reached as containers of the base class, as reflection reaches them.
RepeatedPtrField<Message>* AsMessages(void* container) {
  // The caller must pass the container of a repeated message field: the cast from void* checks
  // nothing, and a string or int32 container would be misread.
  return static_cast<RepeatedPtrField<Message>*>(container);
}

// Accessors are compared by address: fields with the same kind of storage get the same object. Two
// int32 fields match, a string field differs, and message fields match even though their element
// classes, DescriptorProto and EnumDescriptorProto, are different.
TEST(RepeatedFieldAccessorTest, OneObjectPerKindAndEnumsShareTheInt32One) {
  FileDescriptorProto file;
  const RepeatedFieldAccessor* ints = RepeatedFieldAccessorFor(FieldOf(file, "public_dependency"));
  EXPECT_EQ(ints, RepeatedFieldAccessorFor(FieldOf(file, "weak_dependency")));
  EXPECT_NE(ints, RepeatedFieldAccessorFor(FieldOf(file, "dependency")));
  EXPECT_EQ(RepeatedFieldAccessorFor(FieldOf(file, "message_type")),
            RepeatedFieldAccessorFor(FieldOf(file, "enum_type")));

  // The enum and double fields need a schema of their own, built here in a local pool that owns
  // the descriptors and so has to outlive palette.
  DescriptorPool pool;
  FileDescriptorProto proto = testutil::MakeFile("colors.proto", "pkg");
  testutil::AddEnum(&proto, "Color", {{"RED", 0}, {"BLUE", 1}});
  DescriptorProto* message = testutil::AddMessage(&proto, "Palette");
  testutil::AddField(message, "colors", 1, FieldDescriptorProto::TYPE_ENUM, ".pkg.Color",
                     FieldDescriptorProto::LABEL_REPEATED);
  testutil::AddField(message, "weights", 2, FieldDescriptorProto::TYPE_DOUBLE, "",
                     FieldDescriptorProto::LABEL_REPEATED);
  const FileDescriptor* built = pool.BuildFile(proto);
  ASSERT_NE(built, nullptr);
  const Descriptor* palette = built->message_type(0);
  // Enum elements are stored as int32, so this field of a dynamic type yields the very object that
  // served public_dependency.
  EXPECT_EQ(RepeatedFieldAccessorFor(palette->field(0)), ints);
  EXPECT_NE(RepeatedFieldAccessorFor(palette->field(1)), ints);
}

TEST(RepeatedFieldAccessorDeathTest, ASingularFieldHasNoAccessor) {
  FileDescriptorProto file;
  EXPECT_DEATH(RepeatedFieldAccessorFor(FieldOf(file, "name")),
               "CHECK failed: field->is_repeated\\(\\): ");
}

TEST(RepeatedFieldAccessorTest, ScalarsThroughIndexIterators) {
  FileDescriptorProto file;
  const RepeatedFieldAccessor* accessor =
      RepeatedFieldAccessorFor(FieldOf(file, "public_dependency"));
  void* data = file.mutable_public_dependency();
  EXPECT_TRUE(accessor->IsEmpty(data));
  for (int32_t v : {5, 6, 7}) accessor->Add(data, &v);
  const int32_t nine = 9;
  // Values go in by address. Adding gives 5, 6, 7; setting index 1 gives 5, 9, 7; swapping 0 and 2
  // gives 7, 9, 5. The generated getters see this because both work on the same container.
  accessor->Set(data, 1, &nine);
  accessor->SwapElements(data, 0, 2);
  EXPECT_EQ(file.public_dependency_size(), 3);
  EXPECT_EQ(file.public_dependency(0), 7);
  EXPECT_EQ(file.public_dependency(1), 9);
  EXPECT_EQ(file.public_dependency(2), 5);

  std::vector<int32_t> seen;
  // An iterator has meaning only to the accessor that made it, so comparing, stepping and reading
  // all go back through accessor with the same data. Each step keeps the iterator that
  // AdvanceIterator returns.
  for (auto* it = accessor->BeginIterator(data);
       !accessor->EqualsIterator(data, it, accessor->EndIterator(data));
       it = accessor->AdvanceIterator(data, it)) {
    seen.push_back(*static_cast<const int32_t*>(accessor->GetIteratorValue(data, it, nullptr)));
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{7, 9, 5}));
  accessor->RemoveLast(data);
  EXPECT_EQ(accessor->Size(data), 2);
  accessor->Clear(data);
  EXPECT_TRUE(accessor->IsEmpty(data));
}

TEST(RepeatedFieldAccessorTest, StringsAndMessagesAreCopiedInAndReusedAfterRemoveLast) {
  Arena arena;
  FileDescriptorProto* file = Arena::CreateMessage<FileDescriptorProto>(&arena);
  const RepeatedFieldAccessor* strings = RepeatedFieldAccessorFor(FieldOf(*file, "dependency"));
  const std::string a = "a.proto";
  strings->Add(file->mutable_dependency(), &a);
  EXPECT_EQ(file->dependency(0), "a.proto");
  // A different address proves the string was copied, so a stays the caller's.
  EXPECT_NE(&file->dependency(0), &a);

  const RepeatedFieldAccessor* messages = RepeatedFieldAccessorFor(FieldOf(*file, "message_type"));
  void* data = file->mutable_message_type();
  DescriptorProto value;
  value.set_name("M");
  messages->Add(data, &value);  // made on the heap, owned by the arena's container
  ASSERT_EQ(file->message_type_size(), 1);
  EXPECT_EQ(file->message_type(0).name(), "M");
  EXPECT_NE(&file->message_type(0), &value);
  // Keeps the element's address to show below that RemoveLast clears the element and holds on to
  // it rather than freeing it: size drops to 0 while one cleared element remains.
  const Message* kept = static_cast<const Message*>(messages->Get(data, 0, nullptr));
  messages->RemoveLast(data);
  EXPECT_EQ(messages->Size(data), 0);
  EXPECT_EQ(AsMessages(data)->ClearedCount(), 1);
  // The cleared element is what the next add of the container hands out.
  EXPECT_EQ(file->add_message_type(), kept);
  EXPECT_FALSE(file->message_type(0).has_name());
  value.set_name("N");
  messages->Set(data, 0, &value);
  EXPECT_EQ(file->message_type(0).name(), "N");
}

TEST(RepeatedFieldAccessorTest, SwapAcrossArenasExchangesContents) {
  Arena arena;
  FileDescriptorProto* on_arena = Arena::CreateMessage<FileDescriptorProto>(&arena);
  FileDescriptorProto heap;
  on_arena->add_message_type()->set_name("A");
  heap.add_message_type()->set_name("B");
  heap.add_message_type()->set_name("C");
  const RepeatedFieldAccessor* messages = RepeatedFieldAccessorFor(FieldOf(heap, "message_type"));
  // One container has its elements on the arena and the other on the heap, so they can't simply
  // trade pointers. The names cross over, A to the heap and B and C to the arena, while the
  // elements checked still report their own container's arena.
  messages->Swap(on_arena->mutable_message_type(), messages, heap.mutable_message_type());
  ASSERT_EQ(on_arena->message_type_size(), 2);
  EXPECT_EQ(on_arena->message_type(1).name(), "C");
  EXPECT_EQ(on_arena->message_type(0).GetArena(), &arena);
  ASSERT_EQ(heap.message_type_size(), 1);
  EXPECT_EQ(heap.message_type(0).name(), "A");
  EXPECT_EQ(heap.message_type(0).GetArena(), nullptr);

  const RepeatedFieldAccessor* strings = RepeatedFieldAccessorFor(FieldOf(heap, "dependency"));
  heap.add_dependency("x");
  on_arena->add_dependency("y");
  on_arena->add_dependency("z");
  strings->Swap(heap.mutable_dependency(), strings, on_arena->mutable_dependency());
  EXPECT_EQ(heap.dependency_size(), 2);
  EXPECT_EQ(on_arena->dependency(0), "x");
}

TEST(RepeatedFieldAccessorDeathTest, SwapWithAnotherKindIsFatal) {
  FileDescriptorProto file;
  const RepeatedFieldAccessor* ints = RepeatedFieldAccessorFor(FieldOf(file, "public_dependency"));
  const RepeatedFieldAccessor* messages = RepeatedFieldAccessorFor(FieldOf(file, "message_type"));
  // Both containers are passed untyped, so the identity of the accessors is the check that the
  // element kinds agree; ints and messages are different objects and the call aborts.
  EXPECT_DEATH(ints->Swap(file.mutable_public_dependency(), messages, file.mutable_message_type()),
               "CHECK failed: this == other_mutator: ");
}

}  // namespace
}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
