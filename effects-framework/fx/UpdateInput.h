// The caller's per-frame input to a render session: the frame time and the active camera; the
// session passes it unchanged to the scripts, the synchroniser and the animator.
#pragma once

#include <cstdint>

namespace plimo::fx {

struct UpdateInput {
  // Nanoseconds.
  int64_t frameTime = 0;
  // 0 unspecified, 1 front, 2 back.
  int32_t cameraFacing = 0;
};

}  // namespace plimo::fx
