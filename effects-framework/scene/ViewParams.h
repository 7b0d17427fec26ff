// The view of one viewport: camera image and output sizes, the virtual camera whose focal plane
// fills the output, and the matrices derived from them. Derived values are computed lazily and
// cached behind dirty flags, so owners may set everything every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"

namespace plimo::scene {

struct CameraParams {
  float nearPlane = 10.0f;
  float farPlane = 1000000.0f;
  // 1 orthographic, anything else perspective.
  int32_t projectionMode = 0;
  // Factor on the visible half-extents in orthographic mode.
  float orthographicScale = 1.0f;
};

// Requires: one thread at a time; the getters write their caches.
class FXENGINE_EXPORT ViewParams {
 public:
  enum CameraSource : int32_t {};

  void setInputSize(int width, int height);
  void setInputRotation(int degrees);
  void setReferenceInputSize(int width, int height);
  void setOutputSize(int width, int height);
  void setFocalPlaneHeight(int height);
  void setFieldOfViewRadians(float fieldOfView);
  // `view` becomes the view matrix; the camera is kept relative to the default camera, so later
  // changes of the focal plane distance move it along. Throws InvariantException for null
  // `params`, keeping the current camera.
  void setCamera(std::shared_ptr<CameraParams> params, const glm::mat4& view, CameraSource source);
  void resetCameraParams();
  void setVideoPlaneDepth(float depth) { videoPlaneDepth_ = depth; }
  void setVideoProjectionMatrix(const glm::mat4& m) { videoProjectionMatrix_ = m; }
  // Set by the viewport's camera set-up each render: how far the scene's depth is offset, and
  // the matrix that takes the focal plane to the screen.
  void setDepthOffset(float offset) { depthOffset_ = offset; }
  void setScreenMatrix(const glm::mat4& m) { screenMatrix_ = m; }
  float depthOffset() const { return depthOffset_; }
  const glm::mat4& screenMatrix() const { return screenMatrix_; }

  const glm::mat4& projectionMatrix() const;
  const glm::mat4& viewMatrix() const;

  float focalPlaneDistance() const;
  glm::mat4 defaultViewMatrix() const;
  glm::mat4 defaultCameraTransform() const;

  int rotatedInputWidth() const;
  int rotatedInputHeight() const;
  int effectiveInputWidth() const;
  int effectiveInputHeight() const;
  int outputWidth() const { return outputWidth_; }
  int outputHeight() const { return outputHeight_; }
  std::pair<int, int> outputSize() const { return {outputWidth_, outputHeight_}; }
  // Factors for lengths given in "dp" and "ldp" units.
  float dpScale() const { return pixelScale_; }
  float ldpScale() const { return pixelScale_; }
  int focalPlaneWidth() const { return focalPlaneWidth_; }
  int focalPlaneHeight() const { return focalPlaneHeight_; }

  glm::vec2 visiblePlaneSize() const;
  const glm::mat4& cameraFillMatrix() const;
  glm::vec2 videoPlaneSize() const;
  const glm::mat4& videoProjectionMatrix() const { return videoProjectionMatrix_; }
  glm::mat4 videoPlaneMatrix() const;
  std::shared_ptr<CameraParams> cameraParams() const { return cameraParams_; }
  CameraSource getCameraSource() const { return cameraSource_; }

 private:
  void updateFocalPlaneWidth() const;
  void updateGeometry() const;
  void markAll();

  int32_t inputWidth_ = 0;
  int32_t inputHeight_ = 0;
  // 90 and 270 swap width and height.
  int32_t inputRotation_ = 0;
  // When both are non-zero they replace the input size in the focal-plane computations.
  int32_t referenceInputWidth_ = 0;
  int32_t referenceInputHeight_ = 0;
  int32_t outputWidth_ = 0;
  int32_t outputHeight_ = 0;
  float pixelScale_ = 0.0f;
  mutable int32_t focalPlaneWidth_ = 0;
  int32_t focalPlaneHeight_ = 0;
  float fieldOfView_ = 0.0f;
  float videoPlaneDepth_ = 0.0f;
  std::shared_ptr<CameraParams> cameraParams_ = std::make_shared<CameraParams>();
  mutable glm::mat4 viewMatrix_{1.0f};
  mutable glm::mat4 projectionMatrix_{1.0f};
  glm::mat4 cameraOffset_{1.0f};
  CameraSource cameraSource_{};
  mutable glm::vec2 planeScale_{0.0f, 0.0f};
  mutable glm::mat4 cameraFillMatrix_{1.0f};
  glm::mat4 videoProjectionMatrix_{1.0f};
  float depthOffset_ = 0.0f;
  glm::mat4 screenMatrix_{1.0f};
  mutable glm::vec2 videoPlaneSize_{0.0f, 0.0f};
  mutable bool geometryDirty_ = true;
  mutable bool viewDirty_ = true;
  mutable bool projectionDirty_ = true;
};

}  // namespace plimo::scene
