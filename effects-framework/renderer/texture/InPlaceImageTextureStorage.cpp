/*
 * Hands a caller's pixel pointer and its GL description straight to glTexImage2D. The constructor
 * only stores them; the memory is first read during the upload.
 */
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::renderer {

InPlaceImageTextureStorage::InPlaceImageTextureStorage(RenderContext& context, int internalFormat,
                                                       int format, int type, uint32_t width,
                                                       uint32_t height, const void* data,
                                                       bool premultiplied)
    : ImageTextureStorage(context),
      internalFormat_(internalFormat),
      format_(format),
      type_(type),
      width_(width),
      height_(height),
      data_(data),
      premultiplied_(premultiplied) {}

void InPlaceImageTextureStorage::loadToGL(plimo::gl::GlContext& gl) const {
  PLIMO_SOFT_ASSERT(width_ != 0);
  PLIMO_SOFT_ASSERT(height_ != 0);
  PLIMO_SOFT_ASSERT(data_ != nullptr);
  // GL reads rows at the unpack alignment in force: at the default of 4, a 3-pixel row of RGB
  // bytes takes 12 bytes, not 9. Null pixels allocate the image without filling it.
  gl::texImage2D(gl, GL_TEXTURE_2D, 0, internalFormat_, static_cast<GLsizei>(width_),
                 static_cast<GLsizei>(height_), 0, static_cast<GLenum>(format_),
                 static_cast<GLenum>(type_), data_);
}

}  // namespace plimo::renderer
