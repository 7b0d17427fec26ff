// The open task over the real store and the file-backed cache: which cache entry an open picks,
// what it writes back to the item, and what it hands out, for each way an item can stand.
#include "client/sync/open_task.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/swap_flow.h"
#include "client/sync/tests/content_test_support.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using testing::ContentItem;
using testing::Entry;

// A fresh id from the local counter.
constexpr int64_t kFromCounter = -1;

class OpenTaskTest : public testing::ContentTaskTest {
 public:
  SyncTaskResult Open(OpenMode mode, int64_t stable_id,
                      const LocalContentEntry& swap_entry = LocalContentEntry()) {
    OpenTaskImpl task(SyncTaskName("OpenTask"), mode, stable_id, swap_entry, Environment());
    return RunTask(&task);
  }
};

struct OpenCase {
  const char* name;
  std::function<Item()> item;
  OpenMode mode;
  LocalContentEntry swap_entry;
  // Content already in the cache.
  int64_t cached_id;
  std::string cached_bytes;
  Status status;
  // The context's cache id; kFromCounter for the counter's next value.
  int64_t context_id;
  // The item's stored active entry id afterwards (0: no entry) and its inactive entries.
  int64_t stored_id;
  size_t stored_inactive;
};

Item WithEntries(Item item, const LocalContentEntry& active,
                 std::vector<LocalContentEntry> inactive = {}) {
  StoreContentEntry(active, &item);
  if (!inactive.empty()) SetInactiveContentEntries(std::move(inactive), &item);
  return item;
}

TEST_F(OpenTaskTest, EachWayAnItemCanStand) {
  const OpenCase cases[] = {
      {"the entry of the head revision is used as it is",
       [] { return WithEntries(ContentItem("a", "a.txt", "r1", 4), Entry(5, "a", "r1", 4)); },
       OPEN_FOR_READ,
       {},
       0,
       "",
       SUCCESS,
       5,
       5,
       0},
      {"an inactive entry of the head revision is promoted",
       [] {
         return WithEntries(ContentItem("a", "a.txt", "r2", 4), Entry(5, "a", "r1", 3),
                            {Entry(8, "a", "r0", 2), Entry(7, "a", "r2", 4)});
       },
       OPEN_FOR_READ,
       {},
       0,
       "",
       SUCCESS,
       7,
       7,
       1},
      {"an entry of an older revision gets a new cache id",
       [] { return WithEntries(ContentItem("a", "a.txt", "r2", 4), Entry(5, "a", "r1", 3)); },
       OPEN_FOR_READ,
       {},
       0,
       "",
       SUCCESS,
       kFromCounter,
       kFromCounter,
       0},
      {"an item without an entry gets one",
       [] { return ContentItem("a", "a.txt", "r1", 4); },
       OPEN_FOR_READ,
       {},
       0,
       "",
       SUCCESS,
       kFromCounter,
       kFromCounter,
       0},
      {"locally changed content keeps its entry",
       [] {
         Item item = WithEntries(ContentItem("a", "a.txt", "r2", 4), Entry(5, "a", "r1", 3));
         SetLocalContentSize(9, &item);
         return item;
       },
       OPEN_FOR_READ,
       {},
       0,
       "",
       SUCCESS,
       5,
       5,
       0},
      {"a fully cached prefetch has nothing to fetch",
       [] { return WithEntries(ContentItem("a", "a.txt", "r1", 4), Entry(5, "a", "r1", 4)); },
       OPEN_FOR_PREFETCH,
       {},
       5,
       "abcd",
       FILE_EXISTS,
       0,
       5,
       0},
      {"a partly cached prefetch fetches into a new entry",
       [] { return WithEntries(ContentItem("a", "a.txt", "r1", 4), Entry(5, "a", "r1", 4)); },
       OPEN_FOR_PREFETCH,
       {},
       5,
       "ab",
       SUCCESS,
       kFromCounter,
       5,
       0},
      {"a prefetch of an inactive head revision entry takes it",
       [] {
         return WithEntries(ContentItem("a", "a.txt", "r2", 4), Entry(5, "a", "r1", 3),
                            {Entry(7, "a", "r2", 4)});
       },
       OPEN_FOR_PREFETCH,
       {},
       0,
       "",
       SUCCESS,
       7,
       5,
       1},
      {"a swap without a pending swap does nothing",
       [] { return ContentItem("a", "a.txt", "r1", 4); }, OPEN_FOR_SWAP, Entry(9, "b", "r3", 6), 0,
       "", NO_OP, 0, 0, 0},
      {"a pending swap opens the swap's entry",
       [] {
         Item item = ContentItem("a", "a.txt", "r1", 4);
         SetLocalOnlyInt64Property(kSwapStableIdKey, 77, &item);
         return item;
       },
       OPEN_FOR_SWAP, Entry(9, "b", "r3", 6), 0, "", SUCCESS, 9, 0, 0},
      {"a folder has no content",
       [] { return testing::Folder("a", "F"); },
       OPEN_FOR_READ,
       {},
       0,
       "",
       UNSUPPORTED,
       0,
       0,
       0},
      {"content that may not be downloaded",
       [] {
         Item item = ContentItem("a", "a.txt", "r1", 4);
         item.mutable_capabilities()->set_can_download(false);
         return item;
       },
       OPEN_FOR_READ,
       {},
       0,
       "",
       UNAVAILABLE_RESOURCE,
       0,
       0,
       0},
  };
  for (const OpenCase& open : cases) {
    SCOPED_TRACE(open.name);
    TearDown();
    SetUp();
    const Item seeded = Seed(open.item());
    if (open.cached_id > 0) harness_->cache().PutEntry(open.cached_id, open.cached_bytes);
    const int64_t counter = Counter();
    SyncTaskResult result = Open(open.mode, seeded.stable_id(), open.swap_entry);
    ASSERT_EQ(result.status, open.status);
    const int64_t expected_id = open.context_id == kFromCounter ? counter + 1 : open.context_id;
    EXPECT_EQ(Counter(), counter + (open.context_id == kFromCounter ? 1 : 0));
    if (open.status == SUCCESS) {
      ASSERT_NE(result.content_context, nullptr);
      EXPECT_EQ(result.content_context->content_cache_id, expected_id);
      EXPECT_EQ(result.content_context->stable_id(), seeded.stable_id());
      EXPECT_EQ(harness_->cache().dirty_count(expected_id), 1);
      EXPECT_EQ(contexts_->Contains(seeded.stable_id()), open.mode == OPEN_FOR_READ);
    } else {
      EXPECT_EQ(result.content_context, nullptr);
      EXPECT_FALSE(contexts_->Contains(seeded.stable_id()));
    }
    OwnedItem stored = store_->Stored(seeded.id());
    ASSERT_NE(stored, nullptr);
    const int64_t stored_id = open.stored_id == kFromCounter ? counter + 1 : open.stored_id;
    EXPECT_EQ(GetContentCacheId(*stored), stored_id);
    EXPECT_EQ(GetInactiveContentEntries(*stored).size(), open.stored_inactive);
    if (open.mode == OPEN_FOR_READ && open.status == SUCCESS && stored->has_head_revision_id() &&
        !HasLocalContentSize(*stored)) {
      LocalContentEntry entry;
      ASSERT_TRUE(LoadContentEntry(*stored, &entry));
      EXPECT_EQ(entry.revision_id(), stored->head_revision_id());
      EXPECT_EQ(result.content_context->revision_id, stored->head_revision_id());
      EXPECT_EQ(result.content_context->cloud_read_only_item_id(), "a");
    }
  }
}

TEST_F(OpenTaskTest, ASecondReadOpenSharesTheContextWithoutTheStore) {
  const Item seeded = Seed(WithEntries(ContentItem("a", "a.txt", "r1", 4), Entry(5, "a", "r1", 4)));
  SyncTaskResult first = Open(OPEN_FOR_READ, seeded.stable_id());
  ASSERT_EQ(first.status, SUCCESS);
  const int begins = harness_->store().sqlite()->begins.load();
  SyncTaskResult second = Open(OPEN_FOR_READ, seeded.stable_id());
  ASSERT_EQ(second.status, SUCCESS);
  EXPECT_EQ(second.content_context, first.content_context);
  EXPECT_EQ(contexts_->GetRefererenceCount(seeded.stable_id()), 2);
  EXPECT_EQ(harness_->store().sqlite()->begins.load(), begins);
  // The dirty count is taken once per context, not per open.
  EXPECT_EQ(harness_->cache().dirty_count(5), 1);
  EXPECT_TRUE(contexts_->Release(seeded.stable_id()) == false);
  EXPECT_TRUE(contexts_->Release(seeded.stable_id()));
}

TEST_F(OpenTaskTest, ALocallyCreatedItemOpensWithoutACloudRevision) {
  Item item = testing::MakeLocalItem(0);
  item.set_id("local-900");
  item.set_editable(true);
  const Item seeded = Seed(item);
  const int64_t counter = Counter();
  SyncTaskResult result = Open(OPEN_FOR_READ, seeded.stable_id());
  ASSERT_EQ(result.status, SUCCESS);
  ContentContextImpl* context = result.content_context.get();
  EXPECT_TRUE(context->cloud_read_only_item_id().empty());
  EXPECT_EQ(context->revision_cloud_content_size, -1);
  EXPECT_TRUE(context->has_local_content);
  EXPECT_EQ(context->content_cache_id, counter + 1);
  EXPECT_EQ(GetContentCacheId(*store_->Stored("local-900")), counter + 1);
  contexts_->Release(seeded.stable_id());
}

// Stored bytes that do not parse are never replaced: they may name the only copy of local edits.
TEST_F(OpenTaskTest, ADamagedStoredEntryFailsTheOpenAndStaysAsItWas) {
  for (OpenMode mode : {OPEN_FOR_READ, OPEN_FOR_PREFETCH}) {
    SCOPED_TRACE(mode);
    TearDown();
    SetUp();
    const Item seeded =
        Seed(WithEntries(ContentItem("a", "a.txt", "r2", 4), Entry(5, "a", "r1", 4)));
    const std::string damaged("\x08\x05\x12\x7f", 4);  // a length past the end
    testing::OverwriteItemProperty(harness_->store().options().database_path(), "a",
                                   kContentEntryKey, damaged);
    const int64_t counter = Counter();
    SyncTaskResult result = Open(mode, seeded.stable_id());
    // The store's read or the open itself finds the damage; either names it.
    EXPECT_TRUE(result.status == kUnparsableContentEntry ||
                result.status == kUnparsableLocalProperty)
        << result.status;
    EXPECT_EQ(result.content_context, nullptr);
    EXPECT_EQ(Counter(), counter);
    EXPECT_EQ(testing::StoredPropertyBytes(harness_->store().options().database_path(), "a",
                                           kContentEntryKey),
              damaged);
  }
}

}  // namespace
}  // namespace brannic
