#include "effects-framework/fx/services/MediaType.h"

#include <utility>

namespace plimo::services {

namespace {

// A text without "/" has neither part.
std::pair<std::string, std::string> split(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return {};
  return {text.substr(0, slash), text.substr(slash + 1)};
}

}  // namespace

MediaType::MediaType(std::string text) : text_(std::move(text)) {}

bool MediaType::matches(const std::string& pattern) const {
  const auto [type, subtype] = split(text_);
  const auto [patternType, patternSubtype] = split(pattern);
  if (type == patternType) return subtype == patternSubtype || patternSubtype == "*";
  return patternType == "*" && patternSubtype == "*";
}

}  // namespace plimo::services
