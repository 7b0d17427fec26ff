#include "wemble/ThreadName.h"

#include <pthread.h>

namespace wemble {

bool setThreadName(StringPiece name) {
  std::string cut = name.str();
  if (cut.size() > kMaxThreadNameLength) {
    std::size_t length = kMaxThreadNameLength;
    // Never cut inside a UTF-8 sequence: drop continuation bytes back to a lead byte.
    while (length > 0 && (static_cast<unsigned char>(cut[length]) & 0xC0) == 0x80) --length;
    cut.resize(length);
  }
  if (cut.find('\0') != std::string::npos) return false;
  return pthread_setname_np(pthread_self(), cut.c_str()) == 0;
}

Optional<std::string> getCurrentThreadName() {
  char buffer[kMaxThreadNameLength + 1] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) != 0) return none;
  return std::string(buffer);
}

}  // namespace wemble
