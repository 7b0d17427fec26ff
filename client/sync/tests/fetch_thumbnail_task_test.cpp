// The fetch thumbnail task over the real store and the file-backed thumbnail cache: cached bytes
// without a download, a download stored in the cache, the items that have no thumbnail to fetch,
// and a download the real cloud store fails.
#include "client/sync/fetch_thumbnail_task.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/sync/task_conflict_table.h"
#include "client/sync/tests/content_test_support.h"

namespace brannic {
namespace {

using fenwel::ds::Item;

constexpr char kPng[] = "\x89PNG thumbnail bytes";

class FetchThumbnailTaskTest : public testing::ContentTaskTest {
 public:
  SyncTaskResult Fetch(int64_t stable_id, bool download, CloudStore* cloud = nullptr) {
    if (cloud == nullptr) {
      auto task = MakeFetchThumbnailTask(SyncTaskName(kFetchThumbnailTaskName), stable_id, download,
                                         Environment());
      return RunTask(task.get());
    }
    FetchThumbnailTaskImpl task(SyncTaskName(kFetchThumbnailTaskName), stable_id, download,
                                Environment(), cloud);
    return RunTask(&task);
  }
  std::string Bytes(const SyncTaskResult& result) {
    return std::string(reinterpret_cast<const char*>(result.data.data()),
                       static_cast<size_t>(result.data.size()));
  }
};

struct ThumbnailCase {
  const char* name;
  std::function<void(Item*)> arrange;
  bool cached;
  Status status;
  int downloads;
};

TEST_F(FetchThumbnailTaskTest, WhereTheBytesComeFromAndWhoHasNone) {
  const ThumbnailCase cases[] = {
      {"cached: no download", [](Item*) {}, true, SUCCESS, 0},
      {"not cached: downloaded and stored", [](Item*) {}, false, SUCCESS, 1},
      {"only on the device", [](Item* item) { item->set_id("local-77"); }, false,
       UNAVAILABLE_RESOURCE, 0},
      {"changed on the device", [](Item* item) { SetLocalContentSize(3, item); }, false,
       UNAVAILABLE_RESOURCE, 0},
      {"plain text", [](Item* item) { item->set_mime_type("text/plain"); }, false, UNSUPPORTED, 0},
      {"no thumbnail", [](Item* item) { item->set_has_thumbnail(false); }, false, UNSUPPORTED, 0},
      {"the field was never asked for", [](Item* item) { item->clear_has_thumbnail(); }, false,
       kThumbnailFieldMissing, 0},
  };
  for (const ThumbnailCase& row : cases) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    testing::ChunkFeedStore cloud;
    cloud.thumbnail = kPng;
    Item item = testing::CloudItem("p1", "p1.png", {}, "image/png");
    item.set_has_thumbnail(true);
    row.arrange(&item);
    const Item seeded = Seed(item);
    thumbnails_.Remove({seeded.stable_id()});  // the stable ids repeat from row to row
    if (row.cached) thumbnails_.PutEntry(seeded.stable_id(), "cached bytes");
    SyncTaskResult result = Fetch(seeded.stable_id(), false, &cloud);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(cloud.thumbnail_requests.size(), static_cast<size_t>(row.downloads));
    if (row.status != SUCCESS) {
      EXPECT_EQ(result.data.size(), 0);
      continue;
    }
    const std::string expected = row.cached ? "cached bytes" : kPng;
    EXPECT_EQ(Bytes(result), expected);
    EXPECT_EQ(thumbnails_.EntryBytes(seeded.stable_id()), expected);
    EXPECT_EQ(thumbnails_.open_handles(), 0u);
  }
}

TEST_F(FetchThumbnailTaskTest, AFailedDownloadIsTheTasksStatus) {
  Item item = testing::CloudItem("gone", "g.png", {}, "image/png");
  item.set_has_thumbnail(true);
  const Item seeded = Seed(item);
  SyncTaskResult result = Fetch(seeded.stable_id(), true);
  EXPECT_NE(result.status, SUCCESS);
  EXPECT_EQ(result.data.size(), 0);
  EXPECT_TRUE(thumbnails_.EntryBytes(seeded.stable_id()).empty());
}

TEST_F(FetchThumbnailTaskTest, ThumbnailsOfDifferentItemsRunSideBySide) {
  auto one = MakeFetchThumbnailTask(SyncTaskName(kFetchThumbnailTaskName), 1, true, Environment());
  auto same = MakeFetchThumbnailTask(SyncTaskName(kFetchThumbnailTaskName), 1, true, Environment());
  auto two = MakeFetchThumbnailTask(SyncTaskName(kFetchThumbnailTaskName), 2, true, Environment());
  EXPECT_TRUE(one->CanRunConcurrentlyWith(*two, SyncTask::RUNNING));
  EXPECT_FALSE(one->CanRunConcurrentlyWith(*same, SyncTask::RUNNING));
}

}  // namespace
}  // namespace brannic
