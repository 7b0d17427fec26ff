// An RGBA8 image that its owner paints into and uploads, whole or only the changed box: small
// boxes are staged row by row into a reusable buffer and sent with one glTexSubImage2D.
#pragma once

#include <cstdint>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/texture/ImageTextureStorage.h"

namespace plimo::renderer {

class FXENGINE_EXPORT BufferedImageTextureStorage : public ImageTextureStorage {
 public:
  // width × height zeroed RGBA pixels, rows from the top.
  BufferedImageTextureStorage(RenderContext& context, uint32_t width, uint32_t height,
                              bool premultiplied);

  // Requires: not written while an upload from it runs.
  std::vector<uint8_t>& pixelBuffer() { return pixels_; }

  bool isPremultiplied() const override { return premultiplied_; }
  void loadToGL(plimo::gl::GlContext& gl) const override;
  // The region clipped to the image; boxes of at least 30 % of the image upload it whole.
  void updateGL(plimo::gl::GlContext& gl, const math::Box2i& region) const override;
  uint32_t getWidth() const override { return width_; }
  uint32_t getHeight() const override { return height_; }

 private:
  uint32_t width_;
  uint32_t height_;
  bool premultiplied_;
  std::vector<uint8_t> pixels_;
  // Only ever grows.
  mutable std::vector<uint32_t> scratch_;
};

}  // namespace plimo::renderer
