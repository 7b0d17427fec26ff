// The application's access to an effect package: the only way the engine reads package files,
// deep-link and external images, and fonts. Every name in it comes from the package's own
// documents, so it is outside input: an application's loader must refuse absolute names and
// ".." components, and keep every name inside the package it serves.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/MediaType.h"
#include "effects-framework/platform/io/IInputStream.h"
#include "effects-framework/renderer/texture/ImageTextureStorage.h"

namespace plimo::fx {

// Every operation answers empty when there is no such content.
class FXENGINE_EXPORT IAssetLoader {
 public:
  virtual std::shared_ptr<platform::IInputStream> openFile(const std::string& name) = 0;
  // `content` is what the deep-link texture service registered for the texture.
  virtual std::shared_ptr<renderer::ITextureStorage> getDeepLinkImageStorage(
      const std::shared_ptr<platform::IInputStream>& content) = 0;
  // An image that loads itself into a texture.
  virtual std::shared_ptr<renderer::ITextureStorage> getImageStorage(const std::string& name) = 0;
  virtual std::shared_ptr<renderer::ITextureStorage> getExternalImageStorage(
      const std::shared_ptr<platform::IInputStream>& content,
      const std::shared_ptr<services::MediaType>& mediaType) = 0;
  virtual std::shared_ptr<platform::IInputStream> openFontFile(const std::string& name) = 0;
  virtual std::shared_ptr<platform::IInputStream> openFallbackFont() = 0;
  virtual ~IAssetLoader();
  // Where the package file lies on the device, for services that open files themselves (the
  // style-transfer networks). A loader that cannot say answers empty, as this default does.
  virtual std::string getFilePath(const std::string& name);
};

}  // namespace plimo::fx
