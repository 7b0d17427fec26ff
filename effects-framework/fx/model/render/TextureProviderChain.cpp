/*
 * Wires the texture providers together, each behind its own cache. Construction follows their
 * dependencies: sub-textures draw on the storage cache, sequences on the storage and sub-texture
 * caches, and external and deep-link textures on those two plus the sequence cache. Callers can
 * ask `all`, which holds the five caches, and use forget to drop one texture from each of them.
 */
#include "effects-framework/fx/model/render/TextureProviderChain.h"

namespace plimo::fx {

TextureProviderChain::TextureProviderChain(renderer::RenderContext& context,
                                           const TextureIndex& textures, bool networking,
                                           const std::shared_ptr<IEffectAssetLoader>& assets,
                                           const services::EffectServiceProvider* services) {
  platform::ILogger& logger = context.logger;
  storage = std::make_shared<StorageTextureProvider>(context, assets);
  storageCache = std::make_shared<CachingTextureProvider>(logger, storage);
  sub = std::make_shared<SubTextureProvider>(context, textures, storageCache);
  subCache = std::make_shared<CachingTextureProvider>(logger, sub);
  // Sequences are left out of their own frame sources, so a sequence cannot nest in another
  // through this collection.
  auto frames = std::make_shared<TextureProviderCollection>(logger);
  frames->add(storageCache);
  frames->add(subCache);
  sequence = std::make_shared<SequenceTextureProvider>(context, textures, frames);
  sequenceCache = std::make_shared<CachingTextureProvider>(logger, sequence);
  // External and deep-link caches are not added, so a fallback cannot lead on to another external
  // or deep-link texture.
  auto fallbacks = std::make_shared<TextureProviderCollection>(logger);
  fallbacks->add(storageCache);
  fallbacks->add(subCache);
  fallbacks->add(sequenceCache);
  external = std::make_shared<ExternalTextureProvider>(
      context, networking, textures, fallbacks,
      services != nullptr ? services->getExternalTextureService() : nullptr, assets);
  externalCache = std::make_shared<CachingTextureProvider>(logger, external);
  deepLink = std::make_shared<DeepLinkTextureProvider>(
      context, textures, fallbacks,
      services != nullptr ? services->getDeepLinkTextureService() : nullptr, assets);
  deepLinkCache = std::make_shared<CachingTextureProvider>(logger, deepLink);
  all = std::make_shared<TextureProviderCollection>(logger);
  for (const auto& cache : {storageCache, subCache, sequenceCache, externalCache, deepLinkCache}) {
    all->add(cache);
  }
}

void TextureProviderChain::forget(const model::TextureBase& texture) const {
  // The texture's kind is not examined here, so each cache is told.
  for (const auto& cache : {storageCache, subCache, sequenceCache, externalCache, deepLinkCache}) {
    cache->forget(texture);
  }
}

}  // namespace plimo::fx
