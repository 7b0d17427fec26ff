/*
 * Derives the camera's view and projection matrices and the video plane's fit from the input,
 * output, focal plane and camera settings. Setters store values and raise dirty flags; const
 * getters rebuild the marked results, with the projection pulling in the geometry through
 * visiblePlaneSize. Since those getters write shared caches, concurrent calls on one object need
 * outside locking.
 */
#include "effects-framework/scene/ViewParams.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "effects-framework/common/Narrowing.h"
#include "effects-framework/common/Preconditions.h"

namespace plimo::scene {

namespace {
// Only exactly 90 and 270 swap the sides; values such as -90 or 450 are not normalised and count
// as unswapped.
bool swapsSides(int rotation) { return rotation == 90 || rotation == 270; }
}  // namespace

void ViewParams::markAll() { geometryDirty_ = projectionDirty_ = viewDirty_ = true; }

void ViewParams::setInputSize(int width, int height) {
  inputWidth_ = width;
  inputHeight_ = height;
  updateFocalPlaneWidth();
  markAll();
}

void ViewParams::setInputRotation(int degrees) {
  inputRotation_ = degrees;
  geometryDirty_ = viewDirty_ = true;
}

void ViewParams::setReferenceInputSize(int width, int height) {
  referenceInputWidth_ = width;
  referenceInputHeight_ = height;
  updateFocalPlaneWidth();
  markAll();
}

void ViewParams::setOutputSize(int width, int height) {
  outputWidth_ = width;
  outputHeight_ = height;
  // The scale is 1 for a shorter side of 500 pixels, and 2.16 for 1080; an output without area
  // falls back to 1.
  pixelScale_ =
      (width != 0 && height != 0) ? static_cast<float>(std::min(width, height)) * 0.002f : 1.0f;
  markAll();
}

void ViewParams::setFocalPlaneHeight(int height) {
  focalPlaneHeight_ = height;
  updateFocalPlaneWidth();
  projectionDirty_ = true;
}

void ViewParams::setFieldOfViewRadians(float fieldOfView) {
  fieldOfView_ = fieldOfView;
  projectionDirty_ = true;
}

void ViewParams::setCamera(std::shared_ptr<CameraParams> params, const glm::mat4& view,
                           CameraSource source) {
  PLIMO_CHECK_NOT_NULL(params);
  cameraParams_ = std::move(params);
  // Stored relative to the default view, so that viewMatrix() multiplies the default back in and
  // gets `view` again while the focal plane distance is the same.
  cameraOffset_ = view * glm::inverse(defaultViewMatrix());
  cameraSource_ = source;
  viewDirty_ = projectionDirty_ = true;
}

void ViewParams::resetCameraParams() {
  cameraParams_ = std::make_shared<CameraParams>();
  cameraOffset_ = glm::mat4(1.0f);
  cameraSource_ = CameraSource{};
  projectionDirty_ = viewDirty_ = true;
}

int ViewParams::rotatedInputWidth() const {
  return swapsSides(inputRotation_) ? inputHeight_ : inputWidth_;
}

int ViewParams::rotatedInputHeight() const {
  return swapsSides(inputRotation_) ? inputWidth_ : inputHeight_;
}

int ViewParams::effectiveInputWidth() const {
  // The reference size replaces the real input only when both of its sides are set; a zero in
  // either one turns it off.
  if (referenceInputWidth_ != 0 && referenceInputHeight_ != 0) {
    return swapsSides(inputRotation_) ? referenceInputHeight_ : referenceInputWidth_;
  }
  return rotatedInputWidth();
}

int ViewParams::effectiveInputHeight() const {
  if (referenceInputWidth_ != 0 && referenceInputHeight_ != 0) {
    return swapsSides(inputRotation_) ? referenceInputWidth_ : referenceInputHeight_;
  }
  return rotatedInputHeight();
}

void ViewParams::updateFocalPlaneWidth() const {
  // Before an input size is known the ratio is 0/0: NaN gives 0, a zero height the upper limit.
  focalPlaneWidth_ = saturateToInt32(static_cast<float>(effectiveInputWidth()) /
                                     static_cast<float>(effectiveInputHeight()) *
                                     static_cast<float>(focalPlaneHeight_));
}

// The distance at which the focal plane's height exactly fills the field of view: a height of 1000
// at 90 degrees gives 500 / tan(45 degrees) = 500.
float ViewParams::focalPlaneDistance() const {
  const float halfAngle = fieldOfView_ * 0.5f;
  return static_cast<float>(static_cast<double>(focalPlaneHeight_) * 0.5 /
                            std::tan(static_cast<double>(halfAngle)));
}

glm::mat4 ViewParams::defaultViewMatrix() const {
  return glm::lookAt(glm::vec3(0.0f, 0.0f, focalPlaneDistance()), glm::vec3(0.0f),
                     glm::vec3(0.0f, 1.0f, 0.0f));
}

// The inverse of defaultViewMatrix(): the default camera sits on the z axis looking at the origin
// without rotation, so a translation is enough.
glm::mat4 ViewParams::defaultCameraTransform() const {
  return glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, focalPlaneDistance()));
}

void ViewParams::updateGeometry() const {
  if (!geometryDirty_) return;
  geometryDirty_ = false;
  const float e = static_cast<float>(effectiveInputHeight()) / static_cast<float>(outputHeight_);
  const float f = static_cast<float>(effectiveInputWidth()) / static_cast<float>(outputWidth_);
  // Shows the part of the focal plane left after filling the output. Input 720x1280 on output
  // 1080x2160 gives e = 0.593 and f = 0.667, so the full height and about 0.889 of the width stay
  // visible.
  planeScale_ = e <= f ? glm::vec2(e / f, 1.0f) : glm::vec2(1.0f, f / e);

  // The same comparison with the real input instead of the reference size, since the camera image
  // itself is being fitted. In the example above sx is 1.125: the image is widened past the
  // output's sides and videoPlaneSize_ becomes about (0.889, 1).
  const float r = static_cast<float>(rotatedInputHeight()) / static_cast<float>(outputHeight_);
  const float t = static_cast<float>(rotatedInputWidth()) / static_cast<float>(outputWidth_);
  float sx = 1.0f;
  float sy = 1.0f;
  if (r <= t) {
    sx = t / r;
  } else {
    sy = 1.0f / (t / r);
  }
  cameraFillMatrix_ = glm::mat4(1.0f);
  cameraFillMatrix_[0][0] = sx;
  cameraFillMatrix_[1][1] = sy;
  videoPlaneSize_ = glm::vec2(1.0f / sx, 1.0f / sy);
}

glm::vec2 ViewParams::visiblePlaneSize() const {
  updateGeometry();
  // A rotation change swaps the effective sides without refreshing the stored width, so it is
  // recomputed before use.
  updateFocalPlaneWidth();
  return {static_cast<float>(focalPlaneWidth_) * planeScale_.x,
          static_cast<float>(focalPlaneHeight_) * planeScale_.y};
}

const glm::mat4& ViewParams::cameraFillMatrix() const {
  updateGeometry();
  return cameraFillMatrix_;
}

glm::vec2 ViewParams::videoPlaneSize() const {
  updateGeometry();
  return videoPlaneSize_;
}

glm::mat4 ViewParams::videoPlaneMatrix() const {
  glm::mat4 m(0.0f);
  // Integer division comes first, so an odd side loses its half: 721 gives 360.
  m[0][0] = static_cast<float>(rotatedInputWidth() / 2);
  m[1][1] = static_cast<float>(rotatedInputHeight() / 2);
  m[2][2] = 1.0f;
  m[3][2] = videoPlaneDepth_;
  m[3][3] = 1.0f;
  return m;
}

const glm::mat4& ViewParams::projectionMatrix() const {
  if (!projectionDirty_) return projectionMatrix_;
  projectionDirty_ = false;
  const glm::vec2 visible = visiblePlaneSize();
  const float hw = visible.x * 0.5f;
  const float hh = visible.y * 0.5f;
  const float n = cameraParams_->nearPlane;
  const float f = cameraParams_->farPlane;
  if (cameraParams_->projectionMode == 1) {
    const float s = cameraParams_->orthographicScale;
    projectionMatrix_ = glm::ortho(-hw * s, hw * s, -hh * s, hh * s, n, f);
  } else {
    // Scales the visible half sizes from the focal plane back to the near plane: a half height of
    // 500 at distance 500 with a near plane of 10 puts the top at 10. Content at z = 0 under the
    // default view thus keeps its focal plane size.
    const float inv = 1.0f / focalPlaneDistance();
    projectionMatrix_ =
        glm::frustum(-(hw * n) * inv, (hw * n) * inv, -(hh * n) * inv, (hh * n) * inv, n, f);
  }
  return projectionMatrix_;
}

const glm::mat4& ViewParams::viewMatrix() const {
  if (viewDirty_) {
    viewDirty_ = false;
    // The default view applies first and the camera's offset after it; an identity offset, as set
    // by resetCameraParams(), leaves the default view.
    viewMatrix_ = cameraOffset_ * defaultViewMatrix();
  }
  return viewMatrix_;
}

}  // namespace plimo::scene
