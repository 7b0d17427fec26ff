// The safe area of the screen (the insets that system bars and cut-outs take) as layout lengths,
// kept from the frame's snapshot.
#pragma once

#include <array>
#include <cstdint>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/CaptureInfo.h"

namespace plimo::fx {

struct FXENGINE_EXPORT SafeAreaLength {
  float value = 0;
  // 0: points.
  int32_t unit = 0;
  bool operator==(const SafeAreaLength& other) const {
    return value == other.value && unit == other.unit;
  }
};
using SafeAreaLengths = std::array<SafeAreaLength, 4>;

class FXENGINE_EXPORT ISafeAreaProvider {
 public:
  virtual SafeAreaLengths getSafeArea() const = 0;

 protected:
  virtual ~ISafeAreaProvider() = default;
};

class FXENGINE_EXPORT SafeAreaProvider : public ISafeAreaProvider {
 public:
  SafeAreaLengths getSafeArea() const override { return lengths_; }
  // The insets (a, b, c, d) become the lengths (b, a, d, c); true when any of them changed.
  bool update(const services::SafeAreaInsets& insets);

 private:
  SafeAreaLengths lengths_{};
};

}  // namespace plimo::fx
