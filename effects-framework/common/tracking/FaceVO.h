// One tracked face as the face tracker delivers it and every engine reader sees it: the face
// pose, the 68 landmarks in camera-image pixels and the 357 mesh vertices. A plain record, copied
// whole; it sits this low because face geometry, scripting and the render graph all read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace plimo::tracking {

struct FaceVO {
  static constexpr size_t kPointCount = 68;
  static constexpr size_t kVertexCount = 357;

  struct Point {
    float x = 0, y = 0;
  };
  struct Vertex {
    float x = 0, y = 0, z = 0;
  };

  // Column by column.
  std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<Point, kPointCount> points{};
  std::array<Vertex, kVertexCount> vertices{};
  float brightness = 0.5f;
  // Nanoseconds; face geometry reads the vertices again whenever it changes.
  int64_t timestamp = 0;
  int32_t id = -1;
  // Kept for the tracker; the engine reads nothing of it.
  float reserved = 0;
};

}  // namespace plimo::tracking
