// The camera-share service's core: the effect arguments and deep-link textures the host app
// passes in, each replaced whole by the platform and read by the engine under one short lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <wemble/dynamic.h>

#include "effects-framework/fx/services/ICameraShareService.h"
#include "effects-framework/fx/services/IDeepLinkTextureService.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

using DeepLinkTextureMap = std::map<std::string, std::shared_ptr<platform::IInputStream>>;

class FXBRIDGE_EXPORT CameraShareService : public ICameraShareService,
                                           public IDeepLinkTextureService {
 public:
  CameraShareService();

  std::shared_ptr<wemble::dynamic> getEffectArguments() override;
  std::shared_ptr<platform::IInputStream> getDeepLinkTexture(const std::string& name) override;

  // Throws "Camera share arguments is not an object." for anything but an object, unchanged.
  void setEffectArguments(const wemble::dynamic& arguments);
  // JSON text; an empty text keeps the arguments, a bad one throws the parser's error.
  void setEffectArgumentsJson(const std::string& text);
  void setDeepLinkTextureMap(const DeepLinkTextureMap& textures);
  // Name to file path; each file is opened when its stream is first read.
  void setDeepLinkTexturePaths(const std::map<std::string, std::string>& paths);

 private:
  std::mutex mutex_;
  std::shared_ptr<wemble::dynamic> arguments_;
  DeepLinkTextureMap deepLinkTextures_;
};

}  // namespace plimo::services
