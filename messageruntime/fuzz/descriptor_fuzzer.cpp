// Serialized FileDescriptorProto bytes built into a fresh pool, options interpreted; a built
// file copies back to its proto form and its messages take a parse of the same bytes.
#include <string>

#include "messageruntime/descriptor.h"
#include "messageruntime/dynamic_message.h"
#include "messageruntime/tests/descriptor_test_util.h"
#include "morrin/protobuf/descriptor.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morrin::protobuf;
  FileDescriptorProto proto;
  if (!proto.ParseFromArray(data, static_cast<int>(size))) return 0;
  DescriptorPool pool;
  testutil::RecordingErrorCollector errors;
  const FileDescriptor* file = pool.BuildFileCollectingErrors(proto, &errors);
  if (file == nullptr) return 0;
  FileDescriptorProto copy;
  file->CopyTo(&copy);
  copy.SerializeAsString();
  DynamicMessageFactory factory;
  for (int i = 0; i < file->message_type_count(); ++i) {
    std::unique_ptr<Message> message(factory.GetPrototype(file->message_type(i))->New());
    message->ParsePartialFromArray(data, static_cast<int>(size));
  }
  return 0;
}
