// The store interface's calling rules, the lifecycle fixes, and the reads of properties, items
// and team spaces over a real file.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "client/common/sqlite_util.h"
#include "client/common/tests/sqlite_store_fixture.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::FileExists;
using testing::ScopedLogCapture;
using testing::StoreFixture;
using testing::Texts;

// Drives a store over a real file through its public calls, then checks the outcome both through
// the store's own answers and through direct SQL on the database. Each test starts on the store
// that `SetUp` opened, and closes it first when it needs to change files on disk or start another
// store. Results come back through callbacks that write to the test's locals, and those locals are
// read on the very next lines, so the tests depend on an answer arriving before the call returns.
// Log captures keep expected failure lines quiet and let some tests assert on them.
class StoreReadsTest : public StoreFixture {
 protected:
  void SetUp() override { Open(); }

  // One entry per operation. The defaults tell silence from an answer: an operation that never
  // calls back leaves `calls` at 0 and `status` at -1, and a second answer raises `calls` to 2 and
  // overwrites `status`.
  struct Answer {
    std::string name;
    int calls = 0;
    int status = -1;  // the last answer's status, or the boolean answered
  };
  // Calls every operation that answers through a callback; returns how often each answered and
  // with what.
  std::vector<Answer> CallEveryCallbackOperation(LocalStoreInterface* store) {
    std::vector<Answer> calls;
    // Adds the entry before the operation runs, so one that never answers is still listed. The
    // returned callback keeps an index instead of a pointer, because later `push_back` calls may
    // move the entries. It also refers to the local `calls`, so an answer that came after this
    // function returned would write to a vector that is gone.
    auto counter = [&calls](const char* name) {
      calls.push_back({name});
      size_t index = calls.size() - 1;
      // The default lets a callback without arguments, such as ScheduleWork's, be counted while
      // its status stays -1.
      return [&calls, index](int status = -1) {
        ++calls[index].calls;
        calls[index].status = status;
      };
    };
    // Adapts `counter` to the operations whose callback takes nothing but a Status. `count` is
    // captured by value because the returned callback outlives this lambda's own locals.
    auto status_cb = [&](const char* name) {
      auto count = counter(name);
      return [count](Status s) { count(s); };
    };
    // Runs first and so decides the state the rest of the list meets: with a path in `options_`
    // the store is initialized again, without one the call is refused and a closed store stays
    // closed.
    store->Initialize(options_, {}, &delegate_, 0, status_cb("Initialize"));
    {
      auto c = counter("GetFeatureSwitches");
      store->GetFeatureSwitches([c](Status s, const fenwel::ds::UserPrefList&) { c(s); });
    }
    store->SetFeatureSwitches({}, status_cb("SetFeatureSwitches"));
    {
      auto c = counter("GetAccount");
      store->GetAccount([c](Status s, const fenwel::ds::Account&) { c(s); });
    }
    store->SetAccount({}, status_cb("SetAccount"));
    {
      auto c = counter("BeginTransaction");
      int64_t id = 0;
      store->BeginTransaction([c, &id](Status s, int64_t value) {
        c(s);
        id = value;
      });
      // Commit and rollback get the same id on purpose. On an open store the commit has already
      // used it up, so the rollback has nothing left to end and must still answer exactly once.
      store->CommitTransaction(id, status_cb("CommitTransaction"));
      store->RollbackTransaction(id, status_cb("RollbackTransaction"));
    }
    {
      auto c = counter("Query");
      store->Query(10, {}, [c](std::shared_ptr<LocalQueryPage> page) {
        // A null page is recorded as -1, so it cannot pass for the UNSUPPORTED status that a
        // closed store is expected to give in a real page.
        c(page ? page->QueryResponse()->status() : -1);
      });
    }
    {
      auto c = counter("QueryByIds");
      fenwel::ds::FindByIdsRequest request;
      request.add_id("x");
      store->QueryByIds(request,
                        [c](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) { c(r->status()); });
    }
    {
      auto c = counter("QueryInFence");
      // The boolean is stored as an int, 0 or 1, which is why the table of closed answers can list
      // `false` for this operation.
      store->QueryInFence({}, [c](bool in_fence) { c(in_fence); });
    }
    {
      auto c = counter("GetChildren");
      store->GetChildren(1, [c](Status s, ItemList) { c(s); });
    }
    {
      auto c = counter("ListTeamFenwels");
      store->ListTeamFenwels(
          {}, [c](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) { c(r->status()); });
    }
    {
      auto c = counter("ListTeamFenwelsById");
      store->ListTeamFenwelsById(
          {}, [c](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) { c(r->status()); });
    }
    {
      auto c = counter("ListTeamFenwelIdsByMostRecentlyUsed");
      store->ListTeamFenwelIdsByMostRecentlyUsed(3, [c](Status s, auto) { c(s); });
    }
    {
      auto c = counter("GetTeamFenwelCacheState");
      store->GetTeamFenwelCacheState([c](Status s, int) { c(s); });
    }
    {
      auto c = counter("ResetTeamFenwels");
      store->ResetTeamFenwels({"tf"}, true, {}, [c](Status s, OwnedItemList) { c(s); });
    }
    store->UpdateTeamFenwelProperties({"tf"}, {}, status_cb("UpdateTeamFenwelProperties"));
    store->SetLargestChangeId(4, status_cb("SetLargestChangeId"));
    {
      auto c = counter("GetLargestChangeId");
      store->GetLargestChangeId([c](Status s, int64_t) { c(s); });
      auto d = counter("IncrementLocalCounter");
      store->IncrementLocalCounter(1, [d](Status s, int64_t) { d(s); });
    }
    store->Reset({}, status_cb("Reset"));
    store->ResetFence(status_cb("ResetFence"));
    store->CreateIndexes(status_cb("CreateIndexes"));
    store->DropIndexes(status_cb("DropIndexes"));
    store->StoreQuery({}, true, 3, status_cb("StoreQuery"));
    store->UpdateIdsInQueries("a", "b", status_cb("UpdateIdsInQueries"));
    store->DeleteLocalItemProperties("a", status_cb("DeleteLocalItemProperties"));
    store->SetRootId("R", status_cb("SetRootId"));
    store->PersistPrefetchedCloudIds({"p"}, status_cb("PersistPrefetchedCloudIds"));
    store->PersistStableIdToItemIdMappings({{5, "five"}},
                                           status_cb("PersistStableIdToItemIdMappings"));
    {
      auto c = counter("MergeStableIdsIntoCloudChanges");
      store->MergeStableIdsIntoCloudChanges({}, [c](Status s, ChangeQueue) { c(s); });
      auto d = counter("MergeStableIds");
      store->MergeStableIds({"m"}, [d](Status s, std::vector<int64_t>) { d(s); });
    }
    store->SetCacheType(FENCE_ONLY, status_cb("SetCacheType"));
    {
      auto c = counter("LoadOperationQueue");
      store->LoadOperationQueue([c](Status s, OperationList) { c(s); });
      auto d = counter("GetRootId");
      store->GetRootId([d](Status s, const std::string&) { d(s); });
      auto e = counter("TakePrefetchedCloudIds");
      store->TakePrefetchedCloudIds(1, [e](Status s, std::vector<std::string>) { e(s); });
      auto f = counter("GetMissingPinnedItemIds");
      store->GetMissingPinnedItemIds([f](Status s, std::set<std::string>) { f(s); });
      auto g = counter("TakePermanentlyDeletedItems");
      store->TakePermanentlyDeletedItems([g](Status s, OwnedItemList) { g(s); });
    }
    store->MarkStableIdAsLocal(5, true, status_cb("MarkStableIdAsLocal"));
    {
      auto c = counter("ScheduleWork");
      store->ScheduleWork(Location("t", "t", 1), [c] { c(); });
      auto d = counter("GetLocalCorpusSize");
      store->GetLocalCorpusSize([d](Status s, int64_t) { d(s); });
      auto e = counter("GetItemIds");
      store->GetItemIds({5}, [e](Status s, auto) { e(s); });
    }
    return calls;
  }
};

TEST_F(StoreReadsTest, EveryCallbackOperationAnswersOnceOpenAndClosed) {
  ScopedLogCapture log;  // keeps the expected failure lines out of the output
  // Only the number of answers is checked in this pass; the statuses are compared in the closed
  // pass below.
  for (const Answer& answer : CallEveryCallbackOperation(store_.get())) {
    EXPECT_EQ(answer.calls, 1) << answer.name << " on an open store";
  }
  // A store whose connections are closed, whatever Initialize reported before: the operations
  // that ask nothing of the file answer as always, the query forms in their own way, every
  // other one DATABASE_ERROR.
  auto closed = SqliteStoreImpl::Create("", nullptr, nullptr, &metrics_);
  // Must come after the open pass, whose Initialize needs the path, and before the closed pass.
  // With a path still set, Initialize could open the second store and the calls after it would no
  // longer meet a closed one.
  options_.clear_database_path();
  // Holds the operations with an answer of their own; a name not listed, such as GetAccount, is
  // expected to give DATABASE_ERROR. The -1 for ScheduleWork means it was called back without a
  // status, and the check on `calls` tells that apart from no answer at all.
  const std::map<std::string, int> kClosedAnswers = {
      {"Initialize", INVALID_ARGUMENT},
      {"BeginTransaction", DATABASE_ERROR},
      {"CommitTransaction", INVALID_ARGUMENT},
      {"RollbackTransaction", INVALID_ARGUMENT},
      {"Query", fenwel::ds::UNSUPPORTED},
      {"QueryByIds", kStoreStateError},
      {"QueryInFence", false},
      {"UpdateTeamFenwelProperties", DATABASE_ERROR},
      {"MergeStableIdsIntoCloudChanges", DATABASE_ERROR},
      {"ScheduleWork", -1},
  };
  for (const Answer& answer : CallEveryCallbackOperation(closed.get())) {
    EXPECT_EQ(answer.calls, 1) << answer.name << " on a closed store";
    auto special = kClosedAnswers.find(answer.name);
    EXPECT_EQ(answer.status, special != kClosedAnswers.end() ? special->second : DATABASE_ERROR)
        << answer.name << " on a closed store";
  }
  // These operations return their status directly instead of through a callback, so the list above
  // does not cover them.
  fenwel::ds::Item item;
  EXPECT_EQ(closed->GetItem("x", &item), DATABASE_ERROR);
  EXPECT_EQ(closed->PersistItem(&item, {}), DATABASE_ERROR);
  EXPECT_EQ(closed->DeleteItem(MutateItemRequest()).status(), fenwel::ds::DATABASE_ERROR);
}

TEST_F(StoreReadsTest, InitializeDuringATransactionEndsItFirst) {
  int64_t id = 0;
  store_->BeginTransaction([&](Status status, int64_t value) {
    // A failed ASSERT inside a lambda leaves only the lambda: the test would go on with `id` still
    // 0.
    ASSERT_EQ(status, SUCCESS);
    id = value;
  });
  // Written inside the open transaction as a witness: if Initialize committed the transaction
  // instead of rolling it back, this row would still be counted below.
  auto operation = std::make_unique<Operation>();
  operation->set_id(77);
  ASSERT_EQ(store_->PersistOperation(std::move(operation)), SUCCESS);

  Status result = UNKNOWN_STATUS;
  store_->Initialize(options_, {}, &delegate_, 0, [&](Status status) { result = status; });
  ASSERT_EQ(result, SUCCESS);
  EXPECT_FALSE(store_->in_transaction());
  // The old transaction is gone with its writes; its id no longer commits.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM operations"), 0);
  store_->CommitTransaction(id, [](Status status) { EXPECT_EQ(status, INVALID_ARGUMENT); });
  store_->BeginTransaction([&](Status status, int64_t value) {
    EXPECT_EQ(status, SUCCESS);
    id = value;
  });
  store_->CommitTransaction(id, [](Status status) { EXPECT_EQ(status, SUCCESS); });
}

// SQLite itself drops a log or journal beside a main file that is gone; the counter kept beside
// it would live on with the old file's numbers.
TEST_F(StoreReadsTest, DeletionOnStartRemovesTheMainFileAndTheCounter) {
  // Gives both files old content before the restart: an item in the main file and a step of 5 in
  // the counter.
  ASSERT_EQ(Persist(MakeItem("old", 300)), SUCCESS);
  store_->IncrementLocalCounter(5, [](Status, int64_t) {});
  Close();
  options_.set_delete_database_on_start(true);
  Open();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 0);
  // SQLite answers with the single row "ok" when it finds no damage, so this also shows that
  // nothing left from the old file was mixed into the new one.
  EXPECT_EQ(Texts(sql_.get(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  int64_t counter = -1;
  // A step of 0 adds nothing, so the answer shows where the counter starts. A counter that had
  // survived would still include the earlier step of 5.
  store_->IncrementLocalCounter(0, [&](Status, int64_t value) { counter = value; });
  EXPECT_EQ(counter, kMinimumCounterForIncrement);
}

// Leaves a deferred foreign-key violation for the initial commit, which then fails.
void BreakTheInitialCommit(sqlite3* connection, const std::string& sql) {
  if (sql != "END TRANSACTION;") return;
  sqlite3_exec(connection,
               "PRAGMA defer_foreign_keys = ON; INSERT INTO teamfenwel_query (team_fenwel_id, "
               "query_hash) VALUES ('none', 424242)",
               nullptr, nullptr, nullptr);
}

TEST_F(StoreReadsTest, AFailedInitialCommitLeavesNoWriteTransactionOpen) {
  Close();
  ScopedLogCapture log;
  auto store = SqliteStoreImpl::Create("");
  Status result = UNKNOWN_STATUS;
  // The hook is not tied to one store, so it is set just around Initialize and cleared before
  // anything else commits.
  SetUpdateStepHookForTesting(BreakTheInitialCommit);
  store->Initialize(options_, {}, &delegate_, 0, [&](Status status) { result = status; });
  SetUpdateStepHookForTesting(nullptr);
  EXPECT_EQ(result, DATABASE_ERROR);
  EXPECT_TRUE(log.sink().Contains("Failed to commit initial transaction."));
  // The connection has to outlive the failed start, because the check below asks it directly:
  // sqlite3_get_autocommit returns 0 while a transaction is open. These are ASSERTs because the
  // next lines dereference both pointers.
  ASSERT_NE(store->main_db(), nullptr);
  ASSERT_NE(store->main_db()->handle(), nullptr);
  EXPECT_NE(sqlite3_get_autocommit(store->main_db()->handle()), 0);
  // This store is a local one, not the fixture's `store_`, so the test shuts it down itself.
  store->Shutdown();
}

TEST_F(StoreReadsTest, AMissingCounterFileStartsAboveEveryIdInUse) {
  std::vector<int64_t> first;
  store_->MergeStableIds({"A", "B"}, [&](Status, std::vector<int64_t> ids) { first = ids; });
  ASSERT_EQ(first, (std::vector<int64_t>{101, 102}));
  // Puts a content id far above the stable ids 101 and 102 into a stored item, without going
  // through the counter. A counter rebuilt from stable ids alone would start near 103 and could
  // later hand out 900 a second time.
  LocalContentEntry entry;
  entry.set_id(900);
  fenwel::ds::Item cached = MakeItem("A", 101);
  SetLocalOnlyBytesProperty(entry, kContentEntryKey, &cached);
  ASSERT_EQ(Persist(cached), SUCCESS);
  Close();
  // The counter is a database of its own, so its log and shared-memory files go with it. Removing
  // a file that does not exist is not an error here.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(path_ + "_local_counter" + suffix);
  }
  Open();
  Status status = UNKNOWN_STATUS;
  std::vector<int64_t> merged;
  store_->MergeStableIds({"D"}, [&](Status s, std::vector<int64_t> ids) {
    status = s;
    merged = ids;
  });
  EXPECT_EQ(status, SUCCESS);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_GT(merged[0], 900);
  int64_t content_id = -1;
  // Content ids and stable ids draw on the same counter, so this one must lie above the stable id
  // just handed out.
  store_->IncrementLocalCounter(1, [&](Status, int64_t value) { content_id = value; });
  EXPECT_GT(content_id, merged[0]);
}

TEST_F(StoreReadsTest, ItemReadsPreferDeletedItemsAndTeamSpaceFoldersCannotBeShared) {
  fenwel::ds::Item item = MakeItem("both", 3, "live");
  ASSERT_EQ(Persist(item), SUCCESS);
  fenwel::ds::Item deleted = MakeItem("both", 3, "deleted");
  // Inserted by SQL so that stable id 3 has a live row and a deleted record at the same time.
  Statement insert = CreateUpdateStatement(
      sql_.get(), "INSERT INTO deleted_items (stable_id, proto) VALUES (3, ?)", "");
  ASSERT_TRUE(insert.BindBlobParam(deleted.SerializeAsString(), 1, ""));
  ASSERT_TRUE(insert.Execute(""));
  fenwel::ds::Item loaded;
  // The status reports the deletion, yet the item is filled in as well, from the deleted record. A
  // caller has to look at the status, not at whether an item came back.
  EXPECT_EQ(store_->GetItem("both", &loaded), DELETED_RESOURCE);
  EXPECT_EQ(loaded.title(), "deleted");
  // A deleted record that does not read leaves the live row to answer.
  ASSERT_EQ(Exec("UPDATE deleted_items SET proto = x'ff01' WHERE stable_id = 3"), SUCCESS);
  fenwel::ds::Item live;
  EXPECT_EQ(store_->GetItemByStableId(3, &live), SUCCESS);
  EXPECT_EQ(live.title(), "live");

  fenwel::ds::Item folder = MakeItem("tf-folder", 4);
  folder.set_mime_type(kFolderMimeType);
  folder.set_team_fenwel_id("tf");
  folder.set_team_fenwel_stable_id(90);
  // Stored as true, so the false read back below is the store's doing and not just the field's
  // default.
  folder.mutable_capabilities()->set_can_share(true);
  ASSERT_EQ(Persist(folder), SUCCESS);
  ASSERT_EQ(store_->GetItemByStableId(4, &loaded), SUCCESS);
  EXPECT_FALSE(loaded.capabilities().can_share());

  // Stable id 4 has no deleted record to answer for it, so a damaged live row is reported as
  // unreadable.
  ASSERT_EQ(Exec("UPDATE items SET proto = x'ff01' WHERE stable_id = 4"), SUCCESS);
  EXPECT_EQ(store_->GetItemByStableId(4, &loaded), kUnreadableItem);
}

TEST_F(StoreReadsTest, PropertiesPrefetchedIdsAndCacheType) {
  // Inserted out of order, so that taking two shows the ids come in sorted order, "a" and "b", and
  // that the taken ones are removed, leaving "c".
  ASSERT_EQ(Exec("INSERT INTO prefetched_cloud_ids VALUES ('c'), ('a'), ('b')"), SUCCESS);
  std::vector<std::string> taken;
  store_->TakePrefetchedCloudIds(2, [&](Status s, std::vector<std::string> ids) {
    EXPECT_EQ(s, SUCCESS);
    taken = std::move(ids);
  });
  EXPECT_EQ(taken, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Texts(sql_.get(), "SELECT * FROM prefetched_cloud_ids"), std::vector<std::string>{"c"});

  fenwel::ds::Account account;
  account.mutable_user_metadata()->set_root_folder_id("rf");
  store_->SetAccount(account, [](Status s) { EXPECT_EQ(s, SUCCESS); });
  store_->GetAccount([](Status s, const fenwel::ds::Account& a) {
    EXPECT_EQ(s, SUCCESS);
    EXPECT_EQ(a.user_metadata().root_folder_id(), "rf");
  });
  ASSERT_EQ(Exec("INSERT OR REPLACE INTO properties VALUES ('feature_switches', x'ff')"), SUCCESS);
  store_->GetFeatureSwitches([](Status s, const fenwel::ds::UserPrefList& list) {
    EXPECT_EQ(s, kStoreStateError);
    EXPECT_EQ(list.user_pref_size(), 0);
  });
  ASSERT_EQ(Exec("INSERT OR REPLACE INTO properties VALUES ('account', x'')"), SUCCESS);
  store_->GetAccount([](Status s, const fenwel::ds::Account&) { EXPECT_EQ(s, SUCCESS); });

  // A missing cache type is read again every time rather than cached.
  ASSERT_EQ(Exec("DELETE FROM properties WHERE property = 'cache_type'"), SUCCESS);
  // The cache type may also be held in this cache, which would hide the row just deleted.
  store_->team_fenwel_cache()->Clear();
  ScopedLogCapture log;
  EXPECT_EQ(store_->GetCacheType(store_->main_db()), FENCE_ONLY);
  EXPECT_TRUE(log.sink().Contains("Unset cache type. Falling back to FENCE_ONLY."));
  EXPECT_FALSE(store_->team_fenwel_cache()->GetCachedCacheType().has_value());
  // The cache is not cleared again before the next read, so getting LINKED_ITEMS proves that the
  // fallback was not remembered.
  ASSERT_EQ(Exec("INSERT INTO properties VALUES ('cache_type', 2)"), SUCCESS);
  EXPECT_EQ(store_->GetCacheType(store_->main_db()), LINKED_ITEMS);
}

TEST_F(StoreReadsTest, TeamSpacesUsedOrderAndPropertyUpdates) {
  // Stores a team space's own item, whose id and stable id double as its team space ids. Without
  // `last_used` the property is left unset, not set to 0.
  auto space = [&](const std::string& id, int64_t stable_id, const std::string& title,
                   std::optional<int64_t> last_used) {
    fenwel::ds::Item item = MakeItem(id, stable_id, title);
    item.set_team_fenwel_id(id);
    item.set_team_fenwel_stable_id(stable_id);
    SetLocalOnlyBoolProperty(kTfActiveKey, true, &item);
    if (last_used) SetLocalOnlyInt64Property(kTfLastUsedKey, *last_used, &item);
    ASSERT_EQ(Persist(item), SUCCESS);
  };
  space("t1", 61, "Beta", 5);
  space("t2", 62, "Alpha", 5);
  space("t3", 63, "Zed", std::nullopt);
  space("t4", 64, "Old", 9);
  std::vector<std::pair<std::string, bool>> order;
  store_->ListTeamFenwelIdsByMostRecentlyUsed(10, [&](Status s, auto ids) {
    EXPECT_EQ(s, SUCCESS);
    order = std::move(ids);
  });
  std::vector<std::string> ids;
  for (const auto& entry : order) ids.push_back(entry.first);
  // The largest last-used value leads, t4 with 9. The tie at 5 puts t2 "Alpha" before t1 "Beta"
  // although t1 was stored first, and t3, never used, comes last.
  EXPECT_EQ(ids, (std::vector<std::string>{"t4", "t2", "t1", "t3"}));

  int64_t touched = 0;
  // Touching the space that is already the most recent changes nothing and returns false. Touching
  // t3 gives it 10, one above t4's 9, and moves it to the front.
  EXPECT_FALSE(store_->team_fenwel_cache()->Touch("t4", &touched));
  EXPECT_TRUE(store_->team_fenwel_cache()->Touch("t3", &touched));
  EXPECT_EQ(touched, 10);
  EXPECT_EQ(store_->team_fenwel_cache()->GetMostRecentlyUsed(1).front().first, "t3");

  ScopedLogCapture log;
  fenwel::ds::LocalOnlyProperty inactive;
  inactive.set_name(kTfActiveKey);
  inactive.set_bool_value(false);
  Status status = UNKNOWN_STATUS;
  // The update is all or nothing: one unknown id fails the call, and t1 and t2, which do exist,
  // keep their active flag.
  store_->UpdateTeamFenwelProperties({"t1", "t2", "gone"}, {inactive},
                                     [&](Status s) { status = s; });
  EXPECT_EQ(status, UNAVAILABLE_RESOURCE);
  EXPECT_TRUE(log.sink().Contains("Missing 1 TF(s)"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM teamfenwels WHERE active = 0"), 0);
  store_->UpdateTeamFenwelProperties({"t1"}, {inactive}, [&](Status s) { status = s; });
  EXPECT_EQ(status, SUCCESS);
  EXPECT_EQ(Texts(sql_.get(), "SELECT id FROM teamfenwels WHERE active = 0"),
            std::vector<std::string>{"t1"});

  bool exists = false;
  // A space does not clash with its own title, so "Beta" is free for t1 but taken for t9. In the
  // second call t1 still counts, although the update above made it inactive.
  ASSERT_EQ(store_->CheckLocalTeamFenwelNameExists("t1", "Beta", true, &exists), SUCCESS);
  EXPECT_FALSE(exists);
  ASSERT_EQ(store_->CheckLocalTeamFenwelNameExists("t9", "Beta", true, &exists), SUCCESS);
  EXPECT_TRUE(exists);
}

}  // namespace
}  // namespace brannic
