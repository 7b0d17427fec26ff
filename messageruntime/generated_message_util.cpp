#include "messageruntime/generated_message_util.h"

#include <new>

namespace morrin {
namespace protobuf {
namespace internal {

namespace {

// Constructed in place so its address never changes and no static destructor runs.
alignas(std::string) unsigned char empty_string_storage[sizeof(std::string)];
MorrinOnceType empty_string_once = 0;

void DestroyEmptyString() { reinterpret_cast<std::string*>(empty_string_storage)->~basic_string(); }

void InitEmptyString() {
  new (empty_string_storage) std::string();
  OnShutdown(&DestroyEmptyString);
}

}  // namespace

bool proto3_preserve_unknown_ = false;

void InitProtobufDefaults() { MorrinOnceInit(&empty_string_once, &InitEmptyString); }

const std::string& GetEmptyStringAlreadyInited() {
  return *reinterpret_cast<const std::string*>(empty_string_storage);
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
