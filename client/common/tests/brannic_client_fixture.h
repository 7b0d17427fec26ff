// A client core for the query and write tests: a real SQLite store on a temporary file, the
// scripted cloud, a recording engine in place of the real one, and an event-loop platform
// delegate on a fake clock, so posted work and timers run only when the test says.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/brannic_impl.h"
#include "client/common/item_util.h"
#include "client/common/sqlite_local_store.h"
#include "client/common/tests/recording_sync_engine.h"
#include "client/common/tests/scripted_cloud_source.h"
#include "testing/filesync/event_loop_platform_delegate.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {

class BrannicClientFixture : public ::testing::Test {
 protected:
  BrannicClientFixture() {
    options_.set_database_path(dir_.File("store.db"));
    options_.set_schema_group(options::FS);
  }
  ~BrannicClientFixture() override {
    if (client_) client_->Shutdown();
    client_.reset();
  }

  // Makes and starts the client with the current options.
  void Start() {
    BrannicComponents components;
    components.platform_delegate = platform_;
    components.local_store = store_;
    components.cloud_store = cloud_;
    client_ = BrannicImpl::CreateWithEngineFactory(
        components,
        [this](const SyncEngineParts&) {
          auto engine = std::make_unique<RecordingSyncEngine>();
          engine_ = engine.get();
          return engine;
        },
        &clock_);
    ASSERT_NE(client_, nullptr);
    Status started = UNKNOWN_STATUS;
    client_->Initialize(options_, [&](Status status) { started = status; });
    platform_->RunUntilIdle();
    ASSERT_EQ(started, SUCCESS);
  }

  static fenwel::ds::Item MakeItem(const std::string& id, int64_t stable_id) {
    fenwel::ds::Item item;
    item.set_id(id);
    item.set_stable_id(stable_id);
    item.set_title(id);
    item.set_mime_type("text/plain");
    return item;
  }
  void Persist(fenwel::ds::Item item) {
    PersistItemOptions options;
    options.parents_changed = options.local_only_properties_changed = true;
    options.local_title_changed = true;
    ASSERT_EQ(store_->PersistItem(&item, options), SUCCESS);
  }
  // Items t00, t01, ... in a subscribed folder, so what the store holds of the folder's query
  // is decided by the queries stored for it; the query sorts them by title.
  fenwel::ds::ItemQueryRequest StoreChildren(int count) {
    fenwel::ds::Item folder = MakeItem("folder", 50);
    folder.set_mime_type(kFolderMimeType);
    folder.set_subscribed(true);
    folder.set_primary_sync_parent_id("root-folder");
    Persist(folder);
    for (int i = 0; i < count; ++i) {
      char id[16];
      snprintf(id, sizeof id, "t%02d", i);
      fenwel::ds::Item item = MakeItem(id, 100 + i);
      item.add_parent("folder");
      item.add_parent_stable_id(50);
      Persist(item);
    }
    fenwel::ds::ItemQueryRequest request;
    request.add_parent()->set_id("folder");
    request.mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TITLE);
    request.mutable_sort_spec()->set_direction(fenwel::ds::SortSpec::ASCENDING);
    return request;
  }
  void StoreQuery(const fenwel::ds::ItemQueryRequest& request, bool complete, int size) {
    Status status = UNKNOWN_STATUS;
    store_->StoreQuery(request, complete, size, [&](Status result) { status = result; });
    ASSERT_EQ(status, SUCCESS);
  }

  // QueryAll's answer, after the posted work it needs has run.
  fenwel::ds::ItemQueryResponse QueryAll(const fenwel::ds::ItemQueryRequest& request,
                                         const fenwel::ds::QueryOptions* options = nullptr) {
    fenwel::ds::ItemQueryResponse answer;
    int calls = 0;
    auto done = [&](const fenwel::ds::ItemQueryResponse& response) {
      answer = response;
      ++calls;
    };
    if (options != nullptr) {
      client_->QueryAll(request, *options, done);
    } else {
      client_->QueryAll(request, done);
    }
    platform_->RunUntilIdle();
    EXPECT_EQ(calls, 1);
    return answer;
  }
  fenwel::ds::MutateItemResponse Mutate(
      const std::function<void(Brannic::MutateCallback)>& operation) {
    fenwel::ds::MutateItemResponse answer;
    int calls = 0;
    operation([&](const fenwel::ds::MutateItemResponse& response) {
      answer = response;
      ++calls;
    });
    platform_->RunUntilIdle();
    EXPECT_EQ(calls, 1);
    return answer;
  }

  static std::vector<std::string> Ids(const fenwel::ds::ItemQueryResponse& response) {
    std::vector<std::string> ids;
    for (const fenwel::ds::Item& item : response.item()) ids.push_back(item.id());
    return ids;
  }

  ScopedLogCapture log_{FINE};
  TempDir dir_;
  FakeClock clock_;
  options::InitializeOptions options_;
  MetricsDelegate store_metrics_;
  std::shared_ptr<SqliteStoreImpl> store_ =
      SqliteStoreImpl::Create("", nullptr, nullptr, &store_metrics_);
  std::shared_ptr<ScriptedCloudSource> cloud_ = std::make_shared<ScriptedCloudSource>();
  std::shared_ptr<EventLoopPlatformDelegate> platform_ =
      std::make_shared<EventLoopPlatformDelegate>(&clock_);
  std::shared_ptr<BrannicImpl> client_;
  RecordingSyncEngine* engine_ = nullptr;
};

}  // namespace brannic::testing
