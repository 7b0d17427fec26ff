// Flexbox layout over PLNode trees: flex basis, line breaking, flexible lengths with minimum and
// maximum sizes, justification along the main axis and alignment across it, one container at
// a time from the root down. Nodes without children have no content size of their own.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Node.h"

namespace plenk {
namespace {

// Flexible lengths freeze at least one item per round; this bounds the rounds for safety.
constexpr int kMaxFlexRounds = 64;
// Line breaking tolerates rounding of summed sizes.
constexpr float kLineEpsilon = 0.0001f;

bool isRow(PLFlexDirection direction) {
  return direction == PLFlexDirectionRow || direction == PLFlexDirectionRowReverse;
}
bool isReverse(PLFlexDirection direction) {
  return direction == PLFlexDirectionRowReverse || direction == PLFlexDirectionColumnReverse;
}

// NaN for auto and undefined lengths and for a percent of an unknown reference.
float resolve(const PLValue& value, float reference) {
  switch (value.unit) {
    case PLUnitPoint:
      return value.value;
    case PLUnitPercent:
      // 50 percent of 200 gives 100.
      return std::isnan(reference) ? NAN : value.value * reference * 0.01f;
    default:
      return NAN;
  }
}

float orZero(float v) { return std::isnan(v) ? 0.0f : v; }

struct Margins {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// The most specific edge that is set wins: the edge, start or end, the axis, then all. Percent
// margins refer to the parent's width on both axes.
Margins marginsOf(const PLNode& node, float parentWidth) {
  const auto pick = [&](PLEdge edge, PLEdge logical, PLEdge axis) {
    for (PLEdge e : {edge, logical, axis, PLEdgeAll}) {
      const PLValue& v = node.style.margin[e];
      // The first edge that is set ends the search even when its percent cannot be resolved; it
      // then counts as 0 and does not fall back to a less specific edge.
      if (v.unit == PLUnitPoint || v.unit == PLUnitPercent) return orZero(resolve(v, parentWidth));
    }
    return 0.0f;
  };
  // With all set to 10 and left set to 4, the left margin is 4 and the other three are 10.
  return {pick(PLEdgeLeft, PLEdgeStart, PLEdgeHorizontal),
          pick(PLEdgeTop, PLEdgeTop, PLEdgeVertical),
          pick(PLEdgeRight, PLEdgeEnd, PLEdgeHorizontal),
          pick(PLEdgeBottom, PLEdgeBottom, PLEdgeVertical)};
}

float styleSize(const PLNode& node, bool row, float refWidth, float refHeight) {
  return row ? resolve(node.style.width, refWidth) : resolve(node.style.height, refHeight);
}

// Maximum first, then minimum, so a minimum above the maximum wins; never negative.
float clampAxis(const PLNode& node, bool row, float value, float refWidth, float refHeight) {
  const float reference = row ? refWidth : refHeight;
  const float maximum = resolve(row ? node.style.maxWidth : node.style.maxHeight, reference);
  const float minimum = resolve(row ? node.style.minWidth : node.style.minHeight, reference);
  // With a maximum of 30 and a minimum of 50, a value of 40 drops to 30 and then rises to 50.
  // Unset limits are NaN and are skipped.
  if (!std::isnan(maximum) && value > maximum) value = maximum;
  if (!std::isnan(minimum) && value < minimum) value = minimum;
  return std::isnan(value) ? 0.0f : std::max(0.0f, value);
}

// Width divided by height. Zero, negative, infinite and NaN ratios all come back as NaN, so
// callers need only one test for "no ratio".
float aspectRatio(const PLNode& node) {
  const float ratio = node.style.aspectRatio;
  return ratio > 0 && std::isfinite(ratio) ? ratio : NAN;
}

// The size a node takes on an axis when nothing stretches or flexes it: its own length, one
// from its aspect ratio and other length, or what its children need.
float intrinsicSize(const PLNode& node, bool row, float refWidth, float refHeight) {
  float size = styleSize(node, row, refWidth, refHeight);
  const float ratio = aspectRatio(node);
  if (std::isnan(size) && !std::isnan(ratio)) {
    const float other = styleSize(node, !row, refWidth, refHeight);
    // With a ratio of 2, a height of 50 gives a width of 100, and a width of 100 gives a height of
    // 50.
    if (!std::isnan(other)) size = row ? other * ratio : other / ratio;
  }
  if (std::isnan(size)) {
    size = 0;
    const bool alongChildren = isRow(node.style.flexDirection) == row;
    for (const PLNode* child : node.children) {
      // The parent's size is what is being worked out here, so there is no reference: percent
      // margins count as 0 and percent sizes below as unset.
      const Margins m = marginsOf(*child, NAN);
      const float outer =
          intrinsicSize(*child, row, NAN, NAN) + (row ? m.left + m.right : m.top + m.bottom);
      // Along the node's own direction the children add up as if on one line; across it the
      // largest one decides. Children of 30 and 50 need 80 along and 50 across.
      size = alongChildren ? size + outer : std::max(size, outer);
    }
  }
  return clampAxis(node, row, size, refWidth, refHeight);
}

// Working state for one child while its container is laid out; place() fills it in stages and
// copies the result into the child's frame at the end.
struct Item {
  PLNode* node;
  Margins margins;
  float mainMargin;   // both sides along the main axis
  float crossMargin;  // both sides across
  // Main size before flexing and before the minimum and maximum apply.
  float basis;
  // The basis after clamping; it decides line breaks and whether a line grows or shrinks.
  float hypothetical;
  // The main size in use: it starts as the hypothetical size and is final once the line's flexible
  // lengths are resolved.
  float target;
  bool frozen = false;
  float grow;
  float shrink;
  float cross = 0;
  // Set when the cross size came from neither a length nor an aspect ratio and the alignment is
  // stretch, so the line's final cross size replaces it later.
  bool stretched = false;
  float mainPosition = 0;
  float crossPosition = 0;
};

// One row or column of items. The pointers lead into the items vector in place(), which must not
// grow once lines exist.
struct Line {
  std::vector<Item*> items;
  float cross = 0;
  float offset = 0;
};

// Settles each item's target by sharing out the line's free space, freezing items that hit a limit
// and sharing the rest again.
void resolveFlexibleLengths(Line& line, float mainSize, bool row, float width, float height) {
  if (std::isnan(mainSize)) return;
  float used = 0;
  for (const Item* item : line.items) used += item->hypothetical + item->mainMargin;
  const bool growing = used < mainSize;
  for (Item* item : line.items) {
    const float factor = growing ? item->grow : item->shrink;
    item->target = item->hypothetical;
    // Items with no factor keep their hypothetical size, and so do items whose limit already works
    // against the direction: when growing, a basis of 80 capped to 50 stays at 50.
    item->frozen = factor == 0 || (growing && item->basis > item->hypothetical) ||
                   (!growing && item->basis < item->hypothetical);
  }
  for (int round = 0; round < kMaxFlexRounds; ++round) {
    float remaining = mainSize;
    float factors = 0;
    for (const Item* item : line.items) {
      // Frozen items take up their final size and the others their basis, so each round shares the
      // space anew from the basis and not from the previous round's targets.
      remaining -= (item->frozen ? item->target : item->basis) + item->mainMargin;
      // Shrinking is weighted by basis: bases of 200 and 300 with shrink 1 in a space of 300 are
      // 200 over, give up 80 and 120, and end at 120 and 180.
      if (!item->frozen) factors += growing ? item->grow : item->shrink * item->basis;
    }
    // Nothing left can flex; leaving here also keeps the share below from dividing by zero.
    if (factors == 0) break;
    float violation = 0;
    std::vector<float> violations(line.items.size(), 0.0f);
    for (size_t i = 0; i < line.items.size(); ++i) {
      Item* item = line.items[i];
      if (item->frozen) continue;
      const float share = growing ? item->grow : item->shrink * item->basis;
      const float unclamped = item->basis + remaining * share / factors;
      item->target = clampAxis(*item->node, row, unclamped, width, height);
      // Positive when a minimum raised the item, negative when a maximum cut it.
      violations[i] = item->target - unclamped;
      violation += violations[i];
    }
    bool anyUnfrozen = false;
    for (size_t i = 0; i < line.items.size(); ++i) {
      Item* item = line.items[i];
      if (item->frozen) continue;
      // Only items clamped in the direction of the total violation freeze. Three items with basis
      // 0 and grow 1 in 300 get 100 each; if the first has a maximum of 50, the total is -50, it
      // freezes, and the next round gives the others 125 each.
      if (violation == 0 || (violation > 0 && violations[i] > 0) ||
          (violation < 0 && violations[i] < 0)) {
        item->frozen = true;
      } else {
        anyUnfrozen = true;
      }
    }
    if (!anyUnfrozen) break;
  }
}

void place(PLNode& container);

void round(PLNode& node, float factor) {
  // Written as a negation so that a NaN factor also leaves the frame alone. A factor of 2 snaps
  // 10.3 to 10.5.
  if (!(factor > 0)) return;
  const auto snap = [factor](float v) { return std::round(v * factor) / factor; };
  node.frame = {snap(node.frame.left), snap(node.frame.top), snap(node.frame.width),
                snap(node.frame.height)};
}

// Lays out the children of a node whose frame size is settled, then their subtrees.
void place(PLNode& container) {
  const PLNode::Style& style = container.style;
  const float width = container.frame.width;
  const float height = container.frame.height;
  const bool row = isRow(style.flexDirection);
  const float mainSize = row ? width : height;
  const float crossSize = row ? height : width;

  std::vector<Item> items;
  // Line breaking takes pointers to the items only after this vector is complete, so they stay
  // valid.
  items.reserve(container.children.size());
  for (PLNode* child : container.children) {
    Item item{};
    item.node = child;
    item.margins = marginsOf(*child, width);
    const Margins& m = item.margins;
    item.mainMargin = row ? m.left + m.right : m.top + m.bottom;
    item.crossMargin = row ? m.top + m.bottom : m.left + m.right;
    float basis = resolve(child->style.flexBasis, mainSize);
    // An auto or unresolvable basis falls back to the child's own length, ratio or content.
    if (std::isnan(basis)) basis = intrinsicSize(*child, row, width, height);
    item.basis = basis;
    item.hypothetical = clampAxis(*child, row, basis, width, height);
    item.target = item.hypothetical;
    // An unset factor is NaN, which fails the comparison and becomes 0, as a negative one does.
    item.grow = child->style.flexGrow > 0 ? child->style.flexGrow : 0;
    item.shrink = child->style.flexShrink > 0 ? child->style.flexShrink : 0;
    items.push_back(item);
  }

  std::vector<Line> lines(1);
  float lineMain = 0;
  const bool wraps = style.flexWrap != PLWrapNoWrap && !std::isnan(mainSize);
  for (Item& item : items) {
    const float outer = item.hypothetical + item.mainMargin;
    // The first item of a line never wraps, so one wider than the container gets a line to itself.
    // Outer sizes of 60, 50 and 40 in 100 break into 60 and then 50 with 40.
    if (wraps && !lines.back().items.empty() && lineMain + outer > mainSize + kLineEpsilon) {
      lines.emplace_back();
      lineMain = 0;
    }
    lines.back().items.push_back(&item);
    lineMain += outer;
  }

  for (Line& line : lines) {
    // Main sizes come first because an aspect ratio derives the cross size from the target.
    resolveFlexibleLengths(line, mainSize, row, width, height);
    for (Item* item : line.items) {
      PLNode& child = *item->node;
      const PLAlign align =
          child.style.alignSelf == PLAlignAuto ? style.alignItems : child.style.alignSelf;
      float cross = styleSize(child, !row, width, height);
      const float ratio = aspectRatio(child);
      if (std::isnan(cross) && !std::isnan(ratio))
        cross = row ? item->target / ratio : item->target * ratio;
      if (std::isnan(cross)) {
        item->stretched = align == PLAlignStretch;
        // Stretched items still need a provisional size here, since it helps decide how thick
        // their line is.
        cross = intrinsicSize(child, !row, width, height);
      }
      item->cross = clampAxis(child, !row, cross, width, height);
      line.cross = std::max(line.cross, item->cross + item->crossMargin);
    }
  }

  // Lines across the container: a single line fills it; several share the free space.
  if (lines.size() == 1 && !std::isnan(crossSize)) {
    lines[0].cross = crossSize;
  } else {
    float used = 0;
    for (const Line& line : lines) used += line.cross;
    // Negative when the lines overflow; center and flex-end then move them before the container's
    // start, while the stretch and space cases do nothing.
    const float free = std::isnan(crossSize) ? 0.0f : crossSize - used;
    float lead = 0;
    float between = 0;
    const float count = static_cast<float>(lines.size());
    switch (style.alignContent) {
      case PLAlignCenter:
        lead = free / 2;
        break;
      case PLAlignFlexEnd:
        lead = free;
        break;
      case PLAlignStretch:
        if (free > 0) {
          for (Line& line : lines) line.cross += free / count;
        }
        break;
      case PLAlignSpaceBetween:
        if (free > 0 && lines.size() > 1) between = free / (count - 1);
        break;
      case PLAlignSpaceAround:
        if (free > 0) {
          // With 40 free and two lines, the gap is 20 and the lead 10, so each line has 10 on both
          // sides.
          between = free / count;
          lead = between / 2;
        }
        break;
      default:
        break;
    }
    float position = lead;
    for (Line& line : lines) {
      line.offset = position;
      position += line.cross + between;
    }
  }

  for (Line& line : lines) {
    float used = 0;
    // Summed again from the targets, since flexing may have used up the free space or left some of
    // it.
    for (const Item* item : line.items) used += item->target + item->mainMargin;
    const float free = std::isnan(mainSize) ? 0.0f : mainSize - used;
    const float count = static_cast<float>(line.items.size());
    float lead = 0;
    float between = 0;
    switch (style.justifyContent) {
      case PLJustifyCenter:
        lead = free / 2;
        break;
      case PLJustifyFlexEnd:
        lead = free;
        break;
      case PLJustifySpaceBetween:
        // Three items with 40 free get gaps of 20; a single item stays at the start, which also
        // avoids dividing by zero.
        if (free > 0 && line.items.size() > 1) between = free / (count - 1);
        break;
      case PLJustifySpaceAround:
        if (free > 0) {
          between = free / count;
          lead = between / 2;
        } else {
          lead = free / 2;
        }
        break;
      default:
        break;
    }
    const bool reverse = isReverse(style.flexDirection);
    float position = lead;
    for (Item* item : line.items) {
      const Margins& m = item->margins;
      const float startMargin = row ? (reverse ? m.right : m.left) : (reverse ? m.bottom : m.top);
      const float offset = position + startMargin;
      // Reverse directions mirror the offset from the far end: in 100, an item of 30 at offset 10
      // lands at 60.
      item->mainPosition = reverse ? mainSize - offset - item->target : offset;
      position += item->target + item->mainMargin + between;

      PLNode& child = *item->node;
      const PLAlign align =
          child.style.alignSelf == PLAlignAuto ? style.alignItems : child.style.alignSelf;
      if (item->stretched) {
        // This has to wait until align-content has settled the line's cross size. The item's own
        // limits still apply, so a maximum can leave space for the shift below.
        item->cross = clampAxis(child, !row, line.cross - item->crossMargin, width, height);
      }
      const float crossStart = row ? m.top : m.left;
      const float space = line.cross - item->cross - item->crossMargin;
      float shift = 0;
      // Alignments other than flex-end and center leave the shift at 0, at the line's start.
      if (align == PLAlignFlexEnd) shift = space;
      if (align == PLAlignCenter) shift = space / 2;
      item->crossPosition = line.offset + crossStart + shift;
      // Wrap-reverse mirrors the finished cross positions, which flips the order of the lines and
      // the alignment inside them.
      if (style.flexWrap == PLWrapWrapReverse && !std::isnan(crossSize)) {
        item->crossPosition = crossSize - item->crossPosition - item->cross;
      }
    }
  }

  const float factor = container.config ? container.config->pointScaleFactor : 0.0f;
  for (Item& item : items) {
    PLNode& child = *item.node;
    if (row) {
      child.frame = {item.mainPosition, item.crossPosition, item.target, item.cross};
    } else {
      child.frame = {item.crossPosition, item.mainPosition, item.cross, item.target};
    }
    // Rounding comes before the recursion, because place() reads the child's frame as the settled
    // size for the grandchildren.
    round(child, factor);
    place(child);
  }
}

}  // namespace

// Settles the root's own frame, then hands over to place() for everything below. A missing length
// fills the available space less the margins, or fits the content when that space is NaN; a width
// of 300 with side margins of 10 gives 280.
void layoutTree(PLNode& root, float availableWidth, float availableHeight) {
  const Margins m = marginsOf(root, availableWidth);
  float width = styleSize(root, true, availableWidth, availableHeight);
  float height = styleSize(root, false, availableWidth, availableHeight);
  if (std::isnan(width)) {
    width = std::isnan(availableWidth) ? intrinsicSize(root, true, NAN, NAN)
                                       : availableWidth - m.left - m.right;
  }
  if (std::isnan(height)) {
    height = std::isnan(availableHeight) ? intrinsicSize(root, false, NAN, NAN)
                                         : availableHeight - m.top - m.bottom;
  }
  root.frame = {m.left, m.top, clampAxis(root, true, width, availableWidth, availableHeight),
                clampAxis(root, false, height, availableWidth, availableHeight)};
  round(root, root.config ? root.config->pointScaleFactor : 0.0f);
  place(root);
}

}  // namespace plenk
