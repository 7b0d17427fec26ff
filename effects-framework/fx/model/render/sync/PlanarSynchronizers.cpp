/*
 * Builds the node tree of a canvas's planar objects and keeps those nodes in step with the
 * document. The root walks the object tree, adds a node per object and lets the factory make the
 * matching synchroniser, which is stored on the document object and so survives a rebuild.
 * Afterwards, property and signal callbacks only record a change and request a run; synchronize
 * then applies what was recorded. The image kind also feeds laid-out sizes, materials and texture
 * regions to its quad.
 */
#include "effects-framework/fx/model/render/sync/PlanarSynchronizers.h"

#include <utility>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/model/render/LayerProvider.h"
#include "effects-framework/fx/model/render/MaterialFactory.h"
#include "effects-framework/fx/model/render/TextureProvider.h"
#include "effects-framework/fx/model/render/sync/LayoutUpdaters.h"
#include "effects-framework/fx/model/render/sync/PlanarTextSynchronizer.h"
#include "effects-framework/scene/ui/Layout.h"

namespace plimo::fx {

namespace {

// Stands in while the controller has no view parameters, so callers can always take a reference.
const scene::ViewParams& defaultViewParams() {
  static const scene::ViewParams view;
  return view;
}

const renderer::Config& defaultConfig() {
  static const renderer::Config config{};
  return config;
}

// Gives null both for a missing index and for an unknown name, so callers handle the two cases
// with one check.
template <typename T>
const T* lookUp(const NameIndex<T>* index, const std::string& name) {
  if (index == nullptr) return nullptr;
  const auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

}  // namespace

// Subscribes and marks everything changed, but leaves the first synchronize to the derived
// constructors: it calls virtual methods, which would not reach the derived class from here, and
// it needs the shape or layout element set up there.
PlanarObjectSynchronizer::PlanarObjectSynchronizer(SyncController& controller,
                                                   const model::PlanarObject& object,
                                                   shared_ref<scene::Node> node)
    : NodeSynchronizer(controller, std::move(node)), model_(&object) {
  node_->layoutElement = std::make_shared<scene::PlanarLayoutElement>();
  const PlanarPropertyIds& ids = planarPropertyIds();
  subscriptions_.push_back(object.attachments.propertyChanged.subscribe(
      [this](int32_t property) { changed(property); }));
  subscriptions_.push_back(
      controller.getSignals().layerChanged.subscribe([this, &ids](const std::string& layer) {
        // The layer's name is unchanged when its content changes, so this is recorded as a change
        // of the object's own layerIdentifier, which makes the next run look the layer up again.
        if (layer == model_->layerIdentifier) changed(ids.layerIdentifier);
      }));
  subscriptions_.push_back(
      controller.getSignals().outputSizeChanged.subscribe([this](int32_t, int32_t) {
        // Recorded as an external change because no property of the object changed; updateLayout
        // takes the output size into account through it.
        changes_.addExternalChange(ExternalChanges::OutputSize);
        controller_->requestSync(model_->attachments.synchronizer);
      }));
  changes_.setAll();
}

PlanarObjectSynchronizer::~PlanarObjectSynchronizer() = default;

void PlanarObjectSynchronizer::changed(int32_t property) {
  changes_.addChange(property);
  controller_->requestSync(model_->attachments.synchronizer);
}

const scene::ViewParams& PlanarObjectSynchronizer::viewParams() const {
  const scene::ViewParams* view = controller_->getViewParams();
  return view != nullptr ? *view : defaultViewParams();
}

const renderer::Config& PlanarObjectSynchronizer::config() const {
  const renderer::Config* config = controller_->getConfig();
  return config != nullptr ? *config : defaultConfig();
}

// The layout comes first because updateLayout can throw for an unsupported pairing of element and
// object; in that case the steps below do not run.
void PlanarObjectSynchronizer::synchronize() {
  const PlanarPropertyIds& ids = planarPropertyIds();
  // A full controller update or a change of children widens the run to everything, so the checks
  // below all pass.
  if (controller_->getChanges().isAll() || changes_.hasChange(ids.children)) changes_.setAll();
  scene::Node& node = *node_;
  if (node.layoutElement != nullptr &&
      updateLayout(changes_, viewParams(), *model_, *node.layoutElement)) {
    // Only an element that really changed causes a layout pass; a run for a transform alone skips
    // it.
    scene::invalidateLayout(node);
    scene::updateLayout(*node.layoutElement, node);
  }
  if (changes_.hasChange(ids.transform)) node.localMatrix = model_->transform.toMatrix();
  // Written on every run without a check, so a change of hidden only needs a run to be requested.
  node.visible = !model_->hidden;
  if (changes_.hasChange(ids.layerIdentifier)) {
    const model::Layer* layer =
        lookUp(controller_->getDocumentIndexes().layers, model_->layerIdentifier);
    const std::shared_ptr<ILayerProvider>& provider = controller().getLayerProvider();
    // An unknown layer name or a missing provider passes null on, which replaces the layer set
    // before.
    setLayer(layer != nullptr && provider != nullptr ? provider->createLayerOptions(*layer)
                                                     : nullptr);
  }
  synchronizeContent();
  changes_.clear();
}

// Does nothing by default, for kinds without a shape of their own; the image kind overrides this
// and setLayer to forward to its quad.
void PlanarObjectSynchronizer::setRenderOrder(int32_t) {}
void PlanarObjectSynchronizer::setLayer(std::shared_ptr<renderer::RenderLayer>) {}

PlanarDivSynchronizer::PlanarDivSynchronizer(SyncController& controller,
                                             const model::PlanarDiv& object,
                                             shared_ref<scene::Node> node)
    : PlanarObjectSynchronizer(controller, object, std::move(node)) {
  synchronize();
}

PlanarImageSynchronizer::PlanarImageSynchronizer(SyncController& controller,
                                                 const model::PlanarImage& object,
                                                 shared_ref<scene::Node> node)
    : PlanarObjectSynchronizer(controller, object, std::move(node)), image_(&object) {
  // The shape must exist before synchronize runs at the end of this constructor, because setLayer
  // and synchronizeContent use it unchecked.
  shape_ =
      std::make_shared<scene::TexturedQuadShape>(controller.getRenderContext(), config(), false);
  node_->shape = shape_;
  const int32_t material = planarPropertyIds().imageMaterialIdentifier;
  subscriptions_.push_back(
      controller.getSignals().materialChanged.subscribe([this, material](const std::string& name) {
        // Handled like a layer change: the identifier stays the same, but marking it changed makes
        // synchronizeContent fetch the material again.
        if (name == image_->materialIdentifier) changed(material);
      }));
  // The layout element holds the callback, so a weak pointer keeps it from extending the quad's
  // life, and a frame arriving after the quad is gone is ignored.
  std::weak_ptr<scene::TexturedQuadShape> quad = shape_;
  node_->layoutElement->setChangeCallback([quad](const math::Box2& frame) {
    if (auto shape = quad.lock()) shape->setSize(frame.width(), frame.height());
  });
  if (ITextureEvents* events = controller.getTextureEvents()) {
    subscriptions_.push_back(events->animated().subscribe([this](float) { applyTextureRegion(); }));
  }
  synchronize();
}

const model::MaterialBase* PlanarImageSynchronizer::findMaterial() const {
  return lookUp(controller_->getDocumentIndexes().materials, image_->materialIdentifier);
}

// A material name that is not found selects the provider's default material, while a missing
// provider leaves the quad's material alone.
void PlanarImageSynchronizer::synchronizeContent() {
  if (!changes_.hasChange(planarPropertyIds().imageMaterialIdentifier)) return;
  const std::shared_ptr<IMaterialProvider>& provider = controller().getMaterialProvider();
  if (provider == nullptr) return;
  const model::MaterialBase* material = findMaterial();
  shape_->setMaterial(material != nullptr ? provider->getMaterial(*material, config())
                                          : provider->getDefaultMaterial(config()));
}

// Runs straight from the animation event, outside synchronize. It goes from material to texture to
// the provider's texture, and a miss at one of these steps falls back to the full 0 to 1
// rectangle.
void PlanarImageSynchronizer::applyTextureRegion() {
  glm::vec4 region(0.0f, 0.0f, 1.0f, 1.0f);
  if (const model::MaterialBase* material = findMaterial()) {
    const model::TextureBase* texture =
        lookUp(controller_->getDocumentIndexes().textures, material->diffuseTextureName);
    const std::shared_ptr<ITextureProvider>& provider = controller().getTextureProvider();
    if (texture != nullptr && provider != nullptr) {
      if (std::shared_ptr<renderer::ITexture> made = provider->createTexture(*texture, config())) {
        region = made->getRegion();
      }
    }
  }
  shape_->setTextureRect(region.x, region.y, region.z, region.w);
}

void PlanarImageSynchronizer::setRenderOrder(int32_t order) { shape_->setRenderingOrder(order); }

void PlanarImageSynchronizer::setLayer(std::shared_ptr<renderer::RenderLayer> layer) {
  shape_->setRenderLayer(std::move(layer));
}

// The element kind depends on the parent, not on the object's kind, so the node must already be
// attached. A flex container inside a flex parent gets an item element; a flex item under a plain
// parent gets a container element, for which updateLayout throws.
PlanarFlexSynchronizer::PlanarFlexSynchronizer(SyncController& controller,
                                               const model::PlanarObject& object,
                                               shared_ref<scene::Node> node)
    : PlanarObjectSynchronizer(controller, object, std::move(node)) {
  if (scene::parentFlexElement(*node_) != nullptr) {
    // Replaces the planar element from the base constructor, and has to do so before synchronize,
    // since the updater is chosen by the element's kind.
    node_->layoutElement = std::make_shared<scene::FlexItemLayoutElement>();
  } else {
    node_->layoutElement = std::make_shared<scene::FlexContainerLayoutElement>();
  }
  synchronize();
}

// For div, image and flex objects the constructor already performs the first synchronize, so an
// exception from it leaves result empty.
void PlanarSynchronizerFactory::visit(const model::PlanarDiv& object) {
  result = std::make_unique<PlanarDivSynchronizer>(controller_, object, node_);
}
void PlanarSynchronizerFactory::visit(const model::PlanarImage& object) {
  result = std::make_unique<PlanarImageSynchronizer>(controller_, object, node_);
}
void PlanarSynchronizerFactory::visit(const model::PlanarText& object) {
  result = std::make_unique<PlanarTextSynchronizer>(controller_, object, node_);
}
void PlanarSynchronizerFactory::visit(const model::PlanarFlexContainer& object) {
  result = std::make_unique<PlanarFlexSynchronizer>(controller_, object, node_);
}
void PlanarSynchronizerFactory::visit(const model::PlanarFlexItem& object) {
  result = std::make_unique<PlanarFlexSynchronizer>(controller_, object, node_);
}

LayoutRootSynchronizer::LayoutRootSynchronizer(SyncController& controller,
                                               const model::Plane& canvas,
                                               shared_ref<scene::Node> canvasNode)
    : NodeSynchronizer(controller, std::move(canvasNode)),
      model_(&canvas),
      rootElement_(std::make_shared<scene::ScreenLayoutElement>()) {
  // Set before rebuild, so the children are created beneath a node that already carries the root
  // element.
  node_->layoutElement = rootElement_;
  rebuild();
}

LayoutRootSynchronizer::~LayoutRootSynchronizer() = default;

void LayoutRootSynchronizer::synchronize() {
  if (controller_->getChanges().isAll()) rebuild();
}

// Works in a fixed order: index and node tree first, then the flex structures, and the layout pass
// last, once the whole tree is in place.
void LayoutRootSynchronizer::rebuild() {
  objects_.clear();
  layOut(model_->planarObjects, *node_);
  // Flex containers made before their children take their new structure at the next layout.
  struct FlexStructure final : scene::LayoutElementVisitor, tree::INodeVisitor {
    void visitScreen(scene::ScreenLayoutElement&) override {}
    void visitPlanar(scene::PlanarLayoutElement&) override {}
    void visitFlexContainer(scene::FlexContainerLayoutElement& element) override {
      element.invalidateStructure();
      element.markDirty();
    }
    void visitFlexItem(scene::FlexItemLayoutElement&) override {}
    bool visit(tree::Node& node) override {
      if (node.layoutElement) node.layoutElement->accept(*this);
      // Continues the traversal, so nested flex containers are reached too.
      return true;
    }
    void leave(tree::Node&) override {}
  } structure;
  node_->traverse(structure);
  rootElement_->markDirty();
  scene::updateLayout(*rootElement_, *node_);
}

// Detaches the parent's children and adds them back in list order, so the node order follows the
// document even when objects were moved, added or removed.
void LayoutRootSynchronizer::layOut(const model::ModelCollection<model::PlanarObject>& objects,
                                    scene::Node& parent) {
  // Iterates over a copy because removeChild alters the parent's own list.
  std::vector<std::shared_ptr<scene::Node>> old = parent.children;
  for (const std::shared_ptr<scene::Node>& child : old) parent.removeChild(child);
  SyncController& controller = static_cast<SyncController&>(*controller_);
  for (const std::shared_ptr<model::PlanarObject>& object : objects) {
    if (object == nullptr) continue;
    // A reference into the document object: assigning it at the end of the loop is what lets the
    // next rebuild find and reuse the synchroniser.
    std::shared_ptr<ISynchronizer>& slot = object->attachments.synchronizer;
    if (slot != nullptr) {
      std::shared_ptr<scene::Node> node = slot->getNode().get();
      objects_[node.get()] = object;
      parent.addChild(node);
      layOut(object->children, *node);
      continue;
    }
    auto node = std::make_shared<scene::Node>();
    // The node must be attached before the factory runs, since the flex synchroniser looks for a
    // flex parent when it is constructed.
    parent.addChild(node);
    PlanarSynchronizerFactory factory(controller, shared_ref<scene::Node>(node));
    try {
      object->accept(factory);
    } catch (const std::exception&) {
      // A flex item under a plain parent has no layout updater: leave it out, keep the rest,
      // and say so once.
      if (refused_.insert(object.get()).second) PLIMO_SOFT_ASSERT(false);
      parent.removeChild(node);
      continue;
    }
    objects_[node.get()] = object;
    object->attachments.node = node;
    layOut(object->children, *node);
    slot = std::shared_ptr<ISynchronizer>(std::move(factory.result));
  }
}

// Gives null for nodes outside the current index, including the canvas node itself, which is never
// entered.
std::shared_ptr<model::PlanarObject> LayoutRootSynchronizer::findObject(
    const scene::Node* node) const {
  const auto it = objects_.find(node);
  return it == objects_.end() ? nullptr : it->second;
}

// The layout pass runs only if the root element is dirty once the rectangle is set.
void LayoutRootSynchronizer::setRootFrame(float left, float top, float right, float bottom) {
  rootElement_->setRect(math::Box2{left, top, right, bottom});
  // Sizes in percent depend on the root: a new frame lays the whole canvas out again.
  if (rootElement_->isDirty()) scene::updateLayout(*rootElement_, *node_);
}

void LayoutRootSynchronizer::setRenderOrder(int32_t order) {
  setRenderOrder(model_->planarObjects, order);
}

// Every object in the tree receives the same order value. One without a synchroniser is passed
// over, but its children are still visited.
void LayoutRootSynchronizer::setRenderOrder(
    const model::ModelCollection<model::PlanarObject>& objects, int32_t order) {
  for (const std::shared_ptr<model::PlanarObject>& object : objects) {
    if (object == nullptr) continue;
    // The cast relies on planar objects holding only synchronisers made by the factory, all of
    // which derive from PlanarObjectSynchronizer.
    if (auto* sync =
            static_cast<PlanarObjectSynchronizer*>(object->attachments.synchronizer.get())) {
      sync->setRenderOrder(order);
    }
    setRenderOrder(object->children, order);
  }
}

}  // namespace plimo::fx
