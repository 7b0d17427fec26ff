/*
 * Exercises an extension store by itself, with no message around it. Values go in by field number
 * and wire type, or by parsing handwritten bytes, and are checked through the getters or the bytes
 * that Serialized returns. What the parser does not accept is written to a separate output stream.
 * Which fields it knows depends on a registry, so registration must come before parsing and use
 * the same containing pointer.
 */
#include "messageruntime/extension_set.h"

#include <string>

#include <gtest/gtest.h>

#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/wire_format_lite.h"

namespace morrin {
namespace protobuf {
namespace internal {
namespace {

using WFL = WireFormatLite;

std::string Serialized(const ExtensionSet& set) {
  std::string out;
  // Must run before the write: SerializeWithCachedSizes takes packed lengths from the sizes this
  // call stores.
  set.ByteSize();
  io::StringOutputStream stream(&out);
  io::CodedOutputStream coded(&stream);
  set.SerializeWithCachedSizes(1, 1000, &coded);
  return out;
}

TEST(ExtensionSetTest, ClearedExtensionKeepsItsEntry) {
  ExtensionSet set;
  set.SetInt32(5, WFL::TYPE_INT32, 7, nullptr);
  EXPECT_TRUE(set.Has(5));
  set.ClearExtension(5);
  EXPECT_FALSE(set.Has(5));
  // The -1 is the caller's default, returned because a cleared entry counts as unset.
  EXPECT_EQ(set.GetInt32(5, -1), -1);
  EXPECT_EQ(Serialized(set), "");
  set.SetInt32(5, WFL::TYPE_INT32, 8, nullptr);
  EXPECT_EQ(Serialized(set), "\x28\x08");
}

TEST(ExtensionSetTest, PackedAndUnpackedRepeated) {
  ExtensionSet set;
  set.AddInt32(3, WFL::TYPE_INT32, true, 1, nullptr);
  set.AddInt32(3, WFL::TYPE_INT32, true, 150, nullptr);
  // Tag 3 << 3 | 2 = 0x1a, then length 3: one byte for 1 and two for 150.
  EXPECT_EQ(Serialized(set), "\x1a\x03\x01\x96\x01");
  set.Clear();
  EXPECT_EQ(Serialized(set), "");
}

// The registry is empty, so every extension field stays among the unknown bytes.
TEST(ExtensionSetTest, UnregisteredExtensionsAreSkipped) {
  static const int kPrototype = 0;
  ExtensionSet set;
  std::string bytes("\x28\x07", 2);
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()), 2);
  std::string unknown;
  {
    // The inner scope ends the streams, so their buffered bytes are in the string before it is
    // compared.
    io::StringOutputStream stream(&unknown);
    io::CodedOutputStream coded(&stream);
    uint32_t tag = input.ReadTag();
    ASSERT_TRUE(
        set.ParseField(tag, &input, reinterpret_cast<const MessageLite*>(&kPrototype), &coded));
  }
  EXPECT_EQ(unknown, bytes);
  EXPECT_FALSE(set.Has(5));
}

TEST(ExtensionSetTest, RegisteredEnumRejectsUnknownValuesInPackedPayload) {
  static const int kPrototype = 0;
  const MessageLite* containing = reinterpret_cast<const MessageLite*>(&kPrototype);
  // The validator accepts numbers below 5, so 7 is the one value of the packed payload that is
  // turned away.
  ExtensionSet::RegisterEnumExtension(containing, 9, WFL::TYPE_ENUM, true, false,
                                      [](int v) { return v < 5; });
  ExtensionSet set;
  std::string bytes("\x4a\x03\x01\x07\x02", 5);  // field 9 packed: 1, 7, 2
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()), 5);
  std::string unknown;
  {
    io::StringOutputStream stream(&unknown);
    io::CodedOutputStream coded(&stream);
    ASSERT_TRUE(set.ParseField(input.ReadTag(), &input, containing, &coded));
  }
  ASSERT_EQ(set.ExtensionSize(9), 2);
  EXPECT_EQ(set.GetRepeatedEnum(9, 1), 2);
  // The rejected 7 is kept as a field of its own with the unpacked tag 9 << 3 = 0x48, since the
  // packed run it came from is split up.
  EXPECT_EQ(unknown, "\x48\x07");
  // Sent unpacked although declared unpacked too: accepted either way.
  std::string single("\x48\x03", 2);
  io::CodedInputStream input2(reinterpret_cast<const uint8_t*>(single.data()), 2);
  // No output stream is needed here because 3 passes the validator and nothing is left over.
  ASSERT_TRUE(set.ParseField(input2.ReadTag(), &input2, containing, nullptr));
  EXPECT_EQ(set.ExtensionSize(9), 3);
}

}  // namespace
}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
