// The facade's item traffic, hierarchy, deletions and operation-queue hand-over over the real
// asynchronous store and a real SQLite file; every call is entered on the engine thread.
#include <tuple>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/sync/local_store/tests/facade_fixture.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;

// Each parent pair goes into two repeated fields in the same pass, so parent i and
// parent_stable_id i describe the same folder. The parents need not be stored, which several tests
// use. No version is set here; tests that compare versions set their own.
Item MakeItem(const std::string& id, int64_t stable_id, const std::string& title,
              std::vector<std::pair<std::string, int64_t>> parents = {}) {
  Item item;
  item.set_id(id);
  item.set_stable_id(stable_id);
  item.set_title(title);
  item.set_mime_type("text/plain");
  for (const auto& parent : parents) {
    item.add_parent(parent.first);
    item.add_parent_stable_id(parent.second);
  }
  return item;
}

// The title repeats the id, and the mime type set by MakeItem is replaced afterwards. Calling
// MakeItem with the same id and stable id therefore gives the same item as a plain file.
Item MakeFolder(const std::string& id, int64_t stable_id,
                std::vector<std::pair<std::string, int64_t>> parents = {}) {
  Item item = MakeItem(id, stable_id, id, std::move(parents));
  item.set_mime_type(kFolderMimeType);
  return item;
}

// The status starts as UNKNOWN_STATUS so that a callback which never ran cannot be taken for
// SUCCESS.
struct Persisted {
  Status status = UNKNOWN_STATUS;
  StatusList statuses;
  OwnedItemList items;
};

class FacadeItemsTest : public FacadeTest {
 protected:
  // The callback writes into a local of this method, so Flush has to drain the store's answer
  // before the return. The items are taken by value: a test can pass the same Item or vector
  // again, edited, in a later call.
  Persisted Persist(std::vector<Item> items, PersistItemsOptions options = {},
                    bool team_fenwel_list = false) {
    Persisted result;
    OnEngine([&] {
      OwnedItemList owned;
      for (auto& item : items) owned.push_back(std::make_unique<Item>(std::move(item)));
      facade_->PersistItems(std::move(owned), options, team_fenwel_list,
                            [&](Status status, StatusList statuses, OwnedItemList persisted) {
                              result.status = status;
                              result.statuses = std::move(statuses);
                              result.items = std::move(persisted);
                            });
    });
    Flush();
    return result;
  }
  // The answer is dereferenced whatever the status, so this relies on the facade handing over an
  // item for DELETED_RESOURCE and UNAVAILABLE_RESOURCE too. Tests read the second member only
  // where they expect SUCCESS.
  std::pair<Status, Item> ByStableId(int64_t stable_id) {
    std::pair<Status, Item> result{UNKNOWN_STATUS, Item()};
    OnEngine([&] {
      facade_->GetItemByStableId(stable_id, [&](Status status, OwnedItem item) {
        result = {status, *item};
      });
    });
    Flush();
    return result;
  }
  // Returns the status given to the callback, or UNKNOWN_STATUS if no answer came before Flush
  // ended.
  Status Delete(int64_t stable_id, bool tombstone = false) {
    MutateItemRequest request;
    request.set_type(MutateItemRequest::DELETE);
    request.set_stable_id(stable_id);
    request.set_is_tombstone(tombstone);
    Status result = UNKNOWN_STATUS;
    OnEngine([&] { facade_->DeleteItem(request, false, [&](Status s) { result = s; }); });
    Flush();
    return result;
  }
  // Runs `body` between a facade transaction's begin and commit.
  void InTransaction(NotificationHelper* helper, const std::function<void()>& body) {
    // The handle arrives in a callback and must live until the commit below. The body runs on the
    // test thread, not inside an engine task, so it can itself call Persist or OnEngine, which
    // block until the engine has run their task.
    Handle handle;
    OnEngine([&] {
      facade_->BeginTransaction(helper, [&](Status, Handle h) { handle = std::move(h); });
    });
    Flush();
    // A failed ASSERT leaves this helper, not the calling test: the body is then skipped and the
    // test goes on with its own expectations.
    ASSERT_TRUE(handle);
    body();
    Status committed = UNKNOWN_STATUS;
    // Commit needs an execution context, so it is started as a flow. The flow may still be waiting
    // on the store when Flow returns; Flush lets it finish before the local status is read.
    Flow([&](ExecutionContext* context) { committed = handle->Commit(context); });
    Flush();
    EXPECT_EQ(committed, SUCCESS);
  }
};

// Version 3 arrives after version 5. This is not an error for the caller: the item's status is
// SUCCESS, and the item handed back is the stored one, so the caller learns what really holds.
TEST_F(FacadeItemsTest, OlderVersionIsKeptAndNothingWritten) {
  Item item = MakeItem("a", 1, "Plan");
  item.set_version(5);
  ASSERT_EQ(Persist({item}).status, SUCCESS);
  Item older = item;
  older.set_version(3);
  older.set_title("Older");
  Persisted result = Persist({older});
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_EQ(result.statuses, StatusList{SUCCESS});
  ASSERT_EQ(result.items.size(), 1u);
  EXPECT_EQ(result.items[0]->title(), "Plan");
  EXPECT_EQ(ByStableId(1).second.title(), "Plan");
}

TEST_F(FacadeItemsTest, DeletedItemReturnsOnlyWithAHigherVersionNotOwnedByMe) {
  Item item = MakeItem("a", 1, "Plan");
  item.set_version(5);
  ASSERT_EQ(Persist({item}).status, SUCCESS);
  ASSERT_EQ(Delete(1), SUCCESS);
  ASSERT_EQ(ByStableId(1).first, DELETED_RESOURCE);

  struct Case {
    int64_t version;
    bool owned_by_me;
    Status expected;
  };
  // The order matters. The first three cases must leave the deletion in place for the next one,
  // and the last restores the item. Against the deleted version 5, an equal version (5) and a
  // lower one (4) are refused, and so is 6 when owned by me; 6 not owned by me gets through.
  for (const Case& c : {Case{5, false, DELETED_RESOURCE}, Case{4, false, DELETED_RESOURCE},
                        Case{6, true, DELETED_RESOURCE}, Case{6, false, SUCCESS}}) {
    SCOPED_TRACE(c.version);
    Item back = item;
    back.set_version(c.version);
    back.set_owned_by_me(c.owned_by_me);
    back.set_title("Back");
    Persisted result = Persist({back});
    // A refusal shows in the item's own status while the batch as a whole succeeds.
    EXPECT_EQ(result.status, SUCCESS);
    EXPECT_EQ(result.statuses, StatusList{c.expected});
    ASSERT_EQ(result.items.size(), 1u);
    // Refused or not, the incoming item is handed back here, unlike an outdated version of a live
    // item, where the stored one is returned.
    EXPECT_EQ(result.items[0]->title(), "Back");
  }
  // Written with the restore flag: no longer in the deleted items.
  auto stored = ByStableId(1);
  EXPECT_EQ(stored.first, SUCCESS);
  EXPECT_EQ(stored.second.title(), "Back");
}

// A batch large enough asks the store once which of its items it holds; what it skips asking
// must still answer as the store would: kept versions, deleted records, the batch's own writes.
TEST_F(FacadeItemsTest, ALargeBatchSeesWhatTheStoreHoldsAndWhatItWroteItself) {
  Item kept = MakeItem("kept", 1, "Stored");
  kept.set_version(5);
  Item gone = MakeItem("gone", 2, "Gone");
  gone.set_version(5);
  ASSERT_EQ(Persist({kept, gone}).status, SUCCESS);
  ASSERT_EQ(Delete(2), SUCCESS);
  std::vector<Item> batch;
  // Positions in the batch matter below: 0 to 19 are new items, 20 is the outdated "kept", 21 the
  // restored "gone", 22 and 23 the two writes of stable id 200.
  for (int i = 0; i < 20; ++i) batch.push_back(MakeItem("new-" + std::to_string(i), 100 + i, "N"));
  Item older = kept;
  older.set_version(3);
  older.set_title("Older");
  batch.push_back(older);
  // Version 6 is above the deleted 5 and owned_by_me is left unset, so this item meets the rule
  // for coming back.
  Item back = gone;
  back.set_version(6);
  back.set_title("Back");
  batch.push_back(back);
  Item twice = MakeItem("twice", 200, "First");
  twice.set_version(2);
  batch.push_back(twice);
  // The store held nothing under stable id 200 when the batch began. Version 1 can be recognised
  // as outdated only by comparing it with version 2, written one place earlier in this same batch.
  Item stale = twice;
  stale.set_version(1);
  stale.set_title("Stale");
  batch.push_back(stale);
  Persisted result = Persist(batch);
  ASSERT_EQ(result.status, SUCCESS);
  // Keeping a newer version counts as success, so positions 20 and 23 report SUCCESS although
  // their incoming data was dropped.
  EXPECT_EQ(result.statuses, StatusList(batch.size(), SUCCESS));
  ASSERT_EQ(result.items.size(), batch.size());
  EXPECT_EQ(result.items[20]->title(), "Stored");
  EXPECT_EQ(result.items[23]->title(), "First");
  EXPECT_EQ(ByStableId(1).second.title(), "Stored");
  EXPECT_EQ(ByStableId(2).first, SUCCESS);
  EXPECT_EQ(ByStableId(2).second.title(), "Back");
  EXPECT_EQ(ByStableId(200).second.title(), "First");
  for (int64_t stable_id = 100; stable_id < 120; ++stable_id) {
    EXPECT_EQ(ByStableId(stable_id).first, SUCCESS) << stable_id;
  }

  // A batch of stored items only: each keeps its newer stored version.
  std::vector<Item> stored;
  for (int i = 0; i < 30; ++i) {
    stored.push_back(MakeItem("s-" + std::to_string(i), 300 + i, "Newer"));
    stored.back().set_version(4);
  }
  ASSERT_EQ(Persist(stored).status, SUCCESS);
  // Edits the test's own copies, taking them from version 4 down to 2; the store still holds
  // "Newer" at version 4.
  for (Item& item : stored) {
    item.set_version(2);
    item.set_title("Stale");
  }
  ASSERT_EQ(Persist(stored).status, SUCCESS);
  for (int64_t stable_id = 300; stable_id < 330; ++stable_id) {
    EXPECT_EQ(ByStableId(stable_id).second.title(), "Newer") << stable_id;
  }
}

// A change between folder and file ends the batch at that item, unlike a refused title or an
// outdated version, after which the batch goes on.
TEST_F(FacadeItemsTest, FolderBecomingAFileStopsTheBatchAfterTheItemsBefore) {
  ASSERT_EQ(Persist({MakeFolder("f", 2)}).status, SUCCESS);
  testing::ScopedLogCapture log(ERROR);
  Persisted result =
      Persist({MakeItem("before", 1, "Before"), MakeItem("f", 2, "f"), MakeItem("after", 3, "A")});
  // The result lists are cut short: three items went in, and one status and one item come back. A
  // caller must not index the lists by its request without checking their size.
  EXPECT_EQ(result.status, kNoStatus);
  EXPECT_EQ(result.statuses, StatusList{SUCCESS});
  EXPECT_EQ(result.items.size(), 1u);
  EXPECT_TRUE(log.sink().Contains("Item f changed from folder to file (or the other way around)"));
  EXPECT_EQ(metrics_.reports, std::vector<std::string>{"PersistItemsInternal"});
  // The item before the failure stays written, the one after it was never reached, and the stored
  // folder keeps its type.
  EXPECT_EQ(ByStableId(1).first, SUCCESS);
  EXPECT_EQ(ByStableId(3).first, UNAVAILABLE_RESOURCE);
  EXPECT_EQ(ByStableId(2).second.mime_type(), kFolderMimeType);
}

// The stored counter is the incoming one plus one, whatever the store held: 1 becomes 2, and an
// item without the property starts from nothing and gets 1.
TEST_F(FacadeItemsTest, VersionCounterIsRaisedFromTheIncomingItem) {
  Item counted = MakeItem("a", 1, "A");
  SetLocalOnlyInt64Property(kVersionCounterKey, 1, &counted);
  Item plain = MakeItem("b", 2, "B");
  ASSERT_EQ(Persist({counted, plain}).status, SUCCESS);
  for (auto [stable_id, expected] : {std::pair<int64_t, int64_t>{1, 2}, {2, 1}}) {
    // A named copy, because the property found below is used through a pointer and must not belong
    // to a temporary.
    const Item stored = ByStableId(stable_id).second;
    const auto* property = FindLocalProperty(kVersionCounterKey, stored);
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->int64_value(), expected);
  }
}

// TitleDelegate rejects the title "bad". The refusal takes up its own place in both lists, so the
// results still line up with the request: INVALID_ARGUMENT for the first item, SUCCESS for the
// second.
TEST_F(FacadeItemsTest, InvalidOwnTitleIsRefusedAndTheBatchGoesOn) {
  Item bad = MakeItem("a", 1, "A");
  SetLocalOnlyStringProperty(kLocalTitleKey, "bad", &bad);
  Persisted result = Persist({bad, MakeItem("b", 2, "B")});
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_EQ(result.statuses, (StatusList{INVALID_ARGUMENT, SUCCESS}));
  ASSERT_EQ(result.items.size(), 2u);
  EXPECT_FALSE(result.items[0]->has_id());  // a copy of the (missing) stored item
  EXPECT_EQ(ByStableId(1).first, UNAVAILABLE_RESOURCE);
}

TEST_F(FacadeItemsTest, AFailedFolderMapReadIsNotKeptAsAnAnswer) {
  // A second connection to the same file removes the table behind the store's back, so that the
  // read of the folder map fails. It is closed before the facade is asked.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(options_.database_path().c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE items", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  testing::ScopedLogCapture log(ERROR);
  // The second ask is the point. Had the first failure been cached as an empty map, the second
  // would answer SUCCESS.
  for (int ask = 0; ask < 2; ++ask) {
    // A fresh promise for each ask, since a promise can be given a value once.
    std::promise<Status> answered;
    OnEngine([&] {
      facade_->GetFolderParentMap(
          [&](Status s, std::shared_ptr<FolderParentMap>) { answered.set_value(s); });
    });
    Flush();
    EXPECT_NE(answered.get_future().get(), SUCCESS) << "ask " << ask;
  }
}

TEST_F(FacadeItemsTest, ChangesGoToTheHelperAndFoldersToTheCachedMap) {
  std::vector<std::string> delivered;
  NotificationHelper helper([&](const fenwel::ds::ListChangesResponse& response) {
    for (const auto& change : response.item_change()) delivered.push_back(change.item_id());
  });
  std::shared_ptr<FolderParentMap> map;
  // The map is asked for before anything is persisted, so the facade already has it cached when
  // the folder arrives, and the test can watch the same object change.
  OnEngine([&] {
    facade_->GetFolderParentMap([&](Status, std::shared_ptr<FolderParentMap> m) { map = m; });
  });
  Flush();
  ASSERT_TRUE(map);
  PersistItemsOptions notify;
  notify.notify_changes = true;
  // The tombstone is persisted with the others but must not be announced: the helper receives "f"
  // and "x", not "t".
  Item tombstone = MakeItem("t", 3, "T");
  tombstone.set_is_tombstone(true);
  InTransaction(&helper, [&] {
    Persisted result =
        Persist({MakeFolder("f", 1, {{"p", 9}}), MakeItem("x", 2, "X"), tombstone}, notify);
    EXPECT_EQ(result.status, SUCCESS);
    // Changes are collected while the transaction is open. Its commit delivers them, so nothing
    // may have arrived yet.
    EXPECT_TRUE(delivered.empty());
  });
  EXPECT_EQ(delivered, (std::vector<std::string>{"f", "x"}));
  // The cached map was edited in place.
  EXPECT_EQ((*map)[1], std::vector<int64_t>{9});
  // "x" is a file and gets no entry. The check uses count because indexing a standard map would
  // insert the missing key.
  EXPECT_EQ(map->count(2), 0u);
  // A second ask answers inside the call with the same map.
  std::shared_ptr<FolderParentMap> again;
  OnEngine([&] {
    facade_->GetFolderParentMap([&](Status, std::shared_ptr<FolderParentMap> m) { again = m; });
    // Checked within the same engine task, before any answer from the worker could come back,
    // which proves that the cached map was used.
    EXPECT_EQ(again, map);
  });

  // Without a helper the check fails, nothing is appended, the callback still runs.
  EXPECT_EQ(Persist({MakeItem("y", 4, "Y")}, notify).status, SUCCESS);
  EXPECT_EQ(metrics_.reports, std::vector<std::string>{"PersistItems"});
}

TEST_F(FacadeItemsTest, TeamSpaceListFlagRecordsTheCacheStateEvenForAnEmptyList) {
  // The item names itself as its team space: its own id and stable id appear again in the team
  // space fields.
  Item space = MakeItem("tf", 50, "Space");
  space.set_team_fenwel_id("tf");
  space.set_team_fenwel_stable_id(50);
  ASSERT_EQ(Persist({space}).status, SUCCESS);
  // While the list is not complete the team space is found only by its stable id.
  std::pair<Status, Item> by_id{UNKNOWN_STATUS, Item()};
  OnEngine([&] { facade_->GetItem("tf", [&](Status s, OwnedItem item) { by_id = {s, *item}; }); });
  Flush();
  EXPECT_EQ(by_id.first, UNAVAILABLE_RESOURCE);
  EXPECT_EQ(ByStableId(50).first, SUCCESS);

  // The flag carries the information here, not the items. An empty list turns the lookup of "tf"
  // from UNAVAILABLE_RESOURCE into SUCCESS, though the item itself was written earlier by a plain
  // persist.
  EXPECT_EQ(Persist({}, {}, true).status, SUCCESS);
  OnEngine([&] { facade_->GetItem("tf", [&](Status s, OwnedItem item) { by_id = {s, *item}; }); });
  Flush();
  EXPECT_EQ(by_id.first, SUCCESS);
  EXPECT_EQ(by_id.second.id(), "tf");
}

TEST_F(FacadeItemsTest, ItemsByStableIdNameTheIdsThatFailed) {
  ASSERT_EQ(Persist({MakeItem("a", 1, "A")}).status, SUCCESS);
  StatusList statuses;
  OwnedItemList items;
  OnEngine([&] {
    facade_->GetItemsByStableId({1, 77}, [&](StatusList s, OwnedItemList i) {
      statuses = std::move(s);
      items = std::move(i);
    });
  });
  Flush();
  ASSERT_EQ(items.size(), 2u);
  // The two lists run in parallel, but their order is not assumed to be that of the request, so
  // each entry is recognised by its stable id. For 77, which is not stored, the entry is a
  // placeholder with the stable id and no id.
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i]->stable_id() == 77) {
      EXPECT_EQ(statuses[i], UNAVAILABLE_RESOURCE);
      EXPECT_FALSE(items[i]->has_id());
    } else {
      EXPECT_EQ(statuses[i], SUCCESS);
      EXPECT_EQ(items[i]->id(), "a");
    }
  }
}

TEST_F(FacadeItemsTest, ChildrenAndItemsWithALocalPropertyAndMergedProperties) {
  Item child = MakeItem("c", 2, "C", {{"f", 1}});
  SetLocalOnlyStringProperty("mark", "yes", &child);
  ASSERT_EQ(Persist({MakeFolder("f", 1), child, MakeItem("d", 3, "D", {{"f", 1}})}).status,
            SUCCESS);
  std::vector<std::string> children, marked;
  Status merged = UNKNOWN_STATUS;
  OwnedItemList merged_items;
  // Three independent asks are issued from one engine task; a single Flush collects all the
  // answers.
  OnEngine([&] {
    facade_->GetChildren(1, [&](Status status, OwnedItemList items) {
      EXPECT_EQ(status, SUCCESS);
      for (auto& item : items) children.push_back(item->id());
    });
    facade_->GetItemsWithLocalProperty("mark", [&](Status status, OwnedItemList items) {
      EXPECT_EQ(status, SUCCESS);
      for (auto& item : items) marked.push_back(item->id());
    });
    OwnedItemList bare;
    // Built anew without "mark", so the property found at the end can only have come from the
    // store.
    bare.push_back(std::make_unique<Item>(MakeItem("c", 2, "C")));
    facade_->MergeLocalProperties(std::move(bare), [&](Status status, OwnedItemList items) {
      merged = status;
      merged_items = std::move(items);
    });
  });
  Flush();
  // Sorted because the order in which children are returned is not part of what is tested.
  std::sort(children.begin(), children.end());
  EXPECT_EQ(children, (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(marked, std::vector<std::string>{"c"});
  EXPECT_EQ(merged, SUCCESS);
  ASSERT_EQ(merged_items.size(), 1u);
  EXPECT_TRUE(HasLocalProperty("mark", *merged_items[0]));
}

// A create's merge gives the item its cloud id and drops the rows kept under the local one: the
// properties, unchanged, must be written again under the new id.
TEST_F(FacadeItemsTest, AnItemGivenItsCloudIdKeepsItsLocalPropertiesUnderTheNewId) {
  Item local = MakeItem("local-5", 5, "Draft");
  SetLocalOnlyStringProperty("mark", "yes", &local);
  ASSERT_EQ(Persist({local}).status, SUCCESS);
  Status dropped = UNKNOWN_STATUS;
  // This drops the property rows filed under "local-5"; the item stays stored and is found again
  // below by its stable id 5.
  OnEngine([&] { facade_->DeleteLocalItemProperties("local-5", [&](Status s) { dropped = s; }); });
  Flush();
  ASSERT_EQ(dropped, SUCCESS);
  // The stable id and the properties are the same as before; the id alone differs. A write that
  // skipped properties because they look unchanged would leave no rows at all, as the old ones are
  // already gone.
  Item merged = local;
  merged.set_id("g5");
  ASSERT_EQ(Persist({merged}).status, SUCCESS);

  Status status = UNKNOWN_STATUS;
  OwnedItemList items;
  std::vector<std::string> marked;
  OnEngine([&] {
    OwnedItemList bare;
    bare.push_back(std::make_unique<Item>(MakeItem("g5", 5, "Draft")));
    facade_->MergeLocalProperties(std::move(bare), [&](Status s, OwnedItemList answered) {
      status = s;
      items = std::move(answered);
    });
    facade_->GetItemsWithLocalProperty("mark", [&](Status, OwnedItemList found) {
      for (auto& item : found) marked.push_back(item->id());
    });
  });
  Flush();
  EXPECT_EQ(status, SUCCESS);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(HasLocalProperty("mark", *items[0]));
  // Exactly one entry, under the new id: nothing may remain listed under "local-5".
  EXPECT_EQ(marked, std::vector<std::string>{"g5"});
}

// Local titles, maintained by the facade.
class FacadeTitlesTest : public FacadeItemsTest {
 protected:
  // SetUp calls this before both Initialize calls, so the store and the facade start with the same
  // setting.
  void Configure(options::InitializeOptions* options) override {
    options->set_maintain_local_titles(true);
  }
  // With this option the facade makes the titles through the delegate. Tests that leave it out set
  // the local title on the item themselves and have it checked instead.
  static PersistItemsOptions Generate() {
    PersistItemsOptions options;
    options.generate_local_titles = true;
    return options;
  }
  std::vector<std::string> Titles(const Persisted& result) {
    std::vector<std::string> titles;
    for (const auto& item : result.items) titles.push_back(GetLocalTitle(*item));
    return titles;
  }
};

TEST_F(FacadeTitlesTest, TitlesAreNumberedWithOneStoreCheckEachAndTrashedItemsBlockNothing) {
  ASSERT_EQ(Persist({MakeFolder("p", 10)}, Generate()).status, SUCCESS);
  // Reset so that the count covers the batch below and not the folder stored just before.
  main_->title_checks = 0;
  Item trashed = MakeItem("m1", 4, "Memo", {{"p", 10}});
  trashed.set_trashed(true);
  Persisted result = Persist(
      {MakeItem("d1", 1, "Doc", {{"p", 10}}), MakeItem("d2", 2, "Doc", {{"p", 10}}),
       MakeItem("d3", 3, "Doc", {{"p", 10}}), trashed, MakeItem("m2", 5, "Memo", {{"p", 10}})},
      Generate());
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_EQ(Titles(result),
            (std::vector<std::string>{"Doc", "Doc (1)", "Doc (2)", "Memo", "Memo"}));
  // One check for each of the five items. The third "Doc" passes over "Doc" and "Doc (1)", both
  // taken earlier in the batch, and asks the store about "Doc (2)" alone. Asking for each
  // candidate would cost 1 + 2 + 3 checks for the three documents.
  EXPECT_EQ(main_->title_checks, 5);

  // An unchanged item keeps its title without a check; a renamed one asks the store.
  main_->title_checks = 0;
  Item renamed = MakeItem("d1", 1, "Memo", {{"p", 10}});
  // The first item is d2 as it was returned, with its title "Doc (1)" already on it; it is copied
  // into the argument before result is overwritten.
  result = Persist({*result.items[1], renamed}, Generate());
  EXPECT_EQ(Titles(result), (std::vector<std::string>{"Doc (1)", "Memo (1)"}));
  // Both checks belong to the renamed item: "Memo" is held by m2 in the store, then "Memo (1)" is
  // free. The unchanged d2 adds none.
  EXPECT_EQ(main_->title_checks, 2);
}

TEST_F(FacadeTitlesTest, DelegateWithoutTitlesOrRepeatingOneRefusesTheItem) {
  testing::ScopedLogCapture log(ERROR);
  // TitleDelegate gives nothing for an empty title; "Doc" numbered repeats nothing, so take a
  // taken title with a delegate that repeats.
  struct Repeating : TitleDelegate {
    // Ignoring the number means that trying the next one yields the same title again, so a search
    // for a free title could never end unless the facade noticed the repeat.
    std::string MakeLocalTitle(const Item& item, int) override { return item.title(); }
  };
  Persisted result = Persist({MakeItem("e", 1, "", {{"p", 10}})}, Generate());
  EXPECT_EQ(result.status, SUCCESS);
  // An empty title is reported as FILE_EXISTS, the same status as a title that cannot be made
  // free; the log line tells the two apart.
  EXPECT_EQ(result.statuses, StatusList{FILE_EXISTS});
  EXPECT_TRUE(log.sink().Contains("the platform gave an empty title"));

  Repeating repeating;
  OnEngine([&] {
    // The facade gets a plain pointer to a delegate on this test's stack, so it must be gone
    // before the test returns. The replacement happens on the engine thread, where the facade's
    // calls are entered.
    facade_ =
        std::make_unique<LocalStore>(&repeating, engine_.task_runner(), async_, nullptr, &metrics_);
    facade_->Initialize(options_, nullptr);
  });
  result = Persist({MakeItem("a", 2, "Same", {{"p", 10}}), MakeItem("b", 3, "Same", {{"p", 10}}),
                    MakeItem("c", 4, "Other", {{"p", 10}})},
                   Generate());
  EXPECT_EQ(result.status, SUCCESS);
  // "a" takes "Same". For "b" that title is taken and the numbered one is "Same" again, so it is
  // refused, and "c" is still handled.
  EXPECT_EQ(result.statuses, (StatusList{SUCCESS, FILE_EXISTS, SUCCESS}));
  EXPECT_TRUE(log.sink().Contains("the platform repeated a title"));
  // Destroys the facade while the repeating delegate is still alive; waiting for TearDown would
  // leave it with a dangling pointer.
  OnEngine([&] { facade_.reset(); });
}

TEST_F(FacadeTitlesTest, TakenOwnTitleIsRefusedWhenConflictsAreChecked) {
  ASSERT_EQ(Persist({MakeItem("a", 1, "Doc", {{"p", 10}})}, Generate()).status, SUCCESS);
  Item clash = MakeItem("b", 2, "Other", {{"p", 10}});
  // The item's title is "Other"; the clash comes from the local title set here, which "a" already
  // holds under the same parent.
  SetLocalOnlyStringProperty(kLocalTitleKey, "Doc", &clash);
  Item free = MakeItem("c", 3, "Free", {{"p", 10}});
  SetLocalOnlyStringProperty(kLocalTitleKey, "Free", &free);
  Persisted result = Persist({clash, free});
  EXPECT_EQ(result.statuses, (StatusList{FILE_EXISTS, SUCCESS}));
  PersistItemsOptions skip;
  skip.skip_local_title_conflict_check = true;
  // Skipping the check lets the very item just refused in, so two items under one parent then
  // share the title "Doc". A caller using this option answers for uniqueness itself.
  EXPECT_EQ(Persist({clash}, skip).statuses, StatusList{SUCCESS});
}

TEST_F(FacadeTitlesTest, TitlesArePrefetchedFromAThousandItemsWhileIndexesAreDropped) {
  // Each batch under a parent of its own, so every item needs exactly one free number.
  auto batch = [](int count, int64_t first, int64_t parent) {
    std::vector<Item> items;
    for (int i = 0; i < count; ++i) {
      items.push_back(MakeItem("i" + std::to_string(first + i), first + i, "T", {{"p", parent}}));
    }
    return items;
  };
  struct Case {
    bool drop;
    int count;
    bool fail;
    int prefetches;
    int checks;
  };
  int64_t next = 100;
  int64_t parent = 10;
  // The prefetch needs both dropped indexes and at least 1000 items: 999 items cost 999 single
  // checks, and 1000 items cost one prefetch and no checks. If the prefetch fails, the batch falls
  // back to 1000 checks and still succeeds. With the indexes in place, 1000 items are checked one
  // by one.
  for (const Case& c : {Case{true, 999, false, 0, 999}, Case{true, 1000, false, 1, 0},
                        Case{true, 1000, true, 1, 1000}, Case{false, 1000, false, 0, 1000}}) {
    SCOPED_TRACE(::testing::Message() << c.drop << " " << c.count << " " << c.fail);
    Status indexes = UNKNOWN_STATUS;
    OnEngine([&] {
      auto done = [&](Status s) { indexes = s; };
      if (c.drop) {
        facade_->DropIndexes(done);
      } else {
        // The earlier cases dropped the indexes, so the last one has to create them again rather
        // than rely on the initial state.
        facade_->CreateIndexes(done);
      }
    });
    Flush();
    ASSERT_EQ(indexes, SUCCESS);
    main_->title_checks = 0;
    main_->title_prefetches = 0;
    // The counting store raises its counter before it returns the error, so a failed prefetch is
    // still counted as one.
    main_->fail_prefetch = c.fail;
    Persisted result;
    // A new parent for each case, and next moves on by the batch size, so no title or id from an
    // earlier case can influence the numbering.
    InTransaction(nullptr, [&] { result = Persist(batch(c.count, next, ++parent), Generate()); });
    next += c.count;
    EXPECT_EQ(result.status, SUCCESS);
    ASSERT_EQ(result.items.size(), static_cast<size_t>(c.count));
    // The first item is plain "T" with number 0, so the last of 999 is "T (998)" and the last of
    // 1000 is "T (999)".
    EXPECT_EQ(GetLocalTitle(*result.items.back()), "T (" + std::to_string(c.count - 1) + ")");
    EXPECT_EQ(main_->title_prefetches, c.prefetches);
    EXPECT_EQ(main_->title_checks, c.checks);
  }
}

// A batch remembers which parents are pinned, and forgets it when the batch itself changes them:
// an item stored after its folder's pin changed in the same batch (here through the folder
// above) sees the folder as it stands then; the items before follow the pin down.
TEST_F(FacadeItemsTest, ItemsOfABatchInheritTheirFolderPinAsTheBatchLeavesIt) {
  // The two versions of folder 1 differ in their pin alone. Neither sets a version, so neither
  // counts as older than the folder already stored.
  Item pinned_top = MakeFolder("f", 1);
  SetLocalOnlyBoolProperty(kPinnedKey, true, &pinned_top);
  Item unpinned_top = MakeFolder("f", 1);
  SetLocalOnlyBoolProperty(kPinnedKey, false, &unpinned_top);
  ASSERT_EQ(Persist({MakeFolder("f", 1), MakeFolder("g", 2, {{"f", 1}}),
                     MakeItem("before", 3, "B", {{"g", 2}}), pinned_top,
                     MakeItem("after", 4, "A", {{"g", 2}})})
                .status,
            SUCCESS);
  // No item but the top folder sets the pin. Items 2 and 3 get it pushed down when the top folder
  // changes; item 4 must read it from folder 2 afterwards. Had the batch kept the unpinned answer
  // it used for item 3, item 4 would stay unpinned.
  for (int64_t stable_id : {2, 3, 4}) {
    EXPECT_TRUE(IsPinned(ByStableId(stable_id).second)) << stable_id;
  }
  ASSERT_EQ(Persist({MakeItem("under", 5, "U", {{"g", 2}}), unpinned_top,
                     MakeItem("later", 6, "L", {{"g", 2}})})
                .status,
            SUCCESS);
  // The mirror case: item 5 comes in under a pinned folder and loses the pin with the others,
  // while item 6 must not inherit the pin that was remembered for item 5.
  for (int64_t stable_id : {2, 3, 4, 5, 6}) {
    EXPECT_FALSE(IsPinned(ByStableId(stable_id).second)) << stable_id;
  }
}

TEST_F(FacadeItemsTest, AncestorsAndCycles) {
  // A(1) -> P(2) -> R(3); X(10) <-> Y(11); S(20) -> B(21) -> C(22) -> B(21).
  ASSERT_EQ(Persist({MakeFolder("R", 3), MakeFolder("P", 2, {{"R", 3}}),
                     MakeItem("A", 1, "A", {{"P", 2}}), MakeFolder("X", 10, {{"Y", 11}}),
                     MakeFolder("Y", 11, {{"X", 10}}), MakeItem("S", 20, "S", {{"B", 21}}),
                     MakeFolder("B", 21, {{"C", 22}}), MakeFolder("C", 22, {{"B", 21}})})
                .status,
            SUCCESS);
  struct Case {
    StableIdSet ids;
    Status status;
    StableIdSet ancestors;
  };
  // An asked id can itself be an ancestor: for {1, 2} the answer still contains 2. CYCLE_DETECTED
  // is for a cycle through the asked item, as with 10. Item 20 merely sits below the loop of 21
  // and 22, so the walk must end there and report SUCCESS. An empty request gives an empty answer.
  for (const Case& c : {Case{{1}, SUCCESS, {2, 3}}, Case{{1, 2}, SUCCESS, {2, 3}},
                        Case{{10}, CYCLE_DETECTED, {10, 11}}, Case{{20}, SUCCESS, {21, 22}},
                        Case{{}, SUCCESS, {}}}) {
    std::tuple<Status, StableIdSet, StableIdSet> result;
    OnEngine([&] {
      facade_->GetAncestorSet(c.ids, [&](Status s, StableIdSet in, StableIdSet out) {
        result = {s, std::move(in), std::move(out)};
      });
    });
    Flush();
    EXPECT_EQ(std::get<0>(result), c.status);
    EXPECT_EQ(std::get<1>(result), c.ids);
    EXPECT_EQ(std::get<2>(result), c.ancestors);
  }
}

TEST_F(FacadeItemsTest, PrimarySyncParentFollowsTheFirstSyncedParentOrTheRoot) {
  Item synced = MakeFolder("S", 2);
  // Having this field set is what makes folder 2 count as synced. Its value does not pass down:
  // the child below gets "S", not "elsewhere".
  synced.set_primary_sync_parent_id("elsewhere");
  ASSERT_EQ(Persist({synced, MakeFolder("U", 3)}).status, SUCCESS);
  {
    testing::ScopedLogCapture log(INFO);
    // The first parent is not stored. The failed lookup is logged and passed over, and the next
    // parent, which is synced, is chosen.
    Persisted result = Persist({MakeItem("a", 10, "A", {{"missing", 9}, {"S", 2}})});
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0]->primary_sync_parent_id(), "S");
    int lines = 0;
    for (const auto& line : log.sink().lines()) {
      // The comparison adds 0 or 1 for each log line, so the total of 1 below also shows that the
      // failure is logged once.
      lines += line.text.find("Parent lookup error: UNAVAILABLE_RESOURCE; id = missing") !=
               std::string::npos;
    }
    EXPECT_EQ(lines, 1);
  }
  {
    // Only unsynced parents: no primary sync parent.
    Persisted result = Persist({MakeItem("b", 11, "B", {{"U", 3}})});
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_FALSE(result.items[0]->has_primary_sync_parent_id());
  }
  {
    testing::ScopedLogCapture log(ERROR);
    // The root id has not been set yet, so resolving "root" fails and is logged. This block must
    // stay ahead of SetRootId.
    Persist({MakeItem("c", 12, "C", {{"root", 1}})});
    EXPECT_TRUE(log.sink().Contains("Error getting root id: "));
  }
  Status set = UNKNOWN_STATUS;
  OnEngine([&] { async_->SetRootId("R00T", [&](Status s) { set = s; }); });
  Flush();
  ASSERT_EQ(set, SUCCESS);
  int64_t stable_id = 13;
  // The root counts as a synced parent whether it stands before or after the unsynced folder, and
  // the item records the id set above instead of the alias "root".
  for (auto parents : {std::vector<std::pair<std::string, int64_t>>{{"U", 3}, {"root", 1}},
                       std::vector<std::pair<std::string, int64_t>>{{"root", 1}, {"U", 3}}}) {
    Persisted result =
        Persist({MakeItem("d" + std::to_string(stable_id), stable_id, "D", parents)});
    ++stable_id;
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0]->primary_sync_parent_id(), "R00T");
  }
}

TEST_F(FacadeItemsTest, DeletionsReportRecordsAndPruneTheFolderMap) {
  ASSERT_EQ(
      Persist({MakeFolder("top", 1), MakeFolder("mid", 2, {{"top", 1}}),
               MakeFolder("low", 3, {{"mid", 2}, {"top", 1}}), MakeFolder("keep", 4, {{"mid", 2}})})
          .status,
      SUCCESS);
  std::shared_ptr<FolderParentMap> map;
  OnEngine([&] {
    facade_->GetFolderParentMap([&](Status, std::shared_ptr<FolderParentMap> m) { map = m; });
  });
  Flush();
  ASSERT_TRUE(map);
  fenwel::ds::ListChangesResponse delivered;
  NotificationHelper helper(
      [&](const fenwel::ds::ListChangesResponse& response) { delivered = response; });
  std::vector<MutateItemRequest> requests(3);
  for (auto& request : requests) request.set_type(MutateItemRequest::DELETE);
  // Three kinds of request in one batch: a real deletion of "top", a tombstone for "keep", and a
  // stable id that is not stored.
  requests[0].set_stable_id(1);
  requests[1].set_stable_id(4);
  requests[1].set_is_tombstone(true);
  requests[2].set_stable_id(99);
  Status overall = UNKNOWN_STATUS;
  StatusList statuses;
  std::vector<DeletedItemRecord> records;
  InTransaction(&helper, [&] {
    OnEngine([&] {
      facade_->DeleteItems(requests, true,
                           [&](Status s, StatusList l, std::vector<DeletedItemRecord> r) {
                             overall = s;
                             statuses = std::move(l);
                             records = std::move(r);
                           });
    });
    Flush();
  });
  EXPECT_EQ(overall, SUCCESS);
  // The missing item fails alone; the overall status and the other two are unaffected.
  EXPECT_EQ(statuses, (StatusList{SUCCESS, SUCCESS, UNAVAILABLE_RESOURCE}));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].id, "top");
  EXPECT_EQ(records[0].stable_id, 1);
  // Records line up with the requests, so the failed one has an empty record instead of being left
  // out.
  EXPECT_TRUE(records[2].id.empty());
  // The failed request announces nothing, while the tombstone is announced along with the real
  // deletion.
  ASSERT_EQ(delivered.item_change_size(), 2);
  EXPECT_EQ(delivered.item_change(0).item_id(), "top");
  EXPECT_TRUE(delivered.item_change(0).deleted());
  EXPECT_EQ(delivered.item_change(1).stable_id(), 4);
  // The deleted folder left the map and every parent list; the tombstone kept its entry.
  EXPECT_EQ(map->count(1), 0u);
  // Folder 2 had folder 1 as its sole parent and keeps an entry with an empty list. Folder 3 goes
  // from {2, 1} to {2}.
  EXPECT_EQ((*map)[2], std::vector<int64_t>{});
  EXPECT_EQ((*map)[3], std::vector<int64_t>{2});
  EXPECT_EQ((*map)[4], std::vector<int64_t>{2});
}

TEST_F(FacadeItemsTest, OperationQueueMutationsAndTheReleasedQueue) {
  auto operation = [](int64_t id) {
    auto op = std::make_unique<Operation>();
    op->set_id(id);
    op->set_item_id("item" + std::to_string(id));
    return op;
  };
  auto apply = [&](std::vector<OperationQueueMutation> mutations) {
    Status result = UNKNOWN_STATUS;
    OnEngine([&] {
      facade_->ApplyOperationQueueMutations(std::move(mutations), [&](Status s) { result = s; });
    });
    Flush();
    return result;
  };
  std::vector<OperationQueueMutation> first(1);
  first[0].operation = operation(6);
  ASSERT_EQ(apply(std::move(first)), SUCCESS);
  std::vector<OperationQueueMutation> mutations(3);
  // Kind 0 adds operation 7, and kind 1 removes the stored 6, named by operation_id alone. Kind 2
  // carries operation 8, which is not stored, and adds no row, as the load further down shows.
  mutations[0].kind = 0;
  mutations[0].operation = operation(7);
  mutations[1].kind = 2;
  mutations[1].operation = operation(8);
  mutations[2].kind = 1;
  mutations[2].operation_id = 6;
  EXPECT_EQ(apply(std::move(mutations)), SUCCESS);
  // An empty list of mutations succeeds and must still run the callback, or the status would
  // remain unknown.
  EXPECT_EQ(apply({}), SUCCESS);

  // These live outside the load helper because an answer from the store arrives after the helper
  // has returned.
  std::vector<int64_t> loaded;
  bool had_state = true;
  auto load = [&] {
    loaded.clear();
    OnEngine([&] {
      facade_->LoadOperationQueue(
          [&](Status s, OperationList ops, std::unique_ptr<OperationQueue> state) {
            EXPECT_EQ(s, SUCCESS);
            for (auto& op : ops) loaded.push_back(op->id());
            had_state = state != nullptr;
          });
    });
  };
  // Ownership of the queue passes to the facade, which keeps it for the next load.
  OnEngine([&] { facade_->KeepReleasedOperationQueue(OperationQueue::Create()); });
  load();  // answered inside the call
  // The kept queue is handed back as state, with no operations beside it. There was no Flush, so
  // the answer cannot have waited for the store.
  EXPECT_TRUE(had_state);
  EXPECT_TRUE(loaded.empty());
  // The kept queue was given away by the first load, so this one reads the store and needs the
  // Flush. It finds 7 alone: 6 was removed and 8 never stored.
  load();
  Flush();
  EXPECT_FALSE(had_state);
  EXPECT_EQ(loaded, std::vector<int64_t>{7});
  int64_t largest = 0;
  // Read on the engine thread like the other facade calls. The result is 7, so the operation 8
  // that was never stored does not raise it.
  OnEngine([&] { largest = facade_->largest_operation_id(); });
  EXPECT_EQ(largest, 7);
}

}  // namespace
}  // namespace brannic
