/*
 * Supplies the helpers that texture providers share: predicates telling whether a property
 * changed, and the placeholder path. makePlaceholderTexture creates a texture and lets
 * fillWithPlaceholder upload the pixels. setFallbackTexture goes there when an identifier cannot
 * be resolved, as does the provider base's createPlaceholderTexture.
 */
#include "effects-framework/fx/model/render/TextureProvider.h"

#include <GLES2/gl2.h>

#include "effects-framework/fx/model/PlaceholderImage.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"

namespace plimo::fx {

IsChangedFn everythingChanged() {
  return [](int32_t) { return true; };
}

IsChangedFn changedIn(const std::unordered_set<int32_t>& changes) {
  // Captured by reference, so identifiers added to the set later are seen by the same function.
  return [&changes](int32_t propertyId) { return changes.count(propertyId) != 0; };
}

void fillWithPlaceholder(renderer::RenderContext& context, renderer::Texture& texture) {
  const auto& pixels = model::placeholderImagePixels();
  renderer::InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE,
                                               model::kPlaceholderImageSize,
                                               model::kPlaceholderImageSize, pixels.data(), false);
  storage.loadTexture(texture);
  // Repeating tiles the checkerboard for coordinates outside 0 to 1, and nearest filtering keeps
  // its squares sharp when enlarged.
  texture.setWrapMode(GL_REPEAT, GL_REPEAT);
  texture.setFilterMode(GL_NEAREST, GL_NEAREST);
}

std::shared_ptr<renderer::Texture> makePlaceholderTexture(renderer::RenderContext& context) {
  auto texture = std::make_shared<renderer::Texture>(context);
  fillWithPlaceholder(context, *texture);
  return texture;
}

void setFallbackTexture(renderer::RenderContext& context, const TextureIndex& textures,
                        ITextureProvider& source, const renderer::Config& config,
                        renderer::SwitchableTexture& target, const std::string& identifier,
                        size_t slot) {
  auto found = textures.find(identifier);
  // A null entry is treated like a missing one, so both get the placeholder.
  if (found != textures.end() && found->second != nullptr) {
    target.setTexture(slot, source.createTexture(*found->second, config));
  } else {
    target.setTexture(slot, makePlaceholderTexture(context));
  }
}

std::shared_ptr<renderer::ITexture> TextureProviderBase::createPlaceholderTexture() {
  return makePlaceholderTexture(getContext());
}

}  // namespace plimo::fx
