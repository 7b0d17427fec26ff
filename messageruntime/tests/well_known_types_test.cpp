// The well-known types' generated classes against bytes worked out by hand from the wire format.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/any.h"
#include "messageruntime/arena.h"
#include "messageruntime/dynamic_message.h"
#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/tests/reflection_test_util.h"
#include "morrin/protobuf/any.pb.h"
#include "morrin/protobuf/api.pb.h"
#include "morrin/protobuf/duration.pb.h"
#include "morrin/protobuf/empty.pb.h"
#include "morrin/protobuf/field_mask.pb.h"
#include "morrin/protobuf/source_context.pb.h"
#include "morrin/protobuf/struct.pb.h"
#include "morrin/protobuf/timestamp.pb.h"
#include "morrin/protobuf/type.pb.h"
#include "morrin/protobuf/wrappers.pb.h"
#include "testing/recorders/RuntimeLogRecorder.h"

namespace morrin {
namespace protobuf {
namespace {

using testutil::Bytes;

// Ten 0xff-continued bytes: a negative number as a 64-bit varint, -1 when `last` is 0x01.
std::string NegativeVarint(int low = 0xff) {
  // Nine bytes carry seven bits each and the last one carries the 64th. The first byte holds the
  // lowest bits, so 0xfe in place of 0xff turns -1 into -2.
  std::string out(1, static_cast<char>(low));
  out.append(8, '\xff');
  out.push_back('\x01');
  return out;
}

// Adds to what the message already holds, whereas ParseFromString clears it first. Tests that need
// earlier contents to survive, or to be replaced by the input itself, go through here.
bool MergeBytes(const std::string& bytes, Message* message) {
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  return message->MergeFromCodedStream(&input);
}

// A failed write marks the test but still returns the string. The order of map entries is not
// fixed here, so Structs with several entries are compared through Deterministic instead.
std::string Serialized(const Message& message) {
  std::string out;
  EXPECT_TRUE(message.SerializeToString(&out));
  return out;
}

std::string Deterministic(const Message& message) {
  std::string out;
  {
    io::StringOutputStream stream(&out);
    io::CodedOutputStream output(&stream);
    output.SetSerializationDeterministic(true);
    // Stores the sizes that the next call relies on; its result is not needed.
    message.ByteSizeLong();
    message.SerializeWithCachedSizes(&output);
  }
  return out;
}

// Runs the same checks for both time types, which share one layout: seconds in field 1 and nanos
// in field 2. The expected bytes therefore hold for either, and T needs just these accessors and
// the usual message interface.
template <typename T>
void CheckSecondsAndNanos() {
  T zero;
  EXPECT_EQ(Serialized(zero), "");
  T negative;
  negative.set_seconds(-1);
  EXPECT_EQ(Serialized(negative), "\x08" + NegativeVarint());
  EXPECT_EQ(negative.ByteSizeLong(), 11u);
  T nanos;
  nanos.set_nanos(-1);
  // The int32 is sign-extended to 64 bits before writing, so a negative nanos takes ten bytes,
  // like the int64 above.
  EXPECT_EQ(Serialized(nanos), "\x10" + NegativeVarint());

  // A ten-byte negative varint keeps its low 32 bits.
  T parsed;
  ASSERT_TRUE(parsed.ParseFromString("\x10" + NegativeVarint(0xfe)));
  EXPECT_EQ(parsed.nanos(), -2);

  // Field 3 is kept but neither counted nor written.
  T unknown;
  ASSERT_TRUE(unknown.ParseFromString(Bytes({0x08, 0x05, 0x18, 0x07})));
  EXPECT_EQ(unknown.seconds(), 5);
  EXPECT_EQ(unknown.unknown_fields().field_count(), 1);
  EXPECT_EQ(unknown.ByteSizeLong(), 2u);
  EXPECT_EQ(Serialized(unknown), Bytes({0x08, 0x05}));
  // Reflection reports no unknown fields for the very message whose own accessor has just reported
  // one. Code that copies or prints through reflection will not see the record.
  EXPECT_EQ(unknown.GetReflection()->GetUnknownFields(unknown).field_count(), 0);

  // A zero in the source never overwrites.
  T target;
  target.set_nanos(7);
  T source;
  source.set_seconds(5);
  target.MergeFrom(source);
  EXPECT_EQ(target.seconds(), 5);
  // Without presence, a zero nanos in the source cannot be told from one never set, so the merge
  // leaves the 7 alone.
  EXPECT_EQ(target.nanos(), 7);

  // Out-of-range values are neither checked nor changed.
  T odd;
  odd.set_seconds(-400000000000);
  odd.set_nanos(1000000000);
  T back;
  ASSERT_TRUE(back.ParseFromString(Serialized(odd)));
  EXPECT_EQ(back.seconds(), -400000000000);
  EXPECT_EQ(back.nanos(), 1000000000);

  // An empty input changes nothing.
  ASSERT_TRUE(MergeBytes("", &back));
  EXPECT_EQ(back.nanos(), 1000000000);
}

TEST(WellKnownTypes, DurationAndTimestamp) {
  CheckSecondsAndNanos<Duration>();
  CheckSecondsAndNanos<Timestamp>();
  // Both are built on the arena itself.
  Arena arena;
  // The arena owns what New returns, so the messages must not be deleted here. A non-null GetArena
  // distinguishes these types from Api, which is checked at the end of the last test.
  Message* duration = Duration::default_instance().New(&arena);
  Message* timestamp = Timestamp::default_instance().New(&arena);
  EXPECT_EQ(duration->GetArena(), &arena);
  EXPECT_EQ(timestamp->GetArena(), &arena);
}

TEST(WellKnownTypes, Any) {
  Any empty;
  EXPECT_EQ(Serialized(empty), "");

  Any bad;
  bad.set_type_url(std::string("type.morrin.example/\xff", 21));
  {
    testsupport::RuntimeLogRecorder log;
    // Writing invalid UTF-8 succeeds and changes nothing; the only sign is a log record that names
    // the field. 0x15 is the length 21: twenty characters up to the slash and the bad byte.
    EXPECT_EQ(Serialized(bad), "\x0a\x15" + bad.type_url());
    ASSERT_FALSE(log.records().empty());
    EXPECT_NE(log.records()[0].text.find("morrin.protobuf.Any.type_url"), std::string::npos);
  }
  {
    testsupport::RuntimeLogRecorder log;
    Any back;
    // Reading is stricter than writing: the same bytes are refused here.
    EXPECT_FALSE(back.ParseFromString(Serialized(bad)));
    EXPECT_EQ(back.type_url(), bad.type_url());  // what was read stays
  }

  // type_url sent as a varint goes to the unknown fields.
  Any wrong;
  ASSERT_TRUE(wrong.ParseFromString(Bytes({0x08, 0x01})));
  EXPECT_EQ(wrong.type_url(), "");
  EXPECT_EQ(wrong.unknown_fields().field_count(), 1);
  EXPECT_EQ(Serialized(wrong), "");

  const FieldDescriptor* url = nullptr;
  const FieldDescriptor* value = nullptr;
  // Even an Any with nothing set gives its field descriptors, as they come from the type and not
  // from the contents.
  EXPECT_TRUE(internal::GetAnyFieldDescriptors(empty, &url, &value));
  EXPECT_EQ(url->name(), "type_url");
  EXPECT_EQ(value->name(), "value");
  Any copy;
  copy.set_value("v");
  // Copying clears the target before merging, so without a check for the same object the value
  // would be gone.
  copy.CopyFrom(copy);
  EXPECT_EQ(copy.value(), "v");
}

// Types whose names are Any's with something added or taken away, built with the right fields.
TEST(WellKnownTypes, AnyFieldDescriptorsWantTheExactName) {
  DescriptorPool pool;
  FileDescriptorProto file = testutil::MakeFile("near_any.proto", "morrin.protobuf");
  // One name is a character longer than Any and the other a character shorter, which catches a
  // comparison that tests only a prefix. The fields match Any's, so the name alone can cause the
  // refusal.
  for (const char* name : {"Anyx", "An"}) {
    DescriptorProto* type = testutil::AddMessage(&file, name);
    testutil::AddField(type, "type_url", 1, FieldDescriptorProto::TYPE_STRING);
    testutil::AddField(type, "value", 2, FieldDescriptorProto::TYPE_BYTES);
  }
  ASSERT_NE(pool.BuildFile(file), nullptr);
  // Declared after the pool and so destroyed before it, because the prototypes refer to the pool's
  // descriptors.
  DynamicMessageFactory factory;
  for (const char* name : {"morrin.protobuf.Anyx", "morrin.protobuf.An"}) {
    const Message* prototype = factory.GetPrototype(pool.FindMessageTypeByName(name));
    const FieldDescriptor* url = nullptr;
    const FieldDescriptor* value = nullptr;
    EXPECT_FALSE(internal::GetAnyFieldDescriptors(*prototype, &url, &value)) << name;
    EXPECT_EQ(url, nullptr) << name;
  }
}

// A dynamic message of Any's own descriptor is another class of the same type.
TEST(WellKnownTypes, MergeFromADynamicMessageGoesThroughReflection) {
  DynamicMessageFactory factory;
  std::unique_ptr<Message> dynamic(
      factory.GetPrototype(Any::default_instance().GetDescriptor())->New());
  ASSERT_TRUE(dynamic->ParseFromString(Bytes({0x0a, 0x01, 'u', 0x12, 0x01, 'v'})));
  Any any;
  any.MergeFrom(*dynamic);
  EXPECT_EQ(any.type_url(), "u");
  EXPECT_EQ(any.value(), "v");
  Any copy;
  copy.set_value("old");
  // CopyFrom, too, has to accept a source of another class with the same descriptor.
  copy.CopyFrom(*dynamic);
  EXPECT_EQ(copy.value(), "v");
}

TEST(WellKnownTypes, Wrappers) {
  DoubleValue negative_zero;
  negative_zero.set_value(-0.0);
  // -0.0 compares equal to zero, so the field counts as unset and the sign is lost on the wire.
  EXPECT_EQ(Serialized(negative_zero), "");
  DoubleValue double_nan;
  double_nan.set_value(std::numeric_limits<double>::quiet_NaN());
  // NaN is unequal to zero and is therefore written: one tag byte and eight bytes of value. The
  // float below takes one and four.
  EXPECT_EQ(Serialized(double_nan).size(), 9u);
  EXPECT_EQ(Serialized(double_nan)[0], '\x09');
  FloatValue float_nan;
  float_nan.set_value(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(Serialized(float_nan).size(), 5u);
  FloatValue float_zero;
  float_zero.set_value(-0.0f);
  EXPECT_EQ(Serialized(float_zero), "");
  Int32Value int32;
  int32.set_value(-1);
  EXPECT_EQ(Serialized(int32), "\x08" + NegativeVarint());
  UInt32Value uint32;
  uint32.set_value(4294967295u);
  // The largest uint32 needs five bytes, four with seven bits each and 0x0f for the last four.
  EXPECT_EQ(Serialized(uint32), Bytes({0x08, 0xff, 0xff, 0xff, 0xff, 0x0f}));
  Int64Value int64;
  int64.set_value(1);
  EXPECT_EQ(Serialized(int64), Bytes({0x08, 0x01}));
  UInt64Value uint64;
  uint64.set_value(300);
  // 300 is 0x2c + 2 * 128; the first byte has its continuation bit set and so becomes 0xac.
  EXPECT_EQ(Serialized(uint64), Bytes({0x08, 0xac, 0x02}));

  BoolValue boolean;
  ASSERT_TRUE(boolean.ParseFromString(Bytes({0x08, 0x02})));
  EXPECT_TRUE(boolean.value());
  // A varint other than 0 reads as true, but the 2 is not remembered: the output is 1.
  EXPECT_EQ(Serialized(boolean), Bytes({0x08, 0x01}));

  StringValue text;
  EXPECT_FALSE(text.ParseFromString(Bytes({0x0a, 0x01, 0xff})));
  BytesValue bytes;
  // The input a StringValue has just refused is accepted, since bytes are not checked for UTF-8.
  ASSERT_TRUE(bytes.ParseFromString(Bytes({0x0a, 0x01, 0xff})));
  EXPECT_EQ(Serialized(bytes), Bytes({0x0a, 0x01, 0xff}));

  FieldMask mask;
  mask.add_paths("a.b");
  mask.add_paths("a.b");
  FieldMask copy = mask;
  mask.MergeFrom(copy);
  // Merging appends without removing duplicates: two paths and the same two again.
  ASSERT_EQ(mask.paths_size(), 4);
  EXPECT_EQ(mask.paths(3), "a.b");
  // Into itself, also where a removed element's storage is reused: each path once more.
  FieldMask self;
  for (const char* path : {"x", "y", "z"}) self.add_paths(path);
  self.mutable_paths()->RemoveLast();
  // Source and target are one list, so the number of paths to copy has to be fixed before the
  // first is appended; otherwise the loop would chase its own growth.
  self.MergeFrom(self);
  EXPECT_EQ(std::vector<std::string>(self.paths().begin(), self.paths().end()),
            (std::vector<std::string>{"x", "y", "x", "y"}));
  // The cast selects the overload taking a Message, which must handle self-merging as well; four
  // paths become eight.
  self.MergeFrom(static_cast<const Message&>(self));
  EXPECT_EQ(self.paths_size(), 8);
  EXPECT_EQ(self.paths(7), "y");
  FieldMask empty_path;
  empty_path.add_paths("");
  EXPECT_EQ(Serialized(empty_path), Bytes({0x0a, 0x00}));

  // Empty takes any valid message and writes nothing.
  Empty empty;
  ASSERT_TRUE(empty.ParseFromString(Bytes({0x08, 0x01, 0x12, 0x01, 'x', 0x1d, 1, 2, 3, 4})));
  EXPECT_EQ(Serialized(empty), "");
  EXPECT_EQ(empty.ByteSizeLong(), 0u);
}

TEST(WellKnownTypes, ValueKinds) {
  Value zero;
  zero.set_number_value(0.0);
  // A oneof member is present because its case is set, not because it differs from zero. So 0.0 is
  // written here, unlike in DoubleValue, and the null, the empty string and the empty list below
  // are written too.
  EXPECT_EQ(Serialized(zero), Bytes({0x11, 0, 0, 0, 0, 0, 0, 0, 0}));
  Value none;
  EXPECT_EQ(Serialized(none), "");
  Value null_value;
  null_value.set_null_value(NULL_VALUE);
  EXPECT_EQ(Serialized(null_value), Bytes({0x08, 0x00}));
  Value empty_string;
  empty_string.set_string_value("");
  EXPECT_EQ(Serialized(empty_string), Bytes({0x1a, 0x00}));
  Value empty_list;
  empty_list.mutable_list_value();
  EXPECT_EQ(Serialized(empty_list), Bytes({0x32, 0x00}));

  Value last;
  ASSERT_TRUE(last.ParseFromString(Bytes({0x08, 0x05, 0x20, 0x01})));
  // Two members of the oneof arrive in one input, null_value and then bool_value. The later one
  // wins and removes the earlier.
  EXPECT_EQ(last.kind_case(), Value::kBoolValue);
  EXPECT_TRUE(last.bool_value());
  EXPECT_FALSE(last.has_null_value());

  Value open;
  ASSERT_TRUE(open.ParseFromString("\x08" + NegativeVarint()));
  // The enum is open: a number with no name is stored and written back instead of going to the
  // unknown fields.
  EXPECT_EQ(open.null_value(), -1);
  EXPECT_EQ(Serialized(open), "\x08" + NegativeVarint());

  // A cut-off double leaves no member.
  Value cut;
  cut.set_bool_value(true);
  // Merging keeps the bool up to the moment the new member begins. Starting to read the double
  // drops the old member, and the failure then leaves neither.
  EXPECT_FALSE(MergeBytes(Bytes({0x11, 0x00, 0x00}), &cut));
  EXPECT_EQ(cut.kind_case(), Value::KIND_NOT_SET);

  // Reflection reads an unset member from the record beside the default instance.
  const Reflection* reflection = none.GetReflection();
  const Descriptor* type = none.GetDescriptor();
  EXPECT_EQ(reflection->GetString(last, type->FindFieldByName("string_value")), "");
  EXPECT_EQ(reflection->GetDouble(last, type->FindFieldByName("number_value")), 0.0);
  // Comparing addresses shows that reading an unset submessage returns the shared default instance
  // and creates nothing, so the read leaves the oneof case as it was.
  EXPECT_EQ(&reflection->GetMessage(last, type->FindFieldByName("struct_value")),
            &Struct::default_instance());
  EXPECT_EQ(&reflection->GetMessage(last, type->FindFieldByName("list_value")),
            &ListValue::default_instance());
  EXPECT_TRUE(reflection->GetBool(last, type->FindFieldByName("bool_value")));
  // Setting through reflection switches the oneof as the generated setter does, so the bool goes
  // away.
  reflection->SetString(&last, type->FindFieldByName("string_value"), "r");
  EXPECT_EQ(last.string_value(), "r");
  EXPECT_FALSE(last.has_bool_value());

  Value a;
  a.mutable_struct_value()->mutable_fields()->operator[]("k").set_number_value(1);
  Value b;
  b.set_string_value("s");
  a.Swap(&b);
  EXPECT_EQ(a.string_value(), "s");
  EXPECT_EQ(b.struct_value().fields().find("k")->second.number_value(), 1);
  Arena arena;
  Value* on_arena = Arena::CreateMessage<Value>(&arena);
  on_arena->set_string_value("arena");
  // The two sides have different owners, an arena and the heap. Swapping bare pointers would leave
  // each message holding memory with the other's lifetime, so the contents have to cross over
  // while each side keeps its owner.
  on_arena->Swap(&b);
  EXPECT_EQ(on_arena->struct_value().fields().size(), 1u);
  EXPECT_EQ(b.string_value(), "arena");
}

// Builds one map entry of Struct.fields: key in field 1, value in field 2, then the outer tag and
// length. Each length is a single byte, so key, value and body must stay below 128 bytes. For "k"
// and a nine-byte value the body is 14 bytes and the entry starts 0a 0e.
std::string Entry(const std::string& key, const std::string& value) {
  std::string body = "\x0a" + std::string(1, static_cast<char>(key.size())) + key + "\x12" +
                     std::string(1, static_cast<char>(value.size())) + value;
  return "\x0a" + std::string(1, static_cast<char>(body.size())) + body;
}

TEST(WellKnownTypes, StructMap) {
  const std::string one = Bytes({0x11, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f});  // number_value 1.0
  Struct repeated;
  ASSERT_TRUE(repeated.ParseFromString(Entry("k", one) + Entry("k", "")));
  ASSERT_EQ(repeated.fields().size(), 1u);
  // The second entry replaces the first as a whole. Its empty value leaves no kind, where merging
  // would have kept the 1.0.
  EXPECT_EQ(repeated.fields().find("k")->second.kind_case(), Value::KIND_NOT_SET);

  // Value before key, and an unknown field inside the entry, give the plain form's map.
  Struct plain;
  ASSERT_TRUE(plain.ParseFromString(Entry("k", one)));
  std::string reversed_body = "\x12\x09" + one + "\x0a\x01k";
  std::string unknown_body = "\x0a\x01k\x18\x07\x12\x09" + one;
  std::string unknown_after_value = "\x0a\x01k\x12\x09" + one + "\x18\x07";
  for (const std::string& body : {reversed_body, unknown_body, unknown_after_value}) {
    Struct parsed;
    ASSERT_TRUE(
        parsed.ParseFromString("\x0a" + std::string(1, static_cast<char>(body.size())) + body));
    // Equal bytes also show that the extra field 3 inside an entry leaves no trace in the output.
    EXPECT_EQ(Deterministic(parsed), Deterministic(plain));
  }

  // A new key whose value fails to parse is taken out again.
  Struct failed;
  EXPECT_FALSE(failed.ParseFromString(Entry("k", one) + Entry("z", Bytes({0x11, 0x00}))));
  // Otherwise a caller looking at the message after the failure would find a key with a half-read
  // value. The entry completed before it stays.
  EXPECT_EQ(failed.fields().count("z"), 0u);
  EXPECT_EQ(failed.fields().count("k"), 1u);

  // An invalid UTF-8 key fails the parse but stays in the map.
  {
    testsupport::RuntimeLogRecorder log;
    Struct bad;
    EXPECT_FALSE(bad.ParseFromString(Entry("\xff", one)));
    // Unlike the unreadable value above, a bad key is noticed on an entry that is already
    // complete, so the entry remains although the parse reports failure.
    EXPECT_EQ(bad.fields().count("\xff"), 1u);
    ASSERT_FALSE(log.records().empty());
    EXPECT_NE(log.records()[0].text.find("morrin.protobuf.Struct.FieldsEntry.key"),
              std::string::npos);
  }

  Struct ordered;
  for (const char* key : {"b", "\x80", "a", "ab"}) (*ordered.mutable_fields())[key];
  // Keys sort as unsigned bytes: \x80 comes last, while with signed characters it would be
  // negative and come first. A prefix such as "a" goes before "ab".
  EXPECT_EQ(Deterministic(ordered),
            Entry("a", "") + Entry("ab", "") + Entry("b", "") + Entry("\x80", ""));

  Struct empty_key;
  (*empty_key.mutable_fields())[""].set_bool_value(false);
  // Inside an entry the key is written even when empty, as 0a 00.
  EXPECT_EQ(Serialized(empty_key), Entry("", Bytes({0x20, 0x00})));
  Struct back;
  ASSERT_TRUE(back.ParseFromString(Serialized(empty_key)));
  EXPECT_EQ(back.fields().find("")->second.kind_case(), Value::kBoolValue);

  // The source's value replaces the target's, unmerged.
  Struct target;
  (*target.mutable_fields())["k"].mutable_list_value()->add_values()->set_bool_value(true);
  Struct source;
  (*(*source.mutable_fields())["k"].mutable_struct_value()->mutable_fields())["x"];
  target.MergeFrom(source);
  // The target held a list and the source a struct under the same key, so any remains of the list
  // would show in the kind.
  EXPECT_EQ(target.fields().find("k")->second.kind_case(), Value::kStructValue);
  EXPECT_EQ(target.fields().find("k")->second.struct_value().fields().count("x"), 1u);

  // The map and its reflected repeated view stay in step.
  const FieldDescriptor* fields =
      Struct::default_instance().GetDescriptor()->FindFieldByName("fields");
  EXPECT_EQ(target.GetReflection()->FieldSize(target, fields), 1);
  Message* entry = target.GetReflection()->AddMessage(&target, fields);
  // The key is set after the entry was added, through the pointer that AddMessage returned. The
  // next read of the map therefore has to pick up a change made in the repeated view.
  entry->GetReflection()->SetString(entry, entry->GetDescriptor()->FindFieldByName("key"), "z");
  EXPECT_EQ(target.fields().size(), 2u);
  EXPECT_EQ(target.fields().count("z"), 1u);
}

TEST(WellKnownTypes, TypeAndApi) {
  Field field;
  ASSERT_TRUE(field.ParseFromString("\x08\x63\x10" + NegativeVarint()));
  // 99 and -1 survive as raw numbers in both enum fields, and the write below returns the same
  // bytes.
  EXPECT_EQ(field.kind(), 99);
  EXPECT_EQ(field.cardinality(), -1);
  EXPECT_EQ(Serialized(field), "\x08\x63\x10" + NegativeVarint());
  Field packed;
  ASSERT_TRUE(packed.ParseFromString(Bytes({0x40, 0x07, 0x28, 0x01})));  // 5 is not a field
  EXPECT_TRUE(packed.packed());
  EXPECT_EQ(packed.unknown_fields().field_count(), 1);

  Type type;
  type.add_oneofs("");
  EXPECT_EQ(Serialized(type), Bytes({0x1a, 0x00}));
  Type bad_oneof;
  // 0xc0 occurs in no valid UTF-8 text, so the check covers elements of a repeated string as well.
  EXPECT_FALSE(bad_oneof.ParseFromString(Bytes({0x1a, 0x01, 0xc0})));

  Method method;
  EXPECT_EQ(Serialized(method), "");
  method.set_request_streaming(true);
  EXPECT_EQ(Serialized(method), Bytes({0x18, 0x01}));

  // The SourceContext of a Type on an arena stays in the arena's memory until the reset, also
  // after Clear: the sanitizer build finds a double free or a leak of its long name otherwise.
  Arena arena;
  uint64_t before = arena.SpaceUsed();
  Type* on_arena = Arena::CreateMessage<Type>(&arena);
  // 64 characters are too many for the usual in-object string buffer, so the text has its own heap
  // block that somebody must free.
  const std::string long_name(64, 'n');
  on_arena->mutable_source_context()->set_file_name(long_name);
  EXPECT_GT(arena.SpaceUsed() - before, sizeof(Type) + sizeof(SourceContext) - 1);
  on_arena->Clear();
  EXPECT_FALSE(on_arena->has_source_context());
  Type merged_from;
  merged_from.mutable_source_context()->set_file_name(long_name);
  // Merging after Clear has to bring the submessage back with a copy of the name, since the source
  // lives on the heap and has a lifetime of its own.
  on_arena->MergeFrom(merged_from);
  EXPECT_EQ(on_arena->source_context().file_name(), long_name);
  on_arena->add_options()->mutable_value()->set_type_url(long_name);
  // Ends the life of on_arena and all it holds; the pointer must not be used after it.
  arena.Reset();

  // An Api made with an arena lives on the heap, owned by the arena.
  Arena api_arena;
  Api* api = static_cast<Api*>(Api::default_instance().New(&api_arena));
  // A null arena does not mean that the caller owns the message: the arena passed to New deletes
  // it, so the test must not. Its parts are on the heap too, as the option below shows.
  EXPECT_EQ(api->GetArena(), nullptr);
  api->add_options()->set_name(long_name);
  EXPECT_EQ(api->options(0).GetArena(), nullptr);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
