// Text format parsed into a dynamic message; what parses prints and parses again.
#include <cstdlib>
#include <string>

#include "messageruntime/fuzz/dynamic_fuzz_types.h"
#include "messageruntime/text_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using morrin::protobuf::Message;
  using morrin::protobuf::TextFormat;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::unique_ptr<Message> message = morrin::protobuf::fuzzing::NewDynamicMessage(data[0]);
  TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  if (!parser.ParseFromString(text, message.get())) return 0;
  std::string printed;
  if (!TextFormat::PrintToString(*message, &printed)) abort();
  std::unique_ptr<Message> again(message->New());
  if (!parser.ParseFromString(printed, again.get())) abort();
  return 0;
}
