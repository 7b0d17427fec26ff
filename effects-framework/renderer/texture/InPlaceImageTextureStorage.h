// Uploads pixels that the caller owns, in any GL format, with one glTexImage2D. The pixels are
// neither copied nor kept: they must stay valid until loadTexture returns.
#pragma once

#include <cstdint>

#include <GLES2/gl2.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/texture/ImageTextureStorage.h"

namespace plimo::renderer {

class FXENGINE_EXPORT InPlaceImageTextureStorage : public ImageTextureStorage {
 public:
  InPlaceImageTextureStorage(RenderContext& context, int internalFormat, int format, int type,
                             uint32_t width, uint32_t height, const void* data, bool premultiplied);

  bool isPremultiplied() const override { return premultiplied_; }
  // A zero size or missing pixels are reported as soft errors; the upload is issued anyway.
  void loadToGL(plimo::gl::GlContext& gl) const override;
  uint32_t getWidth() const override { return width_; }
  uint32_t getHeight() const override { return height_; }

 private:
  int32_t internalFormat_;
  int32_t format_;
  int32_t type_;
  uint32_t width_;
  uint32_t height_;
  const void* data_;
  bool premultiplied_;
};

}  // namespace plimo::renderer
