/*
 * Turns the document's font objects into scene fonts and remembers them per object. A request goes
 * from the mapping's cache to the provider, whose visitor either reads a package file through the
 * loader or polls a download held in the factory's pending map. The cache keeps the empty font of
 * a pending download like any other, so getFont alone does not finish one: a caller must call
 * createFont on the provider again and pass the result to setFont, which tells the listeners.
 */
#include "effects-framework/fx/model/render/FontFactory.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/platform/io/IoError.h"

namespace plimo::fx {
namespace {

constexpr int32_t kPending = 0;
constexpr int32_t kAvailable = 1;
constexpr int32_t kFailed = 2;
// Far above the largest font files in use (a full CJK face is some 20 MiB).
constexpr uint32_t kLargestFontBytes = 64u << 20;

// Lives for one createFont call; pending_ refers to the factory's map, so a download started in
// one call is found again in the next.
class LoadVisitor : public model::FontVisitor {
 public:
  LoadVisitor(FontLoader& loader,
              std::unordered_map<std::string, std::shared_ptr<services::IExternalAsset>>& pending,
              services::IAssetService* service)
      : loader_(loader), pending_(pending), service_(service) {}

  void visit(const model::LocalFont& font) override {
    result = loader_.getLocalFont(font.fileName);
  }

  void visit(const model::ExternalFont& font) override {
    if (service_ == nullptr) {
      result = loader_.getFallbackFont();
      return;
    }
    // operator[] adds a null entry for a new identifier, so the service is asked once per
    // download; if it gives null, poll erases the entry and a later call asks again.
    auto& asset = pending_[font.identifier];
    if (!asset) asset = service_->getAsset(font.descriptor.uri);
    PLIMO_SOFT_ASSERT(asset != nullptr);
    poll(font, asset);
    // Nothing usable came back: the text still gets a font.
    if (!result) result = loader_.getFallbackFont();
  }

  std::shared_ptr<scene::Font> result;

 private:
  // Takes the asset by value: the copy keeps it alive until poll returns, although erase destroys
  // the map entry that the caller's reference points to.
  void poll(const model::ExternalFont& font, std::shared_ptr<services::IExternalAsset> asset) {
    if (!asset) {
      PLIMO_SOFT_ASSERT(false);
      pending_.erase(font.identifier);
      return;
    }
    const auto state = static_cast<int32_t>(asset->getState());
    switch (state) {
      case kAvailable: {
        std::shared_ptr<platform::IInputStream> stream;
        try {
          stream = asset->getStream();
        } catch (const std::runtime_error& error) {
          loader_.getLogger().log(platform::LogLevel::Error, "Font asset has no stream: %s",
                                  error.what());
        }
        PLIMO_SOFT_ASSERT(stream != nullptr);
        if (stream) {
          result = loader_.createFont(font.name, *stream);
          PLIMO_SOFT_ASSERT(result != nullptr);
        }
        // Erased whether or not a font came out; an empty result becomes the fallback font in
        // visit.
        pending_.erase(font.identifier);
        break;
      }
      case kFailed:
        result = loader_.getFallbackFont();
        pending_.erase(font.identifier);
        break;
      case kPending:
        // The entry stays, so the next createFont polls this same asset.
        result = loader_.getEmptyFont();
        break;
      default:
        // A state this engine does not know will not turn into a font.
        loader_.getLogger().log(platform::LogLevel::Warning, "Unknown font asset state %d", state);
        pending_.erase(font.identifier);
        break;
    }
  }

  FontLoader& loader_;
  std::unordered_map<std::string, std::shared_ptr<services::IExternalAsset>>& pending_;
  services::IAssetService* service_;
};

}  // namespace

IFontProvider::~IFontProvider() = default;

// The empty font is built from library_, so library_ must stay declared before emptyFont_.
FontLoader::FontLoader(platform::ILogger& logger, std::shared_ptr<IFontAssetProvider> assetProvider)
    : WithLogger(logger),
      library_(scene::Font::newLibrary()),
      emptyFont_(scene::Font::createEmpty(library_)),
      assetProvider_(std::move(assetProvider)) {}

std::shared_ptr<scene::Font> FontLoader::createFont(const std::string& name,
                                                    platform::IInputStream& stream) {
  // The limit is 64 << 20 = 67108864 bytes: a stream of exactly that size is read, one byte more
  // is refused before the vector is made.
  try {
    const uint32_t size = stream.size();
    // The size comes from the host's stream: a font beyond any real one is not allocated.
    if (size > kLargestFontBytes) {
      getLogger().log(platform::LogLevel::Error, "Font %s unreadable: %u bytes", name.c_str(),
                      size);
      return nullptr;
    }
    std::vector<uint8_t> bytes(size);
    if (stream.read(bytes.data(), size) != size) return nullptr;
    return scene::Font::create(library_, name, std::move(bytes));
  } catch (const platform::IoError& error) {
    getLogger().log(platform::LogLevel::Error, "Font %s unreadable: %s", name.c_str(),
                    error.what());
    return nullptr;
  } catch (const std::bad_alloc&) {
    getLogger().log(platform::LogLevel::Error, "Font %s unreadable: out of memory", name.c_str());
    return nullptr;
  }
}

std::shared_ptr<scene::Font> FontLoader::getFallbackFont() {
  if (assetProvider_) {
    if (auto stream = assetProvider_->openFallbackFont()) {
      if (auto font = createFont("_fallback_", *stream)) return font;
    }
  }
  return emptyFont_;
}

std::shared_ptr<scene::Font> FontLoader::getLocalFont(const std::string& fileName) {
  if (assetProvider_) {
    if (auto stream = assetProvider_->openFontFile(fileName)) {
      if (auto font = createFont(fileName, *stream)) return font;
    }
  }
  return getFallbackFont();
}

// loader_ takes assetProvider_, not the parameter, which has been moved from by then;
// assetProvider_ must therefore stay declared before loader_.
FontFactory::FontFactory(platform::ILogger& logger,
                         std::shared_ptr<IFontAssetProvider> assetProvider,
                         std::shared_ptr<services::IAssetService> externalAssetService)
    : WithLogger(logger),
      assetProvider_(std::move(assetProvider)),
      externalAssetService_(std::move(externalAssetService)),
      loader_(std::make_shared<FontLoader>(logger, assetProvider_)),
      pendingAssets_(10) {
  if (!assetProvider_) throw InvariantException("Precondition violation: null assetProvider_");
}

std::shared_ptr<scene::Font> FontFactory::createFont(const model::FontBase& font) {
  LoadVisitor visitor(*loader_, pendingAssets_, externalAssetService_.get());
  font.accept(visitor);
  return visitor.result;
}

std::shared_ptr<scene::Font> FontFactory::getFallbackFont() { return loader_->getFallbackFont(); }

void FontFactory::forgetFont(const model::FontBase& font) { pendingAssets_.erase(font.identifier); }

FontMapping::FontMapping(platform::ILogger& logger, std::shared_ptr<IFontProvider> provider)
    : WithLogger(logger), provider_(std::move(provider)), fonts_(10) {
  if (!provider_) throw InvariantException("Precondition violation: null provider_");
}

FontMapping::~FontMapping() = default;

// Keyed by the object's address: call removeFont before the object is destroyed, or a new object
// at the same address would get the old font.
std::shared_ptr<scene::Font> FontMapping::getFont(const model::FontBase& font) {
  auto found = fonts_.find(&font);
  if (found == fonts_.end()) found = fonts_.emplace(&font, provider_->createFont(font)).first;
  return found->second;
}

std::shared_ptr<scene::Font> FontMapping::getDefaultFont() {
  if (!defaultFont_) defaultFont_ = provider_->getFallbackFont();
  return defaultFont_;
}

// Fonts are compared by pointer. The map is updated before the signal, so a listener that calls
// getFont sees the new font; an object without an entry also emits.
void FontMapping::setFont(const model::FontBase& object, std::shared_ptr<scene::Font> font) {
  auto found = fonts_.find(&object);
  if (found != fonts_.end() && found->second == font) return;
  if (found != fonts_.end()) fonts_.erase(found);
  fonts_.emplace(&object, std::move(font));
  fontChanged.emit(object.identifier);
}

// Emits even when nothing was cached. The entry is gone before the signal, so a listener that
// calls getFont with this object loads the font afresh.
void FontMapping::removeFont(const model::FontBase& object) {
  fonts_.erase(&object);
  provider_->forgetFont(object);
  fontChanged.emit(object.identifier);
}

// Copies the entries, in no fixed order, so a caller may call setFont or removeFont while walking
// the list.
std::vector<std::pair<const model::FontBase*, std::shared_ptr<scene::Font>>>
FontMapping::getEntries() const {
  return {fonts_.begin(), fonts_.end()};
}

}  // namespace plimo::fx
