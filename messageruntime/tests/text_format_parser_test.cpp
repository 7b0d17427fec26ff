// The text-format parser over dynamic messages: values, errors with their positions, Any,
// skipping, nesting and hostile text.
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/io/tokenizer.h"
#include "messageruntime/tests/reflection_test_util.h"
#include "messageruntime/text_format.h"

namespace morrin {
namespace protobuf {
namespace {

using T = FieldDescriptorProto;

// Stores each report as line, column and message, in the zero-based numbers the parser hands over.
// Both lists only grow, so a test that reads errors[0] or counts warnings after an earlier parse
// has to clear them first.
class RecordingCollector : public io::ErrorCollector {
 public:
  void AddError(int line, int column, const std::string& message) override {
    errors.push_back(std::to_string(line) + ":" + std::to_string(column) + ": " + message);
  }
  void AddWarning(int line, int column, const std::string& message) override {
    warnings.push_back(std::to_string(line) + ":" + std::to_string(column) + ": " + message);
  }
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

// Each test gets a new fixture with its own pool, factory, collector and parser. Within one test
// the parser's settings and the collector's lists carry over from one Parse to the next. Messages
// depend on the types in pool_ and the prototypes of factory_, so they should stay local to the
// test body, which ends before the fixture is destroyed.
class TextFormatParserTest : public ::testing::Test {
 protected:
  TextFormatParserTest() {
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and gtest
    // does not allow that in a constructor.
    EXPECT_TRUE(testutil::BuildTextFormatTypes(&pool_));
    // The parser is given the collector's address; collector_ is declared before parser_ and so is
    // destroyed after it.
    parser_.RecordErrorsTo(&collector_);
  }

  std::unique_ptr<Message> Make(const std::string& full_name) {
    const Descriptor* type = pool_.FindMessageTypeByName(full_name);
    EXPECT_NE(type, nullptr) << full_name;
    return std::unique_ptr<Message>(factory_.GetPrototype(type)->New());
  }
  // Parses into a new message of the type; null on failure.
  std::unique_ptr<Message> Parse(const std::string& type, const std::string& text) {
    std::unique_ptr<Message> message = Make(type);
    if (!parser_.ParseFromString(text, message.get())) return nullptr;
    return message;
  }
  std::string Printed(const Message& message) {
    std::string out;
    TextFormat::Printer printer;
    // In single-line form a space follows the last field too, which is why the expected strings in
    // the tests end in one.
    printer.SetSingleLineMode(true);
    printer.PrintToString(message, &out);
    return out;
  }
  std::string Errors() const {
    std::string out;
    for (const std::string& e : collector_.errors) out += e + "\n";
    return out;
  }

  DescriptorPool pool_;
  DynamicMessageFactory factory_;
  RecordingCollector collector_;
  TextFormat::Parser parser_;
};

TEST_F(TextFormatParserTest, ValuesOfEveryKind) {
  // The printed form is canonical, not an echo of the input. Fields come out in number order, so b
  // before i64 is printed with i64 first; map entries come out sorted by key, 1 before 2; lists
  // become repeated fields; angle brackets become braces; adjacent string literals join, "a" 'b'
  // giving ab.
  struct Case {
    std::string type;
    // Values at the edges are included: 1e300 is too large for a float and becomes inf, an integer
    // too long for 64 bits is still taken for a double, and the proto3 field e keeps the number 7
    // although E3 has only 0 and 1.
    std::string text;
    std::string printed;  // single-line form of the result
  } cases[] = {
      {"dyn.Node", "id: 1 name: \"a\" 'b'", "id: 1 name: \"ab\" "},
      {"dyn.Node", "id: -2147483648", "id: -2147483648 "},
      {"dyn.Node", "id: 0x7fffffff", "id: 2147483647 "},
      {"dyn.Node", "children { id: 1 } children < id: 2 >",
       "children { id: 1 } children { id: 2 } "},
      {"dyn.Node", "children: { id: 1 };", "children { id: 1 } "},
      {"dyn.Node", "packed: [] packed: [1, -2] packed: 3", "packed: 1 packed: -2 packed: 3 "},
      {"dyn.Node", "children: [{ id: 1 }, < id: 2 >]", "children { id: 1 } children { id: 2 } "},
      {"dyn.Node", "Grp { x: 4 }", "Grp { x: 4 } "},
      {"dyn.Node", "[dyn.ext_int]: 4, [dyn.ext_color]: BLUE",
       "[dyn.ext_int]: 4 [dyn.ext_color]: BLUE "},
      {"dyn.Node", "packed_colors: RED packed_colors: 2",
       "packed_colors: RED packed_colors: GREEN "},
      {"dyn.Node", "colors { key: 2 value: RED } colors { key: 1 value: BLUE }",
       "colors { key: 1 value: BLUE } colors { key: 2 value: RED } "},
      {"dyn.Node", "# a comment\nid: 1 # another\n  # and one more", "id: 1 "},
      {"dyn.Layout", "b: t", "b: true "},
      {"dyn.Layout", "b: False", "b: false "},
      {"dyn.Layout", "b: 1 i64: -9223372036854775808", "i64: -9223372036854775808 b: true "},
      {"dyn.P3", "d: -inf", "d: -inf "},
      {"dyn.P3", "d: 1.5e300", "d: 1.5e+300 "},
      {"dyn.P3", "d: 12345678901234567890123", "d: 1.2345678901234568e+22 "},
      {"dyn.P3", "d: -NaN e: 7", "d: nan e: 7 "},
      {"dyn.P3", "d: 2.5f", "d: 2.5 "},
      {"morrin.protobuf.Res", "f: 1e300 u: 4294967295", "f: inf u: 4294967295 "},
      {"morrin.protobuf.Res", "gone: 7 gone { x: 1 } a: 1", "a: 1 "},
      {"dyn.MS", "[dyn.Payload] { v: 3 }", "[dyn.Payload] { v: 3 } "},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Message> message = Parse(c.type, c.text);
    ASSERT_NE(message, nullptr) << c.text << "\n" << Errors();
    EXPECT_EQ(Printed(*message), c.printed) << c.text;
  }
  EXPECT_TRUE(collector_.errors.empty()) << Errors();
  // Also shows that the reserved name gone, in the Res row, is skipped silently: no setting is
  // needed and no warning appears.
  EXPECT_TRUE(collector_.warnings.empty());
}

TEST_F(TextFormatParserTest, ErrorsWithTheirPositions) {
  // Positions are those of the token the parser has reached when it finds the error, often past
  // the culprit. For bogus: 1 the name has been consumed, so the colon at column 5 is reported;
  // PURPLE fills columns 15 to 20 and is reported at 21. A range error points at the number
  // itself: for -2147483649 that is column 5, after the minus at 4, and the text shows the
  // magnitude without its sign.
  struct Case {
    std::string type;
    std::string text;
    // Missing required fields are found only once the whole text is read, so they carry line -1.
    // The message gives the path to the gap: reqs[0].value.r is field r in the value of the first
    // map entry.
    std::string error;
  } cases[] = {
      {"dyn.Node", "id 1", "0:3: Expected \":\", found \"1\"."},
      {"dyn.Node", "children { id: 1 >", "0:17: Expected \"}\", found \">\"."},
      {"dyn.Node", "children < id: 1 }", "0:17: Expected \">\", found \"}\"."},
      {"dyn.Node", "children { id: 1", "0:16: Expected identifier, got: "},
      {"dyn.Node", "id: 1\nid: 2", "1:2: Non-repeated field \"id\" is specified multiple times."},
      {"dyn.Node", "text: \"a\" num: 3",
       "0:13: Field \"num\" is specified along with field \"text\", another member of oneof "
       "\"choice\"."},
      {"dyn.Node", "id: 2147483648", "0:4: Integer out of range (2147483648)"},
      {"dyn.Node", "id: -2147483649", "0:5: Integer out of range (2147483649)"},
      {"dyn.Node", "id: \"1\"", "0:4: Expected integer, got: \"1\""},
      {"dyn.Node", "name: 1", "0:6: Expected string, got: 1"},
      {"dyn.Node", "grp { x: 4 }", "0:4: Message type \"dyn.Node\" has no field named \"grp\"."},
      {"dyn.Node", "bogus: 1", "0:5: Message type \"dyn.Node\" has no field named \"bogus\"."},
      {"dyn.Node", "[dyn.nope]: 1",
       "0:10: Extension \"dyn.nope\" is not defined or is not an extension of \"dyn.Node\"."},
      {"dyn.Node", "packed_colors: PURPLE",
       "0:21: Unknown enumeration value of \"PURPLE\" for field \"packed_colors\"."},
      {"dyn.Node", "packed_colors: 9",
       "0:16: Unknown enumeration value of \"9\" for field \"packed_colors\"."},
      {"dyn.Node", "packed_colors: \"RED\"", "0:15: Expected integer or identifier, got: \"RED\""},
      {"dyn.Node", "packed: [1 2]", "0:11: Expected \",\", found \"2\"."},
      {"dyn.Layout", "b: 2", "0:3: Integer out of range (2)"},
      {"dyn.Layout", "b: yes", "0:6: Invalid value for boolean field \"b\". Value: \"yes\"."},
      {"dyn.P3", "d: 0x10", "0:3: Expect a decimal number, got: 0x10"},
      {"dyn.P3", "d: 010", "0:3: Expect a decimal number, got: 010"},
      {"dyn.P3", "d: infinite", "0:3: Expected double, got: infinite"},
      {"dyn.P3", "d: \"x\"", "0:3: Expected double, got: \"x\""},
      {"morrin.protobuf.Res", "u: -1", "0:3: Expected integer, got: -"},
      {"morrin.protobuf.Res", "u: 4294967296", "0:3: Integer out of range (4294967296)"},
      {"dyn.Req", "", "-1:0: Message missing required fields: r"},
      {"dyn.Holder", "reqs { key: 1 value { } }",
       "-1:0: Message missing required fields: reqs[0].value.r"},
  };
  for (const Case& c : cases) {
    collector_.errors.clear();
    EXPECT_EQ(Parse(c.type, c.text), nullptr) << c.text;
    ASSERT_FALSE(collector_.errors.empty()) << c.text;
    EXPECT_EQ(collector_.errors[0], c.error) << c.text;
  }
}

TEST_F(TextFormatParserTest, Settings) {
  // The last value wins with singular overwrites, also across a oneof.
  parser_.AllowSingularOverwrites(true);
  std::unique_ptr<Message> node = Parse("dyn.Node", "id: 1 id: 2 text: \"a\" num: 3");
  ASSERT_NE(node, nullptr) << Errors();
  EXPECT_EQ(Printed(*node), "id: 2 num: 3 ");
  parser_.AllowSingularOverwrites(false);

  // Unknown fields, nested or not, are skipped with one warning each.
  parser_.AllowUnknownField(true);
  node = Parse("dyn.Node",
               "bogus { a: 1 b < c: \"x\" 'y' > d: [1, -inf, { e: 2 }] } id: 3 [dyn.nope]: -nan "
               "more: [] ; last: E");
  ASSERT_NE(node, nullptr) << Errors();
  EXPECT_EQ(Printed(*node), "id: 3 ");
  // The four are bogus, dyn.nope, more and last. The fields inside the body of bogus add none of
  // their own, because the body is skipped as one value.
  ASSERT_EQ(collector_.warnings.size(), 4u);
  EXPECT_EQ(collector_.warnings[0], "0:6: Message type \"dyn.Node\" has no field named \"bogus\".");
  EXPECT_EQ(collector_.warnings[1],
            "0:71: Extension \"dyn.nope\" is not defined or is not an extension of \"dyn.Node\".");
  collector_.warnings.clear();
  // Skipping still checks the syntax: -inf and -nan passed above, but maybe after a minus sign is
  // an error even though the field is unknown.
  EXPECT_EQ(Parse("dyn.Node", "bogus: -maybe"), nullptr);
  EXPECT_EQ(collector_.errors.back(), "0:8: Invalid float number: maybe");
  parser_.AllowUnknownField(false);
  collector_.warnings.clear();
  collector_.errors.clear();

  parser_.AllowUnknownEnum(true);
  node = Parse("dyn.Node", "packed_colors: PURPLE id: 1");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Printed(*node), "id: 1 ");
  ASSERT_EQ(collector_.warnings.size(), 1u);
  parser_.AllowUnknownEnum(false);
  collector_.warnings.clear();

  parser_.AllowFieldNumber(true);
  node = Parse("dyn.Node", "1: 5 100: 6 2: \"n\"");
  ASSERT_NE(node, nullptr) << Errors();
  EXPECT_EQ(Printed(*node), "id: 5 name: \"n\" [dyn.ext_int]: 6 ");
  // Number 5 lies in the reserved range, stored as start 5 and exclusive end 6, so its value is
  // skipped and only field 1 is set.
  std::unique_ptr<Message> res = Parse("morrin.protobuf.Res", "5: 1 1: 2");
  ASSERT_NE(res, nullptr) << Errors();
  EXPECT_EQ(Printed(*res), "a: 2 ");
  parser_.AllowFieldNumber(false);

  parser_.AllowCaseInsensitiveField(true);
  node = Parse("dyn.Node", "ID: 4 Name: \"x\"");
  ASSERT_NE(node, nullptr) << Errors();
  EXPECT_EQ(Printed(*node), "id: 4 name: \"x\" ");
  parser_.AllowCaseInsensitiveField(false);

  parser_.AllowPartialMessage(true);
  EXPECT_NE(Parse("dyn.Req", ""), nullptr);
  parser_.AllowPartialMessage(false);

  // A deprecated field still parses, with a warning issued once its value has been read: the text
  // is six characters long, hence column 6.
  res = Parse("morrin.protobuf.Res", "old: 1");
  ASSERT_NE(res, nullptr);
  ASSERT_EQ(collector_.warnings.size(), 1u);
  EXPECT_EQ(collector_.warnings[0], "0:6: text format contains deprecated field \"old\"");
  EXPECT_TRUE(collector_.errors.empty()) << Errors();
}

TEST_F(TextFormatParserTest, WithoutACollectorErrorsAreLogged) {
  TextFormat::Parser parser;
  testutil::LogRecorder log;
  std::unique_ptr<Message> req = Make("dyn.Req");
  EXPECT_FALSE(parser.ParseFromString("r: 1\nx: 2", req.get()));
  // Uses the same message again. The first text began with r: 1, yet r is reported missing now, so
  // a parse does not build on what an earlier one left in the message.
  EXPECT_FALSE(parser.ParseFromString("", req.get()));
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0],
            "Error parsing text-format dyn.Req: 2:2: Message type \"dyn.Req\" has no field "
            "named \"x\".");
  EXPECT_EQ(log.lines()[1],
            "Error parsing text-format dyn.Req: Message missing required fields: r");
}

TEST_F(TextFormatParserTest, Any) {
  for (const char* prefix : {"type.morrin.example/", "type.fenwel.example/"}) {
    std::unique_ptr<Message> any =
        Parse("morrin.protobuf.Any", std::string("[") + prefix + "dyn.Layout] { i32: 5 s: \"x\" }");
    ASSERT_NE(any, nullptr) << Errors();
    const Reflection* reflection = any->GetReflection();
    const Descriptor* type = any->GetDescriptor();
    EXPECT_EQ(reflection->GetString(*any, type->FindFieldByName("type_url")),
              std::string(prefix) + "dyn.Layout");
    // The body is stored serialized. 0x08 is field 1 as a varint, followed by 5; 0x22 is field 4
    // as length-delimited data, followed by the length 1 and x.
    EXPECT_EQ(reflection->GetString(*any, type->FindFieldByName("value")),
              testutil::Bytes({0x08, 5, 0x22, 1, 'x'}));
  }
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"[type.other.example/dyn.Layout] {}",
       "0:30: TextFormat::Parser for Any supports only type.morrin.example and "
       "type.fenwel.example, but found \"type.other.example/\""},
      {"[type.morrin.example/dyn.Nope] {}",
       "0:31: Could not find type \"dyn.Nope\" stored in morrin.protobuf.Any."},
      {"[type.morrin.example/dyn.Req] {}",
       "0:32: Value of type \"dyn.Req\" stored in morrin.protobuf.Any has missing required "
       "fields"},
      {"type_url: \"a\" [type.morrin.example/dyn.Layout] {}",
       "0:49: Non-repeated Any specified multiple times."},
  };
  for (const Case& c : cases) {
    collector_.errors.clear();
    EXPECT_EQ(Parse("morrin.protobuf.Any", c.text), nullptr) << c.text;
    ASSERT_FALSE(collector_.errors.empty()) << c.text;
    EXPECT_EQ(collector_.errors[0], c.error);
  }
}

// Each level opens with 11 characters and closes with 2, from which the error columns can be
// worked out. Nested(2) is children { children { } } with a trailing space.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "children { ";
  for (int i = 0; i < depth; ++i) text += "} ";
  return text;
}

TEST_F(TextFormatParserTest, NestingStopsAtOneHundredLevels) {
  EXPECT_NE(Parse("dyn.Node", Nested(100)), nullptr) << Errors();
  // The 101 openings fill columns 0 to 1110, so the parser has just taken the last opening brace
  // and stands at column 1111 when it refuses.
  EXPECT_EQ(Parse("dyn.Node", Nested(101)), nullptr);
  ASSERT_EQ(collector_.errors.size(), 1u);
  EXPECT_EQ(collector_.errors[0], "0:1111: Message is nested more than 100 levels deep.");
  collector_.errors.clear();
  EXPECT_EQ(Parse("dyn.Node", Nested(10000)), nullptr);
  EXPECT_EQ(collector_.errors.size(), 1u);
  // Skipped bodies count as well.
  parser_.AllowUnknownField(true);
  std::string skipped;
  for (int i = 0; i < 10000; ++i) skipped += "x { ";
  EXPECT_EQ(Parse("dyn.Node", skipped), nullptr);
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A skipped value in `lists` nested lists, below `bodies` message bodies.
std::string SkippedList(const std::string& name, int bodies, int lists) {
  // For example, SkippedList("nope", 1, 2) gives children { nope: [[1]] }. Bodies and lists add up
  // to the nesting depth, 3 here.
  return Repeated("children { ", bodies) + name + ": " + Repeated("[", lists) + "1" +
         Repeated("]", lists) + Repeated(" }", bodies);
}

TEST_F(TextFormatParserTest, SkippedListsCountAgainstTheNestingLimit) {
  // Reserved names are skipped without any setting; unknown names need one.
  parser_.AllowUnknownField(true);
  struct Case {
    std::string type;
    // Bodies and lists draw on one limit: 60 bodies and 40 lists pass, one more list fails. The
    // columns follow from the text: the name, colon and space take 6 characters and 101 brackets
    // follow, so the parser stands at 107; with 60 bodies it is 660 + 6 + 41 = 707. With 51 pairs
    // of [{ the 101st level is the bracket at column 306, and the error is at 307.
    std::string text;
    std::string error;  // empty: parses
  } cases[] = {
      {"morrin.protobuf.Res", SkippedList("gone", 0, 100), ""},
      {"morrin.protobuf.Res", SkippedList("gone", 0, 101),
       "0:107: Message is nested more than 100 levels deep."},
      {"morrin.protobuf.Res", SkippedList("gone", 0, 100000),
       "0:107: Message is nested more than 100 levels deep."},
      {"dyn.Node", SkippedList("nope", 0, 100000),
       "0:107: Message is nested more than 100 levels deep."},
      {"dyn.Node", SkippedList("nope", 60, 40), ""},
      {"dyn.Node", SkippedList("nope", 60, 41),
       "0:707: Message is nested more than 100 levels deep."},
      // A list and a body are a level each.
      {"dyn.Node", "nope: " + Repeated("[{ x: ", 50) + "1" + Repeated("}]", 50), ""},
      {"dyn.Node", "nope: " + Repeated("[{ x: ", 51) + "1" + Repeated("}]", 51),
       "0:307: Message is nested more than 100 levels deep."},
  };
  for (const Case& c : cases) {
    collector_.errors.clear();
    const bool parsed = Parse(c.type, c.text) != nullptr;
    EXPECT_EQ(parsed, c.error.empty()) << c.text.substr(0, 80) << Errors();
    if (!c.error.empty()) {
      // Compares the whole list, so exactly one error is allowed, also for 100000 lists.
      EXPECT_EQ(collector_.errors, std::vector<std::string>{c.error}) << c.text.substr(0, 80);
    }
  }
}

TEST_F(TextFormatParserTest, ParseInfoTreeRecordsEveryPosition) {
  const std::string text =
      "id: 1\n"                             // 0
      "packed: [1, 2]\n"                    // 1
      "packed: 3\n"                         // 2
      "children {\n"                        // 3
      "  id: 2\n"                           // 4
      "  children { name: \"x\" }\n"        // 5
      "}\n"                                 // 6
      "children < id: 3 >\n"                // 7
      "colors { key: 1 value: RED }\n"      // 8
      "children: [{ id: 4 }, { id: 5 }]\n"  // 9
      "  nope: { id: 6 }\n"                 // 10, skipped
      "sub { [dyn.ext_int]: 7 }\n";         // 11
  TextFormat::ParseInfoTree tree;
  // The parser writes into tree during Parse, so this call has to come first and tree has to stay
  // alive while parses are recorded into it.
  parser_.WriteLocationsTo(&tree);
  parser_.AllowUnknownField(true);
  std::unique_ptr<Message> node = Parse("dyn.Node", text);
  ASSERT_NE(node, nullptr) << Errors();
  const Descriptor* type = node->GetDescriptor();
  const FieldDescriptor* id = type->FindFieldByName("id");
  const FieldDescriptor* children = type->FindFieldByName("children");
  const FieldDescriptor* colors = type->FindFieldByName("colors");
  const FieldDescriptor* sub = type->FindFieldByName("sub");
  const FieldDescriptor* ext_int = pool_.FindExtensionByName("dyn.ext_int");
  using Positions = std::vector<std::pair<int, int>>;
  auto positions = [](const TextFormat::ParseInfoTree* at, const FieldDescriptor* field) {
    Positions out;
    for (int i = 0; i < at->GetLocationCount(field); ++i) {
      out.emplace_back(at->GetLocation(field, i).line, at->GetLocation(field, i).column);
    }
    return out;
  };

  EXPECT_EQ(positions(&tree, id), (Positions{{0, 0}}));
  // A list is one occurrence, however many values it holds.
  EXPECT_EQ(positions(&tree, type->FindFieldByName("packed")), (Positions{{1, 0}, {2, 0}}));
  EXPECT_EQ(positions(&tree, children), (Positions{{3, 0}, {7, 0}, {9, 0}}));
  EXPECT_EQ(positions(&tree, colors), (Positions{{8, 0}}));
  EXPECT_EQ(positions(&tree, sub), (Positions{{11, 0}}));
  EXPECT_EQ(tree.GetLocationCount(type->FindFieldByName("name")), 0);

  // One nested tree per message value, lists included.
  ASSERT_EQ(tree.GetNestedCount(children), 4);
  const TextFormat::ParseInfoTree* first = tree.GetTreeForNested(children, 0);
  EXPECT_EQ(positions(first, id), (Positions{{4, 2}}));
  EXPECT_EQ(positions(first, children), (Positions{{5, 2}}));
  EXPECT_EQ(positions(first->GetTreeForNested(children, 0), type->FindFieldByName("name")),
            (Positions{{5, 13}}));
  EXPECT_EQ(positions(tree.GetTreeForNested(children, 1), id), (Positions{{7, 11}}));
  EXPECT_EQ(positions(tree.GetTreeForNested(children, 2), id), (Positions{{9, 13}}));
  EXPECT_EQ(positions(tree.GetTreeForNested(children, 3), id), (Positions{{9, 24}}));
  // A map entry counts as a nested message, so its tree is queried with the key and value fields
  // of the entry type.
  const TextFormat::ParseInfoTree* entry = tree.GetTreeForNested(colors, 0);
  ASSERT_NE(entry, nullptr);
  const Descriptor* entry_type = colors->message_type();
  EXPECT_EQ(positions(entry, entry_type->FindFieldByName("key")), (Positions{{8, 9}}));
  EXPECT_EQ(positions(entry, entry_type->FindFieldByName("value")), (Positions{{8, 16}}));
  EXPECT_EQ(positions(tree.GetTreeForNested(sub, 0), ext_int), (Positions{{11, 6}}));

  // Past what was recorded: no position and no tree.
  EXPECT_EQ(tree.GetLocation(id, 1).line, -1);
  EXPECT_EQ(tree.GetLocation(id, -1).column, -1);
  EXPECT_EQ(tree.GetTreeForNested(children, 4), nullptr);
  EXPECT_EQ(tree.GetTreeForNested(id, 0), nullptr);

  // The fields of an Any value in square brackets belong to no field of the Any.
  TextFormat::ParseInfoTree any_tree;
  // Redirects the parser, which would otherwise go on writing to tree.
  parser_.WriteLocationsTo(&any_tree);
  std::unique_ptr<Message> layout_any =
      Parse("morrin.protobuf.Any", "[type.morrin.example/dyn.Layout] { i32: 5 }");
  ASSERT_NE(layout_any, nullptr) << Errors();
  const Descriptor* any_type = layout_any->GetDescriptor();
  EXPECT_EQ(any_tree.GetLocationCount(any_type->FindFieldByName("value")), 0);
  EXPECT_EQ(any_tree.GetNestedCount(any_type->FindFieldByName("value")), 0);
}

TEST_F(TextFormatParserTest, PrintThenParseGivesTheSameMessage) {
  FileDescriptorProto file;
  const FileDescriptor* descriptor_file =
      DescriptorPool::generated_pool()->FindFileByName("morrin/protobuf/descriptor.proto");
  ASSERT_NE(descriptor_file, nullptr);
  // The schema of descriptor.proto, turned into a message, serves as a large realistic input. The
  // static functions are used for it, with default settings, instead of parser_.
  descriptor_file->CopyTo(&file);
  std::string text;
  ASSERT_TRUE(TextFormat::PrintToString(file, &text));
  FileDescriptorProto parsed;
  ASSERT_TRUE(TextFormat::ParseFromString(text, &parsed));
  EXPECT_EQ(parsed.SerializeAsString(), file.SerializeAsString());
  // Guards against the comparison passing on an empty file.
  EXPECT_GT(file.message_type_size(), 10);

  // Values that need escapes or special forms come back exactly.
  std::unique_ptr<Message> node =
      Parse("dyn.Node",
            "name: \"\\000\\377\\\"\\n\\t\\x41\" packed: -9223372036854775808 children { id: -1 }");
  ASSERT_NE(node, nullptr) << Errors();
  // Each doubled backslash reaches the parser as one. The octal pair is the UTF-8 form of a single
  // accented letter, which keeps the proto3 string valid. Enum number 7 has no name and has to
  // return as a number.
  std::unique_ptr<Message> p3 = Parse("dyn.P3", "d: 0.1 e: 7 s: \"\\303\\251\"");
  ASSERT_NE(p3, nullptr) << Errors();
  for (const Message* message :
       {static_cast<const Message*>(node.get()), static_cast<const Message*>(p3.get())}) {
    for (bool single_line : {false, true}) {
      TextFormat::Printer printer;
      printer.SetSingleLineMode(single_line);
      std::string printed;
      printer.PrintToString(*message, &printed);
      std::unique_ptr<Message> again(message->New());
      ASSERT_TRUE(parser_.ParseFromString(printed, again.get())) << printed << Errors();
      // Compares bytes, not printed text, so a loss that the printer hides would show. Neither
      // message has map entries, whose order could vary.
      EXPECT_EQ(testutil::SerializeByReflection(*again), testutil::SerializeByReflection(*message));
    }
  }
}

TEST_F(TextFormatParserTest, HostileText) {
  const std::string valid =
      "id: 1 name: \"abc\\n\" Grp { x: 4 } children { id: 2 packed: [1, 2] } "
      "colors { key: 1 value: RED } [dyn.ext_node] < name: 'q' > text: \"t\"";
  ASSERT_NE(Parse("dyn.Node", valid), nullptr) << Errors();
  // Every truncation fails cleanly or gives a message that prints and parses back.
  for (size_t n = 0; n < valid.size(); ++n) {
    // A cut can still leave valid text: n = 0 gives an empty message and n = 5 gives id: 1.
    std::unique_ptr<Message> message = Parse("dyn.Node", valid.substr(0, n));
    if (message != nullptr) {
      std::unique_ptr<Message> again = Parse("dyn.Node", Printed(*message));
      ASSERT_NE(again, nullptr) << valid.substr(0, n);
    }
  }
  // A fixed seed with mt19937, whose sequence the C++ standard defines, gives the same texts on
  // every run; taking remainders avoids the library's distributions, whose results may differ
  // between implementations.
  std::mt19937 random(39);
  const std::string alphabet =
      "{}<>[]:;,.-\"'\\#\n xyzidname0123456789eEfFtrueinfnanchildren\x80\xff";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Even rounds build up to 59 random characters; odd rounds overwrite three random positions of
    // the valid text, which gets further into the parser than pure noise.
    if (round % 2 == 0) {
      const int length = static_cast<int>(random() % 60);
      for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    } else {
      text = valid;
      for (int k = 0; k < 3; ++k) {
        text[random() % text.size()] = alphabet[random() % alphabet.size()];
      }
    }
    std::unique_ptr<Message> message = Parse("dyn.Node", text);
    if (message != nullptr) {
      EXPECT_NE(Parse("dyn.Node", Printed(*message)), nullptr) << text;
    }
  }
  // Huge numbers, bad escapes and invalid UTF-8: each is refused with its error, except that a
  // proto2 string holds any bytes.
  struct Bad {
    // Errors inside a string literal point at the character where reading broke off: for \x
    // followed by a quote that is the quote at column 9, where a hex digit was due, and for \q it
    // is the q at column 8.
    std::string text;
    std::string error;  // empty: parses
  } bad[] = {
      {"id: 99999999999999999999999999999",
       "0:4: Integer out of range (99999999999999999999999999999)"},
      {"packed: 0x1ffffffffffffffff", "0:8: Integer out of range (0x1ffffffffffffffff)"},
      {"name: \"\\x\"", "0:9: Expected hex digits for escape sequence."},
      {"name: \"\\q\"", "0:8: Invalid escape sequence in string literal."},
      {"name: \"abc", "0:10: Unexpected end of string."},
      {"name: \"\xff\xfe\"", ""},
      {"\xc3(: 1", "0:0: Interpreting non ascii codepoint 195."},
      {"id: 1e999999", "0:4: Expected integer, got: 1e999999"},
  };
  for (const Bad& c : bad) {
    collector_.errors.clear();
    std::unique_ptr<Message> message = Parse("dyn.Node", c.text);
    EXPECT_EQ(message != nullptr, c.error.empty()) << c.text;
    if (c.error.empty()) continue;
    ASSERT_FALSE(collector_.errors.empty()) << c.text;
    EXPECT_EQ(collector_.errors[0], c.error) << c.text;
  }
  std::unique_ptr<Message> raw = Parse("dyn.Node", "name: \"\xff\xfe\"");
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->GetReflection()->GetString(*raw, raw->GetDescriptor()->FindFieldByName("name")),
            "\xff\xfe");
  std::unique_ptr<Message> p3 = Parse("dyn.P3", "d: 1e999999");
  ASSERT_NE(p3, nullptr) << Errors();
  // field(1) is d, the second field declared. The literal that was refused for the int32 id
  // overflows to infinity as a double.
  EXPECT_TRUE(std::isinf(p3->GetReflection()->GetDouble(*p3, p3->GetDescriptor()->field(1))));
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
