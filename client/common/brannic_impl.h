// The client core: the one implementation of the client facade, living on the thread that made
// it. It owns the stores, the caches, the sync engine and the observers, and answers every
// operation from them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/blocking_io.h"
#include "client/base/execution_context.h"
#include "client/base/logging.h"
#include "client/base/timer.h"
#include "client/common/brannic.h"
#include "client/common/network_change_notifier.h"
#include "client/common/query_page_delegate.h"
#include "client/common/sqlite_query_page.h"
#include "client/common/store_delegates.h"
#include "client/proto/initialize_options.pb.h"
#include "client/sync/engine_delegates.h"
#include "syncbase/clock.h"

namespace brannic {

class CloudDataSource;
class ContentCache;
class LocalStoreInterface;
class PlatformTaskRunner;
class StructuredLogger;
class SyncEngine;
class TaskRunner;
class TraceRecorder;

// What a client core is made from. Only the first three are required.
struct FILESYNC_EXPORT BrannicComponents {
  std::shared_ptr<PlatformDelegate> platform_delegate;
  std::shared_ptr<LocalStoreInterface> local_store;
  std::shared_ptr<CloudDataSource> cloud_store;
  // Where file content and thumbnails are kept. A stub cache serves when absent, which keeps
  // nothing: opens succeed, but every read is refused (UNSUPPORTED), and so is every write once it
  // leaves the client's write buffer: at once when it fills the buffer, else at the Close. A host
  // that moves content gives a cache of its own, such as DiskContentCache
  // (client/common/disk_content_cache.h), one folder each.
  std::shared_ptr<ContentCache> content_cache;
  std::shared_ptr<ContentCache> thumbnail_cache;
  TraceRecorder* trace_recorder = nullptr;  // not owned
  bool use_background_thread = false;
  // Handed unchanged to the cloud store's initialization.
  std::shared_ptr<TaskRunner> cloud_task_runner;
  // A do-nothing delegate serves when absent.
  std::shared_ptr<MetricsDelegate> metrics_delegate;
  // Observers are called as tasks posted to the client's thread.
  bool post_observer_calls = false;
  StructuredLogger* structured_logger = nullptr;  // not owned
};

// Everything the sync engine is made from, in its constructor's order.
struct FILESYNC_EXPORT SyncEngineParts {
  std::shared_ptr<LocalStoreInterface> local_store;
  std::shared_ptr<CloudDataSource> cloud_store;
  std::shared_ptr<NetworkChangeNotifier> network_change_notifier;
  std::shared_ptr<TaskRunner> task_runner;
  std::shared_ptr<ContentCache> content_cache;
  std::shared_ptr<ContentCache> thumbnail_cache;
  std::shared_ptr<MetricsDelegate> metrics_delegate;
  SyncEngineDelegate* delegate = nullptr;
  std::shared_ptr<BlockingIoRunnerHolder> platform_environment;
  std::shared_ptr<PlatformDelegate> platform_delegate;
  StructuredLogger* structured_logger = nullptr;
  TraceRecorder* trace_recorder = nullptr;
};

using SyncEngineFactory = std::function<std::unique_ptr<SyncEngine>(const SyncEngineParts&)>;

// The local store takes its platform delegate through an owning holder; this one only lends the
// client's shared delegate and never deletes it.
struct FILESYNC_EXPORT NonOwningDelegateHolder {
  NonOwningDelegateHolder() = default;
  NonOwningDelegateHolder(const NonOwningDelegateHolder&) = delete;
  NonOwningDelegateHolder& operator=(const NonOwningDelegateHolder&) = delete;
  ~NonOwningDelegateHolder();
  PlatformDelegateHolder holder;
};

class FILESYNC_EXPORT BrannicImpl final : public Brannic,
                                          public SyncEngineDelegate,
                                          public QueryPageDelegate {
 public:
  // With `use_background_thread` the background-thread facade, else a client core. Null, with
  // an ERROR line, without a platform delegate, a local store or a cloud store.
  static std::shared_ptr<Brannic> Create(const BrannicComponents& components);
  // A client core whose engine `engine_factory` makes instead of the real one (null: the real
  // one); `clock` measures the start-up and drives the feature-switch timer.
  static std::shared_ptr<BrannicImpl> CreateWithEngineFactory(const BrannicComponents& components,
                                                              SyncEngineFactory engine_factory,
                                                              Clock* clock = Clock::System());
  ~BrannicImpl() override;
  BrannicImpl(const BrannicImpl&) = delete;
  BrannicImpl& operator=(const BrannicImpl&) = delete;

  // Brannic: start-up and lifetime.
  void Initialize(const options::InitializeOptions& options, StatusCallback done) override;
  const options::InitializeOptions& GetInitializeOptions() const override { return options_; }
  void Shutdown() override;
  bool HasShutdown() const override { return shut_down_; }
  void ResetCache(StatusTextCallback done) override;

  // Brannic: queries, observers and polling, mutations, file content, engine activity.
  BRANNIC_OVERRIDES

  // SyncEngineDelegate.
  void NotifyChangeObservers(const fenwel::ds::ListChangesResponse& changes) override;
  void NotifyActivityObservers(const SyncEngineActivityNotification& activity) override;
  int64_t GetMinimumDownloadLength(ContentContext* context, int64_t length,
                                   int64_t offset) override;

  // QueryPageDelegate.
  void StoreQueryResults(std::unique_ptr<fenwel::ds::ItemQueryRequest> query, bool exhausted,
                         int32_t id_count, OwnedItemList items, StoredItemsCallback done) override;

  // The local store in use: the given one, or the asynchronous store in front of it.
  const std::shared_ptr<LocalStoreInterface>& local_store() const { return local_store_; }
  SyncEngine* sync_engine() const { return sync_engine_.get(); }

 private:
  struct PrivateTag {};

 public:
  BrannicImpl(PrivateTag, const BrannicComponents& components, SyncEngineFactory engine_factory,
              Clock* clock);

 private:
  static std::shared_ptr<BrannicImpl> MakeCore(const BrannicComponents& components,
                                               SyncEngineFactory engine_factory, Clock* clock);
  // The slow steps of the start-up, on a context of the pool.
  void InitializeInternal(ExecutionContext* context, StatusCallback done);
  Status InitializeSteps(ExecutionContext* context);
  // Starts an asynchronous call and waits for its answer on the client's thread.
  template <typename... Values, typename Start>
  Status AwaitOnClientThread(ExecutionContext* context, Start&& start, Values*... outputs);
  std::set<fenwel::ds::ItemFieldSelector> BuildItemFields() const;
  void CheckConstructionThread(const Location& location) const;
  // Hands the losses told while no activity observer was registered to the observers now
  // registered, once, in order.
  void DeliverUnheardLosses();
  // Stores `unheard_losses_` in place of those stored before.
  void KeepUnheardLosses();
  // Asks the cloud for the account and stores it locally; defined with the queries.
  void FetchAccountFromCloud(AccountCallback done);

  // Queries and mutations
  // The continuations of the query and mutation operations, defined beside them.
  struct QueryFlows;
  struct MutationFlows;
  // End of queries and mutations

  std::weak_ptr<BrannicImpl> weak_self_;
  bool shut_down_ = false;
  std::shared_ptr<PlatformDelegate> platform_delegate_;
  std::shared_ptr<BlockingIoRunnerHolder> platform_environment_;
  NonOwningDelegateHolder platform_delegate_holder_;
  uint64_t construction_thread_id_ = 0;
  std::shared_ptr<PlatformTaskRunner> task_runner_;
  std::shared_ptr<TaskRunner> cloud_task_runner_;
  std::shared_ptr<LocalStoreInterface> local_store_;
  std::shared_ptr<CloudDataSource> cloud_store_;
  std::shared_ptr<ContentCache> content_cache_;
  std::shared_ptr<ContentCache> thumbnail_cache_;
  std::shared_ptr<MetricsDelegate> metrics_delegate_;
  std::unique_ptr<ExecutionContextPool> execution_context_pool_;
  std::shared_ptr<NetworkChangeNotifier> network_change_notifier_;
  std::map<int64_t, ChangeObserver> change_notify_observers_;
  std::map<int64_t, ActivityObserver> activity_observers_;
  // Losses told while no activity observer was registered, oldest first.
  std::vector<SyncEngineActivityNotification> unheard_losses_;
  options::InitializeOptions options_;
  SyncEngineFactory engine_factory_;
  std::unique_ptr<SyncEngine> sync_engine_;
  std::unique_ptr<Timer> feature_switch_timer_;
  bool feature_switch_timer_started_ = false;
  bool feature_switches_synced_ = false;
  bool post_observer_calls_ = false;
  StructuredLogger* structured_logger_ = nullptr;
  TraceRecorder* trace_recorder_ = nullptr;
  Clock* clock_;
  bool initialize_called_ = false;
};

}  // namespace brannic
