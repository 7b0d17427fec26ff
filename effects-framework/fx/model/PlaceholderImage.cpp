#include "effects-framework/fx/model/PlaceholderImage.h"

#include <mutex>

namespace plimo::fx::model {

const std::vector<uint8_t>& placeholderImagePixels() {
  static std::once_flag filled;
  static std::vector<uint8_t>* pixels = nullptr;
  std::call_once(filled, [] {
    // Kept until the process ends.
    pixels = new std::vector<uint8_t>(kPlaceholderImageSize * kPlaceholderImageSize * 4);
    uint8_t* out = pixels->data();
    for (int y = 0; y < kPlaceholderImageSize; ++y) {
      for (int x = 0; x < kPlaceholderImageSize; ++x) {
        const bool light = ((x >> 2) & 1) != ((y >> 2) & 1);
        *out++ = light ? 234 : 60;
        *out++ = light ? 234 : 62;
        *out++ = light ? 234 : 63;
        *out++ = 255;
      }
    }
  });
  return *pixels;
}

}  // namespace plimo::fx::model
