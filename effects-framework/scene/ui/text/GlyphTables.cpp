/*
 * Assigns glyphs to the cells of a fixed grid and recycles the cells. Fresh cells are handed out
 * in order until the grid is full; after that a new glyph takes the cell at the back of the
 * released list. reserveRegion leaves the region unreferenced on that list, so a caller that wants
 * to keep it must call incrementRefCount next.
 */
#include "effects-framework/scene/ui/text/GlyphTables.h"

#include "effects-framework/common/SoftAssert.h"

namespace plimo::scene::text::detail {
namespace {

// Has static storage because getTextureRect returns a reference to it.
const glm::vec4 kNoRect{0.0f};

}  // namespace

// Integer division drops a partial cell: 512 / 48 gives 10 rows and 10 columns, so 100 cells.
GlyphTables::GlyphTables(int width, int height, int cellSize)
    : width(width),
      height(height),
      cellSize(cellSize),
      rows(height / cellSize),
      columns(width / cellSize),
      cellCount(rows * columns) {}

GlyphTables::Region* GlyphTables::find(const Glyph& glyph) {
  auto found = regions_.find(glyph);
  return found == regions_.end() ? nullptr : &found->second;
}

const glm::vec4& GlyphTables::getTextureRect(const Glyph& glyph) const {
  auto found = regions_.find(glyph);
  return found == regions_.end() ? kNoRect : found->second.textureRect;
}

int GlyphTables::availableRegionCount() const {
  // With 100 cells, 60 regions and 5 of them released, 40 + 5 = 45 are available.
  return cellCount - static_cast<int>(regions_.size()) + static_cast<int>(released_.size());
}

GlyphTables::Region* GlyphTables::reserveRegion(const Glyph& glyph) {
  if (Region* existing = find(glyph)) return existing;
  Region region;
  region.glyph = glyph;
  if (static_cast<int>(regions_.size()) < cellCount) {
    // Regions are erased only when another takes their cell, so the map's size is the index of the
    // next fresh cell. With 10 columns of 48 pixels, n = 23 gives x = 144 and y = 96.
    const auto n = static_cast<unsigned>(regions_.size());
    region.x = cellSize * static_cast<int32_t>(n % static_cast<unsigned>(columns));
    region.y = cellSize * static_cast<int32_t>(n / static_cast<unsigned>(columns));
  } else {
    if (released_.empty()) {
      PLIMO_SOFT_ASSERT(!released_.empty());
      return nullptr;
    }
    // The region released longest ago changes hands, cell and texture rectangle included.
    const Glyph oldest = released_.back();
    // The glyph was copied first because this destroys the list's own entry.
    released_.pop_back();
    auto taken = regions_.find(oldest);
    region.x = taken->second.x;
    region.y = taken->second.y;
    region.textureRect = taken->second.textureRect;
    regions_.erase(taken);
  }
  released_.push_front(glyph);
  region.freeListPosition = released_.begin();
  // Pointers to the map's elements survive rehashing, so the result stays valid until the region
  // changes hands.
  return &regions_.insert_or_assign(glyph, std::move(region)).first->second;
}

bool GlyphTables::incrementRefCount(const Glyph& glyph) {
  Region* region = find(glyph);
  if (!region) return false;
  if (++region->refCount == 1 && region->freeListPosition != released_.end()) {
    released_.erase(region->freeListPosition);
    region->freeListPosition = released_.end();
  }
  return true;
}

bool GlyphTables::decrementRefCount(const Glyph& glyph) {
  Region* region = find(glyph);
  if (!region) return false;
  if (region->refCount <= 0) {
    // A release without a reference: counting below zero would take the region off the list.
    PLIMO_SOFT_ASSERT(region->refCount > 0);
    return true;
  }
  if (--region->refCount == 0) {
    // A released region keeps its cell and rectangle, so it can be referenced again without
    // rasterising until it reaches the back and is taken.
    released_.push_front(region->glyph);
    region->freeListPosition = released_.begin();
  }
  return true;
}

}  // namespace plimo::scene::text::detail
