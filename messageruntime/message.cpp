#include "messageruntime/message.h"

#include <cstring>
#include <unordered_map>

#include "messageruntime/descriptor.h"
#include "messageruntime/generated_message_reflection.h"
#include "messageruntime/reflection_ops.h"
#include "messageruntime/runtime_registration.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/wire_format.h"

#define MESSAGE_LOG(LEVEL) MORRIN_LOG_AT(LEVEL, "protobuf/message")

namespace morrin {
namespace protobuf {

Message* Message::New(Arena* arena) const {
  Message* message = New();
  if (arena != nullptr) arena->Own(message);
  return message;
}

std::string Message::GetTypeName() const { return GetDescriptor()->full_name(); }

std::string Message::InitializationErrorString() const {
  std::vector<std::string> errors;
  FindInitializationErrors(&errors);
  std::string result;
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) result += ", ";
    result += errors[i];
  }
  return result;
}

void Message::CheckTypeAndMergeFrom(const MessageLite& other) {
  MergeFrom(*static_cast<const Message*>(&other));
}

void Message::ReportTypeMismatch(const Message& from, bool merge) const {
  const Descriptor* descriptor = GetDescriptor();
  const Descriptor* from_descriptor = from.GetDescriptor();
  MESSAGE_LOG(FATAL) << "CHECK failed: (from.GetDescriptor()) == (descriptor): "
                     << (merge ? ": Tried to merge from a message with a different type.  to: "
                               : ": Tried to copy from a message with a different type. to: ")
                     << (descriptor != nullptr ? descriptor->full_name() : GetTypeName())
                     << ", from: "
                     << (from_descriptor != nullptr ? from_descriptor->full_name()
                                                    : from.GetTypeName());
}

void Message::CopyFrom(const Message& from) {
  if (&from == this) return;
  if (from.GetDescriptor() != GetDescriptor()) ReportTypeMismatch(from, false);
  internal::ReflectionOps::Copy(from, this);
}

void Message::MergeFrom(const Message& from) {
  if (from.GetDescriptor() != GetDescriptor()) ReportTypeMismatch(from, true);
  internal::ReflectionOps::Merge(from, this);
}

void Message::Clear() { internal::ReflectionOps::Clear(this); }

bool Message::IsInitialized() const { return internal::ReflectionOps::IsInitialized(*this); }

void Message::DiscardUnknownFields() { internal::ReflectionOps::DiscardUnknownFields(this); }

size_t Message::SpaceUsedLong() const { return GetReflection()->SpaceUsedLong(*this); }

bool Message::MergePartialFromCodedStream(io::CodedInputStream* input) {
  return internal::WireFormat::ParseAndMergePartial(input, this);
}

size_t Message::ByteSizeLong() const {
  size_t size = internal::WireFormat::ByteSize(*this);
  SetCachedSize(internal::ToCachedSize(size));
  return size;
}

void Message::SerializeWithCachedSizes(io::CodedOutputStream* output) const {
  internal::WireFormat::SerializeWithCachedSizes(*this, GetCachedSize(), output);
}

void Message::SetCachedSize(int) const {
  MESSAGE_LOG(FATAL) << "Message class \"" << GetDescriptor()->full_name()
                     << "\" implements neither SetCachedSize() nor ByteSize().  Must implement "
                        "one or the other.";
}

void Message::FindInitializationErrors(std::vector<std::string>* errors) const {
  internal::ReflectionOps::FindInitializationErrors(*this, "", errors);
}

// ---------------------------------------------------------------------------------------------

MessageFactory::~MessageFactory() = default;

namespace {

struct CStringHash {
  size_t operator()(const char* text) const {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
      h = h * 5 + *p;
    }
    return h;
  }
};
struct CStringEqual {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

class GeneratedMessageFactory : public MessageFactory {
 public:
  GeneratedMessageFactory() {
    file_map_.max_load_factor(1.0f);
    type_map_.max_load_factor(1.0f);
  }

  void RegisterFile(const char* file, void (*register_types)(const std::string&)) {
    if (!file_map_.emplace(file, register_types).second) {
      MESSAGE_LOG(FATAL) << "File is already registered: " << file;
    }
  }

  // The caller holds the mutex.
  void RegisterType(const Descriptor* descriptor, const Message* prototype) {
    if (!type_map_.emplace(descriptor, prototype).second) {
      MESSAGE_LOG(ERROR) << "Type is already registered: " << descriptor->full_name();
    }
  }

  const Message* GetPrototype(const Descriptor* type) override {
    {
      internal::MutexLock lock(&mutex_);
      auto it = type_map_.find(type);
      if (it != type_map_.end()) return it->second;
    }
    if (type->file()->pool() != DescriptorPool::generated_pool()) return nullptr;
    auto file = file_map_.find(type->file()->name().c_str());
    if (file == file_map_.end() || file->second == nullptr) {
      MESSAGE_LOG(ERROR) << "File appears to be in generated pool but wasn't registered: "
                         << type->file()->name();
      return nullptr;
    }
    internal::MutexLock lock(&mutex_);
    auto it = type_map_.find(type);
    if (it != type_map_.end()) return it->second;
    // The registration routine inserts under the lock held here.
    file->second(type->file()->name());
    it = type_map_.find(type);
    if (it == type_map_.end()) {
      MESSAGE_LOG(ERROR) << "Type appears to be in generated pool but wasn't "
                         << "registered: " << type->full_name();
      return nullptr;
    }
    return it->second;
  }

 private:
  std::unordered_map<const char*, void (*)(const std::string&), CStringHash, CStringEqual>
      file_map_;
  internal::Mutex mutex_;
  std::unordered_map<const Descriptor*, const Message*> type_map_;
};

GeneratedMessageFactory* generated_message_factory = nullptr;
MorrinOnceType generated_message_factory_once = 0;

void DeleteGeneratedMessageFactory() { delete generated_message_factory; }

void InitGeneratedMessageFactory() {
  generated_message_factory = new GeneratedMessageFactory;
  internal::OnShutdown(&DeleteGeneratedMessageFactory);
}

GeneratedMessageFactory* Factory() {
  MorrinOnceInit(&generated_message_factory_once, &InitGeneratedMessageFactory);
  return generated_message_factory;
}

}  // namespace

MessageFactory* MessageFactory::generated_factory() {
  internal::RegisterRuntimeSchemaFiles();
  return Factory();
}

void MessageFactory::InternalRegisterGeneratedFile(const char* filename,
                                                   void (*register_types)(const std::string&)) {
  Factory()->RegisterFile(filename, register_types);
}

void MessageFactory::InternalRegisterGeneratedMessage(const Descriptor* descriptor,
                                                      const Message* prototype) {
  Factory()->RegisterType(descriptor, prototype);
}

namespace internal {

UnknownFieldSet* InternalMetadataWithArena::mutable_unknown_fields_slow() {
  Arena* my_arena = arena();
  // On an arena the container's clean-up empties the set when the arena goes or is reset.
  Container* container = Arena::Create<Container>(my_arena);
  container->arena = my_arena;
  ptr_ = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(container) | kTag);
  return &container->unknown_fields;
}

namespace {

void AssignEnums(const Descriptor* descriptor, const EnumDescriptor*** enum_cursor) {
  for (int i = 0; i < descriptor->nested_type_count(); ++i) {
    AssignEnums(descriptor->nested_type(i), enum_cursor);
  }
  for (int i = 0; i < descriptor->enum_type_count(); ++i) {
    *(*enum_cursor)++ = descriptor->enum_type(i);
  }
}

}  // namespace

void AssignDescriptors(const std::string& filename, const MigrationSchema* schemas,
                       const Message* const* default_instances, const uint32_t* offsets,
                       MessageFactory* factory, Metadata* metadata, int count,
                       const EnumDescriptor** enums, int enum_count) {
  const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(filename);
  if (file == nullptr) MESSAGE_LOG(FATAL) << "CHECK failed: file != NULL: ";
  AssignReflection(file, schemas, default_instances, offsets, factory, metadata);
  const EnumDescriptor** enum_cursor = enums;
  for (int i = 0; i < file->message_type_count(); ++i) {
    AssignEnums(file->message_type(i), &enum_cursor);
  }
  for (int i = 0; i < file->enum_type_count(); ++i) *enum_cursor++ = file->enum_type(i);
  MORRIN_CHECK_EQ(enum_cursor - enums, enum_count);
  for (int i = 0; i < count; ++i) MORRIN_CHECK(metadata[i].reflection != nullptr);
}

void RegisterAllTypes(const Metadata* metadata, int count) {
  for (int i = 0; i < count; ++i) {
    if (metadata[i].reflection == nullptr) continue;
    const auto* reflection = static_cast<const GeneratedMessageReflection*>(metadata[i].reflection);
    MessageFactory::InternalRegisterGeneratedMessage(metadata[i].descriptor,
                                                     reflection->schema().default_instance);
  }
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
