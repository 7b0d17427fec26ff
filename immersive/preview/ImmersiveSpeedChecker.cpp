/*
 * Fills a new record with the largest float, a cleared flag and the largest int32_t.
 */
#include "immersive/preview/ImmersiveSpeedChecker.h"

#include <limits>

namespace immersive::preview {

ImmersiveSpeedChecker::ImmersiveSpeedChecker()
    : lowestInterval(std::numeric_limits<float>::max()),
      triggered(false),
      framesLeft(std::numeric_limits<int32_t>::max()) {}

}  // namespace immersive::preview
