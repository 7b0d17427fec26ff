/* The flexbox layout library: a tree of nodes, each with a flex style (direction, wrap, justify
 * and align values, basis, grow, shrink, sizes with minimum and maximum in points or percent,
 * aspect ratio, margins), laid out from the root into frames relative to each parent. Lengths
 * are in points; NaN means undefined. Nodes do not own their children. */
#pragma once

#include <stdint.h>

#include "plenk/PlenkExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PLConfig* PLConfigRef;
typedef struct PLNode* PLNodeRef;

typedef enum PLAlign {
  PLAlignAuto = 0,
  PLAlignFlexStart = 1,
  PLAlignCenter = 2,
  PLAlignFlexEnd = 3,
  PLAlignStretch = 4,
  PLAlignBaseline = 5,
  PLAlignSpaceBetween = 6,
  PLAlignSpaceAround = 7,
} PLAlign;

typedef enum PLJustify {
  PLJustifyFlexStart = 0,
  PLJustifyCenter = 1,
  PLJustifyFlexEnd = 2,
  PLJustifySpaceBetween = 3,
  PLJustifySpaceAround = 4,
} PLJustify;

typedef enum PLFlexDirection {
  PLFlexDirectionColumn = 0,
  PLFlexDirectionColumnReverse = 1,
  PLFlexDirectionRow = 2,
  PLFlexDirectionRowReverse = 3,
} PLFlexDirection;

typedef enum PLWrap {
  PLWrapNoWrap = 0,
  PLWrapWrap = 1,
  PLWrapWrapReverse = 2,
} PLWrap;

typedef enum PLEdge {
  PLEdgeLeft = 0,
  PLEdgeTop = 1,
  PLEdgeRight = 2,
  PLEdgeBottom = 3,
  PLEdgeStart = 4,
  PLEdgeEnd = 5,
  PLEdgeHorizontal = 6,
  PLEdgeVertical = 7,
  PLEdgeAll = 8,
} PLEdge;

typedef enum PLDirection {
  PLDirectionInherit = 0,
  PLDirectionLTR = 1,
  PLDirectionRTL = 2,
} PLDirection;

typedef enum PLUnit {
  PLUnitUndefined = 0,
  PLUnitPoint = 1,
  PLUnitPercent = 2,
  PLUnitAuto = 3,
} PLUnit;

typedef struct PLValue {
  float value;
  PLUnit unit;
} PLValue;

/* Configuration shared by nodes: a point scale factor above 0 rounds computed frames to a grid
 * of 1 / factor points; 0 rounds nothing. */
PLENK_EXPORT PLConfigRef PLConfigNew(void);
PLENK_EXPORT void PLConfigFree(PLConfigRef config);
PLENK_EXPORT void PLConfigSetPointScaleFactor(PLConfigRef config, float pixelsInPoint);

/* Nodes. Freeing a node detaches it from its parent and its children from it. */
PLENK_EXPORT PLNodeRef PLNodeNewWithConfig(PLConfigRef config);
PLENK_EXPORT void PLNodeFree(PLNodeRef node);
/* A child that has another parent leaves it first; an index past the end appends. */
PLENK_EXPORT void PLNodeInsertChild(PLNodeRef node, PLNodeRef child, uint32_t index);
PLENK_EXPORT void PLNodeRemoveChild(PLNodeRef node, PLNodeRef child);
/* Null past the end. */
PLENK_EXPORT PLNodeRef PLNodeGetChild(PLNodeRef node, uint32_t index);
PLENK_EXPORT uint32_t PLNodeGetChildCount(PLNodeRef node);
PLENK_EXPORT PLNodeRef PLNodeGetParent(PLNodeRef node);

/* Lays the tree under `node` out in the given space (NaN: unbounded). */
PLENK_EXPORT void PLNodeCalculateLayout(PLNodeRef node, float availableWidth, float availableHeight,
                                        PLDirection direction);
PLENK_EXPORT float PLNodeLayoutGetLeft(PLNodeRef node);
PLENK_EXPORT float PLNodeLayoutGetTop(PLNodeRef node);
PLENK_EXPORT float PLNodeLayoutGetWidth(PLNodeRef node);
PLENK_EXPORT float PLNodeLayoutGetHeight(PLNodeRef node);

/* Style. Enumeration setters ignore values outside their enumeration. */
PLENK_EXPORT void PLNodeStyleSetFlexDirection(PLNodeRef node, PLFlexDirection direction);
PLENK_EXPORT void PLNodeStyleSetJustifyContent(PLNodeRef node, PLJustify justify);
PLENK_EXPORT void PLNodeStyleSetAlignContent(PLNodeRef node, PLAlign align);
PLENK_EXPORT void PLNodeStyleSetAlignItems(PLNodeRef node, PLAlign align);
PLENK_EXPORT void PLNodeStyleSetAlignSelf(PLNodeRef node, PLAlign align);
PLENK_EXPORT void PLNodeStyleSetFlexWrap(PLNodeRef node, PLWrap wrap);
PLENK_EXPORT void PLNodeStyleSetFlexGrow(PLNodeRef node, float grow);
PLENK_EXPORT void PLNodeStyleSetFlexShrink(PLNodeRef node, float shrink);
PLENK_EXPORT void PLNodeStyleSetAspectRatio(PLNodeRef node, float ratio);
PLENK_EXPORT void PLNodeStyleSetFlexBasis(PLNodeRef node, float basis);
PLENK_EXPORT void PLNodeStyleSetFlexBasisPercent(PLNodeRef node, float basis);
PLENK_EXPORT void PLNodeStyleSetFlexBasisAuto(PLNodeRef node);
PLENK_EXPORT void PLNodeStyleSetWidth(PLNodeRef node, float width);
PLENK_EXPORT void PLNodeStyleSetWidthPercent(PLNodeRef node, float width);
PLENK_EXPORT void PLNodeStyleSetWidthAuto(PLNodeRef node);
PLENK_EXPORT void PLNodeStyleSetHeight(PLNodeRef node, float height);
PLENK_EXPORT void PLNodeStyleSetHeightPercent(PLNodeRef node, float height);
PLENK_EXPORT void PLNodeStyleSetHeightAuto(PLNodeRef node);
PLENK_EXPORT void PLNodeStyleSetMinWidth(PLNodeRef node, float width);
PLENK_EXPORT void PLNodeStyleSetMinWidthPercent(PLNodeRef node, float width);
PLENK_EXPORT void PLNodeStyleSetMinHeight(PLNodeRef node, float height);
PLENK_EXPORT void PLNodeStyleSetMinHeightPercent(PLNodeRef node, float height);
PLENK_EXPORT void PLNodeStyleSetMaxWidth(PLNodeRef node, float width);
PLENK_EXPORT void PLNodeStyleSetMaxWidthPercent(PLNodeRef node, float width);
PLENK_EXPORT void PLNodeStyleSetMaxHeight(PLNodeRef node, float height);
PLENK_EXPORT void PLNodeStyleSetMaxHeightPercent(PLNodeRef node, float height);
PLENK_EXPORT void PLNodeStyleSetMargin(PLNodeRef node, PLEdge edge, float margin);
PLENK_EXPORT void PLNodeStyleSetMarginPercent(PLNodeRef node, PLEdge edge, float margin);

/* Style read-back. */
PLENK_EXPORT PLFlexDirection PLNodeStyleGetFlexDirection(PLNodeRef node);
PLENK_EXPORT PLJustify PLNodeStyleGetJustifyContent(PLNodeRef node);
PLENK_EXPORT PLAlign PLNodeStyleGetAlignContent(PLNodeRef node);
PLENK_EXPORT PLAlign PLNodeStyleGetAlignItems(PLNodeRef node);
PLENK_EXPORT PLAlign PLNodeStyleGetAlignSelf(PLNodeRef node);
PLENK_EXPORT PLWrap PLNodeStyleGetFlexWrap(PLNodeRef node);
PLENK_EXPORT float PLNodeStyleGetFlexGrow(PLNodeRef node);
PLENK_EXPORT float PLNodeStyleGetFlexShrink(PLNodeRef node);
PLENK_EXPORT float PLNodeStyleGetAspectRatio(PLNodeRef node);
PLENK_EXPORT PLValue PLNodeStyleGetFlexBasis(PLNodeRef node);
PLENK_EXPORT PLValue PLNodeStyleGetWidth(PLNodeRef node);
PLENK_EXPORT PLValue PLNodeStyleGetHeight(PLNodeRef node);
PLENK_EXPORT PLValue PLNodeStyleGetMinWidth(PLNodeRef node);
PLENK_EXPORT PLValue PLNodeStyleGetMinHeight(PLNodeRef node);
PLENK_EXPORT PLValue PLNodeStyleGetMaxWidth(PLNodeRef node);
PLENK_EXPORT PLValue PLNodeStyleGetMaxHeight(PLNodeRef node);
PLENK_EXPORT PLValue PLNodeStyleGetMargin(PLNodeRef node, PLEdge edge);

#ifdef __cplusplus
}
#endif
