// Shared by the reflection, wire-format and dynamic-message tests: a log recorder, byte
// helpers and the dynamic test types built from descriptor protos.
#pragma once

#include <string>
#include <vector>

#include "messageruntime/descriptor.h"
#include "messageruntime/dynamic_message.h"
#include "messageruntime/generated_message_reflection.h"
#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/message.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/tests/descriptor_test_util.h"
#include "messageruntime/wire_format.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace testutil {

// Records the messages of every log line while alive.
class LogRecorder {
 public:
  LogRecorder() : previous_(SetLogHandler(&Record)) { Lines().clear(); }
  ~LogRecorder() { SetLogHandler(previous_); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;
  const std::vector<std::string>& lines() const { return Lines(); }

 private:
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Record(LogLevel, const char*, int, const std::string& message) {
    Lines().push_back(message);
  }
  LogHandler* previous_;
};

inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Through the wire format over reflection, whatever the message's class.
inline std::string SerializeByReflection(const Message& message, bool deterministic = false) {
  const int size = static_cast<int>(internal::WireFormat::ByteSize(message));
  std::string out;
  {
    io::StringOutputStream stream(&out);
    io::CodedOutputStream output(&stream);
    output.SetSerializationDeterministic(deterministic);
    internal::WireFormat::SerializeWithCachedSizes(message, size, &output);
  }
  return out;
}

inline bool ParseByReflection(const std::string& bytes, Message* message) {
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  return internal::WireFormat::ParseAndMergePartial(&input, message) &&
         input.ConsumedEntireMessage();
}

inline FieldDescriptorProto* AddRepeated(DescriptorProto* message, const std::string& name,
                                         int number, FieldDescriptorProto::Type type,
                                         const std::string& type_name = "") {
  return AddField(message, name, number, type, type_name, FieldDescriptorProto::LABEL_REPEATED);
}

// A map field and its entry type, named as the schema language names them.
inline void AddMapField(DescriptorProto* message, const std::string& name,
                        const std::string& entry_name, int number,
                        FieldDescriptorProto::Type key_type,
                        FieldDescriptorProto::Type value_type,
                        const std::string& value_type_name, const std::string& full_entry) {
  DescriptorProto* entry = AddNested(message, entry_name);
  entry->mutable_options()->set_map_entry(true);
  AddField(entry, "key", 1, key_type);
  AddField(entry, "value", 2, value_type, value_type_name);
  AddRepeated(message, name, number, FieldDescriptorProto::TYPE_MESSAGE, full_entry);
}

inline const internal::ReflectionSchema& SchemaOf(const Message& message) {
  return static_cast<const internal::GeneratedMessageReflection*>(message.GetReflection())
      ->schema();
}

}  // namespace testutil
}  // namespace protobuf
}  // namespace morrin
