#include "effects-framework/AREngineServices/ExternalAsset.h"

#include <stdexcept>
#include <utility>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::services {

ExternalAsset::ExternalAsset(std::shared_ptr<MediaType> mediaType)
    : mediaType_(std::move(mediaType)) {}

ExternalAsset::~ExternalAsset() = default;

std::shared_ptr<MediaType> ExternalAsset::getMediaType() { return mediaType_; }

std::shared_ptr<platform::IInputStream> ExternalAsset::getStream() {
  if (getState() != State::AVAILABLE) {
    throw std::runtime_error("Downloadable assed not available");
  }
  return stream_;
}

IExternalAsset::State ExternalAsset::getState() { return static_cast<State>(state_.load()); }

void ExternalAsset::complete(std::shared_ptr<platform::IInputStream> stream) {
  PLIMO_SOFT_ASSERT(getState() == State::PENDING);
  stream_ = std::move(stream);
  state_.store(static_cast<int32_t>(State::AVAILABLE));
}

void ExternalAsset::fail() {
  PLIMO_SOFT_ASSERT(getState() == State::PENDING);
  state_.store(static_cast<int32_t>(State::FAILED));
}

namespace {

bool endsWith(const std::string& text, const char* suffix) {
  const std::string tail(suffix);
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::shared_ptr<MediaType> mediaTypeForPath(const std::string& path) {
  std::string name = path;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const size_t query = name.rfind('?');
  if (query != std::string::npos) name.resize(query);
  static const struct {
    const char* suffix;
    const char* type;
  } kTypes[] = {{".MOV", "video/*"},
                {".MP4", "video/*"},
                {".JPG", "image/*"},
                {".JPEG", "image/*"},
                {".PNG", "image/*"}};
  for (const auto& entry : kTypes) {
    if (endsWith(name, entry.suffix)) return std::make_shared<MediaType>(entry.type);
  }
  return std::make_shared<MediaType>("*/*");
}

}  // namespace plimo::services
