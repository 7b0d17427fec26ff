// Sequence textures: a list of document textures played as the frames of an animation, in one
// frame-sequence texture whose position the scene animator moves.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/render/TextureProvider.h"
#include "effects-framework/renderer/texture/FrameSequenceTexture.h"

namespace plimo::fx {

class FXENGINE_EXPORT SequenceTextureProvider : public TextureProviderBase {
 public:
  // Throws InvariantException for a null frame provider.
  SequenceTextureProvider(renderer::RenderContext& context, const TextureIndex& textures,
                          std::shared_ptr<ITextureProvider> frameTextureProvider);

  // Position 0 with every frame filled; empty for other kinds.
  std::shared_ptr<renderer::ITexture> createTexture(const model::TextureBase& texture,
                                                    const renderer::Config& config) override;
  // Rebuilds the frames when "frames" changed; a frame naming no texture is an empty entry.
  void updateTexture(const model::TextureBase& texture, const renderer::Config& config,
                     renderer::FrameSequenceTexture& target,
                     const std::unordered_set<int32_t>& changes);

 private:
  void update(const model::TextureBase& texture, const renderer::Config& config,
              renderer::FrameSequenceTexture& target, IsChangedFn isChanged);

  const TextureIndex& textures_;
  std::shared_ptr<ITextureProvider> frameTextureProvider_;
};

}  // namespace plimo::fx
