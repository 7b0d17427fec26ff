// A commit task's latency, create of a file with 10,000 operations already queued: the whole task
// on the real store (queue, store calls on the store's thread, the transaction and its commit),
// beside its floors: one plain SQLite transaction writing an item row and an operation row into
// tables of the same kind beside 10,000 stored operations, and the rows a create writes, by hand,
// into the store's own file. The runs are repeated and shuffled: compare the "min" rows.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "client/common/item_util.h"
#include "client/common/sqlite_schema.h"
#include "client/sync/commit_task.h"
#include "client/sync/mutation_util.h"
#include "client/sync/operation_util.h"
#include "client/sync/synchronous_store_calls.h"
#include "testing/benchmarks/repeated_runs.h"
#include "testing/filesync/item_rows_floor.h"
#include "testing/filesync/sync_store_harness.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

constexpr int kQueued = 10000;

Operation QueuedCreate(int64_t stable_id) {
  Operation op;
  op.set_stable_id(stable_id);
  fenwel::ds::Item* item = op.mutable_final_item();
  item->set_id("");
  item->set_stable_id(stable_id);
  item->set_title("Queued " + std::to_string(stable_id));
  item->set_mime_type("text/plain");
  return op;
}

MutateItemRequest CreateRequest(int64_t n) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::CREATE);
  request.set_title("new " + std::to_string(n) + ".txt");
  request.set_mime_type("text/plain");
  request.add_parent("folder-f");
  return request;
}

// Runs `body` in a transaction over the acquired queue, releasing it on success.
template <typename Body>
void InTransaction(testing::SyncStoreHarness* harness, Body body) {
  bool done = false;
  harness->Start([&](ExecutionContext* context) {
    TransactionHelper helper(harness->store());
    helper.RunInTransaction(nullptr, context, [&](ExecutionContext* inner) {
      std::unique_ptr<OperationQueue> queue;
      Status status = AcquireOperationQueue(harness->store(), nullptr, &queue, inner);
      if (status != SUCCESS) return status;
      status = body(queue.get(), &helper, inner);
      if (status != SUCCESS) return status;
      return ReleaseOperationQueue(&queue, harness->store(), inner);
    });
    done = true;
  });
  harness->RunUntil([&] { return done; });
}

// The store every create starts from: the folder "folder-f" (its stored form in `folder`) and
// 10,000 queued operations. False when a step failed.
bool FillStore(testing::SyncStoreHarness* harness, fenwel::ds::Item* folder) {
  bool filled = false;
  InTransaction(harness, [&](OperationQueue* queue, TransactionHelper*, ExecutionContext* ctx) {
    folder->set_id("folder-f");
    folder->set_title("F");
    folder->set_mime_type(kFolderMimeType);
    std::vector<int64_t> stable_ids;
    Status status = MergeStableIdsAndWait(harness->store(), ctx, &stable_ids, {"folder-f"});
    if (status != SUCCESS) return status;
    folder->set_stable_id(stable_ids[0]);
    OwnedItem stored;
    status =
        PersistItemAndWait(harness->store(), ctx, &stored, *folder, PersistItemsOptions(), false);
    if (status != SUCCESS) return status;
    if (stored) *folder = *stored;
    for (int i = 0; i < kQueued; ++i) {
      status = queue->AddOperation(queue->end(), QueuedCreate(1000000 + i));
      if (status != SUCCESS) return status;
    }
    filled = true;
    return SUCCESS;
  });
  harness->Drain();
  return filled;
}

void BM_CommitTaskCreateWithTenThousandQueued(benchmark::State& state) {
  testing::SyncStoreHarness harness(testing::StoreAnswers::kFromStoreThread);
  fenwel::ds::Item folder;
  if (!FillStore(&harness, &folder)) {
    state.SkipWithError("the store was not filled");
    return;
  }
  SyncTaskEnvironment environment;
  environment.local_store = harness.store();
  environment.pool = harness.pool();
  environment.task_runner = harness.runner();
  int64_t n = 0;
  int failures = 0;
  for (auto _ : state) {
    CommitTaskImpl task(SyncTaskName("CommitTask"), CommitOptions(), environment, nullptr,
                        std::make_unique<MutateItemRequest>(CreateRequest(++n)));
    bool done = false;
    task.Run([&](SyncTaskResult result) {
      failures += result.status != SUCCESS;
      done = true;
    });
    harness.RunUntil([&] { return done; });
  }
  state.counters["failures"] = failures;
}
BENCHMARK(BM_CommitTaskCreateWithTenThousandQueued)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(testsupport::WithFastestRun);

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The floor: the rows a create leaves, written in one transaction by hand. With `counter`, the
// floor also does what a create cannot skip: the new stable id comes from the counter kept in a
// database of its own, whose write is on disk before the id is used.
void RunPlainTransactionFloor(benchmark::State& state, bool counter) {
  testing::TempDir dir;
  sqlite3* counter_db = nullptr;
  sqlite3_stmt* counter_write = nullptr;
  if (counter) {
    sqlite3_open(dir.File("floor.db_local_counter").c_str(), &counter_db);
    Exec(counter_db, "PRAGMA journal_mode = WAL");
    Exec(counter_db, "CREATE TABLE properties (property TEXT PRIMARY KEY NOT NULL, value BLOB)");
    sqlite3_prepare_v2(counter_db,
                       "INSERT OR REPLACE INTO properties (property, value) VALUES "
                       "('local_counter', ?)",
                       -1, &counter_write, nullptr);
  }
  sqlite3* db = nullptr;
  sqlite3_open(dir.File("floor.db").c_str(), &db);
  Exec(db, "PRAGMA journal_mode = WAL");
  Exec(db, "CREATE TABLE items (stable_id INTEGER PRIMARY KEY, id TEXT, proto BLOB)");
  Exec(db, "CREATE TABLE operations (id INTEGER PRIMARY KEY, proto BLOB)");
  sqlite3_stmt* item_insert = nullptr;
  sqlite3_stmt* operation_insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO items VALUES (?, ?, ?)", -1, &item_insert,
                     nullptr);
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO operations VALUES (?, ?)", -1, &operation_insert,
                     nullptr);
  auto write_operation = [&](int64_t id, const std::string& bytes) {
    sqlite3_bind_int64(operation_insert, 1, id);
    sqlite3_bind_blob(operation_insert, 2, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
    sqlite3_step(operation_insert);
    sqlite3_reset(operation_insert);
  };
  Exec(db, "BEGIN");
  for (int i = 0; i < kQueued; ++i)
    write_operation(i + 1, QueuedCreate(1000000 + i).SerializeAsString());
  Exec(db, "COMMIT");
  int64_t n = kQueued;
  int failures = 0;
  for (auto _ : state) {
    ++n;
    if (counter) {
      sqlite3_bind_int64(counter_write, 1, n);
      failures += sqlite3_step(counter_write) != SQLITE_DONE;
      sqlite3_reset(counter_write);
    }
    Operation op = QueuedCreate(n);
    const std::string item_bytes = op.final_item().SerializeAsString();
    const std::string operation_bytes = op.SerializeAsString();
    failures += !Exec(db, "BEGIN");
    sqlite3_bind_int64(item_insert, 1, n);
    const std::string id = "local-" + std::to_string(n);
    sqlite3_bind_text(item_insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(item_insert, 3, item_bytes.data(), static_cast<int>(item_bytes.size()),
                      SQLITE_TRANSIENT);
    failures += sqlite3_step(item_insert) != SQLITE_DONE;
    sqlite3_reset(item_insert);
    write_operation(n, operation_bytes);
    failures += !Exec(db, "COMMIT");
  }
  state.counters["failures"] = failures;
  sqlite3_finalize(item_insert);
  sqlite3_finalize(operation_insert);
  sqlite3_close(db);
  sqlite3_finalize(counter_write);
  if (counter_db != nullptr) sqlite3_close(counter_db);
}

void BM_PlainTransactionFloor(benchmark::State& state) { RunPlainTransactionFloor(state, false); }
BENCHMARK(BM_PlainTransactionFloor)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(testsupport::WithFastestRun);

void BM_PlainTransactionWithCounterFloor(benchmark::State& state) {
  RunPlainTransactionFloor(state, true);
}
BENCHMARK(BM_PlainTransactionWithCounterFloor)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(testsupport::WithFastestRun);

// The floor with every row a create writes, by hand through statements prepared once, into the
// store's own file beside the same folder and queued operations: the counter's durable write in
// its own file, then in one transaction the new item's rows (its savepoint, id lookups, item row
// and indexes, parent link, local-only properties), its local mark, the parent's rows with its
// new modification date, and the operation row.
void BM_StoreRowsWithCounterFloor(benchmark::State& state) {
  testing::SyncStoreHarness harness(testing::StoreAnswers::kFromStoreThread);
  fenwel::ds::Item folder;
  if (!FillStore(&harness, &folder)) {
    state.SkipWithError("the store was not filled");
    return;
  }
  const std::string path = harness.options().database_path();
  sqlite3* counter_db = nullptr;
  sqlite3_open((path + kLocalCounterSuffix).c_str(), &counter_db);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  Exec(db, "PRAGMA temp_store = MEMORY");
  const char* texts[] = {
      "SELECT value FROM properties WHERE property = 'local_counter'",
      "INSERT OR REPLACE INTO properties (property, value) VALUES ('local_counter', ?)",
      "INSERT OR REPLACE INTO local_stable_ids (stable_id) VALUES (?)",
      "INSERT OR REPLACE INTO operations (id, proto) VALUES (?, ?)",
      "SELECT max(id) FROM operations"};
  sqlite3_stmt* statements[5] = {};
  bool ready = true;
  for (int i = 0; i < 5; ++i) {
    ready &= sqlite3_prepare_v2(i < 2 ? counter_db : db, texts[i], -1, &statements[i], nullptr) ==
             SQLITE_OK;
  }
  auto step = [](sqlite3_stmt* statement, int64_t* first) {
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW && first != nullptr) *first = sqlite3_column_int64(statement, 0);
    while (result == SQLITE_ROW) result = sqlite3_step(statement);
    sqlite3_reset(statement);
    return result == SQLITE_DONE;
  };
  int64_t operation_id = 0;
  ready = ready && step(statements[4], &operation_id);
  // Goes before the connection closes: a connection with live statements does not close.
  auto floor = std::make_unique<testing::ItemRowsFloor>(db, false);
  int failures = ready && floor->ok() ? 0 : 1;
  for (auto _ : state) {
    if (failures > 0) break;
    int64_t counter = 0;
    failures += !step(statements[0], &counter);
    const int64_t stable_id = counter + 2;
    sqlite3_bind_int64(statements[1], 1, stable_id);
    failures += !step(statements[1], nullptr);

    const int64_t now_ms = Clock::System()->WallMicros() / 1000;
    const std::string item_id = kLocalIdPrefix + std::to_string(stable_id);
    fenwel::ds::Item item;
    failures += !ItemFromCreateRequest(CreateRequest(stable_id), item_id, &item, Clock::System());
    item.mutable_offline_data()->set_created_on_device(true);
    item.set_stable_id(stable_id);
    item.add_parent_stable_id(folder.stable_id());
    SetContentCacheId(stable_id - 1, &item);
    SetLocalContentProperties(0, now_ms, &item);
    SetLocalContentModifiedDate(now_ms, &folder);
    Operation operation;
    operation.set_id(++operation_id);
    operation.set_item_id(item_id);
    operation.set_stable_id(stable_id);
    *operation.mutable_final_item() = item;
    const std::string operation_bytes = operation.SerializeAsString();

    failures += !Exec(db, "BEGIN");
    failures += !floor->Write(item, item.SerializeAsString());
    sqlite3_bind_int64(statements[2], 1, stable_id);
    failures += !step(statements[2], nullptr);
    failures += !floor->Write(folder, folder.SerializeAsString());
    sqlite3_bind_int64(statements[3], 1, operation_id);
    sqlite3_bind_blob(statements[3], 2, operation_bytes.data(),
                      static_cast<int>(operation_bytes.size()), SQLITE_STATIC);
    failures += !step(statements[3], nullptr);
    failures += !Exec(db, "COMMIT");
  }
  if (failures > 0) state.SkipWithError("a floor step failed");
  floor.reset();
  for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
  sqlite3_close(db);
  sqlite3_close(counter_db);
}
BENCHMARK(BM_StoreRowsWithCounterFloor)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(testsupport::WithFastestRun);

}  // namespace
}  // namespace brannic
