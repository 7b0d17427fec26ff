// The parts of the extension set that need descriptors, factories or full messages.
#include "messageruntime/descriptor.h"
#include "messageruntime/extension_finder.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/message.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/unknown_field_set.h"
#include "messageruntime/wire_format.h"
#include "messageruntime/wire_format_lite.h"

namespace morrin {
namespace protobuf {
namespace internal {
namespace {

using WFL = WireFormatLite;

// Adapter with the signature that enum_validity_check.func expects. The cast is sound only because
// Find stores an EnumDescriptor in the matching arg, so the two assignments there must change
// together.
bool ValidateEnumUsingDescriptorArg(const void* arg, int number) {
  return ValidateEnumUsingDescriptor(static_cast<const EnumDescriptor*>(arg), number);
}

// Bytes a string holds outside its own object. Text kept inline has its data pointer within the
// object's own bytes and counts 0, since sizeof(std::string) already covers it; a heap string of
// capacity 40 counts 41, the extra byte being the terminator.
size_t StringHeapCapacity(const std::string& value) {
  const char* data = value.data();
  const char* self = reinterpret_cast<const char*>(&value);
  bool inline_text = data >= self && data < self + sizeof(std::string);
  return inline_text ? 0 : value.capacity() + 1;
}

}  // namespace

bool ValidateEnumUsingDescriptor(const EnumDescriptor* enum_type, int number) {
  return enum_type->FindValueByNumber(number) != nullptr;
}

DescriptorPoolExtensionFinder::~DescriptorPoolExtensionFinder() = default;

// On a miss `output` is left untouched. On a hit, prototype is written only for message extensions
// and the validity check only for enums, so a reused ExtensionInfo would keep stale values from an
// earlier lookup.
bool DescriptorPoolExtensionFinder::Find(int number, ExtensionInfo* output) {
  const FieldDescriptor* extension = pool_->FindExtensionByNumber(containing_type_, number);
  if (extension == nullptr) return false;
  output->type = static_cast<FieldType>(extension->type());
  output->is_repeated = extension->is_repeated();
  output->is_packed = extension->is_packed();
  output->descriptor = extension;
  // Groups take this branch too, because their C++ type is also CPPTYPE_MESSAGE.
  if (extension->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    output->prototype = factory_->GetPrototype(extension->message_type());
    MORRIN_CHECK(output->prototype != NULL)
        << "Extension factory's GetPrototype() returned NULL for extension: "
        << extension->full_name();
  } else if (extension->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
    output->enum_validity_check.func = &ValidateEnumUsingDescriptorArg;
    output->enum_validity_check.arg = extension->enum_type();
  }
  return true;
}

bool ExtensionSet::ParseField(uint32_t tag, io::CodedInputStream* input,
                              const Message* containing_type, UnknownFieldSet* unknown_fields) {
  UnknownFieldSetFieldSkipper skipper(unknown_fields);
  // The reader's pool decides where extensions are looked up. Both branches pass a finder and
  // skipper by pointer, which selects the general overload rather than calling this one again.
  if (input->GetExtensionPool() == nullptr) {
    GeneratedExtensionFinder finder(containing_type);
    return ParseField(tag, input, &finder, &skipper);
  }
  // Find calls the factory for message extensions, so a reader that carries a pool needs a usable
  // factory along with it.
  DescriptorPoolExtensionFinder finder(input->GetExtensionPool(), input->GetExtensionFactory(),
                                       containing_type->GetDescriptor());
  return ParseField(tag, input, &finder, &skipper);
}

void ExtensionSet::AppendToList(const Descriptor* containing_type, const DescriptorPool* pool,
                                std::vector<const FieldDescriptor*>* output) const {
  for (const auto& entry : extensions_) {
    const Extension& extension = entry.second;
    // A repeated extension counts as present by its size alone; is_cleared is consulted only for
    // singular ones. An entry whose elements were all removed is therefore not listed.
    bool has = extension.is_repeated ? extension.GetSize() > 0 : !extension.is_cleared;
    if (!has) continue;
    const FieldDescriptor* descriptor = extension.descriptor;
    // The pool is used only for entries without a descriptor of their own. The map iterates by
    // ascending number, which gives the output its order.
    if (descriptor == nullptr)
      descriptor = pool->FindExtensionByNumber(containing_type, entry.first);
    // An extension stored without a descriptor that the pool does not know has no field to
    // report.
    if (descriptor != nullptr) output->push_back(descriptor);
  }
}

size_t ExtensionSet::SpaceUsedExcludingSelfLong() const {
  // Counts the map's key and value pairs, including the union inside each Extension; the tree's
  // own node overhead is not included.
  size_t total = extensions_.size() * sizeof(std::map<int, Extension>::value_type);
  for (const auto& entry : extensions_) {
    const Extension& extension = entry.second;
    if (extension.is_repeated) {
      // Switching on the C++ type folds wire types that share a union member: int32, sint32 and
      // sfixed32 all reach repeated_int32_value.
      switch (WFL::FieldTypeToCppType(static_cast<WFL::FieldType>(extension.type))) {
#define REPEATED_SPACE(CPPTYPE, MEMBER)                                                  \
  case WFL::CPPTYPE_##CPPTYPE:                                                           \
    total += sizeof(*extension.MEMBER) + extension.MEMBER->SpaceUsedExcludingSelfLong(); \
    break;
        REPEATED_SPACE(INT32, repeated_int32_value)
        REPEATED_SPACE(INT64, repeated_int64_value)
        REPEATED_SPACE(UINT32, repeated_uint32_value)
        REPEATED_SPACE(UINT64, repeated_uint64_value)
        REPEATED_SPACE(FLOAT, repeated_float_value)
        REPEATED_SPACE(DOUBLE, repeated_double_value)
        REPEATED_SPACE(BOOL, repeated_bool_value)
        REPEATED_SPACE(ENUM, repeated_enum_value)
#undef REPEATED_SPACE
        case WFL::CPPTYPE_STRING: {
          const RepeatedPtrField<std::string>& strings = *extension.repeated_string_value;
          total += sizeof(strings) + strings.SpaceUsedExcludingSelfLong();
          for (int i = 0; i < strings.size(); ++i) {
            total += sizeof(std::string) + StringHeapCapacity(strings.Get(i));
          }
          break;
        }
        case WFL::CPPTYPE_MESSAGE: {
          const RepeatedPtrField<MessageLite>& messages = *extension.repeated_message_value;
          total += sizeof(messages) + messages.SpaceUsedExcludingSelfLong();
          for (int i = 0; i < messages.size(); ++i) {
            // The downcast requires each stored element to be a full Message, since MessageLite
            // declares no space accounting that this could call.
            total += static_cast<const Message&>(messages.Get(i)).SpaceUsedLong();
          }
          break;
        }
      }
      continue;
    }
    switch (WFL::FieldTypeToCppType(static_cast<WFL::FieldType>(extension.type))) {
      // is_cleared is not checked here, so a cleared string or message still adds the memory its
      // object keeps, and its pointer must stay valid.
      case WFL::CPPTYPE_STRING:
        total += sizeof(std::string) + StringHeapCapacity(*extension.string_value);
        break;
      case WFL::CPPTYPE_MESSAGE:
        total += static_cast<const Message*>(extension.message_value)->SpaceUsedLong();
        break;
      // Singular scalars and enums live in the union itself, which the map entry size has already
      // covered.
      default:
        break;
    }
  }
  return total;
}

// The caller must cast the result to the container matching the field's C++ type, for example
// RepeatedField<int32_t> for a sint32 extension.
void* ExtensionSet::MutableRawRepeatedField(int number, FieldType type, bool packed,
                                            const FieldDescriptor* descriptor) {
  Extension* extension = NewRepeated(number, type, packed, descriptor,
                                     WFL::FieldTypeToCppType(static_cast<WFL::FieldType>(type)));
  // Every repeated member of the union is a pointer to the container.
  return extension->repeated_int32_value;
}

// Packed is passed as false because only scalar and enum elements can be packed.
void ExtensionSet::AddAllocatedMessage(const FieldDescriptor* descriptor, MessageLite* new_entry) {
  Extension* extension =
      NewRepeated(descriptor->number(), static_cast<FieldType>(descriptor->type()), false,
                  descriptor, WFL::CPPTYPE_MESSAGE);
  extension->repeated_message_value->AddAllocated(new_entry);
}

uint8_t* ExtensionSet::InternalSerializeWithCachedSizesToArray(int start_field_number,
                                                               int end_field_number,
                                                               bool deterministic,
                                                               uint8_t* target) const {
  // The stream form over exactly the bytes these extensions take.
  size_t size = 0;
  // Starts at the first number not below the start. With extensions 100, 150 and 200 and the range
  // 100 to 200, the sum covers 100 and 150. This must select the same entries as
  // SerializeWithCachedSizes, or the array would be sized wrongly.
  for (auto it = extensions_.lower_bound(start_field_number);
       it != extensions_.end() && it->first < end_field_number; ++it) {
    size += it->second.ByteSize(it->first);
  }
  // The array stream takes an int, so the summed size must fit in one.
  io::ArrayOutputStream array(target, static_cast<int>(size));
  int64_t written;
  {
    io::CodedOutputStream output(&array);
    output.SetSerializationDeterministic(deterministic);
    SerializeWithCachedSizes(start_field_number, end_field_number, &output);
    // Trim hands the unused part of the buffer back to the array stream. The count is read while
    // the coded stream still exists, which is why `written` is declared outside the block.
    output.Trim();
    written = output.ByteCount();
  }
  // With no extension in the range nothing is written and the result equals `target`; 12 bytes
  // written give target + 12.
  return target + written;
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
