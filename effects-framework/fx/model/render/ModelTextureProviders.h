// Texture providers for content inside the effect: file, colour and brush textures from storages,
// sub-textures over another texture, a per-object cache over any provider, and a list that asks
// several providers in turn.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/assets/AssetProviders.h"
#include "effects-framework/fx/model/render/TextureProvider.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/texture/SubRegionTexture.h"

namespace plimo::fx {

class FXENGINE_EXPORT StorageTextureProvider : public TextureProviderBase {
 public:
  // Throws InvariantException for a null storage provider.
  StorageTextureProvider(renderer::RenderContext& context,
                         std::shared_ptr<ITextureAssetProvider> textureStorageProvider);

  // File and colour textures, and brush textures (linear filtering, never updated here).
  std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase& texture,
                                                    const renderer::Config& config) override;
  // A file whose storage cannot be had shows the placeholder.
  void updateTexture(const model::TextureBase& texture, const renderer::Config& config,
                     renderer::Texture& target, const std::unordered_set<int32_t>& changes);

 private:
  void update(const model::TextureBase& texture, renderer::Texture& target, IsChangedFn isChanged);

  std::shared_ptr<ITextureAssetProvider> textureStorageProvider_;
};

class FXENGINE_EXPORT SubTextureProvider : public TextureProviderBase {
 public:
  // Throws InvariantException for a null source provider.
  SubTextureProvider(renderer::RenderContext& context, const TextureIndex& textures,
                     std::shared_ptr<ITextureProvider> sourceTextureProvider);

  std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase& texture,
                                                    const renderer::Config& config) override;
  void updateTexture(const model::TextureBase& texture, const renderer::Config& config,
                     renderer::SubRegionTexture& target,
                     const std::unordered_set<int32_t>& changes);

 private:
  void update(const model::TextureBase& texture, const renderer::Config& config,
              renderer::SubRegionTexture& target, IsChangedFn isChanged);

  const TextureIndex& textures_;
  std::shared_ptr<ITextureProvider> sourceTextureProvider_;
};

class FXENGINE_EXPORT CachingTextureProvider : public ITextureProvider,
                                               public platform::WithLogger {
 public:
  // Throws InvariantException for a null provider.
  CachingTextureProvider(platform::ILogger& logger, std::shared_ptr<ITextureProvider> provider);

  // One texture per object; an empty answer is not kept.
  std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase& texture,
                                                    const renderer::Config& config) override;
  // The same placeholder on every call.
  std::shared_ptr<renderer::ITexture> createPlaceholderTexture() override;
  void forget(const model::TextureBase& texture);
  std::vector<std::pair<const model::TextureBase*, std::shared_ptr<renderer::ITexture>>> entries()
      const;

 private:
  std::shared_ptr<ITextureProvider> provider_;
  std::unordered_map<const model::TextureBase*, std::shared_ptr<renderer::ITexture>> textures_;
  std::shared_ptr<renderer::ITexture> placeholder_;
};

class FXENGINE_EXPORT TextureProviderCollection : public ITextureProvider,
                                                  public platform::WithLogger {
 public:
  explicit TextureProviderCollection(platform::ILogger& logger) : WithLogger(logger) {}

  // A null provider is refused with InvariantException.
  void add(std::shared_ptr<ITextureProvider> provider);
  // The first non-empty answer in order of addition.
  std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase& texture,
                                                    const renderer::Config& config) override;
  std::shared_ptr<renderer::ITexture> createPlaceholderTexture() override;

 private:
  std::vector<std::shared_ptr<ITextureProvider>> providers_;
};

}  // namespace plimo::fx
