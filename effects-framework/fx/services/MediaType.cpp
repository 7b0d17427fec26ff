/*
 * Takes over the caller's text once and hands it with each pattern to matchesMimeType, where the
 * matching rules live.
 */
#include "effects-framework/fx/services/MediaType.h"

#include <utility>

#include "effects-framework/common/TextHelpers.h"

namespace plimo::services {

MediaType::MediaType(std::string&& text) : text_(std::move(text)) {}

MediaType::~MediaType() = default;

bool MediaType::matches(const std::string& pattern) const {
  return matchesMimeType(text_, pattern);
}

}  // namespace plimo::services
