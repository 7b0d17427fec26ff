// Threads meeting in the generated pool's lazy builds and in invented enum values.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/descriptor.h"
#include "messageruntime/message.h"
#include "messageruntime/tests/descriptor_test_util.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace {

using FDP = FieldDescriptorProto;

// Threads enter the chain at different files, so building one file can meet another thread's build
// of the same or a later file. They then all ask for the same unknown enum number.
TEST(DescriptorConcurrencyTest, LazyBuildsAndInventedValuesFromManyThreads) {
  // A chain of files, each using the next one's message lazily.
  constexpr int kFiles = 6;
  // Static, so the bytes registered below stay in place until the program ends.
  static std::vector<std::string> encoded;
  for (int i = 0; i < kFiles; ++i) {
    FileDescriptorProto file =
        testutil::MakeFile("threads/f" + std::to_string(i) + ".proto", "threads");
    DescriptorProto* message = testutil::AddMessage(&file, "M" + std::to_string(i));
    testutil::AddEnum(message, "Kind", {{"KIND_ZERO", 0}});
    // M5, the last message, gets no field, which is what ends the walk below.
    if (i + 1 < kFiles) {
      file.add_dependency("threads/f" + std::to_string(i + 1) + ".proto");
      testutil::AddField(message, "next", 1, FDP::TYPE_MESSAGE,
                         ".threads.M" + std::to_string(i + 1));
    }
    encoded.push_back(file.SerializeAsString());
  }
  // Registration waits until the vector is complete, since growing it could move the strings whose
  // addresses are passed on.
  for (const std::string& bytes : encoded) {
    DescriptorPool::InternalAddGeneratedFile(bytes.data(), static_cast<int>(bytes.size()));
  }
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  std::atomic<int> failures{0};
  std::vector<const EnumValueDescriptor*> invented(8, nullptr);
  std::vector<std::thread> threads;
  // Eight threads over six files: threads 6 and 7 start at M0 and M1, together with threads 0 and
  // 1.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const Descriptor* message =
          pool->FindMessageTypeByName("threads.M" + std::to_string(t % kFiles));
      if (message == nullptr) {
        ++failures;
        return;
      }
      // Walk the chain through the lazily resolved field types.
      for (const Descriptor* m = message; m->field_count() > 0; m = m->field(0)->message_type()) {
        // Checked before the loop steps on, because its condition would dereference a null m.
        if (m->field(0)->message_type() == nullptr) {
          ++failures;
          return;
        }
      }
      // Each thread writes only its own slot, so the vector needs no lock; the joins come before
      // it is read.
      invented[t] = pool->FindMessageTypeByName("threads.M0")
                        ->enum_type(0)
                        ->FindValueByNumberCreatingIfUnknown(42);
      if (FieldDescriptorProto::default_instance().GetDescriptor() == nullptr) ++failures;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Equal addresses show that a single descriptor was made for 42, whichever thread came first.
  for (const EnumValueDescriptor* value : invented) EXPECT_EQ(value, invented[0]);
  ASSERT_NE(invented[0], nullptr);
  EXPECT_EQ(invented[0]->name(), "UNKNOWN_ENUM_VALUE_Kind_42");
}

TEST(DescriptorConcurrencyTest, PrototypesOfOneFileFromManyThreads) {
  // The default instances are obtained here, before any thread starts; the threads only compare
  // against them.
  const Message* const expected[] = {
      &FileDescriptorProto::default_instance(), &DescriptorProto::default_instance(),
      &FieldOptions::default_instance(), &SourceCodeInfo_Location::default_instance()};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each of the four prototypes is requested by two threads, for example the first by threads
      // 0 and 4.
      const Message* prototype = expected[t % 4];
      const Descriptor* descriptor = prototype->GetDescriptor();
      // Compares addresses: the factory must return the default instance itself, not an equal
      // message.
      if (MessageFactory::generated_factory()->GetPrototype(descriptor) != prototype) ++mismatches;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
