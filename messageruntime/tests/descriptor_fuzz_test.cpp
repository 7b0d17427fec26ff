// Damaged schema files reach the database, the schema classes and the builder: each one parses
// or fails cleanly, a failed build leaves the pool as it was, and no hostile length becomes a
// large allocation.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "messageruntime/descriptor.h"
#include "messageruntime/descriptor_database.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/tests/descriptor_test_util.h"
#include "messageruntime/tests/largest_allocation.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace {

const std::string& SchemaBytes() {
  static const std::string bytes(morrin_protobuf_descriptor_proto::kEncodedFile,
                                 morrin_protobuf_descriptor_proto::kEncodedFileSize);
  return bytes;
}

// Parses, indexes and builds one input; returns whether the build succeeded.
bool Exercise(const std::string& input) {
  FileDescriptorProto file;
  const bool parsed = file.ParsePartialFromString(input);
  EncodedDescriptorDatabase database;
  const bool added = database.Add(input.data(), static_cast<int>(input.size()));
  if (added) {
    EXPECT_TRUE(parsed);
  }
  if (!parsed) return false;
  // Whatever parsed writes back and parses again to the same message.
  const std::string again = file.SerializePartialAsString();
  FileDescriptorProto reparsed;
  EXPECT_TRUE(reparsed.ParsePartialFromString(again));
  EXPECT_EQ(reparsed.SerializePartialAsString(), again);

  DescriptorPool pool;
  testutil::RecordingErrorCollector collector;
  const FileDescriptor* built = pool.BuildFileCollectingErrors(file, &collector);
  if (built == nullptr) {
    EXPECT_FALSE(collector.errors.empty());
    EXPECT_EQ(pool.FindFileByName(file.name()), nullptr);
    // The pool is as it was: a file of the same name and symbols builds now.
    FileDescriptorProto plain = testutil::MakeFile(file.name(), file.package());
    if (file.message_type_size() > 0) testutil::AddMessage(&plain, file.message_type(0).name());
    testutil::RecordingErrorCollector second;
    const FileDescriptor* rebuilt = pool.BuildFileCollectingErrors(plain, &second);
    if (second.errors.empty()) {
      EXPECT_NE(rebuilt, nullptr);
    }
    for (const std::string& error : second.errors) {
      // Only the plain file's own name checks may fail.
      EXPECT_TRUE(error.find("already defined") == std::string::npos) << error;
    }
    return false;
  }
  FileDescriptorProto copy;
  built->CopyTo(&copy);
  EXPECT_EQ(copy.name(), file.name());
  return true;
}

TEST(DescriptorFuzzTest, EveryTruncationParsesOrFailsCleanly) {
  LogSilencer silence;
  const std::string& bytes = SchemaBytes();
  ASSERT_TRUE(Exercise(bytes));
  for (size_t length = 0; length < bytes.size(); ++length) {
    Exercise(bytes.substr(0, length));
  }
}

TEST(DescriptorFuzzTest, RandomAndMutatedInputs) {
  LogSilencer silence;
  const std::string& bytes = SchemaBytes();
  std::mt19937 random(20231227);
  int built = 0;
  testutil::ResetLargestAllocation();
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    switch (round % 5) {
      case 0: {  // random bytes
        input.resize(random() % 64);
        for (char& c : input) c = static_cast<char>(random());
        break;
      }
      case 1: {  // a few flipped bytes
        input = bytes;
        for (int i = 0, n = 1 + random() % 4; i < n; ++i)
          input[random() % input.size()] ^= static_cast<char>(1 + random() % 255);
        break;
      }
      case 2: {  // a slice cut out
        input = bytes;
        const size_t start = random() % input.size();
        input.erase(start, 1 + random() % 16);
        break;
      }
      case 3: {  // a length set huge
        input = bytes;
        const size_t at = random() % input.size();
        input.insert(at, "\x0a\xff\xff\xff\xff\x07", 6);
        break;
      }
      default: {  // random bytes spliced in
        input = bytes;
        std::string noise(1 + random() % 8, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        input.insert(random() % input.size(), noise);
        break;
      }
    }
    if (Exercise(input)) ++built;
  }
  // Some mutations keep the file valid; most do not.
  EXPECT_GT(built, 0);
  EXPECT_LT(built, 20000);
  EXPECT_LT(testutil::LargestAllocation(), testutil::kHostileAllocationBound);
}

TEST(DescriptorFuzzTest, NestingPastTheRecursionBudgetFails) {
  FileDescriptorProto file = testutil::MakeFile("deep.proto");
  DescriptorProto* message = testutil::AddMessage(&file, "M0");
  for (int i = 1; i < 120; ++i) message = testutil::AddNested(message, "M" + std::to_string(i));
  const std::string bytes = file.SerializeAsString();
  FileDescriptorProto parsed;
  EXPECT_FALSE(parsed.ParseFromString(bytes));
  EncodedDescriptorDatabase database;
  LogSilencer silence;
  EXPECT_FALSE(database.Add(bytes.data(), static_cast<int>(bytes.size())));
  // Within the budget the same shape parses and builds.
  FileDescriptorProto shallow = testutil::MakeFile("shallow.proto");
  message = testutil::AddMessage(&shallow, "M0");
  for (int i = 1; i < 90; ++i) message = testutil::AddNested(message, "M" + std::to_string(i));
  FileDescriptorProto shallow_parsed;
  ASSERT_TRUE(shallow_parsed.ParseFromString(shallow.SerializeAsString()));
  DescriptorPool pool;
  EXPECT_NE(pool.BuildFile(shallow_parsed), nullptr);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
