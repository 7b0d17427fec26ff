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
#include "testing/effects/IndexOnlyLoader.h"

namespace {

using namespace plimo;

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
            std::make_unique<fx::AssetManager>(std::make_shared<fxtest::IndexOnlyLoader>(
                std::string(reinterpret_cast<const char*>(data), size)))),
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
