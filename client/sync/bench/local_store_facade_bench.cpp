// The store facade's batch write through the asynchronous store beside the SQLite store's own
// writes of the same items in one transaction; the facade's item read beside a direct read and
// beside the bare cost of its hops (two posted tasks between two threads).
#include <future>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "client/common/async_local_store/async_local_store.h"
#include "client/common/item_util.h"
#include "client/sync/local_store/local_store.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

// The values depend only on `i`: item 3 has the id "cloud-id-3", stable id 1003 and quota 4099.
// The read benchmarks build the same "cloud-id-" strings, so a change of the format here must be
// made there too, or their reads find nothing.
fenwel::ds::Item TypicalItem(int i) {
  fenwel::ds::Item item;
  item.set_id("cloud-id-" + std::to_string(i));
  item.set_stable_id(1000 + i);
  item.set_title("Quarterly report " + std::to_string(i) + ".pdf");
  item.set_mime_type("application/pdf");
  item.set_version(1);
  item.set_modified_date_millis(1700000000000 + i);
  item.set_quota_bytes_used(4096 + i);
  item.add_parent("parent-folder");
  item.add_parent_stable_id(7);
  item.set_primary_sync_parent_id("parent-folder");
  SetLocalOnlyBoolProperty(kPinnedKey, false, &item);
  return item;
}

// The database file lies inside `dir`, so the directory has to outlive the store opened with these
// options.
options::InitializeOptions Options(const testing::TempDir& dir) {
  options::InitializeOptions options;
  options.set_database_path(dir.File("bench.db"));
  options.set_schema_group(options::FS);
  return options;
}

// The facade over the asynchronous store on a file, with the engine thread it runs on.
class Facade {
 public:
  // Construction takes two engine tasks with a wait between them on the calling thread. The facade
  // is built only after the store has answered Initialize, and the engine thread stays free
  // meanwhile to run whatever the store posts to it.
  Facade() : options_(Options(dir_)) {
    std::promise<Status> started;
    OnEngine([&] {
      pool_ = std::make_unique<ExecutionContextPool>();
      async_ = std::make_shared<AsyncLocalStore>(engine_.task_runner(), SqliteStoreImpl::Create(""),
                                                 pool_.get(), nullptr);
      async_->Initialize(options_, {}, &delegate_, 0, [&](Status s) { started.set_value(s); });
    });
    started.get_future().wait();
    OnEngine([&] {
      facade_ = std::make_unique<LocalStore>(delegate_.get(), engine_.task_runner(), async_,
                                             nullptr, nullptr);
      facade_->Initialize(options_, nullptr);
    });
  }
  // The objects are released on the engine thread, where they were made, and before the members'
  // own destructors run. The facade goes first because it was built over the store.
  ~Facade() {
    OnEngine([&] {
      facade_.reset();
      pool_.reset();
      async_->Shutdown();
      async_.reset();
    });
  }
  // Blocks the caller until `fn` has run, which is why callers may capture locals by reference. It
  // must not be called from the engine thread, which would then wait for a task queued behind
  // itself.
  void OnEngine(const std::function<void()>& fn) {
    std::promise<void> done;
    engine_.PostTask(Location("OnEngine", "bench", __LINE__), [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  // One facade transaction around one PersistItems of `items`.
  void PersistInTransaction(const std::vector<fenwel::ds::Item>& items) {
    std::promise<void> done;
    // OnEngine returns once the transaction has been requested, not when it is finished. The
    // second wait, on `done`, covers the rest and keeps `items` and `done` alive for the
    // callbacks.
    OnEngine([&] {
      facade_->BeginTransaction(nullptr, [&](Status, std::unique_ptr<LocalStore::Transaction> t) {
        // Shared ownership lets the nested callbacks each hold the transaction, which keeps it
        // alive until the commit.
        auto handle = std::shared_ptr<LocalStore::Transaction>(std::move(t));
        OwnedItemList owned;
        // PersistItems takes ownership of its items, so each one is copied, and that copying is
        // part of the measured time.
        for (const auto& item : items) owned.push_back(std::make_unique<fenwel::ds::Item>(item));
        facade_->PersistItems(std::move(owned), {}, false,
                              [&, handle](Status, StatusList, OwnedItemList) {
                                // Commit needs an execution context, which the pool supplies.
                                // `done` is set after Commit returns, so the commit is inside the
                                // timing.
                                pool_->Run([&, handle](ExecutionContext* context) {
                                  handle->Commit(context);
                                  done.set_value();
                                });
                              });
      });
    });
    done.get_future().wait();
  }
  // Posts directly instead of using OnEngine, which would add a second wait to every measured
  // read. The caller blocks until the answer, so `id` can be captured by reference.
  void GetItem(const std::string& id) {
    std::promise<void> done;
    engine_.PostTask(Location("GetItem", "bench", __LINE__),
                     [&] { facade_->GetItem(id, [&](Status, OwnedItem) { done.set_value(); }); });
    done.get_future().wait();
  }
  Thread& engine() { return engine_; }

 private:
  // Members are destroyed in reverse order, so the engine thread declared first goes last. `dir_`
  // must stay ahead of `options_`, whose initializer reads the path from it.
  Thread engine_{"engine", nullptr};
  testing::TempDir dir_;
  options::InitializeOptions options_;
  PlatformDelegateHolder delegate_ = std::make_unique<testing::RecordingPlatformDelegate>();
  std::unique_ptr<ExecutionContextPool> pool_;
  std::shared_ptr<AsyncLocalStore> async_;
  std::unique_ptr<LocalStore> facade_;
};

std::vector<fenwel::ds::Item> Items(int count) {
  std::vector<fenwel::ds::Item> items;
  for (int i = 0; i < count; ++i) items.push_back(TypicalItem(i));
  return items;
}

void BM_FacadePersistItems(benchmark::State& state) {
  // One store serves all rounds: the first inserts the items and later ones replace them.
  Facade facade;
  const std::vector<fenwel::ds::Item> items = Items(static_cast<int>(state.range(0)));
  int64_t version = 1;
  for (auto _ : state) {
    // A newer version each round, so every item is written again rather than kept.
    std::vector<fenwel::ds::Item> round = items;
    // The items carry version 1, so the first round already writes version 2.
    ++version;
    for (auto& item : round) item.set_version(version);
    facade.PersistInTransaction(round);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The calling thread mostly waits while other threads work, so its CPU time would say little; wall
// time shows the whole cost.
BENCHMARK(BM_FacadePersistItems)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The baseline: the SQLite store's own write of the same items in one transaction.
void BM_StorePersistItemInOneTransaction(benchmark::State& state) {
  testing::TempDir dir;
  PlatformDelegateHolder delegate = std::make_unique<testing::RecordingPlatformDelegate>();
  auto store = SqliteStoreImpl::Create("");
  store->Initialize(Options(dir), {}, &delegate, 0, [](Status) {});
  const std::vector<fenwel::ds::Item> items = Items(static_cast<int>(state.range(0)));
  PersistItemOptions options;
  // Both flags are set because each typical item carries a parent link and a local-only property.
  options.parents_changed = options.local_only_properties_changed = true;
  for (auto _ : state) {
    int64_t id = 0;
    // CommitTransaction uses this id right after the loop, so the callback has to run before
    // BeginTransaction returns.
    store->BeginTransaction([&](Status, int64_t value) { id = value; });
    // PersistItem takes a pointer to a mutable item, so it gets a copy and `items` stays the same
    // for every pass.
    for (fenwel::ds::Item item : items) store->PersistItem(&item, options);
    store->CommitTransaction(id, [](Status) {});
  }
  store->Shutdown();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StorePersistItemInOneTransaction)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FacadeGetItem(benchmark::State& state) {
  Facade facade;
  facade.PersistInTransaction(Items(1000));
  int i = 0;
  // The index wraps over the 1000 stored items: read 999 asks for "cloud-id-999" and read 1000 for
  // "cloud-id-0" again, so each id asked for was among those persisted.
  for (auto _ : state) facade.GetItem("cloud-id-" + std::to_string(i++ % 1000));
}
BENCHMARK(BM_FacadeGetItem)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Beside it: the store's direct read on the calling thread.
void BM_DirectGetItem(benchmark::State& state) {
  testing::TempDir dir;
  PlatformDelegateHolder delegate = std::make_unique<testing::RecordingPlatformDelegate>();
  auto store = SqliteStoreImpl::Create("");
  store->Initialize(Options(dir), {}, &delegate, 0, [](Status) {});
  PersistItemOptions options;
  options.parents_changed = true;
  // Filling happens before the timed loop, so the cost of these writes does not show in the
  // result.
  for (fenwel::ds::Item item : Items(1000)) store->PersistItem(&item, options);
  int i = 0;
  for (auto _ : state) {
    fenwel::ds::Item item;
    // Keeps the compiler from dropping the read, whose result nothing else uses.
    benchmark::DoNotOptimize(store->GetItem("cloud-id-" + std::to_string(i++ % 1000), &item));
  }
  store->Shutdown();
}
BENCHMARK(BM_DirectGetItem)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor of the facade's hops: engine -> worker -> engine, after the caller's own post.
void BM_TwoPostedTasksBetweenTwoThreads(benchmark::State& state) {
  Thread engine("engine", nullptr);
  Thread worker("worker", nullptr);
  for (auto _ : state) {
    std::promise<void> done;
    // Each round makes three posts, the caller's and the two hops, and the wait below keeps `done`
    // alive until the last task has set it.
    engine.PostTask(Location("Hop", "bench", __LINE__), [&] {
      worker.PostTask(Location("Hop", "bench", __LINE__), [&] {
        engine.PostTask(Location("Hop", "bench", __LINE__), [&] { done.set_value(); });
      });
    });
    done.get_future().wait();
  }
}
BENCHMARK(BM_TwoPostedTasksBetweenTwoThreads)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace brannic
