/*
 * Turns package names into streams and textures. A name first passes resolve, which gives a
 * canonical path under root_ or throws; openFile then counts the request and opens the file.
 * getImageStorage and openFontFile go through openFile and so share its path check and counts,
 * while deep-link and external images arrive as streams and skip both. All image paths end in
 * decodePng, which throws on data libpng rejects; a null storage means no decoding was attempted.
 */
#include "testing/effects/DirectoryAssetLoader.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include <png.h>

#include "effects-framework/platform/io/FileInputStream.h"
#include "effects-framework/platform/io/LineReader.h"
#include "effects-framework/renderer/texture/BufferedImageTextureStorage.h"

namespace plimo::fxtest {

namespace fs = std::filesystem;

namespace {

// GL ES 2.0 devices stop well below this.
constexpr png_uint_32 kLargestSide = 16384;

}  // namespace

// canonical throws if root does not exist. It also resolves links and dots, which the textual
// prefix comparison in resolve relies on.
DirectoryAssetLoader::DirectoryAssetLoader(std::string root, renderer::RenderContext& context,
                                           std::string fallbackFont)
    : root_(fs::canonical(root).string()),
      context_(context),
      fallbackFont_(std::move(fallbackFont)) {}

std::string DirectoryAssetLoader::resolve(const std::string& name) const {
  const fs::path relative(name);
  // Joining an absolute path would replace root_ instead of extending it, and an embedded NUL
  // would cut the path short in system calls.
  if (name.empty() || relative.is_absolute() || relative.has_root_name() ||
      name.find('\0') != std::string::npos) {
    throw std::invalid_argument("Asset name is not a relative package path: " + name);
  }
  for (const fs::path& part : relative) {
    if (part == "..") throw std::invalid_argument("Asset name leaves the package: " + name);
  }
  // The weak form accepts a path whose tail does not exist, so a missing file gets as far as
  // openFile's null result.
  const fs::path full = fs::weakly_canonical(fs::path(root_) / relative);
  const std::string text = full.string();
  // The separator test keeps siblings out: with root_ "/tmp/pkg", the path "/tmp/pkg2/a" shares
  // the prefix but has '2' at index 8.
  if (text.compare(0, root_.size(), root_) != 0 ||
      (text.size() > root_.size() && text[root_.size()] != '/')) {
    throw std::invalid_argument("Asset name leaves the package: " + name);
  }
  return text;
}

std::shared_ptr<platform::IInputStream> DirectoryAssetLoader::openFile(const std::string& name) {
  const std::string path = resolve(name);
  // Counted after resolve, so a rejected name leaves no count but a missing file does.
  ++opens_[name];
  if (!fs::is_regular_file(path)) return nullptr;
  return std::make_shared<platform::FileInputStream>(path);
}

int DirectoryAssetLoader::openCount(const std::string& name) const {
  const auto it = opens_.find(name);
  return it == opens_.end() ? 0 : it->second;
}

std::shared_ptr<renderer::ITextureStorage> DirectoryAssetLoader::decodePng(
    const std::string& bytes) const {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    throw std::runtime_error(std::string("PNG not readable: ") + image.message);
  }
  // Only the header has been read here, so an oversized image is refused before its storage is
  // created.
  if (image.width > kLargestSide || image.height > kLargestSide) {
    png_image_free(&image);
    throw std::runtime_error("PNG larger than a texture can be");
  }
  image.format = PNG_FORMAT_RGBA;
  auto storage = std::make_shared<renderer::BufferedImageTextureStorage>(context_, image.width,
                                                                         image.height, false);
  // Stride 0 means tightly packed rows: an image 256 pixels wide takes 1024 bytes per row. libpng
  // is not told the buffer's size, so pixelBuffer must hold width * height * 4 bytes.
  if (png_image_finish_read(&image, nullptr, storage->pixelBuffer().data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("PNG not readable: " + message);
  }
  return storage;
}

std::shared_ptr<renderer::ITextureStorage> DirectoryAssetLoader::getImageStorage(
    const std::string& name) {
  const std::shared_ptr<platform::IInputStream> stream = openFile(name);
  if (stream == nullptr) return nullptr;
  return decodePng(platform::readAll(*stream));
}

std::shared_ptr<renderer::ITextureStorage> DirectoryAssetLoader::getDeepLinkImageStorage(
    const std::shared_ptr<platform::IInputStream>& content) {
  if (content == nullptr) return nullptr;
  return decodePng(platform::readAll(*content));
}

std::shared_ptr<renderer::ITextureStorage> DirectoryAssetLoader::getExternalImageStorage(
    const std::shared_ptr<platform::IInputStream>& content,
    const std::shared_ptr<services::MediaType>& mediaType) {
  if (content == nullptr || mediaType == nullptr || !mediaType->matches("image/*")) {
    return nullptr;
  }
  return decodePng(platform::readAll(*content));
}

std::shared_ptr<platform::IInputStream> DirectoryAssetLoader::openFontFile(
    const std::string& name) {
  return openFile(name);
}

std::shared_ptr<platform::IInputStream> DirectoryAssetLoader::openFallbackFont() {
  // Opened directly, without resolve or a count, because this path need not lie inside the
  // package.
  if (fallbackFont_.empty() || !fs::is_regular_file(fallbackFont_)) return nullptr;
  return std::make_shared<platform::FileInputStream>(fallbackFont_);
}

}  // namespace plimo::fxtest
