/*
 * Converts between bottom-up RGBA rows in memory and top-down rows in a PNG file, so that a
 * picture read back has the layout glReadPixels gives. Framebuffer pixels are first copied into a
 * vector and then take the same path as caller-supplied ones.
 */
#include "testing/gl/PngFile.h"

#include <cstdio>

#include <GLES2/gl2.h>
#include <png.h>

namespace testsupport {

bool writePng(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height) {
  if (width <= 0 || height <= 0 ||
      pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool written = false;
  // libpng reports an error by jumping back here, where setjmp then gives a nonzero value. The
  // block is skipped with `written` still false, and the clean-up below runs on both paths.
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = height - 1; row >= 0; --row) {
      png_write_row(png, pixels.data() + static_cast<size_t>(row) * width * 4);
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  // fclose comes first so that the file is closed even after a failed write. It also flushes, so a
  // late write error turns the result false.
  return std::fclose(file) == 0 && written;
}

bool readPng(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGBA;
  pixels.assign(PNG_IMAGE_SIZE(image), 0);
  // A negative stride stores the bottom row first.
  const png_int_32 stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), stride, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

bool writeFramebufferPng(const std::string& path, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  // Rows must be packed without padding to fit the vector: with alignment 8, a 3-pixel row of 12
  // bytes would take 16.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return writePng(path, pixels, width, height);
}

}  // namespace testsupport
