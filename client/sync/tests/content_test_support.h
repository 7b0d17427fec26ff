// A fixture for the content tasks as the engine runs them: the real store facade over a SQLite
// file, the real cloud store and data source against the fake cloud, the file-backed cache, a
// fake clock, and the test's thread as the engine's thread. Items are seeded under the stable
// ids the store gives them; tasks run to their completion and report what they answered.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "client/common/item_util.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/cloud_store.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/sync_task.h"
#include "client/sync/tests/commit_test_support.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/borrowed.h"
#include "testing/filesync/chunk_feed_store.h"
#include "testing/filesync/cloud_store_harness.h"
#include "testing/filesync/recording_engine_delegate.h"

namespace brannic::testing {

// A cloud file of `size` bytes at head revision `revision`, editable, titled `title`.
inline fenwel::ds::Item ContentItem(const std::string& id, const std::string& title,
                                    const std::string& revision, int64_t size) {
  fenwel::ds::Item item = CloudItem(id, title);
  item.set_head_revision_id(revision);
  item.set_file_size(size);
  item.set_editable(true);
  return item;
}

inline LocalContentEntry Entry(int64_t id, const std::string& item_id, const std::string& revision,
                               int64_t size) {
  LocalContentEntry entry;
  entry.set_id(id);
  if (!item_id.empty()) entry.set_item_id(item_id);
  if (!revision.empty()) entry.set_revision_id(revision);
  if (size >= 0) entry.set_revision_size(size);
  return entry;
}

// Replaces the stored bytes of one local property, as a damaged file would hold them: the store
// itself refuses to write such bytes.
inline void OverwriteItemProperty(const std::string& database_path, const std::string& item_id,
                                  const std::string& key, const std::string& bytes) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database_path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* read = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT proto FROM items WHERE id = ?", -1, &read, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(read, 1, item_id.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
  fenwel::ds::Item item;
  ASSERT_TRUE(item.ParseFromArray(sqlite3_column_blob(read, 0), sqlite3_column_bytes(read, 0)));
  sqlite3_finalize(read);
  for (int i = 0; i < item.property_size(); ++i) {
    if (item.property(i).name() == key) item.mutable_property(i)->set_bytes_value(bytes);
  }
  const std::string proto = item.SerializeAsString();
  const char* const writes[] = {
      "UPDATE items SET proto = ?1 WHERE id = ?2",
      "UPDATE item_properties SET value = ?3 WHERE item_id = ?2 AND key = ?4"};
  for (const char* sql : writes) {
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_blob(statement, 1, proto.data(), static_cast<int>(proto.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, item_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 4, key.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sql;
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

// The bytes of one local property as the file holds them; empty when absent.
inline std::string StoredPropertyBytes(const std::string& database_path, const std::string& item_id,
                                       const std::string& key) {
  std::string bytes;
  sqlite3* db = nullptr;
  if (sqlite3_open(database_path.c_str(), &db) != SQLITE_OK) return bytes;
  sqlite3_stmt* read = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT proto FROM items WHERE id = ?", -1, &read, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(read, 1, item_id.c_str(), -1, SQLITE_TRANSIENT);
    fenwel::ds::Item item;
    if (sqlite3_step(read) == SQLITE_ROW &&
        item.ParseFromArray(sqlite3_column_blob(read, 0), sqlite3_column_bytes(read, 0))) {
      const fenwel::ds::LocalOnlyProperty* property = FindLocalProperty(key, item);
      if (property != nullptr) bytes = property->bytes_value();
    }
    sqlite3_finalize(read);
  }
  sqlite3_close(db);
  return bytes;
}

class ContentTaskTest : public FakeCloudSuite {
 public:
  void SetUp() override {
    FakeCloudSuite::SetUp();
    harness_ = std::make_unique<CloudStoreHarness>(cloud_);
    harness_->Start();
    store_ = std::make_unique<CommitStore>(&harness_->store());
    reporter_ = std::make_unique<ActivityReporter>(&delegate_, &harness_->cache());
  }
  void TearDown() override {
    harness_->Drain();
    reporter_.reset();
    store_.reset();
    contexts_ = std::make_unique<ContentContextCache>(nullptr);
    harness_.reset();
  }

  SyncTaskEnvironment Environment() {
    SyncTaskEnvironment environment;
    environment.delegate = &delegate_;
    environment.local_store = harness_->store().store();
    environment.async_store = harness_->store().async_store();
    environment.cloud_store = harness_->cloud_store();
    environment.pool = harness_->store().pool();
    environment.metrics = &harness_->metrics();
    environment.content_cache = Borrowed(&harness_->cache());
    environment.thumbnail_cache = &thumbnails_;
    environment.task_runner = harness_->store().runner();
    environment.activity_reporter = reporter_.get();
    environment.content_contexts = contexts_.get();
    environment.clock = &harness_->clock();
    return environment;
  }

  // Runs the task to its completion; the answer must come exactly once.
  SyncTaskResult RunTask(SyncTask* task) { return harness_->RunTask(task); }

  // Seeds `item` in the store and returns it as stored.
  fenwel::ds::Item Seed(fenwel::ds::Item item) {
    store_->Seed({item});
    OwnedItem stored = store_->Stored(item.id());
    EXPECT_NE(stored, nullptr);
    return stored ? *stored : item;
  }

  // Seeds a cloud file with `content`; its head revision is "r1".
  void SeedCloudFile(const std::string& id, const std::string& content) {
    Json::Value seed;
    seed["files"][0]["id"] = id;
    seed["files"][0]["title"] = id;
    seed["files"][0]["content_base64"] = Base64Encode(content);
    cloud_->Seed(seed);
  }

  // The local counter's value.
  int64_t Counter() {
    int64_t value = -1;
    harness_->RunInContext([&](ExecutionContext* context) {
      IncrementLocalCounterAndWait(harness_->store().store(), context, &value, 0);
    });
    return value;
  }

  // Seeds item "f1" of `size` bytes, head revision "r1", cache entry `cache_id`, in the store
  // and the cloud, and opens it for reading.
  std::shared_ptr<ContentContextImpl> OpenItem(int64_t size, int64_t cache_id = 5,
                                               bool do_not_upload = false);

  std::unique_ptr<CloudStoreHarness> harness_;
  std::unique_ptr<CommitStore> store_;
  RecordingEngineDelegate delegate_;
  std::unique_ptr<ActivityReporter> reporter_;
  std::unique_ptr<ContentContextCache> contexts_ = std::make_unique<ContentContextCache>(nullptr);
  FileContentCache thumbnails_;
};

}  // namespace brannic::testing

#include "client/sync/open_task.h"

namespace brannic::testing {

inline std::shared_ptr<ContentContextImpl> ContentTaskTest::OpenItem(int64_t size, int64_t cache_id,
                                                                     bool do_not_upload) {
  fenwel::ds::Item item = ContentItem("f1", "f.bin", "r1", size);
  StoreContentEntry(Entry(cache_id, "f1", "r1", size), &item);
  if (do_not_upload) SetLocalOnlyBoolProperty(kDoNotUploadKey, true, &item);
  SeedCloudFile("f1", Pattern(size));
  const fenwel::ds::Item seeded = Seed(item);
  OpenTaskImpl open(SyncTaskName("OpenTask"), OPEN_FOR_READ, seeded.stable_id(),
                    LocalContentEntry(), Environment());
  SyncTaskResult opened = RunTask(&open);
  EXPECT_EQ(opened.status, SUCCESS);
  cloud_->Log(true);
  harness_->cache().ClearCalls();
  return opened.content_context;
}

}  // namespace brannic::testing
