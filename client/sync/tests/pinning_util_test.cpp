// Pinning through the real store facade over a SQLite file: pinning a folder pins what lies
// below it, unpinning keeps what another pinned parent holds, a move under a pinned folder pins;
// and which cache entries the lock helpers lock and unlock.
#include "client/sync/pinning_util/pinning_util.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/tests/commit_test_support.h"
#include "testing/filesync/file_content_cache.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using testing::CloudItem;
using testing::Folder;

class PinningTest : public ::testing::Test {
 public:
  void Pin(const std::string& id, bool pinned) {
    OwnedItem item = store_.Stored(id);
    ASSERT_NE(item, nullptr);
    SetLocalOnlyBoolProperty(kPinnedKey, pinned, item.get());
    store_.Seed({*item});
  }
  void Move(const std::string& id, const std::string& parent) {
    OwnedItem item = store_.Stored(id);
    ASSERT_NE(item, nullptr);
    item->clear_parent();
    item->add_parent(parent);
    store_.Seed({*item});
  }
  std::set<std::string> Pinned() {
    std::set<std::string> pinned;
    for (const char* id : {"F", "G", "a", "b", "c", "d", "P", "U", "e"}) {
      OwnedItem item = store_.Stored(id);
      if (item && IsPinned(*item)) pinned.insert(id);
    }
    return pinned;
  }

  testing::CommitStore store_;
};

TEST_F(PinningTest, AFoldersPinReachesWhatLiesBelowIt) {
  Item trashed = CloudItem("b", "b.txt", {"F"});
  trashed.set_trashed(true);
  Item shared = CloudItem("d", "d.txt", {"F", "P"});
  store_.Seed({Folder("F", "F"), Folder("P", "P"), Folder("U", "U"), CloudItem("a", "a.txt", {"F"}),
               trashed, Folder("G", "G", {"F"}), CloudItem("c", "c.txt", {"G"}), shared,
               CloudItem("e", "e.txt", {"U"})});
  Pin("P", true);
  EXPECT_EQ(Pinned(), (std::set<std::string>{"P", "d"}));
  Pin("F", true);
  EXPECT_EQ(Pinned(), (std::set<std::string>{"F", "G", "a", "c", "d", "P"}));
  OwnedItem file = store_.Stored("c");
  const fenwel::ds::LocalOnlyProperty* offline = FindLocalProperty(kOfflineStatusKey, *file);
  ASSERT_NE(offline, nullptr);
  EXPECT_EQ(offline->int64_value(), 1);
  EXPECT_EQ(FindLocalProperty(kOfflineStatusKey, *store_.Stored("G")), nullptr);

  // Moving under a pinned folder pins; moving out again does not unpin.
  Move("e", "F");
  EXPECT_TRUE(IsPinned(*store_.Stored("e")));
  Move("e", "U");
  EXPECT_TRUE(IsPinned(*store_.Stored("e")));

  Pin("F", false);
  EXPECT_EQ(Pinned(), (std::set<std::string>{"d", "P", "e"}));
}

struct LockCase {
  const char* name;
  bool pinned;
  bool do_not_upload;
  std::set<int64_t> locked_after;
};

TEST(PinnedContentLockTest, LocksTheEntryOfTheCurrentContentOnly) {
  // Active entry 5 of r1, inactive 7 of r2 (the head revision) and 8 of r0; all start locked
  // for the unlock cases and unlocked for the lock cases.
  const LockCase cases[] = {
      {"pinned: the head revision's inactive entry", true, false, {7}},
      {"unpinned: every entry", false, false, {}},
      {"unpinned, not to be uploaded: the active entry stays", false, true, {5}},
  };
  for (const LockCase& row : cases) {
    SCOPED_TRACE(row.name);
    testing::FileContentCache cache;
    Item item = CloudItem("a", "a.txt");
    item.set_head_revision_id("r2");
    LocalContentEntry active;
    active.set_id(5);
    active.set_revision_id("r1");
    StoreContentEntry(active, &item);
    LocalContentEntry head = active, old = active;
    head.set_id(7);
    head.set_revision_id("r2");
    old.set_id(8);
    old.set_revision_id("r0");
    SetInactiveContentEntries({old, head}, &item);
    SetLocalOnlyBoolProperty(kPinnedKey, row.pinned, &item);
    if (row.do_not_upload) SetLocalOnlyBoolProperty(kDoNotUploadKey, true, &item);
    if (row.pinned) {
      LockPinnedContent(item, &cache);
      UnlockUnpinnedContent(item, &cache);  // a pinned item is left alone
    } else {
      for (int64_t id : {5, 7, 8}) cache.Lock(id);
      UnlockUnpinnedContent(item, &cache);
      LockPinnedContent(item, &cache);
    }
    std::set<int64_t> locked;
    for (int64_t id : {5, 7, 8}) {
      if (cache.IsLocked(id)) locked.insert(id);
    }
    EXPECT_EQ(locked, row.locked_after);
  }
}

}  // namespace
}  // namespace brannic
