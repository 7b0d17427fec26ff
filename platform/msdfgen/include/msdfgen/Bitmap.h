// The pixel grid the field generator writes: width × height pixels, row 0 first, each pixel a
// value of T (FloatRGB for multi-channel fields).
#pragma once

#include <cstddef>
#include <vector>

namespace msdfgen {

struct FloatRGB {
  float r = 0;
  float g = 0;
  float b = 0;
};

template <typename T>
class Bitmap {
 public:
  Bitmap() = default;
  // Zero-filled; negative sizes give an empty bitmap.
  Bitmap(int width, int height)
      : width_(width > 0 && height > 0 ? width : 0),
        height_(width > 0 && height > 0 ? height : 0),
        pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_)) {}

  int width() const { return width_; }
  int height() const { return height_; }
  // Requires: 0 <= x < width, 0 <= y < height.
  T& operator()(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  const T& operator()(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<T> pixels_;
};

}  // namespace msdfgen
