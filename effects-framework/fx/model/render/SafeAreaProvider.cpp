/*
 * Turns each snapshot's insets into lengths of unit 0 and stores them only when one differs, so an
 * unchanged area reports no change.
 */
#include "effects-framework/fx/model/render/SafeAreaProvider.h"

#include <cstddef>

namespace plimo::fx {

bool SafeAreaProvider::update(const services::SafeAreaInsets& insets) {
  auto length = [&](std::size_t i) {
    return SafeAreaLength{static_cast<float>(insets.insets[i]), 0};
  };
  const SafeAreaLengths lengths = {length(1), length(0), length(3), length(2)};
  if (lengths == lengths_) return false;
  lengths_ = lengths;
  return true;
}

}  // namespace plimo::fx
