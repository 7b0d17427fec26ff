// Internal to the glyph atlas: the region tables (cells, reference counts, the list of released
// regions) that the atlas owns and its tokens and references reach weakly. Rendering thread only.
#pragma once

#include <list>
#include <unordered_map>

#include <glm/glm.hpp>

#include "effects-framework/scene/ui/text/Glyph.h"

namespace plimo::scene::text::detail {

class GlyphTables {
 public:
  struct Region {
    int32_t x = 0;
    int32_t y = 0;
    int32_t refCount = 0;
    glm::vec4 textureRect{0.0f};
    Glyph glyph;
    // Its entry in the released list while refCount is 0; the list's end otherwise.
    std::list<Glyph>::iterator freeListPosition;
  };

  GlyphTables(int width, int height, int cellSize);

  bool hasRegion(const Glyph& glyph) const { return regions_.count(glyph) != 0; }
  Region* find(const Glyph& glyph);
  const glm::vec4& getTextureRect(const Glyph& glyph) const;
  int availableRegionCount() const;
  // Null (reported) when the grid is full and nothing is released.
  Region* reserveRegion(const Glyph& glyph);
  bool incrementRefCount(const Glyph& glyph);
  bool decrementRefCount(const Glyph& glyph);
  std::list<Glyph>::iterator releasedEnd() { return released_.end(); }

  const int width;
  const int height;
  const int cellSize;
  const int rows;
  const int columns;
  const int cellCount;

 private:
  std::unordered_map<Glyph, Region, GlyphHash> regions_;
  // Front: released most recently; back: longest ago.
  std::list<Glyph> released_;
};

}  // namespace plimo::scene::text::detail
