#include "messageruntime/runtime_registration.h"

#include "messageruntime/stubs/common.h"
#include "morrin/protobuf/any.pb.h"
#include "morrin/protobuf/api.pb.h"
#include "morrin/protobuf/descriptor.pb.h"
#include "morrin/protobuf/duration.pb.h"
#include "morrin/protobuf/empty.pb.h"
#include "morrin/protobuf/field_mask.pb.h"
#include "morrin/protobuf/source_context.pb.h"
#include "morrin/protobuf/struct.pb.h"
#include "morrin/protobuf/timestamp.pb.h"
#include "morrin/protobuf/type.pb.h"
#include "morrin/protobuf/wrappers.pb.h"

namespace morrin {
namespace protobuf {
namespace internal {

namespace {

MorrinOnceType registration_once = 0;
MorrinOnceType type_names_once = 0;
std::unordered_map<std::string, FieldDescriptor::Type>* type_names = nullptr;

void DeleteTypeNames() {
  delete type_names;
  type_names = nullptr;
}

void InitTypeNames() {
  static const struct {
    const char* name;
    FieldDescriptor::Type type;
  } kNames[] = {
      {"double", FieldDescriptor::TYPE_DOUBLE},     {"float", FieldDescriptor::TYPE_FLOAT},
      {"int64", FieldDescriptor::TYPE_INT64},       {"uint64", FieldDescriptor::TYPE_UINT64},
      {"int32", FieldDescriptor::TYPE_INT32},       {"fixed64", FieldDescriptor::TYPE_FIXED64},
      {"fixed32", FieldDescriptor::TYPE_FIXED32},   {"bool", FieldDescriptor::TYPE_BOOL},
      {"string", FieldDescriptor::TYPE_STRING},     {"group", FieldDescriptor::TYPE_GROUP},
      {"bytes", FieldDescriptor::TYPE_BYTES},       {"uint32", FieldDescriptor::TYPE_UINT32},
      {"sfixed32", FieldDescriptor::TYPE_SFIXED32}, {"sfixed64", FieldDescriptor::TYPE_SFIXED64},
      {"sint32", FieldDescriptor::TYPE_SINT32},     {"sint64", FieldDescriptor::TYPE_SINT64},
  };
  type_names = new std::unordered_map<std::string, FieldDescriptor::Type>;
  type_names->max_load_factor(1.0f);
  for (const auto& entry : kNames) type_names->emplace(entry.name, entry.type);
  OnShutdown(&DeleteTypeNames);
}

// Each file's registration is once-guarded on its own; a file that depends on others registers
// them after itself, so only the first call of each takes effect.
void RegisterAll() {
  morrin_protobuf_any_proto::AddDescriptors();
  morrin_protobuf_api_proto::AddDescriptors();
  MorrinOnceInit(&type_names_once, &InitTypeNames);
  morrin_protobuf_descriptor_proto::AddDescriptors();
  morrin_protobuf_duration_proto::AddDescriptors();
  morrin_protobuf_empty_proto::AddDescriptors();
  morrin_protobuf_field_mask_proto::AddDescriptors();
  morrin_protobuf_source_context_proto::AddDescriptors();
  morrin_protobuf_struct_proto::AddDescriptors();
  morrin_protobuf_timestamp_proto::AddDescriptors();
  morrin_protobuf_type_proto::AddDescriptors();
  morrin_protobuf_wrappers_proto::AddDescriptors();
}

// The library's one load-time registration.
struct LoadTimeRegistration {
  LoadTimeRegistration() { RegisterRuntimeSchemaFiles(); }
} load_time_registration;

}  // namespace

void RegisterRuntimeSchemaFiles() { MorrinOnceInit(&registration_once, &RegisterAll); }

const std::unordered_map<std::string, FieldDescriptor::Type>& FieldTypeNames() {
  MorrinOnceInit(&type_names_once, &InitTypeNames);
  return *type_names;
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
