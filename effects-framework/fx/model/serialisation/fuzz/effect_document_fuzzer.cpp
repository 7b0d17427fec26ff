// A package's "main.json" as effect creation reads it: parsed, migrated from its effect-file
// version to the current one and through the engine's SDK changes, then read into a document
// that is walked. Refusals are exceptions; crashes and sanitizer reports are findings.
#include <memory>
#include <stdexcept>
#include <string>

#include "effects-framework/SDKVersioning/EngineVersionRegistry.h"
#include "effects-framework/SDKVersioning/VersionMigration.h"
#include "effects-framework/fx/assets/AssetMigrator.h"
#include "effects-framework/fx/model/serialisation/DocumentReader.h"
#include "effects-framework/platform/io/MemoryInputStream.h"

namespace {

using namespace plimo;

// Serves the fuzzer's bytes as the package's index document and nothing else.
class IndexOnlyLoader : public fx::IAssetLoader {
 public:
  IndexOnlyLoader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  std::shared_ptr<platform::IInputStream> openFile(const std::string& name) override {
    if (name != "main.json") return nullptr;
    return std::make_shared<platform::MemoryInputStream>(data_, size_);
  }
  std::shared_ptr<renderer::ITextureStorage> getDeepLinkImageStorage(
      const std::shared_ptr<platform::IInputStream>&) override {
    return nullptr;
  }
  std::shared_ptr<renderer::ITextureStorage> getImageStorage(const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<renderer::ITextureStorage> getExternalImageStorage(
      const std::shared_ptr<platform::IInputStream>&,
      const std::shared_ptr<services::MediaType>&) override {
    return nullptr;
  }
  std::shared_ptr<platform::IInputStream> openFontFile(const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<platform::IInputStream> openFallbackFont() override { return nullptr; }

 private:
  const uint8_t* data_;
  size_t size_;
};

class QuietLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

// Counts the walk, so that every object read is touched.
class Walk : public fx::model::SceneTreeVisitor {
 public:
  void enter(const fx::model::SceneObjectBase& object) override {
    seen += object.identifier.size();
  }
  void leave(const fx::model::SceneObjectBase&) override { ++seen; }
  size_t seen = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    fx::AssetMigrator migrator(
        unique_ref<fx::AssetManager>(
            std::make_unique<fx::AssetManager>(std::make_shared<IndexOnlyLoader>(data, size))),
        fx::Migrations::createMigrationSystem(),
        shared_ref<versioning::IJsonMigration>(std::make_shared<versioning::VersionMigration>(
            fx::EngineVersionRegistry::instance().root())));
    QuietLogger logger;
    unique_ref<fx::model::Document> document =
        fx::model::deserialiseDocument(logger, migrator.getIndexDocument());
    Walk walk;
    document->scene.visitPreOrder(walk);
  } catch (const std::exception&) {
    // A document that cannot be migrated or whose header is wrong is refused by an exception.
  }
  return 0;
}
