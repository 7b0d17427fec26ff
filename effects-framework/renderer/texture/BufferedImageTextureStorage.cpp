/*
 * Holds RGBA pixels in memory and sends them to the bound 2D texture. loadToGL defines the whole
 * image, while updateGL clips the changed region and either stages that box or falls back to the
 * full upload.
 */
#include "effects-framework/renderer/texture/BufferedImageTextureStorage.h"

#include <algorithm>
#include <cstring>

#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::renderer {
namespace {

constexpr size_t kBytesPerPixel = 4;
// Staging a box pays off only below this share of the image.
constexpr double kPartialUploadShare = 0.3;

}  // namespace

BufferedImageTextureStorage::BufferedImageTextureStorage(RenderContext& context, uint32_t width,
                                                         uint32_t height, bool premultiplied)
    : ImageTextureStorage(context),
      width_(width),
      height_(height),
      premultiplied_(premultiplied),
      pixels_(static_cast<size_t>(width) * height * kBytesPerPixel, 0) {}

void BufferedImageTextureStorage::loadToGL(plimo::gl::GlContext& gl) const {
  gl::texImage2D(gl, GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width_),
                 static_cast<GLsizei>(height_), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
}

void BufferedImageTextureStorage::updateGL(plimo::gl::GlContext& gl,
                                           const math::Box2i& region) const {
  // In 64 bits: image sizes beyond the int range clip instead of wrapping.
  const int64_t minX = std::max<int64_t>(0, region.minX);
  const int64_t minY = std::max<int64_t>(0, region.minY);
  const int64_t maxX = std::min<int64_t>(width_, region.maxX);
  const int64_t maxY = std::min<int64_t>(height_, region.maxY);
  // The box excludes its max edges, so equal bounds mean no pixels. A region entirely outside the
  // image also ends here.
  if (minX >= maxX || minY >= maxY) return;
  const auto boxWidth = static_cast<size_t>(maxX - minX);
  const auto boxHeight = static_cast<size_t>(maxY - minY);
  const size_t area = boxWidth * boxHeight;
  // For a 64 by 64 image this is 4096 * 0.3, cut to 1228: a 35 by 35 box (1225) is staged and a 36
  // by 36 box (1296) uploads everything.
  const auto threshold = static_cast<size_t>(
      static_cast<double>(static_cast<uint64_t>(width_) * height_) * kPartialUploadShare);
  if (area >= threshold) {
    loadToGL(gl);
    return;
  }
  // Counted in pixels, since one uint32_t element holds the four bytes of a pixel.
  if (scratch_.size() < area) scratch_.resize(area);
  auto* staged = reinterpret_cast<uint8_t*>(scratch_.data());
  const size_t rowBytes = boxWidth * kBytesPerPixel;
  for (int64_t y = minY; y < maxY; ++y) {
    // In an image 10 pixels wide, row 2 from column 3 starts at byte (2 * 10 + 3) * 4 = 92. Rows
    // are packed because OpenGL ES 2.0 has no row-length setting for uploads.
    const size_t from =
        (static_cast<size_t>(y) * width_ + static_cast<size_t>(minX)) * kBytesPerPixel;
    std::memcpy(staged + static_cast<size_t>(y - minY) * rowBytes, pixels_.data() + from, rowBytes);
  }
  // Replaces part of an existing image, so the texture must already have been defined by loadToGL.
  gl::texSubImage2D(gl, GL_TEXTURE_2D, 0, static_cast<GLint>(minX), static_cast<GLint>(minY),
                    static_cast<GLsizei>(boxWidth), static_cast<GLsizei>(boxHeight), GL_RGBA,
                    GL_UNSIGNED_BYTE, scratch_.data());
}

}  // namespace plimo::renderer
