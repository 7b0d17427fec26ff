// Helpers of the well-known type Any: its name, the type-URL prefixes the text format accepts,
// and the lookups the text format does on an Any's descriptor and type URL.
#pragma once

#include <string>

#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {

class FieldDescriptor;
class Message;

namespace internal {

extern const char kAnyFullTypeName[];         // "morrin.protobuf.Any"
extern const char kTypeUrlPrefix[];           // "type.morrin.example/"
extern const char kAlternateTypeUrlPrefix[];  // "type.fenwel.example/"

// True when the message is an Any whose field 1 is a string and field 2 bytes. The outputs are
// set whenever the type is Any, also when the answer is false; left alone otherwise.
bool GetAnyFieldDescriptors(const Message& message, const FieldDescriptor** type_url_field,
                            const FieldDescriptor** value_field);

// The text after the last "/" of the URL; false, output untouched, when there is none.
bool ParseAnyTypeUrl(const std::string& type_url, std::string* full_type_name);

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
