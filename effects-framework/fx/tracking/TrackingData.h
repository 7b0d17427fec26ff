// The frame's tracking results as the data snapshot carries them: each result arrives as a
// shared future that the platform's provider completes on its own thread, so readers wait only
// when they read. Faces are FaceVO records; the other records are plain data defined here.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <vector>

#include "effects-framework/common/tracking/FaceVO.h"

namespace plimo::tracking {

// One tracked hand: thirteen 32-bit values; readers use the 1st (rotation in degrees) and the
// 4th to 6th (x, y, z).
struct HandRecord {
  std::array<float, 13> values{};
};

// One tracked body: its pose plus the keypoints the tracker found, two floats (x, y) each, and
// one score per keypoint.
struct BodyRecord {
  int32_t id = -1;
  std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<float> keypoints;
  std::vector<float> scores;
};

// One optical-flow sample: a position in normalised image coordinates and its motion.
struct OpticalFlowRecord {
  float x = 0, y = 0;
  float dx = 0, dy = 0;
};

// A world tracker's result: the state byte (non-zero: the tracked model is hidden), the tracked
// transform, the camera matrix and the tracked points.
struct WorldTrackerRecord {
  uint8_t state = 0;
  std::array<float, 16> transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<float, 16> cameraMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<std::array<float, 3>> points;
};

}  // namespace plimo::tracking

namespace plimo::services {

struct FaceTrackingData {
  std::shared_future<std::vector<tracking::FaceVO>> faces;
};

struct BodyTrackingData {
  std::shared_future<std::vector<tracking::BodyRecord>> bodies;
};

struct WorldTrackingData {
  std::shared_future<tracking::WorldTrackerRecord> result;
};

// The person mask: one byte per pixel.
struct SegmentationData {
  std::shared_future<std::vector<uint8_t>> mask;
  int32_t width = 0;
  int32_t height = 0;
};

}  // namespace plimo::services
