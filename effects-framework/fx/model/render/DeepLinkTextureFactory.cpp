/*
 * Creates and updates the switchable texture behind a deep-link texture. Both createTexture and
 * updateTexture end in update, which sends a visitor into the model object; they differ only in
 * the predicate that says which properties changed. The visitor asks the service for content when
 * the descriptor changed and selects either the content slot or the fail slot. The fail texture is
 * resolved separately, through the source provider, when its identifier changed.
 */
#include "effects-framework/fx/model/render/DeepLinkTextureFactory.h"

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"

namespace plimo::fx {
namespace {

constexpr size_t kContentSlot = 0;
constexpr size_t kFailSlot = 1;

// Holds references to its collaborators and to the target, so it must not outlive the update call
// that creates it on the stack.
class UpdateVisitor : public model::TextureVisitorDefault {
 public:
  UpdateVisitor(renderer::RenderContext& context, const renderer::Config& config,
                const TextureIndex& textures, ITextureProvider& source,
                services::IDeepLinkTextureService* service, ITextureAssetProvider& storages,
                renderer::SwitchableTexture& target, IsChangedFn isChanged)
      : context_(context),
        config_(config),
        textures_(textures),
        source_(source),
        service_(service),
        storages_(storages),
        target_(target),
        isChanged_(std::move(isChanged)) {
    // An empty predicate is refused here, since calling it in visit would throw
    // std::bad_function_call.
    if (!isChanged_) throw InvariantException("Precondition violation: null this->isChangedFn");
  }

  void visit(const model::DeepLinkTexture& object) override {
    static const int32_t descriptorId =
        model::propertyIdOf(model::ids::kDeepLinkTexture, "descriptor");
    static const int32_t failId =
        model::propertyIdOf(model::ids::kDeepLinkTexture, "failTextureIdentifier");
    // The service is asked again only when the descriptor changed; a change of the fail identifier
    // alone does not reload the content.
    if (isChanged_(descriptorId)) {
      std::shared_ptr<platform::IInputStream> content;
      if (service_ != nullptr) content = service_->getDeepLinkTexture(object.descriptor.name);
      if (content) {
        auto texture = std::make_shared<renderer::Texture>(context_);
        // A stream that yields no storage still counts as content: the placeholder goes into slot
        // 0 and is shown, not the fail texture.
        if (auto storage = storages_.getDeepLinkImageStorage(content)) {
          storage->loadTexture(*texture);
        } else {
          PLIMO_SOFT_ASSERT(false);
          fillWithPlaceholder(context_, *texture);
        }
        // The slot is filled before it is selected, so the switch shows the new texture and not
        // the previous one.
        target_.setTexture(kContentSlot, std::move(texture));
        target_.switchTo(kContentSlot);
      } else {
        // Reached when there is no service or it returns no stream. Slot 0 keeps whatever it held.
        // On creation both properties count as changed, so the branch below sets up the fail slot
        // in the same visit.
        target_.switchTo(kFailSlot);
      }
    }
    if (isChanged_(failId)) {
      setFallbackTexture(context_, textures_, source_, config_, target_,
                         object.failTextureIdentifier, kFailSlot);
    }
  }

 private:
  renderer::RenderContext& context_;
  const renderer::Config& config_;
  const TextureIndex& textures_;
  ITextureProvider& source_;
  services::IDeepLinkTextureService* service_;
  ITextureAssetProvider& storages_;
  renderer::SwitchableTexture& target_;
  IsChangedFn isChanged_;
};

}  // namespace

DeepLinkTextureProvider::DeepLinkTextureProvider(
    renderer::RenderContext& context, const TextureIndex& textures,
    std::shared_ptr<ITextureProvider> sourceTextureProvider,
    std::shared_ptr<services::IDeepLinkTextureService> deepLinkTextureService,
    std::shared_ptr<ITextureAssetProvider> textureStorageProvider)
    : TextureProviderBase(context),
      textures_(textures),
      sourceTextureProvider_(std::move(sourceTextureProvider)),
      deepLinkTextureService_(std::move(deepLinkTextureService)),
      textureStorageProvider_(std::move(textureStorageProvider)) {
  // The members are tested, not the parameters, which have been moved from by now. update
  // dereferences both providers without a further check, whereas a null service simply leads to
  // the fail slot.
  if (!sourceTextureProvider_) {
    throw InvariantException("Precondition violation: null sourceTextureProvider_");
  }
  if (!textureStorageProvider_) {
    throw InvariantException("Precondition violation: null textureStorageProvider_");
  }
}

std::shared_ptr<renderer::ITexture> DeepLinkTextureProvider::createTexture(
    const model::TextureBase& texture, const renderer::Config& config) {
  CreateForKind<model::DeepLinkTexture, renderer::SwitchableTexture> create(getContext());
  texture.accept(create);
  // No texture was made because the model object is of another kind; null tells the caller that
  // this provider does not handle it.
  if (!create.texture) return nullptr;
  // Treating each property as changed makes the first update load the content and set the fail
  // texture in one pass.
  update(texture, config, *create.texture, everythingChanged());
  return create.texture;
}

void DeepLinkTextureProvider::updateTexture(const model::TextureBase& texture,
                                            const renderer::Config& config,
                                            renderer::SwitchableTexture& target,
                                            const std::unordered_set<int32_t>& changes) {
  update(texture, config, target, changedIn(changes));
}

void DeepLinkTextureProvider::update(const model::TextureBase& texture,
                                     const renderer::Config& config,
                                     renderer::SwitchableTexture& target, IsChangedFn isChanged) {
  UpdateVisitor visitor(getContext(), config, textures_, *sourceTextureProvider_,
                        deepLinkTextureService_.get(), *textureStorageProvider_, target,
                        std::move(isChanged));
  texture.accept(visitor);
}

}  // namespace plimo::fx
