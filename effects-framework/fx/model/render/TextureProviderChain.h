// The one chain through which the render graph and the processors get a renderer texture for any
// document texture: storage, sub-texture, sequence, external and deep-link providers, each behind
// its cache and asked in that order; the later kinds take their fallbacks from the first three.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/assets/IEffectAssetLoader.h"
#include "effects-framework/fx/model/render/DeepLinkTextureFactory.h"
#include "effects-framework/fx/model/render/ExternalTextureFactory.h"
#include "effects-framework/fx/model/render/ModelTextureProviders.h"
#include "effects-framework/fx/model/render/SequenceTextureProvider.h"
#include "effects-framework/fx/services/EffectServiceProvider.h"
#include "effects-framework/renderer/RenderContext.h"

namespace plimo::fx {

struct FXENGINE_EXPORT TextureProviderChain {
  // `textures` is kept by reference: its owner keeps it in step with the document's identifiers.
  // Without `services` there is neither an external nor a deep-link texture service.
  TextureProviderChain(renderer::RenderContext& context, const TextureIndex& textures,
                       bool networking, const std::shared_ptr<IEffectAssetLoader>& assets,
                       const services::EffectServiceProvider* services);

  // Drops what the caches hold for a texture the document no longer has.
  void forget(const model::TextureBase& texture) const;

  std::shared_ptr<StorageTextureProvider> storage;
  std::shared_ptr<CachingTextureProvider> storageCache;
  std::shared_ptr<SubTextureProvider> sub;
  std::shared_ptr<CachingTextureProvider> subCache;
  std::shared_ptr<SequenceTextureProvider> sequence;
  std::shared_ptr<CachingTextureProvider> sequenceCache;
  std::shared_ptr<ExternalTextureProvider> external;
  std::shared_ptr<CachingTextureProvider> externalCache;
  std::shared_ptr<DeepLinkTextureProvider> deepLink;
  std::shared_ptr<CachingTextureProvider> deepLinkCache;
  // The five caches in the order above.
  std::shared_ptr<TextureProviderCollection> all;
};

}  // namespace plimo::fx
