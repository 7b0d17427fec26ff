/*
 * Supplies the hooks that RenderLayer's update and draw call for three layers, each putting one
 * texture on one quad. In two of them adjustState compares the incoming state with the stored one
 * and flags what must be redone; the shader, uniform and geometry hooks then read the newly stored
 * state. Textures are handed over before each draw instead, so a new image needs no flag. The
 * camera and warning quads bypass perspective, while the overlay quad stands in 3D space.
 */
#include "immersive/preview/QuadLayers.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "immersive/preview/CameraTextureShader.h"
#include "immersive/preview/PreviewNames.h"

namespace immersive::preview {

namespace {

// Turns a full angle in degrees into half of it in radians, ready for tan: 90 becomes about 0.785.
constexpr float kHalfAngle = static_cast<float>(M_PI / 360.0);
constexpr float kDegrees = static_cast<float>(M_PI / 180.0);

void writeQuad(plimo::renderer::RenderData& data, float x0, float x1, float y0, float y1, float z) {
  LayerGeometry geometry;
  appendQuad(geometry.positions, geometry.texCoords, geometry.indices, x0, x1, y0, y1);
  // appendQuad lays its corners at z 0; every third float from index 2 is a z, so this moves all
  // four corners to the wanted depth.
  for (size_t i = 2; i < geometry.positions.size(); i += 3) geometry.positions[i] = z;
  geometry.writeTo(data);
}

}  // namespace

CameraImageLayer::CameraImageLayer(plimo::renderer::RenderContext& context)
    : RenderLayer(context) {}

PreviewRenderState CameraImageLayer::adjustState(PreviewRenderState state) {
  // storedState() still returns the previous state here, because update() stores the new one only
  // after this returns. createShader picks the program by format, so a new format needs a new
  // shader, while a new texture of the same format does not.
  if (state.textures[PreviewRenderState::kCamera].format !=
      storedState().textures[PreviewRenderState::kCamera].format) {
    markShaderDirty();
  }
  return state;
}

std::shared_ptr<plimo::renderer::TextureShader> CameraImageLayer::createShader() {
  return std::make_shared<CameraTextureShader>(
      getGl(), storedState().textures[PreviewRenderState::kCamera].format);
}

void CameraImageLayer::beforeRender() {
  setLayerTexture(0, storedState().textures[PreviewRenderState::kCamera].texture);
}

void CameraImageLayer::setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) {
  // Identity matrices leave the quad's corners as clip coordinates, so -1 to 1 fills the viewport.
  material->setUniformMatrix(names::kMVMatrix, glm::mat4(1.0f));
  material->setUniformMatrix(names::kPMatrix, glm::mat4(1.0f));
}

void CameraImageLayer::buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) {
  writeQuad(*data, -1, 1, -1, 1, 0);
}

OverlayCompositeLayer::OverlayCompositeLayer(plimo::renderer::RenderContext& context)
    : RenderLayer(context) {}

PreviewRenderState OverlayCompositeLayer::adjustState(PreviewRenderState state) {
  const PreviewRenderState old = storedState();
  const PreviewSettings& s = state.settings;
  const PreviewSettings& o = old.settings;
  bool angles = false;
  for (int i = 0; i < 3; ++i) angles = angles || state.relativeAngles[i] != old.relativeAngles[i];
  const bool shape = s.captureWidth != o.captureWidth || s.captureHeight != o.captureHeight ||
                     s.captureHorizontalOffset != o.captureHorizontalOffset ||
                     s.globeDistance != o.globeDistance || state.tooFast != old.tooFast;
  if (angles || shape || state.tiltAngle != old.tiltAngle) markUniformsDirty();
  // These angles fix the quad's width and depth, not its matrix, so a change rebuilds the
  // vertices.
  if (s.cameraVerticalFieldOfView != o.cameraVerticalFieldOfView ||
      s.cameraHorizontalFieldOfView != o.cameraHorizontalFieldOfView) {
    markGeometryDirty();
  }
  return state;
}

std::shared_ptr<plimo::renderer::TextureShader> OverlayCompositeLayer::createShader() {
  return std::make_shared<CameraTextureShader>(
      getGl(), storedState().textures[PreviewRenderState::kOverlay].format);
}

void OverlayCompositeLayer::beforeRender() {
  setLayerTexture(0, storedState().textures[PreviewRenderState::kOverlay].texture);
}

glm::mat4 OverlayCompositeLayer::modelView(const PreviewRenderState& state) {
  const float* r = state.relativeAngles;
  const float* g = state.globeAngles;
  // Each call multiplies on the right, so a vertex is first rolled about z, then pitched about x,
  // turned about y and finally pushed back. With globeDistance 3 the push is -4; with globe and
  // relative angles 0 and an offset of 45, the turn is 0 - (0 - 45) = 45 degrees and the pitch
  // equals tiltAngle.
  const float distance = static_cast<float>(-1.0 - state.settings.globeDistance);
  glm::mat4 mv = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, distance));
  mv = glm::rotate(mv, (g[1] - (r[1] - state.settings.captureHorizontalOffset)) * kDegrees,
                   glm::vec3(0, 1, 0));
  mv = glm::rotate(mv, (g[0] - (r[0] - state.tiltAngle)) * kDegrees, glm::vec3(1, 0, 0));
  mv = glm::rotate(mv, -r[2] * kDegrees, glm::vec3(0, 0, 1));
  return mv;
}

void OverlayCompositeLayer::setUniforms(
    const std::shared_ptr<plimo::renderer::Material>& material) {
  const PreviewRenderState state = storedState();
  material->setUniformMatrix(names::kMVMatrix, modelView(state));
  material->setUniformMatrix(names::kPMatrix, previewProjection(state));
}

void OverlayCompositeLayer::buildGeometry(
    const std::shared_ptr<plimo::renderer::RenderData>& data) {
  const PreviewRenderState state = storedState();
  const float v = cameraVerticalAngle(state);
  const float h = cameraHorizontalAngle(state);
  // A plane of height 1 stands where it fills the vertical angle. For v = 60 and h = 90, d and w
  // are both about 0.866, so w / d = 1 = tan 45 and the width fills h as well. v must be above 0,
  // or planeDistance returns NaN.
  const float d = planeDistance(v, 1.0f);
  const float w = 0.5f * std::tan(h * kHalfAngle) / std::tan(v * kHalfAngle);
  writeQuad(*data, -w, w, -0.5f, 0.5f, -d);
}

WarningImageLayer::WarningImageLayer(plimo::renderer::RenderContext& context)
    : RenderLayer(context) {}

int WarningImageLayer::warningSlot(const PreviewRenderState& state) {
  if (state.tooFast) return PreviewRenderState::kTooFast;
  if (state.tiltTooLow) return PreviewRenderState::kTiltLow;
  if (state.tiltTooHigh) return PreviewRenderState::kTiltHigh;
  return -1;
}

std::shared_ptr<plimo::renderer::TextureShader> WarningImageLayer::createShader() {
  return std::make_shared<CameraTextureShader>(
      getGl(), storedState().textures[PreviewRenderState::kTooFast].format);
}

void WarningImageLayer::beforeRender() {
  const PreviewRenderState state = storedState();
  const int slot = warningSlot(state);
  // Without a warning the slot is emptied, which sets u_TextureReady to 0 if it held a texture;
  // render() does not skip the draw for it.
  setLayerTexture(0, slot < 0 ? nullptr : state.textures[slot].texture);
}

void WarningImageLayer::setUniforms(const std::shared_ptr<plimo::renderer::Material>& material) {
  const PreviewRenderState state = storedState();
  glm::mat4 projection(1.0f);
  // Scales x by the inverse of the camera's aspect ratio, so the quad looks square on a target of
  // that shape. For 60 degrees vertical and 90 horizontal the factor is 0.577: half width 0.173
  // against half height 0.3.
  projection[0][0] = std::tan(cameraVerticalAngle(state) * kHalfAngle) /
                     std::tan(cameraHorizontalAngle(state) * kHalfAngle);
  material->setUniformMatrix(names::kMVMatrix, glm::mat4(1.0f));
  material->setUniformMatrix(names::kPMatrix, projection);
}

void WarningImageLayer::buildGeometry(const std::shared_ptr<plimo::renderer::RenderData>& data) {
  writeQuad(*data, -0.3f, 0.3f, -0.3f, 0.3f, 0);
}

}  // namespace immersive::preview
