/*
 * Reads and writes message fields through descriptors, by adding byte offsets from a per-type
 * schema to the message's address. A caller passes a message and a field descriptor; a typical
 * accessor checks that they fit, sends extensions to the message's ExtensionSet and treats other
 * fields as raw storage of the field's C++ type. Presence is kept in has-bits, in a oneof's case
 * word or, without has-bits, in the value itself, so writes must keep value and presence in step.
 * Ownership follows the message's arena: a heap message deletes what it drops, an arena message
 * leaves it to the arena. The end builds the reflection objects for generated files and deletes
 * them at shutdown.
 */
#include "messageruntime/generated_message_reflection.h"

#include <algorithm>
#include <string>

#include "messageruntime/extension_set.h"
#include "messageruntime/generated_message_util.h"
#include "messageruntime/map_field.h"
#include "messageruntime/repeated_field_accessor.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/unknown_field_set.h"
#include "morrin/protobuf/descriptor.pb.h"

#define REFLECTION_LOG(LEVEL) MORRIN_LOG_AT(LEVEL, "protobuf/generated_message_reflection")

namespace morrin {
namespace protobuf {

Reflection::~Reflection() = default;

namespace internal {
namespace {

using CppType = FieldDescriptor::CppType;

// ReportTypeError indexes this table with the numeric value of a CppType, so the order must follow
// that enum, with slot 0 for the invalid value. A C++ type added to the enum needs its name at the
// matching position, or the error text names the wrong type or reads past the end.
const char* const kCppTypeNames[] = {
    "INVALID_CPPTYPE", "CPPTYPE_INT32",  "CPPTYPE_INT64",   "CPPTYPE_UINT32",
    "CPPTYPE_UINT64",  "CPPTYPE_DOUBLE", "CPPTYPE_FLOAT",   "CPPTYPE_BOOL",
    "CPPTYPE_ENUM",    "CPPTYPE_STRING", "CPPTYPE_MESSAGE",
};

// The checks that call this have no return of their own after it, so an accessor whose check fails
// relies on FATAL logging not coming back. Were it to return, the accessor would go on to apply an
// offset that belongs to another field or type.
void ReportUsageError(const Descriptor* descriptor, const FieldDescriptor* field,
                      const char* method, const std::string& problem) {
  REFLECTION_LOG(FATAL) << "Protocol Buffer reflection usage error:\n"
                           "  Method      : morrin::protobuf::Reflection::"
                        << method << "\n  Message type: " << descriptor->full_name()
                        << "\n  Field       : " << field->full_name()
                        << "\n  Problem     : " << problem;
}

// Takes the type the called method works with and reads the other one from the field. Calling
// GetInt32 on an int64 field, for example, reports CPPTYPE_INT32 as expected and CPPTYPE_INT64 as
// the field type.
void ReportTypeError(const Descriptor* descriptor, const FieldDescriptor* field, const char* method,
                     CppType expected) {
  ReportUsageError(descriptor, field, method,
                   std::string("Field is not the right type for this message:\n"
                               "    Expected  : ") +
                       kCppTypeNames[expected] +
                       "\n    Field type: " + kCppTypeNames[field->cpp_type()]);
}

// Prints the full name of the field's enum type next to the full name of the value passed in,
// because two enums may well have values of the same short name or number.
void ReportEnumError(const Descriptor* descriptor, const FieldDescriptor* field, const char* method,
                     const EnumValueDescriptor* value) {
  ReportUsageError(descriptor, field, method,
                   "Enum value did not match field type:\n    Expected  : " +
                       field->enum_type()->full_name() + "\n    Actual    : " + value->full_name());
}

}  // namespace

// These macros use descriptor_ and a variable called field from the scope they stand in, so a
// method needs a parameter of that name. They expand to a bare if: as the unbraced body of an
// outer if, a check would capture that if's else.
#define USAGE_CHECK(CONDITION, METHOD, PROBLEM) \
  if (!(CONDITION)) ReportUsageError(descriptor_, field, #METHOD, PROBLEM)
// Extensions pass this test too, since their containing type is the message they extend. The
// comparison is by pointer, so a descriptor of the same name from another pool is refused.
#define USAGE_CHECK_MESSAGE_TYPE(METHOD) \
  USAGE_CHECK(field->containing_type() == descriptor_, METHOD, "Field does not match message type.")
// Required and optional fields both count as singular here, as the test excludes nothing but the
// repeated label.
#define USAGE_CHECK_SINGULAR(METHOD)                                     \
  USAGE_CHECK(field->label() != FieldDescriptor::LABEL_REPEATED, METHOD, \
              "Field is repeated; the method requires a singular field.")
#define USAGE_CHECK_REPEATED(METHOD)                                     \
  USAGE_CHECK(field->label() == FieldDescriptor::LABEL_REPEATED, METHOD, \
              "Field is singular; the method requires a repeated field.")
// The argument is pasted onto CPPTYPE_, so INT32 tests for CPPTYPE_INT32. Enum fields have a C++
// type of their own: GetInt32 on an enum field fails here although both are stored as int32_t.
#define USAGE_CHECK_TYPE(METHOD, CPPTYPE)                      \
  if (field->cpp_type() != FieldDescriptor::CPPTYPE_##CPPTYPE) \
  ReportTypeError(descriptor_, field, #METHOD, FieldDescriptor::CPPTYPE_##CPPTYPE)
// Compares the descriptors' addresses, so the value must come from the very enum type the field
// was declared with. Expects a variable called value in the calling method.
#define USAGE_CHECK_ENUM_VALUE(METHOD) \
  if (value->type() != field->enum_type()) ReportEnumError(descriptor_, field, #METHOD, value)
// The message type is tested first, so a field of another message is reported as such and not as a
// wrong label or type. LABEL is SINGULAR or REPEATED and is pasted into the name of the macro to
// run.
#define USAGE_CHECK_ALL(METHOD, LABEL, CPPTYPE) \
  USAGE_CHECK_MESSAGE_TYPE(METHOD);             \
  USAGE_CHECK_##LABEL(METHOD);                  \
  USAGE_CHECK_TYPE(METHOD, CPPTYPE)

namespace {

// Nothing verifies that the bytes at the offset hold a To. The caller must name the type the field
// was laid out with, for instance int32_t for an enum or RepeatedPtrField<Message> for repeated
// messages.
template <typename To>
To* At(void* base, uint32_t offset) {
  return reinterpret_cast<To*>(static_cast<char*>(base) + offset);
}
template <typename To>
const To* At(const void* base, uint32_t offset) {
  return reinterpret_cast<const To*>(static_cast<const char*>(base) + offset);
}

// A map field's descriptor looks like a repeated message field, but its storage is a MapFieldBase
// and not a plain container. Code about to read the raw storage of a repeated message field has to
// ask this first, or it would treat the map object as a RepeatedPtrField.
bool IsMapFieldInApi(const FieldDescriptor* field) { return field->is_map(); }

// The heap capacity behind a string; 0 when the text sits inside the string object.
size_t StringSpaceUsedExcludingSelfLong(const std::string& value) {
  const char* data = value.data();
  const char* self = reinterpret_cast<const char*>(&value);
  // A short string may keep its characters inside the object itself, whose size callers add
  // separately. For text on the heap the added 1 is the terminator: a capacity of 30 counts as 31
  // bytes.
  bool inline_text = data >= self && data < self + sizeof(std::string);
  return inline_text ? 0 : value.capacity() + 1;
}

// Every message-typed repeated container is handled as one of messages.
using MessageContainer = RepeatedPtrField<Message>;
using StringContainer = RepeatedPtrField<std::string>;

}  // namespace

// A null pool falls back to the generated pool, which later serves extension lookups. The last
// field index covers the whole field list; for a message with no fields it is -1, so loops running
// up to and including it do nothing.
GeneratedMessageReflection::GeneratedMessageReflection(const Descriptor* descriptor,
                                                       const ReflectionSchema& schema,
                                                       const DescriptorPool* pool,
                                                       MessageFactory* factory)
    : descriptor_(descriptor),
      schema_(schema),
      descriptor_pool_(pool != nullptr ? pool : DescriptorPool::generated_pool()),
      message_factory_(factory),
      last_non_weak_field_index_(descriptor->field_count() - 1) {}

GeneratedMessageReflection::~GeneratedMessageReflection() = default;

// ----- locating ------------------------------------------------------------------------------

template <typename T>
const T& GeneratedMessageReflection::GetRaw(const Message& message,
                                            const FieldDescriptor* field) const {
  // The members of a oneof share storage, so when another member is set the bytes belong to that
  // one. Reading them as this field's type would turn, say, an integer into a pointer; the default
  // instance supplies the value instead.
  if (field->containing_oneof() != nullptr && !HasOneofField(message, field)) {
    return DefaultRaw<T>(field);
  }
  return *At<T>(&message, schema_.GetFieldOffset(field));
}

// Unlike GetRaw, this does not look at the oneof case and returns the shared storage whichever
// member is set. Callers must first make the field the current member, or overwrite the storage
// without trusting what it holds.
template <typename T>
T* GeneratedMessageReflection::MutableRaw(Message* message, const FieldDescriptor* field) const {
  return At<T>(message, schema_.GetFieldOffset(field));
}

template <typename T>
const T& GeneratedMessageReflection::DefaultRaw(const FieldDescriptor* field) const {
  // Indexes the offsets by the field's position instead of going through GetFieldOffset, so a
  // oneof member gets its own default in the default instance and not the storage shared with its
  // siblings. The result also serves as identity: a string handle equal to the default's pointer
  // owns nothing.
  return *At<T>(schema_.default_instance, schema_.offsets[field->index()]);
}

// Meaningful only for a schema with has-bits, so callers test HasHasbits() before they use the
// pointer; the offset is applied here without a check.
const uint32_t* GeneratedMessageReflection::GetHasBits(const Message& message) const {
  return At<uint32_t>(&message, static_cast<uint32_t>(schema_.has_bits_offset));
}
uint32_t* GeneratedMessageReflection::MutableHasBits(Message* message) const {
  return At<uint32_t>(message, static_cast<uint32_t>(schema_.has_bits_offset));
}
// The word holds the field number of the member that is set, or 0 when none is. Field numbers
// start at 1, so the two cannot be confused.
uint32_t GeneratedMessageReflection::GetOneofCase(const Message& message,
                                                  const OneofDescriptor* oneof) const {
  return *At<uint32_t>(&message, schema_.GetOneofCaseOffset(oneof));
}
uint32_t* GeneratedMessageReflection::MutableOneofCase(Message* message,
                                                       const OneofDescriptor* oneof) const {
  return At<uint32_t>(message, schema_.GetOneofCaseOffset(oneof));
}
const ExtensionSet& GeneratedMessageReflection::GetExtensionSet(const Message& message) const {
  return *At<ExtensionSet>(&message, static_cast<uint32_t>(schema_.extensions_offset));
}
ExtensionSet* GeneratedMessageReflection::MutableExtensionSet(Message* message) const {
  return At<ExtensionSet>(message, static_cast<uint32_t>(schema_.extensions_offset));
}
const InternalMetadataWithArena& GeneratedMessageReflection::GetInternalMetadata(
    const Message& message) const {
  return *At<InternalMetadataWithArena>(&message, static_cast<uint32_t>(schema_.metadata_offset));
}
InternalMetadataWithArena* GeneratedMessageReflection::MutableInternalMetadata(
    Message* message) const {
  return At<InternalMetadataWithArena>(message, static_cast<uint32_t>(schema_.metadata_offset));
}
// A null result means the message lives on the heap. The methods below take that as the sign that
// they must delete replaced strings and sub-messages themselves.
Arena* GeneratedMessageReflection::GetArena(const Message& message) const {
  return GetInternalMetadata(message).arena();
}

// ----- presence ------------------------------------------------------------------------------

bool GeneratedMessageReflection::HasBit(const Message& message,
                                        const FieldDescriptor* field) const {
  if (schema_.HasHasbits()) {
    uint32_t index = schema_.HasBitIndex(field);
    // The bits are packed 32 to a word. A field with bit index 37 is found in word 37 / 32 = 1 at
    // bit 37 % 32 = 5, which is the mask 0x20.
    return (GetHasBits(message)[index / 32] & (1u << (index % 32))) != 0;
  }
  // Without has-bits a field is present when it differs from zero.
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // In the default instance the pointer slots serve as each field's default sub-message, as
      // DefaultRaw reads them, so a pointer there says nothing about presence and the instance is
      // ruled out first.
      return !IsDefaultInstance(message) && GetRaw<const Message*>(message, field) != nullptr;
    case FieldDescriptor::CPPTYPE_STRING:
      return !GetRaw<ArenaStringPtr>(message, field).Get().empty();
    case FieldDescriptor::CPPTYPE_BOOL:
      return GetRaw<bool>(message, field);
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_ENUM:
      return GetRaw<int32_t>(message, field) != 0;
    case FieldDescriptor::CPPTYPE_INT64:
      return GetRaw<int64_t>(message, field) != 0;
    case FieldDescriptor::CPPTYPE_UINT32:
      return GetRaw<uint32_t>(message, field) != 0;
    case FieldDescriptor::CPPTYPE_UINT64:
      return GetRaw<uint64_t>(message, field) != 0;
    case FieldDescriptor::CPPTYPE_FLOAT:
      // Compared as a number and not by its bits: negative zero equals 0 and counts as absent,
      // while a NaN differs from 0 and counts as present.
      return GetRaw<float>(message, field) != 0;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return GetRaw<double>(message, field) != 0;
  }
  REFLECTION_LOG(FATAL) << "Reached impossible case in HasBit().";
  return false;
}

void GeneratedMessageReflection::SetBit(Message* message, const FieldDescriptor* field) const {
  // Without has-bits there is nothing to record, as HasBit derives presence from the value.
  // Setting an int32 field of such a message to 0 therefore leaves it absent.
  if (!schema_.HasHasbits()) return;
  uint32_t index = schema_.HasBitIndex(field);
  MutableHasBits(message)[index / 32] |= 1u << (index % 32);
}

void GeneratedMessageReflection::ClearBit(Message* message, const FieldDescriptor* field) const {
  if (!schema_.HasHasbits()) return;
  uint32_t index = schema_.HasBitIndex(field);
  MutableHasBits(message)[index / 32] &= ~(1u << (index % 32));
}

void GeneratedMessageReflection::SwapBit(Message* message1, Message* message2,
                                         const FieldDescriptor* field) const {
  if (!schema_.HasHasbits()) return;
  // Both bits are read before either is written; otherwise the second message would be given back
  // its own bit. This moves presence alone, and the caller swaps the values with SwapField.
  bool had1 = HasBit(*message1, field);
  bool had2 = HasBit(*message2, field);
  if (had2)
    SetBit(message1, field);
  else
    ClearBit(message1, field);
  if (had1)
    SetBit(message2, field);
  else
    ClearBit(message2, field);
}

bool GeneratedMessageReflection::HasOneofField(const Message& message,
                                               const FieldDescriptor* field) const {
  return GetOneofCase(message, field->containing_oneof()) == static_cast<uint32_t>(field->number());
}

void GeneratedMessageReflection::SetOneofCase(Message* message,
                                              const FieldDescriptor* field) const {
  *MutableOneofCase(message, field->containing_oneof()) = static_cast<uint32_t>(field->number());
}

void GeneratedMessageReflection::ClearOneofField(Message* message,
                                                 const FieldDescriptor* field) const {
  // A member that is not the current one is left alone, so clearing field 4 of a oneof that holds
  // field 3 keeps field 3's value.
  if (HasOneofField(*message, field)) ClearOneof(message, field->containing_oneof());
}

// Finds how many words Swap has to exchange. Entries of ~0u mark fields without a has-bit and are
// skipped, since they would otherwise win as the highest index. With 31 as the highest index the
// result is 1, with 32 it is 2, and with no indexed field it is 0.
int GeneratedMessageReflection::HasBitWordCount() const {
  uint32_t highest = 0;
  bool any = false;
  for (int i = 0; i < descriptor_->field_count(); ++i) {
    uint32_t index = schema_.has_bit_indices[i];
    if (index == ~0u) continue;
    highest = std::max(highest, index);
    any = true;
  }
  return any ? static_cast<int>(highest / 32 + 1) : 0;
}

bool GeneratedMessageReflection::HasField(const Message& message,
                                          const FieldDescriptor* field) const {
  USAGE_CHECK_MESSAGE_TYPE(HasField);
  USAGE_CHECK_SINGULAR(HasField);
  // Extensions come first because they have no slot in the message's own offset table; has-bits
  // and oneof cases describe declared fields only.
  if (field->is_extension()) return GetExtensionSet(message).Has(field->number());
  if (field->containing_oneof() != nullptr) return HasOneofField(message, field);
  return HasBit(message, field);
}

bool GeneratedMessageReflection::HasOneof(const Message& message,
                                          const OneofDescriptor* oneof) const {
  return GetOneofCase(message, oneof) != 0;
}

const FieldDescriptor* GeneratedMessageReflection::GetOneofFieldDescriptor(
    const Message& message, const OneofDescriptor* oneof) const {
  uint32_t number = GetOneofCase(message, oneof);
  if (number == 0) return nullptr;
  return descriptor_->FindFieldByNumber(static_cast<int>(number));
}

// Releases what the current member owns and then sets the case word to 0. The bytes of the shared
// storage stay as they were, so whoever sets the next member has to overwrite or reset them before
// reading, as MutableMessage and SetString do.
void GeneratedMessageReflection::ClearOneof(Message* message, const OneofDescriptor* oneof) const {
  uint32_t number = GetOneofCase(*message, oneof);
  if (number == 0) return;
  const FieldDescriptor* field = descriptor_->FindFieldByNumber(static_cast<int>(number));
  // On an arena the string or sub-message is reclaimed with the arena and must not be deleted one
  // by one. On the heap this is the last point at which the member's type is still known from the
  // case word.
  if (GetArena(*message) == nullptr) {
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING: {
        ArenaStringPtr* handle = MutableRaw<ArenaStringPtr>(message, field);
        const std::string* default_string = DefaultRaw<ArenaStringPtr>(field).ptr_;
        // An unset string handle points at the default string, which is shared with the default
        // instance. Deleting it would break the other messages of this type that still point at
        // it.
        if (handle->ptr_ != default_string) delete handle->ptr_;
        break;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        delete *MutableRaw<Message*>(message, field);
        break;
      default:
        break;
    }
  }
  *MutableOneofCase(message, oneof) = 0;
}

// ----- clearing and listing ------------------------------------------------------------------

int GeneratedMessageReflection::FieldSize(const Message& message,
                                          const FieldDescriptor* field) const {
  USAGE_CHECK_MESSAGE_TYPE(FieldSize);
  USAGE_CHECK_REPEATED(FieldSize);
  if (field->is_extension()) return GetExtensionSet(message).ExtensionSize(field->number());
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    // Enums share the int32 branch, here and in the switches below, because their values are
    // stored as int32_t.
    case FieldDescriptor::CPPTYPE_ENUM:
      return GetRaw<RepeatedField<int32_t>>(message, field).size();
    case FieldDescriptor::CPPTYPE_INT64:
      return GetRaw<RepeatedField<int64_t>>(message, field).size();
    case FieldDescriptor::CPPTYPE_UINT32:
      return GetRaw<RepeatedField<uint32_t>>(message, field).size();
    case FieldDescriptor::CPPTYPE_UINT64:
      return GetRaw<RepeatedField<uint64_t>>(message, field).size();
    case FieldDescriptor::CPPTYPE_FLOAT:
      return GetRaw<RepeatedField<float>>(message, field).size();
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return GetRaw<RepeatedField<double>>(message, field).size();
    case FieldDescriptor::CPPTYPE_BOOL:
      return GetRaw<RepeatedField<bool>>(message, field).size();
    case FieldDescriptor::CPPTYPE_STRING:
      return GetRaw<StringContainer>(message, field).size();
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // For a map this counts the entries of the repeated view, which may differ from MapSize. Two
      // entries with the same key added through AddMessage count as 2 here, while a typed map
      // built from them keeps one value per key.
      if (IsMapFieldInApi(field)) {
        return GetRaw<MapFieldBase>(message, field).GetRepeatedField().size();
      }
      return GetRaw<MessageContainer>(message, field).size();
  }
  REFLECTION_LOG(FATAL) << "Can't get here.";
  return 0;
}

void GeneratedMessageReflection::ClearField(Message* message, const FieldDescriptor* field) const {
  USAGE_CHECK_MESSAGE_TYPE(ClearField);
  // Extensions are handed over before the label is examined, as the raw containers below exist for
  // declared fields alone.
  if (field->is_extension()) {
    MutableExtensionSet(message)->ClearExtension(field->number());
    return;
  }
  if (field->is_repeated()) {
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
      case FieldDescriptor::CPPTYPE_ENUM:
        MutableRaw<RepeatedField<int32_t>>(message, field)->Clear();
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        MutableRaw<RepeatedField<int64_t>>(message, field)->Clear();
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        MutableRaw<RepeatedField<uint32_t>>(message, field)->Clear();
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        MutableRaw<RepeatedField<uint64_t>>(message, field)->Clear();
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        MutableRaw<RepeatedField<float>>(message, field)->Clear();
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        MutableRaw<RepeatedField<double>>(message, field)->Clear();
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        MutableRaw<RepeatedField<bool>>(message, field)->Clear();
        break;
      case FieldDescriptor::CPPTYPE_STRING:
        MutableRaw<StringContainer>(message, field)->Clear();
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        if (IsMapFieldInApi(field)) {
          // Going through MapFieldBase tells the map that its repeated view has been changed, so
          // that the typed map follows at its next access.
          MutableRaw<MapFieldBase>(message, field)->MutableRepeatedField()->Clear();
        } else {
          MutableRaw<MessageContainer>(message, field)->Clear();
        }
        break;
    }
    return;
  }
  if (field->containing_oneof() != nullptr) {
    ClearOneofField(message, field);
    return;
  }
  // An absent field already has its default value, so nothing is written. This must run before
  // ClearBit, which would erase the answer.
  if (!HasBit(*message, field)) return;
  ClearBit(message, field);
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      *MutableRaw<int32_t>(message, field) = field->default_value_int32();
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      *MutableRaw<int64_t>(message, field) = field->default_value_int64();
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      *MutableRaw<uint32_t>(message, field) = field->default_value_uint32();
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      *MutableRaw<uint64_t>(message, field) = field->default_value_uint64();
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      *MutableRaw<float>(message, field) = field->default_value_float();
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      *MutableRaw<double>(message, field) = field->default_value_double();
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      *MutableRaw<bool>(message, field) = field->default_value_bool();
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      *MutableRaw<int32_t>(message, field) = field->default_value_enum()->number();
      break;
    case FieldDescriptor::CPPTYPE_STRING: {
      ArenaStringPtr* handle = MutableRaw<ArenaStringPtr>(message, field);
      // The handle goes back to the shared default string and does not keep an emptied string of
      // its own, because a default need not be empty. The owned string is deleted only on the
      // heap, and only when the handle is not already at the default.
      std::string* default_string = DefaultRaw<ArenaStringPtr>(field).ptr_;
      if (GetArena(*message) == nullptr && handle->ptr_ != default_string) delete handle->ptr_;
      handle->ptr_ = default_string;
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      Message** slot = MutableRaw<Message*>(message, field);
      // With has-bits the cleared bit is enough to mark absence, so the sub-message is emptied and
      // kept for reuse by the next MutableMessage. Without them a non-null pointer is itself the
      // sign of presence, so the pointer has to go.
      if (schema_.HasHasbits()) {
        if (*slot != nullptr) (*slot)->Clear();
      } else {
        if (GetArena(*message) == nullptr) delete *slot;
        *slot = nullptr;
      }
      break;
    }
  }
}

void GeneratedMessageReflection::ListFields(const Message& message,
                                            std::vector<const FieldDescriptor*>* output) const {
  output->clear();
  // The default instance has no field set. Stopping here also avoids reading its has-bits or its
  // default sub-message pointers as if they described real content.
  if (IsDefaultInstance(message)) return;
  output->reserve(static_cast<size_t>(descriptor_->field_count()));
  const uint32_t* has_bits = schema_.HasHasbits() ? GetHasBits(message) : nullptr;
  for (int i = 0; i <= last_non_weak_field_index_; ++i) {
    const FieldDescriptor* field = descriptor_->field(i);
    if (field->is_repeated()) {
      // Repeated fields have no presence of their own and are listed once they hold an element, so
      // an empty repeated field never appears in the output.
      if (FieldSize(message, field) > 0) output->push_back(field);
    } else if (field->containing_oneof() != nullptr) {
      if (HasOneofField(message, field)) output->push_back(field);
    } else if (has_bits != nullptr) {
      // The has-bits pointer was fetched once before the loop, so the test is done in place
      // instead of through HasBit. The index table runs parallel to the declaration order, hence
      // the plain i.
      uint32_t index = schema_.has_bit_indices[i];
      if ((has_bits[index / 32] & (1u << (index % 32))) != 0) output->push_back(field);
    } else if (HasBit(message, field)) {
      output->push_back(field);
    }
  }
  if (schema_.HasExtensionSet()) {
    GetExtensionSet(message).AppendToList(descriptor_, descriptor_pool_, output);
  }
  // Fields were gathered in declaration order and extensions appended after them, yet callers get
  // them by field number. Fields declared with numbers 5 and 2 plus an extension numbered 3 come
  // out as 2, 3, 5.
  std::sort(output->begin(), output->end(), [](const FieldDescriptor* a, const FieldDescriptor* b) {
    return a->number() < b->number();
  });
}

// ----- space and unknown fields --------------------------------------------------------------

size_t GeneratedMessageReflection::SpaceUsedLong(const Message& message) const {
  // The object size already contains the inline part of the fields, which is why numbers add
  // nothing below and containers add only what lies outside themselves.
  size_t total = static_cast<size_t>(schema_.object_size);
  total += GetUnknownFields(message).SpaceUsedExcludingSelfLong();
  if (schema_.HasExtensionSet()) total += GetExtensionSet(message).SpaceUsedExcludingSelfLong();
  for (int i = 0; i <= last_non_weak_field_index_; ++i) {
    const FieldDescriptor* field = descriptor_->field(i);
    if (field->is_repeated()) {
      switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
        case FieldDescriptor::CPPTYPE_ENUM:
          total += GetRaw<RepeatedField<int32_t>>(message, field).SpaceUsedExcludingSelfLong();
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          total += GetRaw<RepeatedField<int64_t>>(message, field).SpaceUsedExcludingSelfLong();
          break;
        case FieldDescriptor::CPPTYPE_UINT32:
          total += GetRaw<RepeatedField<uint32_t>>(message, field).SpaceUsedExcludingSelfLong();
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          total += GetRaw<RepeatedField<uint64_t>>(message, field).SpaceUsedExcludingSelfLong();
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          total += GetRaw<RepeatedField<float>>(message, field).SpaceUsedExcludingSelfLong();
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          total += GetRaw<RepeatedField<double>>(message, field).SpaceUsedExcludingSelfLong();
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          total += GetRaw<RepeatedField<bool>>(message, field).SpaceUsedExcludingSelfLong();
          break;
        case FieldDescriptor::CPPTYPE_STRING: {
          const StringContainer& strings = GetRaw<StringContainer>(message, field);
          total += strings.SpaceUsedExcludingSelfLong();
          for (int j = 0; j < strings.size(); ++j) {
            // Counts the string object and, on top of it, its characters when they lie on the
            // heap.
            total += sizeof(std::string) + StringSpaceUsedExcludingSelfLong(strings.Get(j));
          }
          break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
          if (IsMapFieldInApi(field)) {
            total += GetRaw<MapFieldBase>(message, field).SpaceUsedExcludingSelfLong();
          } else {
            const MessageContainer& messages = GetRaw<MessageContainer>(message, field);
            total += messages.SpaceUsedExcludingSelfLong();
            for (int j = 0; j < messages.size(); ++j) total += messages.Get(j).SpaceUsedLong();
          }
          break;
      }
      continue;
    }
    // A member that is not current has no memory of its own. Without this test each member of the
    // oneof would go on to the size computation.
    if (field->containing_oneof() != nullptr && !HasOneofField(message, field)) continue;
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING: {
        const ArenaStringPtr& handle = GetRaw<ArenaStringPtr>(message, field);
        // A handle still at the default points at a string shared with the other messages of the
        // type, so its size is not charged to this one.
        if (handle.ptr_ != DefaultRaw<ArenaStringPtr>(field).ptr_) {
          total += sizeof(std::string) + StringSpaceUsedExcludingSelfLong(handle.Get());
        }
        break;
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // The sub-message pointers of the default instance lead to other default instances, which
        // it does not own and which are therefore left out of its size.
        if (!IsDefaultInstance(message)) {
          const Message* sub = GetRaw<const Message*>(message, field);
          if (sub != nullptr) total += sub->SpaceUsedLong();
        }
        break;
      default:
        break;
    }
  }
  return total;
}

const UnknownFieldSet& GeneratedMessageReflection::GetUnknownFields(const Message& message) const {
  // Unknown fields of proto3 messages are dropped while the switch that keeps them is off.
  if (descriptor_->file()->syntax() == FileDescriptor::SYNTAX_PROTO3) {
    // The answer is the shared empty set whatever the message's metadata holds. Callers such as
    // SpaceUsedLong thus see no unknown fields on a proto3 message.
    return *UnknownFieldSet::default_instance();
  }
  return GetInternalMetadata(message).unknown_fields();
}

UnknownFieldSet* GeneratedMessageReflection::MutableUnknownFields(Message* message) const {
  return MutableInternalMetadata(message)->mutable_unknown_fields();
}

// ----- singular fields -----------------------------------------------------------------------

template <typename T>
void GeneratedMessageReflection::SetField(Message* message, const FieldDescriptor* field,
                                          const T& value) const {
  // The old member has to be released while the case word still names it. Writing the new value
  // first would overwrite the pointer of a string or sub-message, and ClearOneof would then delete
  // whatever those bytes spell.
  if (field->containing_oneof() != nullptr && !HasOneofField(*message, field)) {
    ClearOneof(message, field->containing_oneof());
  }
  *MutableRaw<T>(message, field) = value;
  // A oneof member records its presence in the case word and other fields in the has-bits. After
  // an int32 member numbered 3 is set, the case word reads 3.
  if (field->containing_oneof() != nullptr) {
    SetOneofCase(message, field);
  } else {
    SetBit(message, field);
  }
}

// Defines get, set and their repeated forms plus add for one scalar type. TYPE is the stored type,
// PASSTYPE the one in the signatures, CPPTYPE the name the check is built from and DEFNAME the
// suffix of the descriptor's default-value getter. The index of the repeated forms is passed on
// unchecked by this macro. Extensions need the declared field type as well, since int32 and
// sint32, for instance, share a C++ type but not an encoding.
#define DEFINE_PRIMITIVE_ACCESSORS(TYPENAME, TYPE, PASSTYPE, CPPTYPE, DEFNAME)                   \
  PASSTYPE GeneratedMessageReflection::Get##TYPENAME(const Message& message,                     \
                                                     const FieldDescriptor* field) const {       \
    USAGE_CHECK_ALL(Get##TYPENAME, SINGULAR, CPPTYPE);                                           \
    if (field->is_extension()) {                                                                 \
      return GetExtensionSet(message).Get##TYPENAME(field->number(),                             \
                                                    field->default_value_##DEFNAME());           \
    }                                                                                            \
    return GetRaw<TYPE>(message, field);                                                         \
  }                                                                                              \
  void GeneratedMessageReflection::Set##TYPENAME(Message* message, const FieldDescriptor* field, \
                                                 PASSTYPE value) const {                         \
    USAGE_CHECK_ALL(Set##TYPENAME, SINGULAR, CPPTYPE);                                           \
    if (field->is_extension()) {                                                                 \
      MutableExtensionSet(message)->Set##TYPENAME(                                               \
          field->number(), static_cast<FieldType>(field->type()), value, field);                 \
      return;                                                                                    \
    }                                                                                            \
    SetField<TYPE>(message, field, value);                                                       \
  }                                                                                              \
  PASSTYPE GeneratedMessageReflection::GetRepeated##TYPENAME(                                    \
      const Message& message, const FieldDescriptor* field, int index) const {                   \
    USAGE_CHECK_ALL(GetRepeated##TYPENAME, REPEATED, CPPTYPE);                                   \
    if (field->is_extension()) {                                                                 \
      return GetExtensionSet(message).GetRepeated##TYPENAME(field->number(), index);             \
    }                                                                                            \
    return GetRaw<RepeatedField<TYPE>>(message, field).Get(index);                               \
  }                                                                                              \
  void GeneratedMessageReflection::SetRepeated##TYPENAME(                                        \
      Message* message, const FieldDescriptor* field, int index, PASSTYPE value) const {         \
    USAGE_CHECK_ALL(SetRepeated##TYPENAME, REPEATED, CPPTYPE);                                   \
    if (field->is_extension()) {                                                                 \
      MutableExtensionSet(message)->SetRepeated##TYPENAME(field->number(), index, value);        \
      return;                                                                                    \
    }                                                                                            \
    MutableRaw<RepeatedField<TYPE>>(message, field)->Set(index, value);                          \
  }                                                                                              \
  void GeneratedMessageReflection::Add##TYPENAME(Message* message, const FieldDescriptor* field, \
                                                 PASSTYPE value) const {                         \
    USAGE_CHECK_ALL(Add##TYPENAME, REPEATED, CPPTYPE);                                           \
    if (field->is_extension()) {                                                                 \
      MutableExtensionSet(message)->Add##TYPENAME(field->number(),                               \
                                                  static_cast<FieldType>(field->type()),         \
                                                  field->is_packed(), value, field);             \
      return;                                                                                    \
    }                                                                                            \
    MutableRaw<RepeatedField<TYPE>>(message, field)->Add(value);                                 \
  }

// Strings, enums and messages are written out by hand below: strings and messages bring ownership
// with them, and enums have to deal with numbers their type does not define.
DEFINE_PRIMITIVE_ACCESSORS(Int32, int32_t, int32_t, INT32, int32)
DEFINE_PRIMITIVE_ACCESSORS(Int64, int64_t, int64_t, INT64, int64)
DEFINE_PRIMITIVE_ACCESSORS(UInt32, uint32_t, uint32_t, UINT32, uint32)
DEFINE_PRIMITIVE_ACCESSORS(UInt64, uint64_t, uint64_t, UINT64, uint64)
DEFINE_PRIMITIVE_ACCESSORS(Float, float, float, FLOAT, float)
DEFINE_PRIMITIVE_ACCESSORS(Double, double, double, DOUBLE, double)
DEFINE_PRIMITIVE_ACCESSORS(Bool, bool, bool, BOOL, bool)
#undef DEFINE_PRIMITIVE_ACCESSORS

std::string GeneratedMessageReflection::GetString(const Message& message,
                                                  const FieldDescriptor* field) const {
  // The result is a copy, so it stays valid when the message changes, unlike the reference handed
  // out by GetStringReference.
  USAGE_CHECK_ALL(GetString, SINGULAR, STRING);
  if (field->is_extension()) {
    return GetExtensionSet(message).GetString(field->number(), field->default_value_string());
  }
  return GetRaw<ArenaStringPtr>(message, field).Get();
}

const std::string& GeneratedMessageReflection::GetStringReference(const Message& message,
                                                                  const FieldDescriptor* field,
                                                                  std::string*) const {
  // The reference points into the message or at the default, so the scratch argument stays unused.
  // It must not be kept past a change to the field or the end of the message.
  USAGE_CHECK_ALL(GetStringReference, SINGULAR, STRING);
  if (field->is_extension()) {
    return GetExtensionSet(message).GetString(field->number(), field->default_value_string());
  }
  return GetRaw<ArenaStringPtr>(message, field).Get();
}

void GeneratedMessageReflection::SetString(Message* message, const FieldDescriptor* field,
                                           const std::string& value) const {
  USAGE_CHECK_ALL(SetString, SINGULAR, STRING);
  if (field->is_extension()) {
    *MutableExtensionSet(message)->MutableString(
        field->number(), static_cast<FieldType>(field->type()), field) = value;
    return;
  }
  // Fetched up front because it is needed twice: to reset the handle after a switch of oneof
  // member, and for Set, which is given the default along with the new value.
  std::string* default_string = DefaultRaw<ArenaStringPtr>(field).ptr_;
  if (field->containing_oneof() != nullptr && !HasOneofField(*message, field)) {
    ClearOneof(message, field->containing_oneof());
    // ClearOneof leaves the previous member's bytes behind. If that was an integer, the handle
    // would now hold the integer as its pointer, so it is put at the default before Set makes use
    // of it.
    MutableRaw<ArenaStringPtr>(message, field)->UnsafeSetDefault(default_string);
  }
  if (field->containing_oneof() != nullptr) {
    SetOneofCase(message, field);
  } else {
    SetBit(message, field);
  }
  // The message's arena is passed along so that a newly made string gets the same owner as the
  // message. Presence was recorded just before, so setting an empty string on a field with a
  // has-bit still marks it as set.
  MutableRaw<ArenaStringPtr>(message, field)->Set(default_string, value, GetArena(*message));
}

int GeneratedMessageReflection::GetEnumValue(const Message& message,
                                             const FieldDescriptor* field) const {
  USAGE_CHECK_ALL(GetEnumValue, SINGULAR, ENUM);
  if (field->is_extension()) {
    return GetExtensionSet(message).GetEnum(field->number(), field->default_value_enum()->number());
  }
  return GetRaw<int32_t>(message, field);
}

const EnumValueDescriptor* GeneratedMessageReflection::GetEnum(const Message& message,
                                                               const FieldDescriptor* field) const {
  // Goes through GetEnumValue for its checks. A stored number that the enum does not define, as
  // proto3 allows, gets a descriptor made for it, so that the caller need not handle a null.
  return field->enum_type()->FindValueByNumberCreatingIfUnknown(GetEnumValue(message, field));
}

void GeneratedMessageReflection::SetEnum(Message* message, const FieldDescriptor* field,
                                         const EnumValueDescriptor* value) const {
  USAGE_CHECK_ENUM_VALUE(SetEnum);
  if (field->is_extension()) {
    MutableExtensionSet(message)->SetEnum(field->number(), static_cast<FieldType>(field->type()),
                                          value->number(), field);
    return;
  }
  SetField<int32_t>(message, field, value->number());
}

void GeneratedMessageReflection::SetEnumValue(Message* message, const FieldDescriptor* field,
                                              int value) const {
  USAGE_CHECK_ALL(SetEnumValue, SINGULAR, ENUM);
  // Proto3 enums are open and keep any number. For other syntaxes an undefined number is logged
  // and replaced by the field's default: with values 0 to 2 and default 0, setting 7 stores 0. The
  // field still ends up set.
  if (field->file()->syntax() != FileDescriptor::SYNTAX_PROTO3 &&
      field->enum_type()->FindValueByNumber(value) == nullptr) {
    REFLECTION_LOG(ERROR) << "SetEnumValue accepts only valid integer values: value " << value
                          << " unexpected for field " << field->full_name();
    value = field->default_value_enum()->number();
  }
  if (field->is_extension()) {
    MutableExtensionSet(message)->SetEnum(field->number(), static_cast<FieldType>(field->type()),
                                          value, field);
    return;
  }
  SetField<int32_t>(message, field, value);
}

// ----- sub-messages --------------------------------------------------------------------------

const Message& GeneratedMessageReflection::GetMessage(const Message& message,
                                                      const FieldDescriptor* field,
                                                      MessageFactory* factory) const {
  USAGE_CHECK_ALL(GetMessage, SINGULAR, MESSAGE);
  // The factory matters for extensions, whose class is found through it; for declared fields the
  // default instance already leads to the right class.
  if (factory == nullptr) factory = message_factory_;
  if (field->is_extension()) {
    return static_cast<const Message&>(GetExtensionSet(message).GetMessage(
        field->number(), *factory->GetPrototype(field->message_type())));
  }
  const Message* result = GetRaw<const Message*>(message, field);
  // A sub-message that was never created has a null slot. The default instance's pointer takes its
  // place, so the returned reference is valid even when the field is unset, and the message itself
  // is not changed.
  if (result == nullptr) result = DefaultRaw<const Message*>(field);
  return *result;
}

Message* GeneratedMessageReflection::MutableMessage(Message* message, const FieldDescriptor* field,
                                                    MessageFactory* factory) const {
  USAGE_CHECK_ALL(MutableMessage, SINGULAR, MESSAGE);
  if (factory == nullptr) factory = message_factory_;
  if (field->is_extension()) {
    return static_cast<Message*>(MutableExtensionSet(message)->MutableMessage(
        field->number(), static_cast<FieldType>(field->type()),
        *factory->GetPrototype(field->message_type()), field));
  }
  Message** slot = MutableRaw<Message*>(message, field);
  if (field->containing_oneof() != nullptr) {
    // When the oneof switches to this member, the storage still holds the bytes of the old one.
    // The slot is nulled so that the test below creates a sub-message and does not follow a stale
    // pointer. If the member is already current, its sub-message is returned with its content.
    if (!HasOneofField(*message, field)) {
      ClearOneof(message, field->containing_oneof());
      SetOneofCase(message, field);
      *slot = nullptr;
    }
  } else {
    // The field counts as set from here on, even if the caller never writes into the sub-message.
    SetBit(message, field);
  }
  // The default sub-message acts as the prototype, which gives the new one the class this field
  // expects. It is created on the parent's arena, so the two have the same lifetime.
  if (*slot == nullptr) {
    const Message* default_message = DefaultRaw<const Message*>(field);
    *slot = default_message->New(GetArena(*message));
  }
  return *slot;
}

// Stores the pointer as it is, without comparing arenas. The caller must see to it that
// sub_message lives on the same arena as the message, or on the heap if the message does;
// SetAllocatedMessage does that work for callers who cannot. Usage errors are reported under the
// name SetAllocatedMessage.
void GeneratedMessageReflection::UnsafeArenaSetAllocatedMessage(
    Message* message, Message* sub_message, const FieldDescriptor* field) const {
  USAGE_CHECK_ALL(SetAllocatedMessage, SINGULAR, MESSAGE);
  if (field->is_extension()) {
    MutableExtensionSet(message)->SetAllocatedMessage(
        field->number(), static_cast<FieldType>(field->type()), field, sub_message);
    return;
  }
  if (field->containing_oneof() != nullptr) {
    // The old member is released even if sub_message is null, so passing null empties the whole
    // oneof, whichever member was set.
    ClearOneof(message, field->containing_oneof());
    if (sub_message != nullptr) {
      *MutableRaw<Message*>(message, field) = sub_message;
      SetOneofCase(message, field);
    }
    return;
  }
  if (sub_message == nullptr) {
    ClearBit(message, field);
  } else {
    SetBit(message, field);
  }
  Message** slot = MutableRaw<Message*>(message, field);
  // A heap message owns the sub-message it is about to lose; deleting a null slot does nothing. On
  // an arena the old one stays until the arena goes.
  if (GetArena(*message) == nullptr) delete *slot;
  *slot = sub_message;
}

void GeneratedMessageReflection::SetAllocatedMessage(Message* message, Message* sub_message,
                                                     const FieldDescriptor* field) const {
  Arena* arena = GetArena(*message);
  // With the same owner on both sides, including both on the heap, the pointer can be stored
  // directly. Null carries no owner and simply clears the field.
  if (sub_message == nullptr || sub_message->GetArena() == arena) {
    UnsafeArenaSetAllocatedMessage(message, sub_message, field);
    return;
  }
  // The arenas differ and the sub-message has none, so the message's arena cannot be null here. It
  // is made the owner of the heap object, which is then stored without a copy.
  if (sub_message->GetArena() == nullptr) {
    arena->Own(sub_message);
    UnsafeArenaSetAllocatedMessage(message, sub_message, field);
    return;
  }
  // The sub-message belongs to a different arena and may die before this message, so its content
  // is copied. The caller's object stays where it was, and later changes to it do not show in the
  // message.
  MutableMessage(message, field)->CopyFrom(*sub_message);
}

// Detaches the sub-message and returns the very pointer that was stored. If the message is on an
// arena, the result still belongs to that arena and must not be deleted; ReleaseMessage turns it
// into an object the caller can own.
Message* GeneratedMessageReflection::UnsafeArenaReleaseMessage(Message* message,
                                                               const FieldDescriptor* field,
                                                               MessageFactory* factory) const {
  USAGE_CHECK_ALL(ReleaseMessage, SINGULAR, MESSAGE);
  if (factory == nullptr) factory = message_factory_;
  if (field->is_extension()) {
    return static_cast<Message*>(MutableExtensionSet(message)->ReleaseMessage(
        field->number(), *factory->GetPrototype(field->message_type())));
  }
  if (field->containing_oneof() == nullptr) {
    ClearBit(message, field);
  } else {
    // The storage belongs to another member, or to none, so there is nothing of this field to
    // release and the oneof stays as it is.
    if (!HasOneofField(*message, field)) return nullptr;
    *MutableOneofCase(message, field->containing_oneof()) = 0;
  }
  Message** slot = MutableRaw<Message*>(message, field);
  // The slot is nulled so that neither the message's destructor nor a later MutableMessage meets
  // the released object. The result is null if the sub-message was never created.
  Message* result = *slot;
  *slot = nullptr;
  return result;
}

Message* GeneratedMessageReflection::ReleaseMessage(Message* message, const FieldDescriptor* field,
                                                    MessageFactory* factory) const {
  Message* released = UnsafeArenaReleaseMessage(message, field, factory);
  if (released != nullptr && GetArena(*message) != nullptr) {
    // The caller owns the result: an arena-owned message is handed out as a heap copy.
    Message* copy = released->New();
    // Copying the whole content costs time in proportion to its size. The original stays on the
    // arena, detached from the message, until the arena is destroyed.
    copy->CopyFrom(*released);
    return copy;
  }
  return released;
}

// ----- repeated fields -----------------------------------------------------------------------

std::string GeneratedMessageReflection::GetRepeatedString(const Message& message,
                                                          const FieldDescriptor* field,
                                                          int index) const {
  USAGE_CHECK_ALL(GetRepeatedString, REPEATED, STRING);
  if (field->is_extension())
    return GetExtensionSet(message).GetRepeatedString(field->number(), index);
  return GetRaw<StringContainer>(message, field).Get(index);
}

const std::string& GeneratedMessageReflection::GetRepeatedStringReference(
    const Message& message, const FieldDescriptor* field, int index, std::string*) const {
  USAGE_CHECK_ALL(GetRepeatedStringReference, REPEATED, STRING);
  if (field->is_extension())
    return GetExtensionSet(message).GetRepeatedString(field->number(), index);
  return GetRaw<StringContainer>(message, field).Get(index);
}

void GeneratedMessageReflection::SetRepeatedString(Message* message, const FieldDescriptor* field,
                                                   int index, const std::string& value) const {
  USAGE_CHECK_ALL(SetRepeatedString, REPEATED, STRING);
  if (field->is_extension()) {
    *MutableExtensionSet(message)->MutableRepeatedString(field->number(), index) = value;
    return;
  }
  *MutableRaw<StringContainer>(message, field)->Mutable(index) = value;
}

void GeneratedMessageReflection::AddString(Message* message, const FieldDescriptor* field,
                                           const std::string& value) const {
  USAGE_CHECK_ALL(AddString, REPEATED, STRING);
  if (field->is_extension()) {
    *MutableExtensionSet(message)->AddString(field->number(), static_cast<FieldType>(field->type()),
                                             field) = value;
    return;
  }
  // A cleared string kept past the size is reused before a new one is made.
  *MutableRaw<StringContainer>(message, field)->Add() = value;
}

int GeneratedMessageReflection::GetRepeatedEnumValue(const Message& message,
                                                     const FieldDescriptor* field,
                                                     int index) const {
  USAGE_CHECK_ALL(GetRepeatedEnumValue, REPEATED, ENUM);
  if (field->is_extension())
    return GetExtensionSet(message).GetRepeatedEnum(field->number(), index);
  return GetRaw<RepeatedField<int32_t>>(message, field).Get(index);
}

const EnumValueDescriptor* GeneratedMessageReflection::GetRepeatedEnum(const Message& message,
                                                                       const FieldDescriptor* field,
                                                                       int index) const {
  return field->enum_type()->FindValueByNumberCreatingIfUnknown(
      GetRepeatedEnumValue(message, field, index));
}

void GeneratedMessageReflection::SetRepeatedEnum(Message* message, const FieldDescriptor* field,
                                                 int index,
                                                 const EnumValueDescriptor* value) const {
  USAGE_CHECK_ENUM_VALUE(SetRepeatedEnum);
  if (field->is_extension()) {
    MutableExtensionSet(message)->SetRepeatedEnum(field->number(), index, value->number());
    return;
  }
  MutableRaw<RepeatedField<int32_t>>(message, field)->Set(index, value->number());
}

void GeneratedMessageReflection::SetRepeatedEnumValue(Message* message,
                                                      const FieldDescriptor* field, int index,
                                                      int value) const {
  USAGE_CHECK_ALL(SetRepeatedEnum, REPEATED, ENUM);
  // Same rule as in SetEnumValue: outside proto3 an undefined number is logged and the field's
  // default number is written at the index, so the element count does not change.
  if (field->file()->syntax() != FileDescriptor::SYNTAX_PROTO3 &&
      field->enum_type()->FindValueByNumber(value) == nullptr) {
    REFLECTION_LOG(ERROR) << "SetRepeatedEnumValue accepts only valid integer values: "
                          << "value " << value << " unexpected for field " << field->full_name();
    value = field->default_value_enum()->number();
  }
  if (field->is_extension()) {
    MutableExtensionSet(message)->SetRepeatedEnum(field->number(), index, value);
    return;
  }
  MutableRaw<RepeatedField<int32_t>>(message, field)->Set(index, value);
}

void GeneratedMessageReflection::AddEnum(Message* message, const FieldDescriptor* field,
                                         const EnumValueDescriptor* value) const {
  USAGE_CHECK_ENUM_VALUE(AddEnum);
  if (field->is_extension()) {
    MutableExtensionSet(message)->AddEnum(field->number(), static_cast<FieldType>(field->type()),
                                          field->is_packed(), value->number(), field);
    return;
  }
  MutableRaw<RepeatedField<int32_t>>(message, field)->Add(value->number());
}

void GeneratedMessageReflection::AddEnumValue(Message* message, const FieldDescriptor* field,
                                              int value) const {
  USAGE_CHECK_ALL(AddEnum, REPEATED, ENUM);
  // An undefined number outside proto3 is not dropped: the default number is appended in its
  // place, so the field grows by one either way.
  if (field->file()->syntax() != FileDescriptor::SYNTAX_PROTO3 &&
      field->enum_type()->FindValueByNumber(value) == nullptr) {
    REFLECTION_LOG(ERROR) << "AddEnumValue accepts only valid integer values: value " << value
                          << " unexpected for field " << field->full_name();
    value = field->default_value_enum()->number();
  }
  if (field->is_extension()) {
    MutableExtensionSet(message)->AddEnum(field->number(), static_cast<FieldType>(field->type()),
                                          field->is_packed(), value, field);
    return;
  }
  MutableRaw<RepeatedField<int32_t>>(message, field)->Add(value);
}

const Message& GeneratedMessageReflection::GetRepeatedMessage(const Message& message,
                                                              const FieldDescriptor* field,
                                                              int index) const {
  USAGE_CHECK_ALL(GetRepeatedMessage, REPEATED, MESSAGE);
  if (field->is_extension()) {
    return static_cast<const Message&>(
        GetExtensionSet(message).GetRepeatedMessage(field->number(), index));
  }
  if (IsMapFieldInApi(field)) {
    // The index counts entries of the repeated view, which follows the order in which the map was
    // walked when the view was last built, and not the order of insertion.
    return GetRaw<MapFieldBase>(message, field).GetRepeatedField().Get(index);
  }
  return GetRaw<MessageContainer>(message, field).Get(index);
}

Message* GeneratedMessageReflection::MutableRepeatedMessage(Message* message,
                                                            const FieldDescriptor* field,
                                                            int index) const {
  USAGE_CHECK_ALL(MutableRepeatedMessage, REPEATED, MESSAGE);
  if (field->is_extension()) {
    return static_cast<Message*>(
        MutableExtensionSet(message)->MutableRepeatedMessage(field->number(), index));
  }
  if (IsMapFieldInApi(field)) {
    // Asking for the mutable view marks it as the side with the newer data. The typed map is
    // rebuilt from it at the next map access, so a key or value edited through this pointer
    // reaches the map then. A later change on the map side may in turn rewrite the entries, so the
    // pointer should not be kept across one.
    return MutableRaw<MapFieldBase>(message, field)->MutableRepeatedField()->Mutable(index);
  }
  return MutableRaw<MessageContainer>(message, field)->Mutable(index);
}

Message* GeneratedMessageReflection::AddMessage(Message* message, const FieldDescriptor* field,
                                                MessageFactory* factory) const {
  USAGE_CHECK_ALL(AddMessage, REPEATED, MESSAGE);
  if (factory == nullptr) factory = message_factory_;
  if (field->is_extension()) {
    return static_cast<Message*>(MutableExtensionSet(message)->AddMessage(
        field->number(), static_cast<FieldType>(field->type()),
        *factory->GetPrototype(field->message_type()), field));
  }
  MessageContainer* container =
      IsMapFieldInApi(field) ? MutableRaw<MapFieldBase>(message, field)->MutableRepeatedField()
                             : MutableRaw<MessageContainer>(message, field);
  const Message* prototype = nullptr;
  // With a cleared element in reserve the prototype stays null, since AddFromPrototype takes that
  // element and needs no model. Otherwise an existing element is preferred as the model, which
  // spares the factory lookup; the factory is asked when the field is empty.
  if (container->ClearedCount() == 0) {
    prototype =
        container->size() > 0 ? &container->Get(0) : factory->GetPrototype(field->message_type());
  }
  // A cleared element kept past the size is reused; else one is made from the prototype.
  return container->AddFromPrototype(prototype);
}

void GeneratedMessageReflection::AddAllocatedMessage(Message* message, const FieldDescriptor* field,
                                                     Message* new_entry) const {
  USAGE_CHECK_ALL(AddAllocatedMessage, REPEATED, MESSAGE);
  // The extension set gets the entry directly; the comparison of arenas below covers declared
  // fields only.
  if (field->is_extension()) {
    MutableExtensionSet(message)->AddAllocatedMessage(field, new_entry);
    return;
  }
  MessageContainer* container =
      IsMapFieldInApi(field) ? MutableRaw<MapFieldBase>(message, field)->MutableRepeatedField()
                             : MutableRaw<MessageContainer>(message, field);
  Arena* arena = container->GetArena();
  // Three cases follow. An entry with the same owner is stored as it is, and a heap entry is
  // passed to an arena container that takes it over. An entry on some other arena is copied, so
  // the caller's object is then not the one in the field and later changes to it have no effect
  // there.
  Arena* entry_arena = new_entry->GetArena();
  if (entry_arena == arena) {
    container->UnsafeArenaAddAllocated(new_entry);
  } else if (entry_arena == nullptr) {
    container->AddAllocated(new_entry);  // the container's arena takes ownership
  } else {
    // An element of another arena is copied onto the container's own.
    Message* copy = new_entry->New(arena);
    copy->MergeFrom(*new_entry);
    container->UnsafeArenaAddAllocated(copy);
  }
}

// Works for repeated fields of any C++ type, hence no type check. The size is not tested here, so
// the caller should make sure the field has an element.
void GeneratedMessageReflection::RemoveLast(Message* message, const FieldDescriptor* field) const {
  USAGE_CHECK_MESSAGE_TYPE(RemoveLast);
  USAGE_CHECK_REPEATED(RemoveLast);
  if (field->is_extension()) {
    MutableExtensionSet(message)->RemoveLast(field->number());
    return;
  }
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_ENUM:
      MutableRaw<RepeatedField<int32_t>>(message, field)->RemoveLast();
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      MutableRaw<RepeatedField<int64_t>>(message, field)->RemoveLast();
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      MutableRaw<RepeatedField<uint32_t>>(message, field)->RemoveLast();
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      MutableRaw<RepeatedField<uint64_t>>(message, field)->RemoveLast();
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      MutableRaw<RepeatedField<float>>(message, field)->RemoveLast();
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      MutableRaw<RepeatedField<double>>(message, field)->RemoveLast();
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      MutableRaw<RepeatedField<bool>>(message, field)->RemoveLast();
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      MutableRaw<StringContainer>(message, field)->RemoveLast();
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (IsMapFieldInApi(field)) {
        // The last entry of the repeated view is dropped, which need not be the key added last, as
        // a view built from a hash map follows the map's own order.
        MutableRaw<MapFieldBase>(message, field)->MutableRepeatedField()->RemoveLast();
      } else {
        MutableRaw<MessageContainer>(message, field)->RemoveLast();
      }
      break;
  }
}

Message* GeneratedMessageReflection::ReleaseLast(Message* message,
                                                 const FieldDescriptor* field) const {
  USAGE_CHECK_ALL(ReleaseLast, REPEATED, MESSAGE);
  if (field->is_extension()) {
    return static_cast<Message*>(MutableExtensionSet(message)->ReleaseLast(field->number()));
  }
  // The container hands out a heap copy when it lives on an arena.
  if (IsMapFieldInApi(field)) {
    return MutableRaw<MapFieldBase>(message, field)->MutableRepeatedField()->ReleaseLast();
  }
  return MutableRaw<MessageContainer>(message, field)->ReleaseLast();
}

// Exchanges two elements in place; the indices go to the container unchecked by this method.
// Neither presence nor size changes.
void GeneratedMessageReflection::SwapElements(Message* message, const FieldDescriptor* field,
                                              int index1, int index2) const {
  USAGE_CHECK_MESSAGE_TYPE(Swap);
  USAGE_CHECK_REPEATED(Swap);
  if (field->is_extension()) {
    MutableExtensionSet(message)->SwapElements(field->number(), index1, index2);
    return;
  }
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
    case FieldDescriptor::CPPTYPE_ENUM:
      MutableRaw<RepeatedField<int32_t>>(message, field)->SwapElements(index1, index2);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      MutableRaw<RepeatedField<int64_t>>(message, field)->SwapElements(index1, index2);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      MutableRaw<RepeatedField<uint32_t>>(message, field)->SwapElements(index1, index2);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      MutableRaw<RepeatedField<uint64_t>>(message, field)->SwapElements(index1, index2);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      MutableRaw<RepeatedField<float>>(message, field)->SwapElements(index1, index2);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      MutableRaw<RepeatedField<double>>(message, field)->SwapElements(index1, index2);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      MutableRaw<RepeatedField<bool>>(message, field)->SwapElements(index1, index2);
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      MutableRaw<StringContainer>(message, field)->SwapElements(index1, index2);
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (IsMapFieldInApi(field)) {
        // This changes the order of the repeated view only. A hash map rebuilt from it keeps the
        // same content as long as the keys are distinct; for equal keys the later entry wins, so
        // their order matters.
        MutableRaw<MapFieldBase>(message, field)
            ->MutableRepeatedField()
            ->SwapElements(index1, index2);
      } else {
        MutableRaw<MessageContainer>(message, field)->SwapElements(index1, index2);
      }
      break;
  }
}

// ----- swapping ------------------------------------------------------------------------------

void GeneratedMessageReflection::CheckSwapTarget(const Message* message1, const Message* message2,
                                                 const char* method) const {
  // Compares reflection objects and not descriptors. A generated class and a dynamic one may share
  // a descriptor while laying out their fields differently, so offsets taken from this schema
  // would be wrong for the other one.
  if (message1->GetReflection() != this) {
    REFLECTION_LOG(FATAL) << "CHECK failed: (message1->GetReflection()) == (this): "
                          << "First argument to " << method << "() (of type \""
                          << message1->GetDescriptor()->full_name()
                          << "\") is not compatible with this reflection object (which is for "
                             "type \""
                          << descriptor_->full_name()
                          << "\").  Note that the exact same class is required; not just the "
                             "same descriptor.";
  }
  if (message2->GetReflection() != this) {
    REFLECTION_LOG(FATAL) << "CHECK failed: (message2->GetReflection()) == (this): "
                          << "Second argument to " << method << "() (of type \""
                          << message2->GetDescriptor()->full_name()
                          << "\") is not compatible with this reflection object (which is for "
                             "type \""
                          << descriptor_->full_name()
                          << "\").  Note that the exact same class is required; not just the "
                             "same descriptor.";
  }
}

// Exchanges the value of one declared field that is not a oneof member. Has-bits are left to the
// caller: Swap exchanges whole words of them and SwapFields uses SwapBit. Oneof members go to
// SwapOneofField, because here both messages are assumed to hold the same type in the slot.
void GeneratedMessageReflection::SwapField(Message* message1, Message* message2,
                                           const FieldDescriptor* field) const {
  if (field->is_repeated()) {
    switch (field->cpp_type()) {
// Defined inside the switch, so each use below becomes a case label with its own break. The
// containers exchange their contents and the field objects stay in their messages.
#define SWAP_ARRAYS(CPPTYPE, TYPE)                                \
  case FieldDescriptor::CPPTYPE_##CPPTYPE:                        \
    MutableRaw<RepeatedField<TYPE>>(message1, field)              \
        ->Swap(MutableRaw<RepeatedField<TYPE>>(message2, field)); \
    break;
      SWAP_ARRAYS(INT32, int32_t)
      SWAP_ARRAYS(INT64, int64_t)
      SWAP_ARRAYS(UINT32, uint32_t)
      SWAP_ARRAYS(UINT64, uint64_t)
      SWAP_ARRAYS(FLOAT, float)
      SWAP_ARRAYS(DOUBLE, double)
      SWAP_ARRAYS(BOOL, bool)
      SWAP_ARRAYS(ENUM, int32_t)
#undef SWAP_ARRAYS
      case FieldDescriptor::CPPTYPE_STRING:
        // Containers on different arenas copy through a temporary themselves.
        MutableRaw<StringContainer>(message1, field)
            ->Swap(MutableRaw<StringContainer>(message2, field));
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        if (IsMapFieldInApi(field)) {
          // Both sides are taken as repeated views, which marks both maps for a rebuild at their
          // next access.
          MutableRaw<MapFieldBase>(message1, field)
              ->MutableRepeatedField()
              ->Swap(MutableRaw<MapFieldBase>(message2, field)->MutableRepeatedField());
        } else {
          MutableRaw<MessageContainer>(message1, field)
              ->Swap(MutableRaw<MessageContainer>(message2, field));
        }
        break;
      default:
        REFLECTION_LOG(FATAL) << "Unimplemented type: " << field->cpp_type();
    }
    return;
  }
  switch (field->cpp_type()) {
#define SWAP_VALUES(CPPTYPE, TYPE)                                                     \
  case FieldDescriptor::CPPTYPE_##CPPTYPE:                                             \
    std::swap(*MutableRaw<TYPE>(message1, field), *MutableRaw<TYPE>(message2, field)); \
    break;
    SWAP_VALUES(INT32, int32_t)
    SWAP_VALUES(INT64, int64_t)
    SWAP_VALUES(UINT32, uint32_t)
    SWAP_VALUES(UINT64, uint64_t)
    SWAP_VALUES(FLOAT, float)
    SWAP_VALUES(DOUBLE, double)
    SWAP_VALUES(BOOL, bool)
    SWAP_VALUES(ENUM, int32_t)
#undef SWAP_VALUES
    case FieldDescriptor::CPPTYPE_STRING: {
      ArenaStringPtr* string1 = MutableRaw<ArenaStringPtr>(message1, field);
      ArenaStringPtr* string2 = MutableRaw<ArenaStringPtr>(message2, field);
      Arena* arena1 = GetArena(*message1);
      Arena* arena2 = GetArena(*message2);
      // With a common owner the handles can trade pointers. Otherwise each text is copied onto the
      // other message's arena, as a string must not be reachable from a message that may outlive
      // the string's owner.
      if (arena1 == arena2) {
        string1->Swap(string2);
      } else {
        std::string* default_string = DefaultRaw<ArenaStringPtr>(field).ptr_;
        // The first text is saved because the next statement overwrites it; without the copy both
        // messages would end up with the second one's text.
        std::string temp = string1->Get();
        string1->Set(default_string, string2->Get(), arena1);
        string2->Set(default_string, temp, arena2);
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      Message** sub1 = MutableRaw<Message*>(message1, field);
      Message** sub2 = MutableRaw<Message*>(message2, field);
      // Swap brings both messages onto one arena before it gets here, so the case of different
      // arenas arises through SwapFields. In the shared case trading pointers suffices and also
      // covers a null on either side.
      if (GetArena(*message1) == GetArena(*message2)) {
        std::swap(*sub1, *sub2);
        break;
      }
      if (*sub1 == nullptr && *sub2 == nullptr) break;
      // Both sub-messages stay in place on their own arenas, and their contents are exchanged by a
      // nested Swap.
      if (*sub1 != nullptr && *sub2 != nullptr) {
        (*sub1)->GetReflection()->Swap(*sub1, *sub2);
      } else if (*sub1 == nullptr) {
        *sub1 = (*sub2)->New(GetArena(*message1));
        (*sub1)->CopyFrom(**sub2);
        ClearField(message2, field);
      } else {
        *sub2 = (*sub1)->New(GetArena(*message2));
        (*sub2)->CopyFrom(**sub1);
        ClearField(message1, field);
      }
      break;
    }
    default:
      REFLECTION_LOG(FATAL) << "Unimplemented type: " << field->cpp_type();
  }
}

// Works in three steps: save message1's member, move message2's member into message1, then put the
// saved one into message2. If message1 holds 5 in int32 field 3 and message2 holds "x" in string
// field 4, 5 goes into a temporary, message1 becomes field 4 with "x", and message2 drops its
// string and becomes field 3 with 5.
void GeneratedMessageReflection::SwapOneofField(Message* message1, Message* message2,
                                                const OneofDescriptor* oneof) const {
  uint32_t case1 = GetOneofCase(*message1, oneof);
  uint32_t case2 = GetOneofCase(*message2, oneof);

  // One temporary for each kind of value; case1 decides which is filled, and the third step reads
  // the same one back. The others keep their initial values unused.
  int32_t temp_int32 = 0;
  int64_t temp_int64 = 0;
  uint32_t temp_uint32 = 0;
  uint64_t temp_uint64 = 0;
  float temp_float = 0;
  double temp_double = 0;
  bool temp_bool = false;
  int temp_int = 0;
  Message* temp_message = nullptr;
  std::string temp_string;

  const FieldDescriptor* field1 = nullptr;
  if (case1 != 0) {
    field1 = descriptor_->FindFieldByNumber(static_cast<int>(case1));
    switch (field1->cpp_type()) {
#define GET_TEMP_VALUE(CPPTYPE, TYPE, NAME)        \
  case FieldDescriptor::CPPTYPE_##CPPTYPE:         \
    temp_##NAME = GetRaw<TYPE>(*message1, field1); \
    break;
      GET_TEMP_VALUE(INT32, int32_t, int32)
      GET_TEMP_VALUE(INT64, int64_t, int64)
      GET_TEMP_VALUE(UINT32, uint32_t, uint32)
      GET_TEMP_VALUE(UINT64, uint64_t, uint64)
      GET_TEMP_VALUE(FLOAT, float, float)
      GET_TEMP_VALUE(DOUBLE, double, double)
      GET_TEMP_VALUE(BOOL, bool, bool)
      GET_TEMP_VALUE(ENUM, int32_t, int)
#undef GET_TEMP_VALUE
      case FieldDescriptor::CPPTYPE_STRING:
        temp_string = GetString(*message1, field1);
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // Releasing transfers ownership to the temporary and sets message1's case to 0, so the
        // next step has no sub-message left to delete. From an arena message this yields a heap
        // copy, which SetAllocatedMessage later hands to the target's arena.
        temp_message = ReleaseMessage(message1, field1);
        break;
      default:
        REFLECTION_LOG(FATAL) << "Unimplemented type: " << field1->cpp_type();
    }
  }

  if (case2 != 0) {
    const FieldDescriptor* field2 = descriptor_->FindFieldByNumber(static_cast<int>(case2));
    switch (field2->cpp_type()) {
// SetField clears message1's old member when it differs from the new one and then records the new
// case, so no separate cleanup is needed. The value is read straight from message2, which is still
// untouched.
#define SET_ONEOF_VALUE1(CPPTYPE, TYPE)                                \
  case FieldDescriptor::CPPTYPE_##CPPTYPE:                             \
    SetField<TYPE>(message1, field2, GetRaw<TYPE>(*message2, field2)); \
    break;
      SET_ONEOF_VALUE1(INT32, int32_t)
      SET_ONEOF_VALUE1(INT64, int64_t)
      SET_ONEOF_VALUE1(UINT32, uint32_t)
      SET_ONEOF_VALUE1(UINT64, uint64_t)
      SET_ONEOF_VALUE1(FLOAT, float)
      SET_ONEOF_VALUE1(DOUBLE, double)
      SET_ONEOF_VALUE1(BOOL, bool)
      SET_ONEOF_VALUE1(ENUM, int32_t)
#undef SET_ONEOF_VALUE1
      case FieldDescriptor::CPPTYPE_STRING:
        SetString(message1, field2, GetString(*message2, field2));
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // The inner call empties message2's oneof and gives up the sub-message, the outer one
        // adopts it into message1. Two messages on different arenas are covered, since the
        // released object is on the heap by then or has no arena to begin with.
        SetAllocatedMessage(message1, ReleaseMessage(message2, field2), field2);
        break;
      default:
        REFLECTION_LOG(FATAL) << "Unimplemented type: " << field2->cpp_type();
    }
  } else {
    // message2 had nothing set, so message1 ends up empty as well. Its former member is safe in a
    // temporary by now; if it was a sub-message, the case is already 0 and this does nothing.
    ClearOneof(message1, oneof);
  }

  if (case1 != 0) {
    switch (field1->cpp_type()) {
#define SET_ONEOF_VALUE2(CPPTYPE, TYPE, NAME)      \
  case FieldDescriptor::CPPTYPE_##CPPTYPE:         \
    SetField<TYPE>(message2, field1, temp_##NAME); \
    break;
      SET_ONEOF_VALUE2(INT32, int32_t, int32)
      SET_ONEOF_VALUE2(INT64, int64_t, int64)
      SET_ONEOF_VALUE2(UINT32, uint32_t, uint32)
      SET_ONEOF_VALUE2(UINT64, uint64_t, uint64)
      SET_ONEOF_VALUE2(FLOAT, float, float)
      SET_ONEOF_VALUE2(DOUBLE, double, double)
      SET_ONEOF_VALUE2(BOOL, bool, bool)
      SET_ONEOF_VALUE2(ENUM, int32_t, int)
#undef SET_ONEOF_VALUE2
      case FieldDescriptor::CPPTYPE_STRING:
        SetString(message2, field1, temp_string);
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // message2 takes over the saved sub-message, or its arena does. Any other member still set
        // in message2 is released first by the same call.
        SetAllocatedMessage(message2, temp_message, field1);
        break;
      default:
        REFLECTION_LOG(FATAL) << "Unimplemented type: " << field1->cpp_type();
    }
  } else {
    // message1 held nothing, so message2's member, already moved or copied across, is now cleared.
    ClearOneof(message2, oneof);
  }
}

void GeneratedMessageReflection::Swap(Message* message1, Message* message2) const {
  // Swapping a message with itself has to leave it unchanged, and the steps below rely on two
  // distinct objects.
  if (message1 == message2) return;
  CheckSwapTarget(message1, message2, "Swap");
  if (GetArena(*message1) != GetArena(*message2)) {
    // Different owners: copy through a temporary on message1's arena.
    Message* temp = message1->New(GetArena(*message1));
    // The order matters: message2 is saved into the temporary before it is overwritten with
    // message1's content, and message1 then trades with the temporary.
    temp->MergeFrom(*message2);
    message2->CopyFrom(*message1);
    // Both arguments now share an arena, so this call passes the test above and goes on to the
    // exchange in place. It recurses once at most for this pair.
    Swap(message1, temp);
    if (GetArena(*message1) == nullptr) delete temp;
    return;
  }
  // Exchanging whole words carries the presence of the fields over in one go, so SwapField below
  // has no bits to handle.
  if (schema_.HasHasbits()) {
    uint32_t* has_bits1 = MutableHasBits(message1);
    uint32_t* has_bits2 = MutableHasBits(message2);
    for (int i = 0, words = HasBitWordCount(); i < words; ++i)
      std::swap(has_bits1[i], has_bits2[i]);
  }
  for (int i = 0; i <= last_non_weak_field_index_; ++i) {
    const FieldDescriptor* field = descriptor_->field(i);
    // Oneof members are skipped here and swapped once per oneof in the next loop. Taken one by one
    // they would exchange the same shared storage again and again under different types.
    if (field->containing_oneof() == nullptr) SwapField(message1, message2, field);
  }
  for (int i = 0; i < descriptor_->oneof_decl_count(); ++i) {
    SwapOneofField(message1, message2, descriptor_->oneof_decl(i));
  }
  if (schema_.HasExtensionSet()) MutableExtensionSet(message1)->Swap(MutableExtensionSet(message2));
  // Exchanges the stored sets themselves and not the view given by GetUnknownFields, which shows
  // proto3 messages as having none.
  MutableUnknownFields(message1)->Swap(MutableUnknownFields(message2));
}

// Swaps just the listed fields and does not require a common arena, as SwapField and
// SwapOneofField copy where owners differ. An ordinary field listed twice is swapped twice and so
// ends up where it began.
void GeneratedMessageReflection::SwapFields(
    Message* message1, Message* message2, const std::vector<const FieldDescriptor*>& fields) const {
  if (message1 == message2) return;
  CheckSwapTarget(message1, message2, "SwapFields");
  std::vector<const OneofDescriptor*> swapped_oneofs;
  for (const FieldDescriptor* field : fields) {
    if (field->is_extension()) {
      MutableExtensionSet(message1)->SwapExtension(MutableExtensionSet(message2), field->number());
    } else if (field->containing_oneof() != nullptr) {
      const OneofDescriptor* oneof = field->containing_oneof();
      // A oneof swaps once however many of its members are listed.
      if (std::find(swapped_oneofs.begin(), swapped_oneofs.end(), oneof) != swapped_oneofs.end()) {
        continue;
      }
      swapped_oneofs.push_back(oneof);
      SwapOneofField(message1, message2, oneof);
    } else {
      // Repeated fields carry no presence, so there is no bit to exchange; their elements move
      // along with the container.
      if (!field->is_repeated()) SwapBit(message1, message2, field);
      SwapField(message1, message2, field);
    }
  }
}

// ----- extensions and raw access -------------------------------------------------------------

const FieldDescriptor* GeneratedMessageReflection::FindKnownExtensionByName(
    const std::string& name) const {
  // A type without an extension set declares no extension ranges to search, so the pool is not
  // asked.
  if (!schema_.HasExtensionSet()) return nullptr;
  const FieldDescriptor* result = descriptor_pool_->FindExtensionByName(name);
  // A name may well exist in the pool and extend some other message. That is not a match, and the
  // search goes on to the MessageSet rule instead of ending here.
  if (result != nullptr && result->containing_type() == descriptor_) return result;
  if (descriptor_->options().message_set_wire_format()) {
    // MessageSet extensions may be named by their message type.
    const Descriptor* type = descriptor_pool_->FindMessageTypeByName(name);
    if (type != nullptr) {
      for (int i = 0; i < type->extension_count(); ++i) {
        const FieldDescriptor* extension = type->extension(i);
        // All four conditions must hold: the extension extends this very message, is a message, is
        // optional, and has the named type as its own type. A type Foo that declares an optional
        // extension of type Foo is thus found under Foo's name, while an extension of type Bar
        // declared inside Foo is not.
        if (extension->containing_type() == descriptor_ &&
            extension->type() == FieldDescriptor::TYPE_MESSAGE && extension->is_optional() &&
            extension->message_type() == type) {
          return extension;
        }
      }
    }
  }
  return nullptr;
}

const FieldDescriptor* GeneratedMessageReflection::FindKnownExtensionByNumber(int number) const {
  if (!schema_.HasExtensionSet()) return nullptr;
  return descriptor_pool_->FindExtensionByNumber(descriptor_, number);
}

// Matches the rule in the enum setters, which keep undefined numbers for proto3 and replace them
// otherwise. The setters ask the field's file, though, and this asks the message's.
bool GeneratedMessageReflection::SupportsUnknownEnumValues() const {
  return descriptor_->file()->syntax() == FileDescriptor::SYNTAX_PROTO3;
}

void* GeneratedMessageReflection::MutableRawRepeated(Message* message,
                                                     const FieldDescriptor* field) const {
  // A caller of the raw interface expects a repeated container, so a map field gives its repeated
  // view and not the address of the map object.
  if (IsMapFieldInApi(field))
    return MutableRaw<MapFieldBase>(message, field)->MutableRepeatedField();
  // char serves only to get the plain address; the caller casts it to the container type that fits
  // the field.
  return MutableRaw<char>(message, field);
}

void* GeneratedMessageReflection::MutableRawRepeatedField(Message* message,
                                                          const FieldDescriptor* field,
                                                          FieldDescriptor::CppType cpp_type,
                                                          int ctype, const Descriptor* desc) const {
  USAGE_CHECK(field->label() == FieldDescriptor::LABEL_REPEATED, "MutableRawRepeatedField",
              "Field is singular; the method requires a repeated field.");
  // The type must match exactly. An enum field requested as CPPTYPE_INT32 is refused here,
  // although RepeatedFieldData accepts that pairing. The result is untyped, so this is the last
  // point where a mismatch can be noticed.
  if (field->cpp_type() != cpp_type) {
    ReportTypeError(descriptor_, field, "MutableRawRepeatedField", cpp_type);
  }
  // A negative ctype means the caller does not care about the string representation, and a null
  // desc below likewise skips the comparison of message types.
  if (ctype >= 0) {
    MORRIN_CHECK_EQ(field->options().ctype(), ctype) << "subtype mismatch";
  }
  if (desc != nullptr) {
    MORRIN_CHECK_EQ(field->message_type(), desc) << "wrong submessage type";
  }
  if (field->is_extension()) {
    return MutableExtensionSet(message)->MutableRawRepeatedField(
        field->number(), static_cast<FieldType>(field->type()), field->is_packed(), field);
  }
  return MutableRawRepeated(message, field);
}

const void* GeneratedMessageReflection::GetRawRepeatedField(const Message& message,
                                                            const FieldDescriptor* field,
                                                            FieldDescriptor::CppType cpp_type,
                                                            int ctype,
                                                            const Descriptor* desc) const {
  USAGE_CHECK(field->label() == FieldDescriptor::LABEL_REPEATED, "GetRawRepeatedField",
              "Field is singular; the method requires a repeated field.");
  if (field->cpp_type() != cpp_type) {
    ReportTypeError(descriptor_, field, "GetRawRepeatedField", cpp_type);
  }
  if (ctype >= 0) {
    MORRIN_CHECK_EQ(field->options().ctype(), ctype) << "subtype mismatch";
  }
  if (desc != nullptr) {
    MORRIN_CHECK_EQ(field->message_type(), desc) << "wrong submessage type";
  }
  if (field->is_extension()) {
    // An extension's container is fetched through the set's mutable call, which is why const is
    // cast away; it goes back to the caller as a pointer to const.
    return const_cast<ExtensionSet&>(GetExtensionSet(message))
        .MutableRawRepeatedField(field->number(), static_cast<FieldType>(field->type()),
                                 field->is_packed(), field);
  }
  if (IsMapFieldInApi(field)) return &GetRaw<MapFieldBase>(message, field).GetRepeatedField();
  return &GetRaw<char>(message, field);
}

void* GeneratedMessageReflection::RepeatedFieldData(Message* message, const FieldDescriptor* field,
                                                    FieldDescriptor::CppType cpp_type,
                                                    const Descriptor* message_type) const {
  MORRIN_CHECK(field->is_repeated());
  // Enum elements are stored as int32_t, so reading them as int32 is allowed on purpose. The
  // reverse, an int32 field requested as an enum, fails.
  MORRIN_CHECK(field->cpp_type() == cpp_type ||
               (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM &&
                cpp_type == FieldDescriptor::CPPTYPE_INT32))
      << "The type parameter T in RepeatedFieldRef<T> API doesn't match "
      << "the actual field type (for enums T should be the generated enum "
      << "type or int32).";
  if (message_type != nullptr) MORRIN_CHECK_EQ(message_type, field->message_type());
  if (field->is_extension()) {
    return MutableExtensionSet(message)->MutableRawRepeatedField(
        field->number(), static_cast<FieldType>(field->type()), field->is_packed(), field);
  }
  // For a map field this is the address of the MapFieldBase itself and not of its repeated view as
  // in MutableRawRepeated. The pointer is meant to go with the accessor chosen for the same field,
  // which has to know that form.
  return MutableRaw<char>(message, field);
}

const RepeatedFieldAccessor* GeneratedMessageReflection::RepeatedFieldAccessor(
    const FieldDescriptor* field) const {
  return RepeatedFieldAccessorFor(field);
}

// ----- maps ----------------------------------------------------------------------------------

#define USAGE_CHECK_MAP(METHOD) \
  if (!field->is_map())         \
  ReportUsageError(descriptor_, field, "\"" #METHOD "\"", "Field is not a map field.")

// Does not check that the field is a map; the callers below do so first. On any other field the
// cast would give a MapFieldBase reference to foreign storage.
const MapFieldBase& GeneratedMessageReflection::GetMapField(const Message& message,
                                                            const FieldDescriptor* field) const {
  return GetRaw<MapFieldBase>(message, field);
}

bool GeneratedMessageReflection::ContainsMapKey(const Message& message,
                                                const FieldDescriptor* field,
                                                const MapKey& key) const {
  USAGE_CHECK_MAP(LookupMapValue);
  return GetMapField(message, field).ContainsMapKey(key);
}

bool GeneratedMessageReflection::InsertOrLookupMapValue(Message* message,
                                                        const FieldDescriptor* field,
                                                        const MapKey& key,
                                                        MapValueRef* value) const {
  USAGE_CHECK_MAP(InsertOrLookupMapValue);
  // The value's C++ type comes from the field called value in the entry type. It is set before the
  // lookup, since the map fills in just a pointer to the value, and the caller's typed access
  // needs to know what that points to.
  value->SetType(field->message_type()->FindFieldByName("value")->cpp_type());
  return MutableRaw<MapFieldBase>(message, field)->InsertOrLookupMapValue(key, value);
}

bool GeneratedMessageReflection::DeleteMapValue(Message* message, const FieldDescriptor* field,
                                                const MapKey& key) const {
  USAGE_CHECK_MAP(DeleteMapValue);
  return MutableRaw<MapFieldBase>(message, field)->DeleteMapValue(key);
}

MapIterator GeneratedMessageReflection::MapBegin(Message* message,
                                                 const FieldDescriptor* field) const {
  USAGE_CHECK_MAP(MapBegin);
  // The iterator is tied to this message and field on construction and then positioned by the map,
  // which owns the knowledge of the real iterator type. A change to the map may invalidate it.
  MapIterator iter(message, field);
  GetMapField(*message, field).MapBegin(&iter);
  return iter;
}

MapIterator GeneratedMessageReflection::MapEnd(Message* message,
                                               const FieldDescriptor* field) const {
  USAGE_CHECK_MAP(MapEnd);
  MapIterator iter(message, field);
  GetMapField(*message, field).MapEnd(&iter);
  return iter;
}

int GeneratedMessageReflection::MapSize(const Message& message,
                                        const FieldDescriptor* field) const {
  USAGE_CHECK_MAP(MapSize);
  // Asks the map field for its own size, so unlike FieldSize it does not depend on the repeated
  // view's entries.
  return GetMapField(message, field).size();
}

MapFieldBase* GeneratedMessageReflection::MapData(Message* message,
                                                  const FieldDescriptor* field) const {
  USAGE_CHECK_MAP(GetMapData);
  return MutableRaw<MapFieldBase>(message, field);
}

// ----- generated files -----------------------------------------------------------------------

namespace {

// State shared by the recursive walk over a file's message types. The schemas, default instances
// and metadata advance together by one for each message; offsets stays at the start of the file's
// table because each schema holds its own index into it.
struct AssignCursor {
  const MigrationSchema* schemas;
  const Message* const* default_instances;
  const uint32_t* offsets;
  MessageFactory* factory;
  Metadata* metadata;
};

// Nested types are handled before the type that contains them, and the generated arrays must be in
// that same order. For A with nested B and D, where B contains C, followed by E, the sequence is
// C, B, D, A, E. A different order would give messages each other's layout.
void AssignMessageReflection(const Descriptor* descriptor, AssignCursor* cursor) {
  for (int i = 0; i < descriptor->nested_type_count(); ++i) {
    AssignMessageReflection(descriptor->nested_type(i), cursor);
  }
  const MigrationSchema& migration = *cursor->schemas++;
  const uint32_t* segment = cursor->offsets + migration.offsets_index;
  ReflectionSchema schema;
  schema.default_instance = *cursor->default_instances++;
  // The first five words of a segment are the header read below, and the field offsets follow.
  // With an offsets_index of 10 the header is words 10 to 14 and field 0's offset is word 15.
  schema.offsets = segment + 5;
  // A negative index means the message has no table of has-bit indices, so the pointer is null
  // instead of pointing before the offsets.
  schema.has_bit_indices = migration.has_bit_indices_index >= 0
                               ? cursor->offsets + migration.has_bit_indices_index
                               : nullptr;
  schema.has_bits_offset = static_cast<int>(segment[0]);
  schema.metadata_offset = static_cast<int>(segment[1]);
  schema.extensions_offset = static_cast<int>(segment[2]);
  schema.oneof_case_offset = static_cast<int>(segment[3]);
  schema.weak_field_map_offset = static_cast<int>(segment[4]);
  schema.object_size = migration.object_size;
  cursor->metadata->descriptor = descriptor;
  // Allocated here and stored in the caller's metadata array; MetadataOwner deletes it later
  // through the range recorded by AssignReflection.
  cursor->metadata->reflection = new GeneratedMessageReflection(
      descriptor, schema, DescriptorPool::generated_pool(), cursor->factory);
  ++cursor->metadata;
}

// Remembers each file's stretch of metadata so that the reflections can be deleted at shutdown.
// The mutex guards the list of ranges, which several files may extend at the same time.
struct MetadataOwner {
  Mutex mutex;
  std::vector<std::pair<Metadata*, Metadata*>> ranges;
  ~MetadataOwner() {
    for (auto& range : ranges) {
      // The ranges are half-open, with the second pointer one past the last entry. Only the
      // reflection objects are deleted; the Metadata entries are the memory the caller passed in.
      for (Metadata* m = range.first; m < range.second; ++m) delete m->reflection;
    }
  }
};

// Created on first use by the once function and not by static initialisation, as generated files
// may register before this file's own objects are constructed.
MetadataOwner* metadata_owner = nullptr;
MorrinOnceType metadata_owner_once = 0;
void DeleteMetadataOwner() { delete metadata_owner; }
void InitMetadataOwner() {
  metadata_owner = new MetadataOwner;
  OnShutdown(&DeleteMetadataOwner);
}

}  // namespace

void AssignReflection(const FileDescriptor* file, const MigrationSchema* schemas,
                      const Message* const* default_instances, const uint32_t* offsets,
                      MessageFactory* factory, Metadata* metadata) {
  if (factory == nullptr) factory = MessageFactory::generated_factory();
  // Starts at the heads of the arrays. By the end of the loop cursor.metadata has moved past the
  // last message, which also yields the end of the range recorded below.
  AssignCursor cursor{schemas, default_instances, offsets, factory, metadata};
  for (int i = 0; i < file->message_type_count(); ++i) {
    AssignMessageReflection(file->message_type(i), &cursor);
  }
  // Has to come before the lock, because the mutex is part of the object created here. Later calls
  // find it already made.
  MorrinOnceInit(&metadata_owner_once, &InitMetadataOwner);
  MutexLock lock(&metadata_owner->mutex);
  // For a file with 5 messages, nested ones included, this records metadata to metadata + 5. A
  // file without messages adds an empty range, which the destructor passes over.
  metadata_owner->ranges.emplace_back(metadata, cursor.metadata);
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
