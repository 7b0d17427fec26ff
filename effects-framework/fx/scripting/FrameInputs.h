// What the graphics engine hands the effect's scripting each frame and at start-up: the update
// input, the frame's data snapshot with its face-tracking data, the face value object, the
// manifest's script flags and the lookup of script texts by name. Only what scripting reads.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::tracking {

struct FaceVO {
  static constexpr size_t kPointCount = 357;
  struct Point {
    float x = 0, y = 0, z = 0;
  };
  // Column by column.
  std::array<float, 16> transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<Point, kPointCount> points{};
};

}  // namespace plimo::tracking

namespace plimo::services {

struct FaceTrackingData {
  // Completed by the face-tracking side.
  std::shared_future<std::vector<tracking::FaceVO>> faces;
};

struct EffectDataSnapshot {
  // Empty in frames without face tracking.
  std::shared_ptr<const FaceTrackingData> faceTracking;
};

}  // namespace plimo::services

namespace plimo::fx {

struct UpdateInput {
  int64_t timeNanoseconds = 0;
};

}  // namespace plimo::fx

namespace plimo::manifest {

// Flag 0 turns on the classic script interface; the others are read by modules.
struct ScriptFeatures {
  std::array<uint8_t, 4> flags{};
};

struct Manifest {
  std::optional<ScriptFeatures> scriptFeatures;
};

}  // namespace plimo::manifest

namespace plimo::fx::scripting {

class FXENGINE_EXPORT IScriptAssetProvider {
 public:
  virtual ~IScriptAssetProvider();
  // Throws InvariantException "Script is not available" for a name it does not have.
  virtual std::string getScript(const std::string& name) = 0;
};

}  // namespace plimo::fx::scripting
