/*
 * Checks that the serialising and parsing entry points refuse sizes they cannot handle, and that
 * the support code around them formats versions, writes or drops log records, aborts on fatal ones
 * and runs an initialiser once. The size tests use a stub message that reports whatever size it is
 * given and counts the calls that reach its serialiser. A recorder captures log output only from
 * its construction on, so it is created before the calls under test. Fatal cases run as death
 * tests, in a child process whose output is matched against a pattern.
 */
#include "messageruntime/message_lite.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/io/coded_stream.h"
#include "messageruntime/stubs/common.h"
#include "testing/recorders/LogRecorder.h"

namespace morrin {
namespace protobuf {
namespace {

// Claims a size it does not have: what a message of more than 2 GiB looks like to the entry
// points, without allocating one.
class HugeMessage : public MessageLite {
 public:
  explicit HugeMessage(size_t size) : size_(size) {}
  std::string GetTypeName() const override { return "test.Huge"; }
  MessageLite* New() const override { return new HugeMessage(size_); }
  void Clear() override {}
  bool IsInitialized() const override { return true; }
  void CheckTypeAndMergeFrom(const MessageLite&) override {}
  bool MergePartialFromCodedStream(io::CodedInputStream*) override { return true; }
  size_t ByteSizeLong() const override { return size_; }
  void SerializeWithCachedSizes(io::CodedOutputStream*) const override { ++serialize_calls; }
  int GetCachedSize() const override { return static_cast<int>(size_); }
  // Mutable because serialising is a const operation.
  mutable int serialize_calls = 0;

 private:
  size_t size_;
};

TEST(MessageLiteTest, SizesAboveIntMaxAreRefusedBeforeAnyByteIsWritten) {
  // Both entries are 2^31, the first size an int cannot hold. The addition is done in size_t, as
  // INT_MAX + 1 in int would overflow.
  std::vector<size_t> sizes = {size_t{1} << 31, size_t{INT_MAX} + 1};
  // 2^32 + 8 truncates to the int 8, which fits the buffer under a signed comparison; only a
  // 64-bit size_t holds it.
  if (sizeof(size_t) > 4) sizes.push_back(static_cast<size_t>(uint64_t{1} << 32 | 8));
  for (size_t size : sizes) {
    testsupport::LogRecorder recorder;
    HugeMessage message(size);
    char buffer[16] = {};
    EXPECT_FALSE(message.SerializeToArray(buffer, sizeof(buffer)));
    EXPECT_FALSE(message.SerializePartialToArray(buffer, sizeof(buffer)));
    std::string output = "kept";
    EXPECT_FALSE(message.AppendToString(&output));
    // A refused append leaves the caller's string as it was.
    EXPECT_EQ(output, "kept");
    EXPECT_EQ(message.SerializeAsString(), "");
    // Covers all four attempts above: each was turned down on the reported size alone.
    EXPECT_EQ(message.serialize_calls, 0);
    EXPECT_TRUE(recorder.contains(
        "libprotobuf-native", "Exceeded maximum protobuf size of 2GB: " + std::to_string(size)));
  }
}

TEST(MessageLiteTest, NegativeSizesAreRefused) {
  HugeMessage message(4);
  char buffer[4];
  // The message claims 4 bytes and the buffer has 4, so only the length can be at fault. Converted
  // to size_t, -1 would look like ample room.
  EXPECT_FALSE(message.SerializeToArray(buffer, -1));
  // The stub's merge and IsInitialized both answer true, so this failure too can come only from
  // the length.
  EXPECT_FALSE(message.ParseFromArray(buffer, -1));
}

TEST(MessageLiteTest, MissingFieldsText) {
  HugeMessage message(0);
  EXPECT_EQ(message.InitializationErrorMessage("parse"),
            "Can't parse message of type \"test.Huge\" because it is missing required fields: "
            "(cannot determine missing fields for lite message)");
}

TEST(RuntimeSupportTest, VersionStringsAndCheck) {
  // Three decimal digits each for the minor and the last part: 3004000 is 3, 004, 000.
  EXPECT_EQ(internal::VersionString(3004000), "3.4.0");
  internal::VerifyVersion(3004000, 3004000, "f.pb.cpp");
  EXPECT_DEATH(internal::VerifyVersion(3003000, 3004000, "old.pb.cpp"),
               "This program was compiled against version 3.3.0 of the Protocol Buffer runtime "
               "library, which is not compatible with the installed version \\(3.4.0\\)");
}

TEST(RuntimeSupportTest, LogLineFormatAndPriority) {
  testsupport::LogRecorder recorder;
  internal::LogMessage(LOGLEVEL_ERROR, "f", 12) << "m";
  internal::LogFinisher() = internal::LogMessage(LOGLEVEL_ERROR, "f", 12) << "m";
  auto lines = recorder.lines();
  // Only the last line is examined, so the checks hold whether or not the first statement above
  // writes a record of its own.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().priority, 6);
  EXPECT_EQ(lines.back().tag, "libprotobuf-native");
  EXPECT_EQ(lines.back().text, "[libprotobuf ERROR f:12] m");
}

TEST(RuntimeSupportTest, FatalRecordsAbortAfterBeingWritten) {
  EXPECT_DEATH(MORRIN_LOG(FATAL) << "boom " << 7,
               "\\[libprotobuf FATAL .*message_lite_test.cpp:[0-9]+\\] boom 7");
  int buffer_size = -1;
  // The failure text quotes the source of both operands, not the value -1.
  EXPECT_DEATH(MORRIN_CHECK_GE(buffer_size, 0), "CHECK failed: \\(buffer_size\\) >= \\(0\\): ");
}

TEST(RuntimeSupportTest, SilencedRecordsAreDropped) {
  testsupport::LogRecorder recorder;
  {
    LogSilencer silencer;
    MORRIN_LOG(ERROR) << "hidden";
  }
  // The silencer went out of scope at the brace, so this record gets through. It also shows that
  // the recorder works, and that "hidden" is not absent for want of recording.
  MORRIN_LOG(WARNING) << "shown";
  EXPECT_FALSE(recorder.contains("libprotobuf-native", "hidden"));
  EXPECT_TRUE(recorder.contains("libprotobuf-native", "[libprotobuf WARNING"));
}

int once_runs = 0;
void CountOnce() { ++once_runs; }

TEST(RuntimeSupportTest, OnceRunsOnce) {
  // Static, like the counter, so when the test is repeated in one process the function does not
  // run again and the count stays 1.
  static MorrinOnceType once = 0;
  MorrinOnceInit(&once, &CountOnce);
  MorrinOnceInit(&once, &CountOnce);
  EXPECT_EQ(once_runs, 1);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
