/*
 * Brings an effect's index document up to date during construction and then serves it from memory.
 * The constructor takes over the asset manager, reads the document through it, works out its
 * version and runs two migrations in turn. Any failure on the way leaves as an exception, so an
 * object that exists holds a fully migrated document. Later requests for other content go straight
 * to the asset manager and are not migrated.
 */
#include "effects-framework/fx/assets/AssetMigrator.h"

#include <limits>
#include <string>
#include <utility>

#include "effects-framework/SDKVersioning/model/json/MigrationError.h"
#include "effects-framework/common/InvariantException.h"

namespace plimo::fx {

namespace {

std::string cannotLoad(const std::string& version) {
  return "Can't load version " + version + " effect file. Please add the necessary migrations.";
}

}  // namespace

// Both unique_refs give up their pointers to shared members, so this object owns them from here
// on. The version migration is only used inside the constructor and is not kept.
AssetMigrator::AssetMigrator(unique_ref<AssetManager> assetManager,
                             unique_ref<MigrationSystem> migrationSystem,
                             shared_ref<versioning::IJsonMigration> versionMigration)
    : assetManager_(std::move(assetManager).release()),
      migrationSystem_(std::move(migrationSystem).release()) {
  // The refs have reported an empty pointer already; going on would dereference it.
  if (assetManager_ == nullptr)
    throw InvariantException("Precondition violation: null assetManager_");
  if (migrationSystem_ == nullptr) {
    throw InvariantException("Precondition violation: null migrationSystem_");
  }
  if (versionMigration.get() == nullptr) {
    throw InvariantException("Precondition violation: null versionMigration");
  }
  // The document is read only once the three pointers are checked, and it stays unmodified as the
  // input of the first migration.
  const wemble::dynamic document = assetManager_->getIndexDocument();
  const int version = indexFileVersion(document);
  // A negative version must not wrap into a known one.
  if (version < 0) throw versioning::MigrationError(cannotLoad(std::to_string(version)));
  // The cast keeps the value, since negatives were rejected above. A document without "version"
  // starts from 0 here.
  indexDocument_ = migrationSystem_->migrate(document, static_cast<uint32_t>(version),
                                             Migrations::CURRENT_DEV_VERSION);
  // This step must come second: it takes the result of the effect-file migration, not the document
  // as it was read.
  indexDocument_ = versionMigration->migrateUp(indexDocument_);
}

AssetMigrator::~AssetMigrator() = default;

int AssetMigrator::indexFileVersion(const wemble::dynamic& document) {
  const auto found = document.find("version");
  // A missing field counts as version 0, whereas a field of the wrong kind, such as the string
  // "3", is an error.
  if (found == document.items().end()) return 0;
  const wemble::dynamic& version = found->second;
  if (!version.isInt()) {
    throw versioning::MigrationError("Version field in index file is not an integer");
  }
  // Read at 64 bits so that the range can be tested before narrowing: 4294967297 would become 1 in
  // a 32-bit int, but here it ends in a MigrationError.
  const int64_t value = version.getInt();
  // A version beyond int must not be cut down to a known one.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    throw versioning::MigrationError(cannotLoad(std::to_string(value)));
  }
  return static_cast<int>(value);
}

std::shared_ptr<renderer::ITextureStorage> AssetMigrator::getDeepLinkImageStorage(
    const std::shared_ptr<platform::IInputStream>& content) {
  return assetManager_->getDeepLinkImageStorage(content);
}

std::shared_ptr<renderer::ITextureStorage> AssetMigrator::getExternalImageStorage(
    const std::shared_ptr<platform::IInputStream>& content,
    const std::shared_ptr<services::MediaType>& mediaType) {
  return assetManager_->getExternalImageStorage(content, mediaType);
}

std::shared_ptr<renderer::ITextureStorage> AssetMigrator::getImageStorage(const std::string& name) {
  return assetManager_->getImageStorage(name);
}

std::shared_ptr<platform::IInputStream> AssetMigrator::openFontFile(const std::string& name) {
  return assetManager_->openFontFile(name);
}

std::shared_ptr<platform::IInputStream> AssetMigrator::openFallbackFont() {
  return assetManager_->openFallbackFont();
}

std::string AssetMigrator::getScript(const std::string& name) {
  return assetManager_->getScript(name);
}

std::string AssetMigrator::getShader(const std::string& name) {
  return assetManager_->getShader(name);
}

std::shared_ptr<platform::IInputStream> AssetMigrator::openFile(const std::string& name) {
  return assetManager_->openFile(name);
}

std::string AssetMigrator::getFilePath(const std::string& name) {
  return assetManager_->getFilePath(name);
}

// Does not reach the asset manager's getIndexDocument, which would read the file again and return
// it unmigrated.
wemble::dynamic AssetMigrator::getIndexDocument() { return indexDocument_; }

}  // namespace plimo::fx
