/*
 * Implements the C interface over the node record: creating and linking nodes, storing styles,
 * starting a layout and reading the frames back. Setters only store values; frames change when a
 * layout is calculated, so callers set styles and build the tree first, then calculate, then read.
 * Parent and child links are kept in step by routing each change of parent through one helper.
 * Nodes and configs are plain heap objects that the caller frees one by one.
 */
#include "plenk/Plenk.h"

#include <algorithm>

#include "Node.h"

namespace {

// NaN clears a length: it is stored as undefined, so the layout treats it as not set.
PLValue points(float v) { return {v, std::isnan(v) ? PLUnitUndefined : PLUnitPoint}; }
PLValue percent(float v) { return {v, std::isnan(v) ? PLUnitUndefined : PLUnitPercent}; }

// Removes both directions of the link, so the parent's list and the child's parent pointer never
// disagree. A node without a parent is left as it is.
void detach(PLNode* child) {
  if (!child->parent) return;
  auto& siblings = child->parent->children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
  child->parent = nullptr;
}

}  // namespace

extern "C" {

PLConfigRef PLConfigNew(void) { return new PLConfig(); }
// Nodes keep the bare pointer, so free a config only after the last layout of the nodes that use
// it.
void PLConfigFree(PLConfigRef config) { delete config; }
void PLConfigSetPointScaleFactor(PLConfigRef config, float pixelsInPoint) {
  // Zero, negative and NaN factors all become 0, which turns rounding off.
  if (config) config->pointScaleFactor = pixelsInPoint > 0 ? pixelsInPoint : 0;
}

PLNodeRef PLNodeNewWithConfig(PLConfigRef config) {
  auto* node = new PLNode();
  node->config = config;
  // The record's default margins hold the number 0; this makes unset margins read back as NaN,
  // like the other unset lengths.
  for (PLValue& margin : node->style.margin) margin = {NAN, PLUnitUndefined};
  return node;
}

void PLNodeFree(PLNodeRef node) {
  if (!node) return;
  detach(node);
  // The children survive as roots of their own trees, and clearing their parent pointers keeps
  // them from pointing at freed memory.
  for (PLNode* child : node->children) child->parent = nullptr;
  delete node;
}

void PLNodeInsertChild(PLNodeRef node, PLNodeRef child, uint32_t index) {
  if (!node || !child || node == child) return;
  detach(child);
  // The index counts after the child has left its old place: in a, b, c, inserting a at 2 gives b,
  // c, a.
  const size_t at = std::min<size_t>(index, node->children.size());
  node->children.insert(node->children.begin() + at, child);
  child->parent = node;
}

void PLNodeRemoveChild(PLNodeRef node, PLNodeRef child) {
  // A node that is not a direct child of this one stays where it is.
  if (node && child && child->parent == node) detach(child);
}

PLNodeRef PLNodeGetChild(PLNodeRef node, uint32_t index) {
  return node && index < node->children.size() ? node->children[index] : nullptr;
}
uint32_t PLNodeGetChildCount(PLNodeRef node) {
  return node ? static_cast<uint32_t>(node->children.size()) : 0;
}
PLNodeRef PLNodeGetParent(PLNodeRef node) { return node ? node->parent : nullptr; }

void PLNodeCalculateLayout(PLNodeRef node, float availableWidth, float availableHeight,
                           PLDirection) {
  // Any node can serve as the root; its own parent is not consulted.
  if (node) plenk::layoutTree(*node, availableWidth, availableHeight);
}
// Frame getters need a non-null node and return the last calculated layout, or 0 before the first
// one. Left and top are relative to the parent.
float PLNodeLayoutGetLeft(PLNodeRef node) { return node->frame.left; }
float PLNodeLayoutGetTop(PLNodeRef node) { return node->frame.top; }
float PLNodeLayoutGetWidth(PLNodeRef node) { return node->frame.width; }
float PLNodeLayoutGetHeight(PLNodeRef node) { return node->frame.height; }

void PLNodeStyleSetFlexDirection(PLNodeRef node, PLFlexDirection direction) {
  // C callers can pass any integer as an enumeration, so the range is checked; this relies on the
  // enumerators being contiguous.
  if (direction >= PLFlexDirectionColumn && direction <= PLFlexDirectionRowReverse) {
    node->style.flexDirection = direction;
  }
}
void PLNodeStyleSetJustifyContent(PLNodeRef node, PLJustify justify) {
  if (justify >= PLJustifyFlexStart && justify <= PLJustifySpaceAround) {
    node->style.justifyContent = justify;
  }
}
static bool validAlign(PLAlign align) {
  // One range serves all three alignment properties, so each accepts every enumerator, auto
  // included.
  return align >= PLAlignAuto && align <= PLAlignSpaceAround;
}
void PLNodeStyleSetAlignContent(PLNodeRef node, PLAlign align) {
  if (validAlign(align)) node->style.alignContent = align;
}
void PLNodeStyleSetAlignItems(PLNodeRef node, PLAlign align) {
  if (validAlign(align)) node->style.alignItems = align;
}
void PLNodeStyleSetAlignSelf(PLNodeRef node, PLAlign align) {
  if (validAlign(align)) node->style.alignSelf = align;
}
void PLNodeStyleSetFlexWrap(PLNodeRef node, PLWrap wrap) {
  if (wrap >= PLWrapNoWrap && wrap <= PLWrapWrapReverse) node->style.flexWrap = wrap;
}
// Grow, shrink and aspect ratio are stored unchecked, so they read back exactly as given; the
// layout sorts out NaN and negative values.
void PLNodeStyleSetFlexGrow(PLNodeRef node, float grow) { node->style.flexGrow = grow; }
void PLNodeStyleSetFlexShrink(PLNodeRef node, float shrink) { node->style.flexShrink = shrink; }
void PLNodeStyleSetAspectRatio(PLNodeRef node, float ratio) { node->style.aspectRatio = ratio; }
void PLNodeStyleSetFlexBasis(PLNodeRef node, float basis) { node->style.flexBasis = points(basis); }
void PLNodeStyleSetFlexBasisPercent(PLNodeRef node, float basis) {
  node->style.flexBasis = percent(basis);
}
// Auto makes the layout fall back to the node's own length or content along the main axis.
void PLNodeStyleSetFlexBasisAuto(PLNodeRef node) { node->style.flexBasis = {NAN, PLUnitAuto}; }
void PLNodeStyleSetWidth(PLNodeRef node, float width) { node->style.width = points(width); }
void PLNodeStyleSetWidthPercent(PLNodeRef node, float width) { node->style.width = percent(width); }
void PLNodeStyleSetWidthAuto(PLNodeRef node) { node->style.width = {NAN, PLUnitAuto}; }
void PLNodeStyleSetHeight(PLNodeRef node, float height) { node->style.height = points(height); }
void PLNodeStyleSetHeightPercent(PLNodeRef node, float height) {
  node->style.height = percent(height);
}
void PLNodeStyleSetHeightAuto(PLNodeRef node) { node->style.height = {NAN, PLUnitAuto}; }
void PLNodeStyleSetMinWidth(PLNodeRef node, float width) { node->style.minWidth = points(width); }
void PLNodeStyleSetMinWidthPercent(PLNodeRef node, float width) {
  node->style.minWidth = percent(width);
}
void PLNodeStyleSetMinHeight(PLNodeRef node, float height) {
  node->style.minHeight = points(height);
}
void PLNodeStyleSetMinHeightPercent(PLNodeRef node, float height) {
  node->style.minHeight = percent(height);
}
void PLNodeStyleSetMaxWidth(PLNodeRef node, float width) { node->style.maxWidth = points(width); }
void PLNodeStyleSetMaxWidthPercent(PLNodeRef node, float width) {
  node->style.maxWidth = percent(width);
}
void PLNodeStyleSetMaxHeight(PLNodeRef node, float height) {
  node->style.maxHeight = points(height);
}
void PLNodeStyleSetMaxHeightPercent(PLNodeRef node, float height) {
  node->style.maxHeight = percent(height);
}
void PLNodeStyleSetMargin(PLNodeRef node, PLEdge edge, float margin) {
  // The edge is an array index, so the check also prevents writes outside the margins. NaN clears
  // the edge, letting a less specific one apply again.
  if (edge >= PLEdgeLeft && edge <= PLEdgeAll) node->style.margin[edge] = points(margin);
}
void PLNodeStyleSetMarginPercent(PLNodeRef node, PLEdge edge, float margin) {
  if (edge >= PLEdgeLeft && edge <= PLEdgeAll) node->style.margin[edge] = percent(margin);
}

PLFlexDirection PLNodeStyleGetFlexDirection(PLNodeRef node) { return node->style.flexDirection; }
PLJustify PLNodeStyleGetJustifyContent(PLNodeRef node) { return node->style.justifyContent; }
PLAlign PLNodeStyleGetAlignContent(PLNodeRef node) { return node->style.alignContent; }
PLAlign PLNodeStyleGetAlignItems(PLNodeRef node) { return node->style.alignItems; }
PLAlign PLNodeStyleGetAlignSelf(PLNodeRef node) { return node->style.alignSelf; }
PLWrap PLNodeStyleGetFlexWrap(PLNodeRef node) { return node->style.flexWrap; }
float PLNodeStyleGetFlexGrow(PLNodeRef node) { return node->style.flexGrow; }
float PLNodeStyleGetFlexShrink(PLNodeRef node) { return node->style.flexShrink; }
float PLNodeStyleGetAspectRatio(PLNodeRef node) { return node->style.aspectRatio; }
// Lengths come back with their unit, so check the unit before using the number: 50 may be points
// or percent.
PLValue PLNodeStyleGetFlexBasis(PLNodeRef node) { return node->style.flexBasis; }
PLValue PLNodeStyleGetWidth(PLNodeRef node) { return node->style.width; }
PLValue PLNodeStyleGetHeight(PLNodeRef node) { return node->style.height; }
PLValue PLNodeStyleGetMinWidth(PLNodeRef node) { return node->style.minWidth; }
PLValue PLNodeStyleGetMinHeight(PLNodeRef node) { return node->style.minHeight; }
PLValue PLNodeStyleGetMaxWidth(PLNodeRef node) { return node->style.maxWidth; }
PLValue PLNodeStyleGetMaxHeight(PLNodeRef node) { return node->style.maxHeight; }
PLValue PLNodeStyleGetMargin(PLNodeRef node, PLEdge edge) {
  // An edge outside the enumeration reads as unset instead of indexing past the array.
  if (edge < PLEdgeLeft || edge > PLEdgeAll) return {NAN, PLUnitUndefined};
  return node->style.margin[edge];
}

}  // extern "C"
