// Presents a rectangle of another texture (its source) with an extra texture-coordinate matrix.
// Holders stay with this texture alone.
#pragma once

#include <memory>
#include <utility>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/texture/BaseTexture.h"

namespace plimo::renderer {

class FXENGINE_EXPORT SubRegionTexture : public BaseTexture {
 public:
  explicit SubRegionTexture(RenderContext& context);

  // No dirty marking.
  void setSource(std::shared_ptr<ITexture> source) { source_ = std::move(source); }
  virtual void setMatrix(glm::mat4 matrix) { matrix_ = matrix; }
  // (x, y, width, height) within the source's region.
  virtual void setRegion(glm::vec4 region) { region_ = region; }

  void bind(int samplerIndex) override;
  // matrix × the source's transform (the source's applies first); the matrix without a source.
  glm::mat4 getSamplerTransform() override;
  // The own region placed inside the source's; the own region without a source.
  glm::vec4 getRegion() override;
  int getSamplerCount() override;
  std::unique_ptr<ShaderComponents> createSamplerComponents(int samplerIndex) override;

 private:
  std::shared_ptr<ITexture> source_;
  glm::mat4 matrix_{1.0f};
  glm::vec4 region_{0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace plimo::renderer
