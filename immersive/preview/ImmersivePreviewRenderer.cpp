/*
 * Runs the preview frame in two steps. update() derives the angles from the device attitude, draws
 * the overlay and the panorama into their off-screen targets, restores the caller's framebuffer
 * and hands the finished state to the on-screen layers. render() then draws those layers into the
 * bound framebuffer, so it must follow an update(). The capture calls mostly set flags that the
 * next update() acts on, and dropping the panorama target is the way a fresh panorama is
 * requested. The free functions supply the quaternion arithmetic.
 */
#include "immersive/preview/ImmersivePreviewRenderer.h"

#include <cmath>
#include <limits>

#include <GLES2/gl2.h>

#include "effects-framework/renderer/gl/GlCall.h"
#include "immersive/preview/ColorLayers.h"
#include "immersive/preview/EquirectCaptureLayer.h"
#include "immersive/preview/PanoramaLayers.h"
#include "immersive/preview/QuadLayers.h"

namespace immersive::preview {

// The upper bound is 2147483648, which a double holds exactly, so 2147483647.5 passes and
// truncates to the largest int. A size of 0.5 would truncate to 0 and is refused, as are NaN and
// infinity.
bool isPanoramaTextureSizeInRange(double size) {
  return std::isfinite(size) && size >= 1 &&
         size < static_cast<double>(std::numeric_limits<int>::max()) + 1;
}

int maxTextureSizeOfCurrentContext() {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  return largest;
}

namespace gl = plimo::renderer::gl;

// The Hamilton product, which is not commutative: as a rotation, b acts first and a second.
Quaternion multiply(const Quaternion& a, const Quaternion& b) {
  Quaternion r;
  r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  r.y = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
  r.z = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
  return r;
}

// Equals the inverse only for a unit quaternion.
Quaternion conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

// The first angle stays within -90 to 90 because the second argument of its atan2 is a square
// root; unlike asin, this cannot fail when rounding pushes a sine past 1. A turn of 30 degrees
// about x gives out[0] = -30, and one of 90 about y gives out[1] = 90.
void eulerAngles(const Quaternion& q, float out[3]) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  const float s = 2 * (z * x - w * y);
  const float c = 1 - 2 * (x * x + y * y);
  const double a1 = std::atan2(double(2 * (y * z + w * x)), double(std::sqrt(s * s + c * c)));
  const double a2 = std::atan2(double(2 * (w * y - z * x)), double(c));
  const double a3 = std::atan2(double(2 * (w * z - x * y)), double(1 - 2 * (x * x + z * z)));
  out[0] = static_cast<float>(-a1 * 57.29577951308232);
  out[1] = static_cast<float>(a2 * 57.29577951308232);
  out[2] = static_cast<float>(-a3 * 57.29577951308232);
}

Quaternion smoothStep(const Quaternion& from, const Quaternion& to, float t) {
  const float d = to.x * from.x + to.y * from.y + to.z * from.z + to.w * from.w;
  // q and -q are the same rotation, so a negative dot product means the negated target is nearer.
  const Quaternion b = d < 0 ? Quaternion{-to.x, -to.y, -to.z, -to.w} : to;
  // Nearly equal rotations are blended linearly: sin(theta) would be close to 0 as a divisor, and
  // a dot product rounded above 1 would make acos return NaN.
  if (std::abs(d) > 0.99999988f) {
    return {from.x + t * (b.x - from.x), from.y + t * (b.y - from.y), from.z + t * (b.z - from.z),
            from.w + t * (b.w - from.w)};
  }
  const float theta = std::acos(std::abs(d));
  const float s = std::sin(theta);
  const float p = std::sin((1 - t) * theta) / s;
  const float q = std::sin(t * theta) / s;
  return {p * from.x + q * b.x, p * from.y + q * b.y, p * from.z + q * b.z, p * from.w + q * b.w};
}

ImmersivePreviewRenderer::ImmersivePreviewRenderer(plimo::renderer::RenderContext& context)
    : IRenderable(context),
      globe_(std::make_shared<PanoramaGlobeLayer>(context)),
      ring_(std::make_shared<GlobeRingLayer>(context)),
      filledArea_(std::make_shared<CaptureAreaLayer>(context, true)),
      areaOutline_(std::make_shared<CaptureAreaLayer>(context, false)),
      dim_(std::make_shared<DimOverlayLayer>(context)),
      dots_(std::make_shared<DotGridLayer>(context)),
      overlay_(std::make_shared<OverlayCompositeLayer>(context)),
      frame_(std::make_shared<ViewfinderFrameLayer>(context)),
      warning_(std::make_shared<WarningImageLayer>(context)),
      cameraImage_(std::make_shared<CameraImageLayer>(context)),
      capture_(std::make_shared<EquirectCaptureLayer>(context)),
      thumbnail_(std::make_shared<PanoramaThumbnailLayer>(context)) {}

ImmersivePreviewRenderer::~ImmersivePreviewRenderer() = default;

// The attitude arrives with the state, so the reference pose is taken in the next update(). A
// repeated call during a capture keeps the first reference.
void ImmersivePreviewRenderer::startCapture() {
  if (capturing_) return;
  startPending_ = true;
  capturing_ = true;
}

void ImmersivePreviewRenderer::stopCapture() {
  if (!capturing_) return;
  startAttitude_ = previousAttitude_ = globeRotation_ = Quaternion();
  panoramaTarget_.reset();
  capturing_ = false;
  hidden_ = false;
}

void ImmersivePreviewRenderer::hideCapture(bool hidden) {
  if (capturing_) hidden_ = hidden;
}

// Keeps a texture that is also a render target from staying bound for sampling. Unit 7 is left
// active.
void ImmersivePreviewRenderer::unbindTextures() {
  for (GLenum unit = GL_TEXTURE0; unit <= GL_TEXTURE7; ++unit) {
    gl::cachedActiveTexture(getGl(), unit);
    gl::bindTexture(getGl(), GL_TEXTURE_2D, 0);
  }
}

void ImmersivePreviewRenderer::update(PreviewRenderState state) {
  const Quaternion attitude{state.attitude[0], state.attitude[1], state.attitude[2],
                            state.attitude[3]};
  if (startPending_) {
    startTilt_ = state.tiltAngle;
    startAttitude_ = previousAttitude_ = attitude;
    startPending_ = false;
  }
  if (capturing_) {
    // On the first captured frame both attitudes are equal, so the product is the identity and the
    // angles are 0.
    eulerAngles(multiply(conjugate(attitude), startAttitude_), state.relativeAngles);
    // The globe takes just the smoothed share of each step: with a smoothing of 0.3, a turn of 10
    // degrees moves it by 3. previousAttitude_ then becomes the full attitude, so the rest is
    // dropped and not caught up later.
    const Quaternion r = smoothStep(previousAttitude_, attitude, state.settings.rotationSmoothing);
    globeRotation_ = multiply(multiply(conjugate(r), previousAttitude_), globeRotation_);
    eulerAngles(globeRotation_, state.globeAngles);
    previousAttitude_ = attitude;
  }
  state.capturing = capturing_;
  // Holding the tilt at its starting value also keeps the comparison below from discarding the
  // panorama as the device tilts.
  if (state.settings.tiltCompensation && capturing_) state.tiltAngle = startTilt_;
  if (state.settings.captureWidth != state_.settings.captureWidth ||
      state.settings.captureHeight != state_.settings.captureHeight ||
      state.tiltAngle != state_.tiltAngle) {
    panoramaTarget_.reset();
  }
  // Must be read before the first bind() replaces the binding.
  GLint binding = -1;
  gl::getIntegerv(getGl(), GL_FRAMEBUFFER_BINDING, &binding);
  savedFramebuffer_ = binding;

  if (!overlayTarget_) {
    overlayTarget_ = std::make_shared<plimo::renderer::CustomRenderTarget>(
        getContext(), 360, 720, plimo::renderer::Texture::FrameBufferFormat(1));
  }
  overlayTarget_->bind();
  gl::clearColor(getGl(), 0, 0, 0, 0);
  gl::clear(getGl(), GL_COLOR_BUFFER_BIT);
  if (!capturing_) {
    cameraImage_->update(state);
    cameraImage_->render();
  }
  state.textures[PreviewRenderState::kOverlay] = {overlayTarget_->texture(), 0};
  if (state.tooFast || state.tiltTooLow || state.tiltTooHigh) {
    unbindTextures();
    warning_->update(state);
    warning_->render();
  }
  frame_->update(state);
  frame_->render();

  bool newPanorama = false;
  if (!panoramaTarget_) {
    // The size must already be in the range isPanoramaTextureSizeInRange accepts, since converting
    // a value outside int is undefined. 1024.9 becomes 1024.
    const int size = static_cast<int>(state.settings.panoramaTextureSize);
    panoramaTarget_ = std::make_shared<plimo::renderer::CustomRenderTarget>(
        getContext(), size, size, plimo::renderer::Texture::FrameBufferFormat(1));
    newPanorama = true;
  }
  state.textures[PreviewRenderState::kPanorama] = {panoramaTarget_->texture(), 0};
  panoramaTarget_->bind();
  // Fill and dots go in once, under the captured images; drawing them again would cover what has
  // been accumulated.
  if (newPanorama) {
    filledArea_->update(state);
    filledArea_->render();
    dots_->update(state);
    dots_->render();
  }
  const uint32_t every = static_cast<uint32_t>(state.settings.accumulateEvery);
  // An interval of 0 or below would divide by zero; it accumulates every frame.
  if (capturing_ && (every == 0 || frameCounter_ % every == 0) && !state.tooFast) {
    capture_->update(state);
    capture_->render();
  }
  areaOutline_->update(state);
  areaOutline_->render();

  unbindTextures();
  // The caller's framebuffer, the default one (0) included, is bound again.
  if (savedFramebuffer_ >= 0) {
    gl::bindFramebuffer(getGl(), GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer_));
  }
  // These layers read the texture slots, so they are updated after both targets have been entered
  // in the state.
  dim_->update(state);
  globe_->update(state);
  ring_->update(state);
  if (state.settings.showThumbnail) thumbnail_->update(state);
  overlay_->update(state);
  state_ = state;
}

// Blending makes the order matter: the layers go from back to front. Hiding the capture leaves the
// dim overlay, the ring and the thumbnail visible.
void ImmersivePreviewRenderer::render() {
  gl::viewport(getGl(), 0, 0, state_.viewportWidth, state_.viewportHeight);
  gl::cachedEnable(getGl(), GL_BLEND);
  gl::blendFunc(getGl(), GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  dim_->render();
  if (!hidden_) globe_->render();
  ring_->render();
  if (state_.settings.showThumbnail) thumbnail_->render();
  if (!hidden_) overlay_->render();
  // The counter runs from 0 to 239. An accumulation interval that does not divide 240 gets one
  // shorter gap at the wrap: 7 hits 238 and then 0, two frames later.
  frameCounter_ = (frameCounter_ + 1) % 240;
  gl::cachedDisable(getGl(), GL_BLEND);
}

}  // namespace immersive::preview
