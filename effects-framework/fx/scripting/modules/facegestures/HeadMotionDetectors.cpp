/*
 * Turns a head's rotation angles into a held on/off state, or into a one-frame event for repeated
 * swings. The state generator compares one signed angle with two limits. The event detector passes
 * its main angle to SwingTracker, which counts alternating swings, and keeps windows over the
 * other two angles to reject motion that is mostly about another axis. State carries over between
 * frames, so an instance must follow a single face and receive its frames in time order.
 */
#include "effects-framework/fx/scripting/modules/facegestures/HeadMotionDetectors.h"

#include <stdexcept>

#include "effects-framework/common/scripting/ScriptingException.h"
#include "effects-framework/fx/model/Transform.h"

namespace plimo::fx::scripting::api::face_gesture_detectors {

IHeadMotionSignalGenerator::~IHeadMotionSignalGenerator() = default;
IHeadMotionEventDetector::~IHeadMotionEventDetector() = default;

glm::dvec3 headRotation(const glm::mat4& faceTransform) {
  const model::Transform t = model::Transform::fromMatrix(faceTransform);
  return {t.rotationX, t.rotationY, t.rotationZ};
}

HeadRotationSignalGenerator::HeadRotationSignalGenerator(int32_t kind, double angle,
                                                         double backlash)
    : kind_(kind), angle_(angle), backlash_(backlash) {
  if (backlash < 0) throw ScriptingException("Rotation backlash cannot be negative");
}

bool HeadRotationSignalGenerator::update(int64_t, const glm::mat4& faceTransform) {
  const glm::dvec3 r = headRotation(faceTransform);
  double d = 0;
  switch (kind_) {
    case ForwardLean:
      d = r.x;
      break;
    case BackwardLean:
      d = -r.x;
      break;
    case RightTurn:
      d = r.y;
      break;
    case LeftTurn:
      d = -r.y;
      break;
    case LeftLean:
      d = r.z;
      break;
    case RightLean:
      d = -r.z;
      break;
    default:
      break;
  }
  // Between the two limits neither branch runs and the previous state stays, which stops flicker
  // near the angle. With angle 0.5 and backlash 0.1, 0.52 switches on, 0.45 keeps whatever was
  // set, and 0.39 switches off.
  if (angle_ < d) {
    active_ = true;
  } else if (d < angle_ - backlash_) {
    active_ = false;
  }
  return active_;
}

SwingTracker::SwingTracker(int64_t periodNs, double angle)
    : periodNs_(periodNs), angle_(angle), maximum_(periodNs), minimum_(periodNs) {}

void SwingTracker::markActive(int64_t time) {
  lastActiveTime_ = time;
  hasLastActive_ = true;
}

void SwingTracker::update(int64_t time, double value) {
  const double high = maximum_.push({time, value}).value;
  const double low = minimum_.push({time, value}).value;
  const bool fell = value <= high - angle_;
  const bool rose = value >= low + angle_;
  auto swingUp = [&] {
    direction_ = Up;
    // Forget the peak from before this rise, so that the next fall is measured from here. With
    // angle 0.1, after a fall from 0.3 to 0 and a rise to 0.1, the old peak of 0.3 would make the
    // next frame count as a new fall at once.
    maximum_.keepNewest();
    ++swingCount_;
    markActive(time);
  };
  auto swingDown = [&] {
    direction_ = Down;
    minimum_.keepNewest();
    ++swingCount_;
    markActive(time);
  };
  switch (direction_) {
    case Down:
      if (rose) return swingUp();
      // Moving further the same way is not a new swing; it only renews the activity time, so the
      // count rises on alternating directions alone.
      if (fell) return markActive(time);
      break;
    case Up:
      if (fell) return swingDown();
      if (rose) return markActive(time);
      break;
    default:
      if (fell) return swingDown();
      if (rose) return swingUp();
      break;
  }
  if (hasLastActive_ && time - lastActiveTime_ <= periodNs_) return;
  reset();
}

HeadSwingEventDetector::HeadSwingEventDetector(const HeadSwingConfig& config)
    : config_(config),
      tracker_(int64_t{config.periodMs} * 1000000, config.angle),
      secondary1Maximum_(int64_t{config.periodMs} * 1000000),
      secondary1Minimum_(int64_t{config.periodMs} * 1000000),
      secondary2Maximum_(int64_t{config.periodMs} * 1000000),
      secondary2Minimum_(int64_t{config.periodMs} * 1000000) {}

bool HeadSwingEventDetector::update(int64_t time, const glm::mat4& faceTransform) {
  const glm::dvec3 r = headRotation(faceTransform);
  double primary, secondary1, secondary2;
  switch (config_.axis) {
    case AxisX:
      primary = r.x, secondary1 = r.y, secondary2 = r.z;
      break;
    case AxisY:
      primary = r.y, secondary1 = r.z, secondary2 = r.x;
      break;
    case AxisZ:
      primary = r.z, secondary1 = r.x, secondary2 = r.y;
      break;
    default:
      throw std::runtime_error("unhandled value");
  }
  tracker_.update(time, primary);
  secondary1Maximum_.push({time, secondary1});
  secondary1Minimum_.push({time, secondary1});
  secondary2Maximum_.push({time, secondary2});
  secondary2Minimum_.push({time, secondary2});
  if (tracker_.swingCount() > 0) {
    const AngleSample& top = tracker_.maximum().front();
    const AngleSample& bottom = tracker_.minimum().front();
    // Cut the secondary windows to the time span of the main swing, so that all three ranges cover
    // the same motion. The sample just pushed is never older than t0, so no window becomes empty
    // before front() is read.
    const int64_t t0 = std::min(top.time, bottom.time);
    secondary1Maximum_.dropBefore(t0);
    secondary1Minimum_.dropBefore(t0);
    secondary2Maximum_.dropBefore(t0);
    secondary2Minimum_.dropBefore(t0);
    const double range = top.value - bottom.value;
    const double range1 = secondary1Maximum_.front().value - secondary1Minimum_.front().value;
    const double range2 = secondary2Maximum_.front().value - secondary2Minimum_.front().value;
    if (range1 > range || range2 > range) {
      tracker_.reset();
    } else if (tracker_.swingCount() == 1 && config_.firstDirection != None &&
               tracker_.direction() != config_.firstDirection) {
      tracker_.reset();
    }
  }
  if (tracker_.swingCount() >= static_cast<uint32_t>(config_.swings) && !fired_) {
    fired_ = true;
    return true;
  }
  // Firing again needs the count to return to zero first, so further swings of the same gesture
  // raise no second event.
  if (tracker_.swingCount() == 0) fired_ = false;
  return false;
}

}  // namespace plimo::fx::scripting::api::face_gesture_detectors
