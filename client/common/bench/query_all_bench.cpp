// QueryAll of a large stored corpus through the client core (query page, asynchronous store,
// the event-loop delegate's thread hops) beside its floor: one SQLite SELECT of the same rows,
// each parsed into an Item. The suite's smoke run sets QUERY_ALL_BENCH_ITEMS lower.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "client/common/item_util.h"
#include "client/common/sqlite_local_store.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

// The root folder's cloud id; "root" is only its alias.
constexpr char kRootId[] = "0ARootFolder";

int Items() {
  const char* text = std::getenv("QUERY_ALL_BENCH_ITEMS");
  const int items = text != nullptr ? std::atoi(text) : 0;
  return items > 0 ? items : 100000;
}

fenwel::ds::Item StoredItem(int i) {
  fenwel::ds::Item item;
  item.set_id("cloud-id-" + std::to_string(i));
  item.set_stable_id(1000 + i);
  item.set_title("Quarterly report " + std::to_string(i) + ".pdf");
  item.set_mime_type("application/pdf");
  item.set_owned_by_me(true);
  item.set_modified_date_millis(1700000000000 + i);
  item.set_quota_bytes_used(4096 + i);
  item.add_parent(kRootId);
  return item;
}

// Where the fetch rules look: the fake's only change is its root folder.
constexpr int64_t kCloudChangeId = 1;

// The corpus on file, a fake cloud that holds nothing newer, and a started client over both;
// made once, a static, so its folders go at exit.
class Corpus {
 public:
  Corpus() {
    std::string error;
    cloud_ = testing::FakeCloud::Start(&error);
    if (!cloud_) Fail("fake cloud: " + error);
    Json::Value seed;
    Json::Value root;
    root["id"] = kRootId;
    root["title"] = "My Fenwel";
    root["mimeType"] = kFolderMimeType;
    root["parents"] = Json::Value(Json::arrayValue);
    seed["files"].append(root);
    seed["about"]["rootFolderId"] = kRootId;
    cloud_->Seed(seed);
    WriteItems();
    client_ = std::make_unique<testing::EndToEndClient>(
        testing::EndToEndPaths{path(), cloud_->Url(""), cloud_->ca_path()});
    if (client_->Start() != SUCCESS) Fail("the client did not start");
  }

  testing::EndToEndClient& client() { return *client_; }
  std::string path() const { return dir_.File("corpus.db"); }

 private:
  static void Fail(const std::string& why) {
    std::fprintf(stderr, "query_all_bench: %s\n", why.c_str());
    std::exit(1);
  }

  // Written straight to the store, as a finished back-fill leaves it.
  void WriteItems() {
    options::InitializeOptions options;
    options.set_database_path(path());
    options.set_schema_group(options::FS);
    PlatformDelegateHolder delegate = std::make_unique<testing::RecordingPlatformDelegate>();
    std::shared_ptr<SqliteStoreImpl> store = SqliteStoreImpl::Create("");
    Status status = GENERIC_ERROR;
    store->Initialize(options, {}, &delegate, 0, [&](Status answer) { status = answer; });
    if (status != SUCCESS) Fail("store: " + Status_Name(status));
    store->SetRootId(kRootId, [&](Status answer) { status = answer; });
    if (status != SUCCESS) Fail("root id: " + Status_Name(status));
    int64_t transaction = 0;
    store->BeginTransaction([&](Status, int64_t id) { transaction = id; });
    PersistItemOptions persist;
    persist.parents_changed = true;
    for (int i = 0; i < Items(); ++i) {
      fenwel::ds::Item item = StoredItem(i);
      status = store->PersistItem(&item, persist);
      if (status != SUCCESS) Fail("item: " + Status_Name(status));
    }
    store->CommitTransaction(transaction, [&](Status answer) { status = answer; });
    if (status != SUCCESS) Fail("commit: " + Status_Name(status));
    store->SetLargestChangeId(kCloudChangeId, [&](Status answer) { status = answer; });
    store->SetCacheType(FULL, [&](Status answer) { status = answer; });
    if (status != SUCCESS) Fail("corpus type: " + Status_Name(status));
    store->Shutdown();
  }

  testing::TempDir dir_;
  std::unique_ptr<testing::FakeCloud> cloud_;
  std::unique_ptr<testing::EndToEndClient> client_;
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

fenwel::ds::ItemQueryRequest NotTrashed() {
  fenwel::ds::ItemQueryRequest request;
  request.set_trashed(false);
  return request;
}

void BM_QueryAllThroughTheClientCore(benchmark::State& state) {
  testing::EndToEndClient& client = TheCorpus().client();
  int64_t items = 0;
  for (auto _ : state) {
    fenwel::ds::ItemQueryResponse response = client.QueryAll(NotTrashed());
    if (response.status() != fenwel::ds::SUCCESS || response.item_size() < Items()) {
      state.SkipWithError("QueryAll did not answer the whole corpus");
      break;
    }
    items += response.item_size();
    benchmark::DoNotOptimize(response);
  }
  state.SetItemsProcessed(items);
}
BENCHMARK(BM_QueryAllThroughTheClientCore)->Unit(benchmark::kMillisecond);

// The floor: the same rows in one SELECT, each blob parsed into an Item.
void BM_SelectAndParseTheSameRows(benchmark::State& state) {
  const std::string path = TheCorpus().path();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT proto FROM items WHERE trashed = 0", -1, &select, nullptr);
  int64_t items = 0;
  for (auto _ : state) {
    std::vector<fenwel::ds::Item> parsed;
    while (sqlite3_step(select) == SQLITE_ROW) {
      parsed.emplace_back();
      parsed.back().ParseFromArray(sqlite3_column_blob(select, 0), sqlite3_column_bytes(select, 0));
    }
    sqlite3_reset(select);
    items += static_cast<int64_t>(parsed.size());
    benchmark::DoNotOptimize(parsed);
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(items);
}
BENCHMARK(BM_SelectAndParseTheSameRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brannic
