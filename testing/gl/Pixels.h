// Drawing into an off-screen framebuffer object and reading its pixels back, for GL tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include <GLES2/gl2.h>

namespace testsupport {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba& other) const {
    return r == other.r && g == other.g && b == other.b && a == other.a;
  }
  bool operator!=(const Rgba& other) const { return !(*this == other); }
  // True when every channel is within `tolerance` of the other's.
  bool near(const Rgba& other, int tolerance) const;
};
std::ostream& operator<<(std::ostream& out, const Rgba& pixel);

// An RGBA8 colour texture (with a 16-bit depth buffer) bound as the framebuffer while alive.
// Requires: a current GL context.
class OffscreenTarget {
 public:
  OffscreenTarget(int width, int height);
  ~OffscreenTarget();
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  void bind() const;
  GLuint framebuffer() const { return framebuffer_; }
  GLuint texture() const { return texture_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_;
  int height_;
  GLuint framebuffer_ = 0;
  GLuint texture_ = 0;
  GLuint depth_ = 0;
};

// Reads the pixels of the bound framebuffer; row 0 is the bottom row, as GL counts.
std::vector<Rgba> readPixels(int x, int y, int width, int height);
Rgba readPixel(int x, int y);

}  // namespace testsupport
