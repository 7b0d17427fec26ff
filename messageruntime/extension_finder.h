// Finding extension definitions in a descriptor pool while parsing full-runtime messages.
#pragma once

#include "messageruntime/extension_set.h"

namespace morrin {
namespace protobuf {

class Descriptor;
class DescriptorPool;
class EnumDescriptor;
class MessageFactory;

namespace internal {

// True when the enum declares a value with this number.
bool ValidateEnumUsingDescriptor(const EnumDescriptor* enum_type, int number);

// Answers the pool's extensions of one containing type; message extensions get the factory's
// prototype of their type.
class DescriptorPoolExtensionFinder : public ExtensionFinder {
 public:
  DescriptorPoolExtensionFinder(const DescriptorPool* pool, MessageFactory* factory,
                                const Descriptor* containing_type)
      : pool_(pool), factory_(factory), containing_type_(containing_type) {}
  ~DescriptorPoolExtensionFinder() override;

  bool Find(int number, ExtensionInfo* output) override;

 private:
  const DescriptorPool* pool_;
  MessageFactory* factory_;
  const Descriptor* containing_type_;
};

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
