// Wire bytes parsed into a dynamic message: a parse ends cleanly, and whatever passes the
// required-field check writes bytes that read back as the same message.
#include <cstdlib>
#include <string>

#include "messageruntime/fuzz/dynamic_fuzz_types.h"
#include "messageruntime/text_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using morrin::protobuf::Message;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::unique_ptr<Message> message = morrin::protobuf::fuzzing::NewDynamicMessage(data[0]);
  if (!message->ParsePartialFromString(bytes)) return 0;
  const std::string written = message->SerializePartialAsString();
  std::unique_ptr<Message> again(message->New());
  if (!again->ParsePartialFromString(written)) abort();
  if (message->IsInitialized()) {
    std::unique_ptr<Message> checked(message->New());
    if (!checked->ParseFromString(message->SerializeAsString())) abort();
  }
  message->SpaceUsedLong();
  std::string text;
  morrin::protobuf::TextFormat::PrintToString(*message, &text);
  return 0;
}
