/*
 * Drives an image upload: prepare sets up and binds the target Texture, then the virtual loadToGL
 * or updateGL sends the pixels. The upload acts on the bound texture, so preparation has to come
 * first.
 */
#include "effects-framework/renderer/texture/ImageTextureStorage.h"

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/renderer/texture/Texture.h"

namespace plimo::renderer {

ITextureStorage::~ITextureStorage() = default;

ImageTextureStorage::ImageTextureStorage(RenderContext& context) : WithRenderContext(context) {}

ImageTextureStorage::~ImageTextureStorage() = default;

Texture* ImageTextureStorage::prepare(ITexture& target) {
  auto* texture = dynamic_cast<Texture*>(&target);
  PLIMO_SOFT_ASSERT(texture != nullptr);
  if (texture == nullptr) return nullptr;
  texture->bind(0);
  // Only level 0 is filled, and GL's default minification filter expects mipmaps, which would
  // leave the texture incomplete.
  texture->setFilterMode(GL_LINEAR, GL_LINEAR);
  texture->setWrapMode(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  texture->setWidth(static_cast<int>(getWidth()));
  texture->setHeight(static_cast<int>(getHeight()));
  texture->setPremultiplied(isPremultiplied());
  return texture;
}

void ImageTextureStorage::loadTexture(ITexture& texture) {
  if (prepare(texture) != nullptr) loadToGL(getGl());
}

void ImageTextureStorage::updateGL(plimo::gl::GlContext& gl, const math::Box2i& /*region*/) const {
  loadToGL(gl);
}

void ImageTextureStorage::updateTexture(ITexture& texture, const math::Box2i& region) {
  // Returning before prepare also leaves the target's filtering, wrapping and recorded size as
  // they were.
  if (region.isEmpty()) return;
  if (prepare(texture) != nullptr) updateGL(getGl(), region);
}

}  // namespace plimo::renderer
