// The engine's owner of one flexbox layout node: structure, the computed frame and the flex
// style setters, with the fixed tables from the document's flex enumerations to the layout
// library's values. Every node shares one process-wide library configuration.
#pragma once

#include <cstdint>
#include <optional>

#include <plenk/Plenk.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/ui/Dimension.h"

namespace plimo::scene {

// Owned by value by its flex element; neither copied nor shared. Enumeration values outside
// their table and edges above 8 throw std::runtime_error "unhandled value" and set nothing.
class FXENGINE_EXPORT LayoutNode {
 public:
  LayoutNode();
  ~LayoutNode();
  LayoutNode(const LayoutNode&) = delete;
  LayoutNode& operator=(const LayoutNode&) = delete;

  // Detaches the children, last first; they are not released.
  void removeAllChildren();
  void appendChild(LayoutNode& child);
  // Direction 1 is left to right.
  void calculateLayout(float width, float height, int32_t direction);
  float getLeft() const;
  float getTop() const;
  float getWidth() const;
  float getHeight() const;

  // Absent: auto for sizes and basis, 0 for minimums, the largest float for maximums.
  LayoutNode& setWidth(const std::optional<Dimension>& width);
  LayoutNode& setHeight(const std::optional<Dimension>& height);
  LayoutNode& setFlexBasis(const std::optional<Dimension>& basis);
  LayoutNode& setMinWidth(const std::optional<Dimension>& width);
  LayoutNode& setMinHeight(const std::optional<Dimension>& height);
  LayoutNode& setMaxWidth(const std::optional<Dimension>& width);
  LayoutNode& setMaxHeight(const std::optional<Dimension>& height);
  // Absent: undefined (NaN).
  LayoutNode& setFlexGrow(const std::optional<float>& grow);
  LayoutNode& setFlexShrink(const std::optional<float>& shrink);
  LayoutNode& setAspectRatio(const std::optional<float>& ratio);
  // `edge` in the library's order: 0 left, 1 top, 2 right, 3 bottom, 4 start, 5 end,
  // 6 horizontal, 7 vertical, 8 all.
  LayoutNode& setMargin(const Dimension& margin, uint32_t edge);
  // The document's values: align 0 auto … 7 spaceAround; justify 0 flexStart … 4 spaceAround;
  // direction 0 row, 1 rowReverse, 2 column, 3 columnReverse; wrap 0 wrap, 1 noWrap.
  LayoutNode& setAlignSelf(uint32_t align);
  LayoutNode& setAlignItems(uint32_t align);
  LayoutNode& setAlignContent(uint32_t align);
  LayoutNode& setJustifyContent(uint32_t justify);
  LayoutNode& setFlexDirection(uint32_t direction);
  LayoutNode& setFlexWrap(uint32_t wrap);

  PLNodeRef handle() const { return node_; }

 private:
  void (*free_)(PLNodeRef);
  PLNodeRef node_;
};

}  // namespace plimo::scene
