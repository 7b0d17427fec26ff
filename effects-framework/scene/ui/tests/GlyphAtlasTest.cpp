/*
 * Tests GlyphAtlas mostly by hand: an executor that runs tasks only when told and a rasteriser
 * replaced by a lambda let each test choose when a glyph is drawn and when it is collected.
 * requestGlyphs starts a task for a glyph without a region, the executor runs it, and update()
 * stores the result, uploads the texture and answers the requests that are complete. Tokens from
 * add and acquireGlyphs, and the references in the answers, keep regions from being reused. The
 * last test uses real threads and lets these objects outlive the atlas.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>

#include <gtest/gtest.h>
#include <omnil/executor/ManualSerialExecutor.h>

#include "effects-framework/scene/ui/tests/Fonts.h"
#include "effects-framework/scene/ui/text/GlyphAtlas.h"
#include "testing/executors/ThreadPoolExecutor.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::scene::text {
namespace {

using velkor::mobile::omnil::executor::ManualSerialExecutor;
using Ref = plimo::shared_ref<GlyphAtlasRef>;

// The texture is 512 texels wide and high, so this turns texels into texture coordinates.
constexpr float kTexel = 1.0f / 512;

msdfgen::Bitmap<msdfgen::FloatRGB> cellBitmap(float value = 0.5f) {
  // 48 by 48 is the size of a cell; the atlas copies nothing from a bitmap of another size.
  msdfgen::Bitmap<msdfgen::FloatRGB> bitmap(48, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) bitmap(x, y) = {value, value, value};
  }
  return bitmap;
}

bool ready(const std::future<Ref>& future) {
  // Waits for no time, so an unanswered request fails an expectation instead of hanging the test.
  return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Storage and requests need no GL context: without one, GL calls do nothing.
class GlyphAtlasTest : public ::testing::Test {
 protected:
  GlyphAtlasTest() {
    atlas_ = std::make_unique<GlyphAtlas>(
        context_, plimo::shared_ref<wemble::Executor>(executor_),
        [this](const Glyph& glyph, msdfgen::Shape) {
          ++rasterized_;
          if (failing_) throw std::runtime_error("no outline");
          // An int is not a std::exception, so a handler for that type alone would miss it.
          if (failingOddly_) throw 42;
          return detail::GlyphRegion{glyph, cellBitmap(), glm::vec4(1, 1, 9, 9)};
        });
  }

  // Distinct glyphs with area, of the fallback font.
  Glyph glyph(uint32_t index) const {
    Glyph g;
    g.index = index;
    g.font = font_;
    // A new shape on each call: two calls with one index give equal keys but different shapes. The
    // bounds have area, so the glyph is not taken for a blank one.
    g.shape = std::make_shared<msdfgen::Shape>();
    g.bounds = {0, 0, 10, 10};
    return g;
  }
  std::shared_ptr<void> addGlyph(uint32_t index, glm::vec4 rect = glm::vec4(0.0f)) {
    return atlas_->add(glyph(index), cellBitmap(), rect);
  }
  int uploads() const {
    int count = 0;
    // Each comparison adds 0 or 1. The recorder sees the calls although there is no GL context.
    for (const auto& call : recorder_.calls()) count += call.name == "glTexImage2D";
    return count;
  }

  testsupport::RecordingLogger logger_;
  plimo::gl::GlContext gl_;
  renderer::RenderContext context_{gl_, logger_};
  std::shared_ptr<Font> font_ = Font::createEmpty(testfonts::library());
  std::shared_ptr<ManualSerialExecutor> executor_ = std::make_shared<ManualSerialExecutor>();
  std::atomic<int> rasterized_{0};
  bool failing_ = false;
  bool failingOddly_ = false;
  testsupport::GlRecorder recorder_;
  // Declared last, so it is built after the members it uses and destroyed before them.
  std::unique_ptr<GlyphAtlas> atlas_;
};

TEST_F(GlyphAtlasTest, CellsAreHandedOutInGridOrder) {
  std::vector<std::shared_ptr<void>> tokens;
  for (uint32_t n = 0; n < 100; ++n) {
    // The tokens are kept because a region whose token is gone counts as available again.
    tokens.push_back(addGlyph(n));
    const glm::vec4 rect = atlas_->getTextureRect(glyph(n));
    // Ten cells to a row: n = 37 is column 7, row 3, at texel (336, 144).
    EXPECT_FLOAT_EQ(rect.x, 48.0f * (n % 10) * kTexel);
    EXPECT_FLOAT_EQ(rect.y, 48.0f * (n / 10) * kTexel);
  }
  EXPECT_EQ(atlas_->availableRegionCount(), 0);
  // A glyph without a region gets the zero rectangle, not an error.
  EXPECT_EQ(atlas_->getTextureRect(glyph(500)), glm::vec4(0.0f));
  // A glyph of the same index from another font is another key.
  Glyph other = glyph(3);
  other.font = Font::createEmpty(testfonts::library());
  EXPECT_FALSE(atlas_->hasRegion(other));
  Glyph sameKey = glyph(3);
  // Only index and font make the key, so another shape still finds the region.
  sameKey.shape = std::make_shared<msdfgen::Shape>();
  EXPECT_TRUE(atlas_->hasRegion(sameKey));
}

TEST_F(GlyphAtlasTest, TextureRectOfTheCellAt48And96) {
  std::vector<std::shared_ptr<void>> tokens;
  // These 21 fill two rows and the first cell of the third, so glyph 21 gets column 1, row 2, at
  // texel (48, 96).
  for (uint32_t n = 0; n < 21; ++n) tokens.push_back(addGlyph(n));
  const float w = 17, h = 30;
  // The rectangle is relative to the cell. With w = 17 and h = 30 it is (1, 1, 20, 33), which in
  // the texture becomes (49, 97, 68, 129) before scaling.
  tokens.push_back(addGlyph(21, glm::vec4(1, 1, 3 + w, 3 + h)));
  const glm::vec4 rect = atlas_->getTextureRect(glyph(21));
  EXPECT_FLOAT_EQ(rect.x, 49 * kTexel);
  EXPECT_FLOAT_EQ(rect.y, 97 * kTexel);
  EXPECT_FLOAT_EQ(rect.z, (51 + w) * kTexel);
  EXPECT_FLOAT_EQ(rect.w, (99 + h) * kTexel);
}

TEST_F(GlyphAtlasTest, ChannelsBecomeBytesAndAlphaIsOpaque) {
  // Values below 0 and above 1 are clamped. NaN compares false with every number, so it could slip
  // through a clamp; it has to come out as 0.
  const float values[] = {-0.2f, 0.0f, 0.5f, 0.999f, 1.7f, NAN};
  const uint8_t bytes[] = {0, 0, 128, 255, 255, 0};
  msdfgen::Bitmap<msdfgen::FloatRGB> bitmap = cellBitmap();
  for (int i = 0; i < 6; ++i) bitmap(i, 0) = {values[i], values[i], 0.25f};
  // Marks the last row, to show that the copy does not flip the bitmap: the red texel is found at
  // row 47 again, at byte (47 * 512 + 48) * 4 = 96448.
  bitmap(0, 47) = {1, 0, 0};
  std::vector<std::shared_ptr<void>> tokens{addGlyph(0), atlas_->add(glyph(1), bitmap, {})};
  // The second cell starts at column 48 of row 0; bitmap row 47 goes to image row 47.
  const std::vector<uint8_t>& pixels = atlas_->pixelBuffer();
  for (int i = 0; i < 6; ++i) {
    const size_t at = (48 + i) * 4;
    EXPECT_EQ(pixels[at], bytes[i]) << values[i];
    EXPECT_EQ(pixels[at + 1], bytes[i]);
    EXPECT_EQ(pixels[at + 2], 64);
    EXPECT_EQ(pixels[at + 3], 255);
  }
  EXPECT_EQ(pixels[(47 * 512 + 48) * 4], 255);
  EXPECT_EQ(pixels[(47 * 512 + 48) * 4 + 1], 0);
  // A field of another size copies nothing and is reported, but the glyph still gets its cell.
  testsupport::SoftErrorRecorder softErrors;
  tokens.push_back(atlas_->add(glyph(2), msdfgen::Bitmap<msdfgen::FloatRGB>(8, 8), {}));
  EXPECT_EQ(softErrors.count(), 1u);
  // The third cell starts at column 96. Copied texels get alpha 255, so a 0 here shows that
  // nothing was written.
  EXPECT_EQ(pixels[96 * 4 + 3], 0);
}

TEST_F(GlyphAtlasTest, FullGridReusesTheRegionReleasedLongestAgo) {
  std::vector<std::shared_ptr<void>> tokens;
  for (uint32_t n = 0; n < 100; ++n) tokens.push_back(addGlyph(n));
  // The order of release, 40, 7, 63, sets the order of reuse; it follows neither the index nor the
  // place in the grid.
  tokens[40].reset();
  tokens[7].reset();
  tokens[63].reset();
  // 7 is referenced again: no longer a candidate.
  std::shared_ptr<void> again = atlas_->acquireGlyphs({glyph(7)});
  EXPECT_EQ(atlas_->availableRegionCount(), 2);
  // Read before glyph 200 takes the cell over, since afterwards glyph 40 has no rectangle.
  const glm::vec4 cell40 = atlas_->getTextureRect(glyph(40));
  tokens.push_back(addGlyph(200));
  EXPECT_FALSE(atlas_->hasRegion(glyph(40)));
  EXPECT_EQ(atlas_->getTextureRect(glyph(200)), cell40);
  // With 40 gone and 7 held again, 63 is the only region left to reuse.
  tokens.push_back(addGlyph(201));
  EXPECT_FALSE(atlas_->hasRegion(glyph(63)));
  EXPECT_TRUE(atlas_->hasRegion(glyph(7)));
  EXPECT_EQ(atlas_->availableRegionCount(), 0);
  // No room: reported, and no token.
  testsupport::SoftErrorRecorder softErrors;
  // All 100 regions are now referenced, so none may be taken from its glyph.
  EXPECT_EQ(addGlyph(202), nullptr);
  EXPECT_EQ(softErrors.count(), 1u);
  EXPECT_FALSE(atlas_->hasRegion(glyph(202)));
}

TEST_F(GlyphAtlasTest, AcquireCountsOnlyGlyphsWithRegionsAndRestores) {
  addGlyph(1);  // released at once: count 0, kept
  addGlyph(2);
  EXPECT_TRUE(atlas_->hasRegion(glyph(1)));
  // Available counts the unused cells and the regions nobody holds: 98 + 2.
  EXPECT_EQ(atlas_->availableRegionCount(), 100);
  // Glyph 1 is counted twice and glyph 2 once, while glyph 9 has no region and is skipped. Two
  // regions are in use, which leaves 98; releasing the token has to undo both counts of glyph 1.
  std::shared_ptr<void> token = atlas_->acquireGlyphs({glyph(1), glyph(1), glyph(2), glyph(9)});
  EXPECT_EQ(atlas_->availableRegionCount(), 98);
  token.reset();
  EXPECT_EQ(atlas_->availableRegionCount(), 100);
  EXPECT_FALSE(atlas_->incrementRefCount(glyph(9)));
  testsupport::SoftErrorRecorder softErrors;
  // True says that the glyph has a region. Its count is already 0 and stays there, and the extra
  // release is reported.
  EXPECT_TRUE(atlas_->decrementRefCount(glyph(1)));
  EXPECT_EQ(softErrors.count(), 1u);
  EXPECT_EQ(atlas_->availableRegionCount(), 100);
}

TEST_F(GlyphAtlasTest, PresentAndBlankGlyphsAreAnsweredAtOnceWithoutUpload) {
  std::shared_ptr<void> token = addGlyph(1);
  std::future<Ref> present = atlas_->requestGlyphs({glyph(1)});
  ASSERT_TRUE(ready(present));
  EXPECT_EQ(present.get()->getTextureRect(glyph(1)), atlas_->getTextureRect(glyph(1)));

  std::future<Ref> spaces = atlas_->requestGlyphs({emptyGlyph, emptyGlyph});
  ASSERT_TRUE(ready(spaces));
  const Ref ref = spaces.get();
  EXPECT_FLOAT_EQ(ref->getMarginScale(), 1.0f / 46);
  EXPECT_EQ(ref->getTexture(), atlas_->getTexture());
  EXPECT_EQ(executor_->pendingCount(), 0u);
  EXPECT_EQ(uploads(), 0);
  // Only glyph 1 is held; blank glyphs take no cell.
  EXPECT_EQ(atlas_->availableRegionCount(), 99);
}

TEST_F(GlyphAtlasTest, OneTaskPerGlyphAndOneUploadForAllAnswers) {
  // Neither the repeat within this request nor the second request may start another task for glyph
  // 5.
  std::future<Ref> first = atlas_->requestGlyphs({glyph(5), glyph(5)});
  std::future<Ref> second = atlas_->requestGlyphs({glyph(5)});
  EXPECT_EQ(executor_->pendingCount(), 1u);
  EXPECT_FALSE(ready(first));
  // The task has not run yet, so update() has to leave the requests waiting and not block on the
  // result.
  atlas_->update();
  EXPECT_FALSE(ready(first));
  executor_->run();
  EXPECT_EQ(rasterized_, 1);
  atlas_->update();
  ASSERT_TRUE(ready(first));
  ASSERT_TRUE(ready(second));
  EXPECT_EQ(uploads(), 1);
  const Ref ref = first.get();
  // The first cell lies at the origin, so the rasteriser's rectangle is only scaled.
  EXPECT_EQ(ref->getTextureRect(glyph(5)), glm::vec4(1, 1, 9, 9) * kTexel);
  // The reference holds the glyph (twice, as listed): its region is not available.
  EXPECT_EQ(atlas_->availableRegionCount(), 99);
}

TEST_F(GlyphAtlasTest, RequestWaitsForItsLastGlyphAndHoldsTheFirst) {
  std::future<Ref> request = atlas_->requestGlyphs({glyph(1), glyph(2)});
  ASSERT_EQ(executor_->pendingCount(), 2u);
  executor_->runOne();
  atlas_->update();  // frame 1: glyph 1 added, held by the request
  EXPECT_FALSE(ready(request));
  EXPECT_TRUE(atlas_->hasRegion(glyph(1)));
  // No caller has a token for glyph 1 yet. The waiting request has to hold it, or its region could
  // be reused before glyph 2 arrives.
  EXPECT_EQ(atlas_->availableRegionCount(), 99);
  // Storing a glyph alone uploads nothing; the upload comes in the update that answers the
  // request.
  EXPECT_EQ(uploads(), 0);
  executor_->runOne();
  atlas_->update();  // frame 2
  ASSERT_TRUE(ready(request));
  EXPECT_EQ(uploads(), 1);
}

TEST_F(GlyphAtlasTest, TaskDestroyedWithoutRunningCountsAsCollectedWithoutRoom) {
  std::future<Ref> request = atlas_->requestGlyphs({glyph(3), glyph(4)});
  ASSERT_EQ(executor_->pendingCount(), 2u);
  executor_->runOne();
  // A promise destroyed without a value makes its future throw. The atlas has to log that and
  // count the glyph as done, or the request would wait forever.
  executor_->dropPending();  // glyph 4's promise is broken
  atlas_->update();
  ASSERT_TRUE(ready(request));
  EXPECT_TRUE(atlas_->hasRegion(glyph(3)));
  EXPECT_FALSE(atlas_->hasRegion(glyph(4)));
  EXPECT_EQ(request.get()->getTextureRect(glyph(4)), glm::vec4(0.0f));
  EXPECT_EQ(logger_.lines.size(), 1u);
}

TEST_F(GlyphAtlasTest, OnlyTheYoungerOfTwoWaitingRequestsIsAnswered) {
  std::future<Ref> older = atlas_->requestGlyphs({glyph(1), glyph(2)});
  // Glyph 1 is already under way for the older request, so this one starts no task and waits for
  // the same result.
  std::future<Ref> younger = atlas_->requestGlyphs({glyph(1)});
  executor_->runOne();  // glyph 1 only
  atlas_->update();
  // The older request still lacks glyph 2, and must not hold back the one behind it.
  EXPECT_FALSE(ready(older));
  EXPECT_TRUE(ready(younger));
  executor_->runOne();
  atlas_->update();
  EXPECT_TRUE(ready(older));
}

TEST_F(GlyphAtlasTest, WithTwoFreeRegionsThreeGlyphsAreDispatchedAndTwoAdded) {
  std::vector<std::shared_ptr<void>> tokens;
  // Leaves 2 of the 100 cells free, with every other region held.
  for (uint32_t n = 0; n < 98; ++n) tokens.push_back(addGlyph(n));
  std::future<Ref> request = atlas_->requestGlyphs({glyph(100), glyph(101), glyph(102)});
  // Free cells do not limit the tasks; room is looked for only when a result is stored.
  EXPECT_EQ(executor_->pendingCount(), 3u);
  executor_->run();
  atlas_->update();
  ASSERT_TRUE(ready(request));
  int present = 0;
  for (uint32_t n : {100u, 101u, 102u}) present += atlas_->hasRegion(glyph(n));
  // Only the number is checked, not which of the three glyphs went without a cell.
  EXPECT_EQ(present, 2);
  EXPECT_EQ(atlas_->availableRegionCount(), 0);
}

TEST_F(GlyphAtlasTest, FailedRasterisationAnswersWithoutTheGlyph) {
  failing_ = true;
  std::future<Ref> request = atlas_->requestGlyphs({glyph(1)});
  executor_->run();
  atlas_->update();
  ASSERT_TRUE(ready(request));
  EXPECT_FALSE(atlas_->hasRegion(glyph(1)));
  ASSERT_EQ(logger_.lines.size(), 1u);
  // The exception's own text has to reach the log.
  EXPECT_NE(logger_.lines[0].text.find("no outline"), std::string::npos);
  // A later request starts a new task.
  failing_ = false;
  // The failed glyph must no longer count as pending, or this request would wait for a task that
  // has already ended. The returned future is dropped, as only the new task matters.
  atlas_->requestGlyphs({glyph(1)});
  EXPECT_EQ(executor_->pendingCount(), 1u);
}

TEST_F(GlyphAtlasTest, RasteriserThrowingANonStandardValueIsCollectedToo) {
  failingOddly_ = true;
  std::future<Ref> request = atlas_->requestGlyphs({glyph(1), glyph(2)});
  executor_->run();
  ASSERT_NO_THROW(atlas_->update());
  ASSERT_TRUE(ready(request));
  EXPECT_FALSE(atlas_->hasRegion(glyph(1)));
  // One line for each of the two failed glyphs, and neither has used up a cell.
  EXPECT_EQ(logger_.lines.size(), 2u);
  EXPECT_EQ(atlas_->availableRegionCount(), 100);
}

TEST(GlyphAtlasNullExecutorTest, NoTaskStartsAndTheRequestIsAnsweredWithoutTheGlyph) {
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext gl;
  renderer::RenderContext context{gl, logger};
  testsupport::SoftErrorRecorder softErrors;
  std::shared_ptr<wemble::Executor> none;
  GlyphAtlas atlas(context, plimo::shared_ref<wemble::Executor>(none));
  // A null executor is reported as a soft error; the number of reports is left open.
  EXPECT_GE(softErrors.count(), 1u);
  Glyph g;
  g.font = Font::createEmpty(testfonts::library());
  g.bounds = {0, 0, 1, 1};
  std::future<Ref> request = atlas.requestGlyphs({g});
  // Ready without any update(), since there is no task to wait for.
  EXPECT_TRUE(ready(request));
  EXPECT_FALSE(atlas.hasRegion(g));
}

// Tokens, references and running tasks outlive the atlas safely (run under AddressSanitizer).
TEST(GlyphAtlasLifetimeTest, TokensRefsAndTasksOutliveTheAtlas) {
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext gl;
  renderer::RenderContext context{gl, logger};
  const std::shared_ptr<Font> font = testfonts::dejavuSans();
  auto pool = std::make_shared<testsupport::ThreadPoolExecutor>(4);
  std::vector<Glyph> glyphs;
  for (char c = 'a'; c <= 'z'; ++c)
    glyphs.push_back(Font::getGlyph(font, FT_Get_Char_Index(font->face(), c)));
  // Several rounds, because how far the tasks are when the atlas goes differs from run to run.
  for (int round = 0; round < 4; ++round) {
    std::shared_ptr<void> token;
    // The lambda's end destroys the atlas, while the reference it returns and the token declared
    // outside live on.
    Ref ref = [&] {
      GlyphAtlas atlas(context, plimo::shared_ref<wemble::Executor>(pool));
      std::future<Ref> first = atlas.requestGlyphs({glyphs[0]});
      while (!ready(first)) atlas.update();
      token = atlas.acquireGlyphs({glyphs[0]});
      // Leave every other glyph's task queued or running on the pool.
      atlas.requestGlyphs(glyphs);
      return first.get();
    }();
    // The reference still answers, with the zero rectangle of a glyph without a region.
    EXPECT_EQ(ref->getTextureRect(glyphs[0]), glm::vec4(0.0f));
    // Released after the atlas is gone, so it must not reach for the region's count there.
    token.reset();
  }
  // Called while the logger, context and font still exist, as tasks of the destroyed atlases may
  // still be in the pool.
  pool->drain();
}

}  // namespace
}  // namespace plimo::scene::text
