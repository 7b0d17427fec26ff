/*
 * Builds the scene node for a camera object and keeps it in step with the model on later
 * synchronisations. createCameraSynchronizer equips the node with a point cloud, camera parameters
 * and a world matrix that is set directly, then hands it over with its components. On each pass
 * CameraComponent computes that matrix from the device rotation or the world tracker, while
 * PointCloudComponent fills or empties the cloud. Both first check that the object is a camera and
 * that a relevant change is present, and both read live data from the controller's providers.
 */
#include "effects-framework/fx/model/render/CameraNode.h"

#include <cmath>
#include <stdexcept>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/Transform.h"
#include "effects-framework/scene/ViewParams.h"
#include "effects-framework/scene/rendershape/Point.h"

namespace plimo::fx {
namespace {

constexpr float kPointSize = 0.005f;

struct CameraIds {
  int32_t updateSource = model::propertyIdOf(model::ids::kCamera, "updateSource");
  int32_t showPointCloud = model::propertyIdOf(model::ids::kCamera, "showPointCloud");
  int32_t transform = model::propertyIdOf(model::ids::kCamera, "transform");
};

// The property ids are looked up by name on the first call and then reused, because a
// function-local static is initialised once.
const CameraIds& ids() {
  static const CameraIds value;
  return value;
}

// One NaN or infinity among the 16 elements is enough to reject the matrix.
bool finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  return true;
}

// Finds the concrete type by double dispatch; an object of another kind leaves the result null.
// The pointer refers to the object itself, so it is valid only as long as the object.
const model::Camera* asCamera(const model::SceneObjectBase& object) {
  struct Finder : model::SceneObjectVisitorDefault {
    void visit(const model::Camera& c) override { camera = &c; }
    const model::Camera* camera = nullptr;
  } finder;
  object.accept(finder);
  return finder.camera;
}

}  // namespace

void CameraComponent::synchronize(const IChanges& changes, ISyncController& controller,
                                  const model::SceneObjectBase& object, scene::Node& node) {
  const model::Camera* camera = asCamera(object);
  if (camera == nullptr) return;
  // The test does not depend on the current update source: a device rotation also recomputes the
  // matrix of a camera that follows the world tracker, from the tracker's current values.
  if (!changes.hasChange(ids().updateSource) && !changes.hasChange(ids().transform) &&
      !changes.hasExternalChange(ExternalChanges::CameraFacing) &&
      !changes.hasExternalChange(ExternalChanges::DeviceRotation) &&
      !changes.hasExternalChange(ExternalChanges::WorldTrackerCamera)) {
    return;
  }
  SyncProviders& providers = controller.getProviders();
  glm::mat4 cameraMatrix;
  switch (camera->updateSource) {
    case model::Camera::UpdateSource::Gyro: {
      const auto facing =
          static_cast<model::CameraFacing>(providers.cameraFacing->getCameraFacing());
      const std::array<float, 16> values = providers.deviceRotation->getDeviceRotation();
      glm::mat4 rotation;
      // The 16 values are read column by column, as glm indexes column first: value 6 goes to
      // column 1, row 2. The loop writes each element, so the matrix needs no initial value.
      for (int i = 0; i < 16; ++i) rotation[i / 4][i % 4] = values[i];
      cameraMatrix =
          model::cameraFacingRotation(facing) * model::adjustRotationForFacing(facing, rotation);
      break;
    }
    case model::Camera::UpdateSource::WorldTracker: {
      const glm::mat4 tracker = providers.worldTrackerCamera->getCameraMatrix();
      const scene::ViewParams* view = controller.getViewParams();
      // Without view parameters the projection drops out of the product, leaving the inverse
      // tracker matrix times the object's transform.
      const glm::mat4 projection = view != nullptr ? view->projectionMatrix() : glm::mat4(1.0f);
      cameraMatrix = glm::inverse(tracker) * projection;
      break;
    }
    default:
      throw std::runtime_error("unhandled value");
  }
  const glm::mat4 world = cameraMatrix * object.transform.toMatrix();
  // A singular tracker matrix would put the camera nowhere: keep the last good one.
  if (finite(world)) node.worldTransform = world;
}

void PointCloudComponent::synchronize(const IChanges& changes, ISyncController& controller,
                                      const model::SceneObjectBase& object, scene::Node& node) {
  const model::Camera* camera = asCamera(object);
  if (camera == nullptr) return;
  if (!changes.hasChange(ids().updateSource) && !changes.hasChange(ids().showPointCloud) &&
      !changes.hasExternalChange(ExternalChanges::WorldTrackerCamera)) {
    return;
  }
  auto cloud = std::dynamic_pointer_cast<scene::PointCloud>(node.shape);
  // The cloud is the one createCameraSynchronizer stored as the node's shape; if the shape is of
  // another type, there is nothing to fill.
  if (!cloud) return;
  // A change of source or of showPointCloud passes the test above, so points shown earlier are
  // cleared here as soon as either condition stops holding.
  if (camera->updateSource != model::Camera::UpdateSource::WorldTracker ||
      !camera->showPointCloud) {
    cloud->setPoints({});
    return;
  }
  auto& tracker = controller.getProviders().worldTrackerCamera;
  // With no tracker provider the cloud keeps the points and matrix it already has.
  if (!tracker.get()) return;
  cloud->setPoints(tracker->getPoints());
  // This is the tracker's matrix as delivered, not the inverted and projected one that
  // CameraComponent writes to the node.
  cloud->setMvpMatrix(tracker->getCameraMatrix());
}

shared_ref<SceneObjectSynchronizer> createCameraSynchronizer(ISyncController& controller,
                                                             const model::Camera& camera,
                                                             shared_ref<scene::Node> node) {
  // Checked before the node is touched, so a failure leaves it unchanged; the cloud's constructor
  // dereferences the config.
  const renderer::Config* config = controller.getConfig();
  if (config == nullptr) throw InvariantException("Precondition violation: null config");
  auto cloud = std::make_shared<scene::PointCloud>(controller.getRenderContext(), *config);
  cloud->setSize(kPointSize);
  node->shape = cloud;
  node->cameraParams = std::make_shared<scene::CameraParams>();
  // CameraComponent writes worldTransform itself, so the node has to take that matrix as given.
  node->transformSpace = scene::Node::kWorldAsSet;
  const SceneObjectSynchronizer::Components components = {
      shared_ref<INodeSynchronizerComponent>(std::make_shared<CameraVisibilityComponent>()),
      shared_ref<INodeSynchronizerComponent>(std::make_shared<TransformComponent>()),
      shared_ref<INodeSynchronizerComponent>(std::make_shared<PointCloudComponent>()),
      shared_ref<INodeSynchronizerComponent>(std::make_shared<CameraComponent>())};
  return createSceneObjectSynchronizer(controller, camera, std::move(node), components);
}

}  // namespace plimo::fx
