// Content contexts and the engine's context map: open counts, swaps of two items' entries,
// extensions, cloud ids and the broken-invariant reports.
#include "client/sync/content_context_impl.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/sync_store_harness.h"

namespace brannic {
namespace {

using Strings = std::vector<std::string>;

// With its defaults the context meets the constructor's checks: a cache id above zero, and a cloud
// id, revision and non-negative size that go together. A test that wants a broken rule overrides
// just the arguments concerned.
std::shared_ptr<ContentContextImpl> MakeContext(int64_t stable_id, MetricsDelegate* metrics,
                                                const std::string& cloud_id = "cloud",
                                                int64_t content_cache_id = 5,
                                                const std::string& revision = "rev",
                                                int64_t revision_size = 10) {
  return std::make_shared<ContentContextImpl>(OPEN_FOR_READ, stable_id, cloud_id, content_cache_id,
                                              revision, revision_size, true, false, true, false,
                                              "txt", false, "title.txt", metrics);
}

class ContentContextCacheTest : public ::testing::Test {
 protected:
  // Declared before the cache, which takes its address: members are built in this order and
  // destroyed in reverse, so the cache never outlives its metrics.
  testing::CheckCountingMetrics metrics_;
  ContentContextCache cache_{&metrics_};
};

TEST_F(ContentContextCacheTest, OpensAndClosesCountReferences) {
  auto context = MakeContext(7, &metrics_);
  EXPECT_EQ(metrics_.attached, 1);
  // Looking up an id that was never filed gives null and leaves no entry behind. It is an ordinary
  // miss, not a broken invariant, as the empty failed_checks at the end shows.
  EXPECT_EQ(cache_.Acquire(7), nullptr);
  EXPECT_FALSE(cache_.Contains(7));

  // Insert files the entry with a count of one and Acquire makes it two, so two releases are
  // needed. Release answers true only for the one that removes the entry. Get adds no reference:
  // the count is 1 after the first release.
  cache_.Insert(context);
  EXPECT_EQ(cache_.Acquire(7), context);
  EXPECT_EQ(cache_.GetRefererenceCount(7), 2);
  EXPECT_EQ(cache_.Get(7), context.get());
  EXPECT_FALSE(cache_.Release(7));
  EXPECT_EQ(cache_.GetRefererenceCount(7), 1);
  EXPECT_TRUE(cache_.Release(7));
  EXPECT_FALSE(cache_.Contains(7));
  // Removing the entry does not free the context its owners still hold.
  EXPECT_EQ(context->stable_id(), 7);
  EXPECT_TRUE(metrics_.failed_checks.empty());
}

TEST_F(ContentContextCacheTest, BrokenExpectationsAreReportedAndNothingIsReadThroughThem) {
  testing::ScopedLogCapture capture;
  auto first = MakeContext(7, &metrics_);
  auto second = MakeContext(7, &metrics_);
  cache_.Insert(first);
  cache_.Acquire(7);
  // The id is taken, so the second context is turned away: the first stays filed, and its count
  // keeps the 2 made by one Insert and one Acquire.
  cache_.Insert(second);
  EXPECT_EQ(cache_.Get(7), first.get());
  EXPECT_EQ(cache_.GetRefererenceCount(7), 2);
  // Nothing is filed under 8. Both calls report that and fall back to false and 0.
  EXPECT_FALSE(cache_.Release(8));
  EXPECT_EQ(cache_.GetRefererenceCount(8), 0);

  // A context freed while still filed: found gone, not read.
  cache_.Insert(MakeContext(9, &metrics_));
  // The map does not own its contexts, so the temporary died at the end of the Insert statement.
  // Get answers null without a report, while Acquire reports it, which is why the list below has
  // Acquire but no Get.
  EXPECT_EQ(cache_.Get(9), nullptr);
  EXPECT_EQ(cache_.Acquire(9), nullptr);

  EXPECT_EQ(metrics_.failed_checks,
            (Strings{"Insert", "Release", "GetRefererenceCount", "Acquire"}));
  // Three texts cover four reports, because Release and GetRefererenceCount fail on the same
  // condition.
  for (const char* text :
       {"Assertion failed: (context_map_.count(context->stable_id()) == 0)",
        "Assertion failed: (it != context_map_.end())", "Assertion failed: (shared_context)"}) {
    EXPECT_TRUE(capture.sink().Contains(text)) << text;
  }
}

TEST_F(ContentContextCacheTest, SwapMovesOneEntryOrExchangesBothWithTheirCounts) {
  auto a = MakeContext(1, &metrics_);
  cache_.Insert(a);
  // Raises the count to 2, so that a count carried along by the swap can be told from the 1 of a
  // new entry.
  cache_.Acquire(1);
  // Only 1 is filed, so its entry moves to 2. The context's own stable id is rewritten too,
  // keeping it equal to the key it is filed under.
  cache_.SwapStableIds(1, 2);
  EXPECT_FALSE(cache_.Contains(1));
  EXPECT_EQ(cache_.Get(2), a.get());
  EXPECT_EQ(a->stable_id(), 2);
  EXPECT_EQ(cache_.GetRefererenceCount(2), 2);

  auto b = MakeContext(3, &metrics_);
  cache_.Insert(b);
  // Both ids are filed now: a under 2 with count 2, b under 3 with count 1. Afterwards a is under
  // 3 still with 2, and b under 2 still with 1.
  cache_.SwapStableIds(3, 2);
  EXPECT_EQ(cache_.Get(3), a.get());
  EXPECT_EQ(cache_.Get(2), b.get());
  EXPECT_EQ(a->stable_id(), 3);
  EXPECT_EQ(b->stable_id(), 2);
  EXPECT_EQ(cache_.GetRefererenceCount(3), 2);
  EXPECT_EQ(cache_.GetRefererenceCount(2), 1);

  // With neither id filed the swap does nothing. In particular it adds no empty entries, so the
  // size stays 2.
  cache_.SwapStableIds(40, 41);
  EXPECT_EQ(cache_.size(), 2u);
}

// The extension is what follows the last dot, with its case kept. It is empty when there is no
// dot, when the dot comes first or last, or when more than nine characters follow: abcdefghi
// passes, abcdefghij does not.
TEST(ContentContextTest, FileExtensions) {
  struct {
    const char* title;
    const char* extension;
  } const cases[] = {
      {"archive.tar.gz", "gz"},
      {"photo.jpeg", "jpeg"},
      {".profile", ""},
      {"name.", ""},
      {"notes.abcdefghij", ""},
      {"notes.abcdefghi", "abcdefghi"},
      {"README", ""},
      {"Report.PDF", "PDF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExtensionOf(c.title), c.extension) << c.title;
}

TEST(ContentContextTest, LocalIdsGiveNoCloudIdAndBrokenInvariantsAreReported) {
  testing::ScopedLogCapture capture;
  testing::CheckCountingMetrics metrics;
  // A local item: no cloud id and no revision, as its invariants want.
  auto local = MakeContext(1, &metrics, "local-12", 3, "", -1);
  EXPECT_EQ(local->cloud_read_only_item_id(), "");
  EXPECT_TRUE(metrics.failed_checks.empty());
  // Size 0 is a known size, so an empty file with a revision is valid. Only a negative size means
  // that there is no revision.
  auto cloud = MakeContext(2, &metrics, "abc", 3, "r1", 0);
  EXPECT_EQ(cloud->cloud_read_only_item_id(), "abc");
  EXPECT_TRUE(metrics.failed_checks.empty());

  // Each of the three breaks one rule: a cache id of 0, a revision on a local item, and a revision
  // without a size. That gives exactly three reports.
  MakeContext(3, &metrics, "abc", 0, "r1", 5);
  MakeContext(4, &metrics, "local-1", 4, "r1", 5);
  MakeContext(5, &metrics, "abc", 4, "r1", -1);
  EXPECT_EQ(metrics.failed_checks.size(), 3u);
  for (const char* text :
       {"Assertion failed: (content_cache_id > 0)",
        "Assertion failed: (this->revision_id.empty() == cloud_item_id_.empty())",
        "Assertion failed: (this->revision_id.empty() == (revision_cloud_content_size < 0))"}) {
    EXPECT_TRUE(capture.sink().Contains(text)) << text;
  }
  // Two named contexts and three temporaries. A broken invariant does not keep a context from
  // being attached, and the count does not fall when one is freed.
  EXPECT_EQ(metrics.attached, 5);
}

TEST(ContentContextTest, ACacheDestroyedWithOpenContextsSaysHowMany) {
  testing::ScopedLogCapture capture;
  testing::CheckCountingMetrics metrics;
  auto context = MakeContext(1, &metrics);
  {
    ContentContextCache cache(&metrics);
    cache.Insert(context);
    // This context is freed at once but its entry remains. The message therefore counts entries,
    // 2, and not the contexts still alive, which would be 1.
    cache.Insert(MakeContext(2, &metrics));
  }
  EXPECT_TRUE(capture.sink().Contains("2 content contexts are open"));
  // The test holds the sole owning reference, so the cache left none behind.
  EXPECT_EQ(context.use_count(), 1);
}

}  // namespace
}  // namespace brannic
