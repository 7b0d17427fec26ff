// Edits of binary glTF 1.0 containers for tests: a change of the JSON content with the
// container's lengths rewritten.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace plimo::model::gltf::testing {

// The container with the first `from` of its JSON content replaced by `to`, padded with spaces so
// the body keeps its 4-byte boundary; empty when the content holds no `from`.
inline std::string replaceInGlbContent(const std::string& container, const std::string& from,
                                       const std::string& to) {
  if (container.size() < 20) return std::string();
  uint32_t contentLength = 0;
  std::memcpy(&contentLength, container.data() + 12, 4);
  if (container.size() < 20 + static_cast<size_t>(contentLength)) return std::string();
  std::string content = container.substr(20, contentLength);
  const size_t at = content.find(from);
  if (at == std::string::npos) return std::string();
  content.replace(at, from.size(), to);
  while (content.size() % 4 != contentLength % 4) content += ' ';
  std::string out = container.substr(0, 20) + content + container.substr(20 + contentLength);
  const auto total = static_cast<uint32_t>(out.size());
  const auto length = static_cast<uint32_t>(content.size());
  std::memcpy(out.data() + 8, &total, 4);
  std::memcpy(out.data() + 12, &length, 4);
  return out;
}

}  // namespace plimo::model::gltf::testing
