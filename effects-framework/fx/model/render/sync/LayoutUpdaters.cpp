/*
 * Carries a document object's changed layout properties into its scene layout element by double
 * dispatch. updateLayout lets the element choose an updater, and the object then picks the visit
 * within it. That visit tests the property identifiers it depends on and, if one of them or the
 * output size changed, writes the whole group of values. Its result flag returns to the caller
 * through the dispatcher, and pairs that no updater supports throw.
 */
#include "effects-framework/fx/model/render/sync/LayoutUpdaters.h"

#include <initializer_list>
#include <optional>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/LayoutValues.h"
#include "effects-framework/fx/model/ModelRegistration.h"

namespace plimo::fx {

namespace {

using model::Dimen;

constexpr const char* kNoUpdater =
    "LayoutUpdater needs to be specified for given model-layout combination";

// Each lambda fixes the class under which a name is looked up. "materialIdentifier" is looked up
// separately for images and texts, hence the two fields.
PlanarPropertyIds makeIds() {
  auto base = [](const char* name) { return model::propertyIdOf(model::ids::kPlanarObject, name); };
  auto flex = [](const char* name) {
    return model::propertyIdOf(model::ids::kPlanarFlexContainer, name);
  };
  auto text = [](const char* name) { return model::propertyIdOf(model::ids::kPlanarText, name); };
  PlanarPropertyIds ids{};
  ids.identifier = base("identifier");
  ids.name = base("name");
  ids.hidden = base("hidden");
  ids.layerIdentifier = base("layerIdentifier");
  ids.width = base("width");
  ids.height = base("height");
  ids.xOffset = base("xOffset");
  ids.yOffset = base("yOffset");
  ids.marginStart = base("marginStart");
  ids.marginEnd = base("marginEnd");
  ids.marginTop = base("marginTop");
  ids.marginBottom = base("marginBottom");
  ids.scalingOption = base("scalingOption");
  ids.transform = base("transform");
  ids.verticalAlignment = base("verticalAlignment");
  ids.horizontalAlignment = base("horizontalAlignment");
  ids.children = base("children");
  ids.minWidth = flex("minWidth");
  ids.maxWidth = flex("maxWidth");
  ids.minHeight = flex("minHeight");
  ids.maxHeight = flex("maxHeight");
  ids.flexGrow = flex("flexGrow");
  ids.flexShrink = flex("flexShrink");
  ids.aspectRatio = flex("aspectRatio");
  ids.flexBasis = flex("flexBasis");
  ids.align = flex("align");
  ids.flexDirection = flex("flexDirection");
  ids.flexWrap = flex("flexWrap");
  ids.justifyContent = flex("justifyContent");
  ids.alignItems = flex("alignItems");
  ids.alignContent = flex("alignContent");
  ids.imageMaterialIdentifier = model::propertyIdOf(model::ids::kPlanarImage, "materialIdentifier");
  ids.color = text("color");
  ids.textMaterialIdentifier = text("materialIdentifier");
  ids.font = text("font");
  ids.text = text("text");
  ids.isDynamicText = text("isDynamicText");
  ids.fontSize = text("fontSize");
  ids.spacing = text("spacing");
  ids.lineSpacing = text("lineSpacing");
  ids.scaleToFit = text("scaleToFit");
  ids.maxLines = text("maxLines");
  ids.alignment = text("alignment");
  return ids;
}

// Asks each property in order and stops at the first change; then the output size.
bool shouldAct(const IChanges& changes, std::initializer_list<int32_t> properties) {
  for (int32_t property : properties) {
    if (changes.hasChange(property)) return true;
  }
  // Lengths are converted with the view parameters, so a resize has to convert them again even
  // when no document property changed.
  return changes.hasExternalChange(ExternalChanges::OutputSize);
}

class Updater : public model::PlanarObjectVisitor {
 public:
  // The arguments are kept by reference, so an updater must not outlive the updateLayout call that
  // made it.
  Updater(const IChanges& changes, const scene::ViewParams& view)
      : changes_(changes), view_(view), ids_(planarPropertyIds()) {}
  // Each kind throws by default; a subclass overrides those it can lay out, and the rest stay
  // errors even when nothing changed.
  void visit(const model::PlanarDiv&) override { throw InvariantException(kNoUpdater); }
  void visit(const model::PlanarImage&) override { throw InvariantException(kNoUpdater); }
  void visit(const model::PlanarText&) override { throw InvariantException(kNoUpdater); }
  void visit(const model::PlanarFlexContainer&) override { throw InvariantException(kNoUpdater); }
  void visit(const model::PlanarFlexItem&) override { throw InvariantException(kNoUpdater); }

  // Stays false when a visit finds no relevant change and writes nothing.
  bool result = false;

 protected:
  scene::Dimension convert(const Dimen& value) const { return model::toLayoutValue(value, view_); }
  // An absent value stays absent instead of becoming a zero length, so an unset maximum is not
  // confused with a maximum of 0.
  std::optional<scene::Dimension> convert(const wemble::Optional<Dimen>& value) const {
    if (!value.hasValue()) return std::nullopt;
    return convert(*value);
  }
  // For optional values that need no conversion by the view, such as the aspect ratio and the grow
  // and shrink factors.
  template <typename T>
  static std::optional<T> plain(const wemble::Optional<T>& value) {
    if (!value.hasValue()) return std::nullopt;
    return *value;
  }

  // Lists exactly the properties that applyFrame writes. Keep the two in step: a property written
  // there but missing here would not reach the element until another one changed.
  bool frameChanged() const {
    return shouldAct(changes_,
                     {ids_.width, ids_.height, ids_.xOffset, ids_.yOffset, ids_.marginStart,
                      ids_.marginEnd, ids_.marginTop, ids_.marginBottom, ids_.scalingOption,
                      ids_.horizontalAlignment, ids_.verticalAlignment});
  }
  // Writes the frame as a unit: if only `xOffset` changed, the size, margins, scaling and
  // alignment are sent again too. Without a change the element is not touched.
  bool applyFrame(const model::PlanarObject& object, scene::PlanarLayoutElement& element) {
    if (!frameChanged()) return false;
    element.setSize(convert(object.width), convert(object.height));
    element.setOffset(convert(object.xOffset), convert(object.yOffset));
    element.setMargins(convert(object.marginStart), convert(object.marginTop),
                       convert(object.marginEnd), convert(object.marginBottom));
    element.setScalingOption(static_cast<int32_t>(object.scalingOption));
    element.setAlignment(static_cast<int32_t>(object.horizontalAlignment),
                         static_cast<int32_t>(object.verticalAlignment));
    return true;
  }

  // Covers what applyFlexItem and applyFlexMargins write. Offsets, scaling and the frame
  // alignments are absent because neither of those uses them.
  bool flexItemChanged() const {
    return shouldAct(
        changes_, {ids_.width, ids_.height, ids_.marginStart, ids_.marginEnd, ids_.marginTop,
                   ids_.marginBottom, ids_.minWidth, ids_.maxWidth, ids_.minHeight, ids_.maxHeight,
                   ids_.flexGrow, ids_.flexShrink, ids_.aspectRatio, ids_.flexBasis, ids_.align});
  }
  // A container has the item properties and five of its own. Both tests include the output size,
  // so a resize already succeeds in the first.
  bool flexContainerChanged() const {
    return flexItemChanged() ||
           shouldAct(changes_, {ids_.flexDirection, ids_.flexWrap, ids_.justifyContent,
                                ids_.alignItems, ids_.alignContent});
  }

  void applyFlexItem(const model::PlanarObject& object, const model::FlexItemSettings& flex,
                     scene::FlexNodeOwner& owner) {
    // An absent minimum becomes a default Dimension, unlike the maximums below, which are passed
    // on as unset. Both minimums go to the owner in one call, while the other values go to its
    // layout node.
    owner.setMinSize(flex.minWidth.hasValue() ? convert(*flex.minWidth) : scene::Dimension(),
                     flex.minHeight.hasValue() ? convert(*flex.minHeight) : scene::Dimension());
    scene::LayoutNode& node = *owner.getLayoutNode();
    node.setMaxWidth(convert(flex.maxWidth));
    node.setMaxHeight(convert(flex.maxHeight));
    node.setFlexBasis(convert(flex.flexBasis));
    // An absent `align` is sent as 0; otherwise the enumerator's own number is sent.
    node.setAlignSelf(
        static_cast<uint32_t>(flex.align.hasValue() ? static_cast<int32_t>(*flex.align) : 0));
    // A size of zero or less means no fixed size. The test is on the document value before
    // conversion: a width of 120 is converted and set, while 0 clears the node's width.
    node.setWidth(object.width.value > 0 ? std::optional(convert(object.width)) : std::nullopt);
    node.setHeight(object.height.value > 0 ? std::optional(convert(object.height)) : std::nullopt);
    node.setAspectRatio(plain(flex.aspectRatio));
    node.setFlexGrow(plain(flex.flexGrow));
    node.setFlexShrink(plain(flex.flexShrink));
  }
  // Static because these values are plain enumerators, cast to numbers and independent of the
  // view.
  static void applyFlexContainer(const model::PlanarFlexContainer& object,
                                 scene::LayoutNode& node) {
    node.setFlexDirection(static_cast<uint32_t>(object.flexDirection));
    node.setFlexWrap(static_cast<uint32_t>(object.flexWrap));
    node.setJustifyContent(static_cast<uint32_t>(object.justifyContent));
    node.setAlignItems(static_cast<uint32_t>(object.alignItems));
    node.setAlignContent(static_cast<uint32_t>(object.alignContent));
  }
  // The second argument selects the edge: 4 for start, 5 for end, 1 for top and 3 for bottom.
  // Margins are set on the layout node here, whereas applyFrame sets them on the element.
  void applyFlexMargins(const model::PlanarObject& object, scene::LayoutNode& node) {
    node.setMargin(convert(object.marginStart), 4);
    node.setMargin(convert(object.marginEnd), 5);
    node.setMargin(convert(object.marginTop), 1);
    node.setMargin(convert(object.marginBottom), 3);
  }

  const IChanges& changes_;
  const scene::ViewParams& view_;
  const PlanarPropertyIds& ids_;
};

// Plain elements: every kind is placed by its frame.
class FrameUpdater final : public Updater {
 public:
  FrameUpdater(const IChanges& changes, const scene::ViewParams& view,
               scene::PlanarLayoutElement& element)
      : Updater(changes, view), element_(element) {}
  void visit(const model::PlanarDiv& o) override { result = applyFrame(o, element_); }
  void visit(const model::PlanarImage& o) override { result = applyFrame(o, element_); }
  void visit(const model::PlanarText& o) override { result = applyFrame(o, element_); }
  void visit(const model::PlanarFlexContainer& o) override { result = applyFrame(o, element_); }
  void visit(const model::PlanarFlexItem& o) override { result = applyFrame(o, element_); }

 private:
  scene::PlanarLayoutElement& element_;
};

// A flex container without a flex parent: its own flex layout, placed by its frame.
class FlexContainerUpdater final : public Updater {
 public:
  FlexContainerUpdater(const IChanges& changes, const scene::ViewParams& view,
                       scene::FlexContainerLayoutElement& element)
      : Updater(changes, view), element_(element) {}
  void visit(const model::PlanarFlexContainer& o) override {
    // If only `flexWrap` changed, the flex values are written, applyFrame then finds nothing to
    // do, and the result is still true. If only `xOffset` changed, the flex test fails and the
    // other branch writes just the frame. Margins reach the element through applyFrame, so
    // applyFlexMargins is not called.
    if (flexContainerChanged()) {
      // The container is passed twice: once as the planar object that has the size, once as the
      // flex settings.
      applyFlexItem(o, o, element_);
      applyFlexContainer(o, *element_.getLayoutNode());
      applyFrame(o, element_);
      result = true;
    } else {
      result = applyFrame(o, element_);
    }
  }

 private:
  scene::FlexContainerLayoutElement& element_;
};

// An element inside its parent's flex layout.
class FlexItemUpdater final : public Updater {
 public:
  FlexItemUpdater(const IChanges& changes, const scene::ViewParams& view,
                  scene::FlexItemLayoutElement& element)
      : Updater(changes, view), element_(element) {}
  // No frame is applied, since the parent's flex layout places the element; its margins go to the
  // layout node instead. An early return leaves `result` false.
  void visit(const model::PlanarFlexContainer& o) override {
    if (!flexContainerChanged()) return;
    applyFlexItem(o, o, element_);
    applyFlexContainer(o, *element_.getLayoutNode());
    applyFlexMargins(o, *element_.getLayoutNode());
    result = true;
  }
  // Same as for a container but without the container's own settings. Divs, images and texts are
  // not overridden, so they throw inside a flex layout.
  void visit(const model::PlanarFlexItem& o) override {
    if (!flexItemChanged()) return;
    applyFlexItem(o, o, element_);
    applyFlexMargins(o, *element_.getLayoutNode());
    result = true;
  }

 private:
  scene::FlexItemLayoutElement& element_;
};

// First half of the double dispatch: the element's kind selects the updater, and the object's kind
// then selects the visit.
class LayoutUpdaterDispatch final : public scene::LayoutElementVisitor {
 public:
  LayoutUpdaterDispatch(const IChanges& changes, const scene::ViewParams& view,
                        const model::PlanarObject& object)
      : changes_(changes), view_(view), object_(object) {}
  void visitScreen(scene::ScreenLayoutElement&) override {
    // The base updater throws for each of the five object kinds, so a planar object on a screen
    // element is rejected and no result needs copying.
    Updater updater(changes_, view_);
    object_.accept(updater);
  }
  void visitPlanar(scene::PlanarLayoutElement& element) override {
    run(FrameUpdater(changes_, view_, element));
  }
  void visitFlexContainer(scene::FlexContainerLayoutElement& element) override {
    run(FlexContainerUpdater(changes_, view_, element));
  }
  void visitFlexItem(scene::FlexItemLayoutElement& element) override {
    run(FlexItemUpdater(changes_, view_, element));
  }

  bool result = false;

 private:
  // Takes the updater by value, so the temporaries built above become a named object that accept
  // can modify, and its result can be read afterwards.
  template <typename U>
  void run(U updater) {
    object_.accept(updater);
    result = updater.result;
  }

  const IChanges& changes_;
  const scene::ViewParams& view_;
  const model::PlanarObject& object_;
};

}  // namespace

// Filled on the first call and kept for the rest of the program, so updaters can hold a reference
// to it.
const PlanarPropertyIds& planarPropertyIds() {
  static const PlanarPropertyIds ids = makeIds();
  return ids;
}

// Returns whether values were written to the element. Throws InvariantException for an unsupported
// pair, such as an image in a flex item element, even if `changes` is empty.
bool updateLayout(const IChanges& changes, const scene::ViewParams& viewParams,
                  const model::PlanarObject& object, scene::LayoutElement& element) {
  LayoutUpdaterDispatch dispatch(changes, viewParams, object);
  element.accept(dispatch);
  return dispatch.result;
}

}  // namespace plimo::fx
