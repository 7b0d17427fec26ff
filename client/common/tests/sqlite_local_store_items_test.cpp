// The store's item side over a real file: ids, persistence, local properties, deletion, the
// operation queue and local titles, with rows set up and checked by plain SQL.
#include <gtest/gtest.h>

#include "client/common/sqlite_util.h"
#include "client/common/tests/sqlite_store_fixture.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::ScopedLogCapture;
using testing::StoreFixture;
using testing::Texts;

class StoreItemsTest : public StoreFixture {
 protected:
  void SetUp() override { Open(); }

  std::pair<Status, std::vector<int64_t>> Merge(std::vector<std::string> ids) {
    std::pair<Status, std::vector<int64_t>> out{UNKNOWN_STATUS, {}};
    int calls = 0;
    store_->MergeStableIds(std::move(ids), [&](Status status, std::vector<int64_t> stable_ids) {
      out = {status, std::move(stable_ids)};
      ++calls;
    });
    EXPECT_EQ(calls, 1);
    return out;
  }
  int64_t Counter() {
    int64_t value = -1;
    store_->IncrementLocalCounter(0, [&](Status, int64_t v) { value = v; });
    return value;
  }
  Status Mappings(std::unordered_map<int64_t, std::string> map) {
    Status result = UNKNOWN_STATUS;
    store_->PersistStableIdToItemIdMappings(map, [&](Status status) { result = status; });
    return result;
  }
};

TEST_F(StoreItemsTest, PersistItemWritesRowLinksAndPropertiesAndTeamSpaceRootsOnlyTheirRow) {
  fenwel::ds::Item item = MakeItem("c1", 5, "Plan");
  item.set_mime_type(kFolderMimeType);
  item.add_parent_stable_id(1);
  item.add_parent_stable_id(2);
  item.add_spaces()->set_space(fenwel::ds::SpaceSpec::FENWEL);
  item.add_spaces()->set_space(fenwel::ds::SpaceSpec::GLIMRA);
  item.add_folder_features(kMachineRootFeature);
  SetLocalOnlyStringProperty("k", "v", &item);
  SetLocalOnlyInt64Property("n", 9, &item);
  ASSERT_EQ(Persist(item), SUCCESS);
  EXPECT_EQ(Texts(sql_.get(),
                  "SELECT id || stable_id || is_folder || fenwel_space || app_data_folder_space || "
                  "glimra_space || android_backup_space || machine_root_folder || "
                  "arbitrary_sync_folder || COALESCE(team_fenwel_id, 'NULL') FROM items"),
            std::vector<std::string>{"c151101010NULL"});
  EXPECT_EQ(Texts(sql_.get(), "SELECT parent_stable_id FROM stable_parents ORDER BY 1"),
            (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Texts(sql_.get(), "SELECT key || value || value_type FROM item_properties ORDER BY 1"),
            (std::vector<std::string>{"kv3", "n92"}));
  EXPECT_EQ(Texts(sql_.get(), "SELECT cloud_id FROM stable_ids WHERE stable_id = 5"),
            std::vector<std::string>{"c1"});

  // Without any change flag the links and properties stay as they were.
  item.clear_parent_stable_id();
  item.clear_property();
  ASSERT_EQ(Persist(item, PersistItemOptions()), SUCCESS);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stable_parents"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM item_properties"), 2);

  ASSERT_EQ(Persist(TeamSpaceRoot("tf1", 40)), SUCCESS);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items WHERE stable_id = 40"), 0);
  EXPECT_EQ(Texts(sql_.get(), "SELECT id || local_title || active FROM teamfenwels"),
            std::vector<std::string>{"tf1Space tf11"});
}

TEST_F(StoreItemsTest, LocalTitleOptionAddsTheLocalTitleColumnAndHashedLinks) {
  for (bool with_titles : {false, true}) {
    options_.set_maintain_local_titles(with_titles);
    Open();
    fenwel::ds::Item item = MakeItem("t" + std::to_string(with_titles), 7 + with_titles, "Cloud");
    item.set_team_fenwel_id("tf");
    item.set_team_fenwel_stable_id(99);
    item.add_parent_stable_id(3);
    SetLocalOnlyStringProperty(kLocalTitleKey, "Mine", &item);
    ASSERT_EQ(Persist(item), SUCCESS);
    std::string where = " WHERE stable_id = " + std::to_string(item.stable_id());
    EXPECT_EQ(Texts(sql_.get(),
                    "SELECT COALESCE(local_title, 'NULL') || team_fenwel_id FROM items" + where),
              std::vector<std::string>{with_titles ? "Minetf" : "NULLtf"});
    // The low 32 bits of the delegate's hash (the title's length); the FS tables always hold one.
    EXPECT_EQ(Texts(sql_.get(),
                    "SELECT COALESCE(local_title_hash, 'NULL') FROM stable_parents "
                    "WHERE item_stable_id = " +
                        std::to_string(item.stable_id())),
              std::vector<std::string>{"4"});
  }
}

class RootCountingStore : public SqliteStoreImpl {
 public:
  using SqliteStoreImpl::SqliteStoreImpl;
  Status GetRootIdSync(std::string* root_id) override {
    ++calls;
    return SqliteStoreImpl::GetRootIdSync(root_id);
  }
  int calls = 0;
};

TEST_F(StoreItemsTest, RootAliasIsResolvedOnceAndAMissingRootWritesNothing) {
  auto store = std::make_shared<RootCountingStore>("", nullptr, nullptr, &metrics_,
                                                   std::make_shared<TeamFenwelCache>());
  Status result = UNKNOWN_STATUS;
  store->Initialize(options_, {}, &delegate_, 0, [&](Status status) { result = status; });
  ASSERT_EQ(result, SUCCESS);
  fenwel::ds::Item item = MakeItem("child", 12);
  item.add_parent("root");
  item.add_parent("other");
  item.add_parent("root");
  item.set_primary_sync_parent_id("root");

  fenwel::ds::Item copy = item;
  EXPECT_EQ(store->PersistItem(&copy, AllChanged()), kStoreStateError);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 0);

  ASSERT_EQ(Exec("INSERT INTO properties VALUES ('root_id', 'R00T')"), SUCCESS);
  store->calls = 0;
  copy = item;
  ASSERT_EQ(store->PersistItem(&copy, AllChanged()), SUCCESS);
  EXPECT_EQ(store->calls, 1);
  EXPECT_EQ(std::vector<std::string>(copy.parent().begin(), copy.parent().end()),
            (std::vector<std::string>{"R00T", "other", "R00T"}));
  EXPECT_EQ(copy.primary_sync_parent_id(), "R00T");
  store->Shutdown();
}

TEST_F(StoreItemsTest, PropertiesOnlyItemsAndValuelessProperties) {
  fenwel::ds::Item item;
  item.set_id("p1");
  item.set_stable_id(21);
  SetLocalOnlyBoolProperty(kPinnedKey, true, &item);
  SetLocalOnlyStringProperty("note", "x", &item);
  ASSERT_EQ(Persist(item), SUCCESS);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM item_properties WHERE item_id = 'p1'"), 2);

  fenwel::ds::Item bad = MakeItem("p2", 22);
  SetLocalOnlyStringProperty("first", "kept", &bad);
  bad.add_property()->set_name("valueless");
  SetLocalOnlyStringProperty("after", "never", &bad);
  EXPECT_EQ(Persist(bad), INVALID_ARGUMENT);
  // The failed write is absent whole: neither the item row nor the properties before the fault.
  EXPECT_EQ(Texts(sql_.get(), "SELECT key FROM item_properties WHERE item_id = 'p2'"),
            std::vector<std::string>{});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items WHERE id = 'p2'"), 0);
}

TEST_F(StoreItemsTest, StableIdsAreAllocatedOnceAndNeverRemapped) {
  ASSERT_EQ(Counter(), 100);
  auto [status, ids] = Merge({"A", "B", "A"});
  ASSERT_EQ(status, SUCCESS);
  EXPECT_EQ(ids, (std::vector<int64_t>{101, 102, 101}));
  EXPECT_EQ(Counter(), 103);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stable_ids"), 2);
  EXPECT_EQ(Merge({"B"}).second, std::vector<int64_t>{102});
  EXPECT_EQ(Merge({"root"}).first, UNAVAILABLE_RESOURCE);

  ScopedLogCapture log;
  struct Case {
    int64_t stable_id;
    std::string item_id;
    Status expected;
  } cases[] = {
      {5, "local-6", INVALID_ARGUMENT},  // local id naming another stable id
      {5, "local-5", SUCCESS},          {7, "A", INVALID_ARGUMENT},  // A has 101
      {101, "C", INVALID_ARGUMENT},                                  // 101 belongs to A
      {0, "D", INVALID_ARGUMENT},       {101, "A", SUCCESS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mappings({{c.stable_id, c.item_id}}), c.expected) << c.stable_id << c.item_id;
  }
  EXPECT_TRUE(log.sink().Contains("Trying to remap stable ids for cloud id C"));
  EXPECT_EQ(Texts(sql_.get(), "SELECT cloud_id FROM stable_ids ORDER BY stable_id"),
            (std::vector<std::string>{"A", "B"}));

  // The item write checks the stable id the same way, before anything is written.
  EXPECT_EQ(Persist(MakeItem("C", 101)), INVALID_ARGUMENT);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 0);

  int64_t stable_id = 0;
  EXPECT_EQ(store_->GetStableId("local-17", &stable_id), SUCCESS);
  EXPECT_EQ(stable_id, 17);
  EXPECT_EQ(store_->GetStableId("", &stable_id), INVALID_ARGUMENT);
  EXPECT_EQ(store_->GetStableId("unknown", &stable_id), UNAVAILABLE_RESOURCE);

  std::unordered_map<int64_t, std::string> names;
  store_->MarkStableIdAsLocal(102, true, [](Status s) { EXPECT_EQ(s, SUCCESS); });
  store_->GetItemIds({101, 102, 300}, [&](Status s, auto map) {
    EXPECT_EQ(s, SUCCESS);
    names = std::move(map);
  });
  EXPECT_EQ(names[101], "A");
  EXPECT_EQ(names[102], "local-102");
  EXPECT_EQ(names[300], "local-300");
}

TEST_F(StoreItemsTest, CloudChangesGetStableIdsInThePlainAndTheRaceCase) {
  ASSERT_EQ(Mappings({{12, "Cmapped"}}), SUCCESS);
  ScopedLogCapture log;
  for (bool race : {false, true}) {
    ChangeQueue changes;
    auto change = std::make_unique<fenwel::ds::ItemChange>();
    change->set_item_id("local-9");
    change->mutable_item()->set_id(race ? "Cmapped" : "Cnew");
    change->mutable_item()->add_parent("P");
    changes.push_back(std::move(change));
    ChangeQueue out;
    Status status = UNKNOWN_STATUS;
    store_->MergeStableIdsIntoCloudChanges(std::move(changes), [&](Status s, ChangeQueue q) {
      status = s;
      out = std::move(q);
    });
    ASSERT_EQ(status, SUCCESS);
    ASSERT_EQ(out.size(), 1u);
    const int64_t expected = race ? 12 : 9;
    EXPECT_EQ(out[0]->item_id(), race ? "Cmapped" : "local-9");
    EXPECT_EQ(out[0]->stable_id(), expected);
    EXPECT_EQ(out[0]->item().stable_id(), expected);
    ASSERT_EQ(out[0]->item().parent_stable_id_size(), 1);
    EXPECT_GT(out[0]->item().parent_stable_id(0), 100);
  }
  EXPECT_TRUE(log.sink().Contains("Found race from copy request Cmapped"));
  EXPECT_EQ(Texts(sql_.get(), "SELECT cloud_id FROM stable_ids WHERE stable_id = 9"),
            std::vector<std::string>{"Cnew"});
}

TEST_F(StoreItemsTest, StoredPropertiesMergeIntoTheItem) {
  ASSERT_EQ(Exec("INSERT INTO item_properties VALUES ('m1', 'pinned', 1, 1), "
                 "('m1', 'zeta', 'z', 3), ('bad', 'odd', 1, 7)"),
            SUCCESS);
  fenwel::ds::Item item = MakeItem("m1", 31);
  SetLocalOnlyStringProperty(kLocalTitleKey, "L", &item);
  ASSERT_EQ(store_->MergeLocalProperties(&item), SUCCESS);
  std::vector<std::string> names;
  for (const auto& property : item.property()) names.push_back(property.name());
  EXPECT_EQ(names, (std::vector<std::string>{"local-title", "pinned", "zeta"}));
  EXPECT_TRUE(item.offline_data().pinned());
  EXPECT_TRUE(item.offline_data().offline_flag());

  fenwel::ds::Item own = MakeItem("m1", 31);
  SetLocalOnlyBoolProperty(kPinnedKey, false, &own);
  ASSERT_EQ(store_->MergeLocalProperties(&own), SUCCESS);
  EXPECT_FALSE(own.offline_data().pinned());
  EXPECT_FALSE(own.offline_data().offline_flag());

  fenwel::ds::Item bad = MakeItem("bad", 32);
  SetLocalOnlyStringProperty("mine", "kept", &bad);
  EXPECT_EQ(store_->MergeLocalProperties(&bad), INVALID_ARGUMENT);
  ASSERT_EQ(bad.property_size(), 1);
  EXPECT_EQ(bad.property(0).name(), "mine");
  EXPECT_EQ(store_->GetLocalProperty("bad", "odd"), nullptr);

  // A stable id marked local keeps its rows under its local id, whatever the item's id.
  ASSERT_EQ(Exec("INSERT INTO item_properties VALUES ('local-40', 'under-local', 1, 1), "
                 "('c40', 'under-cloud', 1, 1)"),
            SUCCESS);
  for (bool local : {false, true}) {
    store_->MarkStableIdAsLocal(40, local, [](Status s) { EXPECT_EQ(s, SUCCESS); });
    fenwel::ds::Item keyed = MakeItem("c40", 40);
    ASSERT_EQ(store_->MergeLocalProperties(&keyed), SUCCESS);
    ASSERT_EQ(keyed.property_size(), 1) << local;
    EXPECT_EQ(keyed.property(0).name(), local ? "under-local" : "under-cloud");
  }
  auto zeta = store_->GetLocalProperty("m1", "zeta");
  ASSERT_NE(zeta, nullptr);
  EXPECT_EQ(zeta->string_value(), "z");

  std::set<std::string> missing;
  ASSERT_EQ(Exec("INSERT INTO item_properties VALUES ('m1', 'offlineStatus', 1, 1)"), SUCCESS);
  ASSERT_EQ(Persist(MakeItem("kept", 33)), SUCCESS);
  ASSERT_EQ(Exec("INSERT INTO item_properties VALUES ('kept', 'pinned', 1, 1)"), SUCCESS);
  store_->GetMissingPinnedItemIds([&](Status s, std::set<std::string> ids) {
    EXPECT_EQ(s, SUCCESS);
    missing = std::move(ids);
  });
  EXPECT_EQ(missing, std::set<std::string>{"m1"});
}

TEST_F(StoreItemsTest, HardAndSoftDeletes) {
  fenwel::ds::Item item = MakeItem("d1", 41);
  item.add_parent_stable_id(1);
  SetLocalOnlyStringProperty("k", "v", &item);
  ASSERT_EQ(Persist(item), SUCCESS);
  ASSERT_EQ(Persist(MakeItem("d2", 42)), SUCCESS);

  MutateItemRequest request;
  request.set_id("d1");
  fenwel::ds::MutateItemResponse response = store_->DeleteItem(request);
  EXPECT_EQ(response.status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(response.stable_id(), 41);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items WHERE stable_id = 41"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stable_parents WHERE item_stable_id = 41"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM item_properties WHERE item_id = 'd1'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deleted_items WHERE stable_id = 41"), 1);
  fenwel::ds::Item loaded;
  EXPECT_EQ(store_->GetItemByStableId(41, &loaded), DELETED_RESOURCE);
  EXPECT_EQ(loaded.id(), "d1");

  request.Clear();
  request.set_stable_id(42);
  request.set_is_tombstone(true);
  EXPECT_EQ(store_->DeleteItem(request).status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(Count("SELECT is_tombstone FROM items WHERE stable_id = 42"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deleted_items"), 1);

  request.Clear();
  request.set_id("nobody");
  response = store_->DeleteItem(request);
  EXPECT_EQ(response.status(), fenwel::ds::UNAVAILABLE_RESOURCE);
  EXPECT_EQ(response.stable_id(), 0);

  OwnedItemList taken;
  store_->TakePermanentlyDeletedItems([&](Status s, OwnedItemList items) {
    EXPECT_EQ(s, SUCCESS);
    taken = std::move(items);
  });
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0]->id(), "d1");
  store_->TakePermanentlyDeletedItems([&](Status s, OwnedItemList items) {
    EXPECT_EQ(s, SUCCESS);
    EXPECT_TRUE(items.empty());
  });
}

TEST_F(StoreItemsTest, ResetTeamFenwelsKeepsSubscribedAndKeptItemsAndReportsTheRest) {
  ASSERT_EQ(Persist(TeamSpaceRoot("tf", 50)), SUCCESS);
  for (int i = 0; i < 3; ++i) {
    fenwel::ds::Item item = MakeItem("s" + std::to_string(i), 51 + i);
    item.set_team_fenwel_id("tf");
    item.set_team_fenwel_stable_id(50);
    item.set_subscribed(i == 0);
    ASSERT_EQ(Persist(item), SUCCESS);
  }
  // A row of the space that does not parse goes all the same, without failing the reset.
  fenwel::ds::Item junk = MakeItem("junk", 60);
  junk.set_team_fenwel_id("tf");
  junk.set_team_fenwel_stable_id(50);
  ASSERT_EQ(Persist(junk), SUCCESS);
  ASSERT_EQ(Exec("UPDATE items SET proto = x'ffffff' WHERE id = 'junk'"), SUCCESS);
  ScopedLogCapture log;
  OwnedItemList removed;
  Status status = UNKNOWN_STATUS;
  store_->ResetTeamFenwels({"tf"}, true, {52}, [&](Status s, OwnedItemList items) {
    status = s;
    removed = std::move(items);
  });
  ASSERT_EQ(status, SUCCESS);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0]->id(), "s2");
  EXPECT_EQ(Texts(sql_.get(), "SELECT id FROM items ORDER BY id"),
            (std::vector<std::string>{"s0", "s1"}));

  store_->ResetTeamFenwels({}, false, {}, [&](Status s, OwnedItemList items) {
    EXPECT_EQ(s, SUCCESS);
    EXPECT_TRUE(items.empty());
  });
}

TEST_F(StoreItemsTest, OperationQueueSkipsNothingSilently) {
  for (int64_t id : {7, 3, 5}) {
    auto operation = std::make_unique<Operation>();
    operation->set_id(id);
    ASSERT_EQ(store_->PersistOperation(std::move(operation)), SUCCESS);
  }
  std::vector<int64_t> ids;
  store_->LoadOperationQueue([&](Status s, OperationList operations) {
    EXPECT_EQ(s, SUCCESS);
    for (const auto& operation : operations) ids.push_back(operation->id());
  });
  EXPECT_EQ(ids, (std::vector<int64_t>{3, 5, 7}));

  ASSERT_EQ(Exec("UPDATE operations SET proto = x'ffffffff' WHERE id = 5"), SUCCESS);
  Status status = UNKNOWN_STATUS;
  size_t loaded = 0;
  store_->LoadOperationQueue([&](Status s, OperationList operations) {
    status = s;
    loaded = operations.size();
  });
  EXPECT_EQ(status, kStoreStateError);
  EXPECT_EQ(loaded, 1u);
  EXPECT_EQ(store_->DeleteOperation(1234), SUCCESS);

  int64_t size = -1;
  store_->GetLocalCorpusSize([&](Status s, int64_t count) {
    EXPECT_EQ(s, SUCCESS);
    size = count;
  });
  EXPECT_EQ(size, 0);
}

TEST_F(StoreItemsTest, LocalTitleClashRules) {
  bool exists = true;
  EXPECT_EQ(store_->CheckLocalFileNameExists(1, "x", {1}, &exists), UNSUPPORTED);

  options_.set_maintain_local_titles(true);
  Open();
  auto child = [&](const std::string& id, int64_t stable_id, int64_t parent, bool trashed) {
    fenwel::ds::Item item = MakeItem(id, stable_id);
    item.add_parent_stable_id(parent);
    item.set_trashed(trashed);
    SetLocalOnlyStringProperty(kLocalTitleKey, "Report", &item);
    ASSERT_EQ(Persist(item), SUCCESS);
  };
  child("a", 10, 1, false);  // folder 1: one live item
  child("b", 11, 2, true);   // folder 2: only a trashed one
  child("c", 12, 3, false);  // folder 3: two live ones
  child("d", 13, 3, false);
  struct Case {
    int64_t own;
    std::vector<int64_t> parents;
    bool exists;
  } cases[] = {
      {99, {1}, true},    {10, {1}, false},                   // its own name is free to keep
      {99, {2}, false},   {99, {}, false},  {99, {3}, true},  // a name held twice is still taken
      {99, {2, 1}, true},
  };
  for (const Case& c : cases) {
    exists = !c.exists;
    ASSERT_EQ(store_->CheckLocalFileNameExists(c.own, "Report", c.parents, &exists), SUCCESS);
    EXPECT_EQ(exists, c.exists) << c.own << " " << c.parents.size();
  }
  EXPECT_FALSE(metrics_.reports.empty());  // the count of 2 is still reported
  exists = true;
  ASSERT_EQ(store_->CheckLocalFileNameExists(99, "report", {1}, &exists), SUCCESS);
  EXPECT_FALSE(exists);

  LocalTitlesByParent titles;
  ASSERT_EQ(store_->GetAllLocalTitlesByParent(&titles), SUCCESS);
  EXPECT_EQ(titles[3], std::unordered_set<std::string>{"Report"});
  EXPECT_EQ(titles.count(4), 0u);
}

}  // namespace
}  // namespace brannic
