// Test helpers: the engine's in-memory input stream and a writer of binary glTF containers,
// so each test makes the exact bytes it reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effects-framework/platform/io/MemoryInputStream.h"

namespace plimo::model::gltf::testing {

using platform::MemoryInputStream;

inline void appendLittleEndian32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct GlbHeader {
  const char* magic = "glTF";
  uint32_t version = 1;
  // Negative: 20 + content + body.
  int64_t length = -1;
  int64_t contentLength = -1;
  uint32_t contentFormat = 0;
};

// Header, `json` as the content and `body` after it.
inline std::string makeGlb(const std::string& json, const std::string& body,
                           const GlbHeader& header = {}) {
  std::string out(header.magic, 4);
  appendLittleEndian32(out, header.version);
  appendLittleEndian32(out, header.length >= 0
                                ? static_cast<uint32_t>(header.length)
                                : static_cast<uint32_t>(20 + json.size() + body.size()));
  appendLittleEndian32(out, header.contentLength >= 0 ? static_cast<uint32_t>(header.contentLength)
                                                      : static_cast<uint32_t>(json.size()));
  appendLittleEndian32(out, header.contentFormat);
  return out + json + body;
}

template <class T>
void appendValues(std::string& out, std::initializer_list<T> values) {
  for (T v : values) out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}

}  // namespace plimo::model::gltf::testing
