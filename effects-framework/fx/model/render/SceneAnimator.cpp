/*
 * Advances textures first and then walks the scene tree, since the second pass reads what the
 * first leaves behind. TextureAnimatorVisitor moves sequence positions, refreshes brush canvases
 * and keeps a copy of each sequence texture under its identifier. SceneGraphIterator finds the
 * node of each scene object and hands it to SceneAnimatorVisitor, which sets texture regions and
 * sprite animation on the node's shape. The frame signal goes out last, even when a null document
 * or provider skipped both passes.
 */
#include "effects-framework/fx/model/render/SceneAnimator.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/model/BrushPainting.h"
#include "effects-framework/fx/model/render/ModelTextureProviders.h"
#include "effects-framework/fx/model/render/NodeFactory.h"
#include "effects-framework/renderer/texture/FrameSequenceTexture.h"
#include "effects-framework/scene/particles/ParticleShape.h"
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"

namespace plimo::fx::model {

namespace {

// Linear search that skips null elements and gives the first match, or null when there is none.
// The pointer is borrowed from the collection.
template <typename T>
const T* findByIdentifier(const ModelCollection<T>& collection, const std::string& identifier) {
  for (const std::shared_ptr<T>& element : collection) {
    if (element != nullptr && element->identifier == identifier) return element.get();
  }
  return nullptr;
}

using Sequences = std::map<std::string, SequenceTexture>;

class TextureAnimatorVisitor final : public TextureVisitorDefault {
 public:
  TextureAnimatorVisitor(renderer::RenderContext& context, const renderer::Config& config,
                         ITextureProvider& provider, float deltaSeconds)
      : context_(context), config_(config), provider_(provider), delta_(deltaSeconds) {}

  void visit(const SequenceTexture& texture) override {
    std::shared_ptr<renderer::ITexture> made = provider_.createTexture(texture, config_);
    auto* sequence = static_cast<renderer::FrameSequenceTexture*>(made.get());
    if (sequence != nullptr) {
      // A currentFrame of 0 or more sets the position outright; a negative one lets time move it.
      // From position 9.5, a rate of 10 and a step of 0.1 give 10.5, which sequencePosition wraps
      // to 0.5 in a looping sequence of 10 frames.
      const float position = texture.currentFrame >= 0
                                 ? static_cast<float>(texture.currentFrame)
                                 : sequence->getFrame() + texture.frameRate * delta_;
      sequence->setFrame(sequencePosition(position, texture.frames.size(), texture.loop));
    }
    // Kept even when no texture was made, so particle systems still get its rate and flags. A
    // repeated identifier keeps the texture visited last.
    SequenceTexture& copy = sequences[texture.identifier];
    copy = texture;
  }

  void visit(const BrushTexture& texture) override {
    std::shared_ptr<renderer::ITexture> made = provider_.createTexture(texture, config_);
    // The canvas is render-side state of the document object.
    auto& brush = const_cast<BrushTexture&>(texture);
    const math::Box2i changed = refreshBrushCanvas(brush, context_);
    // The canvas is refreshed in any case; the upload needs a texture, a canvas and a changed box
    // that is not empty.
    if (made != nullptr && brush.canvas != nullptr && !changed.isEmpty()) {
      brush.canvas->updateTexture(*made, changed);
    }
  }

  Sequences sequences;

 private:
  renderer::RenderContext& context_;
  const renderer::Config& config_;
  ITextureProvider& provider_;
  float delta_;
};

// Works on the shape of currentNode, which SceneGraphIterator must set before each accept.
class SceneAnimatorVisitor final : public SceneObjectVisitorDefault {
 public:
  SceneAnimatorVisitor(const renderer::Config& config, const Materials& materials,
                       const Textures& textures, const Sequences& sequences,
                       ITextureProvider& provider)
      : config_(config),
        materials_(materials),
        textures_(textures),
        sequences_(sequences),
        provider_(provider) {}

  void visit(const Plane& plane) override {
    PLIMO_SOFT_ASSERT(currentNode == nullptr || currentNode->shape != nullptr);
    texturedQuad(plane);
  }
  // A screen plane draws no quad of its own.
  void visit(const ScreenPlane&) override {}

  void visit(const ParticleSystem& system) override {
    auto* shape = currentNode != nullptr
                      ? static_cast<scene::ParticleShape*>(currentNode->shape.get())
                      : nullptr;
    PLIMO_SOFT_ASSERT(shape != nullptr);
    if (shape == nullptr) return;
    // Comes before the lookups, so a system without a material or a sequence texture still gets
    // its update.
    shape->update();
    const MaterialBase* material = findByIdentifier(materials_, system.materialIdentifier);
    if (material == nullptr) return;
    // The material's diffuseTextureName is compared with texture identifiers, the keys of the
    // sequences, and not with texture names.
    const auto sequence = sequences_.find(material->diffuseTextureName);
    if (sequence == sequences_.end()) return;
    shape->setSpriteAnimation(sequence->second.frameRate, sequence->second.loop,
                              sequence->second.startFrameRandom);
  }

  std::shared_ptr<scene::Node> currentNode;

 private:
  void texturedQuad(const Plane& plane) {
    auto* shape = currentNode != nullptr
                      ? static_cast<scene::TexturedQuadShape*>(currentNode->shape.get())
                      : nullptr;
    if (shape == nullptr) return;
    // The full texture, which stays when the material, texture or made texture is missing. It is
    // still written to the shape, so a region from an earlier texture does not linger.
    glm::vec4 region(0.0f, 0.0f, 1.0f, 1.0f);
    if (const MaterialBase* material = findByIdentifier(materials_, plane.materialIdentifier)) {
      if (const TextureBase* texture = findByIdentifier(textures_, material->diffuseTextureName)) {
        if (std::shared_ptr<renderer::ITexture> made = provider_.createTexture(*texture, config_)) {
          region = made->getRegion();
        }
      }
    }
    shape->setTextureRect(region.x, region.y, region.z, region.w);
  }

  const renderer::Config& config_;
  const Materials& materials_;
  const Textures& textures_;
  const Sequences& sequences_;
  ITextureProvider& provider_;
};

class SceneGraphIterator final : public SceneTreeVisitor {
 public:
  SceneGraphIterator(const renderer::Config& config, const scene::ViewParams& view,
                     SceneAnimatorVisitor& visitor, INodeProvider& nodes)
      : config_(config), view_(view), visitor_(visitor), nodes_(nodes) {}

  void enter(const SceneObjectBase& object) override {
    // currentNode_ still holds the parent's node here; it must be replaced only after this call.
    std::shared_ptr<scene::Node> node = nodes_.createNode(object, config_, view_, currentNode_);
    PLIMO_SOFT_ASSERT(node != nullptr);
    visitor_.currentNode = node;
    if (node != nullptr) object.accept(visitor_);
    currentNode_ = node;
  }
  void leave(const SceneObjectBase&) override {
    currentNode_ = currentNode_ != nullptr ? currentNode_->parent.lock() : nullptr;
  }

 private:
  const renderer::Config& config_;
  const scene::ViewParams& view_;
  SceneAnimatorVisitor& visitor_;
  INodeProvider& nodes_;
  std::shared_ptr<scene::Node> currentNode_;
};

}  // namespace

float sequencePosition(float position, size_t frames, bool loop) {
  if (frames == 0 || !std::isfinite(position)) return 0.0f;
  const auto n = static_cast<double>(frames);
  if (loop) {
    // fmod keeps the sign of the position. With 4 frames, 9.5 gives 1.5, while -1.5 stays negative
    // and becomes 2.5 by adding 4.
    const auto r = static_cast<float>(std::fmod(static_cast<double>(position), n));
    const float wrapped = r < 0 ? r + static_cast<float>(n) : r;
    // Float rounding of r + n can reach n itself.
    return wrapped >= static_cast<float>(n) ? 0.0f : wrapped;
  }
  // With 4 frames, 3.7 stops at 3 and -2 at 0.
  return std::min(std::max(position, 0.0f), static_cast<float>(n - 1));
}

void SceneAnimator::animate(renderer::RenderContext& context, const renderer::Config& config,
                            const scene::ViewParams& viewParams, ISceneSynchroniser& synchroniser,
                            float deltaSeconds) {
  std::shared_ptr<Document> document = synchroniser.getDocument();
  std::shared_ptr<TextureProviderCollection> textures = synchroniser.getTextureProvider();
  std::shared_ptr<NodeMapping> nodes = synchroniser.getNodeProvider();
  if (document != nullptr && textures != nullptr && nodes != nullptr) {
    TextureAnimatorVisitor textureVisitor(context, config, *textures, deltaSeconds);
    for (const std::shared_ptr<TextureBase>& texture : document->textures) {
      if (texture != nullptr) texture->accept(textureVisitor);
    }
    // Holds a reference to textureVisitor.sequences, so the texture loop must be finished first
    // and textureVisitor must outlive the walk.
    SceneAnimatorVisitor sceneVisitor(config, document->materials, document->textures,
                                      textureVisitor.sequences, *textures);
    SceneGraphIterator iterator(config, viewParams, sceneVisitor, *nodes);
    document->scene.visitPreOrder(iterator);
  }
  animated_.emit(deltaSeconds);
}

}  // namespace plimo::fx::model
