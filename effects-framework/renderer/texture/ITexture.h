// What every texture a material can sample answers, whatever holds its pixels: binding, the
// texture-coordinate transform, the image region, the units it needs, the shader components that
// sample it, and the holder protocol through which its users learn that those components changed.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/shader/ShaderComponent.h"

namespace plimo::renderer {

// An identity: only its address matters; textures never call into a holder.
class TextureHolder {};

// Requires: the GL thread.
class FXENGINE_EXPORT ITexture {
 public:
  // Binds the GL texture of sampler `samplerIndex` to the active unit (selected by the caller).
  virtual void bind(int samplerIndex) = 0;
  virtual glm::mat4 getSamplerTransform() = 0;
  // (x, y, width, height) in normalized texture coordinates; (0, 0, 1, 1) is the whole image.
  virtual glm::vec4 getRegion() = 0;
  // The number of texture units the texture occupies.
  virtual int getSamplerCount() = 0;
  virtual int getImageCount() const;
  // A new set of components sampling this texture for sampler slot `samplerIndex`.
  virtual std::unique_ptr<ShaderComponents> createSamplerComponents(int samplerIndex) = 0;

  virtual void attachHolder(TextureHolder* holder) = 0;
  virtual void detachHolder(TextureHolder* holder) = 0;
  virtual void markSamplerComponentsDirty() = 0;
  virtual bool shouldUpdateSamplerComponents(TextureHolder* holder) const = 0;
  virtual void onSamplerComponentsUpdated(TextureHolder* holder) = 0;

  virtual ~ITexture() = 0;
};

}  // namespace plimo::renderer
