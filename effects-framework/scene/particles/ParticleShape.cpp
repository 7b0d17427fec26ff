/*
 * Turns the hub's live particles into uniform batches and indexed draw calls. The constructor
 * fills a fixed mesh of quads once; after that, only the uniform array changes from batch to
 * batch. beginFrame must run before render, which relies on the current material, the uniform
 * location and the view-projection matrix it leaves behind. Emission is stepped separately by
 * update, and sprite time moves only when setSpriteAnimation samples the clock.
 */
#include "effects-framework/scene/particles/ParticleShape.h"

#include <algorithm>
#include <cmath>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::scene {

namespace {

constexpr int kVerticesPerQuad = 4;
constexpr int kIndicesPerQuad = 6;
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kLehmerModulus = 2147483647;
constexpr int64_t kLehmerMultiplier = 48271;

// The first output of the minimal-standard generator seeded with the particle's id.
int64_t randomStartOffset(int32_t id) {
  int64_t seed = static_cast<int64_t>(id) % kLehmerModulus;
  // The remainder of a negative id is negative, so it is shifted into the generator's range.
  if (seed < 0) seed += kLehmerModulus;
  // Zero would stay zero under multiplication. As a result ids 0 and 1 share the offset 48271.
  if (seed == 0) seed = 1;
  return kLehmerMultiplier * seed % kLehmerModulus;
}

}  // namespace

glm::vec4 ParticleSpriteAnimation::frameRect(const Particle& particle) const {
  if (frameCount < 2) return {0.0f, 0.0f, 1.0f, 1.0f};
  // At 10 frames a second and an age of 250 ms the position is 2.5, which shows frame 2.
  float pos =
      static_cast<float>(static_cast<double>(frameRate) * 0.001 * (timeMs - particle.birthMs));
  if (randomStart) pos += static_cast<float>(randomStartOffset(particle.id) % frameCount);
  const float last = static_cast<float>(frameCount - 1);
  if (loop) {
    // fmod keeps the sign of its first argument, so a time before birth stays negative here and is
    // raised to 0 below.
    pos = std::fmod(pos, static_cast<float>(frameCount));
  } else {
    pos = std::clamp(pos, 0.0f, last);
  }
  // A NaN rate or a time before birth still names a frame of the sheet.
  if (!(pos >= 0.0f)) pos = 0.0f;
  if (pos > last) pos = last;
  const int frame = static_cast<int>(pos);
  // Frames run row by row: with 4 columns, frame 5 lies in column 1 of row 1.
  return {static_cast<float>(frame % columns) * cellWidth,
          static_cast<float>(frame / columns) * cellHeight, cellWidth, cellHeight};
}

// Members are initialised in declaration order: hub_ copies `clock` before clock_ takes it over,
// and startTimeNs_ can be read because hub_ already exists.
ParticleShape::ParticleShape(renderer::RenderContext& context, const renderer::Config& config,
                             const ParticleEmitterConfig& emitterConfig,
                             std::shared_ptr<const platform::TimeProvider> clock)
    : BaseRenderShape(context, config),
      hub_(emitterConfig, clock),
      clock_(std::move(clock)),
      startTimeNs_(hub_.startTimeNs()),
      transformModifier_(std::make_shared<ParticleTransformModifier>()),
      flowModifier_(std::make_shared<OpticalFlowParticleModifier>()),
      interpolationModifier_(std::make_shared<ParticleInterpolationModifier>()),
      emitterMin_(emitterConfig.minPosition),
      emitterMax_(emitterConfig.maxPosition) {
  flowModifier_->setMirror(true);
  // Registration order is event order, so a new particle is already in world space when the flow
  // and interpolation modifiers get its spawn event.
  hub_.addModifier(transformModifier_);
  hub_.addModifier(flowModifier_);
  hub_.addModifier(interpolationModifier_);
  interpolationModifier_->setInterpolations(emitterConfig.curves);

  renderer::ElementStream::ElementLayout vertexLayout;
  vertexLayout.add(renderer::VertexStream::PosField(3));
  vertexLayout.add(renderer::VertexStream::TexCoordField(0, 2));
  vertexLayout.add(renderer::VertexStream::ConstantIndexField());
  renderer::ElementStream::ElementLayout indexLayout;
  indexLayout.add(renderer::IndexStream::IndexField());
  renderData_ = std::make_shared<renderer::RenderData>(context, vertexLayout, indexLayout,
                                                       config.useGlBuffer, 0);
  constexpr int kVertices = kBatchSize * kVerticesPerQuad;
  constexpr int kIndices = kBatchSize * kIndicesPerQuad;
  static const float kCorners[] = {-1, 1, 0, -1, -1, 0, 1, -1, 0, 1, 1, 0};
  static const float kCornerTexCoords[] = {0, 0, 0, 1, 1, 1, 1, 0};
  std::vector<float> positions;
  std::vector<float> texCoords;
  std::vector<uint16_t> constantIndices;
  std::vector<uint16_t> indices;
  for (int k = 0; k < kBatchSize; ++k) {
    positions.insert(positions.end(), std::begin(kCorners), std::end(kCorners));
    texCoords.insert(texCoords.end(), std::begin(kCornerTexCoords), std::end(kCornerTexCoords));
    // Each quad has four vertices and four uniform vectors, so one number serves as both first
    // vertex and first vector. Quad 3 gets 12: indices 12, 13, 15 and 14, 15, 13, with 12 as the
    // constant index of all four corners.
    const auto b = static_cast<uint16_t>(kVerticesPerQuad * k);
    constantIndices.insert(constantIndices.end(), kVerticesPerQuad, b);
    for (uint16_t offset : {0, 1, 3, 2, 3, 1}) indices.push_back(static_cast<uint16_t>(b + offset));
  }
  resizeRenderData(kVertices, kIndices);
  using renderer::LayoutField;
  renderData_->vertexStreams.at(LayoutField::kPosition)
      .putFloat(LayoutField::kPosition, positions.data(), 0, 0, kVertices);
  renderData_->vertexStreams.at(LayoutField::kTexCoords0)
      .putFloat(LayoutField::kTexCoords0, texCoords.data(), 0, 0, kVertices);
  renderData_->vertexStreams.at(LayoutField::kConstantIndex)
      .putUnsignedShort(LayoutField::kConstantIndex, constantIndices.data(), 0, 0, kVertices);
  renderData_->indexStream->putUnsignedShort(LayoutField::kIndex, indices.data(), 0, 0, kIndices);
}

ParticleShape::~ParticleShape() = default;

void ParticleShape::setEmitterConfig(const ParticleEmitterConfig& config) {
  hub_.setConfig(config);
  emitterMin_ = config.minPosition;
  emitterMax_ = config.maxPosition;
  // The curves are read by the modifier, not through the hub, so a new configuration has to reach
  // both.
  interpolationModifier_->setInterpolations(config.curves);
}

void ParticleShape::setOpticalFlowSensitivity(float strength) {
  flowModifier_->setStrength(strength);
}

void ParticleShape::setOpticalFlowField(const std::vector<glm::vec4>& cells) {
  flowModifier_->setFlowField(cells);
}

void ParticleShape::update() {
  // A first draw with a material sets the world matrix that new particles go through; stepping
  // earlier would place them with the identity matrix.
  if (drawnOnce_) hub_.advance();
}

void ParticleShape::setSpriteAnimation(float frameRate, bool loop, bool randomStart) {
  sprite_.frameRate = frameRate;
  sprite_.loop = loop;
  sprite_.randomStart = randomStart;
  // The integer division drops the part below a millisecond before the conversion to double.
  sprite_.timeMs = static_cast<double>((clock_->now() - startTimeNs_) / kNsPerMs);
}

void ParticleShape::draw(const DrawParams& params) {
  // beginFrame and render use material_ without a check. This path still counts as a draw, so
  // update starts stepping.
  if (!material_) {
    batchCount_ = 0;
    drawnOnce_ = true;
    return;
  }
  BaseRenderShape::draw(params);
}

void ParticleShape::beginFrame(const DrawParams& params) {
  const ViewParams& view = params.getViewParams();
  // Any camera source other than the enumeration's zero value turns the flow modifier off and
  // leaves its last matrices in place.
  const bool otherCamera = view.getCameraSource() != ViewParams::CameraSource{};
  flowModifier_->setDisabled(otherCamera);
  if (!otherCamera) {
    flowModifier_->setViewMatrix(view.viewMatrix());
    flowModifier_->setProjectionMatrix(view.projectionMatrix());
  }
  const TransformParams& transform = params.getTransformParams();
  const glm::mat4& v = transform.viewMatrix();
  // The model matrix is left out because particles received it at spawn. The product is also kept
  // for the depth keys in render.
  viewProjection_ = transform.projectionMatrix() * v;
  material_->setUniformMatrix("u_VPMatrix", viewProjection_);
  glm::vec3 right(1.0f, 0.0f, 0.0f);
  glm::vec3 up(0.0f, 1.0f, 0.0f);
  if (billboarding_) {
    // glm indexes by column first, so these are the first two rows of the view matrix: the
    // camera's right and up axes in world space. Without billboarding the quads keep to the
    // world's x and y axes.
    right = {v[0][0], v[1][0], v[2][0]};
    up = {v[0][1], v[1][1], v[2][1]};
  }
  material_->setUniformFloat4("u_CameraRight", right.x, right.y, right.z, 0.0f);
  material_->setUniformFloat4("u_CameraUp", up.x, up.y, up.z, 0.0f);
  // Only particles spawned from now on use this matrix; live ones stay where they are when the
  // shape moves.
  transformModifier_->setWorldMatrix(transform.modelMatrix());
  material_->makeCurrent(params.getRenderParams());
  const renderer::ShaderProgram* program = material_->getShaderProgram();
  particlesLocation_ = program != nullptr ? program->getUniformLocation("particles") : -1;
}

void ParticleShape::render(const DrawParams&) {
  batchCount_ = 0;
  material_->bindRenderData(renderData_, 0);
  refreshSpriteLayout();
  // Sorting a copy leaves the emitter's own array in its order, and the depth keys are written to
  // the copy alone.
  sorted_.assign(hub_.particles().begin(), hub_.particles().end());
  if (sortMode_ == kSortByProjectedDepth) {
    for (Particle& p : sorted_) {
      const glm::vec4 clip = viewProjection_ * glm::vec4(p.position, 1.0f);
      p.depthKey = clip.z / clip.w;
    }
  }
  const ParticleSortMode mode = sortMode_;
  std::sort(sorted_.begin(), sorted_.end(), [mode](const Particle& a, const Particle& b) {
    float ka = a.position.z;
    float kb = b.position.z;
    if (mode == kSortByProjectedDepth) {
      ka = a.depthKey;
      kb = b.depthKey;
    }
    // Numbers sort ahead of NaN keys, and two NaNs compare equal. Only ascending mode puts the
    // smaller key first; projected depth puts the larger first.
    if (ka != kb) {
      // NaN keys compare as equal, so the order stays strict and weak.
      if (std::isnan(ka) || std::isnan(kb)) return std::isnan(kb) && !std::isnan(ka);
      return mode == kSortByZAscending ? ka < kb : ka > kb;
    }
    // std::sort is not stable, so the id settles equal keys and keeps their order the same from
    // frame to frame.
    return a.id < b.id;
  });
  for (const Particle& p : sorted_) {
    addToBatch(p);
    // Flushing at 30 keeps addToBatch inside the array: 65 particles go out as 30, 30 and 5.
    if (batchCount_ == kBatchSize) flush();
  }
  if (batchCount_ > 0) flush();
  drawnOnce_ = true;
}

void ParticleShape::refreshSpriteLayout() {
  const std::shared_ptr<renderer::ITexture> texture =
      material_->getSamplerTexture(material_->getDiffuseSamplerIndex());
  // An expired weak pointer locks to null, which cannot equal the live texture, so a replaced
  // sheet is measured again.
  if (!texture || sprite_.lastTexture.lock() == texture) return;
  sprite_.lastTexture = texture;
  const int images = texture->getImageCount();
  if (images <= 1) {
    sprite_.cellWidth = sprite_.cellHeight = 1.0f;
    sprite_.frameCount = sprite_.columns = 1;
    return;
  }
  const glm::mat4 m = texture->getSamplerTransform();
  // The sampler transform maps the unit square to one cell, so the difference of the mapped
  // corners is the cell's size. A width of 0.25 gives 4 columns.
  const glm::vec4 p0 = m * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  const glm::vec4 p1 = m * glm::vec4(1.0f, 1.0f, 0.0f, 1.0f);
  // A cell without width or height would divide by zero below, so the previous layout stays.
  if (p1.x == p0.x || p1.y == p0.y) return;
  sprite_.cellWidth = p1.x - p0.x;
  sprite_.cellHeight = p1.y - p0.y;
  sprite_.frameCount = images;
  // A cell wider than two would round to no column at all.
  const float columns = std::round(1.0f / sprite_.cellWidth);
  sprite_.columns = columns >= 1.0f && columns < 1e6f ? static_cast<int32_t>(columns) : 1;
}

void ParticleShape::addToBatch(const Particle& p) {
  // Particle 2 starts at float 32, which is vector 8, the constant index of quad 2.
  float* slot = batch_.data() + static_cast<size_t>(batchCount_) * 16;
  const glm::vec4 rect = sprite_.frameRect(p);
  const float values[16] = {
      0.0f,   0.0f,   p.size, p.size, p.position.x, p.position.y, p.position.z, p.rotation,
      rect.x, rect.y, rect.z, rect.w, p.color.r,    p.color.g,    p.color.b,    p.color.a};
  std::copy(std::begin(values), std::end(values), slot);
  ++batchCount_;
}

void ParticleShape::flush() {
  if (batchCount_ > 0 && material_) {
    // The whole array is uploaded even for a partial batch. Stale entries are not drawn because
    // the index count stops at the batch: 5 particles use 30 indices.
    renderer::gl::uniform4fv(getGl(), particlesLocation_, kUniformVectors, batch_.data());
    renderData_->indexStream->drawElements(GL_TRIANGLES, batchCount_ * kIndicesPerQuad,
                                           GL_UNSIGNED_SHORT, 0);
  }
  batchCount_ = 0;
}

}  // namespace plimo::scene
