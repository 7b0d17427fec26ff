// Another connection to the store's file holds the write lock for a moment: every store write
// waits it out through the connection's busy handler, as a single statement does, instead of
// failing at once. The lock is held by a real second connection on a thread of its own, which
// lets go only once the store's busy handler has been called.
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/tests/sqlite_store_fixture.h"
#include "client/proto/query_requests.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::StoreFixture;

// A second connection that holds `BEGIN IMMEDIATE` from construction until `Release`.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    std::promise<bool> held;
    std::future<bool> taken = held.get_future();
    thread_ = std::thread([this, path, held = std::move(held)]() mutable {
      sqlite3* db = nullptr;
      // A file made here is in the store's journal mode, as another client's would be.
      bool ok =
          sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
          sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
          sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
      held.set_value(ok);
      release_.get_future().wait();
      if (ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      released_.set_value();
    });
    held_ = taken.get();
  }
  ~LockHolder() {
    Release();
    thread_.join();
  }
  bool held() const { return held_; }
  // Lets go of the lock and returns once it is gone; later calls do nothing.
  void Release() {
    if (released_once_) return;
    released_once_ = true;
    release_.set_value();
    released_.get_future().wait();
  }

 private:
  std::promise<void> release_;
  std::promise<void> released_;
  bool released_once_ = false;
  bool held_ = false;
  std::thread thread_;
};

// Stands in for the store's busy time-out: on its first call the lock is let go, so the retry
// that follows finds the file free. `give_up` makes it refuse to wait at all.
struct BusyWaiter {
  LockHolder* holder = nullptr;
  bool give_up = false;
  int calls = 0;
  static int Handle(void* self, int attempt) {
    auto* waiter = static_cast<BusyWaiter*>(self);
    ++waiter->calls;
    if (waiter->give_up || attempt > 100) return 0;
    if (attempt == 0) waiter->holder->Release();
    return 1;
  }
};

// Stands in for the sleep of SQLite's own busy time-out, which the store sets on the connections
// it opens itself: the first sleep lets the lock go, unless `give_up`, when no sleep does and the
// time-out runs out at once. Registered as the default file system while it lives.
class SleepHook {
 public:
  explicit SleepHook(LockHolder* holder, bool give_up = false) {
    holder_ = holder;
    give_up_ = give_up;
    sleeps_ = 0;
    real_ = sqlite3_vfs_find(nullptr);
    // Static: a connection keeps pointing at its file system until it is closed.
    static sqlite3_vfs hook;
    hook = *real_;
    hook.zName = "sleep_hook";
    hook.xSleep = &Sleep;
    hook_ = &hook;
    sqlite3_vfs_register(hook_, 1);
  }
  ~SleepHook() {
    sqlite3_vfs_register(real_, 1);
    sqlite3_vfs_unregister(hook_);
  }
  int sleeps() const { return sleeps_; }

 private:
  static int Sleep(sqlite3_vfs*, int microseconds) {
    ++sleeps_;
    if (!give_up_) holder_->Release();
    return microseconds;
  }
  static inline LockHolder* holder_ = nullptr;
  static inline bool give_up_ = false;
  static inline int sleeps_ = 0;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs* hook_ = nullptr;
};

struct Write {
  const char* name;
  std::function<void(SqliteStoreImpl*)> setup;  // before the lock is taken
  std::function<Status(SqliteStoreImpl*)> run;  // while it is held
  const char* written;                          // a count that is 1 once the write landed
};

template <typename... Args>
std::function<void(Status, Args...)> Into(Status* out) {
  return [out](Status status, Args...) { *out = status; };
}

Status NewItem(SqliteStoreImpl* store, const std::string& id, int64_t stable_id) {
  fenwel::ds::Item item = StoreFixture::MakeItem(id, stable_id);
  item.add_parent_stable_id(1);
  SetLocalOnlyStringProperty("k", "v", &item);
  return store->PersistItem(&item, StoreFixture::AllChanged());
}

fenwel::ds::ItemQueryRequest ParentQuery(const std::string& parent) {
  fenwel::ds::ItemQueryRequest request;
  request.add_parent()->set_id(parent);
  return request;
}

const std::vector<Write>& Writes() {
  static const std::vector<Write> writes = {
      {"SetLargestChangeId, one statement", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         Status status = UNKNOWN_STATUS;
         store->SetLargestChangeId(42, Into<>(&status));
         return status;
       },
       "SELECT COUNT(*) FROM properties WHERE property = 'largest_change_id' AND value = 42"},
      {"PersistItem", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) { return NewItem(store, "C1", 21); },
       "SELECT COUNT(*) FROM items WHERE id = 'C1'"},
      {"PersistItem in a caller's transaction", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         Status begun = UNKNOWN_STATUS;
         int64_t id = 0;
         store->BeginTransaction([&](Status status, int64_t transaction) {
           begun = status;
           id = transaction;
         });
         if (begun != SUCCESS) return begun;
         Status persisted = NewItem(store, "C2", 23);
         Status committed = UNKNOWN_STATUS;
         store->CommitTransaction(id, Into<>(&committed));
         return persisted != SUCCESS ? persisted : committed;
       },
       "SELECT COUNT(*) FROM items WHERE id = 'C2'"},
      {"MergeStableIds", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         Status status = UNKNOWN_STATUS;
         store->MergeStableIds({"n1", "n2"}, Into<std::vector<int64_t>>(&status));
         return status;
       },
       "SELECT COUNT(*) FROM stable_ids WHERE cloud_id = 'n2'"},
      {"MergeStableIdsIntoCloudChanges", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         ChangeQueue changes;
         auto change = std::make_unique<fenwel::ds::ItemChange>();
         change->set_item_id("C5");
         *change->mutable_item() = StoreFixture::MakeItem("C5", 0);
         change->mutable_item()->add_parent("P5");
         changes.push_back(std::move(change));
         Status status = UNKNOWN_STATUS;
         store->MergeStableIdsIntoCloudChanges(std::move(changes), Into<ChangeQueue>(&status));
         return status;
       },
       "SELECT COUNT(*) FROM stable_ids WHERE cloud_id = 'P5'"},
      {"PersistStableIdToItemIdMappings", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         Status status = UNKNOWN_STATUS;
         store->PersistStableIdToItemIdMappings({{300, "m1"}}, Into<>(&status));
         return status;
       },
       "SELECT COUNT(*) FROM stable_ids WHERE cloud_id = 'm1'"},
      {"PersistPrefetchedCloudIds", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         Status status = UNKNOWN_STATUS;
         store->PersistPrefetchedCloudIds({"p1"}, Into<>(&status));
         return status;
       },
       "SELECT COUNT(*) FROM prefetched_cloud_ids WHERE prefetched_cloud_id = 'p1'"},
      {"SetRootId", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         Status status = UNKNOWN_STATUS;
         store->SetRootId("ROOT2", Into<>(&status));
         return status;
       },
       "SELECT COUNT(*) FROM stable_ids WHERE cloud_id = 'ROOT2'"},
      {"DeleteItem", [](SqliteStoreImpl* store) { EXPECT_EQ(NewItem(store, "D1", 22), SUCCESS); },
       [](SqliteStoreImpl* store) {
         MutateItemRequest request;
         request.set_id("D1");
         return static_cast<Status>(store->DeleteItem(request).status());
       },
       "SELECT COUNT(*) FROM deleted_items WHERE stable_id = 22"},
      {"UpdateIdsInQueries",
       [](SqliteStoreImpl* store) {
         store->StoreQuery(ParentQuery("local-9"), false, 1, [](Status) {});
       },
       [](SqliteStoreImpl* store) {
         Status status = UNKNOWN_STATUS;
         store->UpdateIdsInQueries("local-9", "C9", Into<>(&status));
         return status;
       },
       "SELECT COUNT(*) FROM queries WHERE instr(proto, CAST('C9' AS BLOB)) > 0"},
      {"UpdateTeamFenwelProperties",
       [](SqliteStoreImpl* store) {
         fenwel::ds::Item root = StoreFixture::TeamSpaceRoot("t1", 30);
         EXPECT_EQ(store->PersistItem(&root, StoreFixture::AllChanged()), SUCCESS);
       },
       [](SqliteStoreImpl* store) {
         fenwel::ds::LocalOnlyProperty property;
         property.set_name(kTfChangeIdKey);
         property.set_int64_value(77);
         Status status = UNKNOWN_STATUS;
         store->UpdateTeamFenwelProperties({"t1"}, {property}, Into<>(&status));
         return status;
       },
       "SELECT COUNT(*) FROM teamfenwels WHERE largest_change_id = 77"},
      {"Reset", [](SqliteStoreImpl* store) { EXPECT_EQ(NewItem(store, "K1", 40), SUCCESS); },
       [](SqliteStoreImpl* store) {
         Status status = UNKNOWN_STATUS;
         store->Reset({40}, Into<>(&status));
         return status;
       },
       "SELECT COUNT(*) FROM items WHERE id = 'K1' AND (SELECT COUNT(*) FROM items) = 1"},
      {"DropIndexes", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         Status status = UNKNOWN_STATUS;
         store->DropIndexes(Into<>(&status));
         return status;
       },
       "SELECT COUNT(*) = 1 FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"},
  };
  return writes;
}

class StoreLockTest : public StoreFixture {
 protected:
  void SetUp() override {
    Open();
    ASSERT_EQ(SetRoot("ROOT"), SUCCESS);
  }
  sqlite3* store_handle() { return store_->main_db()->handle(); }
};

TEST_F(StoreLockTest, EveryWriteWaitsOutABriefLockOfAnotherConnection) {
  for (const Write& write : Writes()) {
    SCOPED_TRACE(write.name);
    write.setup(store_.get());
    LockHolder holder(path_);
    ASSERT_TRUE(holder.held());
    BusyWaiter waiter;
    waiter.holder = &holder;
    sqlite3_busy_handler(store_handle(), &BusyWaiter::Handle, &waiter);
    EXPECT_EQ(write.run(store_.get()), SUCCESS);
    EXPECT_GE(waiter.calls, 1) << "the write never asked the busy handler to wait";
    sqlite3_busy_timeout(store_handle(), 100);
    holder.Release();
    EXPECT_EQ(Count(write.written), 1);
    EXPECT_NE(sqlite3_get_autocommit(store_handle()), 0) << "a transaction stayed open";
  }
}

TEST_F(StoreLockTest, AWriteThatCannotWaitFailsTemporarilyAndLeavesNothingOpen) {
  testing::ScopedLogCapture log;
  for (const Write& write : Writes()) {
    SCOPED_TRACE(write.name);
    write.setup(store_.get());
    LockHolder holder(path_);
    ASSERT_TRUE(holder.held());
    BusyWaiter waiter;
    waiter.holder = &holder;
    waiter.give_up = true;
    sqlite3_busy_handler(store_handle(), &BusyWaiter::Handle, &waiter);
    const Status status = write.run(store_.get());
    sqlite3_busy_timeout(store_handle(), 100);
    holder.Release();
    EXPECT_NE(status, SUCCESS);
    EXPECT_NE(Count(write.written), 1) << "a refused write landed";
    EXPECT_NE(sqlite3_get_autocommit(store_handle()), 0) << "a transaction stayed open";
    // The store is usable again once the lock is gone.
    EXPECT_EQ(write.run(store_.get()), SUCCESS);
    EXPECT_EQ(Count(write.written), 1);
  }
}

// The store's own start on a file another connection has locked for a moment: a first start
// makes its tables and a start that resets the change id writes it, both after reading. They wait
// out the lock as any other write does; a lock that outlasts the wait fails the start as
// temporary and leaves the file as it was, so the next start goes ahead.
class StoreStartLockTest : public StoreFixture {
 protected:
  struct Start {
    const char* name;
    std::function<void()> setup;  // leaves the store closed and `options_` set
    const char* written;
  };
  std::vector<Start> Starts() {
    return {
        {"a first start",
         [this] {
           Close();
           options_.set_database_path(dir_.File("fresh.db"));
         },
         // One transaction makes them all, with the largest change id.
         "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'properties'"},
        {"a start that resets the largest change id",
         [this] {
           Open();
           Status status = UNKNOWN_STATUS;
           store_->SetLargestChangeId(5, Into<>(&status));
           EXPECT_EQ(status, SUCCESS);
           Close();
           options_.set_opaque_flag_44(true);
         },
         "SELECT COUNT(*) FROM properties WHERE property = 'largest_change_id' AND value = -2"},
    };
  }
  Status StartStore() {
    store_ = SqliteStoreImpl::Create("", nullptr, nullptr, &metrics_);
    Status result = UNKNOWN_STATUS;
    store_->Initialize(options_, default_fields_, &delegate_, 0,
                       [&](Status status) { result = status; });
    return result;
  }
  int64_t CountIn(const char* sql) {
    std::unique_ptr<SqliteDatabase> checker = testing::OpenDatabase(options_.database_path());
    return testing::Int64(checker.get(), sql);
  }
};

TEST_F(StoreStartLockTest, AStartWaitsOutABriefLockOfAnotherConnection) {
  for (const Start& start : Starts()) {
    SCOPED_TRACE(start.name);
    start.setup();
    LockHolder holder(options_.database_path());
    ASSERT_TRUE(holder.held());
    {
      SleepHook hook(&holder);
      EXPECT_EQ(StartStore(), SUCCESS);
      EXPECT_GE(hook.sleeps(), 1) << "the start never waited for the lock";
      Close();
    }
    holder.Release();
    EXPECT_EQ(CountIn(start.written), 1);
    options_.clear_opaque_flag_44();
  }
}

TEST_F(StoreStartLockTest, AStartThatCannotWaitFailsTemporarilyAndLeavesTheFileAsItWas) {
  testing::ScopedLogCapture log;
  for (const Start& start : Starts()) {
    SCOPED_TRACE(start.name);
    start.setup();
    Status status = UNKNOWN_STATUS;
    {
      LockHolder holder(options_.database_path());
      ASSERT_TRUE(holder.held());
      SleepHook hook(&holder, true);
      status = StartStore();
      Close();
    }
    EXPECT_EQ(status, TEMPORARILY_UNAVAILABLE);
    EXPECT_NE(CountIn(start.written), 1) << "a refused start wrote";
    EXPECT_EQ(StartStore(), SUCCESS);
    Close();
    EXPECT_EQ(CountIn(start.written), 1);
    options_.clear_opaque_flag_44();
  }
}

}  // namespace
}  // namespace brannic
