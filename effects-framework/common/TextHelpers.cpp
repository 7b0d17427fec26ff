#include "effects-framework/common/TextHelpers.h"

#include <cstdlib>

#include "effects-framework/common/Narrowing.h"

namespace plimo {
namespace {

constexpr char kWildcard[] = "*";

}  // namespace

// atoi leaves a number past the int range undefined (here it keeps the low bits, on 32-bit ARM
// it saturates): read it in 64 bits and saturate everywhere.
int toInt(const std::string& text) { return clampToInt32(std::strtoll(text.c_str(), nullptr, 10)); }

float toFloat(const std::string& text) { return narrowToFloat(std::strtod(text.c_str(), nullptr)); }

boost::iterator_range<const uint8_t*> byteRange(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return {nullptr, nullptr};
  return {bytes.data(), bytes.data() + bytes.size()};
}

std::pair<std::string, std::string> splitMimeType(const std::string& mimeType) {
  const size_t slash = mimeType.find('/');
  if (slash == std::string::npos) return {};
  return {mimeType.substr(0, slash), mimeType.substr(slash + 1)};
}

bool matchesMimeType(const std::string& mimeType, std::string pattern) {
  const auto [patternType, patternSubtype] = splitMimeType(pattern);
  const auto [type, subtype] = splitMimeType(mimeType);
  if (patternType == type) return patternSubtype == subtype || patternSubtype == kWildcard;
  return patternType == kWildcard && patternSubtype == kWildcard;
}

}  // namespace plimo
