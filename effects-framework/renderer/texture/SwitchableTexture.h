// A texture that presents one of a short list of textures, chosen by an index. Switching marks
// the holders dirty so that materials rebuild their sampler components for the new texture.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/texture/BaseTexture.h"

namespace plimo::renderer {

class FXENGINE_EXPORT SwitchableTexture : public BaseTexture {
 public:
  explicit SwitchableTexture(RenderContext& context);

  // The current texture answers; without one: nothing bound, identity, (0, 0, 1, 1), 0 samplers,
  // no components.
  void bind(int samplerIndex) override;
  glm::mat4 getSamplerTransform() override;
  glm::vec4 getRegion() override;
  int getSamplerCount() override;
  // The size of the list.
  int getImageCount() const override;
  std::unique_ptr<ShaderComponents> createSamplerComponents(int samplerIndex) override;

  // Holders are attached to and detached from every entry as well.
  void attachHolder(TextureHolder* holder) override;
  void detachHolder(TextureHolder* holder) override;
  // This texture's flag, or else the current texture's.
  bool shouldUpdateSamplerComponents(TextureHolder* holder) const override;
  void onSamplerComponentsUpdated(TextureHolder* holder) override;

  // Stores `texture` at `index`, growing the list; an empty texture or an index above 9 is
  // reported as a soft error and stored anyway. Replacing the current entry marks holders dirty.
  virtual void setTexture(size_t index, std::shared_ptr<ITexture> texture);
  // Marks holders dirty when the index changes; out-of-range indexes select nothing.
  void switchTo(size_t index);
  // Empty when out of range.
  std::shared_ptr<ITexture> getTexture(size_t index) const;
  size_t getCurrentIndex() const { return currentIndex_; }

 protected:
  // Grows the list to `size` empty entries.
  void resizeTextures(size_t size) { textures_.resize(size); }

 private:
  std::shared_ptr<ITexture> current() const;

  size_t currentIndex_ = 0;
  std::vector<std::shared_ptr<ITexture>> textures_;
};

}  // namespace plimo::renderer
