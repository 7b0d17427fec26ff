// The effect's package content by kind, as its users ask for it: textures (image storages),
// fonts, shaders and prefab model files. The effect asset loader offers all of them.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/MediaType.h"
#include "effects-framework/platform/io/IInputStream.h"
#include "effects-framework/renderer/texture/ImageTextureStorage.h"

namespace plimo::fx {

// Empty results: no such image.
class FXENGINE_EXPORT ITextureAssetProvider {
 public:
  virtual std::shared_ptr<renderer::ITextureStorage> getDeepLinkImageStorage(
      const std::shared_ptr<platform::IInputStream>& content) = 0;
  virtual std::shared_ptr<renderer::ITextureStorage> getExternalImageStorage(
      const std::shared_ptr<platform::IInputStream>& content,
      const std::shared_ptr<services::MediaType>& mediaType) = 0;
  virtual std::shared_ptr<renderer::ITextureStorage> getImageStorage(const std::string& name) = 0;
  virtual ~ITextureAssetProvider();
};

// Empty results: no such font.
class FXENGINE_EXPORT IFontAssetProvider {
 public:
  virtual ~IFontAssetProvider();
  virtual std::shared_ptr<platform::IInputStream> openFontFile(const std::string& name) = 0;
  virtual std::shared_ptr<platform::IInputStream> openFallbackFont() = 0;
};

class FXENGINE_EXPORT IShaderAssetProvider {
 public:
  // Throws InvariantException "Shader file is not available" for a name the package lacks.
  virtual std::string getShader(const std::string& name) = 0;
  virtual ~IShaderAssetProvider();
};

// Where a package file lies on the device, for services that open files themselves.
class FXENGINE_EXPORT IFilePathProvider {
 public:
  // Empty: no such file.
  virtual std::string getFilePath(const std::string& name) = 0;
  virtual ~IFilePathProvider();
};

class FXENGINE_EXPORT IPrefabAssetProvider {
 public:
  // Empty: no such file.
  virtual std::shared_ptr<platform::IInputStream> openFile(const std::string& name) = 0;
  virtual ~IPrefabAssetProvider();
};

}  // namespace plimo::fx
