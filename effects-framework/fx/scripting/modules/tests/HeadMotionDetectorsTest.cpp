/*
 * Feeds head detectors hand-made rotation matrices and invented nanosecond timestamps, then
 * compares the frames on which they report true with expected frame indices. One helper turns
 * angles into a matrix and another plays a pose list through a detector's update, so a case is
 * just a configuration, a pose list and the firing frames. The swing tracker, the sliding windows
 * and the mouth latch are also driven directly, to pin down behaviour exactly at their limits.
 * Detectors carry state between updates, so each case builds a new one and its poses must stay in
 * order.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/common/scripting/ScriptingException.h"
#include "effects-framework/fx/scripting/modules/facegestures/FaceGesturesModule.h"
#include "effects-framework/fx/scripting/modules/facegestures/HeadMotionDetectors.h"

namespace plimo::fx::scripting::api::face_gesture_detectors {
namespace {

constexpr int64_t kFrameNs = 33000000;

// Rz * Ry * Rx: the Z-Y-X angles the detectors read back.
glm::mat4 pose(float x, float y = 0, float z = 0) {
  glm::mat4 m(1.0f);
  // glm::rotate multiplies on the right, so the call order z, y, x yields Rz * Ry * Rx; another
  // order would mix the angles whenever more than one is non-zero.
  m = glm::rotate(m, z, glm::vec3(0, 0, 1));
  m = glm::rotate(m, y, glm::vec3(0, 1, 0));
  m = glm::rotate(m, x, glm::vec3(1, 0, 0));
  return m;
}

// Feeds one pose per frame and returns the frames (0-based) on which update returned true.
template <typename Detector>
std::vector<int> firing(Detector& detector, const std::vector<glm::mat4>& poses,
                        int64_t frameNs = kFrameNs) {
  std::vector<int> frames;
  for (size_t i = 0; i < poses.size(); ++i) {
    // The index is widened before multiplying, so timestamps are computed in 64 bits; frame 4 is
    // 132 ms.
    if (detector.update(static_cast<int64_t>(i) * frameNs, poses[i])) {
      frames.push_back(static_cast<int>(i));
    }
  }
  return frames;
}

std::vector<glm::mat4> aboutX(const std::vector<float>& xs) {
  std::vector<glm::mat4> poses;
  for (float x : xs) poses.push_back(pose(x));
  return poses;
}

TEST(HeadMotionDetectorsTest, RotationStateSwitchesStrictlyOutsideItsBand) {
  struct Case {
    int32_t kind;
    std::vector<glm::mat4> poses;
    std::vector<int> on;
  };
  const Case cases[] = {
      // Left turn measures -y: 0.32 stays off, 0.34 on, 0.31 holds, 0.29 off.
      {LeftTurn, {pose(0, -0.32f), pose(0, -0.34f), pose(0, -0.31f), pose(0, -0.29f)}, {1, 2}},
      {RightTurn, {pose(0, 0.32f), pose(0, 0.34f), pose(0, 0.31f), pose(0, 0.29f)}, {1, 2}},
      {ForwardLean, {pose(0.34f), pose(-0.34f)}, {0}},
      {BackwardLean, {pose(0.34f), pose(-0.34f)}, {1}},
      {LeftLean, {pose(0, 0, 0.34f), pose(0, 0, 0.305f), pose(0, 0, 0.2f)}, {0, 1}},
      {RightLean, {pose(0, 0, -0.34f), pose(0, 0, 0.34f)}, {0}},
  };
  for (const Case& c : cases) {
    // With threshold 0.33 and backlash 0.03 the state turns on above 0.33 and lets go below 0.30,
    // which is why 0.305 still holds a left lean.
    HeadRotationSignalGenerator generator(c.kind, 0.33, 0.03);
    EXPECT_EQ(firing(generator, c.poses), c.on) << c.kind;
  }
  // Unknown kinds measure 0, on only for a negative angle.
  HeadRotationSignalGenerator unknown(9, -0.1, 0);
  // The measured 0 lies above the threshold of -0.1, so the frame is on whatever the pose.
  EXPECT_EQ(firing(unknown, {pose(1, 1, 1)}), std::vector<int>{0});
  try {
    HeadRotationSignalGenerator(LeftTurn, 0.33, -0.01);
    FAIL() << "no exception";
  } catch (const ScriptingException& error) {
    EXPECT_STREQ(error.what(), "Rotation backlash cannot be negative");
  }
}

// Needs two swings of 0.15 rad, the first one upward, with at most 500 ms between them.
HeadSwingConfig nod() { return {AxisX, Up, 500, 0.15, 2}; }

TEST(HeadMotionDetectorsTest, SwingSequences) {
  struct Case {
    const char* what;
    HeadSwingConfig config;
    std::vector<glm::mat4> poses;
    std::vector<int> fired;
  };
  // In the first nod the angle has risen 0.2 by frame 2 and fallen 0.2 by frame 4, completing the
  // pair; the repeat in frames 6 to 8 adds no firing. In the reset case y moves 0.3 against 0.2 on
  // x, so the x swings don't add up.
  const Case cases[] = {
      {"nod up then down fires once, on the second swing",
       nod(),
       aboutX({0, 0.1f, 0.2f, 0.1f, 0.0f, 0.1f, 0.2f, 0.05f, -0.1f}),
       {4}},
      {"nod down then up never fires", nod(), aboutX({0, -0.1f, -0.2f, -0.1f, 0, 0, 0}), {}},
      {"the first update never swings", nod(), aboutX({0.5f}), {}},
      {"a secondary axis that moves more resets the count",
       nod(),
       {pose(0), pose(0.2f, 0.3f), pose(0.0f, 0.0f), pose(0.2f, 0.3f), pose(0.0f, 0.0f)},
       {}},
      {"swings 0 reports on every second update while no swing is counted",
       {AxisX, None, 500, 0.15, 0},
       aboutX({0, 0, 0, 0, 0}),
       {0, 2, 4}},
      {"a negative swing count never fires",
       {AxisX, None, 500, 0.15, -1},
       aboutX({0, 0.2f, 0, 0.2f, 0, 0.2f, 0}),
       {}},
      {"shake swings either way",
       {AxisY, None, 400, 0.25, 3},
       {pose(0), pose(0, 0.3f), pose(0, 0), pose(0, 0.3f), pose(0, 0.3f)},
       {3}},
  };
  for (const Case& c : cases) {
    HeadSwingEventDetector detector(c.config);
    EXPECT_EQ(firing(detector, c.poses), c.fired) << c.what;
  }
}

TEST(HeadMotionDetectorsTest, CountsExpireAfterAPauseLongerThanThePeriod) {
  HeadSwingEventDetector detector({AxisX, None, 100, 0.15, 5});
  const int64_t ms = 1000000;
  detector.update(0, pose(0));
  detector.update(10 * ms, pose(0.2f));
  ASSERT_EQ(detector.tracker().swingCount(), 1u);
  // The swing was counted at 10 ms, so this update is exactly 100 ms later and the next one 101
  // ms. The pose stays put, so neither can add a swing.
  detector.update(110 * ms, pose(0.2f));
  EXPECT_EQ(detector.tracker().swingCount(), 1u) << "exactly one period after: still counted";
  detector.update(111 * ms, pose(0.2f));
  EXPECT_EQ(detector.tracker().swingCount(), 0u);
  EXPECT_EQ(detector.tracker().direction(), None);
}

TEST(HeadMotionDetectorsTest, ZeroAngleSwingsOnEveryUpdateAlternating) {
  // The tracker takes its period in nanoseconds, whereas the detector configuration gives
  // milliseconds.
  SwingTracker tracker(500 * 1000000LL, 0);
  std::vector<int> directions;
  for (int i = 0; i < 4; ++i) {
    // The value only rises, yet the direction flips each time: with a zero angle no movement is
    // needed, and even the first update counts.
    tracker.update(i * kFrameNs, 0.1 * i);
    directions.push_back(tracker.direction());
  }
  EXPECT_EQ(tracker.swingCount(), 4u);
  EXPECT_EQ(directions, (std::vector<int>{Down, Up, Down, Up}));
}

TEST(HeadMotionDetectorsTest, AnUnknownAxisFailsEveryUpdate) {
  HeadSwingEventDetector detector({3, None, 500, 0.15, 2});
  // Construction accepts axis 3; the error comes from update, and the second pass shows that it is
  // raised again.
  for (int i = 0; i < 2; ++i) {
    try {
      detector.update(i, pose(0));
      FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "unhandled value");
    }
  }
}

TEST(HeadMotionDetectorsTest, WindowsKeepSamplesExactlyOneWindowOld) {
  WindowedMaximum maximum(10);
  EXPECT_EQ(maximum.push({0, 5}).value, 5);
  EXPECT_EQ(maximum.push({10, 1}).value, 5) << "10 ns old: kept";
  EXPECT_EQ(maximum.push({11, 2}).value, 2) << "11 ns old: dropped, 1 replaced";
  EXPECT_EQ(maximum.size(), 1u);
  WindowedMinimum minimum(10);
  minimum.push({0, 1});
  // The 3 can't be the minimum once the newer, smaller 2 arrives, so it is discarded while the
  // older 1 stays in front.
  minimum.push({1, 3});
  minimum.push({2, 2});
  EXPECT_EQ(minimum.size(), 2u) << "3 left when 2 came";
  minimum.keepNewest();
  EXPECT_EQ(minimum.front().value, 2);
}

TEST(HeadMotionDetectorsTest, MouthLatchIncludesBothBounds) {
  face_gestures_module::MouthOpenDetector latch(0.2, 0.05);
  std::vector<bool> states;
  // Opens at 0.2 and closes at 0.15; 0.16 and 0.17 lie between the bounds and keep whichever state
  // came before.
  for (double v : {0.19, 0.2, 0.16, 0.15, 0.17}) states.push_back(latch.update(v));
  EXPECT_EQ(states, (std::vector<bool>{false, true, true, false, false}));
  try {
    face_gestures_module::MouthOpenDetector(0.2, -0.5);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Invalid value '-0.5' for 'backlash' property: cannot be negative");
  }
}

}  // namespace
}  // namespace plimo::fx::scripting::api::face_gesture_detectors
