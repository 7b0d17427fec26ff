// Serialized FileDescriptorProto bytes built into a fresh pool, options interpreted; a built
// file copies back to its proto form and its messages take a parse of the same bytes. The fresh
// pool lies over one holding descriptor.proto, any.proto and fuzz/options.proto, so a fuzzed file
// can import custom options of every kind and set them.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "messageruntime/descriptor.h"
#include "messageruntime/dynamic_message.h"
#include "messageruntime/tests/descriptor_test_util.h"
#include "morrin/protobuf/any.pb.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace {

using namespace morrin::protobuf;
using T = FieldDescriptorProto;

// fuzz/options.proto, package fuzz: for each options message an extension of every scalar type,
// the enum Color, the message Sub (fields of its own, an Any, a reserved name, an extension
// range), a repeated scalar, a repeated Sub, a group and a MessageSet whose item goes by its type
// name. The extensions of FileOptions are file_int32, file_sub and so on, numbered from 50001.
FileDescriptorProto OptionsFile() {
  FileDescriptorProto file = testutil::MakeFile("fuzz/options.proto", "fuzz");
  file.add_dependency("morrin/protobuf/descriptor.proto");
  file.add_dependency("morrin/protobuf/any.proto");
  testutil::AddEnum(&file, "Color", {{"NONE", 0}, {"RED", 1}, {"BLUE", 2}});

  DescriptorProto* sub = testutil::AddMessage(&file, "Sub");
  testutil::AddField(sub, "b", 1, T::TYPE_INT32);
  testutil::AddField(sub, "r", 2, T::TYPE_INT32, "", T::LABEL_REPEATED);
  testutil::AddField(sub, "child", 3, T::TYPE_MESSAGE, ".fuzz.Sub");
  testutil::AddField(sub, "any", 4, T::TYPE_MESSAGE, ".morrin.protobuf.Any");
  testutil::AddField(sub, "color", 5, T::TYPE_ENUM, ".fuzz.Color");
  testutil::AddField(sub, "s", 6, T::TYPE_STRING);
  testutil::AddField(sub, "d", 7, T::TYPE_DOUBLE);
  sub->add_reserved_name("gone");
  DescriptorProto_ReservedRange* reserved = sub->add_reserved_range();
  reserved->set_start(20);
  reserved->set_end(30);
  testutil::AddRange(sub, 100, 200);
  testutil::AddExtension(&file, "sub_ext", 100, ".fuzz.Sub");

  DescriptorProto* required = testutil::AddMessage(&file, "Required");
  testutil::AddField(required, "need", 1, T::TYPE_INT32, "", T::LABEL_REQUIRED);

  DescriptorProto* set = testutil::AddMessage(&file, "Set");
  set->mutable_options()->set_message_set_wire_format(true);
  testutil::AddRange(set, 4, FieldDescriptor::kMaxNumber + 1);
  DescriptorProto* item = testutil::AddMessage(&file, "Item");
  testutil::AddField(item, "v", 1, T::TYPE_INT32);
  testutil::AddExtension(item, "item", 1000, ".fuzz.Set", T::TYPE_MESSAGE)
      ->set_type_name(".fuzz.Item");

  struct Scalar {
    const char* name;
    T::Type type;
  };
  static const Scalar kScalars[] = {
      {"int32", T::TYPE_INT32},       {"int64", T::TYPE_INT64},     {"uint32", T::TYPE_UINT32},
      {"uint64", T::TYPE_UINT64},     {"sint32", T::TYPE_SINT32},   {"sint64", T::TYPE_SINT64},
      {"fixed32", T::TYPE_FIXED32},   {"fixed64", T::TYPE_FIXED64}, {"sfixed32", T::TYPE_SFIXED32},
      {"sfixed64", T::TYPE_SFIXED64}, {"float", T::TYPE_FLOAT},     {"double", T::TYPE_DOUBLE},
      {"bool", T::TYPE_BOOL},         {"string", T::TYPE_STRING},   {"bytes", T::TYPE_BYTES},
  };
  struct Extendee {
    const char* prefix;
    const char* group;  // the group's type; the field is its name in lower case
    const char* options;
  };
  static const Extendee kExtendees[] = {
      {"file", "FileGrp", ".morrin.protobuf.FileOptions"},
      {"message", "MessageGrp", ".morrin.protobuf.MessageOptions"},
      {"field", "FieldGrp", ".morrin.protobuf.FieldOptions"},
      {"oneof", "OneofGrp", ".morrin.protobuf.OneofOptions"},
      {"enum", "EnumGrp", ".morrin.protobuf.EnumOptions"},
      {"value", "ValueGrp", ".morrin.protobuf.EnumValueOptions"},
      {"service", "ServiceGrp", ".morrin.protobuf.ServiceOptions"},
      {"method", "MethodGrp", ".morrin.protobuf.MethodOptions"},
      {"range", "RangeGrp", ".morrin.protobuf.ExtensionRangeOptions"},
  };
  for (const Extendee& extendee : kExtendees) {
    const std::string prefix = std::string(extendee.prefix) + "_";
    int number = 50001;
    for (const Scalar& scalar : kScalars) {
      testutil::AddExtension(&file, prefix + scalar.name, number++, extendee.options, scalar.type);
    }
    testutil::AddExtension(&file, prefix + "color", number++, extendee.options, T::TYPE_ENUM)
        ->set_type_name(".fuzz.Color");
    testutil::AddExtension(&file, prefix + "sub", number++, extendee.options, T::TYPE_MESSAGE)
        ->set_type_name(".fuzz.Sub");
    testutil::AddExtension(&file, prefix + "required", number++, extendee.options, T::TYPE_MESSAGE)
        ->set_type_name(".fuzz.Required");
    testutil::AddExtension(&file, prefix + "set", number++, extendee.options, T::TYPE_MESSAGE)
        ->set_type_name(".fuzz.Set");
    testutil::AddExtension(&file, prefix + "many", number++, extendee.options, T::TYPE_INT32)
        ->set_label(T::LABEL_REPEATED);
    FieldDescriptorProto* subs =
        testutil::AddExtension(&file, prefix + "subs", number++, extendee.options, T::TYPE_MESSAGE);
    subs->set_type_name(".fuzz.Sub");
    subs->set_label(T::LABEL_REPEATED);
    DescriptorProto* group = testutil::AddMessage(&file, extendee.group);
    testutil::AddField(group, "x", 1, T::TYPE_INT32);
    std::string group_field = extendee.group;
    for (char& c : group_field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    testutil::AddExtension(&file, group_field, number++, extendee.options, T::TYPE_GROUP)
        ->set_type_name(std::string(".fuzz.") + extendee.group);
  }
  return file;
}

const DescriptorPool* SeededPool() {
  static const DescriptorPool* pool = [] {
    auto* built = new DescriptorPool;
    FileDescriptorProto file;
    FileDescriptorProto::default_instance().GetDescriptor()->file()->CopyTo(&file);
    testutil::RecordingErrorCollector errors;
    bool ok = built->BuildFileCollectingErrors(file, &errors) != nullptr;
    file.Clear();
    Any::default_instance().GetDescriptor()->file()->CopyTo(&file);
    ok = ok && built->BuildFileCollectingErrors(file, &errors) != nullptr;
    ok = ok && built->BuildFileCollectingErrors(OptionsFile(), &errors) != nullptr;
    if (!ok) {
      for (const std::string& error : errors.errors) fprintf(stderr, "%s\n", error.c_str());
      abort();
    }
    return built;
  }();
  return pool;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FileDescriptorProto proto;
  if (!proto.ParseFromArray(data, static_cast<int>(size))) return 0;
  DescriptorPool pool(SeededPool());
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
