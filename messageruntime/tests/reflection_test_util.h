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
                        FieldDescriptorProto::Type key_type, FieldDescriptorProto::Type value_type,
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

// Dynamic test types, in "dyn.proto" (package dyn) and the proto3 file "dyn3.proto":
//   enum Color { NONE = 0; RED = 1; GREEN = 2; BLUE = 3; }  (maps need the 0 first)
//   message Layout { optional int32 i32 = 1; optional int64 i64 = 2; optional bool b = 3;
//                    optional string s = 4; }
//   message Node { optional int32 id = 1; optional string name = 2;
//                  optional group Grp = 3 { optional int32 x = 4; }
//                  repeated Node children = 5; map<string, Node> by_name = 6;
//                  map<int32, Color> colors = 7; repeated sint64 packed = 8 [packed];
//                  repeated Color packed_colors = 9 [packed];
//                  oneof choice { string text = 10 [default "dflt"]; Node sub = 11;
//                                 int32 num = 12 [default 7]; }
//                  extensions 100 to 199; optional int32 late = 250; }
//   extend Node { int32 ext_int = 100; Color ext_color = 101; Node ext_node = 102;
//                 repeated int32 ext_packed = 103 [packed]; repeated string ext_strings = 104; }
//   message MS { option message_set_wire_format = true; extensions 4 to max; }
//   message Payload { optional int32 v = 1; extend MS { optional Payload item = 1000; } }
//   message Wide { optional int32 w1 = 1; ... w40 = 40; }
//   message SelfMap { map<string, SelfMap> m = 1; }
//   message Req { required int32 r = 1; }   message Holder { map<int32, Req> reqs = 1; }
//   dyn3.proto: enum E3 { ZERO = 0; ONE = 1; }
//               message P3 { int32 i = 1; double d = 2; string s = 3; P3 child = 4; E3 e = 5; }
inline void BuildDynamicTypes(DescriptorPool* pool) {
  using T = FieldDescriptorProto;
  FileDescriptorProto file = MakeFile("dyn.proto", "dyn");
  AddEnum(&file, "Color", {{"NONE", 0}, {"RED", 1}, {"GREEN", 2}, {"BLUE", 3}});

  DescriptorProto* layout = AddMessage(&file, "Layout");
  AddField(layout, "i32", 1, T::TYPE_INT32);
  AddField(layout, "i64", 2, T::TYPE_INT64);
  AddField(layout, "b", 3, T::TYPE_BOOL);
  AddField(layout, "s", 4, T::TYPE_STRING);

  DescriptorProto* node = AddMessage(&file, "Node");
  AddField(node, "id", 1, T::TYPE_INT32);
  AddField(node, "name", 2, T::TYPE_STRING);
  DescriptorProto* group = AddNested(node, "Grp");
  AddField(group, "x", 4, T::TYPE_INT32);
  AddField(node, "grp", 3, T::TYPE_GROUP, ".dyn.Node.Grp");
  AddRepeated(node, "children", 5, T::TYPE_MESSAGE, ".dyn.Node");
  AddMapField(node, "by_name", "ByNameEntry", 6, T::TYPE_STRING, T::TYPE_MESSAGE, ".dyn.Node",
              ".dyn.Node.ByNameEntry");
  AddMapField(node, "colors", "ColorsEntry", 7, T::TYPE_INT32, T::TYPE_ENUM, ".dyn.Color",
              ".dyn.Node.ColorsEntry");
  AddRepeated(node, "packed", 8, T::TYPE_SINT64)->mutable_options()->set_packed(true);
  AddRepeated(node, "packed_colors", 9, T::TYPE_ENUM, ".dyn.Color")
      ->mutable_options()
      ->set_packed(true);
  node->add_oneof_decl()->set_name("choice");
  FieldDescriptorProto* text = AddField(node, "text", 10, T::TYPE_STRING);
  text->set_default_value("dflt");
  text->set_oneof_index(0);
  AddField(node, "sub", 11, T::TYPE_MESSAGE, ".dyn.Node")->set_oneof_index(0);
  FieldDescriptorProto* num = AddField(node, "num", 12, T::TYPE_INT32);
  num->set_default_value("7");
  num->set_oneof_index(0);
  AddRange(node, 100, 200);
  AddField(node, "late", 250, T::TYPE_INT32);
  AddExtension(&file, "ext_int", 100, ".dyn.Node");
  AddExtension(&file, "ext_color", 101, ".dyn.Node", T::TYPE_ENUM)->set_type_name(".dyn.Color");
  AddExtension(&file, "ext_node", 102, ".dyn.Node", T::TYPE_MESSAGE)->set_type_name(".dyn.Node");
  FieldDescriptorProto* ext_packed = AddExtension(&file, "ext_packed", 103, ".dyn.Node");
  ext_packed->set_label(T::LABEL_REPEATED);
  ext_packed->mutable_options()->set_packed(true);
  AddExtension(&file, "ext_strings", 104, ".dyn.Node", T::TYPE_STRING)
      ->set_label(T::LABEL_REPEATED);

  DescriptorProto* message_set = AddMessage(&file, "MS");
  message_set->mutable_options()->set_message_set_wire_format(true);
  AddRange(message_set, 4, FieldDescriptor::kMaxNumber + 1);
  DescriptorProto* payload = AddMessage(&file, "Payload");
  AddField(payload, "v", 1, T::TYPE_INT32);
  AddExtension(payload, "item", 1000, ".dyn.MS", T::TYPE_MESSAGE)->set_type_name(".dyn.Payload");

  DescriptorProto* wide = AddMessage(&file, "Wide");
  for (int i = 1; i <= 40; ++i) AddField(wide, "w" + std::to_string(i), i, T::TYPE_INT32);

  DescriptorProto* self_map = AddMessage(&file, "SelfMap");
  AddMapField(self_map, "m", "MEntry", 1, T::TYPE_STRING, T::TYPE_MESSAGE, ".dyn.SelfMap",
              ".dyn.SelfMap.MEntry");

  DescriptorProto* req = AddMessage(&file, "Req");
  AddField(req, "r", 1, T::TYPE_INT32, "", T::LABEL_REQUIRED);
  DescriptorProto* holder = AddMessage(&file, "Holder");
  AddMapField(holder, "reqs", "ReqsEntry", 1, T::TYPE_INT32, T::TYPE_MESSAGE, ".dyn.Req",
              ".dyn.Holder.ReqsEntry");

  RecordingErrorCollector errors;
  if (pool->BuildFileCollectingErrors(file, &errors) == nullptr) {
    for (const std::string& error : errors.errors) MORRIN_LOG(ERROR) << error;
  }

  FileDescriptorProto file3 = MakeFile("dyn3.proto", "dyn", "proto3");
  DescriptorProto* p3 = AddMessage(&file3, "P3");
  AddField(p3, "i", 1, T::TYPE_INT32);
  AddField(p3, "d", 2, T::TYPE_DOUBLE);
  AddField(p3, "s", 3, T::TYPE_STRING);
  AddField(p3, "child", 4, T::TYPE_MESSAGE, ".dyn.P3");
  AddEnum(&file3, "E3", {{"ZERO", 0}, {"ONE", 1}});
  AddField(p3, "e", 5, T::TYPE_ENUM, ".dyn.E3");
  RecordingErrorCollector errors3;
  if (pool->BuildFileCollectingErrors(file3, &errors3) == nullptr) {
    for (const std::string& error : errors3.errors) MORRIN_LOG(ERROR) << error;
  }
}

// The dynamic types, and parser.proto for the text format:
//   package morrin.protobuf;
//   message Any { optional string type_url = 1; optional bytes value = 2; }
//   message Res { optional int32 a = 1; optional float f = 2; optional uint32 u = 3;
//                 optional int32 old = 4 [deprecated]; reserved "gone"; reserved 5; }
// False when a file does not build.
inline bool BuildTextFormatTypes(DescriptorPool* pool) {
  using T = FieldDescriptorProto;
  BuildDynamicTypes(pool);
  FileDescriptorProto file = MakeFile("parser.proto", "morrin.protobuf");
  DescriptorProto* any = AddMessage(&file, "Any");
  AddField(any, "type_url", 1, T::TYPE_STRING);
  AddField(any, "value", 2, T::TYPE_BYTES);
  DescriptorProto* res = AddMessage(&file, "Res");
  AddField(res, "a", 1, T::TYPE_INT32);
  AddField(res, "f", 2, T::TYPE_FLOAT);
  AddField(res, "u", 3, T::TYPE_UINT32);
  AddField(res, "old", 4, T::TYPE_INT32)->mutable_options()->set_deprecated(true);
  res->add_reserved_name("gone");
  DescriptorProto_ReservedRange* range = res->add_reserved_range();
  range->set_start(5);
  range->set_end(6);
  RecordingErrorCollector errors;
  if (pool->BuildFileCollectingErrors(file, &errors) == nullptr) {
    for (const std::string& error : errors.errors) MORRIN_LOG(ERROR) << error;
    return false;
  }
  return pool->FindMessageTypeByName("dyn.Node") != nullptr;
}

}  // namespace testutil
}  // namespace protobuf
}  // namespace morrin
