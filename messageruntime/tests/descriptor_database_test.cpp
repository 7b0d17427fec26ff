/*
 * Tests the database that indexes serialized file descriptors by file name, symbol and extension.
 * The tests build a FileDescriptorProto, hand its bytes to Add through the fixture, then look
 * names up and compare the logged errors. Lookups are made on a message that already has a name,
 * so a failed one can be seen to leave it unchanged.
 */
#include "messageruntime/descriptor_database.h"

#include <deque>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "messageruntime/tests/descriptor_test_util.h"
#include "morrin/protobuf/descriptor.pb.h"
#include "testing/recorders/RuntimeLogRecorder.h"

namespace morrin {
namespace protobuf {
namespace {

using ::testing::ElementsAre;
using testutil::AddExtension;
using testutil::AddMessage;
using testutil::MakeFile;

// Keeps the added bytes, the database and the log recorder together. Members are destroyed in
// reverse order, so the database goes before the bytes it was given.
class EncodedDatabaseTest : public ::testing::Test {
 protected:
  // Adds the file's bytes, kept alive here, and returns Add's answer.
  bool Add(const FileDescriptorProto& file) {
    // Partial serialization also encodes a file that lacks required fields, which one test needs.
    bytes_.push_back(file.SerializePartialAsString());
    return database_.Add(bytes_.back().data(), static_cast<int>(bytes_.back().size()));
  }
  // Returns what was logged since the recorder was created or last cleared, checking each level on
  // the way.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& record : recorder_.records()) {
      EXPECT_EQ(record.level, LOGLEVEL_ERROR);
      out.push_back(record.text);
    }
    return out;
  }
  // Gives "untouched" when the lookup fails, so the result shows both a miss and an unchanged
  // output.
  std::string FileOf(const std::string& symbol) {
    FileDescriptorProto out;
    out.set_name("untouched");
    database_.FindFileContainingSymbol(symbol, &out);
    return out.name();
  }
  FileDescriptorProto FileWith(const std::string& name, const std::string& package,
                               const std::vector<std::string>& messages) {
    FileDescriptorProto file = MakeFile(name, package);
    for (const std::string& message : messages) AddMessage(&file, message);
    return file;
  }

  testsupport::RuntimeLogRecorder recorder_;
  // A deque, because appending to it does not move the earlier strings whose addresses the
  // database received.
  std::deque<std::string> bytes_;
  EncodedDescriptorDatabase database_;
};

TEST_F(EncodedDatabaseTest, FilesAreFoundByNameAndADuplicateNameIsRefused) {
  ASSERT_TRUE(Add(FileWith("first.proto", "p", {"A"})));
  EXPECT_FALSE(Add(FileWith("first.proto", "q", {"B"})));
  EXPECT_THAT(Errors(), ElementsAre("File already exists in database: first.proto"));
  FileDescriptorProto out;
  ASSERT_TRUE(database_.FindFileByName("first.proto", &out));
  EXPECT_EQ(out.package(), "p");
  EXPECT_EQ(FileOf("p.A"), "first.proto");
  // The refused file left none of its symbols behind.
  EXPECT_EQ(FileOf("q.B"), "untouched");
  out.set_name("kept");
  EXPECT_FALSE(database_.FindFileByName("second.proto", &out));
  EXPECT_EQ(out.name(), "kept");
}

TEST_F(EncodedDatabaseTest, SymbolsMayNotNestInOneAnother) {
  ASSERT_TRUE(Add(FileWith("ab.proto", "a", {"b"})));
  struct Case {
    const char* package;
    const char* message;
    bool added;
    const char* error;
  };
  // "a.b.c" would lie inside the existing "a.b", and "a" would enclose it. "a.bc" shares only
  // leading characters, with no dot after "a.b", so it is accepted.
  const Case cases[] = {
      {"a.b", "c", false, "Symbol name \"a.b.c\" conflicts with the existing symbol \"a.b\"."},
      {"a", "b", false, "Symbol name \"a.b\" conflicts with the existing symbol \"a.b\"."},
      {"", "a", false, "Symbol name \"a\" conflicts with the existing symbol \"a.b\"."},
      {"a", "bc", true, nullptr},
      {"p", "Bad-Name", false, "Invalid symbol name: p.Bad-Name"},
      {"p", "Bad Name", false, "Invalid symbol name: p.Bad Name"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Otherwise the errors of earlier cases would be counted with this one's.
    recorder_.clear();
    // A new file name for each case keeps the duplicate-name refusal out of the way; the accepted
    // fourth case becomes case3.proto.
    EXPECT_EQ(Add(FileWith("case" + std::to_string(index++) + ".proto", c.package, {c.message})),
              c.added);
    if (c.error == nullptr) {
      EXPECT_TRUE(Errors().empty());
    } else {
      EXPECT_THAT(Errors(), ElementsAre(c.error));
    }
  }
  EXPECT_EQ(FileOf("a.b"), "ab.proto");
  // A name below an indexed symbol leads to that symbol's file, although ab.proto declares no
  // Inner.
  EXPECT_EQ(FileOf("a.b.Inner.field"), "ab.proto");
  EXPECT_EQ(FileOf("a.bc"), "case3.proto");
  EXPECT_EQ(FileOf("a.bcd"), "untouched");
  // A package alone is not a symbol.
  EXPECT_EQ(FileOf("a"), "untouched");
}

TEST_F(EncodedDatabaseTest, TopLevelNamesAreIndexedWithTheirPackage) {
  FileDescriptorProto bare = FileWith("bare.proto", "", {"Msg"});
  bare.add_enum_type()->set_name("Kind");
  bare.add_service()->set_name("Svc");
  ASSERT_TRUE(Add(bare));
  ASSERT_TRUE(Add(FileWith("pkg.proto", "pkg", {"Msg"})));
  EXPECT_EQ(FileOf("Msg"), "bare.proto");
  EXPECT_EQ(FileOf("Kind"), "bare.proto");
  // The service has no such method; the match is on the indexed "Svc" before the dot.
  EXPECT_EQ(FileOf("Svc.Method"), "bare.proto");
  EXPECT_EQ(FileOf("pkg.Msg.Inner.field"), "pkg.proto");
  EXPECT_EQ(FileOf("pkg.Ms"), "untouched");
}

TEST_F(EncodedDatabaseTest, ExtensionsAreIndexedByFullyQualifiedExtendee) {
  FileDescriptorProto file = MakeFile("ext.proto", "p");
  // An extendee without the leading dot is accepted but not indexed, so 7 is missing from the
  // results below.
  AddExtension(&file, "relative", 7, "Foo");
  AddExtension(&file, "five", 5, ".p.Foo");
  AddExtension(&file, "one", 1, ".p.Foo");
  DescriptorProto* holder = AddMessage(&file, "Holder");
  AddExtension(AddMessage(&file, "Outer")->add_nested_type(), "deep", 100, ".p.Foo");
  // Outer is message 1, after Holder, and its nested type was added without a name.
  file.mutable_message_type(1)->mutable_nested_type(0)->set_name("Inner");
  AddExtension(holder, "three", 3, ".p.Foo");
  ASSERT_TRUE(Add(file));
  FileDescriptorProto out;
  EXPECT_TRUE(database_.FindFileContainingExtension("p.Foo", 100, &out));
  EXPECT_EQ(out.name(), "ext.proto");
  EXPECT_FALSE(database_.FindFileContainingExtension("Foo", 7, &out));
  std::vector<int> numbers = {42};
  EXPECT_TRUE(database_.FindAllExtensionNumbers("p.Foo", &numbers));
  // Numbers are appended after the existing 42 in ascending order, not in the order of
  // declaration, and include those declared inside messages.
  EXPECT_THAT(numbers, ElementsAre(42, 1, 3, 5, 100));
  std::vector<int> none = {9};
  EXPECT_FALSE(database_.FindAllExtensionNumbers("p.Bar", &none));
  EXPECT_THAT(none, ElementsAre(9));

  FileDescriptorProto clash = MakeFile("clash.proto", "q");
  AddExtension(&clash, "ext2", 100, ".p.Foo");
  // Another name in another package still clashes, since the key is the extendee with the number.
  EXPECT_FALSE(Add(clash));
  EXPECT_THAT(Errors(), ElementsAre("Extension conflicts with extension already in database: "
                                    "extend .p.Foo { ext2 = 100 }"));
}

TEST_F(EncodedDatabaseTest, BytesThatDoNotParseAreRefused) {
  FileDescriptorProto file = MakeFile("options.proto");
  // Sets is_extension but not the required name_part, so the bytes can be written but not parsed
  // back.
  file.mutable_options()->add_uninterpreted_option()->add_name()->set_is_extension(true);
  EXPECT_FALSE(Add(file));
  // A length of 7 is announced, but only the five letters follow.
  const std::string garbage = "\x0a\x07short";
  EXPECT_FALSE(database_.Add(garbage.data(), static_cast<int>(garbage.size())));
  // The first file logs two errors, the missing field and the refusal; the cut-off bytes log the
  // refusal only.
  EXPECT_THAT(
      Errors(),
      ElementsAre("Can't parse message of type \"morrin.protobuf.FileDescriptorProto\" "
                  "because it is missing required fields: "
                  "options.uninterpreted_option[0].name[0].name_part",
                  "Invalid file descriptor data passed to EncodedDescriptorDatabase::Add().",
                  "Invalid file descriptor data passed to EncodedDescriptorDatabase::Add()."));
  std::vector<std::string> names;
  // Neither attempt left a file name in the index, and an empty index answers false.
  EXPECT_FALSE(database_.FindAllFileNames(&names));
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
