// Several threads reading one map field at once: the first reader that finds the other side
// newer rebuilds it under the field's mutex, the others wait or see the clean state.
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/map_field.h"
#include "messageruntime/tests/reflection_test_util.h"

namespace morrin {
namespace protobuf {
namespace {

TEST(MapFieldConcurrencyTest, ReadersOfBothViewsSynchroniseOnce) {
  DescriptorPool pool;
  testutil::BuildDynamicTypes(&pool);
  DynamicMessageFactory factory;
  const Descriptor* node = pool.FindMessageTypeByName("dyn.Node");
  std::unique_ptr<Message> message(factory.GetPrototype(node)->New());
  const Reflection* reflection = message->GetReflection();
  const FieldDescriptor* colors = node->FindFieldByName("colors");
  for (int i = 0; i < 100; ++i) {
    MapKey key;
    key.SetInt32Value(i);
    MapValueRef value;
    reflection->InsertOrLookupMapValue(message.get(), colors, key, &value);
    value.SetEnumValue(1 + i % 3);
  }

  // The map is newer: every reader of the repeated view needs it rebuilt.
  const Message& reader = *message;
  std::vector<std::thread> threads;
  std::vector<int> sizes(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      int total = 0;
      for (int i = 0; i < reflection->FieldSize(reader, colors); ++i) {
        const Message& entry = reflection->GetRepeatedMessage(reader, colors, i);
        total += entry.GetReflection()->GetEnumValue(
                     entry, entry.GetDescriptor()->FindFieldByName("value")) > 0;
      }
      sizes[t] = total;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int size : sizes) EXPECT_EQ(size, 100);

  // The repeated view is newer: every reader of the map needs it rebuilt.
  reflection->ClearField(message.get(), colors);
  ASSERT_TRUE(testutil::ParseByReflection(
      testutil::Bytes({0x3a, 0x04, 0x08, 0x01, 0x10, 0x02, 0x3a, 0x04, 0x08, 0x02, 0x10, 0x03}),
      message.get()));
  threads.clear();
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] { sizes[t] = reflection->MapSize(reader, colors); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int size : sizes) EXPECT_EQ(size, 2);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
