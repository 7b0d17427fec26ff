// The effect's frame clock: the current frame time in nanoseconds, set by the render session at
// the start of every update and read by everything that animates within that frame.
#pragma once

#include <cstdint>

namespace plimo::platform {

// Requires: written and read on the rendering thread.
class TimeProvider {
 public:
  int64_t now() const { return now_; }
  void setNow(int64_t nanoseconds) { now_ = nanoseconds; }

 private:
  int64_t now_ = 0;
};

}  // namespace plimo::platform
