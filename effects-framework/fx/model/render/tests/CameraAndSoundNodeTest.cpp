/*
 * Runs the camera and audio source synchronisers through the controller and compares the scene
 * node with values worked out independently. The usual path is to change the model or a provider,
 * report the property or record the external change, and then call run(); a change that is not
 * reported is not copied. Camera tests rebuild the expected world matrix with glm for each update
 * source and follow the tracker's point cloud. The audio test checks the state object attached to
 * the node.
 */
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/common/math/Rotation.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/render/CameraNode.h"
#include "effects-framework/fx/model/render/SoundNode.h"
#include "effects-framework/fx/model/render/sync/tests/SyncTestSupport.h"
#include "effects-framework/scene/AudioSourceState.h"
#include "effects-framework/scene/ViewParams.h"
#include "effects-framework/scene/rendershape/Point.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx {
namespace {

// The two sides multiply in different ways and round differently, so entries are compared within
// 1e-5. A failure prints the column and then the row.
void expectNear(const glm::mat4& actual, const glm::mat4& expected) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5) << c << "," << r;
  }
}

class CameraNodeTest : public ::testing::Test {
 protected:
  CameraNodeTest() {
    view_.setOutputSize(720, 1280);
    view_.setInputSize(720, 1280);
    view_.setFocalPlaneHeight(1280);
    view_.setFieldOfViewRadians(1.0f);
    // The view is complete before it is handed over, and before any synchroniser is made, because
    // creation already computes the camera matrix.
    controller_.setFrameParams(config_, view_);
    camera_.transform.X = 5;
    camera_.transform.rotationY = 30;
  }

  // Creation applies the current model and providers at once, so a test sets its starting state
  // before calling this.
  std::shared_ptr<SceneObjectSynchronizer> make() {
    std::shared_ptr<SceneObjectSynchronizer> sync =
        createCameraSynchronizer(controller_, camera_, shared_ref<scene::Node>(node_)).get();
    camera_.attachments.synchronizer = sync;
    return sync;
  }
  // A dynamic_cast to a reference throws std::bad_cast when the shape is of another type, so a
  // wrong shape cannot go unnoticed.
  scene::PointCloud& cloud() { return dynamic_cast<scene::PointCloud&>(*node_->shape); }
  void changed(const char* property) {
    camera_.attachments.propertyChanged.emit(model::propertyIdOf(model::ids::kCamera, property));
  }

  testsupport::SoftErrorRecorder soft_;
  // config_ and view_ come before fixture_, so they outlive the controller, which keeps their
  // addresses.
  renderer::Config config_;
  scene::ViewParams view_;
  model::Sound sound_{"s1", "Bell", "bell.ogg"};
  // The index points at sound_, and indexes() points at this map. Both must therefore be declared
  // before fixture_, whose initialiser calls indexes().
  NameIndex<model::Sound> sounds_ = {{"s1", &sound_}};
  DocumentIndexes indexes() {
    DocumentIndexes indexes;
    indexes.sounds = &sounds_;
    return indexes;
  }
  synctest::SyncFixture fixture_{indexes()};
  std::shared_ptr<CameraFacingProvider>& facing_ = fixture_.facing;
  std::shared_ptr<DeviceRotationProvider>& rotation_ = fixture_.rotation;
  std::shared_ptr<WorldTrackerCameraProvider>& tracker_ = fixture_.tracker;
  SyncController& controller_ = fixture_.controller;
  model::Camera camera_;
  std::shared_ptr<scene::Node> node_ = std::make_shared<scene::Node>();
};

TEST_F(CameraNodeTest, CameraRowsMatchGlm) {
  const glm::mat4 t = camera_.transform.toMatrix();
  // Gyro, back camera, identity rotation: T.
  facing_->setCameraFacing(2);
  auto sync = make();
  expectNear(node_->worldTransform, t);
  EXPECT_EQ(node_->transformSpace, scene::Node::kWorldAsSet);
  ASSERT_NE(node_->cameraParams, nullptr);
  EXPECT_EQ(node_->cameraParams->farPlane, 1000000.0f);

  // Gyro, front camera, rotation R: Ry(pi) x mirror(R) x T.
  const glm::mat4 r = glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(1, 0, 0)) *
                      glm::rotate(glm::mat4(1.0f), -0.7f, glm::vec3(0, 1, 0));
  std::array<float, 16> values;
  // glm stores matrices by column, so the array is filled column by column: i = 6 takes column 1,
  // row 2.
  for (int i = 0; i < 16; ++i) values[i] = r[i / 4][i % 4];
  rotation_->setDeviceRotation(values);
  facing_->setCameraFacing(1);
  controller_.addExternalChange(ExternalChanges::CameraFacing);
  controller_.addExternalChange(ExternalChanges::DeviceRotation);
  controller_.run();
  const glm::mat4 ry = glm::rotate(glm::mat4(1.0f), glm::pi<float>(), glm::vec3(0, 1, 0));
  expectNear(node_->worldTransform, ry * math::mirroredRotation(r) * t);

  // World tracker that never had a record: P x T.
  ASSERT_TRUE(std::isfinite(view_.projectionMatrix()[0][0]));
  camera_.updateSource = model::Camera::UpdateSource::WorldTracker;
  changed("updateSource");
  controller_.run();
  expectNear(node_->worldTransform, view_.projectionMatrix() * t);

  // A singular tracker matrix keeps the last finite world matrix.
  const glm::mat4 before = node_->worldTransform;
  // A matrix of zeros has determinant 0 and no finite inverse. Using it would fill the node with
  // values that are not finite, so the previous matrix must stay, exactly equal.
  tracker_->cameraMatrix = glm::mat4(0.0f);
  controller_.addExternalChange(ExternalChanges::WorldTrackerCamera);
  controller_.run();
  EXPECT_EQ(node_->worldTransform, before);

  // A tracked camera moved by W: inverse(W) x P x T.
  const glm::mat4 w = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -3));
  tracker_->cameraMatrix = w;
  controller_.addExternalChange(ExternalChanges::WorldTrackerCamera);
  controller_.run();
  expectNear(node_->worldTransform, glm::inverse(w) * view_.projectionMatrix() * t);
}

TEST_F(CameraNodeTest, AnUnknownUpdateSourceThrows) {
  auto sync = make();
  // A value that matches neither update source used above. Reporting it is harmless; the exception
  // comes out of the run that tries to use it.
  camera_.updateSource = static_cast<model::Camera::UpdateSource>(2);
  changed("updateSource");
  EXPECT_THROW(controller_.run(), std::runtime_error);
}

TEST_F(CameraNodeTest, ThePointCloudFollowsTheTrackerOnlyWhileShown) {
  tracker_->points = {{1, 2, 3}, {4, 5, 6}};
  camera_.showPointCloud = true;  // but the gyro drives the camera
  auto sync = make();
  // The points were there before creation and the cloud is switched on, yet it stays empty until
  // the tracker becomes the update source.
  EXPECT_TRUE(cloud().getPoints().empty());

  camera_.updateSource = model::Camera::UpdateSource::WorldTracker;
  changed("updateSource");
  controller_.run();
  EXPECT_EQ(cloud().getPoints().size(), 2u);
  EXPECT_EQ(cloud().getMvpMatrix(), glm::mat4(1.0f));

  camera_.showPointCloud = false;
  changed("showPointCloud");
  controller_.run();
  // Hiding empties the points but leaves the shape on the node, as cloud() still finds it. Showing
  // it again brings back both points without a new tracker change.
  EXPECT_TRUE(cloud().getPoints().empty());

  camera_.showPointCloud = true;
  changed("showPointCloud");
  controller_.run();
  EXPECT_EQ(cloud().getPoints().size(), 2u);

  tracker_->points = {{7, 8, 9}};
  tracker_->cameraMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0));
  controller_.addExternalChange(ExternalChanges::WorldTrackerCamera);
  controller_.run();
  // One point after two shows that an update replaces the list instead of adding to it.
  ASSERT_EQ(cloud().getPoints().size(), 1u);
  EXPECT_EQ(cloud().getPoints()[0], glm::vec3(7, 8, 9));
  EXPECT_EQ(cloud().getMvpMatrix(), tracker_->cameraMatrix);
}

TEST_F(CameraNodeTest, AudioSourcesCopyTheirPropertiesAndOnlyTheChangedOnes) {
  model::AudioSource source;
  source.identifier = "speaker";
  source.soundIdentifier = "s1";
  source.ambient = true;
  source.volume = 0.5;
  source.audioTransforms = {{"pitch", {{"shift", 2.0}}}};
  std::shared_ptr<SceneObjectSynchronizer> sync =
      createAudioSourceSynchronizer(controller_, source, shared_ref<scene::Node>(node_)).get();
  source.attachments.synchronizer = sync;
  // The same state object is checked to the end of the test, so later changes have to be written
  // into it and not into a new one.
  auto state = std::dynamic_pointer_cast<scene::AudioSourceState>(node_->audioSource);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->getName(), "speaker");
  // The identifier "s1" is looked up in the sounds index, and the state receives the file of the
  // sound found there.
  EXPECT_EQ(state->getSound(), "bell.ogg");
  EXPECT_TRUE(state->isAmbient());
  EXPECT_EQ(state->getVolume(), 0.5);
  ASSERT_EQ(state->getAudioTransforms().size(), 1u);
  EXPECT_EQ(state->getAudioTransforms()[0].parameters[0].value, 2.0);

  // Ids are taken from the audio source class here, whereas changed() above looks them up for the
  // camera.
  auto report = [&](const char* property) {
    source.attachments.propertyChanged.emit(
        model::propertyIdOf(model::ids::kAudioSource, property));
  };
  // Only the volume is reported: nothing else is copied.
  source.volume = 0.25;
  source.identifier = "renamed";
  source.ambient = false;
  report("volume");
  controller_.run();
  EXPECT_EQ(state->getVolume(), 0.25);
  EXPECT_EQ(state->getName(), "speaker");
  EXPECT_TRUE(state->isAmbient());

  source.soundIdentifier = "missing";
  report("soundIdentifier");
  controller_.run();
  // An identifier that is not in the index clears the sound; keeping "bell.ogg" would go on
  // playing the old one.
  EXPECT_EQ(state->getSound(), "");

  source.hidden = true;
  report("hidden");
  controller_.run();
  // One report of hidden has to reach two places: the audio state and the node's own visibility.
  EXPECT_TRUE(state->isHidden());
  EXPECT_FALSE(node_->visible);
}

}  // namespace
}  // namespace plimo::fx
