/*
 * Turns a shader, textures and named uniforms into the GL state of one draw. Setters record values
 * and, where the program depends on them, mark it dirty; makeCurrent then rebuilds it if needed
 * and applies state, textures, blend and uniforms. bindRenderData follows and points the
 * attributes at the geometry's streams; unbindRenderData and doneCurrent end the draw.
 * rebuildShaderProgram, collectLocations and makeCurrent all number texture units in slot order
 * and must stay in step. Copies share the shader, program, textures and uniform objects.
 */
#include "effects-framework/renderer/Material.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/Preconditions.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/shader/MaterialInputs.h"
#include "effects-framework/renderer/shader/RenderGraphFactories.h"

namespace plimo::renderer {
namespace {

// Replaces the entry unless it is of kind T, which `update` then changes in place.
template <typename T, typename Update, typename... Args>
void setInPlace(std::map<std::string, std::shared_ptr<Uniform>>& uniforms, RenderContext& context,
                const std::string& name, Update update, Args... values) {
  // Indexing inserts a null entry for a new name, and the cast of null yields null, so a new name
  // and an entry of another kind both end in a fresh uniform.
  auto& entry = uniforms[name];
  if (auto* existing = dynamic_cast<T*>(entry.get())) {
    update(*existing);
  } else {
    entry = std::make_shared<T>(context, name, values...);
  }
}

}  // namespace

Material::Material(RenderContext& context) : WithRenderContext(context) {
  setOpacity(1.0f);
  // The base version is named outright, so a derived material with its own time uniform also
  // starts with "u_Time" at 0.
  Material::setTime(0.0f);
  auto shader = fx::model::render::createMaterialTextureShader();
  shader->setVariable("AlphaTest", std::make_shared<AlphaTestInput>(0.0f));
  setShader(std::move(shader));
}

// The copy gets a holder of its own, which attachAll registers with the shared textures. lastUnit_
// starts at -1 because the copy has bound no units that doneCurrent would have to clear.
Material::Material(const Material& other)
    : WithRenderContext(other),
      renderDataBindings_(other.renderDataBindings_),
      shader_(other.shader_),
      renderParams_(other.renderParams_),
      currentParams_(other.currentParams_),
      program_(other.program_),
      textureSlots_(other.textureSlots_),
      lastUnit_(-1),
      unitLimit_(other.unitLimit_),
      uniforms_(other.uniforms_),
      programDirty_(other.programDirty_),
      diffuseSamplerIndex_(other.diffuseSamplerIndex_),
      checkTextureSamplersDirty_(other.checkTextureSamplersDirty_) {
  attachAll();
}

Material& Material::operator=(const Material& other) {
  if (this == &other) return *this;
  // Must come before the slots are overwritten: afterwards the old textures could no longer be
  // reached to remove this holder.
  detachAll();
  renderDataBindings_ = other.renderDataBindings_;
  shader_ = other.shader_;
  renderParams_ = other.renderParams_;
  currentParams_ = other.currentParams_;
  program_ = other.program_;
  textureSlots_ = other.textureSlots_;
  uniforms_ = other.uniforms_;
  programDirty_ = other.programDirty_;
  diffuseSamplerIndex_ = other.diffuseSamplerIndex_;
  checkTextureSamplersDirty_ = other.checkTextureSamplersDirty_;
  attachAll();
  return *this;
}

Material::~Material() { detachAll(); }

void Material::attachAll() {
  for (auto& slot : textureSlots_) {
    if (slot.texture) slot.texture->attachHolder(&holder_);
  }
}

void Material::detachAll() {
  for (auto& slot : textureSlots_) {
    if (slot.texture) slot.texture->detachHolder(&holder_);
  }
}

void Material::setTime(float seconds) { setUniformFloat("u_Time", seconds); }

// The existing program stays in place until the next makeCurrent builds from the new shader.
void Material::setShader(std::shared_ptr<TextureShader> shader) {
  shader_ = std::move(shader);
  programDirty_ = true;
}

// Slots grow on demand: setting slot 2 on a material without slots makes three, with 0 and 1
// empty. A null texture empties its slot.
void Material::setSamplerTexture(int slot, std::shared_ptr<ITexture> texture) {
  if (slot < 0) throw InvariantException("negative sampler slot");
  const auto index = static_cast<size_t>(slot);
  if (index < textureSlots_.size()) {
    if (textureSlots_[index].texture) textureSlots_[index].texture->detachHolder(&holder_);
  } else {
    textureSlots_.resize(index + 1);
  }
  textureSlots_[index].texture = std::move(texture);
  if (textureSlots_[index].texture) textureSlots_[index].texture->attachHolder(&holder_);
  // With the check off, swapping a texture keeps the program; makeCurrent looks up the uniform
  // locations again on each draw.
  if (checkTextureSamplersDirty_) programDirty_ = true;
}

std::optional<float> Material::getUniformFloat(const std::string& name) const {
  auto found = uniforms_.find(name);
  if (found == uniforms_.end()) return std::nullopt;
  const auto* uniform = dynamic_cast<const FloatUniform*>(found->second.get());
  if (uniform == nullptr) return std::nullopt;
  return uniform->get();
}

std::shared_ptr<ITexture> Material::getSamplerTexture(int slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= textureSlots_.size()) return nullptr;
  return textureSlots_[slot].texture;
}

bool Material::hasSamplerTexture(int slot) const { return getSamplerTexture(slot) != nullptr; }

void Material::setUniformFloat(const std::string& name, float value) {
  setInPlace<FloatUniform>(
      uniforms_, getContext(), name, [&](FloatUniform& u) { u.set(value); }, value);
}

void Material::setUniformFloat2(const std::string& name, float x, float y) {
  setInPlace<Vec2Uniform>(
      uniforms_, getContext(), name, [&](Vec2Uniform& u) { u.set(x, y); }, x, y);
}

void Material::setUniformFloat4(const std::string& name, float x, float y, float z, float w) {
  setInPlace<Vec4Uniform>(
      uniforms_, getContext(), name, [&](Vec4Uniform& u) { u.set(x, y, z, w); }, x, y, z, w);
}

// The new object goes into this material's map alone, so a copy made earlier keeps its old value.
void Material::setUniformInt(const std::string& name, int value) {
  uniforms_[name] = std::make_shared<IntUniform>(getContext(), name, value);
}

void Material::setUniformBool(const std::string& name, bool value) {
  uniforms_[name] = std::make_shared<BoolUniform>(getContext(), name, value);
}

void Material::setUniformMatrix(const std::string& name, const glm::mat4& value) {
  uniforms_[name] = std::make_shared<Mat4Uniform>(getContext(), name, value);
}

// Looks up sampler uniforms by texture unit but the transform uniform by slot. Returns the number
// of units the slot takes, 0 for an empty one, so the caller can advance to the next free unit.
int Material::collectLocations(int slot, int firstUnit) {
  if (slot < 0 || static_cast<size_t>(slot) >= textureSlots_.size()) return 0;
  TextureSlot& textureSlot = textureSlots_[slot];
  if (!textureSlot.texture) return 0;
  const int count = textureSlot.texture->getSamplerCount();
  textureSlot.unitLocations.clear();
  for (int unit = firstUnit; unit < firstUnit + count; ++unit) {
    textureSlot.unitLocations.push_back(
        program_->getUniformLocation(shader_->getSamplerUniformName(unit)));
  }
  textureSlot.transformLocation =
      program_->getUniformLocation(shader_->getSamplerTransformUniformName(slot));
  return count;
}

int Material::availableTextureUnits(RenderContext& context) {
  GLint units = 0;
  gl::getIntegerv(context.gl, GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  return units;
}

void Material::rebuildShaderProgram() {
  if (unitLimit_ < 0) unitLimit_ = availableTextureUnits(getContext());
  // Counts textures in slots beyond the shader's too, because makeCurrent binds those as well.
  int needed = 0;
  for (const auto& slot : textureSlots_) {
    if (slot.texture) needed += slot.texture->getSamplerCount();
  }
  if (needed > unitLimit_) {
    // No program may draw these textures, the previous one included.
    program_.reset();
    throw InvariantException("the textures need more texture units than the context offers");
  }
  // Slots take consecutive units: with two samplers in slot 0, nothing in slot 1 and one sampler
  // in slot 2, slot 0 gets units 0 and 1 and slot 2 gets unit 2.
  int unit = 0;
  // The shader has a fixed number of sampler slots; textures beyond them are never sampled.
  const size_t shaderSlots = std::min<size_t>(textureSlots_.size(), SamplerComponents::kSlotCount);
  for (size_t i = 0; i < shaderSlots; ++i) {
    const auto& texture = textureSlots_[i].texture;
    const int slot = static_cast<int>(i);
    shader_->setSamplerEnabled(slot, texture != nullptr);
    if (!texture) continue;
    const int count = texture->getSamplerCount();
    shader_->setSamplerComponents(
        slot, std::shared_ptr<ShaderComponents>(texture->createSamplerComponents(slot)));
    std::vector<int> units;
    for (int k = 0; k < count; ++k) units.push_back(unit + k);
    shader_->setSamplerTextureUnits(slot, std::move(units));
    unit += count;
  }
  // The previous program stays until the new one exists, so a failed build leaves it usable.
  const auto [vertex, fragment] = shader_->composeShaderCode();
  program_ = std::make_shared<ShaderProgram>(getContext(), makeVertexShader(getContext(), vertex),
                                             makeFragmentShader(getContext(), fragment));
  program_->use();
  unit = 0;
  for (size_t i = 0; i < textureSlots_.size(); ++i) {
    // collectLocations leaves an empty slot untouched, so locations from the previous program are
    // cleared here first.
    textureSlots_[i].unitLocations.clear();
    textureSlots_[i].transformLocation = -1;
    unit += collectLocations(static_cast<int>(i), unit);
  }
}

void Material::prepareShader() {
  std::vector<std::shared_ptr<ITexture>> changed;
  if (checkTextureSamplersDirty_) {
    std::unordered_set<const ITexture*> seen;
    for (const auto& slot : textureSlots_) {
      if (!slot.texture || !slot.texture->shouldUpdateSamplerComponents(&holder_)) continue;
      programDirty_ = true;
      // A texture may sit in several slots but is told only once that its change was taken in.
      if (seen.insert(slot.texture.get()).second) changed.push_back(slot.texture);
    }
  }
  if (programDirty_) {
    // Attribute locations belong to the program being replaced; bindRenderData works them out
    // again on demand.
    renderDataBindings_.clear();
    try {
      rebuildShaderProgram();
    } catch (const std::exception& error) {
      // Still dirty: the next draw tries again.
      reportMissingProgram(error.what());
      // Leaving here also skips the notification below, so the changed textures are not told that
      // their new components are in use.
      return;
    }
    programDirty_ = false;
    missingProgramReported_ = false;
  }
  for (const auto& texture : changed) texture->onSamplerComponentsUpdated(&holder_);
}

// Logs the first failure only, since a failing build is retried on every draw; a successful build
// rearms it.
void Material::reportMissingProgram(const char* reason) {
  if (missingProgramReported_) return;
  missingProgramReported_ = true;
  getContext().logger.log(platform::LogLevel::Error, "Material shader program not built: %s",
                          reason);
}

void Material::makeCurrent(const RenderParams& params) {
  prepareShader();
  if (!program_) {
    // Usually silent, because prepareShader has already reported why the build failed.
    reportMissingProgram("no program");
    return;
  }
  currentParams_ = params;
  plimo::gl::GlContext& glContext = getContext().gl;
  currentParams_.applyGlState(glContext);
  // The draw's alpha, not the material's own opacity, reaches the shader. It is stored here and
  // sent with the other uniforms at the end.
  setUniformFloat("u_Alpha", currentParams_.alpha);
  // Needed before the sampler and matrix uniforms below, as glUniform calls write to the program
  // in use.
  program_->use();

  int unit = 0;
  lastUnit_ = -1;
  for (size_t i = 0; i < textureSlots_.size(); ++i) {
    TextureSlot& slot = textureSlots_[i];
    if (slot.texture) {
      // Refreshed on each draw, since a texture can be replaced without a rebuild and the loop
      // below needs a location for each of its samplers.
      collectLocations(static_cast<int>(i), unit);
      for (int j = 0; j < slot.texture->getSamplerCount(); ++j) {
        gl::cachedActiveTexture(glContext, GL_TEXTURE0 + unit);
        slot.texture->bind(j);
        // The sampler uniform takes the plain unit number, not the GL_TEXTURE0 constant. A
        // location of -1, for a sampler the program does not use, is ignored by GL.
        gl::uniform1i(glContext, slot.unitLocations[j], unit);
        ++unit;
      }
      if (slot.transformLocation != -1) {
        const glm::mat4 transform = slot.texture->getSamplerTransform();
        gl::uniformMatrix4fv(glContext, slot.transformLocation, 1, GL_FALSE, &transform[0][0]);
      }
    }
  }
  // The build checked that every unit is one the context offers.
  lastUnit_ = unit - 1;

  const TextureShader::BlendMode blend = shader_->getBlendMode();
  // Factors one and zero under additive blending just write the source: 0.3 over 0.8 gives 0.3 × 1
  // + 0.8 × 0 = 0.3. Blending is therefore turned off.
  if (blend.source == GL_ONE && blend.destination == GL_ZERO) {
    gl::cachedDisable(glContext, GL_BLEND);
  } else {
    gl::cachedEnable(glContext, GL_BLEND);
    gl::blendFunc(glContext, blend.source, blend.destination);
    gl::blendEquation(glContext, blend.equation);
  }
  for (const auto& [name, uniform] : uniforms_) uniform->apply(*program_);
}

void Material::doneCurrent() {
  plimo::gl::GlContext& glContext = getContext().gl;
  // Counts down, so after three bound units it clears 2, 1 and 0 and leaves lastUnit_ at -1; a
  // repeated call unbinds nothing more.
  for (; lastUnit_ >= 0; --lastUnit_) {
    gl::cachedActiveTexture(glContext, GL_TEXTURE0 + lastUnit_);
    gl::bindTexture(glContext, GL_TEXTURE_2D, 0);
  }
  currentParams_.restoreGlState(glContext);
}

// Pairs each active attribute with a stream of the geometry. The result points into `data` without
// owning it and holds for the current program only, which must exist.
RenderDataBinding Material::makeBinding(RenderData& data) const {
  RenderDataBinding binding;
  for (const VertexAttribute* attribute : program_->getActiveAttributes()) {
    const LayoutField::Semantic semantic = attribute->semantic;
    const int location = program_->getAttribLocation(semantic);
    if (location == -1) continue;
    auto stream = data.vertexStreams.find(semantic);
    LayoutField::Semantic bound = semantic;
    // Geometry with a single set of texture coordinates can serve a shader that reads several: a
    // missing set 1, 2 or 3 falls back to set 0.
    if (stream == data.vertexStreams.end() &&
        (semantic == LayoutField::kTexCoords1 || semantic == LayoutField::kTexCoords2 ||
         semantic == LayoutField::kTexCoords3)) {
      bound = LayoutField::kTexCoords0;
      stream = data.vertexStreams.find(bound);
    }
    // Without a stream the attribute's array is not enabled by this binding.
    if (stream == data.vertexStreams.end()) continue;
    binding.attributes.push_back({location, bound, &stream->second});
    binding.enabledLocations.insert(location);
  }
  return binding;
}

void Material::bindRenderData(const std::shared_ptr<RenderData>& data, int startElement) {
  PLIMO_CHECK_NOT_NULL(program_);
  // Keys compare by ownership, so a new record never matches the entry of a destroyed one, even at
  // the same address. The weak key does not keep the geometry alive.
  auto found = renderDataBindings_.find(data);
  if (found == renderDataBindings_.end()) {
    found = renderDataBindings_.emplace(std::weak_ptr<RenderData>(data), makeBinding(*data)).first;
  }
  plimo::gl::GlContext& glContext = getContext().gl;
  for (const int32_t location : found->second.enabledLocations) {
    gl::enableVertexAttribArray(glContext, static_cast<GLuint>(location));
  }
  // `bound` may differ from the attribute's own semantic, so the stream is asked for the field it
  // really holds.
  for (const auto& attribute : found->second.attributes) {
    attribute.stream->setVertexAttribPointer(attribute.location, attribute.semantic, startElement);
  }
}

// Must pair with bindRenderData under the same program: a rebuild in between drops the bindings,
// and this then throws.
void Material::unbindRenderData(const std::shared_ptr<RenderData>& data) {
  const auto found = renderDataBindings_.find(data);
  if (found == renderDataBindings_.end()) {
    throw InvariantException("cannot unbind non-bound data");
  }
  plimo::gl::GlContext& glContext = getContext().gl;
  for (const int32_t location : found->second.enabledLocations) {
    gl::disableVertexAttribArray(glContext, static_cast<GLuint>(location));
  }
}

// Turning the check off does not prevent the first build, because a new material starts dirty.
ShaderProcessorMaterial::ShaderProcessorMaterial(RenderContext& context) : Material(context) {
  setShouldCheckTextureSamplersDirty(false);
}

void ShaderProcessorMaterial::setTime(float seconds) { setUniformFloat("uTime", seconds); }

void ShaderProcessorMaterial::setRenderSize(float width, float height) {
  setUniformFloat2("uRenderSize", width, height);
}

void ShaderProcessorMaterial::setInputImageSize(float width, float height) {
  setUniformFloat2("uInputImageSize", width, height);
}

void ShaderProcessorMaterial::setSegmentationMaskSize(float width, float height) {
  setUniformFloat2("uSegmentationMaskSize", width, height);
}

void ShaderProcessorMaterial::setPassIndex(int index) { setUniformInt("passIndex", index); }

void ShaderProcessorMaterial::setSkinSmoothingFactor(float factor) {
  setUniformFloat("skinSmoothingFactor", factor);
}

// Position 1 sets front true and back false, 2 the reverse, and any other value makes both false.
void ShaderProcessorMaterial::setCaptureDevicePosition(int position) {
  setUniformBool("uCaptureDevicePositionFront", position == 1);
  setUniformBool("uCaptureDevicePositionBack", position == 2);
}

}  // namespace plimo::renderer
