// External textures: an image or video asset that the host delivers later. They render through a
// switchable texture whose slots hold the content and its substitutes, so materials bound once
// follow every change.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/assets/AssetProviders.h"
#include "effects-framework/fx/model/render/TextureProvider.h"
#include "effects-framework/fx/services/IAssetService.h"
#include "effects-framework/renderer/texture/SwitchableTexture.h"

namespace plimo::fx {

enum class ExternalTextureUpdateMode : int32_t {
  // The object changed; the change set holds its changed properties.
  ApplyChanges = 0,
  // The document's textures changed: re-resolve the wait and fail textures.
  RefreshFallbacks = 1,
  // Once per frame: look at the asset's state and load new content.
  PollExternalData = 2,
};

// Slots: 0 the asset's content (image, video or placeholder), 1 wait texture, 2 fail texture.
class FXENGINE_EXPORT ExternalTextureProvider : public TextureProviderBase {
 public:
  // Throws InvariantException for a null source or storage provider; a null service is
  // refused later, by createTexture and updateTexture.
  ExternalTextureProvider(renderer::RenderContext& context, bool enabled,
                          const TextureIndex& textures,
                          std::shared_ptr<ITextureProvider> sourceTextureProvider,
                          std::shared_ptr<services::IAssetService> externalTextureService,
                          std::shared_ptr<ITextureAssetProvider> textureStorageProvider);

  // Empty for other kinds, asked first. For an external texture: throws without the service;
  // disabled, a plain placeholder that is never updated.
  std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase& texture,
                                                    const renderer::Config& config) override;
  void updateTexture(const model::TextureBase& texture, const renderer::Config& config,
                     renderer::SwitchableTexture& target,
                     const std::unordered_set<int32_t>& changes, ExternalTextureUpdateMode mode);

 private:
  void update(const model::TextureBase& texture, const renderer::Config& config,
              renderer::SwitchableTexture& target, IsChangedFn isChanged,
              ExternalTextureUpdateMode mode);

  bool enabled_;
  const TextureIndex& textures_;
  std::shared_ptr<ITextureAssetProvider> textureStorageProvider_;
  std::shared_ptr<ITextureProvider> sourceTextureProvider_;
  std::shared_ptr<services::IAssetService> externalTextureService_;
};

}  // namespace plimo::fx
