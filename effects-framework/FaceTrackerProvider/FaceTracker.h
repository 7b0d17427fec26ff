// The face tracker: finds and follows faces in camera images through the face-tracking library
// and turns each into the engine's FaceVO. Around the library it chooses and loads the models,
// calibrates the camera, turns the image upright, keeps the previous faces consistent when the
// image geometry changes, retries still images and averages the face brightness over time.
// Calls on one tracker are serialised by its own lock: Java configures it while the background
// worker tracks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "effects-framework/AREngineServices/BackgroundProcessor.h"
#include "effects-framework/common/tracking/FaceVO.h"
#include "effects-framework/platform/ILogger.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::tracking {

class FXBRIDGE_EXPORT IFaceTracker {
 public:
  // Needs "face_detect_model.bin", "face_align_model.bin" and "pdm_multires.bin".
  virtual void loadModels(const std::unordered_map<std::string, std::string>& paths) = 0;
  virtual void setCalibration(float focalX, float focalY, float principalX, float principalY) = 0;
  virtual void useHighPolyModel(bool highPoly) = 0;
  virtual void setStillImageMode(bool stillImage) = 0;
  virtual void useRandomSampling(bool randomSampling) = 0;
  // Returns the number of faces; 0 without models, leaving `faces` untouched. `degrees` must be
  // 0 to 360 (else InvariantException "invalid degrees parameter").
  virtual uint32_t track(const uint8_t* image, int32_t width, int32_t height, int32_t stride,
                         int32_t degrees, bool mirror, std::vector<FaceVO>& faces,
                         uint32_t maxFaces) = 0;
  virtual ~IFaceTracker();
};

class FXBRIDGE_EXPORT FaceTracker : public IFaceTracker, public platform::WithLogger {
 public:
  explicit FaceTracker(platform::ILogger& logger);
  ~FaceTracker() override;

  void loadModels(const std::unordered_map<std::string, std::string>& paths) override;
  void setCalibration(float focalX, float focalY, float principalX, float principalY) override;
  void useHighPolyModel(bool highPoly) override;
  void setStillImageMode(bool stillImage) override;
  void useRandomSampling(bool randomSampling) override;
  uint32_t track(const uint8_t* image, int32_t width, int32_t height, int32_t stride,
                 int32_t degrees, bool mirror, std::vector<FaceVO>& faces,
                 uint32_t maxFaces) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Calibrates the tracker for each camera frame from its field of view, then tracks it.
class FXBRIDGE_EXPORT FaceTrackerProvider : public platform::WithLogger {
 public:
  // A null tracker throws InvariantException "Precondition violation: null faceTracker_";
  // the tracker is switched to the high-polygon model.
  FaceTrackerProvider(platform::ILogger& logger, std::shared_ptr<IFaceTracker> faceTracker);

  std::vector<FaceVO> trackFrame(const fx::FrameDescription& description, const uint8_t* yPlane,
                                 uint32_t maxFaces);

 private:
  std::shared_ptr<IFaceTracker> faceTracker_;
};

}  // namespace plimo::tracking
