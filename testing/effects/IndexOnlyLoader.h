// An effect package that holds only its index document: "main.json" from memory, nothing else.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "effects-framework/fx/assets/IAssetLoader.h"
#include "effects-framework/platform/io/MemoryInputStream.h"

namespace plimo::fxtest {

// openFile is the one method that can give a non-null answer. Image and font requests return null
// without throwing, even when content is passed in.
class IndexOnlyLoader : public fx::IAssetLoader {
 public:
  explicit IndexOnlyLoader(std::string text) : text_(std::move(text)) {}
  // The match is exact, so "./main.json" gets null. Each call builds a new stream, so one reader's
  // position does not affect another's.
  std::shared_ptr<platform::IInputStream> openFile(const std::string& name) override {
    if (name != "main.json") return nullptr;
    return std::make_shared<platform::MemoryInputStream>(text_);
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
  // Kept as given and not parsed here, so a test can also serve malformed index text.
  std::string text_;
};

}  // namespace plimo::fxtest
