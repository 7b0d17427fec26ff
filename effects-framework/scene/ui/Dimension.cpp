/*
 * Turns a layout length into a number: 25 percent of a reference of 200 gives 25 × 0.01 × 200 =
 * 50.
 */
#include "effects-framework/scene/ui/Dimension.h"

#include <stdexcept>

namespace plimo::scene {

float Dimension::resolve(float reference) const {
  switch (unit) {
    case kPoints:
      return value;
    case kPercent:
      return value * 0.01f * reference;
    default:
      throw std::runtime_error("unhandled value");
  }
}

}  // namespace plimo::scene
