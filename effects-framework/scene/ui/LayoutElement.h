// Layout elements of the planar user interface: each scene node may carry one, which computes its
// frame (a y-down rectangle in the parent element's space) from the parent element's frame, by
// its own size, scaling, alignment, margins and offset, or through a flexbox layout. Frames are
// computed lazily, only where an element is dirty. Elements and nodes are used from one thread.
#pragma once

#include <cstdint>
#include <functional>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/math/Box.h"
#include "effects-framework/scene/ui/Dimension.h"
#include "effects-framework/scene/ui/LayoutNode.h"

namespace plimo::tree {
class Node;
}  // namespace plimo::tree

namespace plimo::scene {

class LayoutElementVisitor;

class FXENGINE_EXPORT LayoutElement {
 public:
  using ChangeCallback = std::function<void(const math::Box2&)>;

  virtual ~LayoutElement();
  virtual void accept(LayoutElementVisitor& visitor) = 0;
  // Computes the frame from the parent element's frame `available`; returns it.
  virtual const math::Box2& layout(tree::Node& node, const math::Box2& available) = 0;
  // A child of `node` (this element's node) changed and asks for `childContentSize`.
  virtual void onChildChanged(tree::Node& node, glm::vec2 childContentSize);

  // Called with the frame on every layout pass, changed or not.
  void setChangeCallback(ChangeCallback callback) { changeCallback_ = std::move(callback); }
  // Clears dirty, stores (x, y)–(x + width, y + height) and calls the callback.
  void setFrame(float x, float y, float width, float height);

  const math::Box2& getFrame() const { return frame_; }
  bool isDirty() const { return dirty_; }
  void markDirty() { dirty_ = true; }
  // What the element asks of a flex parent.
  glm::vec2 getContentSize() const { return contentSize_; }

 protected:
  math::Box2 frame_{0, 0, 0, 0};
  bool dirty_ = true;
  glm::vec2 contentSize_{0.0f};
  ChangeCallback changeCallback_;
};

// Given from outside (setRect), never computed: the top of a planar user interface.
class FXENGINE_EXPORT ScreenLayoutElement : public LayoutElement {
 public:
  void accept(LayoutElementVisitor& visitor) override;
  const math::Box2& layout(tree::Node& node, const math::Box2& available) override;
  // The same position and size change nothing; otherwise the frame is set (the callback fires)
  // and the element marked dirty, so the elements below are laid out again.
  void setRect(const math::Box2& rect);
};

class FXENGINE_EXPORT PlanarLayoutElement : public LayoutElement {
 public:
  // The document's ScalingOption, VerticalAlignment and HorizontalAlignment values.
  enum ScalingOption : int32_t {
    kFit = 0,
    kFill = 1,
    kFitWidth = 2,
    kFitHeight = 3,
    kStretch = 4,
    kIgnore = 5
  };

  void accept(LayoutElementVisitor& visitor) override;
  // Units other than points and percent throw std::runtime_error "unhandled value".
  const math::Box2& layout(tree::Node& node, const math::Box2& available) override;

  // The two update the content size; none of the setters marks the element dirty.
  void setSize(const Dimension& width, const Dimension& height);
  void setScalingOption(int32_t option);
  void setOffset(const Dimension& x, const Dimension& y);
  void setMargins(const Dimension& left, const Dimension& top, const Dimension& right,
                  const Dimension& bottom);
  void setAlignment(int32_t horizontal, int32_t vertical);

 private:
  void updateContentSize();

  int32_t scalingOption_ = kIgnore;
  int32_t verticalAlignment_ = 1;
  int32_t horizontalAlignment_ = 1;
  Dimension width_, height_, offsetX_, offsetY_;
  Dimension marginLeft_, marginTop_, marginRight_, marginBottom_;
};

// What flex containers and items give the user-interface builder: their node's flex style.
class FXENGINE_EXPORT FlexNodeOwner {
 public:
  virtual LayoutNode* getLayoutNode() = 0;
  virtual void setMinSize(const Dimension& width, const Dimension& height) = 0;

 protected:
  ~FlexNodeOwner() = default;
};

class FXENGINE_EXPORT FlexContainerLayoutElement : public PlanarLayoutElement,
                                                   public FlexNodeOwner {
 public:
  // Scaling option "stretch".
  FlexContainerLayoutElement();

  void accept(LayoutElementVisitor& visitor) override;
  // Rebuilds the flex node tree when the structure changed, lays itself out as a planar element
  // and computes the flexbox over its frame.
  const math::Box2& layout(tree::Node& node, const math::Box2& available) override;
  void onChildChanged(tree::Node& node, glm::vec2 childContentSize) override;
  LayoutNode* getLayoutNode() override { return &layoutNode_; }
  void setMinSize(const Dimension& width, const Dimension& height) override;
  // The flex node tree is rebuilt at the next layout; for the builder when children change.
  void invalidateStructure() { structureDirty_ = true; }

 private:
  bool structureDirty_ = true;
  LayoutNode layoutNode_;
};

class FXENGINE_EXPORT FlexItemLayoutElement : public LayoutElement, public FlexNodeOwner {
 public:
  void accept(LayoutElementVisitor& visitor) override;
  // Takes the frame its flex node was given; `available` is not read.
  const math::Box2& layout(tree::Node& node, const math::Box2& available) override;
  // Forwards the content size through consecutive flex items until one already dirty.
  void onChildChanged(tree::Node& node, glm::vec2 childContentSize) override;
  LayoutNode* getLayoutNode() override { return &layoutNode_; }
  void setMinSize(const Dimension& width, const Dimension& height) override;

 private:
  // Minimums in points grow to the content size; percent ones pass unchanged.
  void applyMinimums();

  Dimension minWidth_, minHeight_;
  LayoutNode layoutNode_;
};

class FXENGINE_EXPORT LayoutElementVisitor {
 public:
  virtual ~LayoutElementVisitor();
  virtual void visitScreen(ScreenLayoutElement& element) = 0;
  virtual void visitPlanar(PlanarLayoutElement& element) = 0;
  virtual void visitFlexContainer(FlexContainerLayoutElement& element) = 0;
  virtual void visitFlexItem(FlexItemLayoutElement& element) = 0;
};

// The layout node of a flex element; null for screen and planar elements.
class FXENGINE_EXPORT FlexNodeFinder : public LayoutElementVisitor {
 public:
  void visitScreen(ScreenLayoutElement&) override { found = nullptr; }
  void visitPlanar(PlanarLayoutElement&) override { found = nullptr; }
  void visitFlexContainer(FlexContainerLayoutElement& element) override {
    found = element.getLayoutNode();
  }
  void visitFlexItem(FlexItemLayoutElement& element) override { found = element.getLayoutNode(); }

  LayoutNode* found = nullptr;
};

}  // namespace plimo::scene
