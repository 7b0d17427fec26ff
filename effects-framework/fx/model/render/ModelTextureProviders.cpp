/*
 * Turns the effect's texture objects into renderer textures and keeps them current as properties
 * change. Creation and update share one path: a create visitor picks the renderer type, then an
 * update visitor fills it with each property treated as changed, while later updates pass only the
 * changed ids. A provider answers null for a texture kind it does not handle, which lets the
 * collection move on to the next provider. Sub-textures fetch their source through another
 * provider, so that provider decides whether a source is shared or made anew. The cache keys on
 * object addresses and must be told to forget an object before that object goes away.
 */
#include "effects-framework/fx/model/render/ModelTextureProviders.h"

#include <GLES2/gl2.h>
#include <glm/glm.hpp>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"

namespace plimo::fx {
namespace {

namespace ids = model::ids;

// Chooses the renderer texture for a document texture and leaves its pixels to
// StorageUpdateVisitor. For a kind without a visit here `texture` stays null, which createTexture
// passes on as "not mine".
class StorageCreateVisitor : public model::TextureVisitorDefault {
 public:
  explicit StorageCreateVisitor(renderer::RenderContext& context) : context_(context) {}
  void visit(const model::ImageTexture&) override {
    texture = std::make_shared<renderer::Texture>(context_);
  }
  void visit(const model::ColorTexture&) override {
    texture = std::make_shared<renderer::Texture>(context_);
  }
  void visit(const model::BrushTexture&) override {
    texture = std::make_shared<renderer::Texture>(context_);
    // Linear for both minification and magnification. This is the whole setup of a brush texture
    // here, because the update visitor has no visit for it.
    texture->setFilterMode(GL_LINEAR, GL_LINEAR);
  }
  std::shared_ptr<renderer::Texture> texture;

 private:
  renderer::RenderContext& context_;
};

// Loads content into an existing texture, so holders of that texture see the new pixels without
// being handed a new pointer. It keeps references only and lives for a single accept call.
class StorageUpdateVisitor : public model::TextureVisitorDefault {
 public:
  StorageUpdateVisitor(renderer::RenderContext& context, ITextureAssetProvider& storages,
                       renderer::Texture& target, IsChangedFn isChanged)
      : context_(context), storages_(storages), target_(target), isChanged_(std::move(isChanged)) {
    // Tests the member, because the parameter has already been moved from. Calling an empty
    // std::function later would throw std::bad_function_call in the middle of an update.
    if (!isChanged_) throw InvariantException("Precondition violation: null this->isChangedFn");
  }

  void visit(const model::ImageTexture& object) override {
    // Looked up once, on the first visit, and kept for all later ones.
    static const int32_t fileNameId = model::propertyIdOf(ids::kImageTexture, "fileName");
    if (!isChanged_(fileNameId)) return;
    if (auto storage = storages_.getImageStorage(object.fileName)) {
      storage->loadTexture(target_);
    } else {
      // A file the effect names but does not hold leaves the placeholder, and says so.
      context_.logger.log(platform::LogLevel::Warning, "Texture file not found in the effect: %s",
                          object.fileName.c_str());
      fillWithPlaceholder(context_, target_);
    }
  }

  void visit(const model::ColorTexture& object) override {
    static const int32_t colorId = model::propertyIdOf(ids::kColorTexture, "color");
    if (!isChanged_(colorId)) return;
    // The colour is read as 0xRRGGBB and the byte above red is dropped, so alpha is always 255.
    // For example 0x336699 becomes the pixel 51, 102, 153, 255.
    const auto color = static_cast<uint32_t>(object.color);
    const uint8_t pixel[] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                             static_cast<uint8_t>(color), 255};
    // A colour needs just one texel. The storage is given a pointer to the local `pixel` array, so
    // the load has to happen before this function returns.
    renderer::InPlaceImageTextureStorage storage(context_, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1,
                                                 pixel, false);
    storage.loadTexture(target_);
  }

 private:
  renderer::RenderContext& context_;
  ITextureAssetProvider& storages_;
  renderer::Texture& target_;
  IsChangedFn isChanged_;
};

// Keeps a sub-texture's three parts apart: source, placement matrix and trim region. Each is
// rewritten only when one of its own properties changed, so moving the rectangle does not request
// the source again.
class SubUpdateVisitor : public model::TextureVisitorDefault {
 public:
  SubUpdateVisitor(const renderer::Config& config, const TextureIndex& textures,
                   ITextureProvider& source, renderer::SubRegionTexture& target,
                   IsChangedFn isChanged)
      : config_(config),
        textures_(textures),
        source_(source),
        target_(target),
        isChanged_(std::move(isChanged)) {
    if (!isChanged_) throw InvariantException("Precondition violation: null this->isChangedFn");
  }

  void visit(const model::SubTexture& object) override {
    struct Ids {
      int32_t source, x, y, width, height, trimOffsetX, trimOffsetY, trimScaleX, trimScaleY;
    };
    static const Ids id{model::propertyIdOf(ids::kSubTexture, "sourceIdentifier"),
                        model::propertyIdOf(ids::kSubTexture, "x"),
                        model::propertyIdOf(ids::kSubTexture, "y"),
                        model::propertyIdOf(ids::kSubTexture, "width"),
                        model::propertyIdOf(ids::kSubTexture, "height"),
                        model::propertyIdOf(ids::kSubTexture, "trimOffsetX"),
                        model::propertyIdOf(ids::kSubTexture, "trimOffsetY"),
                        model::propertyIdOf(ids::kSubTexture, "trimScaleX"),
                        model::propertyIdOf(ids::kSubTexture, "trimScaleY")};
    if (isChanged_(id.source)) {
      auto found = textures_.find(object.sourceIdentifier);
      // An identifier that is not in the index and an index entry holding null are treated alike:
      // the source is cleared, so the target does not go on showing the previous one.
      if (found != textures_.end() && found->second != nullptr) {
        target_.setSource(source_.createTexture(*found->second, config_));
      } else {
        target_.setSource(nullptr);
      }
    }
    // The matrix is rebuilt from all four current values, so a change to any one of them is enough
    // to need it whole.
    if (isChanged_(id.x) || isChanged_(id.y) || isChanged_(id.width) || isChanged_(id.height)) {
      // Scales first, then shifts; glm is column-major, so matrix[3] holds the translation. With x
      // = 0.25 and width = 0.5, a coordinate of 0 maps to 0.25 and 1 maps to 0.75.
      glm::mat4 matrix(1.0f);
      matrix[0][0] = object.width;
      matrix[1][1] = object.height;
      matrix[3][0] = object.x;
      matrix[3][1] = object.y;
      target_.setMatrix(matrix);
    }
    if (isChanged_(id.trimOffsetX) || isChanged_(id.trimOffsetY) || isChanged_(id.trimScaleX) ||
        isChanged_(id.trimScaleY)) {
      // Packed as offset in xy and scale in zw; the order must match what SubRegionTexture reads.
      target_.setRegion(
          glm::vec4(object.trimOffsetX, object.trimOffsetY, object.trimScaleX, object.trimScaleY));
    }
  }

 private:
  const renderer::Config& config_;
  const TextureIndex& textures_;
  ITextureProvider& source_;
  renderer::SubRegionTexture& target_;
  IsChangedFn isChanged_;
};

}  // namespace

StorageTextureProvider::StorageTextureProvider(
    renderer::RenderContext& context, std::shared_ptr<ITextureAssetProvider> textureStorageProvider)
    : TextureProviderBase(context), textureStorageProvider_(std::move(textureStorageProvider)) {
  if (!textureStorageProvider_) {
    throw InvariantException("Precondition violation: null textureStorageProvider_");
  }
}

std::shared_ptr<renderer::ITexture> StorageTextureProvider::createTexture(
    const model::TextureBase& texture, const renderer::Config&) {
  StorageCreateVisitor create(getContext());
  texture.accept(create);
  // Null means the texture is of another kind, not that loading failed. An image whose file is
  // absent still returns a texture, filled with the placeholder.
  if (!create.texture) return nullptr;
  update(texture, *create.texture, everythingChanged());
  return create.texture;
}

void StorageTextureProvider::updateTexture(const model::TextureBase& texture,
                                           const renderer::Config&, renderer::Texture& target,
                                           const std::unordered_set<int32_t>& changes) {
  update(texture, target, changedIn(changes));
}

void StorageTextureProvider::update(const model::TextureBase& texture, renderer::Texture& target,
                                    IsChangedFn isChanged) {
  // The visitor borrows the storage provider and the target, both of which outlive this call.
  StorageUpdateVisitor visitor(getContext(), *textureStorageProvider_, target,
                               std::move(isChanged));
  texture.accept(visitor);
}

SubTextureProvider::SubTextureProvider(renderer::RenderContext& context,
                                       const TextureIndex& textures,
                                       std::shared_ptr<ITextureProvider> sourceTextureProvider)
    : TextureProviderBase(context),
      textures_(textures),
      sourceTextureProvider_(std::move(sourceTextureProvider)) {
  if (!sourceTextureProvider_) {
    throw InvariantException("Precondition violation: null sourceTextureProvider_");
  }
}

// Works like the storage provider's version, but a sub-texture whose source cannot be found is
// still returned, with a null source.
std::shared_ptr<renderer::ITexture> SubTextureProvider::createTexture(
    const model::TextureBase& texture, const renderer::Config& config) {
  CreateForKind<model::SubTexture, renderer::SubRegionTexture> create(getContext());
  texture.accept(create);
  if (!create.texture) return nullptr;
  update(texture, config, *create.texture, everythingChanged());
  return create.texture;
}

void SubTextureProvider::updateTexture(const model::TextureBase& texture,
                                       const renderer::Config& config,
                                       renderer::SubRegionTexture& target,
                                       const std::unordered_set<int32_t>& changes) {
  update(texture, config, target, changedIn(changes));
}

void SubTextureProvider::update(const model::TextureBase& texture, const renderer::Config& config,
                                renderer::SubRegionTexture& target, IsChangedFn isChanged) {
  SubUpdateVisitor visitor(config, textures_, *sourceTextureProvider_, target,
                           std::move(isChanged));
  texture.accept(visitor);
}

// Starts with room for at least ten buckets and rehashes once there would be more than one entry
// per bucket on average.
CachingTextureProvider::CachingTextureProvider(platform::ILogger& logger,
                                               std::shared_ptr<ITextureProvider> provider)
    : WithLogger(logger), provider_(std::move(provider)), textures_(10) {
  if (!provider_) throw InvariantException("Precondition violation: null provider_");
  textures_.max_load_factor(1.0f);
}

std::shared_ptr<renderer::ITexture> CachingTextureProvider::createTexture(
    const model::TextureBase& texture, const renderer::Config& config) {
  // The address is the whole key, so `config` matters only on the request that makes the texture.
  auto found = textures_.find(&texture);
  if (found != textures_.end()) return found->second;
  auto made = provider_->createTexture(texture, config);
  // Null is not stored, so a texture that could not be made is tried again on the next request.
  if (made) textures_.emplace(&texture, made);
  return made;
}

std::shared_ptr<renderer::ITexture> CachingTextureProvider::createPlaceholderTexture() {
  if (!placeholder_) placeholder_ = provider_->createPlaceholderTexture();
  return placeholder_;
}

// Drops only the cache's share; other holders keep the texture alive. Without this call a new
// object at a reused address would be given the old object's texture.
void CachingTextureProvider::forget(const model::TextureBase& texture) {
  textures_.erase(&texture);
}

std::vector<std::pair<const model::TextureBase*, std::shared_ptr<renderer::ITexture>>>
CachingTextureProvider::entries() const {
  // A copy, in no particular order, that shares ownership of the textures, so a caller may call
  // forget() while walking it.
  return {textures_.begin(), textures_.end()};
}

void TextureProviderCollection::add(std::shared_ptr<ITextureProvider> provider) {
  if (!provider) throw InvariantException("Precondition violation: null provider");
  providers_.push_back(std::move(provider));
}

std::shared_ptr<renderer::ITexture> TextureProviderCollection::createTexture(
    const model::TextureBase& texture, const renderer::Config& config) {
  for (const auto& provider : providers_) {
    // The first provider to answer wins, so when two can handle the same kind the one added
    // earlier takes it. Providers after it are not asked.
    if (auto made = provider->createTexture(texture, config)) return made;
  }
  return nullptr;
}

// Null when the list is empty or no provider has a placeholder, so callers must allow for it.
std::shared_ptr<renderer::ITexture> TextureProviderCollection::createPlaceholderTexture() {
  for (const auto& provider : providers_) {
    if (auto made = provider->createPlaceholderTexture()) return made;
  }
  return nullptr;
}

}  // namespace plimo::fx
