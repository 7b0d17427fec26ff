// The text-format printer over dynamic messages, against texts worked out by hand.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "messageruntime/any.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/tests/reflection_test_util.h"
#include "messageruntime/text_format.h"

namespace morrin {
namespace protobuf {
namespace {

using testutil::Bytes;
using T = FieldDescriptorProto;

// Besides the shared dynamic types: morrin.protobuf.Any, a message with bytes and strings, and
// one whose declaration order differs from its numbers.
void BuildPrinterTypes(DescriptorPool* pool) {
  // The shared types go in first and the printer's own file is added to the same pool, so one
  // factory can make messages of both. The leading dot in `.morrin.protobuf.Any` marks a fully
  // qualified name, here of the message declared a few lines above the field that uses it.
  testutil::BuildDynamicTypes(pool);
  FileDescriptorProto file = testutil::MakeFile("printer.proto", "morrin.protobuf");
  DescriptorProto* any = testutil::AddMessage(&file, "Any");
  testutil::AddField(any, "type_url", 1, T::TYPE_STRING);
  testutil::AddField(any, "value", 2, T::TYPE_BYTES);
  DescriptorProto* blob = testutil::AddMessage(&file, "Blob");
  testutil::AddField(blob, "data", 1, T::TYPE_BYTES);
  testutil::AddField(blob, "text", 2, T::TYPE_STRING);
  testutil::AddField(blob, "any", 3, T::TYPE_MESSAGE, ".morrin.protobuf.Any");
  DescriptorProto* order = testutil::AddMessage(&file, "Order");
  // `b` is declared first but numbered 2, so index order gives b, a and number order gives a, b.
  // Swapping these two lines would make both orders agree and leave IndexOrder with nothing to
  // tell apart.
  testutil::AddField(order, "b", 2, T::TYPE_INT32);
  testutil::AddField(order, "a", 1, T::TYPE_INT32);
  // An Any look-alike whose name only starts like Any's.
  DescriptorProto* anyish = testutil::AddMessage(&file, "Anyish");
  testutil::AddField(anyish, "type_url", 1, T::TYPE_STRING);
  testutil::AddField(anyish, "value", 2, T::TYPE_BYTES);
  testutil::RecordingErrorCollector errors;
  EXPECT_NE(pool->BuildFileCollectingErrors(file, &errors), nullptr);
}

// Fixture that gives each test a fresh pool and factory, ways to make a message by type name,
// empty or from wire bytes, and a `Text` that also checks that printing succeeded.
class TextFormatPrinterTest : public ::testing::Test {
 protected:
  TextFormatPrinterTest() { BuildPrinterTypes(&pool_); }

  std::unique_ptr<Message> Make(const std::string& full_name) {
    const Descriptor* type = pool_.FindMessageTypeByName(full_name);
    EXPECT_NE(type, nullptr) << full_name;
    return std::unique_ptr<Message>(factory_.GetPrototype(type)->New());
  }
  // Reads the bytes through the test utility's reflection parser rather than the message's own
  // `ParseFromString`, which the nesting test calls directly.
  std::unique_ptr<Message> Parsed(const std::string& full_name, const std::string& bytes) {
    std::unique_ptr<Message> message = Make(full_name);
    EXPECT_TRUE(testutil::ParseByReflection(bytes, message.get()));
    return message;
  }
  static std::string Text(const Message& message, const TextFormat::Printer& printer) {
    std::string out;
    EXPECT_TRUE(printer.PrintToString(message, &out));
    return out;
  }
  static std::string Text(const Message& message) { return Text(message, TextFormat::Printer()); }
  // Looks the name up in the message's own descriptor, so it serves nested payloads as well.
  // Extensions are not members of that descriptor; the tests get them from `pool_` by full name.
  const FieldDescriptor* Field(const Message& message, const std::string& name) {
    return message.GetDescriptor()->FindFieldByName(name);
  }

  // Order matters: members are destroyed in reverse, so the factory, whose prototypes are built on
  // the pool's descriptors, goes before the pool. Messages made in a test body are locals and are
  // gone before either.
  DescriptorPool pool_;
  DynamicMessageFactory factory_;
};

TEST_F(TextFormatPrinterTest, RepeatedPrimitivesAsLinesOrOneList) {
  // packed sint64 1, 2, 3: zigzag 2, 4, 6.
  std::unique_ptr<Message> node = Parsed("dyn.Node", Bytes({0x42, 3, 2, 4, 6}));
  // Tag 0x42 is field 8 with wire type 2, so the three elements arrive in one length-delimited
  // record. By default they still print as three separate lines.
  EXPECT_EQ(Text(*node), "packed: 1\npacked: 2\npacked: 3\n");
  TextFormat::Printer short_lists;
  short_lists.SetUseShortRepeatedPrimitives(true);
  EXPECT_EQ(Text(*node, short_lists), "packed: [1, 2, 3]\n");
  // The same printer now has both settings on. Single-line mode ends an entry with a space where
  // the newline was, hence the trailing blank in the expected texts.
  short_lists.SetSingleLineMode(true);
  EXPECT_EQ(Text(*node, short_lists), "packed: [1, 2, 3] ");
  // Repeated strings keep one element per line.
  std::unique_ptr<Message> strings = Make("dyn.Node");
  const FieldDescriptor* ext = pool_.FindExtensionByName("dyn.ext_strings");
  ASSERT_NE(ext, nullptr);
  strings->GetReflection()->AddString(strings.get(), ext, "x");
  strings->GetReflection()->AddString(strings.get(), ext, "y");
  EXPECT_EQ(Text(*strings, short_lists), "[dyn.ext_strings]: \"x\" [dyn.ext_strings]: \"y\" ");
}

TEST_F(TextFormatPrinterTest, NestingIndentAndSingleLine) {
  // id 1, children { id 2, name "x" }, grp { x 4 }.
  std::unique_ptr<Message> node =
      Parsed("dyn.Node", Bytes({0x08, 1, 0x2A, 5, 0x08, 2, 0x12, 1, 'x', 0x1B, 0x20, 4, 0x1C}));
  // On the wire, field 5 (tag 0x2A) comes before the group, field 3 (tags 0x1B and 0x1C), yet the
  // group prints first: the order is by field number, not by arrival. The group is headed by its
  // type name `Grp`, not by the field name.
  EXPECT_EQ(Text(*node), "id: 1\nGrp {\n  x: 4\n}\nchildren {\n  id: 2\n  name: \"x\"\n}\n");
  TextFormat::Printer indented;
  // The level counts steps of two spaces: level 1 shifts every line by two, and nested blocks add
  // their own two on top.
  indented.SetInitialIndentLevel(1);
  EXPECT_EQ(Text(*node, indented),
            "  id: 1\n  Grp {\n    x: 4\n  }\n  children {\n    id: 2\n    name: \"x\"\n  }\n");
  TextFormat::Printer single;
  single.SetSingleLineMode(true);
  EXPECT_EQ(Text(*node, single), "id: 1 Grp { x: 4 } children { id: 2 name: \"x\" } ");
  TextFormat::Printer numbers;
  numbers.SetUseFieldNumber(true);
  // Numbers replace the names at every depth, and the group's type name as well: `Grp` becomes 3.
  EXPECT_EQ(Text(*node, numbers), "1: 1\n3 {\n  4: 4\n}\n5 {\n  1: 2\n  2: \"x\"\n}\n");
}

TEST_F(TextFormatPrinterTest, MapsInKeyOrder) {
  // colors {3: BLUE}, {1: RED}, {2: GREEN}.
  std::unique_ptr<Message> node = Parsed(
      "dyn.Node",
      Bytes({0x3A, 4, 0x08, 3, 0x10, 3, 0x3A, 4, 0x08, 1, 0x10, 1, 0x3A, 4, 0x08, 2, 0x10, 2}));
  EXPECT_EQ(Text(*node),
            "colors {\n  key: 1\n  value: RED\n}\n"
            "colors {\n  key: 2\n  value: GREEN\n}\n"
            "colors {\n  key: 3\n  value: BLUE\n}\n");
  // by_name {"b": {id 2}}, {"ab": {id 1}}, {"a": {id 0}} with a key byte 0x80 last.
  std::unique_ptr<Message> named = Parsed(
      "dyn.Node", Bytes({0x32, 7,    0x0A, 1,    0x80, 0x12, 2,   0x08, 9, 0x32, 7,   0x0A, 1,
                         'b',  0x12, 2,    0x08, 2,    0x32, 8,   0x0A, 2, 'a',  'b', 0x12, 2,
                         0x08, 1,    0x32, 7,    0x0A, 1,    'a', 0x12, 2, 0x08, 0}));
  TextFormat::Printer single;
  single.SetSingleLineMode(true);
  // The entries arrive with keys 0x80, "b", "ab", "a". A prefix sorts before the longer key, and
  // bytes compare as unsigned: with signed chars 0x80 would be -128 and come first instead of
  // last. `id: 0` prints because the field was present in the input, though its value is zero.
  EXPECT_EQ(Text(*named, single),
            "by_name { key: \"a\" value { id: 0 } } by_name { key: \"ab\" value { id: 1 } } "
            "by_name { key: \"b\" value { id: 2 } } by_name { key: \"\\200\" value { id: 9 } } ");
}

TEST_F(TextFormatPrinterTest, UnknownFields) {
  // The tag's low three bits pick the form. 0x2D is field 5 as fixed32, little-endian, printed as
  // eight hex digits; 0x29 is fixed64 with sixteen; 0x28 is a varint, printed as unsigned decimal,
  // so ten bytes with all 64 bits set give the largest uint64. 0x32 is field 6, length-delimited,
  // and 0x3B to 0x3C is group 7. An empty payload prints as `""`, not as an empty block.
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {Bytes({0x2D, 0xFF, 0, 0, 0}), "5: 0x000000ff\n"},
      {Bytes({0x29, 1, 0, 0, 0, 0, 0, 0, 0x80}), "5: 0x8000000000000001\n"},
      {Bytes({0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}),
       "5: 18446744073709551615\n"},
      // Bytes that parse as fields print as a block, others as a quoted string.
      {Bytes({0x32, 2, 0x08, 1}), "6 {\n  1: 1\n}\n"},
      {Bytes({0x32, 2, 0xFF, 0xFF}), "6: \"\\377\\377\"\n"},
      {Bytes({0x32, 0}), "6: \"\"\n"},
      {Bytes({0x3B, 0x08, 7, 0x3C}), "7 {\n  1: 7\n}\n"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Message> layout = Parsed("dyn.Layout", c.bytes);
    EXPECT_EQ(Text(*layout), c.text);
  }
  // Field 6 holds four bytes, which parse as field 2 holding two bytes, which parse as field 1
  // with value 1. The guess between block and string is made again at each level.
  std::unique_ptr<Message> nested = Parsed("dyn.Layout", Bytes({0x32, 4, 0x12, 2, 0x08, 1}));
  TextFormat::Printer single;
  single.SetSingleLineMode(true);
  EXPECT_EQ(Text(*nested, single), "6 { 2 { 1: 1 } } ");
  TextFormat::Printer hiding;
  hiding.SetHideUnknownFields(true);
  EXPECT_EQ(Text(*nested, hiding), "");
}

// Base-128 encoding, low seven bits first, with the high bit set on all bytes but the last. 300
// gives 0xAC 0x02; zero skips the loop and still yields one byte.
std::string Varint(size_t value) {
  std::string out;
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
  return out;
}

// `levels` length-delimited layers around `innermost`, each `prefix`, the inner length, the
// inner bytes. Built back to front, so that a deep nesting costs linear time.
std::string Nest(int levels, const std::string& prefix, const std::string& innermost) {
  // Prepending a layer would move all earlier bytes each time, so layers are appended in mirror
  // image and turned round once at the end. Two layers of "\x32" around 08 01 grow as 01 08, then
  // 01 08 02 32, then 01 08 02 32 04 32, and come out as 32 04 32 02 08 01.
  std::string reversed(innermost.rbegin(), innermost.rend());
  for (int i = 0; i < levels; ++i) {
    // Taken before anything is appended, so it counts the inner bytes without this layer's own
    // length and prefix.
    const std::string length = Varint(reversed.size());
    reversed.append(length.rbegin(), length.rend());
    reversed.append(prefix.rbegin(), prefix.rend());
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

// Printing nests at most the binary parser's hundred levels, whatever the values hold: past
// that, bytes print as a quoted string, so the text grows linearly with the input.
TEST_F(TextFormatPrinterTest, NestingReadFromValuesIsBounded) {
  const std::string any_url = "type.morrin.example/morrin.protobuf.Any";
  // One Any up to the tag of its `value`: field 1 with the URL, then 0x12. `Nest` supplies the
  // length that follows, so each layer is an Any whose value is another Any.
  const std::string any_prefix = "\x0a" + Varint(any_url.size()) + any_url + "\x12";
  struct Case {
    std::string type;
    std::string bytes;
  } cases[] = {
      {"dyn.Layout", Nest(1000, "\x32", Bytes({0x08, 1}))},
      {"dyn.Layout", Nest(50000, "\x32", Bytes({0x08, 1}))},
      {"morrin.protobuf.Any", Nest(1000, any_prefix, "")},
      {"morrin.protobuf.Any", Nest(20000, any_prefix, "")},
  };
  TextFormat::Printer expanding;
  expanding.SetExpandAny(true);
  TextFormat::Printer single_line;
  single_line.SetExpandAny(true);
  single_line.SetSingleLineMode(true);
  for (const Case& c : cases) {
    // The binary parser keeps Any's value and the unknown field as single byte strings.
    std::unique_ptr<Message> message = Make(c.type);
    ASSERT_TRUE(message->ParseFromString(c.bytes)) << c.type;
    // A level whose budget runs out keeps its value as bytes and says so.
    testutil::LogRecorder log;
    for (const TextFormat::Printer* printer : {&expanding, &single_line}) {
      // Indentation is what would make the text explode: a line at depth d starts with 2d spaces,
      // so 50000 fully expanded levels, each with an opening and a closing line, would need about
      // five billion of them.
      const std::string text = Text(*message, *printer);
      // At most four characters per escaped byte, plus the hundred indented levels.
      EXPECT_LT(text.size(), 4 * c.bytes.size() + 100000) << c.type << " " << c.bytes.size();
    }
    // Quoted strings escape their newlines: each "{\n" opens a level. The message itself is
    // the first of the hundred.
    const std::string text = Text(*message, expanding);
    // Counted on the multi-line text, since single-line mode follows a brace with a space. Both
    // the unknown-field blocks and the expanded Anys open with a brace at the end of a line, so
    // one count fits both types.
    size_t opened = 0;
    for (size_t at = text.find("{\n"); at != std::string::npos; at = text.find("{\n", at + 1)) {
      ++opened;
    }
    EXPECT_EQ(opened, 99u) << c.type << " " << c.bytes.size();
  }
}

TEST_F(TextFormatPrinterTest, ExtensionsAndMessageSetItems) {
  // 0xA0 0x06 is the varint 800, the tag of field 100 with wire type 0. The expected text has no
  // separate `100: 5` line, so that value was not left among the unknown fields.
  std::unique_ptr<Message> node = Parsed("dyn.Node", Bytes({0x08, 1, 0xA0, 0x06, 5}));
  const Reflection* reflection = node->GetReflection();
  const FieldDescriptor* ext_int = pool_.FindExtensionByName("dyn.ext_int");
  reflection->SetInt32(node.get(), ext_int, 5);
  EXPECT_EQ(Text(*node), "id: 1\n[dyn.ext_int]: 5\n");

  std::unique_ptr<Message> set = Make("dyn.MS");
  const FieldDescriptor* item = pool_.FindExtensionByName("dyn.Payload.item");
  ASSERT_NE(item, nullptr);
  // The set owns the payload; the factory passed in supplies the dynamic message type. In the text
  // the item is named by its message type, `[dyn.Payload]`, not by the extension's own name
  // `dyn.Payload.item`.
  Message* payload = set->GetReflection()->MutableMessage(set.get(), item, &factory_);
  payload->GetReflection()->SetInt32(payload, Field(*payload, "v"), 3);
  EXPECT_EQ(Text(*set), "[dyn.Payload] {\n  v: 3\n}\n");
}

TEST_F(TextFormatPrinterTest, StringsBytesEnumsAndTruncation) {
  std::unique_ptr<Message> blob = Make("morrin.protobuf.Blob");
  const Reflection* reflection = blob->GetReflection();
  // 0xC3 0xA9 is one valid two-byte UTF-8 character, put in both fields. UTF-8 escaping leaves it
  // raw in the string field but still writes octal for the bytes field; quotes and newlines are
  // escaped either way.
  reflection->SetString(blob.get(), Field(*blob, "data"), "\xC3\xA9\x01");
  reflection->SetString(blob.get(), Field(*blob, "text"), "\xC3\xA9\"\n");
  EXPECT_EQ(Text(*blob), "data: \"\\303\\251\\001\"\ntext: \"\\303\\251\\\"\\n\"\n");
  TextFormat::Printer utf8;
  utf8.SetUseUtf8StringEscaping(true);
  EXPECT_EQ(Text(*blob, utf8), "data: \"\\303\\251\\001\"\ntext: \"\xC3\xA9\\\"\\n\"\n");

  std::unique_ptr<Message> layout = Make("dyn.Layout");
  layout->GetReflection()->SetString(layout.get(), Field(*layout, "s"), "0123456789");
  TextFormat::Printer truncating;
  // The limit is the longest length printed whole. With 4, the first four bytes are kept and the
  // marker goes inside the quotes; with 10, the ten-byte value is not longer than the limit and
  // stays intact.
  truncating.SetTruncateStringFieldLongerThan(4);
  EXPECT_EQ(Text(*layout, truncating), "s: \"0123...<truncated>...\"\n");
  truncating.SetTruncateStringFieldLongerThan(10);
  EXPECT_EQ(Text(*layout, truncating), "s: \"0123456789\"\n");

  // A proto3 enum keeps numbers without a name, which print as numbers; doubles in the
  // shortest form that reads back.
  std::unique_ptr<Message> p3 =
      Parsed("dyn.P3", Bytes({0x11, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F, 0x28, 7}));
  EXPECT_EQ(Text(*p3), "d: 0.1\ne: 7\n");
  std::unique_ptr<Message> one = Parsed("dyn.P3", Bytes({0x28, 1}));
  EXPECT_EQ(Text(*one), "e: ONE\n");
}

TEST_F(TextFormatPrinterTest, FieldValueToString) {
  std::unique_ptr<Message> node = Parsed(
      "dyn.Node", Bytes({0x08, 1, 0x2A, 2, 0x08, 2, 0x2A, 5, 0x08, 3, 0x12, 1, 'y', 0x12, 1, 'n'}));
  // Starts non-empty to show that the call replaces the string's content rather than appending to
  // it.
  std::string out = "stale";
  // Index 1 is the second child on the wire, the one with id 3. A message value prints as its
  // fields alone, without the field name or braces, while a scalar prints bare, with no newline.
  TextFormat::PrintFieldValueToString(*node, Field(*node, "children"), 1, &out);
  EXPECT_EQ(out, "id: 3\nname: \"y\"\n");
  TextFormat::PrintFieldValueToString(*node, Field(*node, "name"), 0, &out);
  EXPECT_EQ(out, "\"n\"");
  TextFormat::PrintFieldValueToString(*node, Field(*node, "id"), 0, &out);
  EXPECT_EQ(out, "1");
  TextFormat::Printer indented;
  indented.SetInitialIndentLevel(2);
  indented.PrintFieldValueToString(*node, Field(*node, "children"), 1, &out);
  EXPECT_EQ(out, "    id: 3\n    name: \"y\"\n");
}

TEST_F(TextFormatPrinterTest, IndexOrder) {
  std::unique_ptr<Message> order = Parsed("morrin.protobuf.Order", Bytes({0x08, 1, 0x10, 2}));
  EXPECT_EQ(Text(*order), "a: 1\nb: 2\n");
  TextFormat::Printer in_index_order;
  in_index_order.SetPrintMessageFieldsInIndexOrder(true);
  EXPECT_EQ(Text(*order, in_index_order), "b: 2\na: 1\n");
}

TEST_F(TextFormatPrinterTest, ExpandedAny) {
  // Captures `this` for the fixture's `Make` and `Field`. The Any is a dynamic message without
  // generated accessors, so both fields are set through reflection.
  auto make_any = [this](const std::string& url, const std::string& value) {
    std::unique_ptr<Message> any = Make("morrin.protobuf.Any");
    const Reflection* reflection = any->GetReflection();
    reflection->SetString(any.get(), Field(*any, "type_url"), url);
    reflection->SetString(any.get(), Field(*any, "value"), value);
    return any;
  };
  TextFormat::Printer expanding;
  expanding.SetExpandAny(true);
  std::unique_ptr<Message> any = make_any("type.morrin.example/dyn.Layout", Bytes({0x08, 5}));
  EXPECT_EQ(Text(*any, expanding), "[type.morrin.example/dyn.Layout] {\n  i32: 5\n}\n");
  // Without expansion, the same two value bytes, 0x08 and 0x05, show as octal escapes.
  EXPECT_EQ(Text(*any), "type_url: \"type.morrin.example/dyn.Layout\"\nvalue: \"\\010\\005\"\n");

  // Inside another message, the expansion is indented with it.
  std::unique_ptr<Message> blob = Make("morrin.protobuf.Blob");
  blob->GetReflection()->MutableMessage(blob.get(), Field(*blob, "any"), &factory_)->CopyFrom(*any);
  EXPECT_EQ(Text(*blob, expanding),
            "any {\n  [type.morrin.example/dyn.Layout] {\n    i32: 5\n  }\n}\n");

  // Four ways in which expansion gives up: a type that the pool lacks, contents that end after a
  // tag (0x08 with no value), a URL with nothing after the slash, and one with no slash. The first
  // two log a warning; the last two, where no type name can be read, fall back silently.
  struct Case {
    std::string url;
    std::string value;
    std::string warning;
  } cases[] = {
      {"type.morrin.example/dyn.Nope", "", "Proto type type.morrin.example/dyn.Nope not found"},
      {"type.morrin.example/dyn.Layout", Bytes({0x08}),
       "type.morrin.example/dyn.Layout: failed to parse contents"},
      {"type.morrin.example/", "", ""},
      {"dyn.Layout", "", ""},
  };
  for (const Case& c : cases) {
    testutil::LogRecorder log;
    std::unique_ptr<Message> bad = make_any(c.url, c.value);
    // The fallback must equal the plain printout exactly, with no half-written expansion left in
    // front. The recorder is new for each case, so the single line expected below belongs to this
    // URL alone.
    EXPECT_EQ(Text(*bad, expanding), Text(*bad)) << c.url;
    if (c.warning.empty()) {
      EXPECT_TRUE(log.lines().empty()) << c.url;
    } else {
      ASSERT_EQ(log.lines().size(), 1u) << c.url;
      EXPECT_EQ(log.lines()[0], c.warning);
    }
  }

  // Only the exact name is Any.
  std::unique_ptr<Message> anyish = Make("morrin.protobuf.Anyish");
  // The URL names a real type, so a loose match on the message name would expand it. `value` is
  // left unset and therefore does not appear.
  anyish->GetReflection()->SetString(anyish.get(), Field(*anyish, "type_url"), "x/dyn.Layout");
  EXPECT_EQ(Text(*anyish, expanding), "type_url: \"x/dyn.Layout\"\n");
}

TEST_F(TextFormatPrinterTest, RefusingStreamEndsTheOutput) {
  std::unique_ptr<Message> node = Parsed("dyn.Node", Bytes({0x08, 1, 0x12, 3, 'a', 'b', 'c'}));
  char buffer[24];
  {
    // Eight bytes handed out in blocks of at most 3, for a text of 18. `Print` reports failure
    // once the stream refuses another block, and the bytes that did fit are the exact start of the
    // text.
    io::ArrayOutputStream small(buffer, 8, 3);
    EXPECT_FALSE(TextFormat::Print(*node, &small));
    EXPECT_EQ(std::string(buffer, 8), "id: 1\nna");
  }
  io::ArrayOutputStream enough(buffer, 24, 5);
  EXPECT_TRUE(TextFormat::Print(*node, &enough));
  // Four blocks of 5 for 18 bytes: what the last did not use went back.
  EXPECT_EQ(enough.ByteCount(), 18);
  EXPECT_EQ(std::string(buffer, 18), "id: 1\nname: \"abc\"\n");
}

// The name is what follows the last slash: "x/y/z.Q" gives "z.Q", and an empty prefix as in "/a.B"
// is accepted. On failure the output must stay untouched, which the preset "kept" shows.
TEST(AnyHelpers, TypeUrls) {
  struct Case {
    std::string url;
    bool ok;
    std::string name;
  } cases[] = {
      {"type.morrin.example/morrin.protobuf.Duration", true, "morrin.protobuf.Duration"},
      {"type.fenwel.example/a.b", true, "a.b"},
      {"/a.B", true, "a.B"},
      {"x/y/z.Q", true, "z.Q"},
      {"a.B", false, "kept"},
      {"type.morrin.example/", false, "kept"},
      {"", false, "kept"},
  };
  for (const Case& c : cases) {
    std::string name = "kept";
    EXPECT_EQ(internal::ParseAnyTypeUrl(c.url, &name), c.ok) << c.url;
    EXPECT_EQ(name, c.name) << c.url;
  }
  // Checks the lengths only: each of the two host prefixes used in the cases above, with its
  // closing slash, has 20 characters.
  EXPECT_EQ(std::string(internal::kTypeUrlPrefix).size(), 20u);
  EXPECT_EQ(std::string(internal::kAlternateTypeUrlPrefix).size(), 20u);
  EXPECT_STREQ(internal::kAnyFullTypeName, "morrin.protobuf.Any");
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
