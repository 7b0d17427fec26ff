// Fonts of the document: package fonts by file name and downloadable fonts by asset descriptor,
// with two substitutes, the package's "_fallback_" font and the built-in "_empty_" font that
// marks a download still pending; and the per-effect cache of the fonts in use.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/Signal.h"
#include "effects-framework/fx/assets/AssetProviders.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/services/IAssetService.h"
#include "effects-framework/fx/services/IExternalAsset.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/scene/ui/Font.h"

namespace plimo::fx {

class FXENGINE_EXPORT IFontProvider {
 public:
  // Empty only for a kind of font object this provider does not handle.
  virtual std::shared_ptr<scene::Font> createFont(const model::FontBase& font) = 0;
  // Never empty.
  virtual std::shared_ptr<scene::Font> getFallbackFont() = 0;
  virtual ~IFontProvider();
  // The object left the document: drop whatever is kept for it.
  virtual void forgetFont(const model::FontBase& font) = 0;
};

class FXENGINE_EXPORT FontLoader : public platform::WithLogger {
 public:
  FontLoader(platform::ILogger& logger, std::shared_ptr<IFontAssetProvider> assetProvider);

  // Empty when the stream fails, reads short, or holds nothing FreeType opens.
  std::shared_ptr<scene::Font> createFont(const std::string& name, platform::IInputStream& stream);
  // The package's file, else the fallback font.
  std::shared_ptr<scene::Font> getLocalFont(const std::string& fileName);
  // The package's "_fallback_" font, else the empty font; a new font on every call.
  std::shared_ptr<scene::Font> getFallbackFont();
  const std::shared_ptr<scene::Font>& getEmptyFont() const { return emptyFont_; }

 private:
  std::shared_ptr<FT_LibraryRec_> library_;
  std::shared_ptr<scene::Font> emptyFont_;
  std::shared_ptr<IFontAssetProvider> assetProvider_;
};

class FXENGINE_EXPORT FontFactory : public IFontProvider, public platform::WithLogger {
 public:
  // Throws InvariantException for a null asset provider; the asset service may be null.
  FontFactory(platform::ILogger& logger, std::shared_ptr<IFontAssetProvider> assetProvider,
              std::shared_ptr<services::IAssetService> externalAssetService);

  // A pending download gives the empty font; call again to poll it.
  std::shared_ptr<scene::Font> createFont(const model::FontBase& font) override;
  std::shared_ptr<scene::Font> getFallbackFont() override;
  // Drops the pending download of the font's identifier.
  void forgetFont(const model::FontBase& font) override;
  const std::shared_ptr<scene::Font>& getEmptyFont() const { return loader_->getEmptyFont(); }
  size_t pendingCount() const { return pendingAssets_.size(); }

 private:
  std::shared_ptr<IFontAssetProvider> assetProvider_;
  std::shared_ptr<services::IAssetService> externalAssetService_;
  std::shared_ptr<FontLoader> loader_;
  std::unordered_map<std::string, std::shared_ptr<services::IExternalAsset>> pendingAssets_;
};

class FXENGINE_EXPORT FontMapping : public platform::WithLogger {
 public:
  // Throws InvariantException for a null provider.
  FontMapping(platform::ILogger& logger, std::shared_ptr<IFontProvider> provider);
  virtual ~FontMapping();

  // Made on first request and kept.
  virtual std::shared_ptr<scene::Font> getFont(const model::FontBase& font);
  // The fallback font, made once.
  virtual std::shared_ptr<scene::Font> getDefaultFont();

  // Emits fontChanged unless the object already maps to this font.
  void setFont(const model::FontBase& object, std::shared_ptr<scene::Font> font);
  // Emits fontChanged; a pending download of the object is dropped.
  void removeFont(const model::FontBase& object);
  std::vector<std::pair<const model::FontBase*, std::shared_ptr<scene::Font>>> getEntries() const;

  // The identifier of a font object whose font was replaced or removed.
  Signal<std::string> fontChanged;

 private:
  std::shared_ptr<IFontProvider> provider_;
  std::unordered_map<const model::FontBase*, std::shared_ptr<scene::Font>> fonts_;
  std::shared_ptr<scene::Font> defaultFont_;
};

}  // namespace plimo::fx
