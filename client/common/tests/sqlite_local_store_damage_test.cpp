// Stored rows that do not parse, and a writer killed mid-transaction: every read answers a
// status and never crashes; every committed transaction survives whole, the killed one not at all.
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "client/common/sqlite_util.h"
#include "client/common/tests/sqlite_store_fixture.h"
#include "testing/filesync/fork_alone.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::FileExists;
using testing::ScopedLogCapture;
using testing::StoreFixture;
using testing::Texts;

// Every (table, column) of the file whose column holds serialized or free bytes.
std::vector<std::pair<std::string, std::string>> BlobColumns(SqliteDatabase* db) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& table :
       Texts(db,
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
             "'sqlite_%' ORDER BY name")) {
    for (const std::string& column :
         Texts(db, "SELECT name FROM pragma_table_info('" + table + "') WHERE type = 'BLOB'")) {
      out.emplace_back(table, column);
    }
  }
  return out;
}

class StoreDamageTest : public StoreFixture {
 protected:
  void SetUp() override {
    options_.set_maintain_local_titles(true);
    Open();
    ASSERT_EQ(SetRoot("ROOT"), SUCCESS);
  }

  // Every read the store offers, over whatever the tables hold.
  void ReadEverything() {
    for (int64_t stable_id = 1; stable_id < 40; ++stable_id) {
      fenwel::ds::Item item;
      store_->GetItemByStableId(stable_id, &item);
      store_->GetItem("i" + std::to_string(stable_id), &item);
      store_->MergeLocalProperties(&item);
      store_->GetLocalProperty("i" + std::to_string(stable_id), "k");
      std::vector<int64_t> ids;
      store_->GetChildStableIds(stable_id, &ids);
      store_->GetChildren(stable_id, [](Status, ItemList) {});
      bool exists = false;
      store_->CheckLocalFileNameExists(stable_id, "t", {1, 2}, &exists);
    }
    store_->LoadOperationQueue([](Status, OperationList) {});
    store_->GetMissingPinnedItemIds([](Status, std::set<std::string>) {});
    store_->UpdateIdsInQueries("P1", "P1b", [](Status) {});
    LocalTitlesByParent titles;
    store_->GetAllLocalTitlesByParent(&titles);
    std::unordered_map<int64_t, std::vector<int64_t>> folders;
    store_->GetFolderParentMap(&folders);
    for (int page_size : {3, 50}) {
      fenwel::ds::ItemQueryRequest request;
      request.add_parent()->set_id("P1");
      request.mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TITLE);
      std::shared_ptr<LocalQueryPage> page;
      store_->Query(page_size, request, [&](std::shared_ptr<LocalQueryPage> p) { page = p; });
      for (int i = 0; page && page->QueryResponse()->has_more() && i < 100; ++i) {
        page->GetNextQueryPage([](std::shared_ptr<LocalQueryPage>) {});
      }
      store_->QueryInFence(request, [](bool) {});
    }
    fenwel::ds::FindByIdsRequest by_ids;
    for (int i = 1; i < 10; ++i) by_ids.add_stable_id(i);
    store_->QueryByIds(by_ids, [](std::unique_ptr<fenwel::ds::ItemQueryResponse>) {});
    store_->ResetTeamFenwels({"tf"}, true, {3}, [](Status, OwnedItemList) {});
    store_->TakePermanentlyDeletedItems([](Status, OwnedItemList) {});
  }
};

TEST_F(StoreDamageTest, RandomAndMutatedBlobsNeverCrashAReader) {
  ScopedLogCapture log;
  std::mt19937 random(99);
  for (int round = 0; round < 25; ++round) {
    ASSERT_EQ(Exec("DELETE FROM items"), SUCCESS);
    for (int i = 1; i < 20; ++i) {
      fenwel::ds::Item item = MakeItem("i" + std::to_string(i), i, "t");
      item.add_parent("P1");
      item.add_parent_stable_id(1);
      item.set_team_fenwel_id(i % 3 ? "tf" : "");
      item.set_team_fenwel_stable_id(30);
      SetLocalOnlyStringProperty("k", "v", &item);
      SetLocalOnlyStringProperty(kLocalTitleKey, "t", &item);
      ASSERT_EQ(Persist(item), SUCCESS);
      auto operation = std::make_unique<Operation>();
      operation->set_id(i);
      ASSERT_EQ(store_->PersistOperation(std::move(operation)), SUCCESS);
    }
    fenwel::ds::ItemQueryRequest stored;
    stored.add_parent()->set_id("P1");
    store_->StoreQuery(stored, false, 4, [](Status) {});
    // Mutate or replace blobs through plain SQL.
    for (const auto& [table, column] : BlobColumns(sql_.get())) {
      std::vector<std::string> rowids = Texts(sql_.get(), "SELECT rowid FROM " + table);
      for (const std::string& rowid : rowids) {
        if (random() % 2) continue;
        std::string bytes;
        if (random() % 2) {
          std::vector<std::string> current = Texts(
              sql_.get(), "SELECT hex(" + column + ") FROM " + table + " WHERE rowid = " + rowid);
          std::string hex = current.empty() ? "" : current[0];
          for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
          }
          if (!bytes.empty())
            bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
        } else {
          bytes.resize(random() % 40);
          for (char& c : bytes) c = static_cast<char>(random());
        }
        Statement update = CreateUpdateStatement(
            sql_.get(), "UPDATE " + table + " SET " + column + " = ? WHERE rowid = " + rowid, "");
        ASSERT_TRUE(update.BindBlobParam(bytes, 1, ""));
        ASSERT_TRUE(update.Execute(""));
        if (table == "item_properties" && random() % 3 == 0) {
          ASSERT_EQ(Exec("UPDATE item_properties SET value_type = " + std::to_string(random() % 9) +
                         " WHERE rowid = " + rowid),
                    SUCCESS);
        }
      }
    }
    ReadEverything();
  }
}

TEST_F(StoreDamageTest, EveryStoredBlobUnreadableGivesEachReadItsStatus) {
  ScopedLogCapture log;
  ASSERT_EQ(Persist(TeamSpaceRoot("tf", 30)), SUCCESS);
  for (int i = 1; i <= 3; ++i) {
    fenwel::ds::Item item = MakeItem("i" + std::to_string(i), 10 + i);
    item.add_parent("P1");
    item.add_parent_stable_id(1);
    item.set_team_fenwel_id("tf");
    item.set_team_fenwel_stable_id(30);
    SetLocalOnlyStringProperty("k", "v", &item);
    ASSERT_EQ(Persist(item), SUCCESS);
    auto operation = std::make_unique<Operation>();
    operation->set_id(i);
    ASSERT_EQ(store_->PersistOperation(std::move(operation)), SUCCESS);
  }
  MutateItemRequest remove;
  remove.set_id("i3");
  ASSERT_EQ(store_->DeleteItem(remove).status(), fenwel::ds::SUCCESS);
  fenwel::ds::ItemQueryRequest stored;
  stored.add_parent()->set_id("P1");
  store_->StoreQuery(stored, false, 4, [](Status) {});
  store_->SetAccount(fenwel::ds::Account(), [](Status) {});
  store_->SetFeatureSwitches(fenwel::ds::UserPrefList(), [](Status) {});
  std::vector<std::pair<std::string, std::string>> damaged = BlobColumns(sql_.get());
  ASSERT_EQ(damaged.size(), 7u);
  for (const auto& [table, column] : damaged) {
    // The root id and the numbers in `properties` are plain values, not messages.
    const std::string rows =
        table == "properties" ? " WHERE property IN ('account', 'feature_switches')" : "";
    ASSERT_EQ(Exec("UPDATE " + table + " SET " + column + " = x'ff01'" + rows), SUCCESS) << table;
  }
  Open();  // nothing the store caches in memory answers for the file
  fenwel::ds::Item item;
  EXPECT_EQ(store_->GetItemByStableId(11, &item), kUnreadableItem);
  // An unreadable record of a deleted item does not stand for it.
  EXPECT_EQ(store_->GetItemByStableId(13, &item), UNAVAILABLE_RESOURCE);
  store_->GetAccount([](Status s, const fenwel::ds::Account&) { EXPECT_EQ(s, kStoreStateError); });
  store_->GetFeatureSwitches(
      [](Status s, const fenwel::ds::UserPrefList&) { EXPECT_EQ(s, kStoreStateError); });
  store_->LoadOperationQueue([](Status s, OperationList operations) {
    EXPECT_EQ(s, kStoreStateError);
    EXPECT_TRUE(operations.empty());
  });
  store_->TakePermanentlyDeletedItems([](Status s, OwnedItemList items) {
    EXPECT_EQ(s, DATABASE_ERROR);
    EXPECT_TRUE(items.empty());
  });
  EXPECT_EQ(Count("SELECT COUNT(*) FROM deleted_items"), 1);
  store_->UpdateIdsInQueries("P1", "P2", [](Status s) { EXPECT_EQ(s, kStoreStateError); });
  store_->GetChildren(1, [](Status s, ItemList items) {
    EXPECT_EQ(s, SUCCESS);
    EXPECT_TRUE(items.empty());
  });
  store_->ListTeamFenwels(fenwel::ds::TeamFenwelQueryRequest(),
                          [](std::unique_ptr<fenwel::ds::ItemQueryResponse> response) {
                            EXPECT_EQ(response->status(), fenwel::ds::DATABASE_ERROR);
                          });
  // A text property's bytes are its value, whatever they are.
  fenwel::ds::Item merged = MakeItem("i1", 11);
  EXPECT_EQ(store_->MergeLocalProperties(&merged), SUCCESS);
}

// The child writes transactions of random size and reports each commit on the pipe.
[[noreturn]] void WriteUntilKilled(const std::string& path, bool synchronous_off, uint32_t seed,
                                   int write_fd) {
  options::InitializeOptions options;
  options.set_database_path(path);
  options.set_schema_group(options::FS);
  options.set_synchronous_off(synchronous_off);
  auto store = SqliteStoreImpl::Create("");
  PlatformDelegateHolder delegate = std::make_unique<testing::RecordingPlatformDelegate>();
  Status status = UNKNOWN_STATUS;
  store->Initialize(options, {}, &delegate, 0, [&](Status s) { status = s; });
  if (status != SUCCESS) _exit(2);
  std::mt19937 random(seed);
  for (int32_t transaction = 0;; ++transaction) {
    int64_t id = 0;
    store->BeginTransaction([&](Status s, int64_t value) {
      if (s != SUCCESS) _exit(3);
      id = value;
    });
    int count = 1 + random() % 8;
    for (int i = 0; i < count; ++i) {
      std::string name = "t" + std::to_string(transaction) + "-" + std::to_string(i);
      std::vector<int64_t> stable_ids;
      store->MergeStableIds({name}, [&](Status s, std::vector<int64_t> v) {
        if (s != SUCCESS) _exit(4);
        stable_ids = std::move(v);
      });
      fenwel::ds::Item item;
      item.set_id(name);
      item.set_stable_id(stable_ids[0]);
      item.set_title(name);
      item.add_parent_stable_id(transaction + 1);
      SetLocalOnlyInt64Property("n", transaction, &item);
      PersistItemOptions all;
      all.parents_changed = all.local_only_properties_changed = all.local_title_changed = true;
      if (store->PersistItem(&item, all) != SUCCESS) _exit(5);
      // Announces the write so the parent can kill the child mid-transaction.
      char tick = 'w';
      if (write(write_fd, &tick, 1) != 1) _exit(6);
    }
    // A commit in flight when the kill comes may land or not, but only whole.
    int32_t pending[2] = {transaction, count};
    char announce = 'p';
    if (write(write_fd, &announce, 1) != 1 ||
        write(write_fd, pending, sizeof(pending)) != sizeof(pending)) {
      _exit(9);
    }
    store->CommitTransaction(id, [](Status s) {
      if (s != SUCCESS) _exit(7);
    });
    int32_t record[2] = {transaction, count};
    char tag = 'c';
    if (write(write_fd, &tag, 1) != 1 ||
        write(write_fd, record, sizeof(record)) != sizeof(record)) {
      _exit(8);
    }
  }
}

TEST_F(StoreDamageTest, KilledWriterLeavesEveryReportedTransactionWhole) {
  std::mt19937 random(2024);
  for (int round = 0; round < 200; ++round) {
    std::string path = dir_.File("killed" + std::to_string(round) + ".db");
    const bool synchronous_off = round % 2;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int kill_after = 1 + random() % 40;
    pid_t child = testing::ForkAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      WriteUntilKilled(path, synchronous_off, random(), fds[1]);
    }
    close(fds[1]);
    std::map<int32_t, int> committed;
    std::pair<int32_t, int> in_flight{-1, 0};
    int writes = 0;
    char tag = 0;
    // Reads one report; false at the end of the pipe.
    auto read_report = [&] {
      if (read(fds[0], &tag, 1) != 1) return false;
      if (tag == 'w') {
        ++writes;
        return true;
      }
      int32_t record[2];
      if (read(fds[0], record, sizeof(record)) != sizeof(record)) return false;
      if (tag == 'p') {
        in_flight = {record[0], record[1]};
      } else {
        committed[record[0]] = record[1];
        in_flight = {-1, 0};
      }
      return true;
    };
    while (writes < kill_after && read_report()) {
    }
    kill(child, SIGKILL);
    // What the child reported before it died is still in the pipe.
    while (read_report()) {
    }
    close(fds[0]);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "child exited with " << WEXITSTATUS(wstatus);

    options_.set_database_path(path);
    options_.set_synchronous_off(synchronous_off);
    Open();
    EXPECT_EQ(Texts(sql_.get(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    // Whole transactions only: each item with its link, property and id mapping.
    std::vector<std::string> per_transaction = Texts(
        sql_.get(),
        "SELECT (stable_parents.parent_stable_id - 1) || ':' || COUNT(*) FROM items JOIN "
        "stable_parents ON items.stable_id = stable_parents.item_stable_id JOIN item_properties "
        "ON item_properties.item_id = items.id JOIN stable_ids ON stable_ids.stable_id = "
        "items.stable_id AND stable_ids.cloud_id = items.id GROUP BY "
        "stable_parents.parent_stable_id ORDER BY stable_parents.parent_stable_id");
    std::vector<std::string> expected;
    for (const auto& [transaction, count] : committed) {
      expected.push_back(std::to_string(transaction) + ":" + std::to_string(count));
    }
    if (per_transaction != expected && in_flight.first >= 0) {
      expected.push_back(std::to_string(in_flight.first) + ":" + std::to_string(in_flight.second));
    }
    EXPECT_EQ(per_transaction, expected) << "round " << round;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), Count("SELECT COUNT(*) FROM stable_parents"));
    store_->Shutdown();
    store_.reset();
    sql_.reset();
  }
}

// Five rows of one table, the third on a page damaged on disk: a read that steps onto it
// reports the failure, marks the file for recovery at the next start, and hands nothing over.
struct DamagedReadCase {
  const char* name;
  // Writes row `i` (1 to 5), with `marker` in a column that only this row holds.
  std::function<void(StoreFixture*, int i, const std::string& marker)> write;
  std::function<Status(SqliteStoreImpl*)> read;
};

std::string Bulk(const std::string& marker) { return std::string(1500, 'b') + marker; }

void InsertRaw(SqliteDatabase* db, const std::string& sql, int64_t key, const std::string& blob) {
  Statement insert = CreateUpdateStatement(db, sql, "");
  ASSERT_TRUE(insert.BindInt64Param(key, 1, ""));
  ASSERT_TRUE(insert.BindBlobParam(blob, 2, ""));
  ASSERT_TRUE(insert.Execute(""));
}

fenwel::ds::Item BulkItem(int i, const std::string& marker) {
  fenwel::ds::Item item = StoreFixture::MakeItem("i" + std::to_string(i), 10 + i);
  item.set_description(Bulk(marker));
  item.add_parent_stable_id(1);
  return item;
}

const DamagedReadCase kDamagedReads[] = {
    {"LoadOperationQueue",
     [](StoreFixture* f, int i, const std::string& marker) {
       Operation operation;
       operation.set_id(i);
       operation.set_source_item_id(Bulk(marker));
       InsertRaw(f->checker(), "INSERT INTO operations (id, proto) VALUES (?, ?)", i,
                 operation.SerializeAsString());
     },
     [](SqliteStoreImpl* store) {
       Status status = UNKNOWN_STATUS;
       size_t loaded = 99;
       store->LoadOperationQueue([&](Status s, OperationList operations) {
         status = s;
         loaded = operations.size();
       });
       EXPECT_EQ(loaded, 0u);
       return status;
     }},
    {"GetChildren",
     [](StoreFixture* f, int i, const std::string& marker) {
       ASSERT_EQ(f->Persist(BulkItem(i, marker)), SUCCESS);
     },
     [](SqliteStoreImpl* store) {
       Status status = UNKNOWN_STATUS;
       size_t children = 99;
       store->GetChildren(1, [&](Status s, ItemList items) {
         status = s;
         children = items.size();
       });
       EXPECT_EQ(children, 0u);
       return status;
     }},
    {"GetFolderParentMap",
     [](StoreFixture* f, int i, const std::string& marker) {
       fenwel::ds::Item item = BulkItem(i, marker);
       item.set_mime_type(kFolderMimeType);
       ASSERT_EQ(f->Persist(item), SUCCESS);
     },
     [](SqliteStoreImpl* store) {
       std::unordered_map<int64_t, std::vector<int64_t>> folders;
       Status status = store->GetFolderParentMap(&folders);
       EXPECT_TRUE(folders.empty());
       return status;
     }},
    {"ResetTeamFenwels with its report",
     [](StoreFixture* f, int i, const std::string& marker) {
       if (i == 1) {
         ASSERT_EQ(f->Persist(StoreFixture::TeamSpaceRoot("tf", 90)), SUCCESS);
       }
       fenwel::ds::Item item = BulkItem(i, marker);
       item.set_team_fenwel_id("tf");
       item.set_team_fenwel_stable_id(90);
       ASSERT_EQ(f->Persist(item), SUCCESS);
     },
     [](SqliteStoreImpl* store) {
       Status status = UNKNOWN_STATUS;
       store->ResetTeamFenwels({"tf"}, true, {}, [&](Status s, OwnedItemList) { status = s; });
       return status;
     }},
    {"UpdateIdsInQueries",
     [](StoreFixture* f, int i, const std::string& marker) {
       fenwel::ds::ItemQueryRequest request;
       request.add_parent()->set_id("OLD");
       request.add_parent()->set_id(Bulk(marker));
       InsertRaw(f->checker(),
                 "INSERT INTO queries (hash, proto, complete, size) VALUES (?, ?, 0, 1)", i,
                 request.SerializeAsString());
     },
     [](SqliteStoreImpl* store) {
       Status status = UNKNOWN_STATUS;
       store->UpdateIdsInQueries("OLD", "NEW", [&](Status s) { status = s; });
       return status;
     }},
};

TEST_F(StoreDamageTest, AReadThatStepsOntoADamagedPageFailsAndMarksTheFile) {
  ScopedLogCapture log;
  for (const DamagedReadCase& read : kDamagedReads) {
    SCOPED_TRACE(read.name);
    Close();
    for (const char* suffix : {"", "-wal", "-shm", "_is_corrupted", "_local_counter"}) {
      std::filesystem::remove(path_ + suffix);
    }
    Open();
    ASSERT_EQ(SetRoot("ROOT"), SUCCESS);
    for (int i = 1; i <= 5; ++i) read.write(this, i, "@row-" + std::to_string(i) + "@");
    Close();
    testing::DamagePageHolding(path_, "@row-3@");
    Open();
    EXPECT_EQ(read.read(store_.get()), DATABASE_CORRUPT);
    EXPECT_TRUE(FileExists(path_ + "_is_corrupted"));
  }
}

TEST_F(StoreDamageTest, DeletedItemsAreTakenOnlyWhenEveryRowWasHandedOver) {
  ScopedLogCapture log;
  std::string third;
  for (int i = 1; i <= 5; ++i) {
    std::string blob = BulkItem(i, "@row-" + std::to_string(i) + "@").SerializeAsString();
    InsertRaw(sql_.get(), "INSERT INTO deleted_items (stable_id, proto) VALUES (?, ?)", i, blob);
    if (i == 3) third = blob;
  }
  Close();
  testing::DamageRecordHolding(path_, third);
  Open();
  Status status = UNKNOWN_STATUS;
  size_t handed_over = 99;
  store_->TakePermanentlyDeletedItems([&](Status s, OwnedItemList items) {
    status = s;
    handed_over = items.size();
  });
  EXPECT_EQ(status, DATABASE_CORRUPT);
  EXPECT_EQ(handed_over, 0u);
  EXPECT_TRUE(FileExists(path_ + "_is_corrupted"));
  Close();
  // Read past the store's recovery, by key only: every row is still there.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw,
                               "SELECT COUNT(*) FROM deleted_items WHERE stable_id IN "
                               "(1, 2, 3, 4, 5)",
                               -1, &select, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(select, 0), 5);
  sqlite3_finalize(select);
  sqlite3_close(raw);
}
}  // namespace
}  // namespace brannic
