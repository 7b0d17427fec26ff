// Texture storages: ITextureStorage is everything that can fill a texture; ImageTextureStorage
// is an image of known size and layout that uploads itself (whole, or the changed box) into a
// Texture, resetting its filtering to linear and its wrapping to clamp-to-edge.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/math/Box.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/texture/ITexture.h"

namespace plimo::renderer {

class Texture;

class FXENGINE_EXPORT ITextureStorage {
 public:
  // Requires: a texture of the storage's kind (a Texture for image storages).
  virtual void loadTexture(ITexture& texture) = 0;
  virtual ~ITextureStorage();
};

class FXENGINE_EXPORT ImageTextureStorage : public ITextureStorage, public WithRenderContext {
 public:
  explicit ImageTextureStorage(RenderContext& context);

  // Prepares the texture (bind, linear, clamp-to-edge, size, premultiplied flag), then loadToGL.
  void loadTexture(ITexture& texture) override;
  ~ImageTextureStorage() override;

  virtual bool isPremultiplied() const = 0;
  // Uploads the whole image into the texture bound to GL_TEXTURE_2D.
  virtual void loadToGL(plimo::gl::GlContext& gl) const = 0;
  // Uploads the changed region; by default the whole image.
  virtual void updateGL(plimo::gl::GlContext& gl, const math::Box2i& region) const;
  virtual uint32_t getWidth() const = 0;
  virtual uint32_t getHeight() const = 0;

  // Nothing (not even a bind) for an empty region; otherwise prepares the texture and updateGL.
  void updateTexture(ITexture& texture, const math::Box2i& region);

 private:
  // The Texture to upload into, prepared; null (reported) for another kind of texture.
  Texture* prepare(ITexture& texture);
};

}  // namespace plimo::renderer
