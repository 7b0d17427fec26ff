/*
 * Runs an asset migrator against real files in a temporary package directory. The tests write the
 * package's files, open a migrator through the same three-part construction, and check what it
 * answers or throws. The index document is loaded while the migrator is being constructed, so a
 * bad one shows up as an exception from opening. Other content is read on request. The loader is
 * shared by all migrators of one test, and its open counts reveal whether a file was read again.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>
#include <wemble/json.h>

#include "effects-framework/SDKVersioning/EngineVersionRegistry.h"
#include "effects-framework/SDKVersioning/VersionMigration.h"
#include "effects-framework/SDKVersioning/model/json/MigrationError.h"
#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/assets/AssetMigrator.h"
#include "effects-framework/fx/model/tests/ModelTestSupport.h"
#include "effects-framework/platform/io/LineReader.h"
#include "effects-framework/renderer/texture/BufferedImageTextureStorage.h"
#include "testing/effects/DirectoryAssetLoader.h"
#include "testing/files/TempDir.h"

namespace plimo::fx {
namespace {

namespace fs = std::filesystem;
using wemble::dynamic;
using wemble::parseJson;

// A package directory of its own per test, removed afterwards.
class AssetMigratorTest : public ::testing::Test {
 protected:
  // The package is a subdirectory of the temporary folder, not the folder itself, so a test can
  // place files that exist but lie outside the package.
  AssetMigratorTest() : base_(folder_.path()) {
    fs::create_directory(base_ / "package");
    loader_ =
        std::make_shared<fxtest::DirectoryAssetLoader>((base_ / "package").string(), context_);
  }

  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // next call reads it. An existing file is replaced. Binary mode keeps PNG bytes unchanged, and
  // the parent directory must already exist.
  void write(const fs::path& name, const std::string& content) {
    std::ofstream((base_ / "package" / name).string(), std::ios::binary) << content;
  }

  // Needs main.json to be written first, unless the test expects the exception. Each call builds a
  // new migrator over the same loader, so open counts add up across calls.
  std::unique_ptr<AssetMigrator> open() {
    return std::make_unique<AssetMigrator>(
        unique_ref<AssetManager>(std::make_unique<AssetManager>(loader_)),
        Migrations::createMigrationSystem(),
        shared_ref<versioning::IJsonMigration>(std::make_shared<versioning::VersionMigration>(
            EngineVersionRegistry::instance().root())));
  }

  // The text of what opening the package throws, "opened" when it does not.
  std::string refusal() {
    try {
      open();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "opened";
  }

  // Declaration order matters: base_ is initialized from folder_, and context_ from gl_ and
  // logger_. Destruction runs in reverse, so the loader pointer goes before the context it was
  // given, and the directory goes last.
  testsupport::TempDir folder_{"effect-package"};
  fs::path base_;
  model::testing::CountingLogger logger_;
  plimo::gl::GlContext gl_;
  renderer::RenderContext context_{gl_, logger_};
  std::shared_ptr<fxtest::DirectoryAssetLoader> loader_;
};

// Already at version 16, so no effect-file step applies. The post-processor still lacks two
// members, which leaves work for the engine-version migration.
constexpr const char* kCurrent = R"({"version": 16, "modelName": "document", "children": [
    {"modelName": "postprocessor", "identifier": "post"}]})";

TEST_F(AssetMigratorTest, TheIndexDocumentIsReadOnceAndMigratedToEveryChange) {
  write("main.json", kCurrent);
  const auto migrator = open();
  EXPECT_EQ(migrator->getIndexDocument(),
            parseJson(R"({"version": 16, "modelName": "document", "children": [
                {"modelName": "postprocessor", "identifier": "post",
                 "useSegmentationMask": false, "useStyleTransferImage": false}]})"));
  // An empty object would be refused if it were loaded now, so still getting version 16 shows that
  // the first result is kept.
  write("main.json", "{}");
  EXPECT_EQ(migrator->getIndexDocument()["version"], 16);
  EXPECT_EQ(loader_->openCount("main.json"), 1);
}

TEST_F(AssetMigratorTest, OldPackagesAreMigrated) {
  // Version 5 is the lowest the chain accepts, so this document passes through all of its steps.
  write("main.json", R"({"version": 5, "modelName": "document", "children": []})");
  EXPECT_EQ(open()->getIndexDocument()["cameraFar"], 1000000);
}

TEST_F(AssetMigratorTest, UnusableIndexDocumentsAreRefused) {
  // Must come before the first write, while the package still has no main.json.
  EXPECT_EQ(refusal(), "File Content for effect's main.json is not available");
  // 4294967312 is 2^32 + 16 and would become 16 if cut to 32 bits. Seeing the full number in the
  // message shows that the range is checked before the version is narrowed.
  const struct {
    const char* text;
    std::string refusal;
  } cases[] = {
      {"{}", "Can't load version 0 effect file. Please add the necessary migrations."},
      {R"({"version": 16.0})", "Version field in index file is not an integer"},
      {R"({"version": "16"})", "Version field in index file is not an integer"},
      {R"({"version": 17})",
       "Can't load version 17 effect file. Please add the necessary migrations."},
      // Neither may wrap around into a known version.
      {R"({"version": -1})",
       "Can't load version -1 effect file. Please add the necessary migrations."},
      {R"({"version": 4294967312})",
       "Can't load version 4294967312 effect file. Please add the necessary migrations."},
  };
  for (const auto& c : cases) {
    write("main.json", c.text);
    EXPECT_EQ(refusal(), c.refusal) << c.text;
  }
  // Valid JSON of the wrong kind and incomplete JSON fail with different exception types. Only the
  // types are checked here, not the messages.
  write("main.json", "[16]");
  EXPECT_THROW(open(), wemble::TypeError);
  write("main.json", R"({"version": 16,)");
  EXPECT_THROW(open(), wemble::json::parse_error);
}

TEST_F(AssetMigratorTest, MissingFilesThrowOrAnswerEmptyByKind) {
  write("main.json", kCurrent);
  const auto migrator = open();
  // Caught by hand, not with EXPECT_THROW, because the message is checked too. ADD_FAILURE reports
  // the case where nothing is thrown.
  try {
    migrator->getShader("missing.frag");
    ADD_FAILURE() << "a missing shader was read";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Shader file is not available");
  }
  try {
    migrator->getScript("missing.js");
    ADD_FAILURE() << "a missing script was read";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Script is not available");
  }
  // Images, fonts and plain files answer null when missing, so their callers have to check the
  // pointer.
  EXPECT_EQ(migrator->getImageStorage("missing.png"), nullptr);
  EXPECT_EQ(migrator->openFontFile("missing.ttf"), nullptr);
  EXPECT_EQ(migrator->openFallbackFont(), nullptr);
  EXPECT_EQ(migrator->openFile("missing.glb"), nullptr);
}

TEST_F(AssetMigratorTest, FilesAreReadAsOftenAsTheyAreAskedFor) {
  write("main.json", kCurrent);
  fs::create_directory(base_ / "package" / "scripts");
  write("scripts/main.js", "first");
  write("effect.frag", "void main() {}");
  const auto migrator = open();
  EXPECT_EQ(migrator->getScript("scripts/main.js"), "first");
  // Unlike the index document, a script is not cached: changed content is visible at the next
  // request, and the open count reaches 2.
  write("scripts/main.js", "second");
  EXPECT_EQ(migrator->getScript("scripts/main.js"), "second");
  EXPECT_EQ(loader_->openCount("scripts/main.js"), 2);
  EXPECT_EQ(migrator->getShader("effect.frag"), "void main() {}");
  EXPECT_EQ(platform::readAll(*migrator->openFile("effect.frag")), "void main() {}");
}

TEST_F(AssetMigratorTest, NamesCannotLeaveThePackage) {
  write("main.json", kCurrent);
  // The target really exists beside the package, so the refusals below cannot be explained by a
  // missing file.
  std::ofstream((base_ / "secret.js").string()) << "outside";
  // The link makes "up/secret.js" lead outside although the name contains no "..", so checking the
  // text of a name alone would not catch it.
  fs::create_directory_symlink(base_, base_ / "package" / "up");
  const auto migrator = open();
  // "scripts/../../secret.js" goes down one level and up two, ending beside the package. The empty
  // name is refused as well.
  for (const char* name :
       {"../secret.js", "scripts/../../secret.js", "up/secret.js", "", "/etc/hostname"}) {
    EXPECT_THROW(migrator->getScript(name), std::invalid_argument) << name;
    EXPECT_THROW(migrator->openFile(name), std::invalid_argument) << name;
  }
  // These files do not exist, yet the answer is an exception and not the null a missing image or
  // font gives: the name is judged before the file is looked for.
  EXPECT_THROW(migrator->getImageStorage("../secret.png"), std::invalid_argument);
  EXPECT_THROW(migrator->openFontFile("../font.ttf"), std::invalid_argument);
}

// Expects width * height * 4 bytes in `rgba`, row after row without padding; the row stride of 0
// tells libpng so. A 2 by 2 image takes 16 bytes.
std::string encodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only computes the size needed. The second call does the writing and
  // sets `size` to the bytes written, to which the string is then trimmed.
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr), 0);
  std::string bytes(size, '\0');
  EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr), 0);
  bytes.resize(size);
  return bytes;
}

TEST_F(AssetMigratorTest, ImagesDecodeIntoStorages) {
  write("main.json", kCurrent);
  // Two pixels are translucent so that the comparison below also catches premultiplied alpha: 9,
  // 8, 7 at alpha 6 would all round to 0.
  const std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 9, 8, 7, 6};
  write("tile.png", encodePng(2, 2, pixels));
  write("broken.png", "not a png");
  const auto migrator = open();
  auto storage = std::dynamic_pointer_cast<renderer::BufferedImageTextureStorage>(
      migrator->getImageStorage("tile.png"));
  // Stops the test here on null, since the next lines dereference the pointer.
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->getWidth(), 2u);
  EXPECT_EQ(storage->getHeight(), 2u);
  EXPECT_EQ(storage->pixelBuffer(), pixels);
  // A file that exists but does not decode throws, whereas a missing one answers null.
  EXPECT_THROW(migrator->getImageStorage("broken.png"), std::runtime_error);

  // The same PNG bytes are accepted as "image/png" and answered with null as "video/mp4", so the
  // declared media type decides. Each call gets a newly opened stream and does not depend on how
  // far another one has read.
  const auto png = std::make_shared<services::MediaType>("image/png");
  const auto video = std::make_shared<services::MediaType>("video/mp4");
  EXPECT_NE(migrator->getExternalImageStorage(migrator->openFile("tile.png"), png), nullptr);
  EXPECT_EQ(migrator->getExternalImageStorage(migrator->openFile("tile.png"), video), nullptr);
  EXPECT_NE(migrator->getDeepLinkImageStorage(migrator->openFile("tile.png")), nullptr);
}

}  // namespace
}  // namespace plimo::fx
