// The effect asset loader over the application's loader: forwards image, font and prefab
// requests unchanged, reads shaders and scripts as text, and reads and parses "main.json".
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/assets/IAssetLoader.h"
#include "effects-framework/fx/assets/IEffectAssetLoader.h"

namespace plimo::fx {

class FXENGINE_EXPORT AssetManager final : public IEffectAssetLoader, public IFilePathProvider {
 public:
  explicit AssetManager(std::shared_ptr<IAssetLoader> loader);
  ~AssetManager() override;

  std::shared_ptr<renderer::ITextureStorage> getDeepLinkImageStorage(
      const std::shared_ptr<platform::IInputStream>& content) override;
  std::shared_ptr<renderer::ITextureStorage> getExternalImageStorage(
      const std::shared_ptr<platform::IInputStream>& content,
      const std::shared_ptr<services::MediaType>& mediaType) override;
  std::shared_ptr<renderer::ITextureStorage> getImageStorage(const std::string& name) override;
  std::shared_ptr<platform::IInputStream> openFontFile(const std::string& name) override;
  std::shared_ptr<platform::IInputStream> openFallbackFont() override;
  // Read afresh on every call.
  std::string getScript(const std::string& name) override;
  std::string getShader(const std::string& name) override;
  std::shared_ptr<platform::IInputStream> openFile(const std::string& name) override;
  // What the application's loader answers; empty from one that cannot name paths.
  std::string getFilePath(const std::string& name) override;
  // Throws InvariantException "File Content for effect's main.json is not available" without
  // the file, and wemble::json::parse_error for text that is not JSON.
  wemble::dynamic getIndexDocument() override;

 private:
  std::shared_ptr<IAssetLoader> loader_;
};

}  // namespace plimo::fx
