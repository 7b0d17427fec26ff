// Messages of types known only as descriptors at run time. The factory lays out an object for
// each type, builds one prototype and one reflection object over that layout, and keeps both
// until it is destroyed; instances are made with the prototype's New.
#pragma once

#include <unordered_map>

#include "messageruntime/message.h"
#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {

class Descriptor;
class DescriptorPool;

class DynamicMessageFactory : public MessageFactory {
 public:
  DynamicMessageFactory();
  ~DynamicMessageFactory() override;

  // The type's prototype, built on the first request; owned by the factory. Instances made
  // from it must not outlive the factory.
  const Message* GetPrototype(const Descriptor* type) override;

  // The layout and prototype of one type.
  struct TypeInfo;

 private:
  friend class DynamicMessage;
  // The caller holds the mutex.
  const Message* GetPrototypeNoLock(const Descriptor* type);

  internal::Mutex prototypes_mutex_;
  std::unordered_map<const Descriptor*, TypeInfo*> prototypes_;
};

}  // namespace protobuf
}  // namespace morrin
