/*
 * Slows a picture down by alternating two render targets of the output size. The stage before
 * draws into the target that getRenderTarget returns, update exchanges the two once enough
 * milliseconds have passed, and render draws the sampled one to the destination with a full-screen
 * quad. Between two swaps each new frame overwrites the one before it in the hidden target, so
 * just the last of them is shown. update must run before the first render, because it makes the
 * targets and gives the quad its material.
 */
#include "effects-framework/scene/processors/FrameRateLimitRenderer.h"

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/scene/FullScreenPassShader.h"

namespace plimo::scene {

// uv maps clip space from -1..1 to 0..1. hdConformedUV is uv times the longest side over 1280: at
// 1920 x 1080 the ratio is 1.5, so both axes run from 0 to 1.5.
const char FrameRateLimitRenderer::kVertexBody[] =
    "attribute vec3 position;\nuniform vec2 uRenderSize;\nvarying vec2 hdConformedUV;\n"
    "varying vec2 uv;\n\nvec2 calculateHdConformedUV(vec2 uv, vec2 uRenderSize) {\n"
    "float longestDim = max(uRenderSize.x, uRenderSize.y);\nfloat ratio = longestDim / 1280.0;\n"
    "vec2 hdConformedUV = vec2(0.0);\nif (uRenderSize.y >= uRenderSize.x) {\n"
    "hdConformedUV.x = uv.x * uRenderSize.x / (uRenderSize.x / ratio);\n"
    "hdConformedUV.y = uv.y * ratio;\n} else {\nhdConformedUV.x = uv.x * ratio;\n"
    "hdConformedUV.y = uv.y * uRenderSize.y / (uRenderSize.y / ratio);\n}\n"
    "return hdConformedUV;\n}\n\nvoid main() {\ngl_Position = vec4(position, 1.0);\n"
    "uv = position.xy * 0.5 + 0.5;\nhdConformedUV = calculateHdConformedUV(uv, uRenderSize);\n}\n";

const char FrameRateLimitRenderer::kFragmentBody[] =
    "varying vec2 uv;uniform sampler2D inputImage;void main() { gl_FragColor = "
    "texture2D(inputImage, uv); }";

namespace {

constexpr int kRateOff = 0;
constexpr int kRateDisplay = 60;
constexpr int64_t kNsPerMs = 1000000;

}  // namespace

FrameRateLimitRenderer::FrameRateLimitRenderer(
    renderer::RenderContext& context, const renderer::Config& config,
    std::shared_ptr<const platform::TimeProvider> timeProvider, int rate)
    : WithRenderContext(context),
      quad_(context, config, true),
      timeProvider_(std::move(timeProvider)),
      rate_(rate) {
  PLIMO_CHECK_NOT_NULL(timeProvider_);
  // Negative rates mean nothing and would divide by zero at -2: they switch it off like 0.
  // The host fills the rate: rate + 2 is summed in 64 bits, so INT_MAX gives 0 ms, not overflow.
  intervalMs_ = rate_ > 0 ? static_cast<int>(1000 / (int64_t{rate_} + 2)) : 0;
  lastSwapTime_ = timeProvider_->now();
  // In clip space a quad from -1 with sides of 2 covers the whole target, so render needs no
  // transform.
  quad_.setPosition(-1.0f, -1.0f);
  quad_.setSize(2.0f, 2.0f);
  material_ = std::make_shared<renderer::Material>(context);
  // Slot 0 is never empty, so a swap need not rebuild the program.
  material_->setShouldCheckTextureSamplersDirty(false);
  auto shader = std::make_shared<FullScreenPassShader>(
      context.logger, std::string(renderer::kFragmentShaderPreamble) + kVertexBody,
      std::string(renderer::kFragmentShaderPreamble) + kFragmentBody);
  shader->setTextureNames({"inputImage"});
  material_->setShader(shader);
}

FrameRateLimitRenderer::~FrameRateLimitRenderer() = default;

bool FrameRateLimitRenderer::isEnabled() const {
  return material_ && rate_ > kRateOff && rate_ != kRateDisplay;
}

void FrameRateLimitRenderer::update(int, int, int outputWidth, int outputHeight,
                                    const services::EffectDataSnapshot&) {
  const auto differs = [&](const std::shared_ptr<renderer::CustomRenderTarget>& target) {
    return !target || target->getWidth() != outputWidth || target->getHeight() != outputHeight;
  };
  if (differs(shownTarget_)) {
    shownTarget_ = std::make_shared<renderer::CustomRenderTarget>(
        getContext(), outputWidth, outputHeight, renderer::Texture::RGBA);
  }
  if (differs(drawTarget_)) {
    drawTarget_ = std::make_shared<renderer::CustomRenderTarget>(
        getContext(), outputWidth, outputHeight, renderer::Texture::RGBA);
    // New targets hold no picture yet, so until the next swap the pass samples the one being drawn
    // and shows each frame as it comes.
    material_->setSamplerTexture(kInputUnit, drawTarget_->texture());
    quad_.setMaterial(material_);
  }
  if (!isEnabled()) return;
  material_->setUniformFloat2("uRenderSize", static_cast<float>(outputWidth),
                              static_cast<float>(outputHeight));
  const int64_t now = timeProvider_->now();
  const int64_t elapsedMs = (now - lastSwapTime_) / kNsPerMs;
  // A rate of 30 gives 1000 / 32 = 31 ms. With updates 16.7 ms apart the first counts as 16 and
  // returns, the second as 33 and swaps, so a picture stays for two frames.
  if (elapsedMs < intervalMs_) return;
  std::swap(shownTarget_, drawTarget_);
  // The sampler must follow the swap; otherwise the pass would go on sampling the texture that the
  // stage before now draws into.
  material_->setSamplerTexture(kInputUnit, shownTarget_->texture());
  // Counting restarts from this moment, not from when the swap was due, so a long pause leads to
  // one swap and no burst.
  lastSwapTime_ = now;
}

void FrameRateLimitRenderer::render(renderer::IRenderTarget& destination, const ViewParams& view,
                                    tree::Node*) {
  if (!isEnabled()) return;
  auto& gl = getGl();
  destination.bind();
  // glClear obeys the write masks, so a mask left closed by an earlier draw would keep old
  // contents in the destination.
  renderer::gl::colorMask(gl, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  renderer::gl::depthMask(gl, GL_TRUE);
  renderer::gl::clear(gl, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const TransformParams identity;
  const renderer::RenderParams params = material_->getRenderParams();
  quad_.draw(DrawParams(view, identity, params, kMainPass));
}

void FrameRateLimitRenderer::setUniformFloat(const std::string& name, float value) {
  if (isEnabled()) material_->setUniformFloat(name, value);
}

void FrameRateLimitRenderer::setUniformInt(const std::string& name, int value) {
  if (isEnabled()) material_->setUniformInt(name, value);
}

void FrameRateLimitRenderer::setUniformBool(const std::string& name, bool value) {
  if (isEnabled()) material_->setUniformBool(name, value);
}

}  // namespace plimo::scene
