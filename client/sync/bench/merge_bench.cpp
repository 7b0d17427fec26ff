// Merging a first sync's back-filled items into an empty store, with the indexes dropped for the
// load and, for comparison, kept; beside the floor: one prepared SQLite INSERT of the same rows
// in one transaction. The merge's store work runs on the store's worker thread while the calling
// thread waits, so its CPU column counts every thread of the process.
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "client/common/item_util.h"
#include "client/sync/apply_cloud_changes.h"
#include "client/sync/synchronous_store_calls.h"
#include "client/sync/transaction_helper.h"
#include "testing/benchmarks/repeated_runs.h"
#include "testing/filesync/item_rows_floor.h"
#include "testing/filesync/sync_store_harness.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

// A first sync's size; the test suite's smoke run sets MERGE_BENCH_ITEMS lower.
int Items() {
  const char* text = std::getenv("MERGE_BENCH_ITEMS");
  const int items = text != nullptr ? std::atoi(text) : 0;
  return items > 0 ? items : 100000;
}
const int kItems = Items();

fenwel::ds::Item BackfilledItem(int i) {
  fenwel::ds::Item item;
  item.set_id("cloud-id-" + std::to_string(i));
  item.set_title("Quarterly report " + std::to_string(i) + ".pdf");
  item.set_mime_type("application/pdf");
  item.set_version(1);
  item.set_modified_date_millis(1700000000000 + i);
  item.set_file_size(4096 + i);
  item.add_parent("root-folder");
  return item;
}

ItemChangeQueue Changes(int count) {
  ItemChangeQueue changes;
  for (int i = 0; i < count; ++i) {
    fenwel::ds::Item item = BackfilledItem(i);
    changes.push_back(MakeItemChangeMovingItem(&item));
  }
  return changes;
}

// One fresh store per run; the changes get their stable ids outside the timing, as the merge's
// first transaction gives them.
void BM_MergeBackfill(benchmark::State& state) {
  const int64_t local_change_id = state.range(0) == 0 ? 0 : 5;
  const int count = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    auto harness =
        std::make_unique<testing::SyncStoreHarness>(testing::StoreAnswers::kFromStoreThread);
    ItemChangeQueue changes;
    bool ready = false;
    int answers = 0;
    harness->async_store()->SetRootId("root-folder", [&](Status) { ++answers; });
    harness->async_store()->MergeStableIdsIntoCloudChanges(Changes(count),
                                                           [&](Status, ItemChangeQueue merged) {
                                                             changes = std::move(merged);
                                                             ++answers;
                                                           });
    harness->RunUntil([&] { return answers == 2; });
    ready = changes.size() == static_cast<size_t>(count);
    if (!ready) {
      state.SkipWithError("no stable ids");
      break;
    }
    state.ResumeTiming();
    Status result = UNKNOWN_STATUS;
    harness->Start([&](ExecutionContext* context) {
      TransactionHelper helper(harness->store());
      NotificationHelper collector(nullptr, 1);
      result = helper.RunInTransaction(&collector, context, [&](ExecutionContext* inner) {
        std::unique_ptr<OperationQueue> queue;
        Status status = AcquireOperationQueue(harness->store(), nullptr, &queue, inner);
        if (status != SUCCESS) return status;
        MergeTaskParams params;
        params.changes = std::move(changes);
        MergeState merge(std::move(params));
        merge.local_store = harness->store();
        merge.local_change_id = local_change_id;
        status = ProcessCloudChanges(&merge, queue.get(), &collector, inner);
        if (status != SUCCESS) return status;
        return ReleaseOperationQueue(&queue, harness->store(), inner);
      });
    });
    harness->RunUntil([&] { return result != UNKNOWN_STATUS; });
    if (result != SUCCESS) {
      state.SkipWithError("merge failed");
      break;
    }
    state.PauseTiming();
    harness.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
// The growth rows: a tenth and a hundredth of a first sync beside it.
void Sizes(benchmark::internal::Benchmark* benchmark, bool with_indexes_flag) {
  for (int items : {kItems / 100, kItems / 10, kItems}) {
    if (items < 1000 && items != kItems) continue;
    if (with_indexes_flag) {
      benchmark->Args({0, items});
      benchmark->Args({1, items});
    } else {
      benchmark->Arg(items);
    }
  }
}

BENCHMARK(BM_MergeBackfill)
    ->ArgNames({"indexes_kept", "items"})
    ->Apply([](benchmark::internal::Benchmark* benchmark) { Sizes(benchmark, true); })
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(testsupport::WithFastestRun);

// The floor: the same rows, serialized, through one prepared INSERT in one transaction.
void BM_PreparedInsert(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) rows.push_back(BackfilledItem(i).SerializeAsString());
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempDir dir;
    sqlite3* db = nullptr;
    sqlite3_open(dir.File("floor.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE items (stable_id INTEGER PRIMARY KEY, "
                 "id TEXT, proto BLOB); CREATE INDEX items_id ON items (id);",
                 nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO items (stable_id, id, proto) VALUES (?, ?, ?)", -1, &insert,
                       nullptr);
    for (int i = 0; i < count; ++i) {
      const std::string id = "cloud-id-" + std::to_string(i);
      sqlite3_bind_int64(insert, 1, 1000 + i);
      sqlite3_bind_text(insert, 2, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 3, rows[i].data(), static_cast<int>(rows[i].size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PreparedInsert)
    ->ArgName("items")
    ->Apply([](benchmark::internal::Benchmark* benchmark) { Sizes(benchmark, false); })
    ->Unit(benchmark::kMillisecond)
    ->Apply(testsupport::WithFastestRun);

// The floor with what the merge cannot skip, on a fresh store's own tables and indexes: each
// item in its own savepoint with its stable-id mapping and parent link, one transaction.
void BM_PreparedItemRowsFloor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::pair<fenwel::ds::Item, std::string>> rows;
  for (int i = 0; i < count; ++i) {
    fenwel::ds::Item item = BackfilledItem(i);
    item.set_stable_id(1000 + i);
    item.add_parent_stable_id(7);
    std::string bytes = item.SerializeAsString();
    rows.emplace_back(std::move(item), std::move(bytes));
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto harness =
        std::make_unique<testing::SyncStoreHarness>(testing::StoreAnswers::kFromStoreThread);
    sqlite3* db = nullptr;
    sqlite3_open(harness->options().database_path().c_str(), &db);
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    bool written = false;
    {
      testing::ItemRowsFloor floor(db, false);
      state.ResumeTiming();
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      written = floor.ok();
      for (const auto& [item, bytes] : rows) written = written && floor.Write(item, bytes);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      state.PauseTiming();
    }
    sqlite3_close(db);
    harness.reset();
    state.ResumeTiming();
    if (!written) {
      state.SkipWithError("floor write failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PreparedItemRowsFloor)
    ->ArgName("items")
    ->Apply([](benchmark::internal::Benchmark* benchmark) { Sizes(benchmark, false); })
    ->Unit(benchmark::kMillisecond)
    ->Apply(testsupport::WithFastestRun);

}  // namespace
}  // namespace brannic
