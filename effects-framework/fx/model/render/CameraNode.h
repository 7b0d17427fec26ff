// The camera object's node: its world matrix follows the gyroscope or the world tracker, and it
// can show the tracker's feature points as a point cloud.
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/render/sync/SceneObjectSynchronizer.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx {

class FXENGINE_EXPORT IWorldTrackerCameraProvider {
 public:
  virtual glm::mat4 getCameraMatrix() = 0;
  virtual const std::vector<glm::vec3>& getPoints() = 0;

 protected:
  virtual ~IWorldTrackerCameraProvider() = default;
};

// Written by the scene synchroniser from each frame's world-tracker record.
class FXENGINE_EXPORT WorldTrackerCameraProvider : public IWorldTrackerCameraProvider,
                                                   public platform::WithLogger {
 public:
  explicit WorldTrackerCameraProvider(platform::ILogger& logger) : WithLogger(logger) {}
  glm::mat4 getCameraMatrix() override { return cameraMatrix; }
  const std::vector<glm::vec3>& getPoints() override { return points; }

  glm::mat4 cameraMatrix{1.0f};
  std::vector<glm::vec3> points;
};

// The node's world matrix: gyro, cameraFacingRotation(f) x adjustRotationForFacing(f, R) x T;
// world tracker, inverse(W) x P x T. A result that is not finite (a singular tracker matrix)
// leaves the last world matrix. An unknown update source or facing throws std::runtime_error
// "unhandled value".
class FXENGINE_EXPORT CameraComponent : public INodeSynchronizerComponent {
 public:
  CameraComponent()
      : INodeSynchronizerComponent({ExternalChanges::CameraFacing, ExternalChanges::DeviceRotation,
                                    ExternalChanges::WorldTrackerCamera}) {}
  void synchronize(const IChanges& changes, ISyncController& controller,
                   const model::SceneObjectBase& object, scene::Node& node) override;
};

// Fills the node's point cloud with the tracker's points while the camera follows the world
// tracker and shows them; empties it otherwise.
class FXENGINE_EXPORT PointCloudComponent : public INodeSynchronizerComponent {
 public:
  PointCloudComponent() : INodeSynchronizerComponent({ExternalChanges::WorldTrackerCamera}) {}
  void synchronize(const IChanges& changes, ISyncController& controller,
                   const model::SceneObjectBase& object, scene::Node& node) override;
};

// Gives the node a point cloud, default camera parameters and a world matrix as set. Requires:
// the controller has frame parameters (its Config).
FXENGINE_EXPORT shared_ref<SceneObjectSynchronizer> createCameraSynchronizer(
    ISyncController& controller, const model::Camera& camera, shared_ref<scene::Node> node);

}  // namespace plimo::fx
