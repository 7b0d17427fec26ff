/*
 * Serves an effect's package content by passing each request to the one loader it shares with its
 * creator. Images, fonts, plain files and paths go through as the loader answers them, empty
 * results included. Scripts, shaders and the index document are opened through the loader's
 * openFile, read to the end and returned as values, and for these a missing file is an exception.
 * Nothing is cached here, so repeated calls open the file again.
 */
#include "effects-framework/fx/assets/AssetManager.h"

#include <utility>

#include <wemble/json.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/platform/io/LineReader.h"

namespace plimo::fx {

namespace {

constexpr const char* kIndexDocumentName = "main.json";

}  // namespace

AssetManager::AssetManager(std::shared_ptr<IAssetLoader> loader) : loader_(std::move(loader)) {
  // The forwarding methods dereference loader_ without a test of their own, so they rely on this
  // check.
  if (loader_ == nullptr) throw InvariantException("Precondition violation: null loader_");
}

AssetManager::~AssetManager() = default;

std::shared_ptr<renderer::ITextureStorage> AssetManager::getDeepLinkImageStorage(
    const std::shared_ptr<platform::IInputStream>& content) {
  return loader_->getDeepLinkImageStorage(content);
}

std::shared_ptr<renderer::ITextureStorage> AssetManager::getExternalImageStorage(
    const std::shared_ptr<platform::IInputStream>& content,
    const std::shared_ptr<services::MediaType>& mediaType) {
  return loader_->getExternalImageStorage(content, mediaType);
}

std::shared_ptr<renderer::ITextureStorage> AssetManager::getImageStorage(const std::string& name) {
  return loader_->getImageStorage(name);
}

std::shared_ptr<platform::IInputStream> AssetManager::openFontFile(const std::string& name) {
  return loader_->openFontFile(name);
}

std::shared_ptr<platform::IInputStream> AssetManager::openFallbackFont() {
  return loader_->openFallbackFont();
}

std::string AssetManager::getScript(const std::string& name) {
  const std::shared_ptr<platform::IInputStream> stream = loader_->openFile(name);
  // The stream must be tested before readAll takes it by reference; an existing but empty file is
  // no error at this point.
  if (stream == nullptr) throw InvariantException("Script is not available");
  return platform::readAll(*stream);
}

std::string AssetManager::getShader(const std::string& name) {
  const std::shared_ptr<platform::IInputStream> stream = loader_->openFile(name);
  if (stream == nullptr) throw InvariantException("Shader file is not available");
  return platform::readAll(*stream);
}

std::shared_ptr<platform::IInputStream> AssetManager::openFile(const std::string& name) {
  // Unlike getScript and getShader, a missing file comes back as an empty pointer, which the
  // caller has to test.
  return loader_->openFile(name);
}

std::string AssetManager::getFilePath(const std::string& name) {
  return loader_->getFilePath(name);
}

wemble::dynamic AssetManager::getIndexDocument() {
  const std::shared_ptr<platform::IInputStream> stream = loader_->openFile(kIndexDocumentName);
  if (stream == nullptr) {
    throw InvariantException("File Content for effect's main.json is not available");
  }
  // The whole text is read before parsing, and each call builds a new document, so a caller may
  // change its result freely.
  return wemble::parseJson(platform::readAll(*stream));
}

}  // namespace plimo::fx
