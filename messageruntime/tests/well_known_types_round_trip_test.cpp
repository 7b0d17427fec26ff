// Every well-known type with every field set goes through its generated code, reflection, the
// text format and a dynamic message of its own descriptor and comes back the same; hostile bytes
// fail cleanly.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/dynamic_message.h"
#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/tests/reflection_test_util.h"
#include "messageruntime/text_format.h"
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

// ByteSizeLong has to run first, because SerializeWithCachedSizes writes nested lengths from the
// sizes it stored. Deterministic mode fixes the order of map entries; without it two equal Structs
// could give different bytes and the comparisons below would mean nothing. The block closes both
// streams before the string is returned.
std::string Deterministic(const Message& message) {
  std::string out;
  {
    io::StringOutputStream stream(&out);
    io::CodedOutputStream output(&stream);
    output.SetSerializationDeterministic(true);
    message.ByteSizeLong();
    message.SerializeWithCachedSizes(&output);
  }
  return out;
}

// Fills both fields of an Option, including its nested Any. The bytes 08 05 are field 1 as varint
// 5, which is a Duration of five seconds, so the payload agrees with its type URL.
void FillOption(Option* option, const std::string& name) {
  option->set_name(name);
  option->mutable_value()->set_type_url("type.morrin.example/morrin.protobuf.Duration");
  option->mutable_value()->set_value(std::string("\x08\x05", 2));
}

// Builds new messages on each call, owned by the returned vector, so a test may use them without
// affecting another. Types with no entry of their own, such as Field, Option, Method and Mixin,
// are reached as parts of Type, Enum and Api. A newly added type belongs here to be run through
// both tests that loop over the samples.
std::vector<std::unique_ptr<Message>> Samples() {
  std::vector<std::unique_ptr<Message>> out;
  // Takes ownership of the raw pointer; each message is filled through that pointer first and
  // handed over last.
  auto add = [&out](Message* message) { out.emplace_back(message); };

  auto* duration = new Duration;
  duration->set_seconds(-3);
  duration->set_nanos(-500);
  add(duration);
  auto* timestamp = new Timestamp;
  timestamp->set_seconds(1700000000);
  timestamp->set_nanos(999999999);
  add(timestamp);
  auto* any = new Any;
  any->set_type_url("type.fenwel.example/morrin.protobuf.Empty");
  // The explicit length is needed because the literal starts with a NUL. These bytes are no valid
  // message, since tag 0 is not allowed, so the Any has to travel as plain bytes without its
  // payload being interpreted.
  any->set_value(std::string("\x00\xff", 2));
  add(any);
  add(new Empty);
  auto* mask = new FieldMask;
  mask->add_paths("a.b");
  // An empty element in the middle shows whether a path drops it: a repeated field keeps empty
  // strings, while a singular one without presence is not written when empty.
  mask->add_paths("");
  mask->add_paths("c");
  add(mask);
  auto* context = new SourceContext;
  context->set_file_name("dir/file.proto");
  add(context);

  auto* wrapped_double = new DoubleValue;
  // -2.5 here and 0.25 below have exact binary forms, so printing and reading them as decimal text
  // loses nothing.
  wrapped_double->set_value(-2.5);
  add(wrapped_double);
  auto* wrapped_float = new FloatValue;
  wrapped_float->set_value(0.25f);
  add(wrapped_float);
  auto* wrapped_int64 = new Int64Value;
  // Needs more than 32 bits, so a cut to int32 on any path changes the value.
  wrapped_int64->set_value(-9000000000);
  add(wrapped_int64);
  auto* wrapped_uint64 = new UInt64Value;
  // Lies above the int64 maximum of about 9.22e18, and 4000000000 below lies above the int32
  // maximum, so treating either as signed would show.
  wrapped_uint64->set_value(18000000000000000000u);
  add(wrapped_uint64);
  auto* wrapped_int32 = new Int32Value;
  wrapped_int32->set_value(-7);
  add(wrapped_int32);
  auto* wrapped_uint32 = new UInt32Value;
  wrapped_uint32->set_value(4000000000u);
  add(wrapped_uint32);
  auto* wrapped_bool = new BoolValue;
  wrapped_bool->set_value(true);
  add(wrapped_bool);
  auto* wrapped_string = new StringValue;
  wrapped_string->set_value("h\xc3\xa9");
  add(wrapped_string);
  auto* wrapped_bytes = new BytesValue;
  wrapped_bytes->set_value(std::string("\x00\x80\xff", 3));
  // Bytes that are not valid UTF-8, with a leading NUL; a bytes field must carry them unchanged
  // where a string field would refuse them.
  add(wrapped_bytes);

  auto* structure = new Struct;
  auto& fields = *structure->mutable_fields();
  fields["null"].set_null_value(NULL_VALUE);
  fields["number"].set_number_value(1.5);
  fields["string"].set_string_value("s");
  // Members of a oneof have presence, so false is written here, although a plain bool field would
  // leave it out.
  fields["bool"].set_bool_value(false);
  (*fields["struct"].mutable_struct_value()->mutable_fields())["inner"].set_number_value(-0.0);
  ListValue* list = fields["list"].mutable_list_value();
  list->add_values()->set_string_value("x");
  // An element with no kind set, written as a zero-length Value; it has to keep its place between
  // its neighbours.
  list->add_values();
  list->add_values()->mutable_list_value();
  // The subscript alone inserts the entry: an empty key with a Value that has no kind.
  fields[""];
  add(structure);
  auto* value = new Value;
  value->mutable_list_value()->add_values()->set_bool_value(true);
  add(value);
  auto* list_value = new ListValue;
  list_value->add_values()->set_number_value(2);
  list_value->add_values()->mutable_struct_value();
  add(list_value);

  auto* type = new Type;
  type->set_name("pkg.T");
  Field* field = type->add_fields();
  field->set_kind(Field::TYPE_MESSAGE);
  field->set_cardinality(Field::CARDINALITY_REPEATED);
  field->set_number(4);
  field->set_name("f");
  field->set_type_url("type.morrin.example/pkg.U");
  field->set_oneof_index(1);
  field->set_packed(true);
  FillOption(field->add_options(), "deprecated");
  field->set_json_name("fJson");
  field->set_default_value("7");
  type->add_oneofs("choice");
  type->add_oneofs("");
  FillOption(type->add_options(), "map_entry");
  type->mutable_source_context()->set_file_name("t.proto");
  type->set_syntax(SYNTAX_PROTO3);
  add(type);
  auto* enumeration = new Enum;
  enumeration->set_name("pkg.E");
  EnumValue* enum_value = enumeration->add_enumvalue();
  enum_value->set_name("E_ONE");
  // A negative enum number is sign-extended to a ten-byte varint and must come back as -1.
  enum_value->set_number(-1);
  FillOption(enum_value->add_options(), "deprecated");
  FillOption(enumeration->add_options(), "allow_alias");
  enumeration->mutable_source_context()->set_file_name("e.proto");
  enumeration->set_syntax(SYNTAX_PROTO2);
  add(enumeration);

  auto* api = new Api;
  api->set_name("pkg.Service");
  Method* method = api->add_methods();
  method->set_name("Call");
  method->set_request_type_url("type.morrin.example/pkg.Request");
  method->set_request_streaming(true);
  method->set_response_type_url("type.morrin.example/pkg.Response");
  method->set_response_streaming(true);
  FillOption(method->add_options(), "idempotency_level");
  method->set_syntax(SYNTAX_PROTO3);
  FillOption(api->add_options(), "deprecated");
  api->set_version("v2");
  api->mutable_source_context()->set_file_name("api.proto");
  Mixin* mixin = api->add_mixins();
  mixin->set_name("pkg.Other");
  mixin->set_root("other");
  api->set_syntax(SYNTAX_PROTO3);
  add(api);
  return out;
}

// Bytes are the common yardstick: each path ends in a deterministic serialization or a reflection
// one, compared with the sample's own. Generic calls such as New and GetDescriptor let one loop
// body serve all the types.
TEST(WellKnownTypesRoundTrip, EveryTypeThroughEveryPath) {
  std::vector<std::unique_ptr<Message>> samples = Samples();
  std::vector<std::string> seen;
  for (const auto& sample : samples) {
    const std::string name = sample->GetDescriptor()->full_name();
    SCOPED_TRACE(name);
    // Collects the name of the defining file, not of the type, for the coverage check after the
    // loop.
    seen.push_back(sample->GetDescriptor()->file()->name());
    const std::string bytes = Deterministic(*sample);

    // Generated code, and the wire format over the generated reflection tables.
    std::unique_ptr<Message> parsed(sample->New());
    ASSERT_TRUE(parsed->ParseFromString(bytes));
    EXPECT_EQ(Deterministic(*parsed), bytes);
    // Writer and parser are tested apart: reflection writes the generated object here, and just
    // below it fills an empty one from the generated code's bytes.
    EXPECT_EQ(testutil::SerializeByReflection(*sample, true), bytes);
    std::unique_ptr<Message> by_reflection(sample->New());
    ASSERT_TRUE(testutil::ParseByReflection(bytes, by_reflection.get()));
    EXPECT_EQ(Deterministic(*by_reflection), bytes);

    // A dynamic message of the same descriptor, both ways.
    DynamicMessageFactory factory;
    // The prototype belongs to the factory. Declared first, the factory is destroyed last, after
    // the dynamic message made from it.
    std::unique_ptr<Message> dynamic(factory.GetPrototype(sample->GetDescriptor())->New());
    ASSERT_TRUE(dynamic->ParseFromString(bytes));
    EXPECT_EQ(testutil::SerializeByReflection(*dynamic, true), bytes);
    std::unique_ptr<Message> merged(sample->New());
    // Source and target share a descriptor but not a C++ class, so the merge cannot simply cast
    // its source to the generated type.
    merged->MergeFrom(*dynamic);
    EXPECT_EQ(Deterministic(*merged), bytes);

    // The text format, plain and on one line.
    for (bool single_line : {false, true}) {
      TextFormat::Printer printer;
      printer.SetSingleLineMode(single_line);
      std::string text;
      ASSERT_TRUE(printer.PrintToString(*sample, &text));
      std::unique_ptr<Message> from_text(sample->New());
      ASSERT_TRUE(TextFormat::ParseFromString(text, from_text.get())) << text;
      // Comparing bytes is stricter than comparing numbers: the Struct sample holds -0.0, which
      // equals 0.0 but differs in its sign bit, so the text has to keep the minus.
      EXPECT_EQ(Deterministic(*from_text), bytes) << text;
    }

    // Copies and clears.
    std::unique_ptr<Message> copy(sample->New());
    copy->CopyFrom(*sample);
    EXPECT_EQ(Deterministic(*copy), bytes);
    copy->Clear();
    // A cleared message must measure zero as well as write nothing; a leftover oneof case or
    // submessage would still take bytes.
    EXPECT_EQ(copy->ByteSizeLong(), 0u);
    EXPECT_EQ(Deterministic(*copy), "");
  }
  // All ten files.
  std::sort(seen.begin(), seen.end());
  // std::unique drops only neighbouring duplicates, hence the sort. The nine wrapper samples, for
  // example, shrink to the single name of their file.
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.size(), 10u);
}

TEST(WellKnownTypesRoundTrip, ExpandedAnyInText) {
  Any any;
  const std::string text = "[type.morrin.example/morrin.protobuf.Duration] { seconds: 5 nanos: 1 }";
  ASSERT_TRUE(TextFormat::ParseFromString(text, &any));
  EXPECT_EQ(any.type_url(), "type.morrin.example/morrin.protobuf.Duration");
  // The parser turned the bracketed body into the payload of the named type: 08 05 is seconds 5
  // and 10 01 is nanos 1.
  EXPECT_EQ(any.value(), testutil::Bytes({0x08, 0x05, 0x10, 0x01}));
  TextFormat::Printer printer;
  printer.SetExpandAny(true);
  printer.SetSingleLineMode(true);
  std::string printed;
  ASSERT_TRUE(printer.PrintToString(any, &printed));
  // In single-line mode a space follows the closing brace too, so the expected text ends in one.
  EXPECT_EQ(printed, "[type.morrin.example/morrin.protobuf.Duration] { seconds: 5 nanos: 1 } ");

  Struct structure;
  ASSERT_TRUE(TextFormat::ParseFromString(
      "fields { key: \"b\" value { bool_value: true } } fields { key: \"a\" value { } }",
      &structure));
  std::string struct_text;
  ASSERT_TRUE(TextFormat::PrintToString(structure, &struct_text));
  // The entries were read as b, then a, and are printed in key order. The value of "a" has no kind
  // but still appears as an empty block.
  EXPECT_EQ(struct_text,
            "fields {\n  key: \"a\"\n  value {\n  }\n}\n"
            "fields {\n  key: \"b\"\n  value {\n    bool_value: true\n  }\n}\n");
}

// Value inside ListValue inside Value, `depth` times: "\x32" and the length, then "\x0a" and
// the length of the next Value.
std::string NestedValues(int depth) {
  // Starts from an empty Value and wraps it from the inside out. Depth 1 gives 32 02 0a 00: a list
  // of two bytes holding one Value of length zero.
  std::string inner;
  for (int i = 0; i < depth; ++i) {
    std::string element;
    io::StringOutputStream stream(&element);
    {
      // The block ends the coded stream before the size of the element is taken below; until then
      // the string may not have its final length.
      io::CodedOutputStream out(&stream);
      out.WriteVarint32(0x0a);
      out.WriteVarint32(static_cast<uint32_t>(inner.size()));
      out.WriteString(inner);
    }
    std::string value;
    io::StringOutputStream value_stream(&value);
    {
      io::CodedOutputStream out(&value_stream);
      out.WriteVarint32(0x32);
      out.WriteVarint32(static_cast<uint32_t>(element.size()));
      out.WriteString(element);
    }
    inner = value;
  }
  return inner;
}

TEST(WellKnownTypesHostileInput, TruncatedRandomMutatedAndDeep) {
  testsupport::RuntimeLogRecorder quiet;  // invalid UTF-8 is reported on the way
  std::vector<std::unique_ptr<Message>> samples = Samples();
  // With a fixed seed the generator yields the same number sequence in each run, so a failing
  // input can be produced again.
  std::mt19937 random(39);
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample->GetDescriptor()->full_name());
    const std::string bytes = Deterministic(*sample);
    std::vector<std::string> inputs;
    // Takes each proper prefix, from the empty string to one byte short. A cut between two fields
    // is still a valid message, so not all of these must fail.
    for (size_t n = 0; n < bytes.size(); ++n) inputs.push_back(bytes.substr(0, n));
    for (int round = 0; round < 200; ++round) {
      std::string mutated = bytes;
      // The Empty sample has no bytes, and the modulo below would divide by zero.
      if (!mutated.empty()) {
        for (int k = 0; k < 3; ++k)
          mutated[random() % mutated.size()] = static_cast<char>(random());
      }
      inputs.push_back(mutated);
      // Noise of 0 to 39 bytes, unrelated to the sample.
      std::string noise(random() % 40, '\0');
      for (char& c : noise) c = static_cast<char>(random());
      inputs.push_back(noise);
    }
    for (const std::string& input : inputs) {
      std::unique_ptr<Message> message(sample->New());
      // Either result is accepted. A refused input only has to return without crashing, while an
      // accepted one is held to the check below.
      if (message->ParseFromString(input)) {
        // Whatever parsed writes and reads back to the same bytes.
        const std::string again = Deterministic(*message);
        std::unique_ptr<Message> second(sample->New());
        ASSERT_TRUE(second->ParseFromString(again));
        // The second output is compared with the first, not with the input, which may use other
        // encodings of the same value, such as an overlong varint.
        EXPECT_EQ(Deterministic(*second), again);
      }
    }
  }
  // Nesting past the recursion budget fails; within it, parses.
  Value value;
  // Each level nests two messages, a ListValue and a Value: 45 levels make 90 and 60 make 120, on
  // either side of a budget of 100.
  EXPECT_TRUE(value.ParseFromString(NestedValues(45)));
  EXPECT_FALSE(value.ParseFromString(NestedValues(60)));
  Struct structure;
  // Grown from the inside out like NestedValues, with the previous round's Struct as the innermost
  // part of the next. Lengths are written as varints because they soon pass 127, the most a single
  // byte can hold.
  std::string nested = "";
  for (int i = 0; i < 70; ++i) {
    // Struct { fields { key: "k" value { struct_value { ... } } } }
    std::string value_bytes;
    {
      io::StringOutputStream stream(&value_bytes);
      io::CodedOutputStream out(&stream);
      out.WriteVarint32(0x2a);
      out.WriteVarint32(static_cast<uint32_t>(nested.size()));
      out.WriteString(nested);
    }
    std::string entry;
    {
      io::StringOutputStream stream(&entry);
      io::CodedOutputStream out(&stream);
      // Key "k" followed by the tag of the value. The escape \x01 ends before k, which is no hex
      // digit, so the literal has four bytes.
      out.WriteString(std::string("\x0a\x01k\x12", 4));
      out.WriteVarint32(static_cast<uint32_t>(value_bytes.size()));
      out.WriteString(value_bytes);
    }
    std::string struct_bytes;
    {
      io::StringOutputStream stream(&struct_bytes);
      io::CodedOutputStream out(&stream);
      out.WriteVarint32(0x0a);
      out.WriteVarint32(static_cast<uint32_t>(entry.size()));
      out.WriteString(entry);
    }
    nested = struct_bytes;
    // 21 rounds are done here: at most 63 nested messages, even with map entries counted. After
    // all 70 rounds there are at least 140 without them, so the results do not hinge on how
    // entries are counted.
    if (i == 20) {
      EXPECT_TRUE(structure.ParseFromString(nested));
    }
  }
  EXPECT_FALSE(structure.ParseFromString(nested));
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
