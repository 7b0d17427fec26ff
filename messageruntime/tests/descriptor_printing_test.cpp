// Fields printed as schema text, with groups reaching messages, oneofs and enums.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/tests/reflection_test_util.h"

namespace morrin {
namespace protobuf {
namespace {

using T = FieldDescriptorProto;

// Gives the tests one pool holding the shared dynamic types and print.proto, whose group G gathers
// an enum with aliases, a oneof, reserved ranges and names, and defaults that need escaping.
// Holder's other fields cover json_name, packed and deprecated.
class DescriptorPrintingTest : public ::testing::Test {
 protected:
  DescriptorPrintingTest() {
    testutil::BuildDynamicTypes(&pool_);
    FileDescriptorProto file = testutil::MakeFile("print.proto", "p");
    DescriptorProto* holder = testutil::AddMessage(&file, "Holder");
    DescriptorProto* group = testutil::AddNested(holder, "G");
    // A and B share the number 0, which the builder accepts only with allow_alias set.
    EnumDescriptorProto* e = testutil::AddEnum(group, "E", {{"A", 0}, {"B", 0}});
    e->mutable_options()->set_allow_alias(true);
    EnumDescriptorProto_EnumReservedRange* enum_range = e->add_reserved_range();
    // Enum ranges include their end, so 5 to 5 is the single number 5. The message ranges below
    // leave it out: 5 to 6 is just 5, and 7 to 10 prints as "7 to 9".
    enum_range->set_start(5);
    enum_range->set_end(5);
    FieldDescriptorProto* x = testutil::AddField(group, "x", 2, T::TYPE_INT32);
    x->set_json_name("xx");
    x->set_default_value("7");
    group->add_oneof_decl()->set_name("choice");
    // Index 0 is the oneof declared on the line before. Its two fields are added one after the
    // other because the builder refuses a oneof whose fields are interrupted by another.
    testutil::AddField(group, "a", 3, T::TYPE_INT32)->set_oneof_index(0);
    FieldDescriptorProto* s = testutil::AddField(group, "s", 4, T::TYPE_STRING);
    s->set_oneof_index(0);
    // The quote inside the value must come out escaped, or the printed schema could not be read
    // back.
    s->set_default_value("q\"");
    DescriptorProto_ReservedRange* range = group->add_reserved_range();
    range->set_start(5);
    range->set_end(6);
    range = group->add_reserved_range();
    range->set_start(7);
    range->set_end(10);
    group->add_reserved_name("old");
    testutil::AddField(holder, "g", 1, T::TYPE_GROUP, ".p.Holder.G");
    testutil::AddField(holder, "j", 10, T::TYPE_INT32)->set_json_name("jay");
    testutil::AddField(holder, "r", 11, T::TYPE_SINT64, "", T::LABEL_REPEATED)
        ->mutable_options()
        ->set_packed(true);
    FieldDescriptorProto* old = testutil::AddField(holder, "o", 12, T::TYPE_BYTES);
    // The C++ literal holds two bytes, the value 1 and a z; printing turns the first back into the
    // escape \001.
    old->set_default_value("\001z");
    old->mutable_options()->set_deprecated(true);
    testutil::RecordingErrorCollector errors;
    file_ = pool_.BuildFileCollectingErrors(file, &errors);
    // ASSERT macros return from the function and so cannot be used in a constructor; a failed
    // build is recorded and the test body still runs.
    EXPECT_NE(file_, nullptr) << (errors.errors.empty() ? "" : errors.errors[0]);
  }

  // The type must exist in the pool. An unknown field name gives null, which a caller should check
  // before printing.
  const FieldDescriptor* Field(const std::string& type, const std::string& name) {
    const Descriptor* descriptor = pool_.FindMessageTypeByName(type);
    EXPECT_NE(descriptor, nullptr) << type;
    return descriptor->FindFieldByName(name);
  }

  // The pool owns the descriptors, so file_ and whatever Field returns are valid only as long as
  // the fixture.
  DescriptorPool pool_;
  const FileDescriptor* file_ = nullptr;
};

// The rows show what depends on syntax and kind: a singular proto2 field prints its label, a
// proto3 one does not, and a map field prints as map<...> in place of its repeated entry message.
TEST_F(DescriptorPrintingTest, Fields) {
  struct Case {
    std::string type;
    std::string field;
    std::string text;
  } cases[] = {
      {"dyn.Layout", "i32", "optional int32 i32 = 1;\n"},
      {"dyn.P3", "i", "int32 i = 1;\n"},
      {"dyn.P3", "child", "optional .dyn.P3 child = 4;\n" /* replaced below */},
      {"dyn.Node", "by_name", "map<string, .dyn.Node> by_name = 6;\n"},
      {"dyn.Node", "colors", "map<int32, .dyn.Color> colors = 7;\n"},
      {"dyn.Node", "packed", "repeated sint64 packed = 8 [packed = true];\n"},
      {"dyn.Node", "text", "optional string text = 10 [default = \"dflt\"];\n"},
      {"dyn.Node", "children", "repeated .dyn.Node children = 5;\n"},
      {"dyn.Req", "r", "required int32 r = 1;\n"},
      {"p.Holder", "j", "optional int32 j = 10 [json_name = \"jay\"];\n"},
      {"p.Holder", "o", "optional bytes o = 12 [default = \"\\001z\", deprecated = true];\n"},
  };
  // Replaces the text of the third row, as child belongs to a proto3 message and prints without
  // "optional". The index is a position, so moving rows about means changing it too.
  cases[2].text = ".dyn.P3 child = 4;\n";
  for (const Case& c : cases) {
    const FieldDescriptor* field = Field(c.type, c.field);
    ASSERT_NE(field, nullptr) << c.field;
    EXPECT_EQ(field->DebugString(), c.text);
  }
  // An extension is printed inside an extend block naming the extended type, since the field line
  // alone would not say where it belongs.
  EXPECT_EQ(pool_.FindExtensionByName("dyn.ext_int")->DebugString(),
            "extend .dyn.Node {\n  optional int32 ext_int = 100;\n}\n");
  EXPECT_EQ(pool_.FindExtensionByName("dyn.ext_packed")->DebugString(),
            "extend .dyn.Node {\n  repeated int32 ext_packed = 103 [packed = true];\n}\n");
}

// The group prints under its type name G, not the field name g, with the message body inline: the
// enum first, then x, then the oneof, whose members carry no label, and the reserved entries last.
TEST_F(DescriptorPrintingTest, GroupsPrintTheirMessage) {
  const FieldDescriptor* g = Field("p.Holder", "g");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->DebugString(),
            "optional group G = 1 {\n"
            "  enum E {\n"
            "    option allow_alias = true;\n"
            "    A = 0;\n"
            "    B = 0;\n"
            "    reserved 5;\n"
            "  }\n"
            "  optional int32 x = 2 [default = 7, json_name = \"xx\"];\n"
            "  oneof choice {\n"
            "    int32 a = 3;\n"
            "    string s = 4 [default = \"q\\\"\"];\n"
            "  }\n"
            "  reserved 5, 7 to 9;\n"
            "  reserved \"old\";\n"
            "}\n");
  DebugStringOptions elide;
  elide.elide_group_body = true;
  EXPECT_EQ(g->DebugStringWithOptions(elide), "optional group G = 1 { ... };\n");
  // Only the body of the oneof is dropped; the search text runs on into the reserved line to show
  // that printing continues normally after it.
  DebugStringOptions elide_oneof;
  elide_oneof.elide_oneof_body = true;
  const std::string text = g->DebugStringWithOptions(elide_oneof);
  EXPECT_NE(text.find("  oneof choice { ... }\n  reserved 5"), std::string::npos) << text;

  // The node's group and extension range.
  EXPECT_EQ(Field("dyn.Node", "grp")->DebugString(),
            "optional group Grp = 3 {\n  optional int32 x = 4;\n}\n");
}

// A group may have the type that holds it, or reach it through another group: each body prints
// once per nesting and the inner mention is elided.
TEST(DescriptorPrintingGroups, AGroupOfAnOpenTypePrintsElided) {
  // Without a check for types already being printed, M.m would recurse forever. M is open when its
  // own field m comes up again, so that mention becomes "{ ... }" while v still prints.
  DescriptorPool pool;
  FileDescriptorProto file = testutil::MakeFile("cycle.proto", "g");
  DescriptorProto* m = testutil::AddMessage(&file, "M");
  testutil::AddField(m, "m", 1, T::TYPE_GROUP, ".g.M");
  testutil::AddField(m, "v", 2, T::TYPE_INT32);
  // A and B hold each other, so the cycle closes one level later: printing A.b opens B, its field
  // a opens A, and there b names B again and is elided.
  testutil::AddField(testutil::AddMessage(&file, "A"), "b", 1, T::TYPE_GROUP, ".g.B");
  testutil::AddField(testutil::AddMessage(&file, "B"), "a", 1, T::TYPE_GROUP, ".g.A");
  testutil::RecordingErrorCollector errors;
  ASSERT_NE(pool.BuildFileCollectingErrors(file, &errors), nullptr)
      << ::testing::PrintToString(errors.errors);
  EXPECT_EQ(pool.FindFieldByName("g.M.m")->DebugString(),
            "optional group M = 1 {\n"
            "  optional group M = 1 { ... };\n"
            "  optional int32 v = 2;\n"
            "}\n");
  EXPECT_EQ(pool.FindFieldByName("g.A.b")->DebugString(),
            "optional group B = 1 {\n"
            "  optional group A = 1 {\n"
            "    optional group B = 1 { ... };\n"
            "  }\n"
            "}\n");
}

// proto2 is the default syntax and stays unset in the copy, so a file written without a syntax
// line compares equal after a round trip.
TEST_F(DescriptorPrintingTest, CopyToSetsSyntaxOnlyForProto3) {
  FileDescriptorProto proto2;
  file_->CopyTo(&proto2);
  EXPECT_FALSE(proto2.has_syntax());
  FileDescriptorProto proto3;
  pool_.FindFileByName("dyn3.proto")->CopyTo(&proto3);
  EXPECT_EQ(proto3.syntax(), "proto3");
}

// Comments come from the file's source locations, found by each element's path: message 0 is
// [4, 0], its field 0 [4, 0, 2, 0], field 0 of its nested type 0 [4, 0, 3, 0, 2, 0].
TEST(DescriptorPrintingComments, IncludeCommentsPrintsTheSourceLocationsComments) {
  DescriptorPool pool;
  FileDescriptorProto file = testutil::MakeFile("commented.proto", "c");
  DescriptorProto* holder = testutil::AddMessage(&file, "Holder");
  testutil::AddField(holder, "g", 1, T::TYPE_GROUP, ".c.Holder.G");
  DescriptorProto* group = testutil::AddNested(holder, "G");
  testutil::AddField(group, "x", 2, T::TYPE_INT32);
  // The lambda writes into file by reference, so it must run before the build. The three span
  // numbers are needed even though the test ignores them: a location with a shorter span is not
  // reported. Empty comments are left unset.
  auto add_location = [&file](std::vector<int> path, const std::string& leading,
                              const std::string& trailing, std::vector<std::string> detached) {
    SourceCodeInfo_Location* location = file.mutable_source_code_info()->add_location();
    for (int part : path) location->add_path(part);
    location->add_span(1);
    location->add_span(0);
    location->add_span(5);
    if (!leading.empty()) location->set_leading_comments(leading);
    if (!trailing.empty()) location->set_trailing_comments(trailing);
    for (const std::string& text : detached) location->add_leading_detached_comments(text);
  };
  add_location({4, 0, 2, 0}, " The group.\n", " After it. ", {" Apart.\n\n  and on.\n"});
  add_location({4, 0, 3, 0, 2, 0}, " Inside.\n", "", {});
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  const FieldDescriptor* g = built->message_type(0)->field(0);
  DebugStringOptions options;
  options.include_comments = true;
  // The detached comment comes first, set off by a blank line, then the leading one; the trailing
  // one follows the closing brace. The empty line inside the detached text is dropped, while the
  // two spaces before "and on." survive after the "// ".
  EXPECT_EQ(g->DebugStringWithOptions(options),
            "// Apart.\n"
            "//   and on.\n"  // only the ends of the whole comment are stripped
            "\n"
            "// The group.\n"
            "optional group G = 1 {\n"
            "  // Inside.\n"
            "  optional int32 x = 2;\n"
            "}\n"
            "// After it.\n");
  // Without the option the same field prints no comment.
  EXPECT_EQ(g->DebugString(), "optional group G = 1 {\n  optional int32 x = 2;\n}\n");
}

TEST(DescriptorPrintingOptions, CustomOptionsKnownOnlyToThePoolArePrinted) {
  // A pool with its own copy of descriptor.proto and extensions of its field options.
  DescriptorPool pool;
  // opts.proto extends FieldOptions, so this pool needs that type itself. With no database behind
  // the pool, descriptor.proto has to be built before the file that imports it.
  FileDescriptorProto descriptor_file;
  DescriptorPool::generated_pool()
      ->FindFileByName("morrin/protobuf/descriptor.proto")
      ->CopyTo(&descriptor_file);
  ASSERT_NE(pool.BuildFile(descriptor_file), nullptr);
  FileDescriptorProto file = testutil::MakeFile("opts.proto", "x");
  file.add_dependency("morrin/protobuf/descriptor.proto");
  DescriptorProto* opt = testutil::AddMessage(&file, "Opt");
  testutil::AddField(opt, "v", 1, T::TYPE_INT32);
  testutil::AddField(opt, "w", 2, T::TYPE_STRING);
  testutil::AddExtension(&file, "opt", 50000, ".morrin.protobuf.FieldOptions", T::TYPE_MESSAGE)
      ->set_type_name(".x.Opt");
  // The extension num carries an option of its own: 0x08 2 is field 1 of Opt, so it prints as v:
  // 2.
  testutil::AddExtension(&file, "num", 50001, ".morrin.protobuf.FieldOptions")
      ->mutable_options()
      ->mutable_unknown_fields()
      ->AddLengthDelimited(50000, testutil::Bytes({0x08, 2}));
  DescriptorProto* user = testutil::AddMessage(&file, "User");
  FieldDescriptorProto* f = testutil::AddField(user, "f", 1, T::TYPE_INT32);
  // The compiled FieldOptions class does not know these extensions, so their values sit in the
  // unknown fields, as they would after parsing. The printer has to find the extensions in the
  // pool and decode the raw data with them.
  UnknownFieldSet* unknown = f->mutable_options()->mutable_unknown_fields();
  // 0x08 1 is v = 1, and 0x12 1 'a' is field 2 with one byte, w = "a".
  unknown->AddLengthDelimited(50000, testutil::Bytes({0x08, 1, 0x12, 1, 'a'}));
  unknown->AddVarint(50001, 5);
  f->mutable_options()->set_deprecated(true);
  testutil::RecordingErrorCollector errors;
  ASSERT_NE(pool.BuildFileCollectingErrors(file, &errors), nullptr)
      << (errors.errors.empty() ? "" : errors.errors[0]);
  EXPECT_EQ(pool.FindMessageTypeByName("x.User")->field(0)->DebugString(),
            "optional int32 f = 1 [deprecated = true, (.x.opt) = {\n  v: 1\n  w: \"a\"\n}, "
            "(.x.num) = 5];\n");
  // Inside the extend block, the option's body is indented one level deeper.
  EXPECT_EQ(pool.FindExtensionByName("x.num")->DebugString(),
            "extend .morrin.protobuf.FieldOptions {\n"
            "  optional int32 num = 50001 [(.x.opt) = {\n    v: 2\n  }];\n"
            "}\n");
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
