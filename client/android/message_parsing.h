// Messages from Java bytes: a request that does not parse is refused whole, never run partly.
#pragma once

#include <string_view>

#include "messageruntime/message_lite.h"

namespace brannic::jni {

// Wire errors fail; missing required fields do not (Java leaves defaults out).
inline bool ParseRequest(std::string_view bytes, ::morrin::protobuf::MessageLite* message) {
  return message->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace brannic::jni
