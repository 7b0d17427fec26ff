// The store's item write beside a bare prepared INSERT OR REPLACE of the same columns and blobs,
// and the first page by title with the natural-order collation beside SQLite's NOCASE.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "client/common/item_util.h"
#include "client/common/sqlite_local_store.h"
#include "client/common/sqlite_select_statement_builder.h"
#include "testing/filesync/item_rows_floor.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

// Each field follows from i alone, so the store and the floors write identical data on every run.
// Ids and stable ids are unique, while titles repeat every 977 items: item 977 is again "Quarterly
// report 0.pdf", and among 100,000 items each title is shared by 102 or 103.
fenwel::ds::Item TypicalItem(int i) {
  fenwel::ds::Item item;
  item.set_id("cloud-id-" + std::to_string(i));
  item.set_stable_id(1000 + i);
  item.set_title("Quarterly report " + std::to_string(i % 977) + ".pdf");
  item.set_mime_type(i % 10 == 0 ? kFolderMimeType : "application/pdf");
  item.set_owned_by_me(true);
  item.set_modified_date_millis(1700000000000 + i);
  item.set_create_date_millis(1600000000000 + i);
  item.set_quota_bytes_used(4096 + i);
  item.add_parent("parent-folder");
  item.add_parent_stable_id(7);
  item.add_spaces()->set_space(fenwel::ds::SpaceSpec::FENWEL);
  // Copies the title set above, so it has to come after set_title.
  SetLocalOnlyStringProperty(kLocalTitleKey, item.title(), &item);
  SetLocalOnlyBoolProperty(kPinnedKey, i % 3 == 0, &item);
  return item;
}

// Gives each benchmark a fresh database in its own directory. The store's Initialize also makes
// the items table that the bare floors insert into through a second connection on path().
class StoreOnFile {
 public:
  StoreOnFile() {
    options_.set_database_path(dir_.File("bench.db"));
    options_.set_schema_group(options::FS);
    options_.set_maintain_local_titles(true);
    store_ = SqliteStoreImpl::Create("");
    store_->Initialize(options_, {}, &delegate_, 0, [](Status) {});
  }
  ~StoreOnFile() { store_->Shutdown(); }
  SqliteStoreImpl* store() { return store_.get(); }
  std::string path() const { return options_.database_path(); }

 private:
  // Members are destroyed in reverse order, so the store goes first, then the delegate it was
  // given a pointer to, and the directory last, once nothing above it has the file open.
  testing::TempDir dir_;
  options::InitializeOptions options_;
  PlatformDelegateHolder delegate_ = std::make_unique<testing::RecordingPlatformDelegate>();
  std::shared_ptr<SqliteStoreImpl> store_;
};

// The first pass fills an empty store; later passes write the same ids again, so they measure
// replacing rows rather than adding them.
void BM_PersistItem(benchmark::State& state) {
  StoreOnFile file;
  const int count = static_cast<int>(state.range(0));
  std::vector<fenwel::ds::Item> items;
  for (int i = 0; i < count; ++i) items.push_back(TypicalItem(i));
  PersistItemOptions options;
  options.parents_changed = options.local_only_properties_changed = true;
  for (auto _ : state) {
    // Filled in by the callback, which has to run before BeginTransaction returns, since
    // CommitTransaction below needs the value.
    int64_t id = 0;
    file.store()->BeginTransaction([&](Status, int64_t value) { id = value; });
    // Copied on purpose: PersistItem takes a mutable pointer, and a copy keeps the prepared items
    // the same for every pass. The copying is part of the measured time.
    for (fenwel::ds::Item item : items) file.store()->PersistItem(&item, options);
    file.store()->CommitTransaction(id, [](Status) {});
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PersistItem)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: the same columns and blobs, one prepared statement, one transaction.
// The floors' items beside their stored bytes, serialized outside the timing.
std::vector<std::pair<fenwel::ds::Item, std::string>> SerializedItems(int count) {
  std::vector<std::pair<fenwel::ds::Item, std::string>> items;
  for (int i = 0; i < count; ++i) {
    fenwel::ds::Item item = TypicalItem(i);
    // Serialized before the item is moved into the pair; after the move there would be nothing
    // dependable left to serialize.
    std::string bytes = item.SerializeAsString();
    items.emplace_back(std::move(item), std::move(bytes));
  }
  return items;
}

void BM_BareInsertOrReplace(benchmark::State& state) {
  StoreOnFile file;
  sqlite3* db = nullptr;
  sqlite3_open(file.path().c_str(), &db);
  const int count = static_cast<int>(state.range(0));
  const std::vector<std::pair<fenwel::ds::Item, std::string>> items = SerializedItems(count);
  // Parameters are numbered by their question marks, not by column: quota_bytes is the 17th column
  // but parameter 9, and local_title, the 27th, is parameter 10. Columns that are the same for
  // every typical item are literals.
  const char* sql =
      "INSERT OR REPLACE INTO items (id, stable_id, proto, trashed, starred, is_owner, mime_type, "
      "is_folder, title, explicitly_trashed, hidden, created_date, modified_date, "
      "modified_by_me_date, shared_with_me_date, viewed_by_me_date, quota_bytes, recency_date, "
      "fenwel_space, app_data_folder_space, glimra_space, android_backup_space, is_tombstone, "
      "machine_root_folder, arbitrary_sync_folder, subscribed, local_title, team_fenwel_id) "
      "VALUES (?,?,?,0,0,1,?,?,?,0,0,?,?,0,0,0,?,0,1,0,0,0,0,0,0,0,?,NULL)";
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &insert, nullptr);
  for (auto _ : state) {
    // One explicit transaction around the whole batch; without it SQLite would commit after every
    // insert.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& [item, bytes] : items) {
      // SQLITE_STATIC makes SQLite keep the pointer instead of copying, which holds here because
      // items outlives every step of the statement.
      sqlite3_bind_text(insert, 1, item.id().data(), static_cast<int>(item.id().size()),
                        SQLITE_STATIC);
      sqlite3_bind_int64(insert, 2, item.stable_id());
      sqlite3_bind_blob(insert, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
      // A length of -1 has SQLite read up to the terminating NUL.
      sqlite3_bind_text(insert, 4, item.mime_type().data(), -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 5, item.mime_type() == kFolderMimeType);
      sqlite3_bind_text(insert, 6, item.title().data(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(insert, 7, item.create_date_millis());
      sqlite3_bind_int64(insert, 8, item.modified_date_millis());
      sqlite3_bind_int64(insert, 9, item.quota_bytes_used());
      sqlite3_bind_text(insert, 10, item.title().data(), -1, SQLITE_STATIC);
      sqlite3_step(insert);
      // A stepped statement must be reset before it can be bound again for the next item.
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Finalized first, because sqlite3_close refuses to close a connection that still has
  // statements.
  sqlite3_finalize(insert);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BareInsertOrReplace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor with the rest of what a stored item needs, by hand: each item whole or absent in its
// own savepoint with its mapping, parent link and local-only property rows. Savepoint undo pages
// stay in memory, as the store keeps them.
void BM_BareItemRowsFloor(benchmark::State& state) {
  StoreOnFile file;
  sqlite3* db = nullptr;
  sqlite3_open(file.path().c_str(), &db);
  sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
  const int count = static_cast<int>(state.range(0));
  const std::vector<std::pair<fenwel::ds::Item, std::string>> items = SerializedItems(count);
  {
    // The inner block ends the floor's life before sqlite3_close closes the connection it was
    // built on.
    testing::ItemRowsFloor floor(db, true);
    for (auto _ : state) {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      bool written = floor.ok();
      // After the first failure the && skips the remaining writes, but COMMIT still runs, so no
      // transaction stays open when the benchmark is skipped.
      for (const auto& [item, bytes] : items) written = written && floor.Write(item, bytes);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      if (!written) {
        state.SkipWithError("floor write failed");
        break;
      }
    }
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BareItemRowsFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// 100,000 items written once for the page benchmarks; a static, so its directory goes at exit.
StoreOnFile* LargeStore() {
  static StoreOnFile store;
  // The initializer of this second static is what fills the store exactly once; the pointer owns
  // nothing.
  static StoreOnFile* file = [] {
    StoreOnFile* made = &store;
    int64_t id = 0;
    made->store()->BeginTransaction([&](Status, int64_t value) { id = value; });
    PersistItemOptions options;
    options.parents_changed = true;
    for (int i = 0; i < 100000; ++i) {
      fenwel::ds::Item item = TypicalItem(i);
      made->store()->PersistItem(&item, options);
    }
    made->store()->CommitTransaction(id, [](Status) {});
    return made;
  }();
  return file;
}

std::string FirstPageSql(const char* collation) {
  fenwel::ds::ItemQueryRequest request;
  request.mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TITLE);
  auto builder = CreateSelectStatementBuilder(&request, "root-id", false, false, false, nullptr);
  std::string sql = builder->Build(100, nullptr);
  const std::string ours = "UTF8NOCASE";
  // Swaps the first UTF8NOCASE in the built SQL, which must contain it: replace throws if find
  // comes back with npos. Passing "UTF8NOCASE" leaves the text as it was, so both benchmarks take
  // the same path.
  sql.replace(sql.find(ours), ours.size(), collation);
  return sql;
}

void RunFirstPage(benchmark::State& state, const char* collation) {
  // Fills the large store on first use, before timing starts. UTF8NOCASE is not built into SQLite,
  // so the query needs a connection that has it registered.
  SqliteDatabase* db = LargeStore()->store()->query_db();
  const std::string sql = FirstPageSql(collation);
  for (auto _ : state) {
    // Prepared anew in every pass, so the time covers preparing, binding and reading the rows.
    Statement select = CreateSelectStatement(db, sql, "");
    select.BindTextParam("root-id", select.GetParamIndex(":ROOT"), "");
    StatusOr<RowIterator> rows = select.ExecuteSelect("");
    int count = 0;
    // A default-constructed RowIterator marks the end. Walking every row matters, as SQLite
    // produces rows only when stepped.
    for (RowIterator row = rows.value; row != RowIterator(); ++row) ++count;
    benchmark::DoNotOptimize(count);
  }
}

void BM_FirstPageByTitleUtf8NoCase(benchmark::State& state) { RunFirstPage(state, "UTF8NOCASE"); }
BENCHMARK(BM_FirstPageByTitleUtf8NoCase)->Unit(benchmark::kMillisecond);

// NOCASE folds only ASCII letters and compares digits as characters, so "Quarterly report 10.pdf"
// sorts before "Quarterly report 2.pdf".
void BM_FirstPageByTitleNoCase(benchmark::State& state) { RunFirstPage(state, "NOCASE"); }
BENCHMARK(BM_FirstPageByTitleNoCase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brannic
