// The dynamic types the message targets parse into, with the text format's Any and Res, built
// once; the wire target's first input byte picks one of the dynamic types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "messageruntime/tests/reflection_test_util.h"

namespace morrin {
namespace protobuf {
namespace fuzzing {

// A new message of the type of that full name.
inline std::unique_ptr<Message> NewMessageOfType(const char* full_name) {
  static DescriptorPool* pool = [] {
    auto* built = new DescriptorPool;
    testutil::BuildTextFormatTypes(built);
    return built;
  }();
  static DynamicMessageFactory* factory = new DynamicMessageFactory;
  return std::unique_ptr<Message>(
      factory->GetPrototype(pool->FindMessageTypeByName(full_name))->New());
}

inline std::unique_ptr<Message> NewDynamicMessage(uint8_t selector) {
  static const char* const kTypes[] = {"dyn.Node",    "dyn.Holder", "dyn.SelfMap", "dyn.MS",
                                       "dyn.Payload", "dyn.Wide",   "dyn.Layout",  "dyn.P3"};
  return NewMessageOfType(kTypes[selector % (sizeof(kTypes) / sizeof(kTypes[0]))]);
}

}  // namespace fuzzing
}  // namespace protobuf
}  // namespace morrin
