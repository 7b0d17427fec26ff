// Every schema file of the project, as the generator encodes it, builds in an eager pool.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "messageruntime/descriptor.h"
#include "messageruntime/descriptor_database.h"
#include "messageruntime/tests/descriptor_test_util.h"
#include "messageruntime/tests/project_encodings.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace {

// The generator writes "option (derivable) = true" uninterpreted; the pool interprets it into
// the options' unknown fields as extension 50000, a varint 1. Returns how many it replaced.
int InterpretDerivable(DescriptorProto* message) {
  int replaced = 0;
  for (int i = 0; i < message->nested_type_size(); ++i) {
    replaced += InterpretDerivable(message->mutable_nested_type(i));
  }
  if (!message->has_options()) return replaced;
  MessageOptions* options = message->mutable_options();
  for (int i = 0; i < options->uninterpreted_option_size(); ++i) {
    const UninterpretedOption& option = options->uninterpreted_option(i);
    if (option.name_size() == 1 && option.name(0).name_part() == "derivable" &&
        option.name(0).is_extension() && option.identifier_value() == "true") {
      options->clear_uninterpreted_option();
      options->mutable_unknown_fields()->AddVarint(50000, 1);
      return replaced + 1;
    }
  }
  return replaced;
}

TEST(ProjectSchemasTest, EveryFileBuildsWithoutErrors) {
  ASSERT_GE(kProjectEncodingCount, 19);
  EncodedDescriptorDatabase database;
  for (int i = 0; i < kProjectEncodingCount; ++i) {
    ASSERT_TRUE(database.Add(kProjectEncodings[i].data, kProjectEncodings[i].size))
        << kProjectEncodings[i].name;
  }
  testutil::RecordingErrorCollector collector;
  DescriptorPool pool(&database, &collector);
  int interpreted = 0;
  for (int i = 0; i < kProjectEncodingCount; ++i) {
    SCOPED_TRACE(kProjectEncodings[i].name);
    const FileDescriptor* file = pool.FindFileByName(kProjectEncodings[i].name);
    ASSERT_NE(file, nullptr);
    // Copied back, the built file is the generator's encoding again, with its options
    // interpreted.
    FileDescriptorProto copy;
    file->CopyTo(&copy);
    FileDescriptorProto expected;
    ASSERT_TRUE(expected.ParseFromArray(kProjectEncodings[i].data, kProjectEncodings[i].size));
    for (int m = 0; m < expected.message_type_size(); ++m) {
      interpreted += InterpretDerivable(expected.mutable_message_type(m));
    }
    EXPECT_EQ(copy.SerializeAsString(), expected.SerializeAsString());
  }
  // item_query.proto and query_response.proto use it.
  EXPECT_GE(interpreted, 2);
  EXPECT_THAT(collector.errors, ::testing::IsEmpty());
  EXPECT_THAT(collector.warnings, ::testing::IsEmpty());
  // The generator's own option is declared; the messages that use it hold it interpreted.
  const FieldDescriptor* derivable = pool.FindExtensionByName("derivable");
  ASSERT_NE(derivable, nullptr);
  EXPECT_EQ(derivable->containing_type()->full_name(), "morrin.protobuf.MessageOptions");
  EXPECT_EQ(derivable->number(), 50000);
  const Descriptor* request = pool.FindMessageTypeByName("fenwel.ds.ItemQueryRequest");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->options().uninterpreted_option_size(), 0);
  const UnknownFieldSet& unknown = request->options().unknown_fields();
  ASSERT_EQ(unknown.field_count(), 1);
  EXPECT_EQ(unknown.field(0).number(), 50000);
  EXPECT_EQ(unknown.field(0).varint(), 1u);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
