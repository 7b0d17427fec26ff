/*
 * Drives SqliteStoreImpl against real database files in a temporary directory and checks both the
 * statuses its callbacks deliver and the rows left on disk. The fixture holds the path, options,
 * delegate and metrics, and its helpers turn callback results into return values, which works
 * because the callbacks run before the store call returns. Many tests begin with OpenStore and
 * then look at the file through main_db, which is null while the store is closed. Others prepare
 * the file first, with another schema version or damaged bytes, and let Initialize deal with it,
 * so connections are closed before a file is altered or reopened.
 */
#include "client/common/sqlite_local_store.h"

#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "client/common/sqlite_schema.h"
#include "client/common/sqlite_schema_migration.h"
#include "client/common/tests/sqlite_test_support.h"
#include "client/proto/operation.pb.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

using testing::FileExists;
using testing::Int64;
using testing::OpenDatabase;
using testing::ScopedLogCapture;
using testing::TempDir;
using testing::Texts;

// Records what the store tells its metrics. Tests compare the whole reports vector, so an extra
// report or a changed order fails them just as a missing one does.
class CountingMetrics : public MetricsDelegate {
 public:
  void Attach(const Location&) override { ++attached; }
  void ReportAssertionFailure(const Location& location) override {
    reports.push_back(location.function);
  }
  // Goes to 1 for a created store and to 2 as soon as that store is cloned, before the clone is
  // initialized.
  int attached = 0;
  std::vector<std::string> reports;
};

class SqliteStoreTest : public ::testing::Test {
 protected:
  // The path goes into the options because OpenStore gives Create an empty one, which makes the
  // store take it from here. Member initializers run before this body, so path_ is already set.
  SqliteStoreTest() {
    options_.set_database_path(path_);
    options_.set_schema_group(options::FS);
  }

  // Returns the status the callback delivered. UNKNOWN_STATUS remains if the callback did not run,
  // and calls checks that it runs exactly once, on failure as well as on success. The lambda holds
  // references to locals, so it must have run before this returns.
  Status Initialize(SqliteStoreImpl* store, int64_t minimum_counter = 0) {
    Status result = UNKNOWN_STATUS;
    int calls = 0;
    store->Initialize(options_, {}, &delegate_, minimum_counter, [&](Status status) {
      result = status;
      ++calls;
    });
    EXPECT_EQ(calls, 1);
    return result;
  }

  // Uses EXPECT because ASSERT cannot return from a function with a result. After a failed start
  // the test therefore carries on with the store it gets.
  std::shared_ptr<SqliteStoreImpl> OpenStore() {
    auto store = SqliteStoreImpl::Create("", nullptr, nullptr, &metrics_);
    EXPECT_EQ(Initialize(store.get()), SUCCESS);
    return store;
  }

  // The id starts at -1 to tell a callback that did not run from a refused begin, which reports 0.
  std::pair<Status, int64_t> Begin(SqliteStoreImpl* store) {
    std::pair<Status, int64_t> result{UNKNOWN_STATUS, -1};
    store->BeginTransaction([&](Status status, int64_t id) { result = {status, id}; });
    return result;
  }
  // The id must be the one the open transaction got from Begin; a stale or foreign id gives
  // INVALID_ARGUMENT.
  Status Commit(SqliteStoreImpl* store, int64_t id) {
    Status result = UNKNOWN_STATUS;
    store->CommitTransaction(id, [&](Status status) { result = status; });
    return result;
  }
  Status Rollback(SqliteStoreImpl* store, int64_t id) {
    Status result = UNKNOWN_STATUS;
    store->RollbackTransaction(id, [&](Status status) { result = status; });
    return result;
  }
  // On success the value is the counter after the step: from 100, a delta of 5 gives 105. A delta
  // of 0 moves nothing, so the tests use it to read the counter.
  std::pair<Status, int64_t> Increment(SqliteStoreImpl* store, int64_t delta) {
    std::pair<Status, int64_t> result{UNKNOWN_STATUS, 0};
    store->IncrementLocalCounter(delta, [&](Status status, int64_t value) {
      result = {status, value};
    });
    return result;
  }

  // Must stay declared before path_, whose initializer calls it. Destruction runs in reverse, so
  // the directory object outlives the other members.
  TempDir dir_;
  std::string path_ = dir_.File("store.db");
  options::InitializeOptions options_;
  PlatformDelegateHolder delegate_ = std::make_unique<testing::RecordingPlatformDelegate>();
  CountingMetrics metrics_;
};

TEST_F(SqliteStoreTest, InitializeCreatesTheCurrentSchemaAndItsDefaults) {
  auto store = OpenStore();
  EXPECT_EQ(metrics_.attached, 1);
  SqliteDatabase* db = store->main_db();
  EXPECT_EQ(Int64(db, "PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(Texts(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(Int64(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 12);
  // Indexes that SQLite makes itself for key constraints have a null sql column, so this counts
  // just those created by a statement.
  EXPECT_EQ(
      Int64(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 6);
  EXPECT_EQ(Int64(db, "SELECT value FROM properties WHERE property = 'largest_change_id'"), 0);
  EXPECT_EQ(Int64(db, "SELECT value FROM properties WHERE property = 'cache_type'"), FENCE_ONLY);
  // The counter lives in a file of its own next to the main database, which is why later tests can
  // damage one without the other.
  EXPECT_TRUE(FileExists(path_ + "_local_counter"));
  // With a minimum of 0 a new counter starts at 100.
  EXPECT_EQ(Increment(store.get(), 0), std::make_pair(SUCCESS, int64_t{100}));
  EXPECT_EQ(Increment(store.get(), 5), std::make_pair(SUCCESS, int64_t{105}));
  ASSERT_NE(store->query_db(), nullptr);
  EXPECT_TRUE(store->query_db()->is_open());
  EXPECT_TRUE(metrics_.reports.empty());
}

// The same option has two outcomes here: a path given to Create keeps the existing file, while a
// path taken from the options is emptied on start.
TEST_F(SqliteStoreTest, PathFromTheOptionsAndDeletionOnStart) {
  {
    auto db = OpenDatabase(path_);
    ASSERT_EQ(db->ExecuteQuery("CREATE TABLE leftover (v INTEGER)", ""), SUCCESS);
  }
  options_.set_delete_database_on_start(true);
  {
    auto with_path = SqliteStoreImpl::Create(path_);
    ASSERT_EQ(Initialize(with_path.get()), SUCCESS);
    EXPECT_EQ(Int64(with_path->main_db(),
                    "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                    "'leftover'"),
              1);
    // Closes this store's connections before the next store deletes the file under the same path.
    with_path->Shutdown();
  }
  auto from_options = SqliteStoreImpl::Create("");
  ASSERT_EQ(Initialize(from_options.get()), SUCCESS);
  EXPECT_EQ(Int64(from_options->main_db(),
                  "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                  "'leftover'"),
            0);

  // With no path in Create or in the options there is nothing to open.
  options_.clear_database_path();
  auto nowhere = SqliteStoreImpl::Create("");
  EXPECT_EQ(Initialize(nowhere.get()), INVALID_ARGUMENT);
}

TEST_F(SqliteStoreTest, OneTransactionAtATimeWithGrowingIds) {
  auto store = OpenStore();
  ScopedLogCapture log;
  auto [status, first] = Begin(store.get());
  ASSERT_EQ(status, SUCCESS);
  EXPECT_EQ(first, 1);
  // The second begin is refused with id 0 and leaves the open transaction alone, as the insert and
  // commit below show.
  EXPECT_EQ(Begin(store.get()), std::make_pair(kStoreStateError, int64_t{0}));
  EXPECT_TRUE(log.sink().Contains("Assertion failed: (!db_transaction_)"));
  EXPECT_TRUE(log.sink().Contains("Only a single transaction can run at a time"));

  // The first transaction is still open and usable.
  ASSERT_EQ(store->main_db()->ExecuteQuery("INSERT INTO operations VALUES (1, NULL)", ""), SUCCESS);
  // Passes 8 while transaction 1 is open. The refusal must not end the transaction, or the correct
  // commit below would fail.
  EXPECT_EQ(Commit(store.get(), first + 7), INVALID_ARGUMENT);
  EXPECT_TRUE(log.sink().Contains("Assertion failed: (transaction_id == current_transaction_id_)"));
  EXPECT_TRUE(store->in_transaction());
  EXPECT_EQ(Commit(store.get(), first), SUCCESS);
  // The id was right a moment ago, but no transaction is open now, so a different assertion fires
  // than for the wrong id.
  EXPECT_EQ(Commit(store.get(), first), INVALID_ARGUMENT);
  EXPECT_TRUE(log.sink().Contains("Assertion failed: (db_transaction_)"));

  auto [status2, second] = Begin(store.get());
  ASSERT_EQ(status2, SUCCESS);
  EXPECT_EQ(second, 2);
  ASSERT_EQ(store->main_db()->ExecuteQuery("INSERT INTO operations VALUES (2, NULL)", ""), SUCCESS);
  EXPECT_EQ(Rollback(store.get(), second), SUCCESS);
  EXPECT_FALSE(store->in_transaction());
  // Row 1 was committed and row 2 rolled back, so one row remains.
  EXPECT_EQ(Int64(store->main_db(), "SELECT COUNT(*) FROM operations"), 1);
  // One report for each of the three refusals, in call order: the second begin, the commit with
  // the wrong id and the repeated commit. The calls that succeeded add none.
  EXPECT_EQ(metrics_.reports, (std::vector<std::string>{"BeginTransaction", "CommitTransaction",
                                                        "CommitTransaction"}));

  // A failed begin uses up no id.
  auto closed = SqliteStoreImpl::Create(path_);
  // This store is not initialized yet. Its first successful begin gets 1 although the other store
  // has already reached 2, so ids are counted per store object.
  EXPECT_EQ(Begin(closed.get()), std::make_pair(DATABASE_ERROR, int64_t{0}));
  ASSERT_EQ(Initialize(closed.get()), SUCCESS);
  EXPECT_EQ(Begin(closed.get()).second, 1);
  closed->Shutdown();
}

// A full disk closes the main connection: every later call of the store says the store is full,
// reads and writes, inside a transaction or not, until the next Initialize opens it again.
TEST_F(SqliteStoreTest, AFullStoreAnswersMemoryErrorsUntilInitialize) {
  auto store = SqliteStoreImpl::Create("", nullptr, nullptr, &metrics_);
  int full = 0;
  store->SetDiskFullCallback([&] { ++full; });
  ASSERT_EQ(Initialize(store.get()), SUCCESS);
  // Capping the file at its present page count makes SQLite report a full database on the first
  // write that needs a new page, which imitates a full disk.
  const int64_t pages = Int64(store->main_db(), "PRAGMA page_count");
  ASSERT_EQ(store->main_db()->ExecuteQuery("PRAGMA max_page_count = " + std::to_string(pages), ""),
            SUCCESS);
  fenwel::ds::Item item;
  item.set_id("big");
  item.set_stable_id(7);
  // 64 << 10 is 65536 bytes, at least 16 pages of 4096 bytes, so the item cannot fit without the
  // file growing.
  item.set_title(std::string(64 << 10, 't'));
  ASSERT_EQ(store->PersistItem(&item, PersistItemOptions()), DATABASE_MEMORY_ERROR);
  EXPECT_EQ(full, 1);

  using Call = std::function<Status()>;
  // Wraps each call as a function returning a Status, whether it reports by return value or by
  // callback, so that one loop can check them all. The name identifies the failing entry.
  const std::vector<std::pair<std::string, Call>> calls = {
      {"BeginTransaction", [&] { return Begin(store.get()).first; }},
      {"PersistItem", [&] { return store->PersistItem(&item, PersistItemOptions()); }},
      {"GetItem",
       [&] {
         fenwel::ds::Item read;
         return store->GetItem("big", &read);
       }},
      {"GetStableId",
       [&] {
         int64_t stable_id = 0;
         return store->GetStableId("big", &stable_id);
       }},
      {"SetLargestChangeId",
       [&] {
         Status result = UNKNOWN_STATUS;
         store->SetLargestChangeId(5, [&](Status status) { result = status; });
         return result;
       }},
      {"GetLargestChangeId",
       [&] {
         Status result = UNKNOWN_STATUS;
         store->GetLargestChangeId([&](Status status, int64_t) { result = status; });
         return result;
       }},
      {"SetRootId",
       [&] {
         Status result = UNKNOWN_STATUS;
         store->SetRootId("root", [&](Status status) { result = status; });
         return result;
       }},
      {"SetAccount",
       [&] {
         Status result = UNKNOWN_STATUS;
         store->SetAccount(fenwel::ds::Account(), [&](Status status) { result = status; });
         return result;
       }},
      {"PersistOperation", [&] { return store->PersistOperation(std::make_unique<Operation>()); }},
      {"LoadOperationQueue",
       [&] {
         Status result = UNKNOWN_STATUS;
         store->LoadOperationQueue([&](Status status, OperationList) { result = status; });
         return result;
       }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), DATABASE_MEMORY_ERROR) << name;
  // Still 1: the callback announces the moment the store fills up, not the calls refused
  // afterwards.
  EXPECT_EQ(full, 1);

  // max_page_count belongs to the connection and is not stored in the file, so reopening lifts the
  // cap and the same item now fits.
  ASSERT_EQ(Initialize(store.get()), SUCCESS);
  auto [begun, id] = Begin(store.get());
  EXPECT_EQ(begun, SUCCESS);
  EXPECT_EQ(store->PersistItem(&item, PersistItemOptions()), SUCCESS);
  EXPECT_EQ(Commit(store.get(), id), SUCCESS);
}

TEST_F(SqliteStoreTest, ShutdownRollsBackAndTheStoreOpensAgain) {
  auto store = OpenStore();
  int64_t id = Begin(store.get()).second;
  ASSERT_EQ(store->main_db()->ExecuteQuery("INSERT INTO operations VALUES (1, NULL)", ""), SUCCESS);
  // Shuts down with the transaction still open. Its id is worthless afterwards, and the inserted
  // row must be gone after reopening.
  store->Shutdown();
  EXPECT_EQ(store->main_db(), nullptr);
  EXPECT_EQ(Commit(store.get(), id), INVALID_ARGUMENT);
  ASSERT_EQ(Initialize(store.get()), SUCCESS);
  EXPECT_EQ(Int64(store->main_db(), "SELECT COUNT(*) FROM operations"), 0);
}

TEST_F(SqliteStoreTest, NewerFileIsRefusedAndKeptAsItIs) {
  {
    auto db = OpenDatabase(path_);
    // The test depends on 95 being above kSchemaVersion and needs a higher number once the schema
    // gets there.
    ASSERT_EQ(SetUserVersion(db.get(), 95), SUCCESS);
  }
  auto store = SqliteStoreImpl::Create("");
  EXPECT_EQ(Initialize(store.get()), DATABASE_ERROR);
  auto db = OpenDatabase(path_);
  EXPECT_EQ(Int64(db.get(), "PRAGMA user_version"), 95);
  // Zero entries show that the store refused the file before creating any table in it.
  EXPECT_EQ(Int64(db.get(), "SELECT COUNT(*) FROM sqlite_master"), 0);
}

TEST_F(SqliteStoreTest, OlderFileIsMigratedAndCompleted) {
  {
    auto db = OpenDatabase(path_);
    // Builds a version 91 file by hand with four tables. Migration and completion together must
    // bring it to the same 12 tables as a fresh store.
    ASSERT_EQ(db->ExecuteQuery("CREATE TABLE properties (property TEXT PRIMARY KEY NOT NULL, "
                               "value BLOB)",
                               ""),
              SUCCESS);
    ASSERT_EQ(db->ExecuteQuery(ItemsTableSql(kSchemaGroupFs), ""), SUCCESS);
    ASSERT_EQ(db->ExecuteQuery("CREATE TABLE stable_parents (item_stable_id INTEGER NOT NULL, "
                               "parent_stable_id INTEGER NOT NULL, PRIMARY KEY(item_stable_id, "
                               "parent_stable_id))",
                               ""),
              SUCCESS);
    ASSERT_EQ(db->ExecuteQuery("CREATE TABLE operations (id INTEGER PRIMARY KEY NOT NULL, proto "
                               "BLOB)",
                               ""),
              SUCCESS);
    ASSERT_EQ(db->ExecuteQuery("INSERT INTO properties VALUES ('local_counter', 700)", ""),
              SUCCESS);
    ASSERT_EQ(db->ExecuteQuery("INSERT INTO properties VALUES ('largest_change_id', 33)", ""),
              SUCCESS);
    ASSERT_EQ(SetUserVersion(db.get(), 91), SUCCESS);
  }
  auto store = OpenStore();
  EXPECT_EQ(Int64(store->main_db(), "PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(Int64(store->main_db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 12);
  EXPECT_EQ(
      Int64(store->main_db(), "SELECT value FROM properties WHERE property = 'largest_change_id'"),
      33);
  // The counter moved to its own file at step 91.
  EXPECT_EQ(Increment(store.get(), 0).second, 700);
}

TEST_F(SqliteStoreTest, OptionResetsAStoredChangeIdToMinusTwo) {
  {
    auto store = OpenStore();
    store->SetLargestChangeId(12, [](Status status) { EXPECT_EQ(status, SUCCESS); });
    store->Shutdown();
  }
  // With this flag set, the next start replaces the stored 12, and reading it gives -2.
  options_.set_opaque_flag_44(true);
  auto store = OpenStore();
  int64_t change_id = 0;
  store->GetLargestChangeId([&](Status status, int64_t value) {
    EXPECT_EQ(status, SUCCESS);
    change_id = value;
  });
  EXPECT_EQ(change_id, -2);
}

TEST_F(SqliteStoreTest, CorruptMainFileIsReplacedByAFreshStore) {
  {
    auto store = OpenStore();
    store->Shutdown();
  }
  {
    // Opening for both reading and writing does not truncate, so only the first 100 bytes change.
    // Those are the SQLite file header, without which the file is not recognized as a database.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    file.write(std::string(100, '\xff').data(), 100);
  }
  ScopedLogCapture log;
  auto store = OpenStore();
  EXPECT_TRUE(store->main_db()->recovery_started());
  EXPECT_EQ(Int64(store->main_db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 12);
  bool moved = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    // rfind with position 0 tests for a prefix. The damaged file is kept under a new name whose
    // ending the test does not fix.
    moved |= entry.path().filename().string().rfind("store.db.corrupt.", 0) == 0;
  }
  EXPECT_TRUE(moved);
  EXPECT_FALSE(FileExists(path_ + "_is_corrupted"));
}

TEST_F(SqliteStoreTest, CounterFileLostToCorruptionIsRebuiltAboveEveryIdInUse) {
  {
    auto store = OpenStore();
    // Puts ids in three places: 500 in stable_ids, 650 in local_stable_ids and 900 inside a
    // serialized list in item_properties. The rebuilt counter must pass the largest, so it becomes
    // 901.
    ASSERT_EQ(store->main_db()->ExecuteQuery("INSERT INTO stable_ids VALUES (500, 'x')", ""),
              SUCCESS);
    ASSERT_EQ(store->main_db()->ExecuteQuery("INSERT INTO local_stable_ids VALUES (650)", ""),
              SUCCESS);
    LocalContentEntryList list;
    list.add_entry()->set_id(900);
    Statement insert = CreateUpdateStatement(
        store->main_db(),
        "INSERT INTO item_properties VALUES ('i', 'inactive-content-entries', ?, 4)", "");
    ASSERT_TRUE(insert.BindBlobParam(list.SerializeAsString(), 1, ""));
    ASSERT_TRUE(insert.Execute(""));
    // Lets go of the statement before Shutdown closes the connection it was prepared on.
    insert.Release();
    store->Shutdown();
  }
  {
    std::fstream file(path_ + "_local_counter", std::ios::in | std::ios::out | std::ios::binary);
    file.write(std::string(100, '\xff').data(), 100);
  }
  ScopedLogCapture log;
  auto store = OpenStore();
  EXPECT_EQ(Increment(store.get(), 0).second, 901);
  EXPECT_TRUE(log.sink().Contains("Set local counter to 901"));
  store->Shutdown();

  // A minimum above everything in use wins.
  std::filesystem::remove(path_ + "_local_counter");
  // An empty marker file with the counter file missing leads to the same rebuild. The minimum of
  // 5000 exceeds 900, so the result is 5001.
  std::ofstream(path_ + "_local_counter_is_corrupted").close();
  auto again = SqliteStoreImpl::Create("");
  ASSERT_EQ(Initialize(again.get(), 5000), SUCCESS);
  EXPECT_EQ(Increment(again.get(), 0).second, 5001);
}

// A counter near the largest 64-bit value comes from a damaged file: it never wraps into
// negative or repeated ids, and a refused step leaves it where it was.
TEST_F(SqliteStoreTest, CounterAtTheLimitIsRefusedAsACorruptStore) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  {
    auto store = OpenStore();
    int64_t start = Increment(store.get(), 0).second;
    // Goes close to the limit in one step; subtracting start first keeps the arithmetic within
    // range. The highest value accepted is kMax - 1: a step onto kMax is refused, and so is one
    // that would overflow.
    ASSERT_EQ(Increment(store.get(), kMax - 10 - start), std::make_pair(SUCCESS, kMax - 10));
    EXPECT_EQ(Increment(store.get(), 9), std::make_pair(SUCCESS, kMax - 1));
    EXPECT_EQ(Increment(store.get(), 1), std::make_pair(DATABASE_CORRUPT, int64_t{-1}));
    EXPECT_EQ(Increment(store.get(), kMax), std::make_pair(DATABASE_CORRUPT, int64_t{-1}));
    EXPECT_EQ(Increment(store.get(), 0), std::make_pair(SUCCESS, kMax - 1));
    ASSERT_EQ(store->main_db()->ExecuteQuery(
                  "INSERT INTO stable_ids VALUES (9223372036854775807, 'x')", ""),
              SUCCESS);
    store->Shutdown();
  }
  // Rebuilding a lost counter file above an id at the limit cannot go on either.
  std::filesystem::remove(path_ + "_local_counter");
  std::ofstream(path_ + "_local_counter_is_corrupted").close();
  auto store = SqliteStoreImpl::Create("");
  // The rebuilt counter would have to be one above kMax, which does not exist, so the start itself
  // fails.
  EXPECT_EQ(Initialize(store.get()), DATABASE_CORRUPT);
}

TEST_F(SqliteStoreTest, DropIndexesKeepsTheCloudIdIndex) {
  auto store = OpenStore();
  store->DropIndexes([](Status status) { EXPECT_EQ(status, SUCCESS); });
  const std::string indexes =
      "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name";
  // One of the six indexes survives the drop, so CreateIndexes has to cope with an index that
  // already exists.
  EXPECT_EQ(Texts(store->main_db(), indexes), std::vector<std::string>{"stable_ids_cloud_id_idx"});
  store->CreateIndexes([](Status status) { EXPECT_EQ(status, SUCCESS); });
  EXPECT_EQ(Texts(store->main_db(), indexes).size(), 6u);
}

TEST_F(SqliteStoreTest, CacheTypeIsReadOnceAndForgottenByRollback) {
  auto store = OpenStore();
  store->SetCacheType(FULL, [](Status status) { EXPECT_EQ(status, SUCCESS); });
  // Removes the row behind the store's back, so that a FULL answer can come only from the cached
  // value.
  ASSERT_EQ(
      store->main_db()->ExecuteQuery("DELETE FROM properties WHERE property = 'cache_type'", ""),
      SUCCESS);
  EXPECT_EQ(store->GetCacheType(store->main_db()), FULL);  // from the shared cache
  int64_t id = Begin(store.get()).second;
  // The transaction changed nothing, yet its rollback discards the cached type. The next read
  // finds no row and falls back to FENCE_ONLY.
  ASSERT_EQ(Rollback(store.get(), id), SUCCESS);
  ScopedLogCapture log;
  EXPECT_EQ(store->GetCacheType(store->main_db()), FENCE_ONLY);
  EXPECT_TRUE(log.sink().Contains("Unset cache type. Falling back to FENCE_ONLY."));
}

TEST_F(SqliteStoreTest, CloneOfAnOpenStoreIsReportedAndStartsClosed) {
  auto store = OpenStore();
  ScopedLogCapture log;
  std::shared_ptr<LocalStoreInterface> clone = store->Clone();
  // Cloning an open store is reported through failed assertions but still yields a usable clone
  // without connections. Only the team cache object is shared.
  EXPECT_TRUE(log.sink().Contains("Assertion failed: (!db_)"));
  EXPECT_TRUE(log.sink().Contains("Assertion failed: (!query_db_)"));
  auto* sqlite_clone = static_cast<SqliteStoreImpl*>(clone.get());
  EXPECT_EQ(sqlite_clone->main_db(), nullptr);
  EXPECT_EQ(sqlite_clone->team_fenwel_cache(), store->team_fenwel_cache());
  EXPECT_EQ(metrics_.attached, 2);
  // Its own connections to the same file, after its own start.
  ASSERT_EQ(Initialize(sqlite_clone), SUCCESS);
  EXPECT_EQ(Int64(sqlite_clone->main_db(), "PRAGMA user_version"), kSchemaVersion);

  bool ran = false;
  clone->ScheduleWork(Location("Test", "client/common/tests", 0), [&] { ran = true; });
  // The work has run by the time ScheduleWork returns, so capturing a local by reference is fine
  // here.
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace brannic
