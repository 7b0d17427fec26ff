/*
 * Checks how schema files become linked descriptors: small file messages are assembled in memory
 * and built in a pool, and the descriptors, error texts and warnings are compared with exact
 * expectations. Files reach a pool through a direct build call, or through a database that the
 * pool asks when a lookup misses; the tests of lazy building depend on which lookup comes first.
 * The generated pool is shared by the whole process, so tests that register files there use names
 * of their own and keep the bytes in static strings. Rule tests are tables whose rows are built in
 * fresh pools.
 */
#include "messageruntime/descriptor.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "messageruntime/descriptor_database.h"
#include "messageruntime/dynamic_message.h"
#include "messageruntime/message.h"
#include "messageruntime/tests/descriptor_test_util.h"
#include "morrin/protobuf/descriptor.pb.h"
#include "testing/recorders/RuntimeLogRecorder.h"

namespace morrin {
namespace protobuf {
namespace {

using ::testing::ElementsAre;
using testutil::AddEnum;
using testutil::AddExtension;
using testutil::AddField;
using testutil::AddMessage;
using testutil::AddNested;
using testutil::AddRange;
using testutil::MakeFile;
using testutil::RecordingErrorCollector;

using FDP = FieldDescriptorProto;

// Builds in a fresh eager pool and returns the errors (empty when the file built).
std::vector<std::string> BuildErrors(const FileDescriptorProto& file,
                                     std::vector<std::string>* warnings = nullptr) {
  // A new pool for the call means that files with the same name or symbols can be built again and
  // again without clashing, which lets tests change a file and call this once more. The pool dies
  // on return, so only texts leave the function.
  DescriptorPool pool;
  RecordingErrorCollector collector;
  const FileDescriptor* result = pool.BuildFileCollectingErrors(file, &collector);
  // Ties the two results together: a null file must come with at least one error, and a built file
  // with none. Warnings do not count, as a file with warnings still builds.
  EXPECT_EQ(result == nullptr, !collector.errors.empty());
  if (warnings != nullptr) *warnings = collector.warnings;
  return collector.errors;
}

// A database that counts how often the pool asks it.
class CountingDatabase : public DescriptorDatabase {
 public:
  // The inner database is borrowed and must outlive this one.
  explicit CountingDatabase(EncodedDescriptorDatabase* inner) : inner_(inner) {}
  bool FindFileByName(const std::string& name, FileDescriptorProto* out) override {
    ++file_queries;
    return inner_->FindFileByName(name, out);
  }
  bool FindFileContainingSymbol(const std::string& name, FileDescriptorProto* out) override {
    ++symbol_queries;
    return inner_->FindFileContainingSymbol(name, out);
  }
  bool FindFileContainingExtension(const std::string& type, int number,
                                   FileDescriptorProto* out) override {
    // Extension queries are passed on without being counted; the two counters cover lookups by
    // file name and by symbol.
    return inner_->FindFileContainingExtension(type, number, out);
  }
  bool FindAllExtensionNumbers(const std::string& type, std::vector<int>* out) override {
    return inner_->FindAllExtensionNumbers(type, out);
  }
  // The counters are public and only ever grow, so a test that wants the cost of one step sets
  // them back to zero first.
  int file_queries = 0;
  int symbol_queries = 0;

 private:
  EncodedDescriptorDatabase* inner_;
};

// Keeps encoded files alive for a database that does not copy them.
struct EncodedFiles {
  // ASSERT_TRUE needs a void function and returns from this one only, so a file the database
  // refuses is recorded as a failure while the calling test goes on.
  void Add(EncodedDescriptorDatabase* database, const FileDescriptorProto& file) {
    bytes.push_back(file.SerializeAsString());
    ASSERT_TRUE(database->Add(bytes.back().data(), static_cast<int>(bytes.back().size())));
  }
  std::vector<std::string> bytes;
};

// The statement runs in a child process and reports through its exit code: 0 if the file was not
// loaded before the lookup, the type was found and the file was loaded after it, otherwise 1. The
// first flag must be read before the lookup, which itself causes the build.
TEST(GeneratedPoolTest, DescriptorProtoIsBuiltAtItsFirstLookupNotAtRegistration) {
  // A fresh process: nothing else in this one has asked the pool for anything.
  EXPECT_EXIT(
      {
        const DescriptorPool* pool = DescriptorPool::generated_pool();
        // Registration at load time filled only the database.
        const bool loaded_before = pool->InternalIsFileLoaded("morrin/protobuf/descriptor.proto");
        const Descriptor* file_proto =
            pool->FindMessageTypeByName("morrin.protobuf.FileDescriptorProto");
        const bool loaded_after = pool->InternalIsFileLoaded("morrin/protobuf/descriptor.proto");
        std::exit(!loaded_before && file_proto != nullptr && loaded_after ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(GeneratedPoolTest, GeneratedMessagesFindTheirDescriptors) {
  // Asking a default instance for its descriptor goes through the generated pool, which the pool
  // check below confirms.
  const Descriptor* descriptor = FieldDescriptorProto::default_instance().GetDescriptor();
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(descriptor->full_name(), "morrin.protobuf.FieldDescriptorProto");
  EXPECT_EQ(descriptor->file()->pool(), DescriptorPool::generated_pool());
  EXPECT_EQ(FileOptions::default_instance().GetDescriptor()->full_name(),
            "morrin.protobuf.FileOptions");
  EXPECT_EQ(DescriptorProto_ExtensionRange().GetDescriptor()->full_name(),
            "morrin.protobuf.DescriptorProto.ExtensionRange");
  const FieldDescriptor* label = descriptor->FindFieldByName("label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->number(), 4);
  EXPECT_EQ(label->enum_type()->full_name(), "morrin.protobuf.FieldDescriptorProto.Label");
  // The schema gives label no explicit default, so the first value of the enum stands in; it must
  // agree with what the generated getter returns for an unset label.
  EXPECT_EQ(label->default_value_enum()->name(), "LABEL_OPTIONAL");
  // The prototype is compared by address: the factory has to hand out the class's own default
  // instance, not an equal message built from the descriptor.
  EXPECT_EQ(MessageFactory::generated_factory()->GetPrototype(descriptor),
            &FieldDescriptorProto::default_instance());
  // A second type of the same file is already registered by the first lookup.
  EXPECT_EQ(MessageFactory::generated_factory()->GetPrototype(
                FileOptions::default_instance().GetDescriptor()),
            &FileOptions::default_instance());
}

TEST(GeneratedPoolTest, AFileIsBuiltWithoutItsImportsUntilTheyAreAsked) {
  // The bytes are static because the generated pool lives as long as the process and is given only
  // their address and size.
  static const std::string base = [] {
    FileDescriptorProto file = MakeFile("lazy_test/base.proto", "lazy_test");
    AddMessage(&file, "Base");
    return file.SerializeAsString();
  }();
  static const std::string user = [] {
    FileDescriptorProto file = MakeFile("lazy_test/user.proto", "lazy_test");
    file.add_dependency("lazy_test/base.proto");
    AddField(AddMessage(&file, "User"), "base", 1, FDP::TYPE_MESSAGE, ".lazy_test.Base");
    return file.SerializeAsString();
  }();
  // Registration just makes the files known. Nothing is built until the lookup by name below, and
  // that asks for user.proto alone.
  DescriptorPool::InternalAddGeneratedFile(base.data(), static_cast<int>(base.size()));
  DescriptorPool::InternalAddGeneratedFile(user.data(), static_cast<int>(user.size()));
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  const FileDescriptor* file = pool->FindFileByName("lazy_test/user.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(pool->InternalIsFileLoaded("lazy_test/base.proto"));
  // Walking to the field reads what user.proto itself declares, so base.proto still has to be
  // unloaded afterwards.
  const FieldDescriptor* field = file->message_type(0)->field(0);
  EXPECT_FALSE(pool->InternalIsFileLoaded("lazy_test/base.proto"));
  // Reading the type builds what it needs.
  ASSERT_NE(field->message_type(), nullptr);
  EXPECT_EQ(field->message_type()->full_name(), "lazy_test.Base");
  EXPECT_TRUE(pool->InternalIsFileLoaded("lazy_test/base.proto"));
  // Once the type has been resolved, the dependency list leads to the same file object and not to
  // a second copy.
  EXPECT_EQ(file->dependency(0), field->message_type()->file());
}

TEST(GeneratedPoolTest, ABadRegisteredFileIsLoggedAndAbsent) {
  static const std::string bad = [] {
    FileDescriptorProto file = MakeFile("bad_test/bad.proto", "bad_test");
    DescriptorProto* message = AddMessage(&file, "Bad");
    // Two separate mistakes, a dash in a name and the number 19500 from the reserved block, show
    // that the build goes on after the first error and reports both.
    AddField(message, "a-b", 1, FDP::TYPE_INT32);
    AddField(message, "x", 19500, FDP::TYPE_INT32);
    return file.SerializeAsString();
  }();
  DescriptorPool::InternalAddGeneratedFile(bad.data(), static_cast<int>(bad.size()));
  // The recorder starts after registration and before the lookup, so the lines it holds come from
  // the failed build that the lookup sets off.
  testsupport::RuntimeLogRecorder recorder;
  EXPECT_EQ(DescriptorPool::generated_pool()->FindMessageTypeByName("bad_test.Bad"), nullptr);
  std::vector<std::string> lines;
  for (const auto& record : recorder.records()) {
    EXPECT_EQ(record.level, LOGLEVEL_ERROR);
    EXPECT_EQ(record.file, "protobuf/descriptor");
    lines.push_back(record.text);
  }
  // With no error collector the report goes to the log: a heading with the file name, then an
  // indented line for each error.
  EXPECT_THAT(
      lines, ElementsAre("Invalid proto descriptor for file \"bad_test/bad.proto\":",
                         "  bad_test.Bad.a-b: \"a-b\" is not a valid identifier.",
                         "  bad_test.Bad.x: Field numbers 19000 through 19999 are reserved for the "
                         "protocol buffer library implementation."));
  // The bytes are still registered, but the failed build left no file in the pool for the lookup
  // to return.
  EXPECT_EQ(DescriptorPool::generated_pool()->FindFileByName("bad_test/bad.proto"), nullptr);
}

TEST(GeneratedPoolTest, AWarningIsOneLogLineAndTheFileBuilds) {
  static const std::string file_bytes = [] {
    FileDescriptorProto file = MakeFile("warn_test/w.proto", "warn_test");
    // FOO_BAR loses the enum's name as a prefix and becomes Bar, and BAR becomes Bar as well. The
    // file has proto2 syntax, where this clash is a warning and does not stop the build.
    AddEnum(&file, "Foo", {{"FOO_BAR", 0}, {"BAR", 1}});
    return file.SerializeAsString();
  }();
  DescriptorPool::InternalAddGeneratedFile(file_bytes.data(), static_cast<int>(file_bytes.size()));
  testsupport::RuntimeLogRecorder recorder;
  EXPECT_NE(DescriptorPool::generated_pool()->FindEnumTypeByName("warn_test.Foo"), nullptr);
  const auto records = recorder.records();
  // Unlike the errors above, a warning has no heading line: file, element and text share one
  // record.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LOGLEVEL_WARNING);
  EXPECT_EQ(records[0].file, "protobuf/descriptor");
  EXPECT_EQ(records[0].text,
            "warn_test/w.proto warn_test.BAR: When enum name is stripped and label is PascalCased "
            "(Bar), this value label conflicts with FOO_BAR. This will make the proto fail to "
            "compile for some languages, such as C#.");
}

// The pool remembers misses while one lookup runs, so that a build does not ask twice for the same
// absent name, and forgets them before the next lookup, because the database may have gained files
// in between.
TEST(PoolTest, NegativeCachesLastOneTopLevelLookup) {
  EncodedDescriptorDatabase encoded;
  CountingDatabase database(&encoded);
  RecordingErrorCollector collector;
  DescriptorPool pool(&database, &collector);
  EXPECT_EQ(pool.FindMessageTypeByName("nowhere.Missing"), nullptr);
  EXPECT_EQ(database.symbol_queries, 1);
  // A later lookup asks again: the caches were cleared at its start.
  EXPECT_EQ(pool.FindMessageTypeByName("nowhere.Missing"), nullptr);
  EXPECT_EQ(database.symbol_queries, 2);
  EXPECT_EQ(pool.FindFileByName("missing.proto"), nullptr);
  EXPECT_EQ(pool.FindFileByName("missing.proto"), nullptr);
  EXPECT_EQ(database.file_queries, 2);
  // One build that needs the same missing import twice asks once.
  EncodedFiles files;
  // Both files import missing.proto, and a.proto imports b.proto as well, so the absent file is
  // needed twice within a single lookup of a.proto.
  FileDescriptorProto a = MakeFile("a.proto");
  a.add_dependency("missing.proto");
  a.add_dependency("b.proto");
  FileDescriptorProto b = MakeFile("b.proto");
  b.add_dependency("missing.proto");
  // The files are added after the pool was made and are still found, since the pool asks the
  // database at the time of the lookup.
  files.Add(&encoded, a);
  files.Add(&encoded, b);
  // The two earlier lookups of missing.proto left the counter at 2; the count of 3 below has to
  // belong to one lookup.
  database.file_queries = 0;
  EXPECT_EQ(pool.FindFileByName("a.proto"), nullptr);
  // a, missing, b (whose own import of missing is answered by the cache).
  EXPECT_EQ(database.file_queries, 3);
  // Both importers of missing.proto report it although the database was asked once, and a.proto
  // also reports b.proto, which failed through its own import.
  EXPECT_THAT(
      collector.errors,
      ElementsAre("missing.proto: OTHER: Import \"missing.proto\" was not found or had errors.",
                  "missing.proto: OTHER: Import \"missing.proto\" was not found or had errors.",
                  "b.proto: OTHER: Import \"b.proto\" was not found or had errors."));
}

// Names enter the pool's tables while a file is being built, so a failure found late, here at
// linking, has to take them all out again, including those of parts that were correct.
TEST(PoolTest, AFailedBuildLeavesNoNameBehind) {
  DescriptorPool pool;
  RecordingErrorCollector collector;
  FileDescriptorProto bad = MakeFile("names.proto", "pkg.inner");
  DescriptorProto* message = AddMessage(&bad, "Foo");
  AddField(message, "ok", 1, FDP::TYPE_INT32);
  // The only mistake in the file. The field ok and the enum Color are valid and are there to show
  // that they vanish too.
  AddField(message, "broken", 2, FDP::TYPE_MESSAGE, "Nowhere");
  AddEnum(&bad, "Color", {{"RED", 0}});
  EXPECT_EQ(pool.BuildFileCollectingErrors(bad, &collector), nullptr);
  EXPECT_THAT(collector.errors,
              ElementsAre("pkg.inner.Foo.broken: TYPE: \"Nowhere\" is not defined."));
  EXPECT_EQ(pool.FindFileByName("names.proto"), nullptr);
  EXPECT_EQ(pool.FindMessageTypeByName("pkg.inner.Foo"), nullptr);
  EXPECT_EQ(pool.FindFieldByName("pkg.inner.Foo.ok"), nullptr);
  EXPECT_EQ(pool.FindEnumValueByName("pkg.inner.RED"), nullptr);
  // The package name is a symbol as well, and it must go together with the file that introduced
  // it.
  EXPECT_EQ(pool.FindFileContainingSymbol("pkg"), nullptr);
  // The same names can be defined again, as a message where the package was.
  FileDescriptorProto good = MakeFile("other.proto");
  // A message named pkg would clash with a leftover package pkg, and its nested type inner with
  // the leftover pkg.inner, so this build succeeds only after a complete rollback.
  DescriptorProto* pkg = AddMessage(&good, "pkg");
  AddNested(pkg, "inner");
  ASSERT_NE(pool.BuildFile(good), nullptr);
  EXPECT_NE(pool.FindMessageTypeByName("pkg.inner"), nullptr);
}

// Builds can nest: resolving a name may load another file while the first is unfinished. The inner
// file is part of the outer attempt and is undone with it, even though it had no error of its own.
TEST(PoolTest, AnInnerBuildGoesWithTheOuterFailureAndIsBuiltAgainLater) {
  EncodedDescriptorDatabase encoded;
  EncodedFiles files;
  FileDescriptorProto dep = MakeFile("dep.proto", "dep");
  AddMessage(&dep, "Dep");
  // main uses dep without importing it: the lookup builds dep.proto inside main's build.
  FileDescriptorProto main = MakeFile("main.proto", "main");
  DescriptorProto* message = AddMessage(&main, "Main");
  AddField(message, "dep", 1, FDP::TYPE_MESSAGE, ".dep.Dep");
  files.Add(&encoded, dep);
  files.Add(&encoded, main);
  RecordingErrorCollector collector;
  DescriptorPool pool(&encoded, &collector);
  EXPECT_EQ(pool.FindFileByName("main.proto"), nullptr);
  // The type was found, so the message names the file that defines it and not merely an undefined
  // name.
  EXPECT_THAT(collector.errors,
              ElementsAre("main.Main.dep: TYPE: \"dep.Dep\" seems to be defined in \"dep.proto\", "
                          "which is not imported by \"main.proto\".  To use it here, please add "
                          "the necessary import."));
  EXPECT_FALSE(pool.InternalIsFileLoaded("dep.proto"));
  // The rollback did not mark dep.proto as bad, so a fresh lookup builds it by itself. Whichever
  // of the two calls runs first does the work and the other returns the same object.
  EXPECT_EQ(pool.FindMessageTypeByName("dep.Dep"),
            pool.FindFileByName("dep.proto")->message_type(0));
  EXPECT_TRUE(pool.InternalIsFileLoaded("dep.proto"));
}

TEST(PoolTest, ExtensionsAreFoundByNumberAndBuildNothingWhenUnknown) {
  EncodedDescriptorDatabase encoded;
  EncodedFiles files;
  FileDescriptorProto base = MakeFile("base.proto", "p");
  // The range is half-open, 100 to 199, so both 150 and 151 are legal extension numbers; the
  // difference is that no file defines 151.
  AddRange(AddMessage(&base, "Foo"), 100, 200);
  FileDescriptorProto ext = MakeFile("ext.proto", "p");
  ext.add_dependency("base.proto");
  AddExtension(&ext, "ext1", 150, ".p.Foo");
  files.Add(&encoded, base);
  files.Add(&encoded, ext);
  CountingDatabase database(&encoded);
  DescriptorPool pool(&database);
  const Descriptor* foo = pool.FindMessageTypeByName("p.Foo");
  ASSERT_NE(foo, nullptr);
  // The database answers that it has no such extension, so nothing needs building. The next
  // lookup, for 150, is what loads ext.proto.
  EXPECT_EQ(pool.FindExtensionByNumber(foo, 151), nullptr);
  EXPECT_FALSE(pool.InternalIsFileLoaded("ext.proto"));
  const FieldDescriptor* found = pool.FindExtensionByNumber(foo, 150);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->full_name(), "p.ext1");
  // The extension points at the very descriptor the test already holds, so loading the second file
  // did not build base.proto again.
  EXPECT_EQ(found->containing_type(), foo);
  EXPECT_EQ(pool.FindExtensionByName("p.ext1"), found);
  // Extensions and ordinary fields share one descriptor class but have separate lookups, and the
  // one for fields must not return an extension.
  EXPECT_EQ(pool.FindFieldByName("p.ext1"), nullptr);
}

// A pool over an underlay finds the underlay's files, types and extensions after its own, and
// its files may import and use them; the underlay knows nothing of the pool above it.
TEST(PoolTest, AnUnderlayIsSearchedAfterThePool) {
  // Declared before the pool that refers to it, so it is destroyed after that pool.
  DescriptorPool underlay;
  FileDescriptorProto below = MakeFile("below.proto", "u");
  AddRange(AddMessage(&below, "Base"), 100, 200);
  AddExtension(&below, "low", 100, ".u.Base");
  // The underlay has no database, so its file must be built before the upper pool can import it.
  ASSERT_NE(underlay.BuildFile(below), nullptr);

  DescriptorPool pool(&underlay);
  FileDescriptorProto above = MakeFile("above.proto", "a");
  above.add_dependency("below.proto");
  AddField(AddMessage(&above, "User"), "base", 1, FDP::TYPE_MESSAGE, ".u.Base");
  AddExtension(&above, "high", 101, ".u.Base");
  RecordingErrorCollector collector;
  const FileDescriptor* file = pool.BuildFileCollectingErrors(above, &collector);
  ASSERT_NE(file, nullptr) << ::testing::PrintToString(collector.errors);

  const Descriptor* base = underlay.FindMessageTypeByName("u.Base");
  // The comparison is by address: the upper pool returns the underlay's own objects and makes no
  // copies of them.
  EXPECT_EQ(pool.FindMessageTypeByName("u.Base"), base);
  EXPECT_EQ(pool.FindFileByName("below.proto"), base->file());
  EXPECT_EQ(file->dependency(0), base->file());
  EXPECT_EQ(pool.FindFieldByName("a.User.base")->message_type(), base);
  // The type belongs to the underlay but its extensions are spread over two pools: 100 is found
  // below and 101 in the pool itself.
  EXPECT_EQ(pool.FindExtensionByNumber(base, 100), underlay.FindExtensionByName("u.low"));
  EXPECT_EQ(pool.FindExtensionByNumber(base, 101), pool.FindExtensionByName("a.high"));
  // The link goes one way. Even an extension of the underlay's own type stays invisible from
  // below, so pools stacked on one underlay do not affect it.
  EXPECT_EQ(underlay.FindFileByName("above.proto"), nullptr);
  EXPECT_EQ(underlay.FindMessageTypeByName("a.User"), nullptr);
  EXPECT_EQ(underlay.FindExtensionByNumber(base, 101), nullptr);
}

// With unknown dependencies allowed, a missing import and the types nobody defined are
// placeholders: an unknown file, a message (or an enum when the field has a default), and an
// extendable message for an unknown extendee.
TEST(PoolTest, UnknownImportsAndTypesBecomePlaceholders) {
  DescriptorPool pool;
  // This has to be switched on before the build; with the default setting the missing import and
  // the unknown types would be errors.
  pool.AllowUnknownDependencies();
  FileDescriptorProto file = MakeFile("loose.proto", "p");
  file.add_dependency("missing.proto");
  DescriptorProto* m = AddMessage(&file, "M");
  AddField(m, "qualified", 1, FDP::TYPE_MESSAGE, ".x.Thing");
  FDP* unqualified = AddField(m, "unqualified", 2, FDP::TYPE_MESSAGE, "Thing");
  // With no type given and nothing to resolve the name to, the builder must pick a kind itself.
  // There is no default value here, so it settles on a message.
  unqualified->clear_type();
  // A default for an enum field is normally checked against the enum's values. The enum is unknown
  // here, so RED must be accepted although the placeholder does not contain it.
  AddField(m, "color", 3, FDP::TYPE_ENUM, ".x.Color")->set_default_value("RED");
  AddExtension(&file, "ext", 5, ".x.Options");
  RecordingErrorCollector collector;
  const FileDescriptor* built = pool.BuildFileCollectingErrors(file, &collector);
  ASSERT_NE(built, nullptr) << ::testing::PrintToString(collector.errors);

  const FileDescriptor* missing = built->dependency(0);
  EXPECT_TRUE(missing->is_placeholder());
  EXPECT_EQ(missing->name(), "missing.proto");
  EXPECT_EQ(missing->message_type_count(), 0);
  EXPECT_FALSE(built->is_placeholder());

  const Descriptor* thing = pool.FindFieldByName("p.M.qualified")->message_type();
  EXPECT_TRUE(thing->is_placeholder());
  EXPECT_EQ(thing->full_name(), "x.Thing");
  // The made-up type sits in a made-up file, named after the full type name, with the part before
  // the last dot as its package: x.Thing gives package x.
  EXPECT_EQ(thing->file()->name(), "x.Thing.placeholder.proto");
  EXPECT_EQ(thing->file()->package(), "x");
  EXPECT_TRUE(thing->file()->is_placeholder());
  // A type used for a field gets no extension range. Contrast the extendee further down, which
  // needs one for the extension's number to be allowed.
  EXPECT_EQ(thing->extension_range_count(), 0);

  const FieldDescriptor* field = pool.FindFieldByName("p.M.unqualified");
  EXPECT_EQ(field->type(), FieldDescriptor::TYPE_MESSAGE);
  EXPECT_TRUE(field->message_type()->is_placeholder());
  EXPECT_EQ(field->message_type()->full_name(), "Thing");

  const EnumDescriptor* color = pool.FindFieldByName("p.M.color")->enum_type();
  EXPECT_TRUE(color->is_placeholder());
  // An enum needs at least one value to serve as a default, so one with number 0 is supplied. As
  // with real enums its full name is a sibling of the enum: x.PLACEHOLDER_VALUE, not
  // x.Color.PLACEHOLDER_VALUE.
  ASSERT_EQ(color->value_count(), 1);
  EXPECT_EQ(color->value(0)->name(), "PLACEHOLDER_VALUE");
  EXPECT_EQ(color->value(0)->full_name(), "x.PLACEHOLDER_VALUE");
  EXPECT_EQ(color->value(0)->number(), 0);

  const Descriptor* options = pool.FindExtensionByName("p.ext")->containing_type();
  EXPECT_TRUE(options->is_placeholder());
  // One range covers the normal field numbers, 1 to 536870911; the stored end is one past the
  // last, 536870912, which is 2 to the power 29.
  ASSERT_EQ(options->extension_range_count(), 1);
  EXPECT_EQ(options->extension_range(0)->start, 1);
  EXPECT_EQ(options->extension_range(0)->end, 536870912);

  // Placeholders are not symbols of the pool, and the file's schema names them as written.
  EXPECT_EQ(pool.FindMessageTypeByName("x.Thing"), nullptr);
  FileDescriptorProto copy;
  built->CopyTo(&copy);
  // A name that was written with a leading dot gets it back, and one written without stays bare,
  // because nobody knows which scope it was meant for.
  EXPECT_EQ(copy.message_type(0).field(0).type_name(), ".x.Thing");
  // The type was given as a message in the source, yet it is left out here: a placeholder does not
  // prove what kind the real type is.
  EXPECT_FALSE(copy.message_type(0).field(0).has_type());
  EXPECT_EQ(copy.message_type(0).field(1).type_name(), "Thing");
  EXPECT_EQ(copy.extension(0).extendee(), ".x.Options");
}

// Adding a file twice is harmless as long as the contents agree, and the caller gets the first
// object back. A different file under a known name is refused, since descriptors already handed
// out cannot be changed.
TEST(BuilderTest, TheSameFileReturnsTheExistingOneAndAnotherWithItsNameFails) {
  DescriptorPool pool;
  FileDescriptorProto file = MakeFile("same.proto", "pkg");
  DescriptorProto* message = AddMessage(&file, "M");
  AddField(message, "id", 1, FDP::TYPE_INT64);
  AddField(message, "rate", 2, FDP::TYPE_DOUBLE)->set_default_value("0.5");
  AddEnum(&file, "E", {{"E_ZERO", 0}});
  const FileDescriptor* first = pool.BuildFile(file);
  ASSERT_NE(first, nullptr);
  RecordingErrorCollector collector;
  // Equality covers the message, its two fields, the default 0.5 and the enum, so all of these
  // must compare equal with what was built.
  EXPECT_EQ(pool.BuildFileCollectingErrors(file, &collector), first);
  file.set_syntax("proto2");  // an explicit proto2 is the same file
  EXPECT_EQ(pool.BuildFileCollectingErrors(file, &collector), first);
  // The collector was shared by both repeated builds, so this covers the two of them.
  EXPECT_TRUE(collector.errors.empty());
  // One more message is enough to make the file a different one under the same name.
  AddMessage(&file, "Other");
  EXPECT_EQ(pool.BuildFileCollectingErrors(file, &collector), nullptr);
  EXPECT_THAT(collector.errors,
              ElementsAre("same.proto: OTHER: A file with this name is already in the pool."));
}

// The rows pair a file with the complete list of errors it gives, in order. BuildErrors makes a
// new pool for a row, so names such as M or E_ZERO may be used in several of them.
TEST(BuilderTest, NamesAndScopesAreChecked) {
  struct Case {
    const char* what;
    FileDescriptorProto file;
    std::vector<std::string> errors;
  };
  std::vector<Case> cases;
  {
    FileDescriptorProto file = MakeFile("ids.proto");
    DescriptorProto* message = AddMessage(&file, "M");
    AddField(message, "a-b", 1, FDP::TYPE_INT32);
    // The check reports per bad character: "a-b" has one dash and gives one error, "a-b-c" has two
    // and gives the same line twice.
    AddField(message, "a-b-c", 2, FDP::TYPE_INT32);
    cases.push_back({"bad characters, one error each",
                     file,
                     {"M.a-b: NAME: \"a-b\" is not a valid identifier.",
                      "M.a-b-c: NAME: \"a-b-c\" is not a valid identifier.",
                      "M.a-b-c: NAME: \"a-b-c\" is not a valid identifier."}});
  }
  {
    FileDescriptorProto file = MakeFile("scope.proto", "pkg");
    AddEnum(&file, "First", {{"SHARED", 0}});
    // The value collides with the one in First because both land in pkg. The error for the clash
    // is followed by a note that names the enum, as the rule often surprises.
    AddEnum(&file, "Second", {{"SHARED", 0}});
    cases.push_back({"enum values are siblings of their enum",
                     file,
                     {"pkg.SHARED: NAME: \"SHARED\" is already defined in \"pkg\".",
                      "pkg.SHARED: NAME: Note that enum values use C++ scoping rules, meaning "
                      "that enum values are siblings of their type, not children of it.  "
                      "Therefore, \"SHARED\" must be unique within \"pkg\", not just within "
                      "\"Second\"."}});
  }
  {
    // The same collision without a package. The scope has no name then, so both texts have their
    // own wording for it.
    FileDescriptorProto file = MakeFile("global.proto");
    AddEnum(&file, "First", {{"SHARED", 0}});
    AddEnum(&file, "Second", {{"SHARED", 0}});
    cases.push_back({"the global scope",
                     file,
                     {"SHARED: NAME: \"SHARED\" is already defined.",
                      "SHARED: NAME: Note that enum values use C++ scoping rules, meaning that "
                      "enum values are siblings of their type, not children of it.  Therefore, "
                      "\"SHARED\" must be unique within the global scope, not just within "
                      "\"Second\"."}});
  }
  {
    FileDescriptorProto file = MakeFile("oneof.proto");
    DescriptorProto* message = AddMessage(&file, "M");
    message->add_oneof_decl()->set_name("choice");
    AddField(message, "a", 1, FDP::TYPE_INT32)->set_oneof_index(0);
    // Stands between two members of choice, and the error is reported on this field, not on the
    // oneof. The second oneof, empty, is never referred to by any index and is refused for that.
    AddField(message, "between", 2, FDP::TYPE_INT32);
    AddField(message, "b", 3, FDP::TYPE_INT32)->set_oneof_index(0);
    message->add_oneof_decl()->set_name("empty");
    cases.push_back({"an interleaved oneof and an empty one",
                     file,
                     {"M.between: OTHER: Fields in the same oneof must be defined consecutively. "
                      "\"between\" cannot be defined before the completion of the \"choice\" oneof "
                      "definition.",
                      "M.empty: NAME: Oneof must have at least one field."}});
  }
  {
    FileDescriptorProto file = MakeFile("numbers.proto");
    DescriptorProto* message = AddMessage(&file, "M");
    // Three ways to be out of range: inside the reserved block 19000 to 19999, below 1, and one
    // past the largest number 536870911.
    AddField(message, "reserved_number", 19500, FDP::TYPE_INT32);
    AddField(message, "zero", 0, FDP::TYPE_INT32);
    AddField(message, "huge", 536870912, FDP::TYPE_INT32);
    cases.push_back({"field numbers",
                     file,
                     {"M.reserved_number: NUMBER: Field numbers 19000 through 19999 are reserved "
                      "for the protocol buffer library implementation.",
                      "M.zero: NUMBER: Field numbers must be positive integers.",
                      "M.huge: NUMBER: Field numbers cannot be greater than 536870911."}});
  }
  {
    FileDescriptorProto file = MakeFile("ranges.proto");
    DescriptorProto* message = AddMessage(&file, "M");
    // As half-open ranges these are 1 to 2 and 3 to 4, which touch but do not overlap, so M gives
    // no error.
    for (auto range : {std::make_pair(1, 3), std::make_pair(3, 5)}) {
      DescriptorProto_ReservedRange* r = message->add_reserved_range();
      r->set_start(range.first);
      r->set_end(range.second);
    }
    DescriptorProto* overlapping = AddMessage(&file, "N");
    // Here the first range reaches 3, which the second also holds. The error text prints inclusive
    // ends, so the stored 3 to 5 reads as "3 to 4".
    for (auto range : {std::make_pair(1, 4), std::make_pair(3, 5)}) {
      DescriptorProto_ReservedRange* r = overlapping->add_reserved_range();
      r->set_start(range.first);
      r->set_end(range.second);
    }
    EnumDescriptorProto* enum_type = AddEnum(&file, "E", {{"E_ZERO", 0}});
    // The same pairs as in M, but an enum range includes its end, so both hold 3 and the enum is
    // refused.
    for (auto range : {std::make_pair(1, 3), std::make_pair(3, 5)}) {
      EnumDescriptorProto_EnumReservedRange* r = enum_type->add_reserved_range();
      r->set_start(range.first);
      r->set_end(range.second);
    }
    cases.push_back(
        {"reserved ranges: half-open in messages, inclusive in enums",
         file,
         {"N: NUMBER: Reserved range 3 to 4 overlaps with already-defined range 1 to 3.",
          "E: NUMBER: Reserved range 3 to 5 overlaps with already-defined range 1 to 3."}});
  }
  {
    FileDescriptorProto file = MakeFile("reserved.proto");
    DescriptorProto* message = AddMessage(&file, "M");
    // Reserves the number 5 alone. The extension range added at the end runs from 4 to 9 and so
    // covers this number and both fields.
    DescriptorProto_ReservedRange* r = message->add_reserved_range();
    r->set_start(5);
    r->set_end(6);
    message->add_reserved_name("gone");
    // The repeated name is reported once, under the bare name, and ahead of the errors about the
    // fields.
    message->add_reserved_name("gone");
    AddField(message, "five", 5, FDP::TYPE_INT32);
    AddField(message, "gone", 6, FDP::TYPE_INT32);
    AddRange(message, 4, 10);
    cases.push_back({"reserved numbers and names",
                     file,
                     {"gone: NAME: Field name \"gone\" is reserved multiple times.",
                      "M.five: NUMBER: Extension range 4 to 9 includes field \"five\" (5).",
                      "M.five: NUMBER: Field \"five\" uses reserved number 5.",
                      "M.gone: NUMBER: Extension range 4 to 9 includes field \"gone\" (6).",
                      "M.gone: NAME: Field name \"gone\" is reserved.",
                      "M: NUMBER: Extension range 4 to 9 overlaps with reserved range 5 to 5."}});
  }
  for (const Case& c : cases) {
    // Puts the description of the row into any failure message, because the rows share one line of
    // checks.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BuildErrors(c.file), c.errors);
  }
}

// Defaults arrive as text and are read by the rules of the field's type. The built fields keep the
// order in which they are added, so field(i) below has the number i + 1.
TEST(BuilderTest, DefaultsAreReadByType) {
  FileDescriptorProto file = MakeFile("defaults.proto");
  DescriptorProto* message = AddMessage(&file, "M");
  AddField(message, "hex", 1, FDP::TYPE_INT32)->set_default_value("0x10");
  // A leading 0 means octal, so 010 is 8, just as 0x10 above is 16.
  AddField(message, "octal", 2, FDP::TYPE_UINT64)->set_default_value("010");
  AddField(message, "not_a_number", 3, FDP::TYPE_DOUBLE)->set_default_value("nan");
  AddField(message, "small", 4, FDP::TYPE_FLOAT)->set_default_value("-inf");
  // 1e39 is above the largest float, about 3.4e38, and becomes infinity where it could have been
  // refused.
  AddField(message, "huge", 5, FDP::TYPE_FLOAT)->set_default_value("1e39");
  // The field holds a backslash and three digits, which the builder unescapes into one byte. For a
  // string field the text would be taken as it stands.
  AddField(message, "raw", 6, FDP::TYPE_BYTES)->set_default_value("a\\001b");
  AddField(message, "flag", 7, FDP::TYPE_BOOL)->set_default_value("true");
  AddField(message, "plain", 8, FDP::TYPE_STRING);
  DescriptorPool pool;
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  const Descriptor* m = built->message_type(0);
  EXPECT_EQ(m->field(0)->default_value_int32(), 16);
  EXPECT_EQ(m->field(1)->default_value_uint64(), 8u);
  EXPECT_TRUE(std::isnan(m->field(2)->default_value_double()));
  EXPECT_EQ(m->field(3)->default_value_float(), -INFINITY);
  EXPECT_EQ(m->field(4)->default_value_float(), INFINITY);
  EXPECT_EQ(m->field(5)->default_value_string(), std::string("a\001b"));
  EXPECT_TRUE(m->field(6)->default_value_bool());
  // A field without a default still answers the getter, with an empty string; has_default_value is
  // what tells this apart from an empty default that was written out.
  EXPECT_FALSE(m->field(7)->has_default_value());
  EXPECT_EQ(m->field(7)->default_value_string(), "");
  // Copied back, the defaults are canonical text.
  FieldDescriptorProto copy;
  // The hexadecimal form is not remembered: the copy is made from the value, so 0x10 comes back as
  // 16. Bytes are escaped again on the way out.
  m->field(0)->CopyTo(&copy);
  EXPECT_EQ(copy.default_value(), "16");
  m->field(5)->CopyTo(&copy);
  EXPECT_EQ(copy.default_value(), "a\\001b");

  // One mistake for each field and one error for each mistake: digits followed by letters, no
  // digits at all, a bool other than true or false, and two kinds of field that take no default.
  FileDescriptorProto bad = MakeFile("bad_defaults.proto");
  DescriptorProto* b = AddMessage(&bad, "M");
  AddField(b, "trailing", 1, FDP::TYPE_INT32)->set_default_value("12abc");
  AddField(b, "empty", 2, FDP::TYPE_INT64)->set_default_value("");
  AddField(b, "yes", 3, FDP::TYPE_BOOL)->set_default_value("yes");
  AddField(b, "list", 4, FDP::TYPE_INT32, "", FDP::LABEL_REPEATED)->set_default_value("1");
  AddField(b, "sub", 5, FDP::TYPE_MESSAGE, ".M")->set_default_value("x");
  EXPECT_EQ(BuildErrors(bad),
            (std::vector<std::string>{
                "M.trailing: DEFAULT_VALUE: Couldn't parse default value \"12abc\".",
                "M.empty: DEFAULT_VALUE: Couldn't parse default value \"\".",
                "M.yes: DEFAULT_VALUE: Boolean default must be true or false.",
                "M.list: DEFAULT_VALUE: Repeated fields can't have default values.",
                "M.sub: DEFAULT_VALUE: Messages can't have default values."}));
}

// MessageSet types may use extension numbers above the normal limit, so how large a number may be
// depends on the type being extended and not on the extension alone.
TEST(BuilderTest, ExtensionNumbersAreJudgedByTheExtendedType) {
  FileDescriptorProto file = MakeFile("ext.proto", "p");
  DescriptorProto* big = AddMessage(&file, "Big");
  big->mutable_options()->set_message_set_wire_format(true);
  // The range ends far above 536870911, which is accepted because of the option set on the line
  // before.
  AddRange(big, 1, 700000000);
  DescriptorProto* small = AddMessage(&file, "Small");
  AddRange(small, 100, 200);
  // A MessageSet takes only optional messages as extensions, hence the message type; the number
  // 600000000 is what the test is about.
  AddExtension(&file, "far", 600000000, ".p.Big", FDP::TYPE_MESSAGE)->set_type_name(".p.Small");
  EXPECT_TRUE(BuildErrors(file).empty());
  AddExtension(&file, "outside", 300, ".p.Small");
  AddExtension(&file, "reserved_number", 19500, ".p.Big", FDP::TYPE_MESSAGE)
      ->set_type_name(".p.Small");
  // The reserved block applies even inside a MessageSet. Its error comes first although that
  // extension was added last: it depends on the number alone, while the other has to know which
  // ranges the extended type declares.
  EXPECT_EQ(BuildErrors(file),
            (std::vector<std::string>{
                "p.reserved_number: NUMBER: Field numbers 19000 through 19999 are reserved for the "
                "protocol buffer library implementation.",
                "p.outside: NUMBER: \"p.Small\" does not declare 300 as an extension number."}));
}

// A relative name is tried in the innermost scope first and then outwards. Two messages named Bar,
// one in the package and one inside Foo, make the choice visible.
TEST(LinkingTest, NamesResolveFromTheInnermostScope) {
  FileDescriptorProto file = MakeFile("scopes.proto", "pkg");
  AddMessage(&file, "Bar");
  DescriptorProto* foo = AddMessage(&file, "Foo");
  AddNested(foo, "Bar");
  // With the type cleared, the builder must take the kind from whatever the name resolves to; the
  // test reads back TYPE_MESSAGE below.
  AddField(foo, "inner", 1, FDP::TYPE_MESSAGE, "Bar")->clear_type();
  AddField(foo, "outer", 2, FDP::TYPE_MESSAGE, ".pkg.Bar");
  // Neither Foo nor pkg contains anything called pkg, so the search reaches the package itself and
  // finds the outer Bar.
  AddField(foo, "qualified", 3, FDP::TYPE_MESSAGE, "pkg.Bar");
  DescriptorPool pool;
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  const Descriptor* built_foo = built->message_type(1);
  EXPECT_EQ(built_foo->field(0)->message_type()->full_name(), "pkg.Foo.Bar");
  EXPECT_EQ(built_foo->field(0)->type(), FieldDescriptor::TYPE_MESSAGE);
  EXPECT_EQ(built_foo->field(1)->message_type()->full_name(), "pkg.Bar");
  EXPECT_EQ(built_foo->field(2)->message_type()->full_name(), "pkg.Bar");
  EXPECT_EQ(built_foo->FindFieldByLowercaseName("inner"), built_foo->field(0));
}

TEST(LinkingTest, UnresolvedNamesExplainThemselves) {
  // Baz resolves to a message that has no Qux.
  FileDescriptorProto file = MakeFile("resolved.proto", "pkg");
  AddMessage(&file, "Qux");
  DescriptorProto* outer = AddMessage(&file, "Outer");
  AddNested(outer, "Baz");
  // Only the first part of the name is searched for. Baz is found inside Outer, and from then on
  // Qux must be in that Baz; the search does not go back outwards, and the message suggests a
  // leading dot.
  AddField(outer, "f", 1, FDP::TYPE_MESSAGE, "Baz.Qux");
  EXPECT_THAT(BuildErrors(file),
              ElementsAre("pkg.Outer.f: TYPE: \"Baz.Qux\" is resolved to \"pkg.Outer.Baz.Qux\", "
                          "which is not defined. The innermost scope is searched first in name "
                          "resolution. Consider using a leading '.'(i.e., \".Baz.Qux\") to start "
                          "from the outermost scope."));

  // A type from a file that is not imported.
  DescriptorPool pool;
  FileDescriptorProto other = MakeFile("other.proto", "other");
  AddMessage(&other, "Thing");
  // The pool already holds the type when user.proto is built, so the refusal is about the missing
  // import and not about an unknown name.
  ASSERT_NE(pool.BuildFile(other), nullptr);
  FileDescriptorProto user = MakeFile("user.proto", "user");
  AddField(AddMessage(&user, "User"), "thing", 1, FDP::TYPE_MESSAGE, ".other.Thing");
  RecordingErrorCollector collector;
  EXPECT_EQ(pool.BuildFileCollectingErrors(user, &collector), nullptr);
  EXPECT_THAT(collector.errors,
              ElementsAre("user.User.thing: TYPE: \"other.Thing\" seems to be defined in "
                          "\"other.proto\", which is not imported by \"user.proto\".  To use it "
                          "here, please add the necessary import."));
  // The first attempt left nothing behind, so the corrected file can be built in the same pool
  // under the same name.
  user.add_dependency("other.proto");
  EXPECT_NE(pool.BuildFile(user), nullptr);
}

TEST(LinkingTest, ImportsAreChecked) {
  DescriptorPool pool;
  FileDescriptorProto file = MakeFile("imports.proto");
  file.add_dependency("missing.proto");
  // The repeated import gives two errors, one for being listed twice and one more for not being
  // loaded, as checking goes on after the duplicate.
  file.add_dependency("missing.proto");
  // Two imports make 0 and 1 the valid indexes.
  file.add_public_dependency(5);
  RecordingErrorCollector collector;
  EXPECT_EQ(pool.BuildFileCollectingErrors(file, &collector), nullptr);
  // This pool has no database, so the text says the import "has not been loaded"; a pool with a
  // database says that it "was not found or had errors".
  EXPECT_THAT(collector.errors,
              ElementsAre("missing.proto: OTHER: Import \"missing.proto\" has not been loaded.",
                          "missing.proto: OTHER: Import \"missing.proto\" was listed twice.",
                          "missing.proto: OTHER: Import \"missing.proto\" has not been loaded.",
                          "imports.proto: OTHER: Invalid public dependency index."));
}

TEST(LinkingTest, MethodTypesResolveAtBuildOrOnFirstUse) {
  FileDescriptorProto types = MakeFile("svc_types.proto", "svc");
  AddMessage(&types, "Request");
  AddMessage(&types, "Reply");
  FileDescriptorProto service_file = MakeFile("svc.proto", "svc");
  service_file.add_dependency("svc_types.proto");
  ServiceDescriptorProto* service = service_file.add_service();
  service->set_name("Calls");
  MethodDescriptorProto* method = service->add_method();
  method->set_name("Call");
  // The relative name is resolved from the method's scope and ends up in the package svc. The copy
  // made below writes it with its full name and a leading dot.
  method->set_input_type("Request");
  method->set_output_type(".svc.Reply");
  method->set_server_streaming(true);

  DescriptorPool eager;
  // Without a database the imported file has to be built first.
  ASSERT_NE(eager.BuildFile(types), nullptr);
  const FileDescriptor* built = eager.BuildFile(service_file);
  ASSERT_NE(built, nullptr);
  const MethodDescriptor* call = eager.FindMethodByName("svc.Calls.Call");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->input_type()->full_name(), "svc.Request");
  EXPECT_EQ(call->output_type()->full_name(), "svc.Reply");
  EXPECT_EQ(built->service(0)->FindMethodByName("Call"), call);
  MethodDescriptorProto copy;
  call->CopyTo(&copy);
  EXPECT_EQ(copy.input_type(), ".svc.Request");
  // A streaming flag that is false is left out of the copy, not written as false.
  EXPECT_FALSE(copy.has_client_streaming());
  EXPECT_TRUE(copy.server_streaming());

  // In a lazy pool the types' file is built when a type is first read.
  EncodedDescriptorDatabase database;
  EncodedFiles files;
  files.Add(&database, types);
  files.Add(&database, service_file);
  DescriptorPool lazy(&database);
  // Has to be set before the first lookup, because a file built earlier would already have pulled
  // in its imports.
  lazy.InternalSetLazilyBuildDependencies();
  const ServiceDescriptor* lazy_service = lazy.FindServiceByName("svc.Calls");
  ASSERT_NE(lazy_service, nullptr);
  EXPECT_FALSE(lazy.InternalIsFileLoaded("svc_types.proto"));
  // Reading one of the method's types is what builds svc_types.proto; finding the service alone
  // did not.
  EXPECT_EQ(lazy_service->method(0)->output_type()->full_name(), "svc.Reply");
  EXPECT_TRUE(lazy.InternalIsFileLoaded("svc_types.proto"));

  // Another service names a missing type and a service as its method's types.
  FileDescriptorProto bad = MakeFile("svc_bad.proto", "svc");
  ServiceDescriptorProto* other = bad.add_service();
  other->set_name("Other");
  MethodDescriptorProto* wrong = other->add_method();
  wrong->set_name("Call");
  wrong->set_input_type("Missing");
  wrong->set_output_type(".svc.Other");
  RecordingErrorCollector collector;
  EXPECT_EQ(eager.BuildFileCollectingErrors(bad, &collector), nullptr);
  EXPECT_THAT(collector.errors,
              ElementsAre("svc.Other.Call: INPUT_TYPE: \"Missing\" is not defined.",
                          "svc.Other.Call: OUTPUT_TYPE: \".svc.Other\" is not a message type."));
}

TEST(DescriptorTest, EnumValuesByNumberAndInventedOnes) {
  FileDescriptorProto file = MakeFile("colors.proto", "pkg");
  // RED and CRIMSON share the number 1, which allow_alias permits. A lookup by number returns the
  // value declared first, RED.
  EnumDescriptorProto* color = AddEnum(&file, "Color", {{"RED", 1}, {"CRIMSON", 1}, {"BLUE", 2}});
  color->mutable_options()->set_allow_alias(true);
  DescriptorPool pool;
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  const EnumDescriptor* enum_type = built->enum_type(0);
  EXPECT_EQ(enum_type->FindValueByNumber(1)->name(), "RED");
  EXPECT_EQ(enum_type->value(0)->full_name(), "pkg.RED");
  EXPECT_EQ(enum_type->FindValueByName("BLUE"), enum_type->value(2));
  EXPECT_EQ(enum_type->FindValueByNumber(7), nullptr);
  // For a declared number this is an ordinary lookup, and nothing is invented.
  EXPECT_EQ(enum_type->FindValueByNumberCreatingIfUnknown(2), enum_type->value(2));

  const EnumValueDescriptor* results[2] = {nullptr, nullptr};
  // Both threads ask for the same undeclared number at once. The invented value has to be made
  // once and shared, so that callers can compare values by address. The results are read after
  // both joins, which makes the writes visible here.
  std::thread first([&] { results[0] = enum_type->FindValueByNumberCreatingIfUnknown(7); });
  std::thread second([&] { results[1] = enum_type->FindValueByNumberCreatingIfUnknown(7); });
  first.join();
  second.join();
  ASSERT_NE(results[0], nullptr);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(enum_type->FindValueByNumberCreatingIfUnknown(7), results[0]);
  EXPECT_EQ(results[0]->name(), "UNKNOWN_ENUM_VALUE_Color_7");
  // An invented value lives under its enum's own name, unlike a declared one such as pkg.RED, so
  // it cannot collide with a symbol of the package.
  EXPECT_EQ(results[0]->full_name(), "pkg.Color.UNKNOWN_ENUM_VALUE_Color_7");
  EXPECT_EQ(results[0]->number(), 7);
  EXPECT_EQ(results[0]->type(), enum_type);
  // Never a declared value nor a symbol.
  EXPECT_EQ(enum_type->FindValueByNumber(7), nullptr);
  EXPECT_EQ(pool.FindEnumValueByName("pkg.Color.UNKNOWN_ENUM_VALUE_Color_7"), nullptr);
}

// The three fields separate the rules: with no option the syntax decides, an explicit packed =
// false wins even in proto3, and strings are never packed because their elements have no fixed or
// varint form.
TEST(DescriptorTest, PackingFollowsTheSyntax) {
  for (const char* syntax : {"proto2", "proto3"}) {
    SCOPED_TRACE(syntax);
    FileDescriptorProto file = MakeFile(std::string(syntax) + ".proto", "", syntax);
    DescriptorProto* message = AddMessage(&file, "M");
    AddField(message, "values", 1, FDP::TYPE_INT32, "", FDP::LABEL_REPEATED);
    AddField(message, "unpacked", 2, FDP::TYPE_INT32, "", FDP::LABEL_REPEATED)
        ->mutable_options()
        ->set_packed(false);
    AddField(message, "names", 3, FDP::TYPE_STRING, "", FDP::LABEL_REPEATED);
    DescriptorPool pool;
    const FileDescriptor* built = pool.BuildFile(file);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->message_type(0)->field(0)->is_packed(), std::string(syntax) == "proto3");
    EXPECT_FALSE(built->message_type(0)->field(1)->is_packed());
    EXPECT_FALSE(built->message_type(0)->field(2)->is_packed());
  }
}

// The message extends itself with ext, so the extension lies in the scope of M and has a number in
// M's range, and still the lookups for fields must pass it by.
TEST(DescriptorTest, LookupsSkipExtensionsAndCopyToGivesTheFileBack) {
  FileDescriptorProto file = MakeFile("lookup.proto", "pkg");
  DescriptorProto* message = AddMessage(&file, "M");
  AddRange(message, 100, 200);
  // Three derived names come from Field_One: field_one in lower case, fieldOne in camel case, and
  // the JSON name, which would be derived as well but is given here.
  AddField(message, "Field_One", 1, FDP::TYPE_STRING)->set_json_name("custom");
  AddExtension(message, "ext", 100, ".pkg.M");
  DescriptorPool pool;
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  const Descriptor* m = built->message_type(0);
  EXPECT_EQ(m->FindFieldByNumber(100), nullptr);
  EXPECT_EQ(m->FindFieldByName("ext"), nullptr);
  EXPECT_EQ(m->FindExtensionByName("ext"), m->extension(0));
  EXPECT_EQ(m->FindFieldByNumber(1)->lowercase_name(), "field_one");
  EXPECT_EQ(m->FindFieldByNumber(1)->camelcase_name(), "fieldOne");
  EXPECT_EQ(m->FindFieldByNumber(1)->json_name(), "custom");
  EXPECT_EQ(m->FindFieldByLowercaseName("field_one"), m->field(0));
  // The range 100 to 200 leaves out its end, so 199 is the last number inside and 200 is outside.
  EXPECT_EQ(m->FindExtensionRangeContainingNumber(199)->start, 100);
  EXPECT_EQ(m->FindExtensionRangeContainingNumber(200), nullptr);
  FileDescriptorProto copy;
  built->CopyTo(&copy);
  // The comparison is between bytes, so the copy may neither add a field that was unset nor lose
  // one that was set.
  EXPECT_EQ(copy.SerializeAsString(), file.SerializeAsString());
}

TEST(DescriptorTest, SourceLocationsUseTheLaterEntryAndNeedAFullSpan) {
  FileDescriptorProto file = MakeFile("located.proto");
  DescriptorProto* message = AddMessage(&file, "M");
  AddField(message, "first", 1, FDP::TYPE_INT32);
  AddField(message, "second", 2, FDP::TYPE_INT32);
  AddEnum(message, "E", {{"E_ZERO", 0}});
  SourceCodeInfo* info = file.mutable_source_code_info();
  // Span and path are given as plain numbers. A full span is start line, start column, end line,
  // end column; with three numbers the end line is left out and equals the start line.
  auto add_location = [info](std::vector<int> path, std::vector<int> span, const char* comment) {
    SourceCodeInfo_Location* location = info->add_location();
    for (int p : path) location->add_path(p);
    for (int s : span) location->add_span(s);
    location->set_leading_comments(comment);
    location->add_leading_detached_comments("detached");
  };
  add_location({4, 0}, {1, 2, 3, 4}, "old");
  add_location({4, 0}, {5, 6, 7}, "new");  // the same path again: this one counts
  // Field 1 of the message has an entry, but two numbers do not make a span, so it counts as
  // having no location.
  add_location({4, 0, 2, 1}, {8, 9}, "too short");
  // The path reads message 0, its enum 0, value 0 of that enum.
  add_location({4, 0, 4, 0, 2, 0}, {10, 11, 12, 13}, "value");
  DescriptorPool pool;
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  SourceLocation location;
  ASSERT_TRUE(built->message_type(0)->GetSourceLocation(&location));
  EXPECT_EQ(location.start_line, 5);
  EXPECT_EQ(location.start_column, 6);
  EXPECT_EQ(location.end_line, 5);
  EXPECT_EQ(location.end_column, 7);
  EXPECT_EQ(location.leading_comments, "new");
  EXPECT_EQ(location.leading_detached_comments, std::vector<std::string>{"detached"});
  EXPECT_FALSE(built->message_type(0)->field(1)->GetSourceLocation(&location));
  // This field has no entry at all, and the result is the same false as for the short span above.
  EXPECT_FALSE(built->message_type(0)->field(0)->GetSourceLocation(&location));
  ASSERT_TRUE(built->message_type(0)->enum_type(0)->value(0)->GetSourceLocation(&location));
  EXPECT_EQ(location.end_line, 12);
  EXPECT_EQ(location.leading_comments, "value");
  EXPECT_DEATH(built->GetSourceLocation({4, 0}, nullptr), "'out_location' must not be NULL");
}

TEST(DescriptorTest, LowercaseNamesGoToTheFieldLinkedFirst) {
  FileDescriptorProto file = MakeFile("case.proto");
  DescriptorProto* message = AddMessage(&file, "M");
  // Both fields have the lower-case name "name". The first one added has the larger number, so the
  // test shows that order in the file decides, not the number.
  AddField(message, "Name", 2, FDP::TYPE_INT32);
  AddField(message, "name", 1, FDP::TYPE_INT32);
  DescriptorPool pool;
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->message_type(0)->FindFieldByLowercaseName("name"),
            built->message_type(0)->field(0));
  EXPECT_EQ(FileDescriptor::SyntaxName(built->syntax()), std::string("proto2"));
  // A type from another pool has no generated prototype, and asking logs nothing.
  testsupport::RuntimeLogRecorder recorder;
  // The generated factory knows compiled classes only. Null is a normal answer here, hence the
  // check that the log stays empty.
  EXPECT_EQ(MessageFactory::generated_factory()->GetPrototype(built->message_type(0)), nullptr);
  EXPECT_TRUE(recorder.records().empty());
}

// The same two labels and the same text in both syntaxes: proto3 turns the clash into an error,
// proto2 leaves it as a warning and builds the file.
TEST(ValidationTest, EnumValueLabels) {
  for (const char* syntax : {"proto2", "proto3"}) {
    SCOPED_TRACE(syntax);
    FileDescriptorProto file = MakeFile("labels.proto", "", syntax);
    AddEnum(&file, "Foo", {{"FOO_BAR", 0}, {"BAR", 1}});
    std::vector<std::string> warnings;
    const std::vector<std::string> errors = BuildErrors(file, &warnings);
    const std::string text =
        "BAR: NAME: When enum name is stripped and label is PascalCased (Bar), this value label "
        "conflicts with FOO_BAR. This will make the proto fail to compile for some languages, "
        "such as C#.";
    if (std::string(syntax) == "proto3") {
      EXPECT_THAT(errors, ElementsAre(text));
    } else {
      EXPECT_TRUE(errors.empty());
      EXPECT_THAT(warnings, ElementsAre(text));
    }
  }
  // An alias never reports the label rule; only the alias rule applies.
  FileDescriptorProto alias = MakeFile("alias.proto", "", "proto3");
  // Now both labels have the number 0. Two names for one number may shrink to the same label, so
  // what remains is the missing allow_alias.
  AddEnum(&alias, "Foo", {{"FOO_BAR", 0}, {"BAR", 0}});
  EXPECT_THAT(
      BuildErrors(alias),
      ElementsAre("Foo: NUMBER: \"BAR\" uses the same enum value as \"FOO_BAR\". If this is "
                  "intended, set 'option allow_alias = true;' to the enum definition."));
}

// One file breaks several proto3 rules together, and each is reported: problems of the fields
// first, then the range, the JSON names and the enum.
TEST(ValidationTest, Proto3Rules) {
  FileDescriptorProto file = MakeFile("three.proto", "p", "proto3");
  DescriptorProto* message = AddMessage(&file, "M");
  AddField(message, "foo_bar", 1, FDP::TYPE_INT32);
  // foo_bar turns into fooBar in JSON, which is exactly the name of this field, so the two could
  // not be told apart there.
  AddField(message, "fooBar", 2, FDP::TYPE_INT32);
  AddField(message, "needed", 3, FDP::TYPE_INT32, "", FDP::LABEL_REQUIRED);
  AddField(message, "given", 4, FDP::TYPE_INT32)->set_default_value("3");
  AddRange(message, 100, 200);
  AddEnum(&file, "E", {{"E_ONE", 1}});
  EXPECT_EQ(BuildErrors(file),
            (std::vector<std::string>{
                "p.M.needed: OTHER: Required fields are not allowed in proto3.",
                "p.M.given: OTHER: Explicit default values are not allowed in proto3.",
                "p.M: OTHER: Extension ranges are not allowed in proto3.",
                "p.M: OTHER: The JSON camel-case name of field \"fooBar\" conflicts with field "
                "\"foo_bar\". This is not allowed in proto3.",
                "p.E: OTHER: The first enum value must be zero in proto3."}));
}

TEST(ValidationTest, MapEntriesAndExtensionRangeLimits) {
  FileDescriptorProto file = MakeFile("maps.proto");
  DescriptorProto* message = AddMessage(&file, "M");
  // A map field called values has an entry type called ValuesEntry. Under another name the entry
  // cannot have come from the map syntax, so it is refused as set by hand.
  DescriptorProto* entry = AddNested(message, "OtherEntry");
  entry->mutable_options()->set_map_entry(true);
  AddField(entry, "key", 1, FDP::TYPE_STRING);
  AddField(entry, "value", 2, FDP::TYPE_INT32);
  AddField(message, "values", 1, FDP::TYPE_MESSAGE, ".M.OtherEntry", FDP::LABEL_REPEATED);
  EXPECT_THAT(BuildErrors(file),
              ElementsAre("M.values: OTHER: map_entry should not be set explicitly. Use "
                          "map<KeyType, ValueType> instead."));
  // Renaming the entry means changing the field's type name along with it, or the field would
  // point at a type that is gone. With both changed, the file builds.
  entry->set_name("ValuesEntry");
  message->mutable_field(0)->set_type_name(".M.ValuesEntry");
  EXPECT_TRUE(BuildErrors(file).empty());
  // The shape is still that of an entry, so the error is about the key's type and not about
  // map_entry.
  entry->mutable_field(0)->set_type(FDP::TYPE_DOUBLE);
  EXPECT_THAT(BuildErrors(file),
              ElementsAre("M.values: TYPE: Key in map fields cannot be float/double, bytes or "
                          "message types."));

  FileDescriptorProto limits = MakeFile("limits.proto");
  // The end is not part of the range, so 536870912 still means a last number of 536870911; one
  // more, as in TooFar below, goes over the limit.
  AddRange(AddMessage(&limits, "Fits"), 1000, 536870912);
  EXPECT_TRUE(BuildErrors(limits).empty());
  AddRange(AddMessage(&limits, "TooFar"), 1000, 536870913);
  EXPECT_THAT(BuildErrors(limits),
              ElementsAre("TooFar: NUMBER: Extension numbers cannot be greater than 536870911."));
}

// An entry is sized and written with all its fields present: a message that declares itself an
// entry is checked as one when it is built, whether or not a map field uses it.
TEST(ValidationTest, AMessageThatDeclaresMapEntryIsCheckedAsOne) {
  // The refused rows share this text whatever part of the shape is wrong.
  const std::string refused =
      "E: OTHER: map_entry should not be set explicitly. Use map<KeyType, ValueType> instead.";
  struct Case {
    const char* what;
    // Fills the fields of the entry E; the option and the message M are set up by the loop.
    std::function<void(DescriptorProto*)> fields;
    bool builds;
  } cases[] = {
      {"key and value",
       [](DescriptorProto* e) {
         AddField(e, "key", 1, FDP::TYPE_STRING);
         AddField(e, "value", 2, FDP::TYPE_MESSAGE, ".M");
       },
       true},
      {"a group of its own type",
       [](DescriptorProto* e) { AddField(e, "e", 1, FDP::TYPE_GROUP, ".E"); }, false},
      {"a value group",
       [](DescriptorProto* e) {
         // The key is correct here, so the refusal is down to the value being a group.
         AddField(e, "key", 1, FDP::TYPE_INT32);
         AddField(e, "value", 2, FDP::TYPE_GROUP, ".E");
       },
       false},
      {"a value of its own type",
       [](DescriptorProto* e) {
         // Since an entry is written with its value present, a value of the entry's own type would
         // contain another entry, and so on without end.
         AddField(e, "key", 1, FDP::TYPE_INT32);
         AddField(e, "value", 2, FDP::TYPE_MESSAGE, ".E");
       },
       false},
      {"a message key",
       [](DescriptorProto* e) {
         // A message cannot be a key, even when the value is an ordinary scalar.
         AddField(e, "key", 1, FDP::TYPE_MESSAGE, ".M");
         AddField(e, "value", 2, FDP::TYPE_INT32);
       },
       false},
      {"a third field",
       [](DescriptorProto* e) {
         AddField(e, "key", 1, FDP::TYPE_INT32);
         AddField(e, "value", 2, FDP::TYPE_INT32);
         // Key and value are correct; an extra field alone is enough to be refused.
         AddField(e, "more", 3, FDP::TYPE_INT32);
       },
       false},
      {"a required value",
       [](DescriptorProto* e) {
         AddField(e, "key", 1, FDP::TYPE_INT32);
         // Number and type fit, but the label has to be optional.
         AddField(e, "value", 2, FDP::TYPE_INT32, "", FDP::LABEL_REQUIRED);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDescriptorProto file = MakeFile("entry.proto");
    // Gives the rows a message outside the entry to use as a key or value type.
    AddMessage(&file, "M");
    DescriptorProto* entry = AddMessage(&file, "E");
    entry->mutable_options()->set_map_entry(true);
    c.fields(entry);
    DescriptorPool pool;
    RecordingErrorCollector collector;
    const FileDescriptor* built = pool.BuildFileCollectingErrors(file, &collector);
    if (!c.builds) {
      EXPECT_EQ(built, nullptr);
      // Some rows may break further rules, so the text has to be among the errors and need not be
      // the only one.
      EXPECT_THAT(collector.errors, ::testing::Contains(refused));
      continue;
    }
    ASSERT_NE(built, nullptr) << ::testing::PrintToString(collector.errors);
    // Declared before the message it creates, so the message is destroyed first while its type is
    // still there.
    DynamicMessageFactory factory;
    std::unique_ptr<Message> empty(factory.GetPrototype(pool.FindMessageTypeByName("E"))->New());
    // An empty key and an empty value, both written.
    EXPECT_EQ(empty->ByteSizeLong(), 4u);
  }
}

// The files the rules below import: base.proto (proto2, a message with an extension range and
// an enum whose first value is 1), lite.proto (LITE_RUNTIME) and the options' own schema.
void BuildRuleBases(DescriptorPool* pool) {
  // The schema of the options is copied out of the generated pool, because a row that extends
  // FileOptions needs that type in the pool under test.
  FileDescriptorProto descriptor;
  FileDescriptorProto::default_instance().GetDescriptor()->file()->CopyTo(&descriptor);
  FileDescriptorProto base = MakeFile("base.proto", "b");
  AddRange(AddMessage(&base, "B"), 100, 200);
  // The first value is 1, which proto2 allows. The rows use the enum to break the rule for map
  // values and the rule for proto3 fields.
  AddEnum(&base, "E2", {{"ONE", 1}});
  FileDescriptorProto lite = MakeFile("lite.proto", "l");
  lite.mutable_options()->set_optimize_for(FileOptions::LITE_RUNTIME);
  AddMessage(&lite, "L");
  for (const FileDescriptorProto* file : {&descriptor, &base, &lite}) {
    // The files do not import one another, so their order is free. The assertion returns from this
    // function only and names the file that failed.
    ASSERT_NE(pool->BuildFile(*file), nullptr) << file->name();
  }
}

// One schema per rule of option validation, the proto3 rules and the map-entry conflicts, with
// the errors and warnings each gives; a rule's neighbour that is allowed gives none.
TEST(ValidationTest, RulesAndTheirTexts) {
  // make fills in rule.proto, which has the package r. The warnings have a default so that rows
  // without any can leave them out.
  struct Case {
    const char* what;
    std::function<void(FileDescriptorProto*)> make;
    std::vector<std::string> errors;
    std::vector<std::string> warnings = {};
  } cases[] = {
      {"lazy on a scalar",
       [](FileDescriptorProto* f) {
         // Lazy parsing puts off reading a sub-message; a scalar has nothing to put off.
         AddField(AddMessage(f, "M"), "x", 1, FDP::TYPE_INT32)->mutable_options()->set_lazy(true);
       },
       {"r.M.x: TYPE: [lazy = true] can only be specified for submessage fields."}},
      {"lazy on a message",
       [](FileDescriptorProto* f) {
         AddField(AddMessage(f, "M"), "x", 1, FDP::TYPE_MESSAGE, ".r.M")
             ->mutable_options()
             ->set_lazy(true);
       },
       {}},
      {"packed strings",
       [](FileDescriptorProto* f) {
         // Repeated is not enough: strings carry a length of their own and cannot be packed. The
         // next row fails the other half, with a packable type that is not repeated.
         AddField(AddMessage(f, "M"), "s", 1, FDP::TYPE_STRING, "", FDP::LABEL_REPEATED)
             ->mutable_options()
             ->set_packed(true);
       },
       {"r.M.s: TYPE: [packed = true] can only be specified for repeated primitive fields."}},
      {"packed singular",
       [](FileDescriptorProto* f) {
         AddField(AddMessage(f, "M"), "x", 1, FDP::TYPE_INT32)->mutable_options()->set_packed(true);
       },
       {"r.M.x: TYPE: [packed = true] can only be specified for repeated primitive fields."}},
      {"a MessageSet with a field and a scalar extension",
       [](FileDescriptorProto* f) {
         DescriptorProto* set = AddMessage(f, "MS");
         set->mutable_options()->set_message_set_wire_format(true);
         // The range runs past the usual limit for field numbers, which is allowed for a
         // MessageSet and gives no error here.
         AddRange(set, 4, 2147483647);
         AddField(set, "x", 1, FDP::TYPE_INT32);
         AddExtension(f, "e", 5, ".r.MS");
         // The allowed neighbour of e: an optional message. It has no entry in the error list.
         AddExtension(f, "m", 6, ".r.MS", FDP::TYPE_MESSAGE)->set_type_name(".r.MS");
       },
       {"r.MS.x: NAME: MessageSets cannot have fields, only extensions.",
        "r.e: TYPE: Extensions of MessageSets must be optional messages."}},
      {"a lite file extending a type of a file that is not",
       [](FileDescriptorProto* f) {
         f->add_dependency("base.proto");
         f->mutable_options()->set_optimize_for(FileOptions::LITE_RUNTIME);
         // The extended type B comes from base.proto, which does not ask for the lite runtime,
         // while this file does.
         AddExtension(f, "e", 100, ".b.B");
       },
       {"r.e: EXTENDEE: Extensions to non-lite types can only be declared in non-lite files.  "
        "Note that you cannot extend a non-lite type to contain a lite type, but the reverse is "
        "allowed."}},
      {"a file that is not lite importing one that is",
       [](FileDescriptorProto* f) {
         f->add_dependency("lite.proto");
         // Uses the imported type, so that the error is about the lite import alone and no warning
         // about an unused one comes into question.
         AddField(AddMessage(f, "M"), "l", 1, FDP::TYPE_MESSAGE, ".l.L");
       },
       {"rule.proto: OTHER: Files that do not use optimize_for = LITE_RUNTIME cannot import "
        "files which do use this option.  This file is not lite, but it imports \"lite.proto\" "
        "which is."}},
      {"an enum key and a value enum without 0 first",
       [](FileDescriptorProto* f) {
         f->add_dependency("base.proto");
         DescriptorProto* m = AddMessage(f, "M");
         DescriptorProto* entry = AddNested(m, "KeysEntry");
         entry->mutable_options()->set_map_entry(true);
         // An enum is refused as a key whatever its values are; as a value, in the second entry,
         // it is refused because its first number is 1 and not 0.
         AddField(entry, "key", 1, FDP::TYPE_ENUM, ".b.E2");
         AddField(entry, "value", 2, FDP::TYPE_INT32);
         AddField(m, "keys", 1, FDP::TYPE_MESSAGE, ".r.M.KeysEntry", FDP::LABEL_REPEATED);
         entry = AddNested(m, "ValuesEntry");
         entry->mutable_options()->set_map_entry(true);
         AddField(entry, "key", 1, FDP::TYPE_INT32);
         AddField(entry, "value", 2, FDP::TYPE_ENUM, ".b.E2");
         AddField(m, "values", 2, FDP::TYPE_MESSAGE, ".r.M.ValuesEntry", FDP::LABEL_REPEATED);
       },
       {"r.M.keys: TYPE: Key in map fields cannot be enum types.",
        "r.M.values: TYPE: Enum value in map must define 0 as the first value."}},
      {"jstype on an int32 and on an int64",
       [](FileDescriptorProto* f) {
         DescriptorProto* m = AddMessage(f, "M");
         AddField(m, "x", 1, FDP::TYPE_INT32)
             ->mutable_options()
             ->set_jstype(FieldOptions::JS_STRING);
         // The allowed neighbour: jstype chooses how JavaScript represents 64-bit integers, so
         // sint64 may have it and int32 may not.
         AddField(m, "y", 2, FDP::TYPE_SINT64)
             ->mutable_options()
             ->set_jstype(FieldOptions::JS_NUMBER);
       },
       {"r.M.x: TYPE: jstype is only allowed on int64, uint64, sint64, fixed64 or sfixed64 "
        "fields."}},
      {"generic services in a lite file",
       [](FileDescriptorProto* f) {
         f->mutable_options()->set_optimize_for(FileOptions::LITE_RUNTIME);
         // Turning on one of the two generic service options is enough for the service to be
         // refused in a lite file.
         f->mutable_options()->set_java_generic_services(true);
         f->add_service()->set_name("S");
       },
       {"r.S: NAME: Files with optimize_for = LITE_RUNTIME cannot define services unless you "
        "set both options cc_generic_services and java_generic_sevices to false."}},
      {"proto3: an extension of a message, an enum of proto2, a group",
       [](FileDescriptorProto* f) {
         f->set_syntax("proto3");
         f->add_dependency("base.proto");
         AddExtension(f, "e", 100, ".b.B");
         DescriptorProto* m = AddMessage(f, "M");
         AddField(m, "e2", 1, FDP::TYPE_ENUM, ".b.E2");
         // The group needs an existing message as its type, so that the error is about groups in
         // proto3 and not about an unknown name.
         AddNested(m, "G");
         AddField(m, "g", 2, FDP::TYPE_GROUP, ".r.M.G");
       },
       {"r.e: OTHER: Extensions in proto3 are only allowed for defining options.",
        "r.M.e2: TYPE: Enum type \"b.E2\" is not a proto3 enum, but is used in \"r.M\" which is "
        "a proto3 message type.",
        "r.M.g: TYPE: Groups are not supported in proto3 syntax."}},
      {"proto3: an extension of an options message",
       [](FileDescriptorProto* f) {
         f->set_syntax("proto3");
         f->add_dependency("morrin/protobuf/descriptor.proto");
         // Options are the exception: extending a message such as FileOptions is how custom
         // options are defined, so proto3 allows it.
         AddExtension(f, "e", 50000, ".morrin.protobuf.FileOptions");
       },
       {}},
      {"proto3: a MessageSet",
       [](FileDescriptorProto* f) {
         f->set_syntax("proto3");
         AddMessage(f, "MS")->mutable_options()->set_message_set_wire_format(true);
       },
       {"r.MS: OTHER: MessageSet is not supported in proto3."}},
      {"an entry beside a nested type, a field and an enum of its name",
       [](FileDescriptorProto* f) {
         DescriptorProto* m = AddMessage(f, "M");
         DescriptorProto* entry = AddNested(m, "FooEntry");
         entry->mutable_options()->set_map_entry(true);
         AddField(entry, "key", 1, FDP::TYPE_INT32);
         AddField(entry, "value", 2, FDP::TYPE_INT32);
         AddField(m, "foo", 1, FDP::TYPE_MESSAGE, ".r.M.FooEntry", FDP::LABEL_REPEATED);
         // The second nested type of the same name gives two errors, the ordinary name clash and
         // one that explains that the map's entry is the other party.
         AddNested(m, "FooEntry");
       },
       {"r.M.FooEntry: NAME: \"FooEntry\" is already defined in \"r.M\".",
        "r.M: NAME: Expanded map entry type FooEntry conflicts with an existing nested message "
        "type."}},
      {"an unused import",
       [](FileDescriptorProto* f) { f->add_dependency("base.proto"); },
       {},
       {"base.proto: OTHER: Import base.proto but not used."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DescriptorPool pool;
    // The bases are built anew for the row, so a file that failed or succeeded in one row cannot
    // influence the next.
    BuildRuleBases(&pool);
    // Unused imports are reported for tracked files only, so this must come before the build. As
    // it applies to every row, a row that imports something and expects no warning has to use it.
    pool.AddUnusedImportTrackFile("rule.proto");
    FileDescriptorProto file = MakeFile("rule.proto", "r");
    c.make(&file);
    RecordingErrorCollector collector;
    const FileDescriptor* built = pool.BuildFileCollectingErrors(file, &collector);
    // The file must be missing exactly when the row lists errors; a row with nothing but warnings
    // still builds.
    EXPECT_EQ(built == nullptr, !c.errors.empty());
    EXPECT_EQ(collector.errors, c.errors);
    EXPECT_EQ(collector.warnings, c.warnings);
  }
}

// Checking options can mean reading the types a file refers to, which would load the imports that
// a lazy pool leaves for later. The same file is therefore refused by an eager pool and accepted
// by a lazy one.
TEST(ValidationTest, ALazyPoolSkipsOptionValidation) {
  FileDescriptorProto file = MakeFile("lazy_options.proto");
  AddField(AddMessage(&file, "M"), "names", 1, FDP::TYPE_STRING, "", FDP::LABEL_REPEATED)
      ->mutable_options()
      ->set_packed(true);
  EXPECT_THAT(BuildErrors(file),
              ElementsAre("M.names: TYPE: [packed = true] can only be specified for repeated "
                          "primitive fields."));
  EncodedDescriptorDatabase database;
  EncodedFiles files;
  files.Add(&database, file);
  RecordingErrorCollector collector;
  DescriptorPool lazy(&database, &collector);
  // Set before the first lookup, since that lookup builds the file and decides whether its options
  // are checked.
  lazy.InternalSetLazilyBuildDependencies();
  EXPECT_NE(lazy.FindFileByName("lazy_options.proto"), nullptr);
  EXPECT_TRUE(collector.errors.empty());
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
