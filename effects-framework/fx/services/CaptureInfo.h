// The camera and preview state that the host's capture-event service reports, as the frame's
// data snapshot carries it: capture device size and position, preview view scale and size,
// display rotation and the effect's safe-area insets (eleven 32-bit words).
#pragma once

#include <array>
#include <cstdint>

namespace plimo::services {

enum class CameraPosition : uint8_t { UNSPECIFIED = 0, FRONT = 1, BACK = 2 };

struct CaptureInfo {
  int32_t captureDeviceWidth = 0;
  int32_t captureDeviceHeight = 0;
  CameraPosition captureDevicePosition = CameraPosition::UNSPECIFIED;
  float previewViewScale = 1.0f;
  uint32_t previewViewWidth = 0;
  uint32_t previewViewHeight = 0;
  int32_t rotation = 0;
  // Top, left, bottom, right, in pixels.
  std::array<uint32_t, 4> safeAreaInsets{};
};

// The safe-area record of the snapshot: four insets, filled by the host from the last four
// words of the capture information.
struct SafeAreaInsets {
  std::array<uint32_t, 4> insets{};
};

}  // namespace plimo::services
