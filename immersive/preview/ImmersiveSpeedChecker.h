// A process-wide record kept by the capture presenter; nothing reads it yet.
#pragma once

#include <cstdint>

#include "immersive/preview/PanoPreviewExport.h"

namespace immersive::preview {

class PANOPREVIEW_EXPORT ImmersiveSpeedChecker {
 public:
  ImmersiveSpeedChecker();

  float lowestInterval;
  bool triggered;
  int32_t framesLeft;
};

}  // namespace immersive::preview
