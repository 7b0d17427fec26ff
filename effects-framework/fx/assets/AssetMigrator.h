// The effect asset loader that effect creation hands to everything needing package content: at
// construction it reads "main.json" once and migrates it to the current effect-file version and
// then to the engine's full SDK change set; afterwards it answers the index document from that
// frozen copy and forwards every other request.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/model/json/IJsonMigration.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/assets/AssetManager.h"
#include "effects-framework/fx/assets/versioning/MigrationSystem.h"

namespace plimo::fx {

class FXENGINE_EXPORT AssetMigrator final : public IEffectAssetLoader, public IFilePathProvider {
 public:
  // Throws whatever reading or migrating "main.json" throws (AssetManager::getIndexDocument,
  // indexFileVersion, MigrationSystem::migrate, the version migration).
  AssetMigrator(unique_ref<AssetManager> assetManager, unique_ref<MigrationSystem> migrationSystem,
                shared_ref<versioning::IJsonMigration> versionMigration);
  ~AssetMigrator() override;

  // The effect-file version of an index document: its "version", 0 without one. Throws the JSON
  // library's TypeError for a document that is not an object, and MigrationError "Version field
  // in index file is not an integer" for any other kind of "version".
  static int indexFileVersion(const wemble::dynamic& document);

  std::shared_ptr<renderer::ITextureStorage> getDeepLinkImageStorage(
      const std::shared_ptr<platform::IInputStream>& content) override;
  std::shared_ptr<renderer::ITextureStorage> getExternalImageStorage(
      const std::shared_ptr<platform::IInputStream>& content,
      const std::shared_ptr<services::MediaType>& mediaType) override;
  std::shared_ptr<renderer::ITextureStorage> getImageStorage(const std::string& name) override;
  std::shared_ptr<platform::IInputStream> openFontFile(const std::string& name) override;
  std::shared_ptr<platform::IInputStream> openFallbackFont() override;
  std::string getScript(const std::string& name) override;
  std::string getShader(const std::string& name) override;
  std::shared_ptr<platform::IInputStream> openFile(const std::string& name) override;
  std::string getFilePath(const std::string& name) override;
  // A copy of the migrated document.
  wemble::dynamic getIndexDocument() override;

 private:
  wemble::dynamic indexDocument_;
  std::shared_ptr<AssetManager> assetManager_;
  std::shared_ptr<MigrationSystem> migrationSystem_;
};

}  // namespace plimo::fx
