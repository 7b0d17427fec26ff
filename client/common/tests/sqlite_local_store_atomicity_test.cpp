// Store operations that write several statements, each run in a child process that is killed
// before its first, second, ... statement in turn: the reopened store holds the operation whole
// or not at all, with or without a caller's transaction around it.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/tests/sqlite_store_fixture.h"
#include "client/proto/query_requests.h"
#include "testing/filesync/fork_alone.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::StoreFixture;
using testing::Texts;

// The child's countdown: the update statement numbered `kill_at` never runs.
int kill_at = 0;
// The parent never installs the hook, so this is still 0 at each fork and every child counts from
// the start.
int steps = 0;
// SIGKILL cannot be caught, so no destructor, rollback or close runs and the files stay exactly as
// the last finished statement left them. The counter is raised before the comparison: with kill_at
// at 3, statements 1 and 2 run and the third does not.
void KillBeforeStep(sqlite3*, const std::string&) {
  if (++steps == kill_at) kill(getpid(), SIGKILL);
}

// Every row of every table of the main file, as sorted text.
std::vector<std::string> Snapshot(SqliteDatabase* db) {
  std::vector<std::string> out;
  for (const std::string& table :
       Texts(db,
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
             "'sqlite_%' ORDER BY name")) {
    std::string columns;
    for (const std::string& column :
         Texts(db, "SELECT name FROM pragma_table_info('" + table + "')")) {
      // For columns id and v this builds quote(id) || ',' || quote(v). quote() turns NULL into the
      // word NULL and blobs into hex text; without it a single NULL column would make the whole
      // concatenated row NULL and hide its other values.
      columns += (columns.empty() ? "quote(" : " || ',' || quote(") + column + ")";
    }
    for (const std::string& row : Texts(db, "SELECT " + columns + " FROM " + table)) {
      out.push_back(table + ": " + row);
    }
  }
  // Sorting makes two snapshots comparable even if the same rows come back in another order.
  std::sort(out.begin(), out.end());
  return out;
}

// One case for the kill loop. Setup runs once, before the files are saved, while run is repeated
// from those saved files in a new child each time, so it must not depend on anything an earlier
// child did. It also has to change some row, or the check fails.
struct Operation {
  const char* name;
  std::function<void(SqliteStoreImpl*)> setup;  // in the parent, on the open store
  std::function<void(SqliteStoreImpl*)> run;    // in the child
};

class StoreAtomicityTest : public StoreFixture {
 protected:
  void SetUp() override {
    // Set before Open, and used again by each child when it initializes its own store, so both
    // sides work with the same options.
    options_.set_maintain_local_titles(true);
    Open();
    ASSERT_EQ(SetRoot("ROOT"), SUCCESS);
  }

  // The store keeps data in two files. They are saved, restored and deleted together, because
  // putting back only one would pair it with a later state of the other.
  const std::vector<std::string> kFiles = {path_, path_ + "_local_counter"};

  // Copies the main files only, so the store must be closed first; while it is open, recent writes
  // may still sit in the write-ahead log and would be missing from the copy.
  void SaveFiles() {
    for (const std::string& file : kFiles) {
      std::filesystem::copy_file(file, file + ".saved",
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  // The side files go first. A log left behind by an earlier run belongs to other contents, and
  // SQLite could apply it to the restored file on the next open.
  void RestoreFiles() {
    for (const std::string& file : kFiles) {
      for (const char* suffix : {"-wal", "-shm", "-journal"})
        std::filesystem::remove(file + suffix);
      std::filesystem::copy_file(file + ".saved", file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  // Runs `operation` in a child killed before each of its statements, then once to the end;
  // every reopened file must equal the one before or the one after.
  void CheckWholeOrAbsent(const Operation& operation, bool in_transaction) {
    SCOPED_TRACE(std::string(operation.name) + (in_transaction ? " in a transaction" : ""));
    operation.setup(store_.get());
    const std::vector<std::string> before = Snapshot(sql_.get());
    Close();
    SaveFiles();
    std::vector<std::vector<std::string>> killed;
    std::vector<std::string> after;
    // Step n kills the child before its nth update statement. Once n exceeds the number of
    // statements the child finishes, which fills `after` and ends the loop: with three statements,
    // steps 1 to 3 are killed and step 4 completes. The bound of 200 stops an operation that never
    // gets there.
    for (int step = 1; step < 200 && after.empty(); ++step) {
      RestoreFiles();
      pid_t child = testing::ForkAlone();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The child opens its own store after the fork. SQLite connections must not be carried
        // across a fork, which is also why the parent closed its store before the loop.
        auto store = SqliteStoreImpl::Create("");
        Status status = UNKNOWN_STATUS;
        store->Initialize(options_, {}, &delegate_, 0, [&](Status s) { status = s; });
        // _exit skips the destructors and exit handlers inherited from the parent, which would
        // otherwise clean up things the parent still uses. Code 2 then fails the exit status check
        // there.
        if (status != SUCCESS) _exit(2);
        int64_t transaction = 0;
        if (in_transaction) store->BeginTransaction([&](Status, int64_t id) { transaction = id; });
        // Armed only now, so statements run by Initialize and BeginTransaction are not counted.
        // The commit below still runs under the hook, and Shutdown runs after it is removed.
        kill_at = step;
        SetUpdateStepHookForTesting(KillBeforeStep);
        operation.run(store.get());
        if (in_transaction) store->CommitTransaction(transaction, [](Status) {});
        SetUpdateStepHookForTesting(nullptr);
        store->Shutdown();
        _exit(0);
      }
      int wstatus = 0;
      ASSERT_EQ(waitpid(child, &wstatus, 0), child);
      // Reopening in the parent makes SQLite recover from whatever the child left, so the snapshot
      // shows what a user would find after a crash.
      Open();
      if (WIFEXITED(wstatus)) {
        ASSERT_EQ(WEXITSTATUS(wstatus), 0);
        after = Snapshot(sql_.get());
      } else {
        ASSERT_TRUE(WIFSIGNALED(wstatus));
        ASSERT_EQ(WTERMSIG(wstatus), SIGKILL);
        EXPECT_EQ(Texts(sql_.get(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        killed.push_back(Snapshot(sql_.get()));
      }
      // The next round overwrites these files, which must not happen under an open connection.
      Close();
    }
    ASSERT_FALSE(after.empty()) << "the operation never finished";
    EXPECT_NE(after, before) << "the operation changed nothing";
    // Killed before the savepoint, before each statement inside it and before its release.
    EXPECT_GE(killed.size(), 3u);
    for (size_t i = 0; i < killed.size(); ++i) {
      // Equal to `after` is accepted too, since a kill may land on a statement that follows the
      // point where the work became durable. Any third state is a partial write.
      EXPECT_TRUE(killed[i] == before || killed[i] == after)
          << "killed before update statement " << i + 1 << " left a partial write";
    }
    Open();
  }
};

// Parents are given by stable id. The two local-only properties and the several possible parents
// give one item more than a single value to write, so a torn write has something to show.
fenwel::ds::Item Child(const std::string& id, int64_t stable_id, std::vector<int64_t> parents) {
  fenwel::ds::Item item = StoreFixture::MakeItem(id, stable_id);
  for (int64_t parent : parents) item.add_parent_stable_id(parent);
  SetLocalOnlyStringProperty("k", "v", &item);
  SetLocalOnlyStringProperty(kLocalTitleKey, id, &item);
  return item;
}

fenwel::ds::Item InSpace(fenwel::ds::Item item, const std::string& space, int64_t stable_id) {
  item.set_team_fenwel_id(space);
  item.set_team_fenwel_stable_id(stable_id);
  return item;
}

void PersistAll(SqliteStoreImpl* store, const std::vector<fenwel::ds::Item>& items) {
  // Iterates by value because PersistItem takes a pointer to an item it may change, while the list
  // is const.
  for (fenwel::ds::Item item : items) {
    EXPECT_EQ(store->PersistItem(&item, StoreFixture::AllChanged()), SUCCESS) << item.id();
  }
}

fenwel::ds::ItemQueryRequest ParentQuery(const std::string& parent) {
  fenwel::ds::ItemQueryRequest request;
  request.add_parent()->set_id(parent);
  return request;
}

class StoreAtomicityCases : public StoreAtomicityTest {
 protected:
  // The lambdas ignore the statuses of the operations under test: run executes in the child, where
  // a failed expectation would not reach the parent. An operation that does nothing is caught by
  // comparing the snapshots.
  const std::vector<Operation> operations_ = {
      {"DeleteItem, hard",
       [](SqliteStoreImpl* store) {
         PersistAll(store, {Child("a", 20, {1, 2})});
       },
       [](SqliteStoreImpl* store) {
         MutateItemRequest request;
         request.set_id("a");
         store->DeleteItem(request);
       }},
      {"DeleteItem, tombstone",
       [](SqliteStoreImpl* store) {
         PersistAll(store, {Child("a", 20, {1, 2})});
       },
       [](SqliteStoreImpl* store) {
         // Starts from the same item as the hard delete above; only the tombstone flag differs.
         MutateItemRequest request;
         request.set_id("a");
         request.set_is_tombstone(true);
         store->DeleteItem(request);
       }},
      {"PersistItem", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         fenwel::ds::Item item = Child("b", 21, {1, 2});
         store->PersistItem(&item, StoreFixture::AllChanged());
       }},
      {"ResetTeamFenwels",
       [](SqliteStoreImpl* store) {
         PersistAll(store, {StoreFixture::TeamSpaceRoot("tf", 30),
                            InSpace(Child("s1", 31, {30}), "tf", 30),
                            InSpace(Child("s2", 32, {30}), "tf", 30)});
         store->StoreQuery(ParentQuery("tf"), false, 3, [](Status) {});
       },
       [](SqliteStoreImpl* store) {
         store->ResetTeamFenwels({"tf"}, false, {32}, [](Status, OwnedItemList) {});
       }},
      {"Reset",
       [](SqliteStoreImpl* store) {
         // The call below names 40 and 41 but not 42, so the items do not all stand in the same
         // relation to the reset.
         PersistAll(store, {Child("k1", 40, {1}), Child("k2", 41, {1}), Child("gone", 42, {1})});
         store->SetLargestChangeId(7, [](Status) {});
       },
       [](SqliteStoreImpl* store) {
         store->Reset({40, 41}, [](Status) {});
       }},
      {"StoreQuery in a team space",
       [](SqliteStoreImpl* store) {
         fenwel::ds::Item root = StoreFixture::TeamSpaceRoot("tf", 30);
         SetLocalOnlyBoolProperty(kTfActiveKey, false, &root);
         PersistAll(store, {root});
         fenwel::ds::ItemQueryRequest complete = ParentQuery("P");
         store->StoreQuery(complete, false, 2, [](Status) {});
       },
       [](SqliteStoreImpl* store) {
         fenwel::ds::ItemQueryRequest request = ParentQuery("P");
         request.add_team_fenwel_id("tf");
         request.mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TITLE);
         store->StoreQuery(request, true, 5, [](Status) {});
       }},
      {"UpdateIdsInQueries",
       [](SqliteStoreImpl* store) {
         // Two stored queries name local-9, so a kill between their updates could leave one with
         // the old id and the other with C9.
         store->StoreQuery(ParentQuery("local-9"), false, 1, [](Status) {});
         fenwel::ds::ItemQueryRequest two = ParentQuery("local-9");
         two.set_starred(true);
         store->StoreQuery(two, true, 2, [](Status) {});
       },
       [](SqliteStoreImpl* store) { store->UpdateIdsInQueries("local-9", "C9", [](Status) {}); }},
      {"MergeStableIds", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         store->MergeStableIds({"n1", "n2", "n3"}, [](Status, std::vector<int64_t>) {});
       }},
      {"PersistStableIdToItemIdMappings", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         store->PersistStableIdToItemIdMappings({{300, "m1"}, {301, "m2"}}, [](Status) {});
       }},
      {"PersistPrefetchedCloudIds", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) {
         store->PersistPrefetchedCloudIds({"p1", "p2", "p3"}, [](Status) {});
       }},
      {"SetRootId", [](SqliteStoreImpl*) {},
       [](SqliteStoreImpl* store) { store->SetRootId("ROOT2", [](Status) {}); }},
      {"UpdateTeamFenwelProperties",
       [](SqliteStoreImpl* store) {
         PersistAll(store,
                    {StoreFixture::TeamSpaceRoot("t1", 30), StoreFixture::TeamSpaceRoot("t2", 31)});
       },
       [](SqliteStoreImpl* store) {
         // One property goes to two spaces; a partial write could show as t1 holding 77 while t2
         // does not.
         fenwel::ds::LocalOnlyProperty property;
         property.set_name(kTfChangeIdKey);
         property.set_int64_value(77);
         store->UpdateTeamFenwelProperties({"t1", "t2"}, {property}, [](Status) {});
       }},
      {"MergeStableIdsIntoCloudChanges",
       [](SqliteStoreImpl* store) {
         fenwel::ds::Item local = Child("local-25", 25, {1});
         PersistAll(store, {local});
       },
       [](SqliteStoreImpl* store) {
         // The change refers to the stored item by its id local-25 but carries an item with the id
         // C25, stable id 0 and a parent that setup never stored.
         ChangeQueue changes;
         auto change = std::make_unique<fenwel::ds::ItemChange>();
         change->set_item_id("local-25");
         *change->mutable_item() = StoreFixture::MakeItem("C25", 0);
         change->mutable_item()->add_parent("newparent");
         changes.push_back(std::move(change));
         store->MergeStableIdsIntoCloudChanges(std::move(changes), [](Status, ChangeQueue) {});
       }},
  };
};

TEST_F(StoreAtomicityCases, EveryOperationIsWholeOrAbsentAfterAKillAtAnyStatement) {
  testing::ScopedLogCapture log;
  for (bool in_transaction : {false, true}) {
    for (const Operation& operation : operations_) {
      // Each case starts from a fresh file.
      Close();
      // Removes the side files along with the main ones, again so that no old log meets a new
      // database. Removing a file that does not exist is not an error here.
      for (const std::string& file : kFiles) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
          std::filesystem::remove(file + suffix);
        }
      }
      Open();
      ASSERT_EQ(SetRoot("ROOT"), SUCCESS);
      CheckWholeOrAbsent(operation, in_transaction);
      // A failed ASSERT inside CheckWholeOrAbsent returns only from that function and may leave
      // the store closed or the files half restored, so the loop has to stop by itself.
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace brannic
