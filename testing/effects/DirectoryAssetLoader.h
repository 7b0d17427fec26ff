// An effect package in a directory, as tests hand it to the engine: package files by name, PNG
// images decoded with libpng into RGBA storages, fonts, and an optional fallback font. Names
// come from the package's documents, so every one is checked to stay inside the directory.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "effects-framework/fx/assets/IAssetLoader.h"
#include "effects-framework/renderer/RenderContext.h"

namespace plimo::fxtest {

class DirectoryAssetLoader : public fx::IAssetLoader {
 public:
  // `fallbackFont` is a path of the test's own choosing; empty: the package has none. The
  // context must outlive the storages made from it.
  DirectoryAssetLoader(std::string root, renderer::RenderContext& context,
                       std::string fallbackFont = {});

  // Names are relative paths inside the package: absolute names and ".." components throw
  // std::invalid_argument, and so does a name that resolves outside the directory (through a
  // link). A missing file gives an empty stream.
  std::shared_ptr<platform::IInputStream> openFile(const std::string& name) override;
  // A PNG file; an undecodable one throws std::runtime_error with libpng's message.
  std::shared_ptr<renderer::ITextureStorage> getImageStorage(const std::string& name) override;
  std::shared_ptr<renderer::ITextureStorage> getDeepLinkImageStorage(
      const std::shared_ptr<platform::IInputStream>& content) override;
  // Only "image/*" content is decoded; other media types give empty.
  std::shared_ptr<renderer::ITextureStorage> getExternalImageStorage(
      const std::shared_ptr<platform::IInputStream>& content,
      const std::shared_ptr<services::MediaType>& mediaType) override;
  std::shared_ptr<platform::IInputStream> openFontFile(const std::string& name) override;
  std::shared_ptr<platform::IInputStream> openFallbackFont() override;

  // How often openFile reached the file system for `name`.
  int openCount(const std::string& name) const;

 private:
  std::string resolve(const std::string& name) const;
  std::shared_ptr<renderer::ITextureStorage> decodePng(const std::string& bytes) const;

  std::string root_;
  renderer::RenderContext& context_;
  std::string fallbackFont_;
  std::map<std::string, int> opens_;
};

}  // namespace plimo::fxtest
