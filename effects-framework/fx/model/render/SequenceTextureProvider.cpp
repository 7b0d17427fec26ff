/*
 * Turns a sequence texture's list of frame identifiers into the entries of one frame-sequence
 * texture. Creation and later updates share the private update, which sends a visitor through the
 * record: creation reports every property as changed, updateTexture only the given set. Frames are
 * resolved through the identifier index and made by the injected frame provider. The index is held
 * by reference, so it must outlive the provider and be current before either call.
 */
#include "effects-framework/fx/model/render/SequenceTextureProvider.h"

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"

namespace plimo::fx {
namespace {

// Lives for one accept call and only borrows the index, frame provider and target. A record of
// another kind never reaches the override below, so the target stays as it was.
class UpdateVisitor : public model::TextureVisitorDefault {
 public:
  UpdateVisitor(const renderer::Config& config, const TextureIndex& textures,
                ITextureProvider& frames, renderer::FrameSequenceTexture& target,
                IsChangedFn isChanged)
      : config_(config),
        textures_(textures),
        frames_(frames),
        target_(target),
        isChanged_(std::move(isChanged)) {
    // Tests the member, because the parameter has already been moved from at this point.
    if (!isChanged_) throw InvariantException("Precondition violation: null this->isChangedFn");
  }

  void visit(const model::SequenceTexture& object) override {
    static const int32_t framesId = model::propertyIdOf(model::ids::kSequenceTexture, "frames");
    if (!isChanged_(framesId)) return;
    // The loop only appends, so without this the old frames would stay in front of the new ones.
    target_.clearTextures();
    for (const std::string& identifier : object.frames) {
      auto found = textures_.find(identifier);
      if (found != textures_.end() && found->second != nullptr) {
        target_.addTexture(frames_.createTexture(*found->second, config_));
      } else {
        // The null entry holds the position: for frames a, x, b with x unknown the entries are a,
        // null, b, and b stays at index 2.
        target_.addTexture(nullptr);
      }
    }
  }

 private:
  const renderer::Config& config_;
  const TextureIndex& textures_;
  ITextureProvider& frames_;
  renderer::FrameSequenceTexture& target_;
  IsChangedFn isChanged_;
};

}  // namespace

SequenceTextureProvider::SequenceTextureProvider(
    renderer::RenderContext& context, const TextureIndex& textures,
    std::shared_ptr<ITextureProvider> frameTextureProvider)
    : TextureProviderBase(context),
      textures_(textures),
      frameTextureProvider_(std::move(frameTextureProvider)) {
  if (!frameTextureProvider_) {
    throw InvariantException("Precondition violation: null frameTextureProvider_");
  }
}

std::shared_ptr<renderer::ITexture> SequenceTextureProvider::createTexture(
    const model::TextureBase& texture, const renderer::Config& config) {
  CreateForKind<model::SequenceTexture, renderer::FrameSequenceTexture> create(getContext());
  texture.accept(create);
  if (!create.texture) return nullptr;
  update(texture, config, *create.texture, everythingChanged());
  return create.texture;
}

void SequenceTextureProvider::updateTexture(const model::TextureBase& texture,
                                            const renderer::Config& config,
                                            renderer::FrameSequenceTexture& target,
                                            const std::unordered_set<int32_t>& changes) {
  update(texture, config, target, changedIn(changes));
}

void SequenceTextureProvider::update(const model::TextureBase& texture,
                                     const renderer::Config& config,
                                     renderer::FrameSequenceTexture& target,
                                     IsChangedFn isChanged) {
  UpdateVisitor visitor(config, textures_, *frameTextureProvider_, target, std::move(isChanged));
  texture.accept(visitor);
}

}  // namespace plimo::fx
