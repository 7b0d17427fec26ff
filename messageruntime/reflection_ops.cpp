/*
 * Implements whole-message operations for any type by walking its fields through descriptors and
 * reflection. Two field sources are used on purpose: ListFields yields only the fields present,
 * which is what merging, clearing and descending need, while a missing required field can only be
 * found by going through the descriptor. Sub-messages are mostly handled through their own virtual
 * methods, so a type with faster code of its own uses it; collecting error paths recurses here
 * directly. Map fields get extra care, because their entries may be held as a map or as repeated
 * entry messages.
 */
#include "messageruntime/reflection_ops.h"

#include <string>
#include <vector>

#include "messageruntime/descriptor.h"
#include "messageruntime/generated_message_reflection.h"
#include "messageruntime/map_field.h"
#include "messageruntime/message.h"
#include "messageruntime/stubs/common.h"
#include "messageruntime/unknown_field_set.h"

#define OPS_LOG(LEVEL) MORRIN_LOG_AT(LEVEL, "protobuf/reflection_ops")

namespace morrin {
namespace protobuf {
namespace internal {

void ReflectionOps::Copy(const Message& from, Message* to) {
  // Without this test, copying a message onto itself would clear it and then merge the empty
  // result.
  if (&from == to) return;
  Clear(to);
  Merge(from, to);
}

// Singular scalars are overwritten, repeated fields are appended to, and singular sub-messages are
// merged field by field. What `to` has and `from` lacks stays.
void ReflectionOps::Merge(const Message& from, Message* to) {
  if (&from == to) OPS_LOG(FATAL) << "CHECK failed: (&from) != (to): ";
  const Descriptor* descriptor = from.GetDescriptor();
  // Descriptors are compared by address, so two types with the same name but separate descriptors
  // count as different.
  if (to->GetDescriptor() != descriptor) {
    OPS_LOG(FATAL) << "CHECK failed: (to->GetDescriptor()) == (descriptor): "
                   << "Tried to merge messages of different types "
                   << "(merge " << descriptor->full_name() << " to "
                   << to->GetDescriptor()->full_name() << ")";
  }
  const Reflection* from_reflection = from.GetReflection();
  const Reflection* to_reflection = to->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // Unset fields are not listed, so a default value in `from` cannot overwrite a value set in
  // `to`.
  from_reflection->ListFields(from, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->is_repeated()) {
      int count = from_reflection->FieldSize(from, field);
      for (int j = 0; j < count; ++j) {
        switch (field->cpp_type()) {
// HANDLE_TYPE(INT32, Int32) becomes the CPPTYPE_INT32 case, which calls AddInt32 with the result
// of GetRepeatedInt32. Merging [3] into [1, 2] gives [1, 2, 3].
#define HANDLE_TYPE(CPPTYPE, METHOD)                                                             \
  case FieldDescriptor::CPPTYPE_##CPPTYPE:                                                       \
    to_reflection->Add##METHOD(to, field, from_reflection->GetRepeated##METHOD(from, field, j)); \
    break;
          HANDLE_TYPE(INT32, Int32)
          HANDLE_TYPE(INT64, Int64)
          HANDLE_TYPE(UINT32, UInt32)
          HANDLE_TYPE(UINT64, UInt64)
          HANDLE_TYPE(FLOAT, Float)
          HANDLE_TYPE(DOUBLE, Double)
          HANDLE_TYPE(BOOL, Bool)
          HANDLE_TYPE(STRING, String)
          HANDLE_TYPE(ENUM, Enum)
#undef HANDLE_TYPE
          case FieldDescriptor::CPPTYPE_MESSAGE:
            // Each source element becomes a new element of `to`; elements at the same index are
            // not merged together.
            to_reflection->AddMessage(to, field)->MergeFrom(
                from_reflection->GetRepeatedMessage(from, field, j));
            break;
        }
      }
      continue;
    }
    switch (field->cpp_type()) {
// The singular form of the macro sets instead of adding, which is why the name is undefined and
// defined again.
#define HANDLE_TYPE(CPPTYPE, METHOD)                                                  \
  case FieldDescriptor::CPPTYPE_##CPPTYPE:                                            \
    to_reflection->Set##METHOD(to, field, from_reflection->Get##METHOD(from, field)); \
    break;
      HANDLE_TYPE(INT32, Int32)
      HANDLE_TYPE(INT64, Int64)
      HANDLE_TYPE(UINT32, UInt32)
      HANDLE_TYPE(UINT64, UInt64)
      HANDLE_TYPE(FLOAT, Float)
      HANDLE_TYPE(DOUBLE, Double)
      HANDLE_TYPE(BOOL, Bool)
      HANDLE_TYPE(STRING, String)
      HANDLE_TYPE(ENUM, Enum)
#undef HANDLE_TYPE
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // MutableMessage creates the sub-message when `to` has none, and otherwise returns the
        // existing one, whose other fields survive the merge.
        to_reflection->MutableMessage(to, field)->MergeFrom(
            from_reflection->GetMessage(from, field));
        break;
    }
  }
  to_reflection->MutableUnknownFields(to)->MergeFrom(from_reflection->GetUnknownFields(from));
}

void ReflectionOps::Clear(Message* message) {
  const Reflection* reflection = message->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // The list is a separate vector filled beforehand, so clearing fields does not disturb the loop.
  // Unlisted fields have nothing to clear.
  reflection->ListFields(*message, &fields);
  for (const FieldDescriptor* field : fields) reflection->ClearField(message, field);
  reflection->MutableUnknownFields(message)->Clear();
}

namespace {

// The value field of a map entry whose value is a message, or null. An entry without its value
// still writes one (the type's default), so that default must pass the required-field check.
const FieldDescriptor* AbsentMessageValue(const Message& element, const FieldDescriptor* field) {
  if (!field->is_map()) return nullptr;
  const FieldDescriptor* value_field = field->message_type()->FindFieldByName("value");
  // Null also for scalar values and for entries that do have their value, since the ordinary check
  // of the entry covers those.
  if (value_field == nullptr || value_field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE ||
      element.GetReflection()->HasField(element, value_field)) {
    return nullptr;
  }
  return value_field;
}

}  // namespace

bool ReflectionOps::IsInitialized(const Message& message) {
  const Descriptor* descriptor = message.GetDescriptor();
  const Reflection* reflection = message.GetReflection();
  // ListFields would leave out exactly the fields sought here, so every declared field is visited.
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (field->is_required() && !reflection->HasField(message, field)) return false;
  }
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_map()) {
      const FieldDescriptor* value_field = field->message_type()->FindFieldByName("value");
      // A scalar value has no required fields, so the whole map can be skipped.
      if (value_field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
      // The map accessors take a mutable message; this function only reads through them.
      Message* mutable_message = const_cast<Message*>(&message);
      const MapFieldBase* map_field = reflection->MapData(mutable_message, field);
      // The map is walked only while it is the up-to-date form. Otherwise control falls through
      // and the entries are read as repeated messages.
      if (map_field->IsMapValid()) {
        MapIterator end = reflection->MapEnd(mutable_message, field);
        for (MapIterator iter = reflection->MapBegin(mutable_message, field); iter != end; ++iter) {
          if (!iter.GetValueRef().GetMessageValue().IsInitialized()) return false;
        }
        continue;
      }
    }
    if (field->is_repeated()) {
      int size = reflection->FieldSize(message, field);
      for (int j = 0; j < size; ++j) {
        const Message& element = reflection->GetRepeatedMessage(message, field, j);
        if (!element.IsInitialized()) return false;
        // Take an entry with key 7 and no value, where the value type has a required field. The
        // entry itself passes, but GetMessage returns the default value, which lacks that field,
        // so the answer is false.
        if (const FieldDescriptor* value_field = AbsentMessageValue(element, field)) {
          if (!element.GetReflection()->GetMessage(element, value_field).IsInitialized()) {
            return false;
          }
        }
      }
    } else if (!reflection->GetMessage(message, field).IsInitialized()) {
      return false;
    }
  }
  return true;
}

void ReflectionOps::DiscardUnknownFields(Message* message) {
  const Reflection* reflection = message->GetReflection();
  reflection->MutableUnknownFields(message)->Clear();
  std::vector<const FieldDescriptor*> fields;
  // Only present fields are listed, so the Mutable calls below do not create sub-messages that
  // were absent.
  reflection->ListFields(*message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_repeated()) {
      int size = reflection->FieldSize(*message, field);
      for (int j = 0; j < size; ++j) {
        reflection->MutableRepeatedMessage(message, field, j)->DiscardUnknownFields();
      }
    } else {
      reflection->MutableMessage(message, field)->DiscardUnknownFields();
    }
  }
}

namespace {

// Builds the path put before a sub-message's field names; index -1 marks a singular field. Prefix
// "a." with field "items" and index 2 gives "a.items[2].", and an extension gives its full name in
// parentheses, such as "(pkg.ext).".
std::string SubMessagePrefix(const std::string& prefix, const FieldDescriptor* field, int index) {
  std::string result(prefix);
  if (field->is_extension()) {
    result.append("(");
    result.append(field->full_name());
    result.append(")");
  } else {
    result.append(field->name());
  }
  if (index != -1) {
    result.append("[");
    result.append(std::to_string(index));
    result.append("]");
  }
  result.append(".");
  return result;
}

}  // namespace

// Makes the same checks as IsInitialized but carries on after the first failure. Maps are always
// read here as repeated entries, so each path has an index.
void ReflectionOps::FindInitializationErrors(const Message& message, const std::string& prefix,
                                             std::vector<std::string>* errors) {
  const Descriptor* descriptor = message.GetDescriptor();
  const Reflection* reflection = message.GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (field->is_required() && !reflection->HasField(message, field)) {
      // The prefix is empty or already ends in a dot, so the name can be added directly, as in
      // "items[2].id".
      errors->push_back(prefix + field->name());
    }
  }
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_repeated()) {
      int size = reflection->FieldSize(message, field);
      for (int j = 0; j < size; ++j) {
        const Message& element = reflection->GetRepeatedMessage(message, field, j);
        const std::string element_prefix = SubMessagePrefix(prefix, field, j);
        FindInitializationErrors(element, element_prefix, errors);
        if (const FieldDescriptor* value_field = AbsentMessageValue(element, field)) {
          // The default value is searched as well. For a map field m whose entry 0 has no value, a
          // missing field x is reported as "m[0].value.x".
          FindInitializationErrors(element.GetReflection()->GetMessage(element, value_field),
                                   SubMessagePrefix(element_prefix, value_field, -1), errors);
        }
      }
    } else {
      FindInitializationErrors(reflection->GetMessage(message, field),
                               SubMessagePrefix(prefix, field, -1), errors);
    }
  }
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
