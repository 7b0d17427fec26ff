// The dynamic types the message targets parse into, built once; the first input byte picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "messageruntime/tests/reflection_test_util.h"

namespace morrin {
namespace protobuf {
namespace fuzzing {

inline std::unique_ptr<Message> NewDynamicMessage(uint8_t selector) {
  static DescriptorPool* pool = [] {
    auto* built = new DescriptorPool;
    testutil::BuildDynamicTypes(built);
    return built;
  }();
  static DynamicMessageFactory* factory = new DynamicMessageFactory;
  static const char* const kTypes[] = {"dyn.Node",    "dyn.Holder", "dyn.SelfMap", "dyn.MS",
                                       "dyn.Payload", "dyn.Wide",   "dyn.Layout",  "dyn.P3"};
  const Descriptor* type =
      pool->FindMessageTypeByName(kTypes[selector % (sizeof(kTypes) / sizeof(kTypes[0]))]);
  return std::unique_ptr<Message>(factory->GetPrototype(type)->New());
}

}  // namespace fuzzing
}  // namespace protobuf
}  // namespace morrin
