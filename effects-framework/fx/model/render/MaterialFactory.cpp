/*
 * Builds renderer materials from document materials in two passes. The first visitor makes the
 * material and its fixed parts; the second writes the document's properties, picks the shader for
 * the blend mode and binds the named textures. A new material runs both passes with every property
 * taken as changed, while an update runs only the second with a change set, so both share one path
 * for each property. The mapping keeps one material per document object, which callers share and
 * which later updates modify in place.
 */
#include "effects-framework/fx/model/render/MaterialFactory.h"

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/renderer/shader/MaterialInputs.h"
#include "effects-framework/renderer/shader/RenderGraphFactories.h"

namespace plimo::fx {
namespace {

namespace ids = model::ids;
using renderer::Material;
using renderer::TextureShader;

// Property identifiers, looked up once.
struct BaseIds {
  // The identifiers are looked up under the concrete class, so each derived struct passes its own
  // class id to this base.
  int32_t doubleSided, cullMode, readDepth, writeDepth, transparency, diffuseTextureName;
  explicit BaseIds(scripting::reflection::ClassId cls)
      : doubleSided(model::propertyIdOf(cls, "doubleSided")),
        cullMode(model::propertyIdOf(cls, "cullMode")),
        readDepth(model::propertyIdOf(cls, "readDepth")),
        writeDepth(model::propertyIdOf(cls, "writeDepth")),
        transparency(model::propertyIdOf(cls, "transparency")),
        diffuseTextureName(model::propertyIdOf(cls, "diffuseTextureName")) {}
};

struct DefaultIds : BaseIds {
  int32_t blendMode, reflectiveTextureName, multiplyTextureName;
  DefaultIds()
      : BaseIds(ids::kDefaultMaterial),
        blendMode(model::propertyIdOf(ids::kDefaultMaterial, "blendMode")),
        reflectiveTextureName(model::propertyIdOf(ids::kDefaultMaterial, "reflectiveTextureName")),
        multiplyTextureName(model::propertyIdOf(ids::kDefaultMaterial, "multiplyTextureName")) {}
};

struct ColorPaintIds : BaseIds {
  int32_t paintBrightness, backgroundInfluence;
  ColorPaintIds()
      : BaseIds(ids::kColorPaintMaterial),
        paintBrightness(model::propertyIdOf(ids::kColorPaintMaterial, "paintBrightness")),
        backgroundInfluence(model::propertyIdOf(ids::kColorPaintMaterial, "backgroundInfluence")) {}
};

struct BlendedIds : BaseIds {
  int32_t blendMode;
  BlendedIds()
      : BaseIds(ids::kBlendedMaterial),
        blendMode(model::propertyIdOf(ids::kBlendedMaterial, "blendMode")) {}
};

// Built on the first visit rather than at program start, so the lookups do not depend on the order
// in which source files initialise their statics.
const DefaultIds& defaultIds() {
  static const DefaultIds value;
  return value;
}
const ColorPaintIds& colorPaintIds() {
  static const ColorPaintIds value;
  return value;
}
const BlendedIds& blendedIds() {
  static const BlendedIds value;
  return value;
}

// Also the shader for blend modes that match no case, in both default and blended materials.
std::shared_ptr<TextureShader> alphaShader() {
  return model::render::createMaterialTextureShader(renderer::AlphaTextureInput());
}

// Each visit must set `material`: getMaterial dereferences it right after accept.
class CreateVisitor : public model::MaterialVisitor, public renderer::WithRenderContext {
 public:
  CreateVisitor(renderer::RenderContext& context, std::shared_ptr<renderer::ITexture> cameraTexture)
      : WithRenderContext(context), cameraTexture_(std::move(cameraTexture)) {
    if (!cameraTexture_)
      throw InvariantException("Precondition violation: null this->cameraTexture");
  }

  // No shader is set here; the update pass that getMaterial runs next chooses it from blendMode.
  void visit(const model::DefaultMaterial&) override {
    material = std::make_unique<Material>(getContext());
  }
  void visit(const model::ColorPaintMaterial&) override {
    material = std::make_unique<Material>(getContext());
    material->setShader(model::render::createMaterialTextureShader(renderer::ColorPaintInput()));
    // The camera image takes sampler 0, so the diffuse index moves to 1; applyBase reads that
    // index and puts the document's texture there without overwriting the camera.
    material->setSamplerTexture(0, cameraTexture_);
    material->setUniformFloat("u_FaceBrightness", 0.5f);
    material->setDiffuseSamplerIndex(1);
  }
  void visit(const model::BlendedMaterial&) override {
    material = std::make_unique<Material>(getContext());
  }

  std::unique_ptr<Material> material;

 private:
  std::shared_ptr<renderer::ITexture> cameraTexture_;
};

class UpdateVisitor : public model::MaterialVisitor {
 public:
  UpdateVisitor(const renderer::Config& config, ITextureProvider& textureProvider,
                const TextureIndex& textures, Material& material, IsChangedFn isChangedFn,
                bool forceTextures)
      : config_(config),
        textureProvider_(textureProvider),
        textures_(textures),
        material_(material),
        isChanged_(std::move(isChangedFn)),
        forceTextures_(forceTextures) {
    // Checked here so that an empty predicate fails at construction, before part of the material
    // has been changed.
    if (!isChanged_) throw InvariantException("Precondition violation: null this->isChangedFn");
  }

  void visit(const model::DefaultMaterial& object) override {
    const DefaultIds& id = defaultIds();
    // Must come before getShader() below: the pointer has to be that of the shader now in place,
    // not of the one this call replaces.
    if (isChanged_(id.blendMode)) material_.setShader(defaultShader(object.blendMode));
    applyBase(object, id);
    TextureShader* shader = material_.getShader();
    // The three textures use consecutive samplers from the diffuse one: with d = 0, diffuse is 0,
    // reflection 1 and multiply 2. The shader inputs get the same numbers as resolve, so change
    // both together.
    const int d = material_.getDiffuseSamplerIndex();
    if (forceTextures_ || isChanged_(id.reflectiveTextureName)) {
      // Without a placeholder: when the document has no such texture, the sampler and the shader
      // variable both get null, so the optional effect is not fed a substitute image.
      const bool found = resolve(object.reflectiveTextureName, d + 1, false);
      if (shader != nullptr) {
        shader->setVariable(
            "SphericalReflection",
            found ? std::make_shared<renderer::SphericalReflectionInput>(d + 1) : nullptr);
      }
    }
    if (forceTextures_ || isChanged_(id.multiplyTextureName)) {
      const bool found = resolve(object.multiplyTextureName, d + 2, false);
      if (shader != nullptr) {
        shader->setVariable(
            "MultiplyColor",
            found ? std::make_shared<renderer::MultiplyColorInput>(d + 2) : nullptr);
      }
    }
    // Set on every visit and not only when blendMode changed, so a shader made above gets it too.
    if (shader != nullptr) {
      shader->setVariable("AlphaTest", std::make_shared<renderer::AlphaTestInput>(0.0f));
    }
  }

  void visit(const model::ColorPaintMaterial& object) override {
    const ColorPaintIds& id = colorPaintIds();
    if (isChanged_(id.paintBrightness)) {
      // The uniform is inverse to the property: 0.25 gives 2.0, 0.5 gives 1.0 and 1.0 gives 0.5.
      // Zero and negative values give 1.0, which avoids the division by zero.
      const double brightness = object.paintBrightness > 0 ? 0.5 / object.paintBrightness : 1.0;
      material_.setUniformFloat("u_Brightness", static_cast<float>(brightness));
    }
    if (isChanged_(id.backgroundInfluence)) {
      material_.setUniformFloat("u_BackgroundInfluence",
                                static_cast<float>(object.backgroundInfluence));
    }
    applyBase(object, id);
  }

  void visit(const model::BlendedMaterial& object) override {
    const BlendedIds& id = blendedIds();
    if (isChanged_(id.blendMode)) {
      // Only Add and Multiply have shaders of their own here; any other value gets the alpha
      // shader, without a soft assert.
      switch (object.blendMode) {
        case model::BlendedMaterial::BlendMode::Add:
          material_.setShader(
              model::render::createMaterialTextureShader(renderer::AddTextureInput()));
          break;
        case model::BlendedMaterial::BlendMode::Multiply:
          material_.setShader(
              model::render::createMaterialTextureShader(renderer::MultiplyTextureInput()));
          break;
        default:
          material_.setShader(alphaShader());
          break;
      }
    }
    applyBase(object, id);
  }

 private:
  // Each listed mode returns from the switch, so only a value outside them reaches the soft
  // assert; the material then still gets a usable shader.
  static std::shared_ptr<TextureShader> defaultShader(model::DefaultMaterial::BlendMode mode) {
    using Mode = model::DefaultMaterial::BlendMode;
    using model::render::createMaterialTextureShader;
    switch (mode) {
      case Mode::Add:
        return createMaterialTextureShader(renderer::AddTextureInput());
      case Mode::Subtract:
        return createMaterialTextureShader(renderer::SubtractTextureInput());
      case Mode::Multiply:
        return createMaterialTextureShader(renderer::MultiplyTextureInput());
      case Mode::Screen:
        return createMaterialTextureShader(renderer::ScreenTextureInput());
      case Mode::Replace:
        return createMaterialTextureShader(renderer::ReplaceTextureInput());
      case Mode::Alpha:
        return alphaShader();
    }
    PLIMO_SOFT_ASSERT(false);
    return alphaShader();
  }

  void applyBase(const model::MaterialBase& object, const BaseIds& id) {
    if (isChanged_(id.doubleSided)) material_.setDoubleSided(object.doubleSided);
    if (isChanged_(id.cullMode)) {
      // Compared as an integer so that a value outside the enum is caught; it is replaced by 0 and
      // not passed to the renderer.
      auto mode = static_cast<int32_t>(object.cullMode);
      if (mode != 0 && mode != 1) {
        PLIMO_SOFT_ASSERT(false);
        mode = 0;
      }
      material_.setCullFace(mode);
    }
    if (isChanged_(id.readDepth)) material_.setDepthTestEnabled(object.readDepth);
    if (isChanged_(id.writeDepth)) material_.setDepthWriteEnabled(object.writeDepth);
    if (isChanged_(id.transparency)) material_.setOpacity(static_cast<float>(object.transparency));
    // Unlike the optional textures, the diffuse one asks for a placeholder, so a missing or
    // misspelt name still leaves a texture request for its sampler.
    if (forceTextures_ || isChanged_(id.diffuseTextureName)) {
      resolve(object.diffuseTextureName, material_.getDiffuseSamplerIndex(), true);
    }
  }

  // Puts the named texture (a placeholder when `fallback` and none is found) into `sampler`;
  // true when a document texture of that identifier exists.
  bool resolve(const std::string& identifier, int sampler, bool fallback) {
    std::shared_ptr<renderer::ITexture> texture;
    // An entry with a null texture counts as missing, just like an absent identifier.
    auto found = textures_.find(identifier);
    if (found != textures_.end() && found->second != nullptr) {
      texture = textureProvider_.createTexture(*found->second, config_);
    } else if (fallback) {
      texture = textureProvider_.createPlaceholderTexture();
    }
    // Runs in every case, even with a null texture, so a name that no longer resolves does not
    // leave the earlier texture bound.
    material_.setSamplerTexture(sampler, std::move(texture));
    return found != textures_.end() && found->second != nullptr;
  }

  const renderer::Config& config_;
  ITextureProvider& textureProvider_;
  const TextureIndex& textures_;
  Material& material_;
  IsChangedFn isChanged_;
  // Resolves the names again although none of them changed, for the case that the textures behind
  // them were added, removed or replaced.
  bool forceTextures_;
};

}  // namespace

// Keeps a reference to the texture index, not a copy: the index must outlive the factory, and
// textures added to it later are found by the next resolve.
MaterialFactory::MaterialFactory(renderer::RenderContext& context, const TextureIndex& textures,
                                 std::shared_ptr<renderer::ITexture> cameraTexture,
                                 std::shared_ptr<ITextureProvider> textureProvider)
    : WithRenderContext(context),
      textures_(textures),
      cameraTexture_(std::move(cameraTexture)),
      textureProvider_(std::move(textureProvider)) {
  if (!cameraTexture_) throw InvariantException("Precondition violation: null cameraTexture_");
  if (!textureProvider_) throw InvariantException("Precondition violation: null textureProvider_");
}

std::shared_ptr<Material> MaterialFactory::getMaterial(const model::MaterialBase& object,
                                                       const renderer::Config& config) {
  CreateVisitor create(getContext(), cameraTexture_);
  object.accept(create);
  // With everything reported as changed, this pass also sets the first shader of default and
  // blended materials, which the create pass leaves out.
  UpdateVisitor update(config, *textureProvider_, textures_, *create.material, everythingChanged(),
                       true);
  object.accept(update);
  return std::shared_ptr<Material>(std::move(create.material));
}

// Has no document object behind it, so it skips both visitors: a plain material with the
// placeholder as its diffuse texture.
std::shared_ptr<Material> MaterialFactory::getDefaultMaterial(const renderer::Config&) {
  auto material = std::make_shared<Material>(getContext());
  material->setSamplerTexture(material->getDiffuseSamplerIndex(),
                              textureProvider_->createPlaceholderTexture());
  return material;
}

// `material` must have been made by getMaterial for the same kind of object: shader and sampler
// layout from the create pass are assumed, not set up again. `changes` holds property identifiers
// as propertyIdOf gives them.
void MaterialFactory::updateMaterial(const model::MaterialBase& object,
                                     const renderer::Config& config, Material& material,
                                     const std::unordered_set<int32_t>& changes,
                                     bool forceTextures) {
  UpdateVisitor update(config, *textureProvider_, textures_, material, changedIn(changes),
                       forceTextures);
  object.accept(update);
}

MaterialMapping::MaterialMapping(platform::ILogger& logger,
                                 std::shared_ptr<IMaterialProvider> provider)
    : WithLogger(logger), provider_(std::move(provider)) {
  if (!provider_) throw InvariantException("Precondition violation: null provider_");
}

// Keyed by the object's address, and config counts only for the request that makes the material.
// Call remove before the object is destroyed, or a new object at that address would get the old
// material.
std::shared_ptr<Material> MaterialMapping::getMaterial(const model::MaterialBase& material,
                                                       const renderer::Config& config) {
  auto found = materials_.find(&material);
  if (found == materials_.end()) {
    found = materials_.emplace(&material, provider_->getMaterial(material, config)).first;
  }
  return found->second;
}

// Kept apart from the map, so remove does not affect it and it does not show up in entries().
std::shared_ptr<Material> MaterialMapping::getDefaultMaterial(const renderer::Config& config) {
  if (!defaultMaterial_) defaultMaterial_ = provider_->getDefaultMaterial(config);
  return defaultMaterial_;
}

// The pointer serves only as a key and is not dereferenced; an unknown one has no effect. Holders
// of the material keep it alive.
void MaterialMapping::remove(const model::MaterialBase* material) { materials_.erase(material); }

// A copy in no fixed order, so the mapping may change while a caller walks the list; the materials
// themselves are shared.
std::vector<std::pair<const model::MaterialBase*, std::shared_ptr<Material>>>
MaterialMapping::entries() const {
  return {materials_.begin(), materials_.end()};
}

}  // namespace plimo::fx
