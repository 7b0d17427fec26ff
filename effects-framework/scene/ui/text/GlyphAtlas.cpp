/*
 * Turns requests for glyphs into references to cells of one texture. requestGlyphs starts tasks
 * for glyphs that still lack a distance field and parks the request; update later polls the tasks,
 * copies finished fields into the pixel buffer through add, and answers the requests that wait for
 * nothing more. A task shares only its promise and the rasteriser with the atlas, so the tables,
 * pending_ and requests_ carry no lock and rely on all calls staying on one thread.
 */
#include "effects-framework/scene/ui/text/GlyphAtlas.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <GLES2/gl2.h>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/scene/ui/text/GlyphTables.h"
#include "effects-framework/scene/ui/text/RasterizeGlyph.h"

namespace plimo::scene::text {
namespace {

constexpr float kByteScale = 256.0f;
constexpr uint8_t kOpaque = 255;

// Not a number and values at or below 0 give 0; 0.5 gives 128, 1.0 and above 255.
uint8_t toByte(float value) {
  // The negated comparison also catches NaN, whose conversion to an integer would be undefined.
  if (!(value > 0)) return 0;
  return static_cast<uint8_t>(std::min(value * kByteScale, 255.0f));
}

}  // namespace

GlyphAtlas::Listener::~Listener() = default;

GlyphAtlas::GlyphAtlas(renderer::RenderContext& context,
                       plimo::shared_ref<wemble::Executor> executor, Rasterizer rasterizer)
    : BufferedImageTextureStorage(context, kSize, kSize, false),
      tables_(std::make_shared<detail::GlyphTables>(kSize, kSize, kCellSize)),
      rasterizer_(std::make_shared<const Rasterizer>(std::move(rasterizer))),
      texture_(std::make_shared<renderer::Texture>(context)),
      executor_(std::move(executor)) {
  // Linear filtering interpolates the stored distances between texels, which keeps edges smooth
  // when a glyph is drawn at another size than its cell.
  texture_->setFilterMode(GL_LINEAR, GL_LINEAR);
}

GlyphAtlas::GlyphAtlas(renderer::RenderContext& context,
                       const plimo::shared_ref<wemble::Executor>& executor)
    : GlyphAtlas(context, executor, rasterizeGlyph) {}

GlyphAtlas::~GlyphAtlas() = default;

bool GlyphAtlas::incrementRefCount(const Glyph& glyph) { return tables_->incrementRefCount(glyph); }

bool GlyphAtlas::decrementRefCount(const Glyph& glyph) { return tables_->decrementRefCount(glyph); }

bool GlyphAtlas::hasRegion(const Glyph& glyph) const { return tables_->hasRegion(glyph); }

const glm::vec4& GlyphAtlas::getTextureRect(const Glyph& glyph) const {
  return tables_->getTextureRect(glyph);
}

int GlyphAtlas::availableRegionCount() const { return tables_->availableRegionCount(); }

// A shared_ptr runs its deleter even when the stored pointer is null, so the token is nothing but
// a release action. Its get() is null while it holds a reference; do not test the pointer to see
// whether it is live.
std::shared_ptr<void> GlyphAtlas::tokenFor(const Glyph& glyph) {
  std::weak_ptr<detail::GlyphTables> tables = tables_;
  return std::shared_ptr<void>(nullptr, [tables, glyph](void*) {
    if (auto live = tables.lock()) live->decrementRefCount(glyph);
  });
}

std::shared_ptr<void> GlyphAtlas::add(const Glyph& glyph,
                                      const msdfgen::Bitmap<msdfgen::FloatRGB>& bitmap,
                                      const glm::vec4& rect) {
  detail::GlyphTables::Region* region = tables_->find(glyph);
  if (region) {
    blitRegion({region->x, region->y}, bitmap);
  } else {
    if (availableRegionCount() < 1) {
      PLIMO_SOFT_ASSERT(availableRegionCount() >= 1);
      return nullptr;
    }
    region = tables_->reserveRegion(glyph);
    if (!region) return nullptr;
    blitRegion({region->x, region->y}, bitmap);
    const float x = static_cast<float>(region->x);
    const float y = static_cast<float>(region->y);
    const float inverseWidth = 1.0f / static_cast<float>(kSize);
    const float inverseHeight = 1.0f / static_cast<float>(kSize);
    // The rectangle is given in cell pixels, so the cell's origin is added before scaling to 0..1.
    // In the cell at x = 48, a left edge of 1 becomes 49 / 512, about 0.0957.
    region->textureRect = {(x + rect[0]) * inverseWidth, (y + rect[1]) * inverseHeight,
                           (x + rect[2]) * inverseWidth, (y + rect[3]) * inverseHeight};
  }
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    // The local copy keeps the listener alive if it clears its own connection during the callback.
    // Cleared connections are removed here, at the next add, and not when they are cleared.
    const std::shared_ptr<Listener> listener = (*it)->listener;
    if (!listener) {
      it = listeners_.erase(it);
      continue;
    }
    listener->onGlyphAdded(glyph);
    ++it;
  }
  // A newly reserved region has no references and still sits in the released list; this count
  // takes it off, so that the next glyph cannot take over the cell. The token returned below gives
  // the count back.
  tables_->incrementRefCount(glyph);
  return tokenFor(glyph);
}

void GlyphAtlas::blitRegion(glm::ivec2 cell, const msdfgen::Bitmap<msdfgen::FloatRGB>& bitmap) {
  if (bitmap.width() != kCellSize || bitmap.height() != kCellSize) {
    PLIMO_SOFT_ASSERT(bitmap.width() == kCellSize && bitmap.height() == kCellSize);
    return;
  }
  if (cell.x < 0 || cell.y < 0 || cell.x + kCellSize > kSize || cell.y + kCellSize > kSize) return;
  std::vector<uint8_t>& pixels = pixelBuffer();
  for (int r = 0; r < kCellSize; ++r) {
    // Four bytes per pixel, rows of kSize pixels: the cell at (48, 48) starts at byte (48 * 512 +
    // 48) * 4 = 98496. Rows are copied in bitmap order without a flip.
    uint8_t* row = pixels.data() + (static_cast<size_t>(cell.y + r) * kSize + cell.x) * 4;
    for (int c = 0; c < kCellSize; ++c) {
      const msdfgen::FloatRGB& value = bitmap(c, r);
      row[c * 4 + 0] = toByte(value.r);
      row[c * 4 + 1] = toByte(value.g);
      row[c * 4 + 2] = toByte(value.b);
      row[c * 4 + 3] = kOpaque;
    }
  }
}

std::shared_ptr<void> GlyphAtlas::acquireGlyphs(const std::vector<Glyph>& glyphs) {
  std::vector<Glyph> kept;
  for (const Glyph& glyph : glyphs) {
    // Only glyphs that were really counted are released later. A glyph without a region now may
    // get one before the token dies, and releasing it then would take away a reference held by
    // someone else.
    if (tables_->incrementRefCount(glyph)) kept.push_back(glyph);
  }
  std::weak_ptr<detail::GlyphTables> tables = tables_;
  return std::shared_ptr<void>(nullptr, [tables, kept = std::move(kept)](void*) {
    if (auto live = tables.lock()) {
      for (const Glyph& glyph : kept) live->decrementRefCount(glyph);
    }
  });
}

std::shared_ptr<GlyphAtlas::ListenerConnection> GlyphAtlas::addListener(
    std::shared_ptr<Listener> listener) {
  auto connection = std::make_shared<ListenerConnection>(ListenerConnection{std::move(listener)});
  listeners_.push_back(connection);
  return connection;
}

plimo::shared_ref<GlyphAtlasRef> GlyphAtlas::makeRef(const std::vector<Glyph>& glyphs) {
  return plimo::shared_ref<GlyphAtlasRef>(
      std::make_shared<GlyphAtlasRef>(tables_, kCellSize, texture_, acquireGlyphs(glyphs)));
}

std::future<plimo::shared_ref<GlyphAtlasRef>> GlyphAtlas::requestGlyphs(
    const std::vector<Glyph>& glyphs) {
  GlyphRequest request;
  // Taken before the request is moved into requests_; moving a promise keeps its shared state, so
  // the future stays connected.
  std::future<plimo::shared_ref<GlyphAtlasRef>> result = request.promise.get_future();
  std::vector<Glyph> missing;
  for (const Glyph& glyph : glyphs) {
    if (!hasRegion(glyph) && emptyGlyphs_.count(glyph) == 0) missing.push_back(glyph);
  }
  if (!missing.empty()) {
    rasterizeGlyphs(missing);
    for (const Glyph& glyph : missing) {
      // Waits only for glyphs that have a task, including one started by an earlier request. Blank
      // glyphs and those for which no task could start are not in pending_, so they cannot hold
      // the request up; without a region their texture rectangle is all zero.
      if (pending_.count(glyph)) request.waiting.insert(glyph);
    }
  }
  if (!request.waiting.empty()) {
    request.glyphs = glyphs;
    requests_.push_back(std::move(request));
  } else {
    request.promise.set_value(makeRef(glyphs));
  }
  return result;
}

void GlyphAtlas::rasterizeGlyphs(const std::vector<Glyph>& glyphs) {
  for (const Glyph& glyph : glyphs) {
    if (!(glyph.bounds.width() > 0)) {
      emptyGlyphs_.insert(glyph);
      continue;
    }
    // No cell is reserved here, so several running tasks may compete for the last one;
    // collectRasterizedGlyphs checks again when each finishes. The pending_ test also keeps a
    // glyph listed twice from starting two tasks.
    if (availableRegionCount() < 1 || pending_.count(glyph)) continue;
    if (!executor_.get()) continue;
    // The task owns copies only: the outline, and the glyph without its font, so that no font
    // is ever released on an executor thread.
    Glyph copy{glyph.index, nullptr, nullptr, glyph.bounds};
    msdfgen::Shape outline = glyph.shape ? *glyph.shape : msdfgen::Shape();
    auto promise = std::make_shared<std::promise<detail::GlyphRegion>>();
    std::future<detail::GlyphRegion> future = promise->get_future();
    // The captures let the task finish after the atlas is gone, and dropping a future that came
    // from a promise does not wait for it. The lambda is mutable so that the outline can be moved
    // out, not copied again.
    executor_->add([rasterizer = rasterizer_, copy = std::move(copy), outline = std::move(outline),
                    promise]() mutable {
      try {
        promise->set_value((*rasterizer)(copy, std::move(outline)));
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    pending_.emplace(glyph, std::move(future));
  }
}

std::unordered_map<Glyph, std::shared_ptr<void>, GlyphHash> GlyphAtlas::collectRasterizedGlyphs() {
  std::unordered_map<Glyph, std::shared_ptr<void>, GlyphHash> completed;
  for (auto it = pending_.begin(); it != pending_.end();) {
    std::future<detail::GlyphRegion>& future = it->second;
    // A zero wait only polls, so unfinished tasks stay in pending_ for a later frame.
    if (!future.valid() || future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++it;
      continue;
    }
    const Glyph& glyph = it->first;
    try {
      detail::GlyphRegion region = future.get();
      // Uses the key from pending_, which still has its font. The task's copy had none, so it
      // would not compare equal to the glyph that requests wait for. The reference to the key is
      // valid until the erase below.
      completed[glyph] =
          availableRegionCount() < 1 ? nullptr : add(glyph, region.bitmap, region.rect);
    } catch (const std::exception& error) {
      getLogger().log(platform::LogLevel::Error, "Glyph %u was not rasterised: %s", glyph.index,
                      error.what());
      // A failed glyph is still reported as completed, with a null token, so that its requests do
      // not wait for ever. It is not remembered as blank, so a later request tries it again.
      completed[glyph] = nullptr;
    } catch (...) {
      // A rasteriser may throw anything; the frame must go on all the same.
      getLogger().log(platform::LogLevel::Error, "Glyph %u was not rasterised", glyph.index);
      completed[glyph] = nullptr;
    }
    it = pending_.erase(it);
  }
  return completed;
}

void GlyphAtlas::update() {
  std::unordered_map<Glyph, std::shared_ptr<void>, GlyphHash> completed = collectRasterizedGlyphs();
  if (completed.empty()) return;
  bool answered = false;
  for (size_t position = 0; position < requests_.size();) {
    GlyphRequest& request = requests_[position];
    for (const auto& [glyph, token] : completed) {
      if (request.waiting.erase(glyph)) request.tokens.push_back(token);
    }
    if (request.waiting.empty()) {
      // makeRef takes its own counts while the request's tokens still hold theirs; the erase then
      // drops the tokens. After it, the same position names the next request, so it is not
      // advanced.
      request.promise.set_value(makeRef(request.glyphs));
      requests_.erase(requests_.begin() + static_cast<std::ptrdiff_t>(position));
      answered = true;
    } else {
      ++position;
    }
  }
  if (answered) loadTexture(*texture_);
}

}  // namespace plimo::scene::text
