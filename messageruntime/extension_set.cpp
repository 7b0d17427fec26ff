#include "messageruntime/extension_set.h"

#include <unordered_map>
#include <utility>

#include "messageruntime/stubs/common.h"
#include "messageruntime/wire_format_lite.h"

namespace morrin {
namespace protobuf {
namespace internal {

namespace {

using WFL = WireFormatLite;

WFL::CppType CppTypeOf(FieldType type) {
  return WFL::FieldTypeToCppType(static_cast<WFL::FieldType>(type));
}

WFL::WireType WireTypeOf(FieldType type) {
  return WFL::WireTypeForFieldType(static_cast<WFL::FieldType>(type));
}

bool CallNoArgValidityFunc(const void* arg, int number) {
  return reinterpret_cast<EnumValidityFunc*>(const_cast<void*>(arg))(number);
}

// Keyed by prototype address times 65535 plus the number; created on the first registration.
using ExtensionRegistry = std::unordered_map<uint64_t, ExtensionInfo>;
ExtensionRegistry* registry = nullptr;
MorrinOnceType registry_once = 0;

void InitRegistry() { registry = new ExtensionRegistry; }

uint64_t RegistryKey(const MessageLite* containing_type, int number) {
  return reinterpret_cast<uintptr_t>(containing_type) * 65535u + static_cast<uint32_t>(number);
}

void Register(const MessageLite* containing_type, int number, const ExtensionInfo& info) {
  MorrinOnceInit(&registry_once, &InitRegistry);
  if (!registry->emplace(RegistryKey(containing_type, number), info).second) {
    MORRIN_LOG(FATAL) << "Multiple extension registrations for type \""
                      << containing_type->GetTypeName() << "\", field number " << number << ".";
  }
}

}  // namespace

ExtensionFinder::~ExtensionFinder() = default;
FieldSkipper::~FieldSkipper() = default;

bool GeneratedExtensionFinder::Find(int number, ExtensionInfo* output) {
  if (registry == nullptr) return false;
  auto it = registry->find(RegistryKey(containing_type_, number));
  if (it == registry->end()) return false;
  *output = it->second;
  return true;
}

bool CodedOutputStreamFieldSkipper::SkipField(io::CodedInputStream* input, uint32_t tag) {
  return WFL::SkipField(input, tag, unknown_fields_);
}

bool CodedOutputStreamFieldSkipper::SkipMessage(io::CodedInputStream* input) {
  return WFL::SkipMessage(input, unknown_fields_);
}

void CodedOutputStreamFieldSkipper::SkipUnknownEnum(int field_number, int value) {
  unknown_fields_->WriteVarint32(WFL::MakeTag(field_number, WFL::WIRETYPE_VARINT));
  unknown_fields_->WriteVarint64(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

void ExtensionSet::RegisterExtension(const MessageLite* containing_type, int number, FieldType type,
                                     bool is_repeated, bool is_packed) {
  MORRIN_CHECK_NE(type, WFL::TYPE_ENUM);
  MORRIN_CHECK_NE(type, WFL::TYPE_MESSAGE);
  MORRIN_CHECK_NE(type, WFL::TYPE_GROUP);
  ExtensionInfo info;
  info.type = type;
  info.is_repeated = is_repeated;
  info.is_packed = is_packed;
  Register(containing_type, number, info);
}

void ExtensionSet::RegisterEnumExtension(const MessageLite* containing_type, int number,
                                         FieldType type, bool is_repeated, bool is_packed,
                                         EnumValidityFunc* is_valid) {
  ExtensionInfo info;
  info.type = type;
  info.is_repeated = is_repeated;
  info.is_packed = is_packed;
  info.enum_validity_check.func = &CallNoArgValidityFunc;
  info.enum_validity_check.arg = reinterpret_cast<const void*>(is_valid);
  Register(containing_type, number, info);
}

void ExtensionSet::RegisterMessageExtension(const MessageLite* containing_type, int number,
                                            FieldType type, bool is_repeated, bool is_packed,
                                            const MessageLite* prototype) {
  ExtensionInfo info;
  info.type = type;
  info.is_repeated = is_repeated;
  info.is_packed = is_packed;
  info.prototype = prototype;
  Register(containing_type, number, info);
}

ExtensionSet::ExtensionSet() : arena_(nullptr) {}

ExtensionSet::ExtensionSet(Arena* arena) : arena_(arena) {
  if (arena_ != nullptr) {
    arena_->AddCleanup(this, [](void* set) { static_cast<ExtensionSet*>(set)->~ExtensionSet(); });
  }
}

ExtensionSet::~ExtensionSet() {
  if (arena_ != nullptr) return;
  for (auto& entry : extensions_) entry.second.Free();
}

const ExtensionSet::Extension* ExtensionSet::FindOrNull(int number) const {
  auto it = extensions_.find(number);
  return it == extensions_.end() ? nullptr : &it->second;
}

ExtensionSet::Extension* ExtensionSet::FindOrNull(int number) {
  auto it = extensions_.find(number);
  return it == extensions_.end() ? nullptr : &it->second;
}

const ExtensionSet::Extension& ExtensionSet::FindRepeatedOrDie(int number) const {
  auto iter = extensions_.find(number);
  MORRIN_CHECK(iter != extensions_.end()) << "Index out-of-bounds (field is empty).";
  return iter->second;
}

ExtensionSet::Extension& ExtensionSet::FindRepeatedOrDie(int number) {
  auto iter = extensions_.find(number);
  MORRIN_CHECK(iter != extensions_.end()) << "Index out-of-bounds (field is empty).";
  return iter->second;
}

bool ExtensionSet::MaybeNewExtension(int number, const FieldDescriptor* descriptor,
                                     Extension** result) {
  auto inserted = extensions_.emplace(number, Extension());
  *result = &inserted.first->second;
  if (inserted.second) {
    Extension& extension = **result;
    extension.uint64_value = 0;
    extension.type = 0;
    extension.is_repeated = false;
    extension.is_cleared = false;
    extension.is_lazy = false;
    extension.is_packed = false;
    extension.cached_size = 0;
    extension.descriptor = descriptor;
  }
  return inserted.second;
}

bool ExtensionSet::Has(int number) const {
  const Extension* extension = FindOrNull(number);
  return extension != nullptr && !extension->is_repeated && !extension->is_cleared;
}

int ExtensionSet::ExtensionSize(int number) const {
  const Extension* extension = FindOrNull(number);
  return extension == nullptr ? 0 : extension->GetSize();
}

bool ExtensionSet::IsRepeated(int number) const {
  const Extension* extension = FindOrNull(number);
  return extension != nullptr && extension->is_repeated;
}

FieldType ExtensionSet::ExtensionType(int number) const {
  const Extension* extension = FindOrNull(number);
  return extension == nullptr ? 0 : extension->type;
}

void ExtensionSet::ClearExtension(int number) {
  Extension* extension = FindOrNull(number);
  if (extension != nullptr) extension->Clear();
}

int ExtensionSet::NumExtensions() const {
  int result = 0;
  for (const auto& entry : extensions_) {
    if (!entry.second.is_cleared) ++result;
  }
  return result;
}

// Scalar families: one getter, setter, repeated getter, repeated setter and adder per kind.
#define MORRIN_EXTENSION_SCALAR(UPPERCASE, LOWERCASE, TYPE, CPPTYPE)                     \
  TYPE ExtensionSet::Get##UPPERCASE(int number, TYPE default_value) const {              \
    const Extension* extension = FindOrNull(number);                                     \
    if (extension == nullptr || extension->is_cleared) return default_value;             \
    return extension->LOWERCASE##_value;                                                 \
  }                                                                                      \
  void ExtensionSet::Set##UPPERCASE(int number, FieldType type, TYPE value,              \
                                    const FieldDescriptor* descriptor) {                 \
    Extension* extension;                                                                \
    if (MaybeNewExtension(number, descriptor, &extension)) {                             \
      extension->type = type;                                                            \
      extension->is_repeated = false;                                                    \
    }                                                                                    \
    extension->is_cleared = false;                                                       \
    extension->LOWERCASE##_value = value;                                                \
  }                                                                                      \
  TYPE ExtensionSet::GetRepeated##UPPERCASE(int number, int index) const {               \
    return FindRepeatedOrDie(number).repeated_##LOWERCASE##_value->Get(index);           \
  }                                                                                      \
  void ExtensionSet::SetRepeated##UPPERCASE(int number, int index, TYPE value) {         \
    FindRepeatedOrDie(number).repeated_##LOWERCASE##_value->Set(index, value);           \
  }                                                                                      \
  void ExtensionSet::Add##UPPERCASE(int number, FieldType type, bool packed, TYPE value, \
                                    const FieldDescriptor* descriptor) {                 \
    NewRepeated(number, type, packed, descriptor, WFL::CPPTYPE)                          \
        ->repeated_##LOWERCASE##_value->Add(value);                                      \
  }

MORRIN_EXTENSION_SCALAR(Int32, int32, int32_t, CPPTYPE_INT32)
MORRIN_EXTENSION_SCALAR(Int64, int64, int64_t, CPPTYPE_INT64)
MORRIN_EXTENSION_SCALAR(UInt32, uint32, uint32_t, CPPTYPE_UINT32)
MORRIN_EXTENSION_SCALAR(UInt64, uint64, uint64_t, CPPTYPE_UINT64)
MORRIN_EXTENSION_SCALAR(Float, float, float, CPPTYPE_FLOAT)
MORRIN_EXTENSION_SCALAR(Double, double, double, CPPTYPE_DOUBLE)
MORRIN_EXTENSION_SCALAR(Bool, bool, bool, CPPTYPE_BOOL)
MORRIN_EXTENSION_SCALAR(Enum, enum, int, CPPTYPE_ENUM)

#undef MORRIN_EXTENSION_SCALAR

ExtensionSet::Extension* ExtensionSet::NewRepeated(int number, FieldType type, bool packed,
                                                   const FieldDescriptor* descriptor,
                                                   int cpp_type) {
  Extension* extension;
  if (!MaybeNewExtension(number, descriptor, &extension)) return extension;
  extension->type = type;
  extension->is_repeated = true;
  extension->is_packed = packed;
  switch (cpp_type) {
    case WFL::CPPTYPE_INT32:
      extension->repeated_int32_value = Arena::Create<RepeatedField<int32_t>>(arena_, arena_);
      break;
    case WFL::CPPTYPE_INT64:
      extension->repeated_int64_value = Arena::Create<RepeatedField<int64_t>>(arena_, arena_);
      break;
    case WFL::CPPTYPE_UINT32:
      extension->repeated_uint32_value = Arena::Create<RepeatedField<uint32_t>>(arena_, arena_);
      break;
    case WFL::CPPTYPE_UINT64:
      extension->repeated_uint64_value = Arena::Create<RepeatedField<uint64_t>>(arena_, arena_);
      break;
    case WFL::CPPTYPE_FLOAT:
      extension->repeated_float_value = Arena::Create<RepeatedField<float>>(arena_, arena_);
      break;
    case WFL::CPPTYPE_DOUBLE:
      extension->repeated_double_value = Arena::Create<RepeatedField<double>>(arena_, arena_);
      break;
    case WFL::CPPTYPE_BOOL:
      extension->repeated_bool_value = Arena::Create<RepeatedField<bool>>(arena_, arena_);
      break;
    case WFL::CPPTYPE_ENUM:
      extension->repeated_enum_value = Arena::Create<RepeatedField<int>>(arena_, arena_);
      break;
    case WFL::CPPTYPE_STRING:
      extension->repeated_string_value =
          Arena::Create<RepeatedPtrField<std::string>>(arena_, arena_);
      break;
    case WFL::CPPTYPE_MESSAGE:
      extension->repeated_message_value =
          Arena::Create<RepeatedPtrField<MessageLite>>(arena_, arena_);
      break;
  }
  return extension;
}

const std::string& ExtensionSet::GetString(int number, const std::string& default_value) const {
  const Extension* extension = FindOrNull(number);
  if (extension == nullptr || extension->is_cleared) return default_value;
  return *extension->string_value;
}

void ExtensionSet::SetString(int number, FieldType type, const std::string& value,
                             const FieldDescriptor* descriptor) {
  *MutableString(number, type, descriptor) = value;
}

std::string* ExtensionSet::MutableString(int number, FieldType type,
                                         const FieldDescriptor* descriptor) {
  Extension* extension;
  if (MaybeNewExtension(number, descriptor, &extension)) {
    extension->type = type;
    extension->is_repeated = false;
    extension->string_value = Arena::Create<std::string>(arena_);
  }
  extension->is_cleared = false;
  return extension->string_value;
}

const MessageLite& ExtensionSet::GetMessage(int number, const MessageLite& default_value) const {
  const Extension* extension = FindOrNull(number);
  if (extension == nullptr || extension->is_cleared) return default_value;
  return *extension->message_value;
}

MessageLite* ExtensionSet::MutableMessage(int number, FieldType type, const MessageLite& prototype,
                                          const FieldDescriptor* descriptor) {
  Extension* extension;
  if (MaybeNewExtension(number, descriptor, &extension)) {
    extension->type = type;
    extension->is_repeated = false;
    extension->message_value = prototype.New(arena_);
  }
  extension->is_cleared = false;
  return extension->message_value;
}

void ExtensionSet::SetAllocatedMessage(int number, FieldType type,
                                       const FieldDescriptor* descriptor, MessageLite* message) {
  if (message == nullptr) {
    ClearExtension(number);
    return;
  }
  Extension* extension;
  if (MaybeNewExtension(number, descriptor, &extension)) {
    extension->type = type;
    extension->is_repeated = false;
  } else if (arena_ == nullptr) {
    delete extension->message_value;
  }
  if (arena_ != nullptr) arena_->Own(message);
  extension->message_value = message;
  extension->is_cleared = false;
}

MessageLite* ExtensionSet::ReleaseMessage(int number, const MessageLite& /*prototype*/) {
  auto it = extensions_.find(number);
  if (it == extensions_.end()) return nullptr;
  MessageLite* result = it->second.message_value;
  if (arena_ != nullptr) {
    MessageLite* copy = result->New();
    copy->CheckTypeAndMergeFrom(*result);
    result = copy;
  }
  extensions_.erase(it);
  return result;
}

const std::string& ExtensionSet::GetRepeatedString(int number, int index) const {
  return FindRepeatedOrDie(number).repeated_string_value->Get(index);
}

void ExtensionSet::SetRepeatedString(int number, int index, const std::string& value) {
  *FindRepeatedOrDie(number).repeated_string_value->Mutable(index) = value;
}

std::string* ExtensionSet::MutableRepeatedString(int number, int index) {
  return FindRepeatedOrDie(number).repeated_string_value->Mutable(index);
}

std::string* ExtensionSet::AddString(int number, FieldType type,
                                     const FieldDescriptor* descriptor) {
  return NewRepeated(number, type, false, descriptor, WFL::CPPTYPE_STRING)
      ->repeated_string_value->Add();
}

const MessageLite& ExtensionSet::GetRepeatedMessage(int number, int index) const {
  return FindRepeatedOrDie(number).repeated_message_value->Get(index);
}

MessageLite* ExtensionSet::MutableRepeatedMessage(int number, int index) {
  return FindRepeatedOrDie(number).repeated_message_value->Mutable(index);
}

MessageLite* ExtensionSet::AddMessage(int number, FieldType type, const MessageLite& prototype,
                                      const FieldDescriptor* descriptor) {
  return NewRepeated(number, type, false, descriptor, WFL::CPPTYPE_MESSAGE)
      ->repeated_message_value->AddFromPrototype(&prototype);
}

void ExtensionSet::RemoveLast(int number) {
  Extension& extension = FindRepeatedOrDie(number);
  switch (CppTypeOf(extension.type)) {
    case WFL::CPPTYPE_INT32:
      extension.repeated_int32_value->RemoveLast();
      break;
    case WFL::CPPTYPE_INT64:
      extension.repeated_int64_value->RemoveLast();
      break;
    case WFL::CPPTYPE_UINT32:
      extension.repeated_uint32_value->RemoveLast();
      break;
    case WFL::CPPTYPE_UINT64:
      extension.repeated_uint64_value->RemoveLast();
      break;
    case WFL::CPPTYPE_FLOAT:
      extension.repeated_float_value->RemoveLast();
      break;
    case WFL::CPPTYPE_DOUBLE:
      extension.repeated_double_value->RemoveLast();
      break;
    case WFL::CPPTYPE_BOOL:
      extension.repeated_bool_value->RemoveLast();
      break;
    case WFL::CPPTYPE_ENUM:
      extension.repeated_enum_value->RemoveLast();
      break;
    case WFL::CPPTYPE_STRING:
      extension.repeated_string_value->RemoveLast();
      break;
    case WFL::CPPTYPE_MESSAGE:
      extension.repeated_message_value->RemoveLast();
      break;
  }
}

MessageLite* ExtensionSet::ReleaseLast(int number) {
  return FindRepeatedOrDie(number).repeated_message_value->ReleaseLast();
}

void ExtensionSet::SwapElements(int number, int index1, int index2) {
  Extension& extension = FindRepeatedOrDie(number);
  switch (CppTypeOf(extension.type)) {
    case WFL::CPPTYPE_INT32:
      extension.repeated_int32_value->SwapElements(index1, index2);
      break;
    case WFL::CPPTYPE_INT64:
      extension.repeated_int64_value->SwapElements(index1, index2);
      break;
    case WFL::CPPTYPE_UINT32:
      extension.repeated_uint32_value->SwapElements(index1, index2);
      break;
    case WFL::CPPTYPE_UINT64:
      extension.repeated_uint64_value->SwapElements(index1, index2);
      break;
    case WFL::CPPTYPE_FLOAT:
      extension.repeated_float_value->SwapElements(index1, index2);
      break;
    case WFL::CPPTYPE_DOUBLE:
      extension.repeated_double_value->SwapElements(index1, index2);
      break;
    case WFL::CPPTYPE_BOOL:
      extension.repeated_bool_value->SwapElements(index1, index2);
      break;
    case WFL::CPPTYPE_ENUM:
      extension.repeated_enum_value->SwapElements(index1, index2);
      break;
    case WFL::CPPTYPE_STRING:
      extension.repeated_string_value->SwapElements(index1, index2);
      break;
    case WFL::CPPTYPE_MESSAGE:
      extension.repeated_message_value->SwapElements(index1, index2);
      break;
  }
}

void ExtensionSet::Clear() {
  for (auto& entry : extensions_) entry.second.Clear();
}

bool ExtensionSet::IsInitialized() const {
  for (const auto& entry : extensions_) {
    if (!entry.second.IsInitialized()) return false;
  }
  return true;
}

size_t ExtensionSet::ByteSize() const {
  size_t total = 0;
  for (const auto& entry : extensions_) total += entry.second.ByteSize(entry.first);
  return total;
}

void ExtensionSet::SerializeWithCachedSizes(int start_field_number, int end_field_number,
                                            io::CodedOutputStream* output) const {
  for (auto it = extensions_.lower_bound(start_field_number);
       it != extensions_.end() && it->first < end_field_number; ++it) {
    it->second.SerializeFieldWithCachedSizes(it->first, output);
  }
}

void ExtensionSet::MergeFrom(const ExtensionSet& other) {
  for (const auto& entry : other.extensions_) InternalMergeExtension(entry.first, entry.second);
}

void ExtensionSet::InternalMergeExtension(int number, const Extension& other) {
  if (other.is_repeated) {
    Extension* extension =
        NewRepeated(number, other.type, other.is_packed, other.descriptor, CppTypeOf(other.type));
    switch (CppTypeOf(other.type)) {
      case WFL::CPPTYPE_INT32:
        extension->repeated_int32_value->MergeFrom(*other.repeated_int32_value);
        break;
      case WFL::CPPTYPE_INT64:
        extension->repeated_int64_value->MergeFrom(*other.repeated_int64_value);
        break;
      case WFL::CPPTYPE_UINT32:
        extension->repeated_uint32_value->MergeFrom(*other.repeated_uint32_value);
        break;
      case WFL::CPPTYPE_UINT64:
        extension->repeated_uint64_value->MergeFrom(*other.repeated_uint64_value);
        break;
      case WFL::CPPTYPE_FLOAT:
        extension->repeated_float_value->MergeFrom(*other.repeated_float_value);
        break;
      case WFL::CPPTYPE_DOUBLE:
        extension->repeated_double_value->MergeFrom(*other.repeated_double_value);
        break;
      case WFL::CPPTYPE_BOOL:
        extension->repeated_bool_value->MergeFrom(*other.repeated_bool_value);
        break;
      case WFL::CPPTYPE_ENUM:
        extension->repeated_enum_value->MergeFrom(*other.repeated_enum_value);
        break;
      case WFL::CPPTYPE_STRING:
        extension->repeated_string_value->MergeFrom(*other.repeated_string_value);
        break;
      case WFL::CPPTYPE_MESSAGE:
        extension->repeated_message_value->MergeFrom(*other.repeated_message_value);
        break;
    }
    return;
  }
  if (other.is_cleared) return;
  switch (CppTypeOf(other.type)) {
    case WFL::CPPTYPE_INT32:
      SetInt32(number, other.type, other.int32_value, other.descriptor);
      break;
    case WFL::CPPTYPE_INT64:
      SetInt64(number, other.type, other.int64_value, other.descriptor);
      break;
    case WFL::CPPTYPE_UINT32:
      SetUInt32(number, other.type, other.uint32_value, other.descriptor);
      break;
    case WFL::CPPTYPE_UINT64:
      SetUInt64(number, other.type, other.uint64_value, other.descriptor);
      break;
    case WFL::CPPTYPE_FLOAT:
      SetFloat(number, other.type, other.float_value, other.descriptor);
      break;
    case WFL::CPPTYPE_DOUBLE:
      SetDouble(number, other.type, other.double_value, other.descriptor);
      break;
    case WFL::CPPTYPE_BOOL:
      SetBool(number, other.type, other.bool_value, other.descriptor);
      break;
    case WFL::CPPTYPE_ENUM:
      SetEnum(number, other.type, other.enum_value, other.descriptor);
      break;
    case WFL::CPPTYPE_STRING:
      SetString(number, other.type, *other.string_value, other.descriptor);
      break;
    case WFL::CPPTYPE_MESSAGE:
      MutableMessage(number, other.type, *other.message_value, other.descriptor)
          ->CheckTypeAndMergeFrom(*other.message_value);
      break;
  }
}

void ExtensionSet::Swap(ExtensionSet* other) {
  if (arena_ == other->arena_) {
    extensions_.swap(other->extensions_);
    return;
  }
  ExtensionSet extension_set;
  extension_set.MergeFrom(*other);
  other->Clear();
  other->MergeFrom(*this);
  Clear();
  MergeFrom(extension_set);
}

void ExtensionSet::SwapExtension(ExtensionSet* other, int number) {
  if (this == other) return;
  Extension* this_ext = FindOrNull(number);
  Extension* other_ext = other->FindOrNull(number);
  if (this_ext == nullptr && other_ext == nullptr) return;
  if (arena_ == other->arena_) {
    if (this_ext != nullptr && other_ext != nullptr) {
      std::swap(*this_ext, *other_ext);
    } else if (this_ext == nullptr) {
      extensions_[number] = *other_ext;
      other->extensions_.erase(number);
    } else {
      other->extensions_[number] = *this_ext;
      extensions_.erase(number);
    }
    return;
  }
  ExtensionSet temp;
  if (this_ext != nullptr) temp.InternalMergeExtension(number, *this_ext);
  ClearExtension(number);
  if (other_ext != nullptr) InternalMergeExtension(number, *other_ext);
  other->ClearExtension(number);
  if (const Extension* saved = temp.FindOrNull(number)) {
    other->InternalMergeExtension(number, *saved);
  }
}

bool ExtensionSet::ParseField(uint32_t tag, io::CodedInputStream* input,
                              const MessageLite* containing_type,
                              io::CodedOutputStream* unknown_fields) {
  CodedOutputStreamFieldSkipper skipper(unknown_fields);
  GeneratedExtensionFinder finder(containing_type);
  return ParseField(tag, input, &finder, &skipper);
}

bool ExtensionSet::ParseField(uint32_t tag, io::CodedInputStream* input, ExtensionFinder* finder,
                              FieldSkipper* skipper) {
  int number = WFL::GetTagFieldNumber(tag);
  WFL::WireType wire_type = WFL::GetTagWireType(tag);
  ExtensionInfo info;
  if (!finder->Find(number, &info)) return skipper->SkipField(input, tag);
  WFL::WireType expected = WireTypeOf(info.type);
  bool was_packed_on_wire = false;
  if (info.is_repeated && wire_type == WFL::WIRETYPE_LENGTH_DELIMITED) {
    switch (expected) {
      case WFL::WIRETYPE_VARINT:
      case WFL::WIRETYPE_FIXED64:
      case WFL::WIRETYPE_FIXED32:
        was_packed_on_wire = true;
        break;
      case WFL::WIRETYPE_LENGTH_DELIMITED:
      case WFL::WIRETYPE_START_GROUP:
      case WFL::WIRETYPE_END_GROUP:
        break;
      default:
        MORRIN_LOG(FATAL) << "can't reach here.";
    }
  }
  if (!was_packed_on_wire && wire_type != expected) return skipper->SkipField(input, tag);
  return ParseFieldWithInfo(number, was_packed_on_wire, info, input, skipper);
}

bool ExtensionSet::ParseFieldWithInfo(int number, bool was_packed_on_wire,
                                      const ExtensionInfo& info, io::CodedInputStream* input,
                                      FieldSkipper* skipper) {
  auto enum_is_valid = [&info](int value) {
    return info.enum_validity_check.func == nullptr ||
           info.enum_validity_check.func(info.enum_validity_check.arg, value);
  };
  if (was_packed_on_wire) {
    int size;
    if (!input->ReadVarintSizeAsInt(&size)) return false;
    const int start = input->CurrentPosition();
    io::CodedInputStream::Limit limit = input->PushLimit(size);
    while (input->BytesUntilLimit() > 0) {
      switch (info.type) {
#define MORRIN_PACKED_CASE(TYPE, CPP, READER, ADDER)                  \
  case WFL::TYPE: {                                                   \
    CPP value;                                                        \
    if (!WFL::READER(input, &value)) return false;                    \
    ADDER(number, WFL::TYPE, info.is_packed, value, info.descriptor); \
    break;                                                            \
  }
        MORRIN_PACKED_CASE(TYPE_INT32, int32_t, ReadInt32, AddInt32)
        MORRIN_PACKED_CASE(TYPE_INT64, int64_t, ReadInt64, AddInt64)
        MORRIN_PACKED_CASE(TYPE_UINT32, uint32_t, ReadUInt32, AddUInt32)
        MORRIN_PACKED_CASE(TYPE_UINT64, uint64_t, ReadUInt64, AddUInt64)
        MORRIN_PACKED_CASE(TYPE_SINT32, int32_t, ReadSInt32, AddInt32)
        MORRIN_PACKED_CASE(TYPE_SINT64, int64_t, ReadSInt64, AddInt64)
        MORRIN_PACKED_CASE(TYPE_FIXED32, uint32_t, ReadFixed32, AddUInt32)
        MORRIN_PACKED_CASE(TYPE_FIXED64, uint64_t, ReadFixed64, AddUInt64)
        MORRIN_PACKED_CASE(TYPE_SFIXED32, int32_t, ReadSFixed32, AddInt32)
        MORRIN_PACKED_CASE(TYPE_SFIXED64, int64_t, ReadSFixed64, AddInt64)
        MORRIN_PACKED_CASE(TYPE_FLOAT, float, ReadFloat, AddFloat)
        MORRIN_PACKED_CASE(TYPE_DOUBLE, double, ReadDouble, AddDouble)
        MORRIN_PACKED_CASE(TYPE_BOOL, bool, ReadBool, AddBool)
#undef MORRIN_PACKED_CASE
        case WFL::TYPE_ENUM: {
          int value;
          if (!WFL::ReadEnum(input, &value)) return false;
          if (enum_is_valid(value)) {
            AddEnum(number, WFL::TYPE_ENUM, info.is_packed, value, info.descriptor);
          } else {
            skipper->SkipUnknownEnum(number, value);
          }
          break;
        }
        default:
          MORRIN_LOG(FATAL) << "Non-primitive types can't be packed.";
      }
    }
    input->PopLimit(limit);
    return input->CurrentPosition() - start == size;
  }
  switch (info.type) {
#define MORRIN_SCALAR_CASE(TYPE, CPP, READER, KIND)                         \
  case WFL::TYPE: {                                                         \
    CPP value;                                                              \
    if (!WFL::READER(input, &value)) return false;                          \
    if (info.is_repeated) {                                                 \
      Add##KIND(number, WFL::TYPE, info.is_packed, value, info.descriptor); \
    } else {                                                                \
      Set##KIND(number, WFL::TYPE, value, info.descriptor);                 \
    }                                                                       \
    break;                                                                  \
  }
    MORRIN_SCALAR_CASE(TYPE_INT32, int32_t, ReadInt32, Int32)
    MORRIN_SCALAR_CASE(TYPE_INT64, int64_t, ReadInt64, Int64)
    MORRIN_SCALAR_CASE(TYPE_UINT32, uint32_t, ReadUInt32, UInt32)
    MORRIN_SCALAR_CASE(TYPE_UINT64, uint64_t, ReadUInt64, UInt64)
    MORRIN_SCALAR_CASE(TYPE_SINT32, int32_t, ReadSInt32, Int32)
    MORRIN_SCALAR_CASE(TYPE_SINT64, int64_t, ReadSInt64, Int64)
    MORRIN_SCALAR_CASE(TYPE_FIXED32, uint32_t, ReadFixed32, UInt32)
    MORRIN_SCALAR_CASE(TYPE_FIXED64, uint64_t, ReadFixed64, UInt64)
    MORRIN_SCALAR_CASE(TYPE_SFIXED32, int32_t, ReadSFixed32, Int32)
    MORRIN_SCALAR_CASE(TYPE_SFIXED64, int64_t, ReadSFixed64, Int64)
    MORRIN_SCALAR_CASE(TYPE_FLOAT, float, ReadFloat, Float)
    MORRIN_SCALAR_CASE(TYPE_DOUBLE, double, ReadDouble, Double)
    MORRIN_SCALAR_CASE(TYPE_BOOL, bool, ReadBool, Bool)
#undef MORRIN_SCALAR_CASE
    case WFL::TYPE_ENUM: {
      int value;
      if (!WFL::ReadEnum(input, &value)) return false;
      if (!enum_is_valid(value)) {
        skipper->SkipUnknownEnum(number, value);
      } else if (info.is_repeated) {
        AddEnum(number, WFL::TYPE_ENUM, info.is_packed, value, info.descriptor);
      } else {
        SetEnum(number, WFL::TYPE_ENUM, value, info.descriptor);
      }
      break;
    }
    case WFL::TYPE_STRING:
    case WFL::TYPE_BYTES: {
      std::string* value = info.is_repeated ? AddString(number, info.type, info.descriptor)
                                            : MutableString(number, info.type, info.descriptor);
      if (!WFL::ReadBytes(input, value)) return false;
      break;
    }
    case WFL::TYPE_GROUP: {
      MessageLite* value =
          info.is_repeated
              ? AddMessage(number, WFL::TYPE_GROUP, *info.prototype, info.descriptor)
              : MutableMessage(number, WFL::TYPE_GROUP, *info.prototype, info.descriptor);
      if (!WFL::ReadGroup(number, input, value)) return false;
      break;
    }
    case WFL::TYPE_MESSAGE: {
      MessageLite* value =
          info.is_repeated
              ? AddMessage(number, WFL::TYPE_MESSAGE, *info.prototype, info.descriptor)
              : MutableMessage(number, WFL::TYPE_MESSAGE, *info.prototype, info.descriptor);
      if (!WFL::ReadMessage(input, value)) return false;
      break;
    }
  }
  return true;
}

// Extension.

int ExtensionSet::Extension::GetSize() const {
  MORRIN_DCHECK(is_repeated);
  switch (CppTypeOf(type)) {
    case WFL::CPPTYPE_INT32:
      return repeated_int32_value->size();
    case WFL::CPPTYPE_INT64:
      return repeated_int64_value->size();
    case WFL::CPPTYPE_UINT32:
      return repeated_uint32_value->size();
    case WFL::CPPTYPE_UINT64:
      return repeated_uint64_value->size();
    case WFL::CPPTYPE_FLOAT:
      return repeated_float_value->size();
    case WFL::CPPTYPE_DOUBLE:
      return repeated_double_value->size();
    case WFL::CPPTYPE_BOOL:
      return repeated_bool_value->size();
    case WFL::CPPTYPE_ENUM:
      return repeated_enum_value->size();
    case WFL::CPPTYPE_STRING:
      return repeated_string_value->size();
    case WFL::CPPTYPE_MESSAGE:
      return repeated_message_value->size();
  }
  MORRIN_LOG(FATAL) << "Can't get here.";
  return 0;
}

void ExtensionSet::Extension::Clear() {
  if (is_repeated) {
    switch (CppTypeOf(type)) {
      case WFL::CPPTYPE_INT32:
        repeated_int32_value->Clear();
        break;
      case WFL::CPPTYPE_INT64:
        repeated_int64_value->Clear();
        break;
      case WFL::CPPTYPE_UINT32:
        repeated_uint32_value->Clear();
        break;
      case WFL::CPPTYPE_UINT64:
        repeated_uint64_value->Clear();
        break;
      case WFL::CPPTYPE_FLOAT:
        repeated_float_value->Clear();
        break;
      case WFL::CPPTYPE_DOUBLE:
        repeated_double_value->Clear();
        break;
      case WFL::CPPTYPE_BOOL:
        repeated_bool_value->Clear();
        break;
      case WFL::CPPTYPE_ENUM:
        repeated_enum_value->Clear();
        break;
      case WFL::CPPTYPE_STRING:
        repeated_string_value->Clear();
        break;
      case WFL::CPPTYPE_MESSAGE:
        repeated_message_value->Clear();
        break;
    }
    return;
  }
  if (is_cleared) return;
  switch (CppTypeOf(type)) {
    case WFL::CPPTYPE_STRING:
      string_value->clear();
      break;
    case WFL::CPPTYPE_MESSAGE:
      message_value->Clear();
      break;
    default:
      break;
  }
  is_cleared = true;
}

void ExtensionSet::Extension::Free() {
  if (is_repeated) {
    switch (CppTypeOf(type)) {
      case WFL::CPPTYPE_INT32:
        delete repeated_int32_value;
        break;
      case WFL::CPPTYPE_INT64:
        delete repeated_int64_value;
        break;
      case WFL::CPPTYPE_UINT32:
        delete repeated_uint32_value;
        break;
      case WFL::CPPTYPE_UINT64:
        delete repeated_uint64_value;
        break;
      case WFL::CPPTYPE_FLOAT:
        delete repeated_float_value;
        break;
      case WFL::CPPTYPE_DOUBLE:
        delete repeated_double_value;
        break;
      case WFL::CPPTYPE_BOOL:
        delete repeated_bool_value;
        break;
      case WFL::CPPTYPE_ENUM:
        delete repeated_enum_value;
        break;
      case WFL::CPPTYPE_STRING:
        delete repeated_string_value;
        break;
      case WFL::CPPTYPE_MESSAGE:
        delete repeated_message_value;
        break;
    }
    return;
  }
  switch (CppTypeOf(type)) {
    case WFL::CPPTYPE_STRING:
      delete string_value;
      break;
    case WFL::CPPTYPE_MESSAGE:
      delete message_value;
      break;
    default:
      break;
  }
}

bool ExtensionSet::Extension::IsInitialized() const {
  if (CppTypeOf(type) != WFL::CPPTYPE_MESSAGE) return true;
  if (is_repeated) return repeated_message_value->AllAreInitialized();
  return is_cleared || message_value->IsInitialized();
}

namespace {

// Payload size of one value of a packable type.
template <typename T>
size_t ValueSize(FieldType type, T value) {
  switch (type) {
    case WFL::TYPE_INT32:
      return WFL::Int32Size(static_cast<int32_t>(value));
    case WFL::TYPE_INT64:
      return WFL::Int64Size(static_cast<int64_t>(value));
    case WFL::TYPE_UINT32:
      return WFL::UInt32Size(static_cast<uint32_t>(value));
    case WFL::TYPE_UINT64:
      return WFL::UInt64Size(static_cast<uint64_t>(value));
    case WFL::TYPE_SINT32:
      return WFL::SInt32Size(static_cast<int32_t>(value));
    case WFL::TYPE_SINT64:
      return WFL::SInt64Size(static_cast<int64_t>(value));
    case WFL::TYPE_ENUM:
      return WFL::EnumSize(static_cast<int>(value));
    case WFL::TYPE_FIXED32:
    case WFL::TYPE_SFIXED32:
    case WFL::TYPE_FLOAT:
      return 4;
    case WFL::TYPE_FIXED64:
    case WFL::TYPE_SFIXED64:
    case WFL::TYPE_DOUBLE:
      return 8;
    case WFL::TYPE_BOOL:
      return 1;
  }
  return 0;
}

template <typename T>
size_t RepeatedPayloadSize(FieldType type, const RepeatedField<T>& values) {
  size_t total = 0;
  for (int i = 0; i < values.size(); ++i) total += ValueSize(type, values.Get(i));
  return total;
}

template <typename T>
void WriteBareValue(FieldType type, T value, io::CodedOutputStream* output) {
  switch (type) {
    case WFL::TYPE_INT32:
    case WFL::TYPE_ENUM:
      output->WriteVarint32SignExtended(static_cast<int32_t>(value));
      break;
    case WFL::TYPE_INT64:
    case WFL::TYPE_UINT64:
      output->WriteVarint64(static_cast<uint64_t>(value));
      break;
    case WFL::TYPE_UINT32:
      output->WriteVarint32(static_cast<uint32_t>(value));
      break;
    case WFL::TYPE_SINT32:
      output->WriteVarint32(WFL::ZigZagEncode32(static_cast<int32_t>(value)));
      break;
    case WFL::TYPE_SINT64:
      output->WriteVarint64(WFL::ZigZagEncode64(static_cast<int64_t>(value)));
      break;
    case WFL::TYPE_FIXED32:
    case WFL::TYPE_SFIXED32:
      output->WriteLittleEndian32(static_cast<uint32_t>(value));
      break;
    case WFL::TYPE_FIXED64:
    case WFL::TYPE_SFIXED64:
      output->WriteLittleEndian64(static_cast<uint64_t>(value));
      break;
    case WFL::TYPE_BOOL:
      output->WriteVarint32(value ? 1 : 0);
      break;
  }
}

template <>
void WriteBareValue<float>(FieldType, float value, io::CodedOutputStream* output) {
  output->WriteLittleEndian32(WFL::EncodeFloat(value));
}

template <>
void WriteBareValue<double>(FieldType, double value, io::CodedOutputStream* output) {
  output->WriteLittleEndian64(WFL::EncodeDouble(value));
}

template <typename T>
void WriteRepeatedValues(int number, FieldType type, bool packed, int cached_size,
                         const RepeatedField<T>& values, io::CodedOutputStream* output) {
  if (packed) {
    if (cached_size == 0) return;
    WFL::WriteTag(number, WFL::WIRETYPE_LENGTH_DELIMITED, output);
    output->WriteVarint32(static_cast<uint32_t>(cached_size));
    for (int i = 0; i < values.size(); ++i) WriteBareValue(type, values.Get(i), output);
    return;
  }
  for (int i = 0; i < values.size(); ++i) {
    WFL::WriteTag(number, WireTypeOf(type), output);
    WriteBareValue(type, values.Get(i), output);
  }
}

}  // namespace

size_t ExtensionSet::Extension::ByteSize(int number) const {
  size_t result = 0;
  if (is_repeated) {
    if (is_packed) {
      size_t payload = 0;
      switch (CppTypeOf(type)) {
        case WFL::CPPTYPE_INT32:
          payload = RepeatedPayloadSize(type, *repeated_int32_value);
          break;
        case WFL::CPPTYPE_INT64:
          payload = RepeatedPayloadSize(type, *repeated_int64_value);
          break;
        case WFL::CPPTYPE_UINT32:
          payload = RepeatedPayloadSize(type, *repeated_uint32_value);
          break;
        case WFL::CPPTYPE_UINT64:
          payload = RepeatedPayloadSize(type, *repeated_uint64_value);
          break;
        case WFL::CPPTYPE_FLOAT:
          payload = RepeatedPayloadSize(type, *repeated_float_value);
          break;
        case WFL::CPPTYPE_DOUBLE:
          payload = RepeatedPayloadSize(type, *repeated_double_value);
          break;
        case WFL::CPPTYPE_BOOL:
          payload = RepeatedPayloadSize(type, *repeated_bool_value);
          break;
        case WFL::CPPTYPE_ENUM:
          payload = RepeatedPayloadSize(type, *repeated_enum_value);
          break;
        default:
          MORRIN_LOG(FATAL) << "Non-primitive types can't be packed.";
      }
      cached_size = ToCachedSize(payload);
      if (payload > 0) {
        result += WFL::TagSize(number, WFL::TYPE_INT32) + WFL::LengthDelimitedSize(payload);
      }
      return result;
    }
    size_t tag_size = WFL::TagSize(number, static_cast<WFL::FieldType>(type));
    switch (CppTypeOf(type)) {
#define MORRIN_REPEATED_SIZE(CPPTYPE, FIELD)                                \
  case WFL::CPPTYPE:                                                        \
    result += tag_size * FIELD->size() + RepeatedPayloadSize(type, *FIELD); \
    break;
      MORRIN_REPEATED_SIZE(CPPTYPE_INT32, repeated_int32_value)
      MORRIN_REPEATED_SIZE(CPPTYPE_INT64, repeated_int64_value)
      MORRIN_REPEATED_SIZE(CPPTYPE_UINT32, repeated_uint32_value)
      MORRIN_REPEATED_SIZE(CPPTYPE_UINT64, repeated_uint64_value)
      MORRIN_REPEATED_SIZE(CPPTYPE_FLOAT, repeated_float_value)
      MORRIN_REPEATED_SIZE(CPPTYPE_DOUBLE, repeated_double_value)
      MORRIN_REPEATED_SIZE(CPPTYPE_BOOL, repeated_bool_value)
      MORRIN_REPEATED_SIZE(CPPTYPE_ENUM, repeated_enum_value)
#undef MORRIN_REPEATED_SIZE
      case WFL::CPPTYPE_STRING:
        result += tag_size * repeated_string_value->size();
        for (int i = 0; i < repeated_string_value->size(); ++i) {
          result += WFL::StringSize(repeated_string_value->Get(i));
        }
        break;
      case WFL::CPPTYPE_MESSAGE:
        result += tag_size * repeated_message_value->size();
        for (int i = 0; i < repeated_message_value->size(); ++i) {
          const MessageLite& message = repeated_message_value->Get(i);
          result += type == WFL::TYPE_GROUP ? message.ByteSizeLong()
                                            : WFL::LengthDelimitedSize(message.ByteSizeLong());
        }
        break;
    }
    return result;
  }
  if (is_cleared) return 0;
  result += WFL::TagSize(number, static_cast<WFL::FieldType>(type));
  switch (CppTypeOf(type)) {
    case WFL::CPPTYPE_INT32:
      result += ValueSize(type, int32_value);
      break;
    case WFL::CPPTYPE_INT64:
      result += ValueSize(type, int64_value);
      break;
    case WFL::CPPTYPE_UINT32:
      result += ValueSize(type, uint32_value);
      break;
    case WFL::CPPTYPE_UINT64:
      result += ValueSize(type, uint64_value);
      break;
    case WFL::CPPTYPE_FLOAT:
      result += 4;
      break;
    case WFL::CPPTYPE_DOUBLE:
      result += 8;
      break;
    case WFL::CPPTYPE_BOOL:
      result += 1;
      break;
    case WFL::CPPTYPE_ENUM:
      result += ValueSize(type, enum_value);
      break;
    case WFL::CPPTYPE_STRING:
      result += WFL::StringSize(*string_value);
      break;
    case WFL::CPPTYPE_MESSAGE:
      result += type == WFL::TYPE_GROUP ? message_value->ByteSizeLong()
                                        : WFL::LengthDelimitedSize(message_value->ByteSizeLong());
      break;
  }
  return result;
}

void ExtensionSet::Extension::SerializeFieldWithCachedSizes(int number,
                                                            io::CodedOutputStream* output) const {
  if (is_repeated) {
    switch (CppTypeOf(type)) {
      case WFL::CPPTYPE_INT32:
        WriteRepeatedValues(number, type, is_packed, cached_size, *repeated_int32_value, output);
        break;
      case WFL::CPPTYPE_INT64:
        WriteRepeatedValues(number, type, is_packed, cached_size, *repeated_int64_value, output);
        break;
      case WFL::CPPTYPE_UINT32:
        WriteRepeatedValues(number, type, is_packed, cached_size, *repeated_uint32_value, output);
        break;
      case WFL::CPPTYPE_UINT64:
        WriteRepeatedValues(number, type, is_packed, cached_size, *repeated_uint64_value, output);
        break;
      case WFL::CPPTYPE_FLOAT:
        WriteRepeatedValues(number, type, is_packed, cached_size, *repeated_float_value, output);
        break;
      case WFL::CPPTYPE_DOUBLE:
        WriteRepeatedValues(number, type, is_packed, cached_size, *repeated_double_value, output);
        break;
      case WFL::CPPTYPE_BOOL:
        WriteRepeatedValues(number, type, is_packed, cached_size, *repeated_bool_value, output);
        break;
      case WFL::CPPTYPE_ENUM:
        WriteRepeatedValues(number, type, is_packed, cached_size, *repeated_enum_value, output);
        break;
      case WFL::CPPTYPE_STRING:
        for (int i = 0; i < repeated_string_value->size(); ++i) {
          WFL::WriteString(number, repeated_string_value->Get(i), output);
        }
        break;
      case WFL::CPPTYPE_MESSAGE:
        for (int i = 0; i < repeated_message_value->size(); ++i) {
          if (type == WFL::TYPE_GROUP) {
            WFL::WriteGroup(number, repeated_message_value->Get(i), output);
          } else {
            WFL::WriteMessage(number, repeated_message_value->Get(i), output);
          }
        }
        break;
    }
    return;
  }
  if (is_cleared) return;
  switch (CppTypeOf(type)) {
    case WFL::CPPTYPE_STRING:
      WFL::WriteString(number, *string_value, output);
      return;
    case WFL::CPPTYPE_MESSAGE:
      if (type == WFL::TYPE_GROUP) {
        WFL::WriteGroup(number, *message_value, output);
      } else {
        WFL::WriteMessage(number, *message_value, output);
      }
      return;
    default:
      break;
  }
  WFL::WriteTag(number, WireTypeOf(type), output);
  switch (CppTypeOf(type)) {
    case WFL::CPPTYPE_INT32:
      WriteBareValue(type, int32_value, output);
      break;
    case WFL::CPPTYPE_INT64:
      WriteBareValue(type, int64_value, output);
      break;
    case WFL::CPPTYPE_UINT32:
      WriteBareValue(type, uint32_value, output);
      break;
    case WFL::CPPTYPE_UINT64:
      WriteBareValue(type, uint64_value, output);
      break;
    case WFL::CPPTYPE_FLOAT:
      WriteBareValue(type, float_value, output);
      break;
    case WFL::CPPTYPE_DOUBLE:
      WriteBareValue(type, double_value, output);
      break;
    case WFL::CPPTYPE_BOOL:
      WriteBareValue(type, bool_value, output);
      break;
    case WFL::CPPTYPE_ENUM:
      WriteBareValue(type, enum_value, output);
      break;
    default:
      break;
  }
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
