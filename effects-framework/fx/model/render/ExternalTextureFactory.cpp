/*
 * Creates and updates textures whose content arrives later from an asset service. A visitor
 * requests the asset when the descriptor changed, sets the wait and fail textures, and, in polling
 * mode only, compares the asset's state with the one last recorded on the model object. A new
 * state selects the wait, fail or content slot, and content is loaded at the moment the asset
 * becomes available. Creation does not poll, so a later update in polling mode is needed before
 * content appears.
 */
#include "effects-framework/fx/model/render/ExternalTextureFactory.h"

#include <stdexcept>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/services/IExternalAsset.h"
#include "effects-framework/renderer/texture/VideoTexture.h"

namespace plimo::fx {
namespace {

constexpr size_t kContentSlot = 0;
constexpr size_t kWaitSlot = 1;
constexpr size_t kFailSlot = 2;

// The asset's state is cast to an integer and compared with these values, so they must match the
// numbers of the State enumerators.
constexpr int32_t kPending = 0;
constexpr int32_t kAvailable = 1;
constexpr int32_t kFailed = 2;

// A missing media type counts as not being a video.
bool isVideo(const std::shared_ptr<services::MediaType>& type) {
  return type != nullptr && type->matches("video/*");
}

class UpdateVisitor : public model::TextureVisitorDefault {
 public:
  UpdateVisitor(renderer::RenderContext& context, const renderer::Config& config,
                const TextureIndex& textures, ITextureProvider& source,
                services::IAssetService& service, ITextureAssetProvider& storages,
                renderer::SwitchableTexture& target, IsChangedFn isChanged,
                ExternalTextureUpdateMode mode)
      : context_(context),
        config_(config),
        textures_(textures),
        source_(source),
        service_(service),
        storages_(storages),
        target_(target),
        isChanged_(std::move(isChanged)),
        mode_(mode) {
    if (!isChanged_) throw InvariantException("Precondition violation: null this->isChangedFn");
  }

  void visit(const model::ExternalTexture& object) override {
    static const int32_t descriptorId =
        model::propertyIdOf(model::ids::kExternalTexture, "descriptor");
    if (isChanged_(descriptorId)) {
      // The asset and its recorded state are kept on the model object, although it is passed as
      // const, so they outlast this visitor and the next poll can compare against them.
      object.asset = service_.getAsset(object.descriptor.uri);
      PLIMO_SOFT_ASSERT(object.asset != nullptr);
      // Forgetting the recorded state makes the next poll act on the new asset even if its state
      // equals that of the old one.
      object.assetState.reset();
    }
    applyFallbacks(object, target_);
    if (object.asset && object.asset->getState() == services::IExternalAsset::State::AVAILABLE) {
      // A video in the content slot is itself switchable and has its own wait and fail slots, so
      // changed fallbacks must be set there as well as on the outer texture.
      auto video =
          std::dynamic_pointer_cast<renderer::VideoTexture>(target_.getTexture(kContentSlot));
      if (video && isVideo(object.asset->getMediaType())) applyFallbacks(object, *video);
    }
    // Comes last, so the poll sees the asset fetched above in the same visit.
    if (mode_ == ExternalTextureUpdateMode::PollExternalData) poll(object);
  }

 private:
  void applyFallbacks(const model::ExternalTexture& object, renderer::SwitchableTexture& target) {
    static const int32_t waitId =
        model::propertyIdOf(model::ids::kExternalTexture, "waitTextureIdentifier");
    static const int32_t failId =
        model::propertyIdOf(model::ids::kExternalTexture, "failTextureIdentifier");
    // In this mode both fallbacks are set again even though their identifiers did not change.
    const bool refresh = mode_ == ExternalTextureUpdateMode::RefreshFallbacks;
    if (refresh || isChanged_(failId)) fallback(target, object.failTextureIdentifier, kFailSlot);
    if (refresh || isChanged_(waitId)) fallback(target, object.waitTextureIdentifier, kWaitSlot);
  }

  void fallback(renderer::SwitchableTexture& target, const std::string& identifier, size_t slot) {
    setFallbackTexture(context_, textures_, source_, config_, target, identifier, slot);
  }

  void poll(const model::ExternalTexture& object) {
    if (!object.asset) {
      PLIMO_SOFT_ASSERT(false);
      return;
    }
    const auto state = static_cast<int32_t>(object.asset->getState());
    // Makes polling cheap: an asset that reports pending, pending, available, available switches
    // to the wait slot once, loads once and does nothing on the second and fourth poll.
    if (object.assetState && *object.assetState == state) return;
    switch (state) {
      case kPending:
        target_.switchTo(kWaitSlot);
        break;
      case kFailed:
        target_.switchTo(kFailSlot);
        break;
      case kAvailable:
        // The content is in place before its slot is selected, so the switch never shows what the
        // slot held before.
        target_.setTexture(kContentSlot, loadContent(object));
        target_.switchTo(kContentSlot);
        break;
      default:
        // Recorded so that it is not looked at again, otherwise ignored.
        context_.logger.log(platform::LogLevel::Warning, "Unknown external asset state %d", state);
        break;
    }
    // Recorded after the work, so if loading throws, the old state stays and the next poll tries
    // again. A placeholder returned by loadContent counts as done and is not retried until the
    // state or the descriptor changes.
    object.assetState = state;
  }

  std::shared_ptr<renderer::ITexture> loadContent(const model::ExternalTexture& object) {
    std::shared_ptr<services::MediaType> type = object.asset->getMediaType();
    std::shared_ptr<platform::IInputStream> stream;
    try {
      // A runtime_error is logged and leaves the stream null. The code goes on and asks for a
      // storage all the same, and a null storage then gives the placeholder.
      stream = object.asset->getStream();
    } catch (const std::runtime_error& error) {
      context_.logger.log(platform::LogLevel::Error, "External asset has no stream: %s",
                          error.what());
    }
    PLIMO_SOFT_ASSERT(stream != nullptr);
    std::shared_ptr<renderer::ITextureStorage> storage =
        storages_.getExternalImageStorage(stream, type);
    if (!storage) return makePlaceholderTexture(context_);
    if (isVideo(type)) {
      auto video = std::make_shared<renderer::VideoTexture>(context_);
      storage->loadTexture(*video);
      // The new video starts on its not-ready entry, and its own fallback slots are filled here,
      // because applyFallbacks has already run in this visit, before this video existed.
      video->switchTo(renderer::VideoTexture::kNotReadyEntry);
      fallback(*video, object.failTextureIdentifier, kFailSlot);
      fallback(*video, object.waitTextureIdentifier, kWaitSlot);
      return video;
    }
    if (type != nullptr && type->matches("image/*")) {
      auto texture = std::make_shared<renderer::Texture>(context_);
      storage->loadTexture(*texture);
      return texture;
    }
    // Reached when the type is missing or is neither video nor image, even though a storage was
    // found.
    return makePlaceholderTexture(context_);
  }

  renderer::RenderContext& context_;
  const renderer::Config& config_;
  const TextureIndex& textures_;
  ITextureProvider& source_;
  services::IAssetService& service_;
  ITextureAssetProvider& storages_;
  renderer::SwitchableTexture& target_;
  IsChangedFn isChanged_;
  ExternalTextureUpdateMode mode_;
};

}  // namespace

ExternalTextureProvider::ExternalTextureProvider(
    renderer::RenderContext& context, bool enabled, const TextureIndex& textures,
    std::shared_ptr<ITextureProvider> sourceTextureProvider,
    std::shared_ptr<services::IAssetService> externalTextureService,
    std::shared_ptr<ITextureAssetProvider> textureStorageProvider)
    : TextureProviderBase(context),
      enabled_(enabled),
      textures_(textures),
      textureStorageProvider_(std::move(textureStorageProvider)),
      sourceTextureProvider_(std::move(sourceTextureProvider)),
      externalTextureService_(std::move(externalTextureService)) {
  // The service is not checked here, unlike the two providers: it may be null as long as no
  // external texture is created or updated.
  if (!sourceTextureProvider_) {
    throw InvariantException("Precondition violation: null sourceTextureProvider_");
  }
  if (!textureStorageProvider_) {
    throw InvariantException("Precondition violation: null textureStorageProvider_");
  }
}

std::shared_ptr<renderer::ITexture> ExternalTextureProvider::createTexture(
    const model::TextureBase& texture, const renderer::Config& config) {
  // Other kinds first: the chain asks this provider for every texture, a deep-link one included.
  CreateForKind<model::ExternalTexture, renderer::SwitchableTexture> create(getContext());
  texture.accept(create);
  if (!create.texture) return nullptr;
  // Tested before the enabled flag, so a missing service throws even when the provider is
  // disabled.
  if (!externalTextureService_) {
    throw std::runtime_error(
        "Attempting to create an external texture while provider is not available");
  }
  // A disabled provider returns a placeholder in place of the switchable texture and never
  // contacts the service; updateTexture accordingly does nothing.
  if (!enabled_) return makePlaceholderTexture(getContext());
  update(texture, config, *create.texture, everythingChanged(),
         ExternalTextureUpdateMode::ApplyChanges);
  return create.texture;
}

void ExternalTextureProvider::updateTexture(const model::TextureBase& texture,
                                            const renderer::Config& config,
                                            renderer::SwitchableTexture& target,
                                            const std::unordered_set<int32_t>& changes,
                                            ExternalTextureUpdateMode mode) {
  if (!externalTextureService_) {
    throw std::runtime_error(
        "Attempting to update an external texture while provider is not available");
  }
  if (!enabled_) return;
  update(texture, config, target, changedIn(changes), mode);
}

void ExternalTextureProvider::update(const model::TextureBase& texture,
                                     const renderer::Config& config,
                                     renderer::SwitchableTexture& target, IsChangedFn isChanged,
                                     ExternalTextureUpdateMode mode) {
  // The service is dereferenced without a check, so callers must have ruled out null first, as
  // both public methods do.
  UpdateVisitor visitor(getContext(), config, textures_, *sourceTextureProvider_,
                        *externalTextureService_, *textureStorageProvider_, target,
                        std::move(isChanged), mode);
  texture.accept(visitor);
}

}  // namespace plimo::fx
