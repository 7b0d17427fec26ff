// Head-motion detectors: a face transform, frame after frame, becomes a held state (head turned
// or leaned beyond an angle, with a backlash before it switches off) or a one-frame event (a nod
// or shake: enough swings of one rotation angle within a period, not dominated by the other two
// angles). They know nothing of scripts or signals; the FaceGestures module feeds them.
#pragma once

#include <cstdint>
#include <deque>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx::scripting::api::face_gesture_detectors {

// Time is the frame time in nanoseconds; it never goes backwards.
class FXENGINE_EXPORT IHeadMotionSignalGenerator {
 public:
  // The current state after this frame.
  virtual bool update(int64_t time, const glm::mat4& faceTransform) = 0;
  virtual ~IHeadMotionSignalGenerator();
};

class FXENGINE_EXPORT IHeadMotionEventDetector {
 public:
  // True exactly on the frame on which a gesture is recognised.
  virtual bool update(int64_t time, const glm::mat4& faceTransform) = 0;
  virtual ~IHeadMotionEventDetector();
};

// The measured quantity: rotation x, -x, y, -y, z, -z. Other values measure 0.
enum RotationSignalKind : int32_t {
  ForwardLean = 0,
  BackwardLean = 1,
  RightTurn = 2,
  LeftTurn = 3,
  LeftLean = 4,
  RightLean = 5,
};

class FXENGINE_EXPORT HeadRotationSignalGenerator : public IHeadMotionSignalGenerator {
 public:
  // On strictly above `angle`, off strictly below `angle - backlash` (radians). Throws
  // ScriptingException "Rotation backlash cannot be negative".
  HeadRotationSignalGenerator(int32_t kind, double angle, double backlash);
  bool update(int64_t time, const glm::mat4& faceTransform) override;

 private:
  int32_t kind_;
  double angle_;
  double backlash_;
  bool active_ = false;
};

// 0 rotation x (secondaries y, z), 1 rotation y (z, x), 2 rotation z (x, y).
enum SwingAxis : int8_t { AxisX = 0, AxisY = 1, AxisZ = 2 };
enum SwingDirection : int8_t { Down = 0, None = 1, Up = 2 };

struct HeadSwingConfig {
  int8_t axis = AxisX;
  // The direction the first swing must have; None accepts either.
  int8_t firstDirection = None;
  int32_t periodMs = 0;
  double angle = 0;
  // Compared unsigned: a negative count never fires.
  int32_t swings = 0;
};

struct AngleSample {
  int64_t time = 0;
  double value = 0;
};

// A sliding-window extremum over a monotonic queue: amortised constant time per push. Samples
// exactly windowNs old stay.
template <bool kMaximum>
class WindowedExtremum {
 public:
  explicit WindowedExtremum(int64_t windowNs) : windowNs_(windowNs) {}

  // The extremum after the push, which always counts the new sample.
  AngleSample push(AngleSample sample) {
    while (!samples_.empty() && samples_.front().time < sample.time - windowNs_) {
      samples_.pop_front();
    }
    while (!samples_.empty() && dominates(sample.value, samples_.back().value)) {
      samples_.pop_back();
    }
    samples_.push_back(sample);
    return samples_.front();
  }
  void keepNewest() {
    if (samples_.size() > 1) samples_.erase(samples_.begin(), samples_.end() - 1);
  }
  void dropBefore(int64_t t0) {
    while (!samples_.empty() && samples_.front().time < t0) samples_.pop_front();
  }
  // Requires: not empty.
  const AngleSample& front() const { return samples_.front(); }
  bool empty() const { return samples_.empty(); }
  size_t size() const { return samples_.size(); }

 private:
  static bool dominates(double value, double kept) {
    return kMaximum ? value >= kept : value <= kept;
  }

  int64_t windowNs_;
  std::deque<AngleSample> samples_;
};
using WindowedMaximum = WindowedExtremum<true>;
using WindowedMinimum = WindowedExtremum<false>;

// Counts swings of one angle: a fall of `angle` below the window's maximum, or a rise above its
// minimum; a pause longer than the period resets the count.
class FXENGINE_EXPORT SwingTracker {
 public:
  SwingTracker(int64_t periodNs, double angle);
  void update(int64_t time, double value);

  uint32_t swingCount() const { return swingCount_; }
  int8_t direction() const { return direction_; }
  void reset() {
    swingCount_ = 0;
    direction_ = None;
  }
  const WindowedMaximum& maximum() const { return maximum_; }
  const WindowedMinimum& minimum() const { return minimum_; }

 private:
  void markActive(int64_t time);

  int64_t periodNs_;
  double angle_;
  WindowedMaximum maximum_;
  WindowedMinimum minimum_;
  uint32_t swingCount_ = 0;
  int8_t direction_ = None;
  bool hasLastActive_ = false;
  int64_t lastActiveTime_ = 0;
};

class FXENGINE_EXPORT HeadSwingEventDetector : public IHeadMotionEventDetector {
 public:
  // Checks nothing of the configuration.
  explicit HeadSwingEventDetector(const HeadSwingConfig& config);
  // Throws std::runtime_error "unhandled value" for an axis other than 0, 1 and 2.
  bool update(int64_t time, const glm::mat4& faceTransform) override;

  const SwingTracker& tracker() const { return tracker_; }

 private:
  HeadSwingConfig config_;
  SwingTracker tracker_;
  WindowedMaximum secondary1Maximum_;
  WindowedMinimum secondary1Minimum_;
  WindowedMaximum secondary2Maximum_;
  WindowedMinimum secondary2Minimum_;
  bool fired_ = false;
};

// Rotation x, y and z of the transform (its Z-Y-X Euler angles), radians.
FXENGINE_EXPORT glm::dvec3 headRotation(const glm::mat4& faceTransform);

}  // namespace plimo::fx::scripting::api::face_gesture_detectors
