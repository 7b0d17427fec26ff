// The node record behind the C handles: style, children, parent and the computed frame.
#pragma once

#include <cmath>
#include <vector>

#include "plenk/Plenk.h"

struct PLConfig {
  // The default rounds frames to whole points.
  float pointScaleFactor = 1.0f;
};

struct PLNode {
  struct Style {
    PLFlexDirection flexDirection = PLFlexDirectionColumn;
    PLJustify justifyContent = PLJustifyFlexStart;
    PLAlign alignContent = PLAlignFlexStart;
    PLAlign alignItems = PLAlignStretch;
    PLAlign alignSelf = PLAlignAuto;
    PLWrap flexWrap = PLWrapNoWrap;
    // NaN marks an unset factor or ratio; layout treats an unset grow or shrink as 0.
    float flexGrow = NAN;
    float flexShrink = NAN;
    float aspectRatio = NAN;
    PLValue flexBasis{NAN, PLUnitAuto};
    PLValue width{NAN, PLUnitAuto};
    PLValue height{NAN, PLUnitAuto};
    PLValue minWidth{NAN, PLUnitUndefined};
    PLValue minHeight{NAN, PLUnitUndefined};
    PLValue maxWidth{NAN, PLUnitUndefined};
    PLValue maxHeight{NAN, PLUnitUndefined};
    // Indexed by PLEdge, whose values run from 0 to 8; a new edge needs a larger array.
    PLValue margin[9] = {};
  };
  struct Frame {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
  };

  // Not owned, and read during layout, so the config must outlive the last layout of its nodes.
  PLConfigRef config = nullptr;
  PLNode* parent = nullptr;
  // Not owned. Insertion detaches a child first, so a node sits in one list at a time.
  std::vector<PLNode*> children;
  Style style;
  Frame frame;
};

namespace plenk {

// Lays out `root` and everything below it.
void layoutTree(PLNode& root, float availableWidth, float availableHeight);

}  // namespace plenk
