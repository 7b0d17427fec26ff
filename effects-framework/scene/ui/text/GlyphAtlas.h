// The glyph atlas: distance fields of the glyphs that text on screen needs, in one 512 × 512 RGBA
// texture cut into 48 × 48 cells. Regions are reference-counted through tokens; when the grid is
// full the region released longest ago goes to the next new glyph. Text shapes request glyphs
// and get a future of a GlyphAtlasRef; missing glyphs are rasterised on an executor and collected
// once per frame by update, which adds them, answers complete requests and uploads the texture.
#pragma once

#include <functional>
#include <future>
#include <list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/glm.hpp>
#include <msdfgen/Bitmap.h>
#include <msdfgen/Shape.h>
#include <wemble/Executor.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/texture/BufferedImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "effects-framework/scene/ui/text/GlyphAtlasRef.h"
#include "effects-framework/scene/ui/text/GlyphRegion.h"

namespace plimo::scene::text {

namespace detail {
class GlyphTables;
}  // namespace detail

// Every operation runs on the rendering thread (the one owning the GL context), tokens and
// references released there too. Tokens, references and running tasks may outlive the atlas:
// they then do nothing.
class FXENGINE_EXPORT GlyphAtlas : public renderer::BufferedImageTextureStorage {
 public:
  // Called on executor threads, several at once; gets the glyph without its font.
  using Rasterizer = std::function<detail::GlyphRegion(const Glyph&, msdfgen::Shape)>;

  class FXENGINE_EXPORT Listener {
   public:
    virtual void onGlyphAdded(const Glyph& glyph) = 0;
    virtual ~Listener();
  };
  // Clearing `listener` (or dropping the connection) disconnects it.
  struct ListenerConnection {
    std::shared_ptr<Listener> listener;
  };

  static constexpr int kSize = 512;
  static constexpr int kCellSize = 48;

  // A null executor is reported (and at each glyph that would need a task, none is started).
  GlyphAtlas(renderer::RenderContext& context, plimo::shared_ref<wemble::Executor> executor,
             Rasterizer rasterizer);
  // With rasterizeGlyph.
  GlyphAtlas(renderer::RenderContext& context, const plimo::shared_ref<wemble::Executor>& executor);
  ~GlyphAtlas() override;

  // Ready at once when every glyph is present (or blank, or cannot be placed now); otherwise
  // ready after the update that collects the last missing glyph.
  std::future<plimo::shared_ref<GlyphAtlasRef>> requestGlyphs(const std::vector<Glyph>& glyphs);
  // Once per frame: collects finished glyphs, answers complete requests (oldest first), uploads
  // the texture when it answered one. Never waits.
  void update();

  // Gives the glyph a region (taking over the oldest released one when full), copies the field
  // into it and returns a single-glyph token; null when no region is available (reported).
  std::shared_ptr<void> add(const Glyph& glyph, const msdfgen::Bitmap<msdfgen::FloatRGB>& bitmap,
                            const glm::vec4& rect);
  bool incrementRefCount(const Glyph& glyph);
  bool decrementRefCount(const Glyph& glyph);
  bool hasRegion(const Glyph& glyph) const;
  // All zero without a region.
  const glm::vec4& getTextureRect(const Glyph& glyph) const;
  // Cells not yet handed out plus released regions.
  int availableRegionCount() const;
  int getCellSize() const { return kCellSize; }
  // Counts one reference on each listed glyph that has a region (duplicates twice) and returns
  // the token that releases them.
  std::shared_ptr<void> acquireGlyphs(const std::vector<Glyph>& glyphs);
  const std::shared_ptr<renderer::Texture>& getTexture() const { return texture_; }

  std::shared_ptr<ListenerConnection> addListener(std::shared_ptr<Listener> listener);

 private:
  struct GlyphRequest {
    std::vector<Glyph> glyphs;
    std::unordered_set<Glyph, GlyphHash> waiting;
    std::vector<std::shared_ptr<void>> tokens;
    std::promise<plimo::shared_ref<GlyphAtlasRef>> promise;
  };

  std::shared_ptr<void> tokenFor(const Glyph& glyph);
  // Copies a cellSize × cellSize field into the cell at `cell`; any other size copies nothing.
  void blitRegion(glm::ivec2 cell, const msdfgen::Bitmap<msdfgen::FloatRGB>& bitmap);
  void rasterizeGlyphs(const std::vector<Glyph>& glyphs);
  std::unordered_map<Glyph, std::shared_ptr<void>, GlyphHash> collectRasterizedGlyphs();
  plimo::shared_ref<GlyphAtlasRef> makeRef(const std::vector<Glyph>& glyphs);

  std::shared_ptr<detail::GlyphTables> tables_;
  std::list<std::shared_ptr<ListenerConnection>> listeners_;
  std::shared_ptr<const Rasterizer> rasterizer_;
  std::unordered_set<Glyph, GlyphHash> emptyGlyphs_;
  std::shared_ptr<renderer::Texture> texture_;
  plimo::shared_ref<wemble::Executor> executor_;
  std::vector<GlyphRequest> requests_;
  std::unordered_map<Glyph, std::future<detail::GlyphRegion>, GlyphHash> pending_;
};

}  // namespace plimo::scene::text
