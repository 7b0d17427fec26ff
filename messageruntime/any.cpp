/*
 * Recognises an Any message by its type's full name, hands out the descriptors of its two fields,
 * and cuts the message type name out of a type URL.
 */
#include "messageruntime/any.h"

#include <cstring>

#include "messageruntime/descriptor.h"
#include "messageruntime/message.h"

namespace morrin {
namespace protobuf {
namespace internal {

const char kAnyFullTypeName[] = "morrin.protobuf.Any";
const char kTypeUrlPrefix[] = "type.morrin.example/";
const char kAlternateTypeUrlPrefix[] = "type.fenwel.example/";

bool GetAnyFieldDescriptors(const Message& message, const FieldDescriptor** type_url_field,
                            const FieldDescriptor** value_field) {
  const Descriptor* descriptor = message.GetDescriptor();
  if (descriptor->full_name() != kAnyFullTypeName) return false;
  *type_url_field = descriptor->FindFieldByNumber(1);
  *value_field = descriptor->FindFieldByNumber(2);
  return *type_url_field != nullptr && (*type_url_field)->type() == FieldDescriptor::TYPE_STRING &&
         *value_field != nullptr && (*value_field)->type() == FieldDescriptor::TYPE_BYTES;
}

bool ParseAnyTypeUrl(const std::string& type_url, std::string* full_type_name) {
  // The last slash counts, so leading path parts do not matter: a/b/pkg.Msg gives pkg.Msg. A URL
  // that ends in the slash names no type and is refused.
  const size_t slash = type_url.rfind('/');
  if (slash == std::string::npos || slash + 1 == type_url.size()) return false;
  *full_type_name = type_url.substr(slash + 1);
  return true;
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
