// Custom options of a schema file interpreted while it builds: the errors the builder reports and
// the bytes the options message holds afterwards, worked out by hand.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "messageruntime/descriptor.h"
#include "messageruntime/descriptor_database.h"
#include "messageruntime/tests/descriptor_test_util.h"
#include "messageruntime/tests/reflection_test_util.h"
#include "morrin/protobuf/any.pb.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace {

using testutil::Bytes;
using T = FieldDescriptorProto;

// opt.proto: a message Sub and extensions of FileOptions of several types (50006 is taken
// below).
FileDescriptorProto OptionsFile() {
  FileDescriptorProto file = testutil::MakeFile("opt.proto", "opt");
  // The extensions below extend FileOptions, which this import defines.
  file.add_dependency("morrin/protobuf/descriptor.proto");
  DescriptorProto* sub = testutil::AddMessage(&file, "Sub");
  testutil::AddField(sub, "b", 1, T::TYPE_INT32);
  testutil::AddField(sub, "r", 2, T::TYPE_INT32, "", T::LABEL_REPEATED);
  // The leading dot marks a fully qualified name, so it is not searched for relative to package
  // opt.
  const char* extendee = ".morrin.protobuf.FileOptions";
  testutil::AddExtension(&file, "i32", 50001, extendee, T::TYPE_INT32);
  testutil::AddExtension(&file, "u32", 50002, extendee, T::TYPE_UINT32);
  testutil::AddExtension(&file, "flag", 50003, extendee, T::TYPE_BOOL);
  testutil::AddExtension(&file, "sub", 50004, extendee, T::TYPE_MESSAGE)->set_type_name(".opt.Sub");
  testutil::AddExtension(&file, "many", 50005, extendee, T::TYPE_INT32)
      ->set_label(T::LABEL_REPEATED);
  testutil::AddExtension(&file, "f", 50007, extendee, T::TYPE_FLOAT);
  return file;
}

// One component of an option name. {"sub", true}, {"b", false} stands for (sub).b: the extension
// sub, then the ordinary field b inside it.
struct Part {
  std::string name;
  bool is_extension;
};

// Builds an option the way a parser would leave it: name parts and a raw value, with nothing
// resolved. The value callback fills in the value field, normally through one of the helpers
// below. An empty list of parts gives an option without a name, which the error cases use.
UninterpretedOption Option(const std::vector<Part>& parts,
                           const std::function<void(UninterpretedOption*)>& value) {
  UninterpretedOption option;
  for (const Part& part : parts) {
    UninterpretedOption_NamePart* name = option.add_name();
    name->set_name_part(part.name);
    name->set_is_extension(part.is_extension);
  }
  value(&option);
  return option;
}

// The helpers capture their argument by value, so the returned setter can be kept after the call.
// Which helper is chosen matters, as the interpreter sees a positive integer, a negative integer,
// a double, an identifier and an aggregate as different kinds of value.
auto Positive(uint64_t v) {
  return [v](UninterpretedOption* o) { o->set_positive_int_value(v); };
}
auto Negative(int64_t v) {
  return [v](UninterpretedOption* o) { o->set_negative_int_value(v); };
}
auto Double(double v) {
  return [v](UninterpretedOption* o) { o->set_double_value(v); };
}
auto Identifier(const std::string& v) {
  return [v](UninterpretedOption* o) { o->set_identifier_value(v); };
}
auto Aggregate(const std::string& v) {
  return [v](UninterpretedOption* o) { o->set_aggregate_value(v); };
}

class OptionInterpreterTest : public ::testing::Test {
 protected:
  // The pool starts empty and does not share the files compiled into the test, so descriptor.proto
  // is copied out of the generated descriptor and built first. opt.proto imports it and comes
  // second; the user files of Build import opt.proto in turn.
  OptionInterpreterTest() {
    FileDescriptorProto descriptor;
    FileDescriptorProto::default_instance().GetDescriptor()->file()->CopyTo(&descriptor);
    EXPECT_NE(pool_.BuildFile(descriptor), nullptr);
    EXPECT_NE(pool_.BuildFile(OptionsFile()), nullptr);
  }

  // Builds user.proto with the given file options; null on error.
  const FileDescriptor* Build(const std::vector<UninterpretedOption>& options) {
    // The counter gives each build a file name of its own, because files built earlier stay in the
    // pool. Package opt lets an option be written as plain "i32" and still resolve to opt.i32.
    FileDescriptorProto file =
        testutil::MakeFile("user" + std::to_string(++count_) + ".proto", "opt");
    file.add_dependency("opt.proto");
    for (const UninterpretedOption& option : options) {
      *file.mutable_options()->add_uninterpreted_option() = option;
    }
    // Without this, Error() would go on returning the first error of an earlier build.
    collector_.errors.clear();
    return pool_.BuildFileCollectingErrors(file, &collector_);
  }
  std::string Error() const {
    return collector_.errors.empty() ? std::string() : collector_.errors[0];
  }

  DescriptorPool pool_;
  testutil::RecordingErrorCollector collector_;
  int count_ = 0;
};

TEST_F(OptionInterpreterTest, ValuesAndTheirBytes) {
  // These are field tags: number times 8 plus wire type, as a varint. For i32, 50001 * 8 + 0 =
  // 400008, which splits into 7-bit groups 0x08, 0x35, 0x18 from the low end; with the
  // continuation bit on the first two that is 88 b5 18. The message option uses wire type 2 and
  // the float type 5, so 50004 gives a2 and 50007 gives bd as first byte.
  const std::string i32 = Bytes({0x88, 0xb5, 0x18});
  const std::string many = Bytes({0xa8, 0xb5, 0x18});
  const std::string sub = Bytes({0xa2, 0xb5, 0x18});
  const std::string f = Bytes({0xbd, 0xb5, 0x18});
  // Some of the values by hand: -2147483648 is sign-extended to 64 bits, hence ten bytes. 16777217
  // is 2^24 + 1, halfway between two floats, and rounds to the even one, 2^24, stored low byte
  // first as 00 00 80 4b. In the aggregate, r is not packed, so 3 and 4 each carry the tag 10, and
  // the message is 6 bytes long.
  struct Case {
    const char* what;
    std::vector<UninterpretedOption> options;
    std::string bytes;
  } cases[] = {
      {"int32 minimum, ten varint bytes",
       {Option({{"i32", true}}, Negative(-2147483648LL))},
       i32 + Bytes({0x80, 0x80, 0x80, 0x80, 0xf8, 0xff, 0xff, 0xff, 0xff, 0x01})},
      {"uint32 maximum",
       {Option({{"u32", true}}, Positive(4294967295u))},
       Bytes({0x90, 0xb5, 0x18, 0xff, 0xff, 0xff, 0xff, 0x0f})},
      {"bool", {Option({{"flag", true}}, Identifier("true"))}, Bytes({0x98, 0xb5, 0x18, 0x01})},
      {"a repeated option accumulates",
       {Option({{"many", true}}, Positive(1)), Option({{"many", true}}, Positive(2))},
       many + "\x01" + many + "\x02"},
      {"a sub-field is wrapped in its message",
       {Option({{"sub", true}, {"b", false}}, Positive(1))},
       sub + Bytes({0x02, 0x08, 0x01})},
      // Past float's range a value narrows to an infinity, as defaults do.
      {"float beyond the range",
       {Option({{"f", true}}, Double(1e300))},
       f + Bytes({0x00, 0x00, 0x80, 0x7f})},
      {"float below the range",
       {Option({{"f", true}}, Double(-1e300))},
       f + Bytes({0x00, 0x00, 0x80, 0xff})},
      {"float", {Option({{"f", true}}, Double(1.5))}, f + Bytes({0x00, 0x00, 0xc0, 0x3f})},
      {"float from an integer rounds once",
       {Option({{"f", true}}, Positive(16777217))},
       f + Bytes({0x00, 0x00, 0x80, 0x4b})},
      {"an aggregate value",
       {Option({{"sub", true}}, Aggregate("b: 2 r: [3, 4]"))},
       sub + Bytes({0x06, 0x08, 0x02, 0x10, 0x03, 0x10, 0x04})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileDescriptor* file = Build(c.options);
    ASSERT_NE(file, nullptr) << Error();
    // An interpreted option is taken out of the uninterpreted list, and the comparison below
    // covers the entire serialised message, so a leftover or doubled entry would show.
    EXPECT_EQ(file->options().uninterpreted_option_size(), 0);
    EXPECT_EQ(file->options().SerializeAsString(), c.bytes);
  }
}

TEST_F(OptionInterpreterTest, Errors) {
  // The range cases sit one step past the limits accepted above: 2^31 and -2^31 - 1 for int32,
  // 2^32 for uint32. Setting i32 twice is an error, while the repeated option "many" simply
  // accumulates. Booleans are case-sensitive, so "True" is refused. The texts are exact, including
  // whether a message gives the option's full name or the name as written.
  struct Case {
    std::vector<UninterpretedOption> options;
    std::string error;
  } cases[] = {
      {{Option({{"i32", true}}, Positive(2147483648u))},
       "OPTION_VALUE: Value out of range for int32 option \"opt.i32\"."},
      {{Option({{"i32", true}}, Negative(-2147483649LL))},
       "OPTION_VALUE: Value out of range for int32 option \"opt.i32\"."},
      {{Option({{"i32", true}}, Identifier("x"))},
       "OPTION_VALUE: Value must be integer for int32 option \"opt.i32\"."},
      {{Option({{"u32", true}}, Positive(4294967296u))},
       "OPTION_VALUE: Value out of range for uint32 option \"u32\"."},
      {{Option({{"i32", true}}, Positive(1)), Option({{"i32", true}}, Positive(2))},
       "OPTION_NAME: Option \"(i32)\" was already set."},
      {{Option({{"flag", true}}, Identifier("True"))},
       "OPTION_VALUE: Value must be \"true\" or \"false\" for boolean option \"opt.flag\"."},
      {{Option({{"sub", true}}, Positive(1))},
       "OPTION_VALUE: Option \"opt.sub\" is a message. To set the entire message, use syntax "
       "like \"sub = { <proto text format> }\". To set fields within it, use syntax like "
       "\"sub.foo = value\"."},
      {{Option({{"sub", true}}, Aggregate("nope: 1"))},
       "OPTION_VALUE: Error while parsing option value for \"sub\": Message type \"opt.Sub\" "
       "has no field named \"nope\"."},
      {{Option({{"sub", true}}, Aggregate("b: 1 b: 2"))},
       "OPTION_VALUE: Error while parsing option value for \"sub\": Non-repeated field \"b\" is "
       "specified multiple times."},
      {{Option({{"i32", true}, {"x", false}}, Positive(1))},
       "OPTION_NAME: Option \"(i32)\" is an atomic type, not a message."},
      {{Option({{"nothing", true}}, Positive(1))}, "OPTION_NAME: Option \"(nothing)\" unknown."},
      {{Option({{"uninterpreted_option", false}}, Positive(1))},
       "OPTION_NAME: Option must not use reserved name \"uninterpreted_option\"."},
      {{Option({}, Positive(1))}, "OPTION_NAME: Option must have a name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A failed build returns null but leaves the pool usable: the next case builds in the same
    // one.
    EXPECT_EQ(Build(c.options), nullptr);
    // Matching only the end leaves room for what the collector records in front of the error
    // location.
    EXPECT_THAT(Error(), ::testing::EndsWith(c.error));
  }
}

// With unknown dependencies allowed, an extension of a type nobody defined is a placeholder's
// field: the option stays as it was written.
TEST(OptionInterpreterPlaceholders, OptionOfAPlaceholderExtendeeStaysUninterpreted) {
  DescriptorPool pool;
  // Has to be set before the build, since neither missing.proto nor the extended type exists in
  // this pool.
  pool.AllowUnknownDependencies();
  FileDescriptorProto file = testutil::MakeFile("loose.proto", "loose");
  file.add_dependency("missing.proto");
  testutil::AddExtension(&file, "x", 5000, ".elsewhere.Options", T::TYPE_INT32);
  *file.mutable_options()->add_uninterpreted_option() = Option({{"x", true}}, Positive(7));
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  // Fatal on a mismatch, because the next line reads element 0.
  ASSERT_EQ(built->options().uninterpreted_option_size(), 1);
  EXPECT_EQ(built->options().uninterpreted_option(0).positive_int_value(), 7u);
  // Nothing was encoded into the options either: the value exists only in its uninterpreted form.
  EXPECT_EQ(built->options().unknown_fields().field_count(), 0);
}

// In a pool that builds imports lazily, the option's extension is built during the build of the
// file that uses it, and its message type is still pending. Resolving it the usual way would take
// the pool's mutex, which the build holds: the build would hang.
TEST(OptionInterpreterLazyPool, PendingOptionTypeIsResolvedInsideTheBuild) {
  FileDescriptorProto descriptor;
  FileDescriptorProto::default_instance().GetDescriptor()->file()->CopyTo(&descriptor);
  // Three files in a chain: c.proto defines Sub, a.proto imports it and declares the option of
  // that type, and b.proto uses the option while importing a.proto alone. Building b.proto
  // therefore needs a type from a file it does not name itself.
  FileDescriptorProto c = testutil::MakeFile("c.proto", "c");
  testutil::AddField(testutil::AddMessage(&c, "Sub"), "b", 1, T::TYPE_INT32);
  FileDescriptorProto a = testutil::MakeFile("a.proto", "a");
  a.add_dependency("morrin/protobuf/descriptor.proto");
  a.add_dependency("c.proto");
  testutil::AddExtension(&a, "sub", 50100, ".morrin.protobuf.FileOptions", T::TYPE_MESSAGE)
      ->set_type_name(".c.Sub");
  FileDescriptorProto b = testutil::MakeFile("b.proto", "b");
  b.add_dependency("a.proto");
  *b.mutable_options()->add_uninterpreted_option() = Option({{"a.sub", true}}, Aggregate("b: 3"));
  // All files are encoded before the first is added, so the vector no longer grows and moves its
  // strings while the database is given pointers into them. Being declared first, it also outlives
  // the database and the pool.
  std::vector<std::string> encoded;
  for (const FileDescriptorProto* file : {&descriptor, &c, &a, &b}) {
    encoded.push_back(file->SerializeAsString());
  }
  EncodedDescriptorDatabase database;
  for (const std::string& bytes : encoded) {
    ASSERT_TRUE(database.Add(bytes.data(), static_cast<int>(bytes.size())));
  }
  testutil::RecordingErrorCollector collector;
  DescriptorPool pool(&database, &collector);
  // Set before the first lookup, which is what starts building.
  pool.InternalSetLazilyBuildDependencies();
  // Starts the build of b.proto, and with it that of the imports it needs. If the option's type
  // were resolved by taking the mutex again, the test would hang here and not fail.
  const FileDescriptor* built = pool.FindFileByName("b.proto");
  ASSERT_NE(built, nullptr) << (collector.errors.empty() ? "" : collector.errors[0]);
  EXPECT_EQ(built->options().uninterpreted_option_size(), 0);
  // The tag is 50100 * 8 + 2 = 400802, encoded as a2 bb 18. Two bytes of message follow: field 1
  // with the value 3.
  EXPECT_EQ(built->options().SerializeAsString(), Bytes({0xa2, 0xbb, 0x18, 0x02, 0x08, 0x03}));
}

// An aggregate option that expands an Any looks the Any's type up in the pool while the pool's
// build holds its mutex, in an eager pool and in one that builds from a database on demand (as
// the generated pool does). The lookup runs under the build's own hold; taking the mutex again
// would hang the build.
class OptionInterpreterAny : public ::testing::Test {
 protected:
  OptionInterpreterAny() {
    FileDescriptorProto::default_instance().GetDescriptor()->file()->CopyTo(&descriptor_);
    Any::default_instance().GetDescriptor()->file()->CopyTo(&any_);
    // Starts from the shared options file and adds Holder, a message with an Any field, and an
    // option of that type. The additions need any.proto, so it becomes a further import.
    options_ = OptionsFile();
    options_.add_dependency("morrin/protobuf/any.proto");
    testutil::AddField(testutil::AddMessage(&options_, "Holder"), "a", 1, T::TYPE_MESSAGE,
                       ".morrin.protobuf.Any");
    testutil::AddExtension(&options_, "holder", 50006, ".morrin.protobuf.FileOptions",
                           T::TYPE_MESSAGE)
        ->set_type_name(".opt.Holder");
    user_ = testutil::MakeFile("user.proto", "opt");
    user_.add_dependency("opt.proto");
    *user_.mutable_options()->add_uninterpreted_option() =
        Option({{"holder", true}}, Aggregate("a { [type.morrin.example/opt.Sub] { b: 1 } }"));
  }

  // In dependency order, each file after its imports: the eager pool builds them one by one and
  // needs every import to be there already. The pointers refer to members, so they are good for as
  // long as the fixture lives.
  std::vector<const FileDescriptorProto*> Files() const {
    return {&descriptor_, &any_, &options_, &user_};
  }

  // FileOptions' field 50006 holds Holder { a: Any { type_url, value: Sub { b: 1 } } }.
  const std::string expected_ = Bytes({0xb2, 0xb5, 0x18, 35, 0x0a, 33, 0x0a, 27}) +
                                "type.morrin.example/opt.Sub" + Bytes({0x12, 2, 0x08, 1});
  FileDescriptorProto descriptor_;
  FileDescriptorProto any_;
  FileDescriptorProto options_;
  FileDescriptorProto user_;
  testutil::RecordingErrorCollector collector_;
};

TEST_F(OptionInterpreterAny, ExpandedWhileAnEagerPoolBuilds) {
  DescriptorPool pool;
  const FileDescriptor* built = nullptr;
  for (const FileDescriptorProto* file : Files()) {
    built = pool.BuildFileCollectingErrors(*file, &collector_);
    // Fatal, since the files that follow depend on this one.
    ASSERT_NE(built, nullptr) << file->name() << ": "
                              << ::testing::PrintToString(collector_.errors);
  }
  // After the loop, built is the last file, user.proto. The expected lengths nest: the type URL
  // has 27 characters; the Any holds 2 + 27 bytes for it and 4 for the value, 33 in all; Holder
  // adds a tag and a length, which makes 35. The outer tag is 50006 * 8 + 2 = 400050, or b2 b5 18.
  EXPECT_EQ(built->options().SerializeAsString(), expected_);
}

TEST_F(OptionInterpreterAny, ExpandedWhileAPoolBuildsFromItsDatabase) {
  std::vector<std::string> encoded;
  for (const FileDescriptorProto* file : Files()) encoded.push_back(file->SerializeAsString());
  EncodedDescriptorDatabase database;
  for (const std::string& bytes : encoded) {
    ASSERT_TRUE(database.Add(bytes.data(), static_cast<int>(bytes.size())));
  }
  DescriptorPool pool(&database, &collector_);
  pool.InternalSetLazilyBuildDependencies();
  // Only user.proto is asked for; the other files have to come out of the database during its
  // build, the type inside the Any included. The bytes must equal those from the eager pool.
  const FileDescriptor* built = pool.FindFileByName("user.proto");
  ASSERT_NE(built, nullptr) << ::testing::PrintToString(collector_.errors);
  EXPECT_EQ(built->options().SerializeAsString(), expected_);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
