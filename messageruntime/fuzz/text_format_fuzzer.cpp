// Text format parsed into a dynamic message; what parses prints and parses again. The first
// input byte picks the type (its low four bits) and the parser's settings (the high four), so
// unknown and reserved fields are skipped and Any values expanded as well as refused.
#include <cstdlib>
#include <string>

#include "messageruntime/fuzz/dynamic_fuzz_types.h"
#include "messageruntime/text_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using morrin::protobuf::Message;
  using morrin::protobuf::TextFormat;
  static const char* const kTypes[] = {"dyn.Node",
                                       "dyn.Holder",
                                       "dyn.SelfMap",
                                       "dyn.MS",
                                       "dyn.Payload",
                                       "dyn.Wide",
                                       "dyn.Layout",
                                       "dyn.P3",
                                       "dyn.Node",
                                       "morrin.protobuf.Any",
                                       "morrin.protobuf.Res",
                                       "dyn.Holder",
                                       "dyn.Req",
                                       "morrin.protobuf.Any",
                                       "morrin.protobuf.Res",
                                       "dyn.Node"};
  const uint8_t selector = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::unique_ptr<Message> message =
      morrin::protobuf::fuzzing::NewMessageOfType(kTypes[selector & 15]);
  TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  parser.AllowUnknownField((selector & 0x10) != 0);
  parser.AllowUnknownEnum((selector & 0x10) != 0);
  parser.AllowFieldNumber((selector & 0x20) != 0);
  parser.AllowCaseInsensitiveField((selector & 0x20) != 0);
  parser.AllowRelaxedWhitespace((selector & 0x40) != 0);
  parser.AllowSingularOverwrites((selector & 0x40) != 0);
  TextFormat::ParseInfoTree tree;
  if ((selector & 0x80) != 0) parser.WriteLocationsTo(&tree);
  if (!parser.ParseFromString(text, message.get())) return 0;
  std::string printed;
  if (!TextFormat::PrintToString(*message, &printed)) abort();
  std::unique_ptr<Message> again(message->New());
  if (!parser.ParseFromString(printed, again.get())) abort();
  // Expanded, an Any prints its type URL as stored, which the parser may refuse.
  TextFormat::Printer expanding;
  expanding.SetExpandAny(true);
  expanding.SetSingleLineMode((selector & 0x80) != 0);
  if (!expanding.PrintToString(*message, &printed)) abort();
  parser.ParseFromString(printed, again.get());
  return 0;
}
