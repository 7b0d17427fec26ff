// The interface through which materials, processors and synchronisers get renderer textures
// for document textures, the base of every concrete provider, and the placeholder that stands in
// whenever a texture cannot be produced.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/texture/ITexture.h"
#include "effects-framework/renderer/texture/SwitchableTexture.h"
#include "effects-framework/renderer/texture/Texture.h"

namespace plimo::fx {

// Answers whether a property (by its identifier) changed.
using IsChangedFn = std::function<bool(int32_t)>;

FXENGINE_EXPORT IsChangedFn everythingChanged();
// Over a copy-free reference: `changes` must outlive the function.
FXENGINE_EXPORT IsChangedFn changedIn(const std::unordered_set<int32_t>& changes);

class FXENGINE_EXPORT ITextureProvider {
 public:
  // Empty when the provider does not serve the object's kind.
  virtual std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase& texture,
                                                            const renderer::Config& config) = 0;
  virtual std::shared_ptr<renderer::ITexture> createPlaceholderTexture() = 0;

 protected:
  virtual ~ITextureProvider() = default;
};

class FXENGINE_EXPORT TextureProviderBase : public ITextureProvider,
                                            public renderer::WithRenderContext {
 public:
  explicit TextureProviderBase(renderer::RenderContext& context) : WithRenderContext(context) {}
  std::shared_ptr<renderer::ITexture> createPlaceholderTexture() override;

 protected:
  ~TextureProviderBase() = default;
};

// The creation visitor of a provider: makes a `Made` over the context when the visited texture is
// a `Kind`, nothing for other kinds.
template <typename Kind, typename Made>
class CreateForKind : public model::TextureVisitorDefault {
 public:
  explicit CreateForKind(renderer::RenderContext& context) : context_(context) {}
  void visit(const Kind&) override { texture = std::make_shared<Made>(context_); }
  std::shared_ptr<Made> texture;

 private:
  renderer::RenderContext& context_;
};

// Uploads the shared 64 x 64 checkerboard into `texture`, repeating and unfiltered.
FXENGINE_EXPORT void fillWithPlaceholder(renderer::RenderContext& context,
                                         renderer::Texture& texture);
FXENGINE_EXPORT std::shared_ptr<renderer::Texture> makePlaceholderTexture(
    renderer::RenderContext& context);

// Document textures by "identifier".
using TextureIndex = std::unordered_map<std::string, const model::TextureBase*>;

// Puts a new texture for the document texture `identifier` into `slot` of `target`, made by
// `source`; a placeholder when the index has no such texture. Nothing is cached.
FXENGINE_EXPORT void setFallbackTexture(renderer::RenderContext& context,
                                        const TextureIndex& textures, ITextureProvider& source,
                                        const renderer::Config& config,
                                        renderer::SwitchableTexture& target,
                                        const std::string& identifier, size_t slot);

}  // namespace plimo::fx
