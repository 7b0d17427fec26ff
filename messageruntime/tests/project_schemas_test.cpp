// Every schema file of the project, as the generator encodes it, builds in an eager pool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "messageruntime/descriptor.h"
#include "messageruntime/descriptor_database.h"
#include "messageruntime/tests/descriptor_test_util.h"
#include "messageruntime/tests/project_encodings.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace {

TEST(ProjectSchemasTest, EveryFileBuildsWithoutErrors) {
  ASSERT_GE(kProjectEncodingCount, 19);
  EncodedDescriptorDatabase database;
  for (int i = 0; i < kProjectEncodingCount; ++i) {
    ASSERT_TRUE(database.Add(kProjectEncodings[i].data, kProjectEncodings[i].size))
        << kProjectEncodings[i].name;
  }
  testutil::RecordingErrorCollector collector;
  DescriptorPool pool(&database, &collector);
  for (int i = 0; i < kProjectEncodingCount; ++i) {
    SCOPED_TRACE(kProjectEncodings[i].name);
    const FileDescriptor* file = pool.FindFileByName(kProjectEncodings[i].name);
    ASSERT_NE(file, nullptr);
    // Copied back, the built file is the generator's encoding again.
    FileDescriptorProto copy;
    file->CopyTo(&copy);
    EXPECT_EQ(copy.SerializeAsString(),
              std::string(kProjectEncodings[i].data, kProjectEncodings[i].size));
  }
  EXPECT_THAT(collector.errors, ::testing::IsEmpty());
  EXPECT_THAT(collector.warnings, ::testing::IsEmpty());
  // The generator's own option is declared and reaches the messages that use it, uninterpreted.
  const FieldDescriptor* derivable = pool.FindExtensionByName("derivable");
  ASSERT_NE(derivable, nullptr);
  EXPECT_EQ(derivable->containing_type()->full_name(), "morrin.protobuf.MessageOptions");
  EXPECT_EQ(derivable->number(), 50000);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
