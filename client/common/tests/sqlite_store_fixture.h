// A SQLite store opened on a file in a temporary folder, with a second plain connection that
// sets rows up and checks them by SQL, independent of the store, and item builders.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/common/sqlite_local_store.h"
#include "client/common/tests/sqlite_test_support.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {

class RecordingMetrics : public MetricsDelegate {
 public:
  void ReportAssertionFailure(const Location& location) override {
    reports.push_back(location.function);
  }
  std::vector<std::string> reports;
};

// Titles hash to their length, so tests can make clashing hashes on purpose.
class LengthHashDelegate : public RecordingPlatformDelegate {
 public:
  uint64_t TitleHash(const std::string& title) override { return 0x500000000ull + title.size(); }
};

class StoreFixture : public ::testing::Test {
 public:
  static fenwel::ds::Item MakeItem(const std::string& id, int64_t stable_id,
                                   const std::string& title = "") {
    fenwel::ds::Item item;
    item.set_id(id);
    item.set_stable_id(stable_id);
    item.set_title(title.empty() ? id : title);
    item.set_mime_type("text/plain");
    return item;
  }
  // The root item of a team space, which the store keeps in `teamfenwels`.
  static fenwel::ds::Item TeamSpaceRoot(const std::string& id, int64_t stable_id) {
    fenwel::ds::Item item = MakeItem(id, stable_id, "Space " + id);
    item.set_team_fenwel_id(id);
    item.set_team_fenwel_stable_id(stable_id);
    SetLocalOnlyBoolProperty(kTfActiveKey, true, &item);
    return item;
  }
  static PersistItemOptions AllChanged() {
    PersistItemOptions options;
    options.parents_changed = options.local_only_properties_changed = true;
    options.local_title_changed = true;
    return options;
  }

 protected:
  StoreFixture() {
    options_.set_database_path(path_);
    options_.set_schema_group(options::FS);
  }
  ~StoreFixture() override {
    if (store_) store_->Shutdown();
  }

  // Opens (or reopens) the store with the current options.
  void Open() {
    if (store_) store_->Shutdown();
    store_ = SqliteStoreImpl::Create("", nullptr, nullptr, &metrics_);
    Status result = UNKNOWN_STATUS;
    store_->Initialize(options_, default_fields_, &delegate_, 0,
                       [&](Status status) { result = status; });
    ASSERT_EQ(result, SUCCESS);
    sql_ = OpenDatabase(options_.database_path());
  }

  // Closes the store and the checking connection, so the files hold everything written.
  void Close() {
    if (store_) store_->Shutdown();
    store_.reset();
    sql_.reset();
  }

  int64_t Count(const std::string& sql) { return Int64(sql_.get(), sql); }
  Status Exec(const std::string& sql) { return sql_->ExecuteQuery(sql, ""); }

 public:
  // The checking connection, for rows set up by plain SQL.
  SqliteDatabase* checker() const { return sql_.get(); }
  Status Persist(fenwel::ds::Item item, PersistItemOptions options = AllChanged()) {
    return store_->PersistItem(&item, options);
  }

 protected:
  Status SetRoot(const std::string& root_id) {
    Status result = UNKNOWN_STATUS;
    store_->SetRootId(root_id, [&](Status status) { result = status; });
    return result;
  }

  TempDir dir_;
  std::string path_ = dir_.File("store.db");
  options::InitializeOptions options_;
  std::set<fenwel::ds::ItemFieldSelector> default_fields_;
  PlatformDelegateHolder delegate_ = std::make_unique<LengthHashDelegate>();
  RecordingMetrics metrics_;
  std::shared_ptr<SqliteStoreImpl> store_;
  std::unique_ptr<SqliteDatabase> sql_;
};

}  // namespace brannic::testing
