// A texture without GL storage for tests of the holder protocol and of the textures that present
// other textures: it answers fixed values and counts its binds.
#pragma once

#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "effects-framework/renderer/shader/ShaderComponent.h"
#include "effects-framework/renderer/texture/BaseTexture.h"

namespace plimo::renderer {

class FakeTexture : public BaseTexture {
 public:
  FakeTexture(RenderContext& context, std::string name, int samplerCount = 1)
      : BaseTexture(context), name_(std::move(name)), samplerCount_(samplerCount) {}

  void bind(int samplerIndex) override {
    ++binds;
    lastSamplerIndex = samplerIndex;
  }
  glm::mat4 getSamplerTransform() override { return transform; }
  glm::vec4 getRegion() override { return region; }
  int getSamplerCount() override { return samplerCount_; }
  // A set whose fragment component carries the texture's name.
  std::unique_ptr<ShaderComponents> createSamplerComponents(int /*samplerIndex*/) override {
    auto set = std::make_unique<ShaderComponents>();
    set->setStageComponent(kFragmentStage, makeShaderComponent({}, {}, name_));
    return set;
  }

  int binds = 0;
  int lastSamplerIndex = -1;
  glm::mat4 transform{1.0f};
  glm::vec4 region{0.0f, 0.0f, 1.0f, 1.0f};

 private:
  std::string name_;
  int samplerCount_;
};

// The name a texture's sampler components carry, or "" when it gives none.
inline std::string componentsName(ITexture& texture) {
  const auto set = texture.createSamplerComponents(0);
  return set ? set->getFragmentComponent()->getName() : "";
}

}  // namespace plimo::renderer
