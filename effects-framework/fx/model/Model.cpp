/*
 * Defines how the model objects are built, copied, moved, searched and walked. Scene and planar
 * objects list their fields by hand in the copy and move operations and leave out the run-time
 * attachments, so a new field has to be added to those lists too. Brush textures carry over only
 * identifier, name and size. Tree walks recurse through the children and hand out borrowed objects
 * without changing ownership.
 */
#include "effects-framework/fx/model/Model.h"

#include <utility>

#include "effects-framework/animsamplers/SamplerFactory.h"

namespace plimo::fx::model {

// Gives every curve a callable. A curve left out of this list would stay an empty std::function
// and throw std::bad_function_call when called.
ParticleEmitterInterpolations::ParticleEmitterInterpolations() {
  const animsamplers::Sampler zero = animsamplers::SamplerFactory().constant(0);
  for (InterpolationFunction* curve : {&positionX, &positionY, &positionZ, &velocityX, &velocityY,
                                       &velocityZ, &colorR, &colorG, &colorB, &colorA, &size}) {
    *curve = zero;
  }
}

SceneObjectVisitor::~SceneObjectVisitor() = default;
SceneObjectVisitorDefault::~SceneObjectVisitorDefault() = default;
TextureVisitor::~TextureVisitor() = default;
TextureVisitorDefault::~TextureVisitorDefault() = default;
MaterialVisitor::~MaterialVisitor() = default;
FontVisitor::~FontVisitor() = default;
PrefabVisitor::~PrefabVisitor() = default;
LayerVisitor::~LayerVisitor() = default;
PlanarObjectVisitor::~PlanarObjectVisitor() = default;
SceneTreeVisitor::~SceneTreeVisitor() = default;
PlanarObjectContainer::~PlanarObjectContainer() = default;
TextureBase::~TextureBase() = default;
MaterialBase::~MaterialBase() = default;
FontBase::~FontBase() = default;
PrefabBase::~PrefabBase() = default;
Layer::~Layer() = default;

SceneObjectBase::SceneObjectBase() = default;

// The copy shares the children; attachments belong to the live object only.
SceneObjectBase::SceneObjectBase(const SceneObjectBase& other)
    : identifier(other.identifier),
      name(other.name),
      hidden(other.hidden),
      materialIdentifier(other.materialIdentifier),
      layerIdentifier(other.layerIdentifier),
      rendering_order(other.rendering_order),
      transform(other.transform),
      visibility(other.visibility),
      children(other.children) {}

// Takes over the strings and children but only copies the plain values. Attachments are absent
// from the list, so the new object starts with default ones.
SceneObjectBase::SceneObjectBase(SceneObjectBase&& other) noexcept
    : identifier(std::move(other.identifier)),
      name(std::move(other.name)),
      hidden(other.hidden),
      materialIdentifier(std::move(other.materialIdentifier)),
      layerIdentifier(std::move(other.layerIdentifier)),
      rendering_order(other.rendering_order),
      transform(other.transform),
      visibility(other.visibility),
      children(std::move(other.children)) {
  other.children.clear();
  other.attachments.synchronizer.reset();
}

// Attachments are not assigned: the target keeps its own synchroniser.
SceneObjectBase& SceneObjectBase::operator=(const SceneObjectBase& other) {
  if (this == &other) return *this;
  identifier = other.identifier;
  name = other.name;
  hidden = other.hidden;
  materialIdentifier = other.materialIdentifier;
  layerIdentifier = other.layerIdentifier;
  rendering_order = other.rendering_order;
  transform = other.transform;
  visibility = other.visibility;
  children = other.children;
  return *this;
}

// Swaps strings and children, so the source ends up with this object's old ones, while the plain
// values are copied. Both synchronisers are dropped, so self-assignment has to return early or the
// object would lose its own.
SceneObjectBase& SceneObjectBase::operator=(SceneObjectBase&& other) noexcept {
  if (this == &other) return *this;
  std::swap(identifier, other.identifier);
  std::swap(name, other.name);
  std::swap(materialIdentifier, other.materialIdentifier);
  std::swap(layerIdentifier, other.layerIdentifier);
  std::swap(children, other.children);
  hidden = other.hidden;
  rendering_order = other.rendering_order;
  transform = other.transform;
  visibility = other.visibility;
  attachments.synchronizer.reset();
  other.attachments.synchronizer.reset();
  return *this;
}

SceneObjectBase::~SceneObjectBase() = default;

// For a root A with children B and C the calls are enter A, enter B, leave B, enter C, leave C,
// leave A.
void SceneObjectBase::visitPreOrder(SceneTreeVisitor& visitor) const {
  visitor.enter(*this);
  for (const auto& child : children) child->visitPreOrder(visitor);
  visitor.leave(*this);
}

namespace {

// Searches depth first: a child, then its whole subtree, then the next sibling. The object passed
// in is not tested itself, so the caller checks it first. Siblings are taken in hashedOrder(), not
// in the iteration visitPreOrder uses, which decides the winner when identifiers repeat.
const SceneObjectBase* findInChildren(const SceneObjectBase& object,
                                      const std::string& identifier) {
  for (const auto& child : object.children.hashedOrder()) {
    if (child->identifier == identifier) return child.get();
    if (const SceneObjectBase* found = findInChildren(*child, identifier)) return found;
  }
  return nullptr;
}

}  // namespace

const SceneObjectBase* SceneObjectBase::findByIdentifier(const std::string& identifier) const {
  if (this->identifier == identifier) return this;
  return findInChildren(*this, identifier);
}

Surfaces::Surfaces(const Surfaces& other) { *this = other; }

// The copy is built aside and moved in at the end, so an exception while copying leaves the
// current surfaces intact. Three entries with a null in the middle give two, and the third moves
// to index 1.
Surfaces& Surfaces::operator=(const Surfaces& other) {
  if (this == &other) return *this;
  std::vector<unique_ref<Surface>> copy;
  copy.reserve(other.children.size());
  for (const auto& surface : other.children) {
    // get() reports a null surface as a soft error; it is left out of the copy.
    if (surface.get() == nullptr) continue;
    copy.emplace_back(std::make_unique<Surface>(*surface.get()));
  }
  children = std::move(copy);
  return *this;
}

PlanarObject::PlanarObject() = default;

PlanarObject::PlanarObject(const PlanarObject& other)
    : PlanarObjectContainer(other),
      identifier(other.identifier),
      name(other.name),
      layerIdentifier(other.layerIdentifier),
      children(other.children) {
  copyLayout(other);
}

PlanarObject::PlanarObject(PlanarObject&& other) noexcept
    : identifier(std::move(other.identifier)),
      name(std::move(other.name)),
      layerIdentifier(std::move(other.layerIdentifier)),
      children(std::move(other.children)) {
  copyLayout(other);
  other.children.clear();
}

PlanarObject& PlanarObject::operator=(const PlanarObject& other) {
  if (this == &other) return *this;
  identifier = other.identifier;
  name = other.name;
  layerIdentifier = other.layerIdentifier;
  copyLayout(other);
  children = other.children;
  return *this;
}

// Holds the fields that the copy and move operations share; a layout field missing here is carried
// over by none of them. It reads no string and no children, so the move operations can call it
// after moving those.
void PlanarObject::copyLayout(const PlanarObject& other) {
  hidden = other.hidden;
  width = other.width;
  height = other.height;
  xOffset = other.xOffset;
  yOffset = other.yOffset;
  marginStart = other.marginStart;
  marginEnd = other.marginEnd;
  marginTop = other.marginTop;
  marginBottom = other.marginBottom;
  scalingOption = other.scalingOption;
  transform = other.transform;
  verticalAlignment = other.verticalAlignment;
  horizontalAlignment = other.horizontalAlignment;
}

// Leaves the source without children instead of swapping as the scene object does. Without the
// self check, the clear() below would empty this very object.
PlanarObject& PlanarObject::operator=(PlanarObject&& other) noexcept {
  if (this == &other) return *this;
  identifier = std::move(other.identifier);
  name = std::move(other.name);
  layerIdentifier = std::move(other.layerIdentifier);
  copyLayout(other);
  children = std::move(other.children);
  other.children.clear();
  return *this;
}

PlanarObject::~PlanarObject() = default;

Document::Document() = default;
// The declared move constructor removes copying and assignment, so a document can only be moved
// into a new one.
Document::Document(Document&& other) noexcept = default;
Document::~Document() = default;

// The brush texture as a model object; its painting, which needs the render side, is in
// BrushPainting.cpp.
BrushTexture::BrushTexture() = default;

BrushTexture::BrushTexture(const BrushTexture& other)
    : TextureBase(other), width(other.width), height(other.height) {}

// A move is a plain copy, so the source keeps its paths, canvas and sinks.
BrushTexture::BrushTexture(BrushTexture&& other) : BrushTexture(std::as_const(other)) {}

BrushTexture& BrushTexture::operator=(const BrushTexture& other) {
  if (this == &other) return *this;
  TextureBase::operator=(other);
  width = other.width;
  height = other.height;
  clearPaths();
  canvas.reset();
  dirty = false;
  // Has to come after clearPaths(), which sets it to true.
  cleared = false;
  return *this;
}

BrushTexture& BrushTexture::operator=(BrushTexture&& other) { return *this = std::as_const(other); }

BrushTexture::~BrushTexture() = default;

void BrushTexture::clearPaths() {
  cleared = true;
  // The bindings go before the paths, so the sinks are released while the paths they feed still
  // exist.
  progressBindings.clear();
  paths.clear();
  drawnRanges.clear();
}

}  // namespace plimo::fx::model
