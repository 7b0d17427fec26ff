#include "messageruntime/dynamic_message.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "messageruntime/descriptor.h"
#include "messageruntime/extension_set.h"
#include "messageruntime/generated_message_reflection.h"
#include "messageruntime/generated_message_util.h"
#include "messageruntime/map_field.h"
#include "messageruntime/repeated_field.h"

#define DYNAMIC_LOG(LEVEL) MORRIN_LOG_AT(LEVEL, "protobuf/dynamic_message")

namespace morrin {
namespace protobuf {

using internal::ArenaStringPtr;
using internal::DynamicMapField;
using internal::ExtensionSet;
using internal::GeneratedMessageReflection;
using internal::InternalMetadataWithArena;
using internal::ReflectionSchema;

struct DynamicMessageFactory::TypeInfo {
  int size = 0;
  int has_bits_offset = -1;
  int oneof_case_offset = -1;
  int internal_metadata_offset = -1;
  int extensions_offset = -1;

  DynamicMessageFactory* factory = nullptr;
  const DescriptorPool* pool = nullptr;
  const Descriptor* type = nullptr;

  std::unique_ptr<uint32_t[]> offsets;
  std::unique_ptr<uint32_t[]> has_bits_indices;
  std::unique_ptr<const GeneratedMessageReflection> reflection;
  const Message* prototype = nullptr;  // owned; deleted by the factory
  int weak_field_map_offset = -1;
};

namespace {

using CppType = FieldDescriptor::CppType;

int AlignTo(int offset, int alignment) { return (offset + alignment - 1) / alignment * alignment; }
int AlignOffset(int offset) { return AlignTo(offset, 8); }

// The storage of a field outside oneofs.
int FieldSpaceUsed(const FieldDescriptor* field) {
  if (field->is_repeated()) {
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
      case FieldDescriptor::CPPTYPE_ENUM:
        return sizeof(RepeatedField<int32_t>);
      case FieldDescriptor::CPPTYPE_INT64:
        return sizeof(RepeatedField<int64_t>);
      case FieldDescriptor::CPPTYPE_UINT32:
        return sizeof(RepeatedField<uint32_t>);
      case FieldDescriptor::CPPTYPE_UINT64:
        return sizeof(RepeatedField<uint64_t>);
      case FieldDescriptor::CPPTYPE_DOUBLE:
        return sizeof(RepeatedField<double>);
      case FieldDescriptor::CPPTYPE_FLOAT:
        return sizeof(RepeatedField<float>);
      case FieldDescriptor::CPPTYPE_BOOL:
        return sizeof(RepeatedField<bool>);
      case FieldDescriptor::CPPTYPE_STRING:
        return sizeof(RepeatedPtrField<std::string>);
      case FieldDescriptor::CPPTYPE_MESSAGE:
        return field->is_map() ? sizeof(DynamicMapField) : sizeof(RepeatedPtrField<Message>);
    }
  } else {
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT64:
      case FieldDescriptor::CPPTYPE_UINT64:
      case FieldDescriptor::CPPTYPE_DOUBLE:
        return 8;
      case FieldDescriptor::CPPTYPE_BOOL:
        return 1;
      case FieldDescriptor::CPPTYPE_INT32:
      case FieldDescriptor::CPPTYPE_UINT32:
      case FieldDescriptor::CPPTYPE_FLOAT:
      case FieldDescriptor::CPPTYPE_ENUM:
        return 4;
      case FieldDescriptor::CPPTYPE_STRING:
        return sizeof(ArenaStringPtr);
      case FieldDescriptor::CPPTYPE_MESSAGE:
        return sizeof(Message*);
    }
  }
  DYNAMIC_LOG(ERROR) << "Can't get here.";
  return 0;
}

// The default slot of a oneof member inside the prototype.
int OneofFieldSpaceUsed(const FieldDescriptor* field) {
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64:
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return 8;
    case FieldDescriptor::CPPTYPE_BOOL:
      return 1;
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_UINT32:
    case FieldDescriptor::CPPTYPE_FLOAT:
    case FieldDescriptor::CPPTYPE_ENUM:
    case FieldDescriptor::CPPTYPE_STRING:
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return 4 > static_cast<int>(sizeof(void*)) ? 4 : static_cast<int>(sizeof(void*));
  }
  DYNAMIC_LOG(ERROR) << "Can't get here.";
  return 0;
}

int OneofFieldAlignment(const FieldDescriptor* field) {
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64:
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return 8;
    case FieldDescriptor::CPPTYPE_BOOL:
      return 1;
    case FieldDescriptor::CPPTYPE_STRING:
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return static_cast<int>(alignof(void*));
    default:
      return 4;
  }
}

bool InRealOneof(const FieldDescriptor* field) { return field->containing_oneof() != nullptr; }

}  // namespace

// The message object: the type info and the cached size; the fields follow in the same
// allocation at the type info's offsets.
class DynamicMessage final : public Message {
 public:
  using TypeInfo = DynamicMessageFactory::TypeInfo;

  explicit DynamicMessage(const TypeInfo* type_info);
  ~DynamicMessage() override;

  // Instances are one zero-filled allocation of the type's size.
  static void* operator new(size_t, const TypeInfo* type_info) {
    void* memory = ::operator new(static_cast<size_t>(type_info->size));
    std::memset(memory, 0, static_cast<size_t>(type_info->size));
    return memory;
  }
  static void operator delete(void* memory, const TypeInfo*) { ::operator delete(memory); }
  static void operator delete(void* memory) { ::operator delete(memory); }

  Message* New() const override;
  Message* New(Arena* arena) const override;
  Arena* GetArena() const override { return nullptr; }
  int GetCachedSize() const override { return cached_byte_size_.load(std::memory_order_relaxed); }
  void SetCachedSize(int size) const override {
    cached_byte_size_.store(size, std::memory_order_relaxed);
  }
  Metadata GetMetadata() const override {
    return Metadata{type_info_->type, type_info_->reflection.get()};
  }

  // Points every singular message field of the prototype at the prototypes of their types.
  void CrossLinkPrototypes();

 private:
  DynamicMessage(const DynamicMessage&) = delete;
  DynamicMessage& operator=(const DynamicMessage&) = delete;

  bool is_prototype() const { return type_info_->prototype == this; }
  void* FieldAt(uint32_t offset) { return reinterpret_cast<char*>(this) + offset; }
  const void* FieldAt(uint32_t offset) const {
    return reinterpret_cast<const char*>(this) + offset;
  }

  const TypeInfo* type_info_;
  mutable std::atomic<int> cached_byte_size_;
};

DynamicMessage::DynamicMessage(const TypeInfo* type_info)
    : type_info_(type_info), cached_byte_size_(0) {
  const Descriptor* descriptor = type_info_->type;
  for (int i = 0; i < descriptor->oneof_decl_count(); ++i) {
    new (FieldAt(static_cast<uint32_t>(type_info_->oneof_case_offset) +
                 static_cast<uint32_t>(sizeof(uint32_t)) * static_cast<uint32_t>(i))) uint32_t(0);
  }
  new (FieldAt(static_cast<uint32_t>(type_info_->internal_metadata_offset)))
      InternalMetadataWithArena;
  if (type_info_->extensions_offset != -1) {
    new (FieldAt(static_cast<uint32_t>(type_info_->extensions_offset))) ExtensionSet;
  }
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (InRealOneof(field)) continue;
    void* slot = FieldAt(type_info_->offsets[i]);
    switch (field->cpp_type()) {
#define HANDLE_TYPE(CPPTYPE, TYPE, DEFAULT)              \
  case FieldDescriptor::CPPTYPE_##CPPTYPE:               \
    if (field->is_repeated()) {                          \
      new (slot) RepeatedField<TYPE>();                  \
    } else {                                             \
      new (slot) TYPE(field->default_value_##DEFAULT()); \
    }                                                    \
    break;
      HANDLE_TYPE(INT32, int32_t, int32)
      HANDLE_TYPE(INT64, int64_t, int64)
      HANDLE_TYPE(UINT32, uint32_t, uint32)
      HANDLE_TYPE(UINT64, uint64_t, uint64)
      HANDLE_TYPE(DOUBLE, double, double)
      HANDLE_TYPE(FLOAT, float, float)
      HANDLE_TYPE(BOOL, bool, bool)
#undef HANDLE_TYPE
      case FieldDescriptor::CPPTYPE_ENUM:
        if (field->is_repeated()) {
          new (slot) RepeatedField<int32_t>();
        } else {
          new (slot) int32_t(field->default_value_enum()->number());
        }
        break;
      case FieldDescriptor::CPPTYPE_STRING:
        if (field->is_repeated()) {
          new (slot) RepeatedPtrField<std::string>();
        } else {
          // Instances share the prototype's default string, which is the declared default.
          ArenaStringPtr* handle = new (slot) ArenaStringPtr;
          handle->UnsafeSetDefault(&field->default_value_string());
        }
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        if (!field->is_repeated()) {
          new (slot) Message*(nullptr);
        } else if (field->is_map()) {
          // While prototypes are being built the factory's mutex is already held.
          const Message* entry =
              is_prototype() ? type_info_->factory->GetPrototypeNoLock(field->message_type())
                             : type_info_->factory->GetPrototype(field->message_type());
          new (slot) DynamicMapField(entry);
        } else {
          new (slot) RepeatedPtrField<Message>();
        }
        break;
    }
  }
}

DynamicMessage::~DynamicMessage() {
  const Descriptor* descriptor = type_info_->type;
  reinterpret_cast<InternalMetadataWithArena*>(
      FieldAt(static_cast<uint32_t>(type_info_->internal_metadata_offset)))
      ->~InternalMetadataWithArena();
  if (type_info_->extensions_offset != -1) {
    reinterpret_cast<ExtensionSet*>(FieldAt(static_cast<uint32_t>(type_info_->extensions_offset)))
        ->~ExtensionSet();
  }
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (InRealOneof(field)) {
      const OneofDescriptor* oneof = field->containing_oneof();
      uint32_t number = *reinterpret_cast<const uint32_t*>(
          FieldAt(static_cast<uint32_t>(type_info_->oneof_case_offset) +
                  static_cast<uint32_t>(sizeof(uint32_t)) * static_cast<uint32_t>(oneof->index())));
      if (number != static_cast<uint32_t>(field->number())) continue;
      void* slot = FieldAt(type_info_->offsets[descriptor->field_count() + oneof->index()]);
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
        std::string* value = reinterpret_cast<ArenaStringPtr*>(slot)->ptr_;
        if (value != &field->default_value_string()) delete value;
      } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        delete *reinterpret_cast<Message**>(slot);
      }
      continue;
    }
    void* slot = FieldAt(type_info_->offsets[i]);
    if (field->is_repeated()) {
      switch (field->cpp_type()) {
#define HANDLE_TYPE(CPPTYPE, TYPE)                                        \
  case FieldDescriptor::CPPTYPE_##CPPTYPE:                                \
    reinterpret_cast<RepeatedField<TYPE>*>(slot)->~RepeatedField<TYPE>(); \
    break;
        HANDLE_TYPE(INT32, int32_t)
        HANDLE_TYPE(INT64, int64_t)
        HANDLE_TYPE(UINT32, uint32_t)
        HANDLE_TYPE(UINT64, uint64_t)
        HANDLE_TYPE(DOUBLE, double)
        HANDLE_TYPE(FLOAT, float)
        HANDLE_TYPE(BOOL, bool)
        HANDLE_TYPE(ENUM, int32_t)
#undef HANDLE_TYPE
        case FieldDescriptor::CPPTYPE_STRING:
          reinterpret_cast<RepeatedPtrField<std::string>*>(slot)->~RepeatedPtrField<std::string>();
          break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
          if (field->is_map()) {
            reinterpret_cast<DynamicMapField*>(slot)->~DynamicMapField();
          } else {
            reinterpret_cast<RepeatedPtrField<Message>*>(slot)->~RepeatedPtrField<Message>();
          }
          break;
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      std::string* value = reinterpret_cast<ArenaStringPtr*>(slot)->ptr_;
      if (value != &field->default_value_string()) delete value;
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // The prototype's sub-messages are other prototypes.
      if (!is_prototype()) delete *reinterpret_cast<Message**>(slot);
    }
  }
}

void DynamicMessage::CrossLinkPrototypes() {
  if (!is_prototype()) DYNAMIC_LOG(FATAL) << "CHECK failed: is_prototype(): ";
  DynamicMessageFactory* factory = type_info_->factory;
  const Descriptor* descriptor = type_info_->type;
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || field->is_repeated()) continue;
    // A oneof member's own entry is its default slot in the prototype.
    *reinterpret_cast<const Message**>(FieldAt(type_info_->offsets[i])) =
        factory->GetPrototypeNoLock(field->message_type());
  }
}

Message* DynamicMessage::New() const { return new (type_info_) DynamicMessage(type_info_); }

Message* DynamicMessage::New(Arena* arena) const {
  Message* message = New();
  // The message lives on the heap and reports no arena; the arena only deletes it.
  if (arena != nullptr) arena->Own(message);
  return message;
}

// ----- factory -------------------------------------------------------------------------------

DynamicMessageFactory::DynamicMessageFactory() { prototypes_.max_load_factor(1.0f); }

DynamicMessageFactory::~DynamicMessageFactory() {
  for (auto& entry : prototypes_) {
    TypeInfo* info = entry.second;
    delete info->prototype;
    info->reflection.reset();
    delete info;
  }
}

const Message* DynamicMessageFactory::GetPrototype(const Descriptor* type) {
  internal::MutexLock lock(&prototypes_mutex_);
  return GetPrototypeNoLock(type);
}

const Message* DynamicMessageFactory::GetPrototypeNoLock(const Descriptor* type) {
  TypeInfo*& slot = prototypes_[type];
  if (slot != nullptr) return slot->prototype;
  TypeInfo* info = new TypeInfo;
  slot = info;  // before anything else: a type reached again while building finds its entry
  info->type = type;
  info->pool = type->file()->pool();
  info->factory = this;

  const int field_count = type->field_count();
  const int oneof_count = type->oneof_decl_count();
  info->offsets.reset(new uint32_t[static_cast<size_t>(field_count + oneof_count)]);

  int size = AlignOffset(static_cast<int>(sizeof(DynamicMessage)));
  if (type->file()->syntax() == FileDescriptor::SYNTAX_PROTO3) {
    info->has_bits_offset = -1;
  } else {
    info->has_bits_offset = size;
    info->has_bits_indices.reset(
        new uint32_t[static_cast<size_t>(field_count > 0 ? field_count : 1)]);
    for (int i = 0; i < field_count; ++i) info->has_bits_indices[i] = static_cast<uint32_t>(i);
    size += static_cast<int>(sizeof(uint32_t)) * ((field_count + 31) / 32);
    size = AlignOffset(size);
  }
  if (oneof_count > 0) {
    info->oneof_case_offset = size;
    size += static_cast<int>(sizeof(uint32_t)) * oneof_count;
    size = AlignOffset(size);
  }
  if (type->extension_range_count() > 0) {
    info->extensions_offset = size;
    size += static_cast<int>(sizeof(ExtensionSet));
    size = AlignOffset(size);
  } else {
    info->extensions_offset = -1;
  }
  for (int i = 0; i < field_count; ++i) {
    const FieldDescriptor* field = type->field(i);
    if (InRealOneof(field)) continue;
    int field_size = FieldSpaceUsed(field);
    int alignment = field->is_repeated() ? 8 : (field_size < 8 ? field_size : 8);
    if (alignment < 1) alignment = 1;
    size = AlignTo(size, alignment);
    info->offsets[i] = static_cast<uint32_t>(size);
    size += field_size;
  }
  for (int i = 0; i < oneof_count; ++i) {
    size = AlignOffset(size);
    info->offsets[field_count + i] = static_cast<uint32_t>(size);
    size += 8;
  }
  size = AlignOffset(size);
  info->internal_metadata_offset = size;
  size += static_cast<int>(sizeof(InternalMetadataWithArena));
  info->size = size;
  info->weak_field_map_offset = -1;

  // Default slots of oneof members live past the end of an ordinary instance.
  int prototype_size = size;
  for (int i = 0; i < oneof_count; ++i) {
    const OneofDescriptor* oneof = type->oneof_decl(i);
    for (int j = 0; j < oneof->field_count(); ++j) {
      const FieldDescriptor* field = oneof->field(j);
      prototype_size = AlignTo(prototype_size, OneofFieldAlignment(field));
      info->offsets[field->index()] = static_cast<uint32_t>(prototype_size);
      prototype_size += OneofFieldSpaceUsed(field);
    }
  }
  prototype_size = AlignOffset(prototype_size);
  void* base = ::operator new(static_cast<size_t>(prototype_size));
  std::memset(base, 0, static_cast<size_t>(prototype_size));
  info->prototype = static_cast<DynamicMessage*>(base);
  DynamicMessage* prototype = ::new (base) DynamicMessage(info);

  for (int i = 0; i < oneof_count; ++i) {
    const OneofDescriptor* oneof = type->oneof_decl(i);
    for (int j = 0; j < oneof->field_count(); ++j) {
      const FieldDescriptor* field = oneof->field(j);
      void* slot = static_cast<char*>(base) + info->offsets[field->index()];
      switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT64:
          *static_cast<int64_t*>(slot) = field->default_value_int64();
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          *static_cast<uint64_t*>(slot) = field->default_value_uint64();
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          *static_cast<double*>(slot) = field->default_value_double();
          break;
        case FieldDescriptor::CPPTYPE_INT32:
          *static_cast<int32_t*>(slot) = field->default_value_int32();
          break;
        case FieldDescriptor::CPPTYPE_UINT32:
          *static_cast<uint32_t*>(slot) = field->default_value_uint32();
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          *static_cast<float*>(slot) = field->default_value_float();
          break;
        case FieldDescriptor::CPPTYPE_ENUM:
          *static_cast<int32_t*>(slot) = field->default_value_enum()->number();
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          *static_cast<bool*>(slot) = field->default_value_bool();
          break;
        case FieldDescriptor::CPPTYPE_STRING:
          static_cast<ArenaStringPtr*>(slot)->UnsafeSetDefault(&field->default_value_string());
          break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
          *static_cast<Message**>(slot) = nullptr;
          break;
      }
    }
  }

  ReflectionSchema schema;
  schema.default_instance = prototype;
  schema.offsets = info->offsets.get();
  schema.has_bit_indices = info->has_bits_indices.get();
  schema.has_bits_offset = info->has_bits_offset;
  schema.metadata_offset = info->internal_metadata_offset;
  schema.extensions_offset = info->extensions_offset;
  schema.oneof_case_offset = info->oneof_case_offset;
  schema.object_size = info->size;
  schema.weak_field_map_offset = info->weak_field_map_offset;
  info->reflection.reset(new GeneratedMessageReflection(type, schema, info->pool, this));

  prototype->CrossLinkPrototypes();
  return prototype;
}

}  // namespace protobuf
}  // namespace morrin
