// Deep-link textures: content that the host app hands over through its deep-link texture
// service, rendered through a switchable texture so materials bound once follow every change.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/assets/AssetProviders.h"
#include "effects-framework/fx/model/render/TextureProvider.h"
#include "effects-framework/fx/services/IDeepLinkTextureService.h"
#include "effects-framework/renderer/texture/SwitchableTexture.h"

namespace plimo::fx {

// Slots: 0 the deep-link content, 1 fail texture.
class FXENGINE_EXPORT DeepLinkTextureProvider : public TextureProviderBase {
 public:
  // Throws InvariantException for a null source or storage provider; the service may be null.
  DeepLinkTextureProvider(renderer::RenderContext& context, const TextureIndex& textures,
                          std::shared_ptr<ITextureProvider> sourceTextureProvider,
                          std::shared_ptr<services::IDeepLinkTextureService> deepLinkTextureService,
                          std::shared_ptr<ITextureAssetProvider> textureStorageProvider);

  std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase& texture,
                                                    const renderer::Config& config) override;
  void updateTexture(const model::TextureBase& texture, const renderer::Config& config,
                     renderer::SwitchableTexture& target,
                     const std::unordered_set<int32_t>& changes);

 private:
  void update(const model::TextureBase& texture, const renderer::Config& config,
              renderer::SwitchableTexture& target, IsChangedFn isChanged);

  const TextureIndex& textures_;
  std::shared_ptr<ITextureProvider> sourceTextureProvider_;
  std::shared_ptr<services::IDeepLinkTextureService> deepLinkTextureService_;
  std::shared_ptr<ITextureAssetProvider> textureStorageProvider_;
};

}  // namespace plimo::fx
