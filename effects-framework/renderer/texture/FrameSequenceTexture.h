// A flip-book texture: an ordered list of frame textures and a fractional frame position; the
// frame at the truncated position is presented. Holders stay with this texture alone.
#pragma once

#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/texture/BaseTexture.h"

namespace plimo::renderer {

class FXENGINE_EXPORT FrameSequenceTexture : public BaseTexture {
 public:
  explicit FrameSequenceTexture(RenderContext& context);

  void addTexture(std::shared_ptr<ITexture> texture);
  void clearTextures();
  // No dirty marking.
  void setFrame(float frame) { frame_ = frame; }
  float getFrame() const { return frame_; }

  // The current frame answers; without one (the truncated position outside the list, or an
  // empty entry): nothing bound, identity, (0, 0, 1, 1), 0 samplers, no components.
  void bind(int samplerIndex) override;
  glm::mat4 getSamplerTransform() override;
  glm::vec4 getRegion() override;
  int getSamplerCount() override;
  // The number of frames.
  int getImageCount() const override;
  std::unique_ptr<ShaderComponents> createSamplerComponents(int samplerIndex) override;

 private:
  std::shared_ptr<ITexture> current() const;

  float frame_ = 0.0f;
  std::vector<std::shared_ptr<ITexture>> textures_;
};

}  // namespace plimo::renderer
