#include "effects-framework/AREngineServices/CameraShareService.h"

#include <stdexcept>

#include <wemble/json.h>

#include "effects-framework/platform/io/FileInputStream.h"

namespace plimo::services {

CameraShareService::CameraShareService()
    : arguments_(std::make_shared<wemble::dynamic>(wemble::dynamic::object())) {}

std::shared_ptr<wemble::dynamic> CameraShareService::getEffectArguments() {
  std::lock_guard<std::mutex> lock(mutex_);
  return arguments_;
}

std::shared_ptr<platform::IInputStream> CameraShareService::getDeepLinkTexture(
    const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = deepLinkTextures_.find(name);
  return it == deepLinkTextures_.end() ? nullptr : it->second;
}

void CameraShareService::setEffectArguments(const wemble::dynamic& arguments) {
  if (!arguments.isObject()) throw std::runtime_error("Camera share arguments is not an object.");
  auto copy = std::make_shared<wemble::dynamic>(arguments);
  std::lock_guard<std::mutex> lock(mutex_);
  arguments_ = std::move(copy);
}

void CameraShareService::setEffectArgumentsJson(const std::string& text) {
  if (text.empty()) return;
  setEffectArguments(wemble::parseJson(text));
}

void CameraShareService::setDeepLinkTextureMap(const DeepLinkTextureMap& textures) {
  DeepLinkTextureMap copy = textures;
  std::lock_guard<std::mutex> lock(mutex_);
  deepLinkTextures_.swap(copy);
}

void CameraShareService::setDeepLinkTexturePaths(const std::map<std::string, std::string>& paths) {
  DeepLinkTextureMap textures;
  for (const auto& [name, path] : paths) {
    textures[name] = std::make_shared<platform::FileInputStream>(path);
  }
  setDeepLinkTextureMap(textures);
}

}  // namespace plimo::services
