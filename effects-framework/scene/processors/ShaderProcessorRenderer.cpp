/*
 * Runs a document's shader over its input image in one or more full-screen passes. configure fixes
 * which texture unit belongs to which sampler and must come before the first update, which hands
 * the material to the quad just once. update then makes the size-dependent targets and sets the
 * frame's uniforms and masks, and render draws the passes in order. A null material means
 * disabled: update still provides an input target for the stage before, but render and the uniform
 * setters do nothing.
 */
#include "effects-framework/scene/processors/ShaderProcessorRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/services/EffectDataSnapshot.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/scene/FullScreenPassShader.h"

namespace plimo::scene {

namespace {

constexpr int64_t kNsPerMs = 1000000;

// One row of the table: an image side in pixels and the factor that belongs to it.
struct SkinSmoothing {
  int size;
  float factor;
};
constexpr SkinSmoothing kSkinSmoothing[] = {{640, 0.4f}, {720, 0.6f}, {1080, 1.0f}};

// The passes draw the quad upside down.
TransformParams mirroredTransform() {
  // glm takes columns, so the second one negates y: a point at y = -1 lands at y = 1. The quad
  // spans -1 to 1, so it still covers the whole target and only the picture is flipped.
  TransformParams transform;
  transform.setModelMatrix(
      glm::mat4{{1, 0, 0, 0}, {-0.0f, -1, -0.0f, -0.0f}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  return transform;
}

int maxTextureSize(plimo::gl::GlContext& gl) {
  GLint size = 0;
  renderer::gl::getIntegerv(gl, GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

// The masks are opened first because glClear obeys them; the processor's material turns depth
// writing off, and a closed mask would leave the old contents in place.
void bindClearAll(plimo::gl::GlContext& gl, renderer::IRenderTarget& target) {
  target.bind();
  renderer::gl::colorMask(gl, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  renderer::gl::depthMask(gl, GL_TRUE);
  renderer::gl::clear(gl, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

}  // namespace

ShaderProcessorRenderer::ShaderProcessorRenderer(
    renderer::RenderContext& context, const renderer::Config& config,
    std::shared_ptr<const platform::TimeProvider> timeProvider,
    std::unique_ptr<IStyleTransferProcessor> styleProcessor)
    : WithRenderContext(context),
      quad_(context, config, true),
      startTime_(0),
      timeProvider_(std::move(timeProvider)),
      styleProcessor_(std::move(styleProcessor)) {
  PLIMO_CHECK_NOT_NULL(timeProvider_);
  startTime_ = timeProvider_->now();
  // Both images get an empty byte vector up front, since resize and the size check after styling
  // reach through these pointers.
  readbackImage_.data = std::make_shared<std::vector<uint8_t>>();
  styledImage_.data = std::make_shared<std::vector<uint8_t>>();
  quad_.setPosition(-1.0f, -1.0f);
  quad_.setSize(2.0f, 2.0f);
  // One transparent pixel stands in wherever a sampler has no picture yet or must not see one. It
  // has to be bound before texImage2D, which writes to whatever texture is bound.
  placeholderTexture_ = std::make_shared<renderer::Texture>(context);
  placeholderTexture_->setWidth(1);
  placeholderTexture_->setHeight(1);
  placeholderTexture_->bind(0);
  const uint8_t transparent[4] = {0, 0, 0, 0};
  renderer::gl::texImage2D(getGl(), GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                           transparent);
}

ShaderProcessorRenderer::~ShaderProcessorRenderer() = default;

// Nearest filtering keeps neighbouring texels unblended. Clamped edges and a filter without
// mipmaps are also what OpenGL ES 2 demands of textures whose sides are not powers of two.
std::shared_ptr<renderer::Texture> ShaderProcessorRenderer::makeNearestTexture() {
  auto texture = std::make_shared<renderer::Texture>(getContext());
  texture->setFilterMode(GL_NEAREST, GL_NEAREST);
  texture->setWrapMode(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  return texture;
}

// The index in samplerNames_ is the texture unit, so names must be pushed in the same order as
// next counts. With two textures, a face mask, a styled image and three buffers, the input is 0,
// the textures 1 and 2, the mask 3, the styled image 4 and the buffers 5 to 7.
void ShaderProcessorRenderer::configure(
    const std::string& vertexSource, const std::string& fragmentSource,
    const std::vector<std::shared_ptr<renderer::ITexture>>& textures,
    const std::vector<std::string>& textureNames, const std::vector<PassBuffer>& passBuffers,
    const std::vector<std::string>& passTargets, bool useFaceTrackingMask, bool useSegmentationMask,
    bool useStyleTransferImage) {
  material_ = std::make_shared<renderer::ShaderProcessorMaterial>(getContext());
  material_->setDepthWriteEnabled(false);
  material_->setDepthTestEnabled(false);
  passBuffers_ = passBuffers;
  passTargets_ = passTargets;
  textureCount_ = static_cast<int>(textures.size());
  samplerNames_ = {"inputImage"};
  samplerNames_.insert(samplerNames_.end(), textureNames.begin(), textureNames.end());
  // Makes the names match the texture count: missing ones become empty strings and surplus ones
  // are cut. Otherwise the mask and buffer names that follow would sit at the wrong units.
  samplerNames_.resize(static_cast<size_t>(textureCount_) + 1);
  int next = textureCount_ + 1;
  faceMaskUnit_ = segmentationUnit_ = styledUnit_ = -1;
  faceMaskRenderer_.reset();
  if (useFaceTrackingMask) {
    samplerNames_.push_back("faceMask");
    faceMaskUnit_ = next++;
    faceMaskRenderer_ = std::make_shared<FaceMaskRenderer>(getContext());
  }
  segmentationTexture_.reset();
  if (useSegmentationMask) {
    samplerNames_.push_back("segmentationMask");
    segmentationUnit_ = next++;
    segmentationTexture_ = makeNearestTexture();
  }
  styledTexture_.reset();
  // The styled image needs both the document's request and a processor. Without a processor the
  // sampler gets no unit, and the later ones move up by one.
  if (styleProcessor_ && useStyleTransferImage) {
    samplerNames_.push_back("styledImage");
    styledUnit_ = next++;
    styledTexture_ = makeNearestTexture();
  }
  firstPassBufferUnit_ = next;
  for (const PassBuffer& buffer : passBuffers_) samplerNames_.push_back(buffer.name);
  // Each sampler has its own unit; one past the context's units would read another input.
  const int available = renderer::Material::availableTextureUnits(getContext());
  if (samplerNames_.size() > static_cast<size_t>(available)) {
    getLogger().log(platform::LogLevel::Error,
                    "Shader processor needs %zu texture units, the context offers %d; not drawn",
                    samplerNames_.size(), available);
    // isEnabled tests this pointer, so clearing it switches the renderer off. The mask renderer
    // goes too, because resize would otherwise still size a target for it.
    material_.reset();
    faceMaskRenderer_.reset();
    segmentationTexture_.reset();
    styledTexture_.reset();
    return;
  }
  auto shader = std::make_shared<FullScreenPassShader>(
      getLogger(), renderer::kFragmentShaderPreamble + vertexSource,
      renderer::kFragmentShaderPreamble + fragmentSource);
  shader->setTextureNames(samplerNames_);
  material_->setShader(shader);
  // Every slot holds a texture from the start: the material numbers units over filled slots
  // only, and each name belongs to one unit.
  for (size_t unit = 0; unit < samplerNames_.size(); ++unit) {
    material_->setSamplerTexture(static_cast<int>(unit), placeholderTexture_);
  }
  for (int i = 0; i < textureCount_; ++i) {
    // A null texture keeps the placeholder, so its slot stays filled and the units after it do not
    // shift.
    if (textures[static_cast<size_t>(i)])
      material_->setSamplerTexture(i + 1, textures[static_cast<size_t>(i)]);
  }
}

// Compares each table size with the nearer of the two sides. For 1280 x 720 the distances are 80
// to 640, 0 to 720 and 200 to 1080, so the factor is 0.6; a side of 680 is 40 from both 640 and
// 720 and gives 0.4 in a square image.
float ShaderProcessorRenderer::skinSmoothingFactor(int inputWidth, int inputHeight) {
  const SkinSmoothing* best = &kSkinSmoothing[0];
  int64_t bestDistance = -1;
  for (const SkinSmoothing& entry : kSkinSmoothing) {
    const int64_t distance = std::min(std::llabs(static_cast<int64_t>(inputWidth) - entry.size),
                                      std::llabs(static_cast<int64_t>(inputHeight) - entry.size));
    // Ties go to the smaller size, the earlier entry.
    if (bestDistance < 0 || distance < bestDistance) {
      best = &entry;
      bestDistance = distance;
    }
  }
  return best->factor;
}

void ShaderProcessorRenderer::update(int inputWidth, int inputHeight, int outputWidth,
                                     int outputHeight,
                                     const services::EffectDataSnapshot& snapshot) {
  // No output target yet means this is the first update, so the quad receives the material that
  // configure built.
  if (!outputTarget_) quad_.setMaterial(material_);
  if (!outputTarget_ || outputTarget_->getWidth() != outputWidth ||
      outputTarget_->getHeight() != outputHeight) {
    resize(inputWidth, inputHeight, outputWidth, outputHeight, renderer::Texture::RGBA);
  }
  if (!isEnabled()) return;
  material_->setInputImageSize(static_cast<float>(inputWidth), static_cast<float>(inputHeight));
  material_->setRenderSize(static_cast<float>(outputWidth), static_cast<float>(outputHeight));
  const int position =
      snapshot.captureInfo ? static_cast<int>(snapshot.captureInfo->captureDevicePosition) : 0;
  material_->setCaptureDevicePosition(position);
  material_->setSkinSmoothingFactor(skinSmoothingFactor(inputWidth, inputHeight));
  // Time counts from construction in whole milliseconds: 2500 ms become 2.5 seconds. The unsigned
  // 32-bit count starts again at 0 after about 49.7 days.
  const auto ms = static_cast<uint32_t>((timeProvider_->now() - startTime_) / kNsPerMs);
  material_->setTime(static_cast<float>(ms * 0.001));
  // This stays last because get() may block or throw; by then the targets and the uniforms above
  // are already set. Without a new mask the sampler keeps the texture it had.
  if (segmentationTexture_ && snapshot.segmentation && snapshot.segmentation->mask.valid()) {
    const std::vector<uint8_t>& mask = snapshot.segmentation->mask.get();
    uploadSegmentation(mask, snapshot.segmentation->width, snapshot.segmentation->height);
  }
}

void ShaderProcessorRenderer::uploadSegmentation(const std::vector<uint8_t>& mask, int32_t width,
                                                 int32_t height) {
  // The mask comes from the segmentation provider: refuse sizes its bytes do not cover.
  const bool sized = width > 0 && height > 0 && width <= maxTextureSize(getGl()) &&
                     height <= maxTextureSize(getGl());
  // The sides are checked before the product, so a negative one is never turned into a huge
  // size_t. A refused mask leaves the previous texture in use.
  if (!sized || mask.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
    PLIMO_SOFT_ASSERT(sized && mask.size() >= static_cast<size_t>(width) * height);
    return;
  }
  // The storage receives a bare pointer, so the bytes are copied into a member that outlasts the
  // snapshot. assign may move that buffer, so the storage made for the old address is replaced
  // right after.
  segmentationBytes_.assign(mask.begin(), mask.begin() + static_cast<ptrdiff_t>(width) * height);
  segmentationStorage_ = std::make_shared<renderer::InPlaceImageTextureStorage>(
      getContext(), GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, width, height, segmentationBytes_.data(),
      false);
  // Rows of one byte per pixel are packed; GL's default alignment of 4 would skew odd widths.
  GLint alignment = 4;
  renderer::gl::getIntegerv(getGl(), GL_UNPACK_ALIGNMENT, &alignment);
  // At a width of 5, an alignment of 4 would make GL step 8 bytes per row while the rows lie 5
  // apart.
  renderer::gl::pixelStorei(getGl(), GL_UNPACK_ALIGNMENT, 1);
  segmentationStorage_->loadTexture(*segmentationTexture_);
  // The alignment belongs to the whole context, so the earlier value is put back for other
  // uploads.
  renderer::gl::pixelStorei(getGl(), GL_UNPACK_ALIGNMENT, alignment);
  material_->setSegmentationMaskSize(static_cast<float>(width), static_cast<float>(height));
  material_->setSamplerTexture(segmentationUnit_, segmentationTexture_);
}

void ShaderProcessorRenderer::resize(int inputWidth, int inputHeight, int outputWidth,
                                     int outputHeight,
                                     renderer::Texture::FrameBufferFormat format) {
  outputTarget_.reset();
  // Returning to a recent size, as when a screen is rotated back, reuses its target. The key
  // leaves out the format, which holds as long as callers pass a single one, as update does.
  for (const CachedTarget& cached : targetCache_) {
    if (cached.width == outputWidth && cached.height == outputHeight) {
      outputTarget_ = cached.target;
      break;
    }
  }
  if (!outputTarget_) {
    outputTarget_ = std::make_shared<renderer::CustomRenderTarget>(getContext(), outputWidth,
                                                                   outputHeight, format);
    // Dropping the oldest entry first keeps the cache at five. A hit does not move an entry, so
    // age counts from creation, not from last use.
    if (targetCache_.size() >= kTargetCacheSize) targetCache_.pop_front();
    targetCache_.push_back({outputWidth, outputHeight, outputTarget_});
  }
  const bool enabled = isEnabled();
  if (enabled) material_->setSamplerTexture(0, outputTarget_->texture());
  if (faceMaskRenderer_) {
    const auto maskTarget = faceMaskRenderer_->resize(outputWidth, outputHeight);
    if (enabled) material_->setSamplerTexture(faceMaskUnit_, maskTarget->texture());
  }
  if (enabled) {
    std::map<std::string, std::shared_ptr<renderer::CustomRenderTarget>> targets;
    const int maxSize = maxTextureSize(getGl());
    for (size_t i = 0; i < passBuffers_.size(); ++i) {
      const PassBuffer& buffer = passBuffers_[i];
      // Buffers scale with the camera input, not with the output: 0.25 of 1280 x 720 gives 320 x
      // 180.
      const float w = buffer.size * static_cast<float>(inputWidth);
      const float h = buffer.size * static_cast<float>(inputHeight);
      // Sizes come from the document: a side GL cannot make gets no target.
      const bool usable = w >= 1.0f && h >= 1.0f && w < static_cast<float>(maxSize) + 1.0f &&
                          h < static_cast<float>(maxSize) + 1.0f;
      // The upper limit is maxSize + 1 because the cast below cuts fractions: with a limit of
      // 4096, a side of 4096.5 still becomes 4096. A NaN size fails each comparison and is refused
      // too.
      if (!usable) {
        PLIMO_SOFT_ASSERT(usable);
        continue;
      }
      // A repeated name keeps the first entry's size and target. render looks targets up by name,
      // so the later entry's unit shows the same texture.
      if (targets.count(buffer.name) != 0) continue;
      auto target = std::make_shared<renderer::CustomRenderTarget>(
          getContext(), static_cast<int>(w), static_cast<int>(h), format);
      targets.emplace(buffer.name, target);
      material_->setSamplerTexture(firstPassBufferUnit_ + static_cast<int>(i), target->texture());
    }
    // Replacing the whole map also drops the targets of buffers whose new size was refused.
    passBufferTargets_ = std::move(targets);
  }
  if (enabled && styledTexture_) {
    readbackImage_.width = outputWidth;
    readbackImage_.height = outputHeight;
    // Four bytes per pixel: 1280 x 720 needs 3686400. Negative sides count as 0 so that they
    // cannot wrap to a huge size_t.
    readbackImage_.data->resize(static_cast<size_t>(std::max(outputWidth, 0)) *
                                static_cast<size_t>(std::max(outputHeight, 0)) * 4);
  }
}

std::shared_ptr<renderer::CustomRenderTarget> ShaderProcessorRenderer::getPassBufferTarget(
    const std::string& name) const {
  // Null covers both a name that was never declared and a buffer whose size was refused; render
  // treats the two alike.
  const auto found = passBufferTargets_.find(name);
  return found == passBufferTargets_.end() ? nullptr : found->second;
}

// readPixels takes its pixels from the framebuffer bound on entry, so render calls this before it
// binds anything else. RGBA rows are multiples of four bytes, so GL's default pack alignment adds
// no padding to the buffer.
void ShaderProcessorRenderer::readBackAndStyle() {
  renderer::gl::readPixels(getGl(), 0, 0, static_cast<GLsizei>(readbackImage_.width),
                           static_cast<GLsizei>(readbackImage_.height), GL_RGBA, GL_UNSIGNED_BYTE,
                           readbackImage_.data->data());
  // styledImage_ is kept between frames: a processor that leaves it untouched has its previous
  // image uploaded again.
  styleProcessor_->process(readbackImage_, styledImage_);
  // The styled image comes from the caller's processor: refuse one its bytes do not cover.
  const ImageBuffer& styled = styledImage_;
  const int maxSize = maxTextureSize(getGl());
  // The order matters: data is tested before it is dereferenced, and both sides are bounded before
  // they are multiplied.
  const bool sized = styled.data && styled.width > 0 && styled.height > 0 &&
                     styled.width <= maxSize && styled.height <= maxSize &&
                     styled.data->size() >= static_cast<size_t>(styled.width * styled.height * 4);
  if (!sized) {
    PLIMO_SOFT_ASSERT(sized);
    return;
  }
  styledStorage_ = std::make_shared<renderer::InPlaceImageTextureStorage>(
      getContext(), GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<int>(styled.width),
      static_cast<int>(styled.height), styled.data->data(), false);
  styledStorage_->loadTexture(*styledTexture_);
  material_->setSamplerTexture(styledUnit_, styledTexture_);
}

void ShaderProcessorRenderer::render(renderer::IRenderTarget& destination, const ViewParams& view,
                                     tree::Node* root) {
  if (!isEnabled()) return;
  auto& gl = getGl();
  // This must precede the face mask and the passes, which may bind and clear other targets.
  if (styleProcessor_ && styledTexture_) readBackAndStyle();
  renderer::gl::colorMask(gl, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (faceMaskRenderer_) faceMaskRenderer_->render(view, root);
  const TransformParams transform = mirroredTransform();
  const renderer::RenderParams params = material_->getRenderParams();
  // All passes share these parameters; between draws only the pass index and the buffer samplers
  // are changed on the material.
  const DrawParams drawParams(view, transform, params, kMainPass);
  const auto bufferTexture = [&](size_t i) -> std::shared_ptr<renderer::ITexture> {
    const auto target = getPassBufferTarget(passBuffers_[i].name);
    // The placeholder keeps the slot filled when a buffer has no target, so the unit numbering
    // holds.
    if (!target) return placeholderTexture_;
    return target->texture();
  };
  int passIndex = 0;
  // With targets "a" and "b" the passes have indices 0 and 1, and the final draw has 2. If "a" has
  // no target, "b" still gets 1.
  for (const std::string& name : passTargets_) {
    const auto target = getPassBufferTarget(name);
    // A pass without a buffer to draw into is skipped; the index still counts for the shader.
    if (target) {
      bindClearAll(gl, *target);
      material_->setPassIndex(passIndex);
      for (size_t i = 0; i < passBuffers_.size(); ++i) {
        // Sampling a texture while drawing into it is undefined in GL, so a pass sees the
        // placeholder in place of its own buffer. A buffer whose pass comes later still holds the
        // previous frame's picture.
        const bool own = passBuffers_[i].name == name;
        material_->setSamplerTexture(firstPassBufferUnit_ + static_cast<int>(i),
                                     own ? placeholderTexture_ : bufferTexture(i));
      }
      quad_.draw(drawParams);
    }
    ++passIndex;
  }
  bindClearAll(gl, destination);
  material_->setPassIndex(static_cast<int>(passTargets_.size()));
  // The last pass left a placeholder on its own buffer's unit; rebinding all of them lets the
  // final draw read each result.
  for (size_t i = 0; i < passBuffers_.size(); ++i) {
    material_->setSamplerTexture(firstPassBufferUnit_ + static_cast<int>(i), bufferTexture(i));
  }
  quad_.draw(drawParams);
}

// Values set while there is no material are dropped, not stored, so parameters must be set after
// configure.
void ShaderProcessorRenderer::setUniformFloat(const std::string& name, float value) {
  if (isEnabled()) material_->setUniformFloat(name, value);
}

void ShaderProcessorRenderer::setUniformInt(const std::string& name, int value) {
  if (isEnabled()) material_->setUniformInt(name, value);
}

void ShaderProcessorRenderer::setUniformBool(const std::string& name, bool value) {
  if (isEnabled()) material_->setUniformBool(name, value);
}

}  // namespace plimo::scene
