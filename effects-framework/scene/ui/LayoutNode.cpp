/*
 * Keeps one Plenk node and turns the document's style values into calls on it. The style setters
 * write to the node at once and return the object, so calls can be chained; optional lengths go
 * through setLength or setLimit, and enumeration numbers through the tables and lookup.
 * appendChild and removeAllChildren only link nodes, as each LayoutNode frees its own. The frame
 * getters read what calculateLayout left in the node, so styles and children have to be in place
 * before it runs.
 */
#include "effects-framework/scene/ui/LayoutNode.h"

#include <cfloat>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace plimo::scene {
namespace {

// The comparison with it is inclusive: edge 8 is accepted and 9 throws.
constexpr uint32_t kLastEdge = 8;
// The document's number is the index, so the order of the entries is the mapping: 3 gives
// PLAlignCenter. Moving an entry changes what existing documents mean.
constexpr PLAlign kAlignTable[] = {PLAlignAuto,         PLAlignFlexStart,  PLAlignFlexEnd,
                                   PLAlignCenter,       PLAlignBaseline,   PLAlignStretch,
                                   PLAlignSpaceBetween, PLAlignSpaceAround};
constexpr PLJustify kJustifyTable[] = {PLJustifyFlexStart, PLJustifyFlexEnd, PLJustifyCenter,
                                       PLJustifySpaceBetween, PLJustifySpaceAround};
constexpr PLFlexDirection kDirectionTable[] = {PLFlexDirectionRow, PLFlexDirectionRowReverse,
                                               PLFlexDirectionColumn, PLFlexDirectionColumnReverse};
constexpr PLWrap kWrapTable[] = {PLWrapWrap, PLWrapNoWrap};

// The bound N is deduced from the table, so a longer table accepts more values by itself. With the
// two entries of kWrapTable, 1 is found and 2 throws; a negative number converted to uint32_t
// becomes very large and throws too.
template <typename T, size_t N>
T lookup(const T (&table)[N], uint32_t value) {
  if (value >= N) throw std::runtime_error("unhandled value");
  return table[value];
}

// Created on the first call, under call_once, and never freed, so that nodes destroyed late in the
// process still have their configuration.
PLConfigRef sharedConfig() {
  static std::once_flag once;
  static PLConfigRef config = nullptr;
  std::call_once(once, [] { config = PLConfigNew(); });
  return config;
}

using Setter = void (*)(PLNodeRef, float);
using AbsentSetter = void (*)(PLNodeRef);

// Auto is not a length, so the absent case needs a function of its own. A unit other than percent
// is passed on as points.
void setLength(PLNodeRef node, const std::optional<Dimension>& length, AbsentSetter absent,
               Setter percent, Setter points) {
  if (!length) {
    absent(node);
  } else if (length->unit == Dimension::kPercent) {
    percent(node, length->value);
  } else {
    points(node, length->value);
  }
}

// An absent limit is written as a number of points, which also undoes an earlier one: after a
// maximum of 200, an absent maximum stores FLT_MAX.
void setLimit(PLNodeRef node, const std::optional<Dimension>& length, float absent, Setter percent,
              Setter points) {
  if (!length) {
    points(node, absent);
  } else if (length->unit == Dimension::kPercent) {
    percent(node, length->value);
  } else {
    points(node, length->value);
  }
}

}  // namespace

LayoutNode::LayoutNode() : free_(PLNodeFree), node_(nullptr) {
  PLConfigRef config = sharedConfig();
  // This writes to the configuration all nodes share, not to this node alone; each construction
  // stores the same 0.
  PLConfigSetPointScaleFactor(config, 0);
  node_ = PLNodeNewWithConfig(config);
}

LayoutNode::~LayoutNode() {
  if (node_) free_(node_);
}

void LayoutNode::removeAllChildren() {
  // Going from the end keeps the remaining indices valid: three children go as 2, 1, 0. The
  // unsigned counter stops at 0 before i - 1 could wrap.
  for (uint32_t i = PLNodeGetChildCount(node_); i > 0; --i) {
    PLNodeRemoveChild(node_, PLNodeGetChild(node_, i - 1));
  }
}

void LayoutNode::appendChild(LayoutNode& child) {
  // The child count is the index just past the last child, so children keep the order of the
  // calls.
  PLNodeInsertChild(node_, child.node_, PLNodeGetChildCount(node_));
}

void LayoutNode::calculateLayout(float width, float height, int32_t direction) {
  PLNodeCalculateLayout(node_, width, height, static_cast<PLDirection>(direction));
}

float LayoutNode::getLeft() const { return PLNodeLayoutGetLeft(node_); }
float LayoutNode::getTop() const { return PLNodeLayoutGetTop(node_); }
float LayoutNode::getWidth() const { return PLNodeLayoutGetWidth(node_); }
float LayoutNode::getHeight() const { return PLNodeLayoutGetHeight(node_); }

LayoutNode& LayoutNode::setWidth(const std::optional<Dimension>& width) {
  setLength(node_, width, PLNodeStyleSetWidthAuto, PLNodeStyleSetWidthPercent, PLNodeStyleSetWidth);
  return *this;
}

LayoutNode& LayoutNode::setHeight(const std::optional<Dimension>& height) {
  setLength(node_, height, PLNodeStyleSetHeightAuto, PLNodeStyleSetHeightPercent,
            PLNodeStyleSetHeight);
  return *this;
}

LayoutNode& LayoutNode::setFlexBasis(const std::optional<Dimension>& basis) {
  setLength(node_, basis, PLNodeStyleSetFlexBasisAuto, PLNodeStyleSetFlexBasisPercent,
            PLNodeStyleSetFlexBasis);
  return *this;
}

LayoutNode& LayoutNode::setMinWidth(const std::optional<Dimension>& width) {
  setLimit(node_, width, 0.0f, PLNodeStyleSetMinWidthPercent, PLNodeStyleSetMinWidth);
  return *this;
}

LayoutNode& LayoutNode::setMinHeight(const std::optional<Dimension>& height) {
  setLimit(node_, height, 0.0f, PLNodeStyleSetMinHeightPercent, PLNodeStyleSetMinHeight);
  return *this;
}

LayoutNode& LayoutNode::setMaxWidth(const std::optional<Dimension>& width) {
  setLimit(node_, width, FLT_MAX, PLNodeStyleSetMaxWidthPercent, PLNodeStyleSetMaxWidth);
  return *this;
}

LayoutNode& LayoutNode::setMaxHeight(const std::optional<Dimension>& height) {
  setLimit(node_, height, FLT_MAX, PLNodeStyleSetMaxHeightPercent, PLNodeStyleSetMaxHeight);
  return *this;
}

LayoutNode& LayoutNode::setFlexGrow(const std::optional<float>& grow) {
  // Only an absent value becomes NaN; an explicit 0 is stored as 0.
  PLNodeStyleSetFlexGrow(node_, grow.value_or(NAN));
  return *this;
}

LayoutNode& LayoutNode::setFlexShrink(const std::optional<float>& shrink) {
  PLNodeStyleSetFlexShrink(node_, shrink.value_or(NAN));
  return *this;
}

LayoutNode& LayoutNode::setAspectRatio(const std::optional<float>& ratio) {
  PLNodeStyleSetAspectRatio(node_, ratio.value_or(NAN));
  return *this;
}

LayoutNode& LayoutNode::setMargin(const Dimension& margin, uint32_t edge) {
  // Checked before the cast and before either write, so a throw leaves the node's margins as they
  // were.
  if (edge > kLastEdge) throw std::runtime_error("unhandled value");
  const auto plEdge = static_cast<PLEdge>(edge);
  if (margin.unit == Dimension::kPercent) {
    PLNodeStyleSetMarginPercent(node_, plEdge, margin.value);
  } else {
    PLNodeStyleSetMargin(node_, plEdge, margin.value);
  }
  return *this;
}

LayoutNode& LayoutNode::setAlignSelf(uint32_t align) {
  // lookup runs while the arguments are evaluated, so a value outside the table throws before the
  // node is touched.
  PLNodeStyleSetAlignSelf(node_, lookup(kAlignTable, align));
  return *this;
}

LayoutNode& LayoutNode::setAlignItems(uint32_t align) {
  PLNodeStyleSetAlignItems(node_, lookup(kAlignTable, align));
  return *this;
}

LayoutNode& LayoutNode::setAlignContent(uint32_t align) {
  PLNodeStyleSetAlignContent(node_, lookup(kAlignTable, align));
  return *this;
}

LayoutNode& LayoutNode::setJustifyContent(uint32_t justify) {
  PLNodeStyleSetJustifyContent(node_, lookup(kJustifyTable, justify));
  return *this;
}

LayoutNode& LayoutNode::setFlexDirection(uint32_t direction) {
  PLNodeStyleSetFlexDirection(node_, lookup(kDirectionTable, direction));
  return *this;
}

LayoutNode& LayoutNode::setFlexWrap(uint32_t wrap) {
  PLNodeStyleSetFlexWrap(node_, lookup(kWrapTable, wrap));
  return *this;
}

}  // namespace plimo::scene
