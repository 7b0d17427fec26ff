/*
 * Builds the client core, starts it, passes the sync engine's notifications on to observers and
 * shuts it down. Initialize prepares options, logging, the local store and the engine within the
 * call. It then runs InitializeSteps on a pool context, which waits in turn for the two caches,
 * the local store, the losses kept there, the cloud store and the engine. Answers from other
 * threads are brought back to the constructing thread before the context resumes. Losses told
 * while no activity observer is registered wait in `unheard_losses_`, with a copy in the local
 * store, until DeliverUnheardLosses hands them over. Callbacks that may outlive the client hold
 * `weak_self_`.
 */
#include "client/common/brannic_impl.h"

#include <algorithm>
#include <utility>

#include "client/base/bind_to_task_runner.h"
#include "client/base/thread_checker.h"
#include "client/base/trace.h"
#include "client/common/async_local_store/async_local_store.h"
#include "client/common/background_thread_brannic_decorator.h"
#include "client/common/platform_task_runner.h"
#include "client/common/queryutil.h"
#include "client/common/sqlite_api.h"
#include "client/common/stub_content_cache.h"
#include "client/fenwel_api/cloud_data_source.h"
#include "client/sync/content_cache.h"
#include "client/sync/operation_util.h"
#include "client/sync/sync_engine.h"
#include "client/sync/synchronous_store_calls.h"
#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "syncbase/clock.h"

namespace brannic {

namespace {

constexpr char kLogPath[] = "client/common/brannic_impl";

// The engine tells a content loss by the status the host's header names.
static_assert(kContentUnavailable == static_cast<Status>(kContentLostStatus));

// Always in the item-field set, besides what the options add.
constexpr int32_t kFixedItemFields[] = {70, 53, 13, 21, 10, 1, 45, 35, 96, 2, 6, 28, 58, 59};

// The engine gets plain pointers to the cloud store, the network notifier, the thumbnail cache,
// the metrics delegate and the platform delegate. Whoever holds the parts must therefore keep
// those objects alive until the engine is destroyed.
std::unique_ptr<SyncEngine> MakeSyncEngine(const SyncEngineParts& parts) {
  return std::make_unique<SyncEngineImpl>(
      parts.local_store, parts.cloud_store.get(), parts.network_change_notifier.get(),
      parts.task_runner, parts.content_cache, parts.thumbnail_cache.get(),
      parts.metrics_delegate.get(), parts.delegate, parts.platform_environment,
      parts.platform_delegate.get(), parts.structured_logger, parts.trace_recorder);
}

// The logger threshold that options field 3 asks for.
int32_t LogThresholdFor(int32_t log_level) {
  // The option's enum values are mapped to the logger's own constants of the same names; a level
  // other than these two gives INFO.
  if (log_level == options::FINE) return FINE;
  if (log_level == options::ERROR) return ERROR;
  return INFO;
}

// Whole milliseconds, rounded down: 1999 microseconds give 1.
int64_t ElapsedMs(const ElapsedTimer& timer) { return timer.GetElapsedUsecTimeSinceReset() / 1000; }

// Losses kept in the store: each notification's length, then its bytes.
std::string EncodeLosses(const std::vector<SyncEngineActivityNotification>& losses) {
  std::string encoded;
  {
    // The inner scope ends both streams before `encoded` is returned. The coded stream takes
    // buffer space ahead of what it writes and gives the unused part back in its destructor, so
    // until then the string may have stray bytes at its end.
    morrin::protobuf::io::StringOutputStream stream(&encoded);
    morrin::protobuf::io::CodedOutputStream out(&stream);
    for (const SyncEngineActivityNotification& loss : losses) {
      const std::string bytes = loss.SerializeAsString();
      // The length is a varint, so a 300-byte notification takes two length bytes and 302 bytes in
      // all. With no losses nothing is written, and DecodeLosses reads the empty string back as no
      // losses.
      out.WriteVarint32(static_cast<uint32_t>(bytes.size()));
      out.WriteString(bytes);
    }
  }
  return encoded;
}

// False when the bytes are not what EncodeLosses wrote; `losses` then holds those read before.
bool DecodeLosses(const std::string& encoded, std::vector<SyncEngineActivityNotification>* losses) {
  morrin::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(encoded.data()),
                                            static_cast<int>(encoded.size()));
  int read = 0;
  // `read` moves on by whole records: after records of 5 and 300 bytes it is 6, then 308. The loop
  // ends when it reaches the size of the input.
  while (read < static_cast<int>(encoded.size())) {
    int size = 0;
    std::string bytes;
    SyncEngineActivityNotification loss;
    // Fails on a length that doesn't fit an int, on fewer bytes left than the length says, and on
    // bytes that don't parse as a notification. Nothing after the bad record is tried, since the
    // start of the next one is not known.
    if (!in.ReadVarintSizeAsInt(&size) || !in.ReadString(&bytes, size) ||
        !loss.ParseFromString(bytes)) {
      return false;
    }
    losses->push_back(std::move(loss));
    read = in.CurrentPosition();
  }
  return true;
}

}  // namespace

NonOwningDelegateHolder::~NonOwningDelegateHolder() {
  // The delegate belongs to the shared reference the client keeps.
  (void)holder.release();
}

std::shared_ptr<Brannic> BrannicImpl::Create(const BrannicComponents& components) {
  // The facade makes its own client core on its thread, with the flag cleared.
  if (components.use_background_thread) {
    return BackgroundThreadBrannicDecoratorImpl::Create(components);
  }
  return MakeCore(components, nullptr, Clock::System());
}

std::shared_ptr<BrannicImpl> BrannicImpl::CreateWithEngineFactory(
    const BrannicComponents& components, SyncEngineFactory engine_factory, Clock* clock) {
  return MakeCore(components, std::move(engine_factory), clock);
}

std::shared_ptr<BrannicImpl> BrannicImpl::MakeCore(const BrannicComponents& components,
                                                   SyncEngineFactory engine_factory, Clock* clock) {
  if (!components.platform_delegate || !components.local_store || !components.cloud_store) {
    BRANNIC_LOG(ERROR, "A client needs a platform delegate, a local store and a cloud store");
    return nullptr;
  }
  auto client =
      std::make_shared<BrannicImpl>(PrivateTag(), components, std::move(engine_factory), clock);
  // The constructor can't set this, because the shared pointer doesn't exist until make_shared
  // returns. Posted tasks and engine callbacks lock it to find out whether the client is still
  // alive.
  client->weak_self_ = client;
  return client;
}

// Fields are initialized in the order the class declares them, and some depend on it:
// `task_runner_` is built from `platform_environment_`, and `feature_switch_timer_` from
// `task_runner_`. The timer takes the parameter `clock` because `clock_` is declared after it and
// isn't set yet. The thread running this constructor becomes the client's thread.
BrannicImpl::BrannicImpl(PrivateTag, const BrannicComponents& components,
                         SyncEngineFactory engine_factory, Clock* clock)
    : platform_delegate_(components.platform_delegate),
      platform_environment_(std::make_shared<BlockingIoRunnerHolder>(components.platform_delegate,
                                                                     components.trace_recorder)),
      construction_thread_id_(GetCurrentThreadId()),
      task_runner_(PlatformTaskRunner::Create(components.trace_recorder, platform_environment_,
                                              components.platform_delegate.get())),
      cloud_task_runner_(components.cloud_task_runner),
      local_store_(components.local_store),
      cloud_store_(components.cloud_store),
      content_cache_(components.content_cache ? components.content_cache
                                              : StubContentCache::Create()),
      thumbnail_cache_(components.thumbnail_cache ? components.thumbnail_cache
                                                  : StubContentCache::Create()),
      metrics_delegate_(components.metrics_delegate ? components.metrics_delegate
                                                    : std::make_shared<MetricsDelegate>()),
      execution_context_pool_(std::make_unique<ExecutionContextPool>()),
      network_change_notifier_(std::make_shared<NetworkChangeNotifier>()),
      engine_factory_(engine_factory ? std::move(engine_factory)
                                     : SyncEngineFactory(MakeSyncEngine)),
      feature_switch_timer_(std::make_unique<Timer>(task_runner_.get(), clock)),
      post_observer_calls_(components.post_observer_calls),
      structured_logger_(components.structured_logger),
      trace_recorder_(components.trace_recorder),
      clock_(clock) {
  // Lends the raw pointer. `platform_delegate_` is declared before the holder and so is destroyed
  // after it.
  platform_delegate_holder_.holder.reset(platform_delegate_.get());
}

BrannicImpl::~BrannicImpl() {
  // On another thread Shutdown is left out, as its thread check would report the call; the
  // releases below run either way.
  if (!shut_down_ && GetCurrentThreadId() == construction_thread_id_) Shutdown();
  // A pending feature-switch refresh does nothing once its timer is gone.
  feature_switch_timer_.reset();
  // The engine refers to the stores and caches, so it goes first.
  sync_engine_.reset();
  // Contexts still suspended end while everything they may touch exists.
  execution_context_pool_->Clear();
}

// The work up to the engine's construction happens within this call. The steps that wait for
// answers run on a pool context, and `done` gets their status.
void BrannicImpl::Initialize(const options::InitializeOptions& options, StatusCallback done) {
  if (initialize_called_) {
    // A second start-up would wrap the store again and destroy the engine under the first one.
    BRANNIC_LOG(ERROR, "Initialize called a second time; the client is already starting");
    done(GENERIC_ERROR);
    return;
  }
  // Set before the first step and not cleared when a step fails, so a call after a failed start-up
  // is refused as well.
  initialize_called_ = true;
  // The client changes its own copy below, and the later steps hand that copy, not the caller's
  // options, to the stores and the engine.
  options_.CopyFrom(options);
  Logger::Get()->SetLevel(LogThresholdFor(options_.log_level()));
  if (trace_recorder_ != nullptr) {
    if (options_.log_level() == options::FINE || options_.enable_tracing()) {
      trace_recorder_->SetMinLevel(0);
    }
    if (options_.force_tracing()) trace_recorder_->SetForce(true);
  }
  // The mutable accessor creates the message if the host left it out, so `options_` has backfill
  // options from here on even without a default query.
  options::BackfillOptions* backfill = options_.mutable_backfill_options();
  if (options_.has_default_query()) {
    for (int i = 0; i < backfill->backfill_queries_size(); ++i) {
      CombineQueries(options_.default_query(), backfill->mutable_backfill_queries(i));
    }
    if (backfill->has_initial_query()) {
      CombineQueries(options_.default_query(), backfill->mutable_initial_query());
    }
  }
  Status platform_status = platform_environment_->Initialize(options_, task_runner_);
  if (platform_status != SUCCESS) {
    // A failure is only logged: the start-up goes on, and `done` is not told of this status.
    BRANNIC_LOG(ERROR, "Platform initialization answered %s", Status_Name(platform_status).c_str());
  }
  if (options_.use_async_local_store()) {
    // The old `local_store_` is read as an argument before the assignment, so the new store wraps
    // the given one. This has to come before the engine's parts are filled in, or the engine would
    // get the unwrapped store.
    local_store_ = std::make_shared<AsyncLocalStore>(
        task_runner_, local_store_, execution_context_pool_.get(), trace_recorder_);
  }
  // The notifier learns the present state first, since the listener below only brings later
  // changes.
  network_change_notifier_->OnNetworkStatusChange(platform_delegate_->IsOnline());
  std::weak_ptr<NetworkChangeNotifier> weak_notifier = network_change_notifier_;
  // The host shares the platform delegate and may keep it after the client is gone, so the
  // listener holds the notifier weakly and ignores a late change.
  platform_delegate_->ListenForNetworkStatusChange([weak_notifier](bool online) {
    std::shared_ptr<NetworkChangeNotifier> notifier = weak_notifier.lock();
    if (!notifier) return;
    BRANNIC_LOG_SITE(INFO, kLogPath, "Initialize", __LINE__, "got notified of network change to %s",
                     online ? "online" : "offline");
    notifier->OnNetworkStatusChange(online);
  });
  SyncEngineParts parts;
  parts.local_store = local_store_;
  parts.cloud_store = cloud_store_;
  parts.network_change_notifier = network_change_notifier_;
  parts.task_runner = task_runner_;
  parts.content_cache = content_cache_;
  parts.thumbnail_cache = thumbnail_cache_;
  parts.metrics_delegate = metrics_delegate_;
  // A plain pointer back to the client, which owns the engine and destroys it in its destructor
  // before its other fields go.
  parts.delegate = this;
  parts.platform_environment = platform_environment_;
  parts.platform_delegate = platform_delegate_;
  parts.structured_logger = structured_logger_;
  parts.trace_recorder = trace_recorder_;
  sync_engine_.reset();
  // From here PollForChanges and ResetCache pass their null checks, though the engine's own
  // Initialize is the last of the steps in InitializeSteps.
  sync_engine_ = engine_factory_(parts);
  // Capturing `this` relies on the client owning the pool and clearing it in its destructor.
  execution_context_pool_->Run([this, done = std::move(done)](ExecutionContext* context) {
    InitializeInternal(context, done);
  });
}

void BrannicImpl::InitializeInternal(ExecutionContext* context, StatusCallback done) {
  Status status = InitializeSteps(context);
  // Each early return in InitializeSteps reports through this one callback, so the steps
  // themselves never call `done`.
  context->SetFinishCallback([done = std::move(done), status] { done(status); });
}

// Lets the start-up read as straight-line code: `start` is given an answer function, the context
// waits, and the answer comes back as the returned status plus the outputs. With one int64_t
// value, as for the caches, the call returns the status and fills the number pointed to.
template <typename... Values, typename Start>
Status BrannicImpl::AwaitOnClientThread(ExecutionContext* context, Start&& start,
                                        Values*... outputs) {
  // Caches may answer on a thread of their own; the coroutine resumes only on the client's.
  return CallAndWait<Values...>(
      context,
      [this, &start](std::function<void(Status, Values...)> resume) {
        // The answer function holds the runner weakly and a copy of the thread id, not `this`,
        // because it may be called after the client is gone.
        std::weak_ptr<TaskRunner> runner = task_runner_;
        uint64_t client_thread = construction_thread_id_;
        start([resume, runner, client_thread](Status status, Values... values) {
          // An answer already on the client's thread resumes the context directly, without a trip
          // through the task queue.
          if (GetCurrentThreadId() == client_thread) {
            resume(status, std::move(values)...);
            return;
          }
          std::shared_ptr<TaskRunner> locked = runner.lock();
          // With the runner gone the answer is dropped and the context isn't resumed; the client's
          // destructor clears contexts left waiting.
          if (!locked) return;
          locked->PostTask(
              Location("InitializeInternal", kLogPath, __LINE__),
              [resume, status, values...]() mutable { resume(status, std::move(values)...); });
        });
      },
      outputs...);
}

Status BrannicImpl::InitializeSteps(ExecutionContext* context) {
  // SQLite accepts a threading mode only before the library is initialized, so this precedes the
  // caches and the local store.
  if (options_.use_second_store_connection() || options_.use_query_thread()) {
    Status status = EnableSqliteMultiThreadedMode();
    if (status != SUCCESS) return status;
  }
  const std::set<fenwel::ds::ItemFieldSelector> item_fields = BuildItemFields();
  // The slots are, in order, the content cache, the thumbnail cache, the local store and the
  // engine, in milliseconds. Reading the kept losses and starting the cloud store fall between
  // slots 2 and 3 and are counted in neither. A failed step returns before the timings are
  // recorded, so no -1 reaches the metrics delegate.
  int64_t timings[4] = {-1, -1, -1, -1};
  ElapsedTimer elapsed(clock_);
  elapsed.Reset();
  std::shared_ptr<TaskRunner> blocking_runner = GetBlockingIoTaskRunner(*platform_environment_);

  // Capturing by reference works because each call waits for its answer before this function goes
  // on.
  auto start_cache = [&](ContentCache* cache, const options::ContentCacheOptions& cache_options,
                         int64_t* number) {
    return AwaitOnClientThread<int64_t>(
        context,
        [&](std::function<void(Status, int64_t)> answer) {
          cache->Initialize(cache_options, task_runner_, blocking_runner, std::move(answer));
        },
        number);
  };
  int64_t content_number = 0;
  Status status =
      start_cache(content_cache_.get(), options_.content_cache_options(), &content_number);
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to initialize content cache: %s", Status_Name(status).c_str());
    return status;
  }
  timings[0] = ElapsedMs(elapsed);
  elapsed.Reset();

  int64_t thumbnail_number = 0;
  status =
      start_cache(thumbnail_cache_.get(), options_.thumbnail_cache_options(), &thumbnail_number);
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to initialize thumbnails cache: %s", Status_Name(status).c_str());
    return status;
  }
  timings[1] = ElapsedMs(elapsed);
  elapsed.Reset();

  // Both caches must have answered before the local store starts, because it is given the larger
  // of their numbers: 40 and 55 give 55.
  const int64_t larger_number = std::max(content_number, thumbnail_number);
  status = AwaitOnClientThread<>(context, [&](std::function<void(Status)> answer) {
    local_store_->Initialize(options_, item_fields, &platform_delegate_holder_.holder,
                             larger_number, std::move(answer));
  });
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to initialize local store: %s", Status_Name(status).c_str());
    return status;
  }
  timings[2] = ElapsedMs(elapsed);

  // Losses a kill or a shutdown kept from an earlier run's host come first, before the start-up
  // tells new ones.
  std::string kept;
  status = AwaitOnClientThread<std::string>(
      context, [&](auto answer) { local_store_->GetUntoldLosses(std::move(answer)); }, &kept);
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to read the untold losses: %s", Status_Name(status).c_str());
    return status;
  }
  std::vector<SyncEngineActivityNotification> earlier;
  // Damage doesn't stop the start-up. With three records kept and the third cut short, the first
  // two are still told.
  if (!DecodeLosses(kept, &earlier)) {
    BRANNIC_LOG(ERROR, "The untold losses kept are damaged; %zu of them are told", earlier.size());
  }
  // Put in front to keep the list oldest first: kept losses A and B before a waiting C give A, B,
  // C.
  unheard_losses_.insert(unheard_losses_.begin(), earlier.begin(), earlier.end());
  // Serves observers registered before this point. Without one the losses stay in memory and in
  // the store, and the next registration posts their delivery.
  if (!activity_observers_.empty()) DeliverUnheardLosses();

  status = AwaitOnClientThread<>(context, [&](std::function<void(Status)> answer) {
    cloud_store_->Initialize(options_, item_fields, options_.include_glimra_space(),
                             platform_environment_, task_runner_, cloud_task_runner_,
                             std::move(answer));
  });
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to initialize cloud store: %s", Status_Name(status).c_str());
    return status;
  }
  // Restarted so that the engine's time leaves out the two steps before it.
  elapsed.Reset();

  status = AwaitOnClientThread<>(context, [&](std::function<void(Status)> answer) {
    sync_engine_->Initialize(options_, std::move(answer));
  });
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to initialize sync engine: %s", Status_Name(status).c_str());
    return status;
  }
  timings[3] = ElapsedMs(elapsed);

  if (trace_recorder_ != nullptr &&
      (trace_recorder_->min_level() == 0 || trace_recorder_->force())) {
    // The span is ended as soon as it is begun, so it marks a moment, not a duration. It is sent
    // only when the recorder is at level 0 or forced, which Initialize can set from the options.
    TraceSpanRef span = trace_recorder_->BeginFieldEvent(
        0, Location("InitializeInternal", kLogPath, __LINE__), INITIALIZE_COMPLETE, {});
    EndTraceSpan(&span);
  }
  metrics_delegate_->RecordInitializeTimings(timings);
  return SUCCESS;
}

// The same set goes to the local store and the cloud store. A default field that is also fixed
// counts once: defaults 70 and 99 with the 14 fixed fields give 15.
std::set<fenwel::ds::ItemFieldSelector> BrannicImpl::BuildItemFields() const {
  std::set<fenwel::ds::ItemFieldSelector> fields;
  for (int field : options_.default_fields()) {
    fields.insert(static_cast<fenwel::ds::ItemFieldSelector>(field));
  }
  for (int32_t field : kFixedItemFields) {
    fields.insert(static_cast<fenwel::ds::ItemFieldSelector>(field));
  }
  return fields;
}

void BrannicImpl::CheckConstructionThread(const Location& location) const {
  uint64_t current = GetCurrentThreadId();
  if (current != construction_thread_id_) {
    ReportWrongThread(location, current, construction_thread_id_);
  }
}

int64_t BrannicImpl::RegisterChangeNotifyObserver(ChangeObserver observer) {
  // Wrapped at registration, so the notifying loops call posted and direct observers in the same
  // way.
  if (post_observer_calls_) {
    observer = BindToTaskRunner(Location("RegisterChangeNotifyObserver", kLogPath, __LINE__),
                                std::shared_ptr<TaskRunner>(task_runner_), std::move(observer));
  }
  // One more than the highest id in use, or 0 for the first. With 0, 1 and 2 registered, removing
  // 1 makes the next id 3, while removing 2 makes it 2 again, so an id must not be used after its
  // observer is unregistered.
  int64_t id = change_notify_observers_.empty() ? 0 : change_notify_observers_.rbegin()->first + 1;
  change_notify_observers_.emplace(id, std::move(observer));
  return id;
}

void BrannicImpl::UnregisterChangeNotifyObserver(int64_t observer_id) {
  // An id that isn't registered is ignored.
  change_notify_observers_.erase(observer_id);
}

int64_t BrannicImpl::RegisterActivityObserver(ActivityObserver observer) {
  if (post_observer_calls_) {
    observer = BindToTaskRunner(Location("RegisterActivityObserver", kLogPath, __LINE__),
                                std::shared_ptr<TaskRunner>(task_runner_), std::move(observer));
  }
  int64_t id = activity_observers_.empty() ? 0 : activity_observers_.rbegin()->first + 1;
  activity_observers_.emplace(id, std::move(observer));
  if (!unheard_losses_.empty()) {
    // Heard once the registration has returned, as every notification comes: from the client's
    // thread, never inside the caller's call.
    std::weak_ptr<BrannicImpl> weak = weak_self_;
    task_runner_->PostTask(Location("RegisterActivityObserver", kLogPath, __LINE__), [weak] {
      // The task may run after the client is gone, or after another delivery has emptied the list;
      // in both cases nothing is told.
      if (std::shared_ptr<BrannicImpl> self = weak.lock()) self->DeliverUnheardLosses();
    });
  }
  return id;
}

void BrannicImpl::DeliverUnheardLosses() {
  if (activity_observers_.empty() || unheard_losses_.empty()) return;
  // The list is emptied before the first observer is called. If an observer causes another
  // delivery from inside its call, that one finds no old losses, and none is told twice.
  std::vector<SyncEngineActivityNotification> losses = std::exchange(unheard_losses_, {});
  std::map<int64_t, ActivityObserver> observers = activity_observers_;
  // Each loss goes to all the observers before the next one, so every observer gets them oldest
  // first.
  for (const SyncEngineActivityNotification& loss : losses) {
    for (auto& entry : observers) entry.second(loss);
  }
  // Dropped only once heard: a kill before this tells them again at the next start. Posted
  // observer calls are heard when they run, so the store follows them on the client's thread.
  if (!post_observer_calls_) {
    KeepUnheardLosses();
    return;
  }
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  task_runner_->PostTask(Location("DeliverUnheardLosses", kLogPath, __LINE__), [weak] {
    if (std::shared_ptr<BrannicImpl> self = weak.lock()) self->KeepUnheardLosses();
  });
}

void BrannicImpl::KeepUnheardLosses() {
  // The whole list is written each time. After a delivery it is normally empty, which clears the
  // store; a loss that arrived in the meantime is written and so stays kept. The callback captures
  // nothing of the client, so it may run late, and a failed write leaves the list in memory as it
  // was.
  local_store_->SetUntoldLosses(EncodeLosses(unheard_losses_), [](Status status) {
    if (status != SUCCESS) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "KeepUnheardLosses", __LINE__,
                       "Failed to keep the untold losses: %s", Status_Name(status).c_str());
    }
  });
}

void BrannicImpl::NotifyChangeObservers(const fenwel::ds::ListChangesResponse& changes) {
  // An observer may register or unregister from inside its call.
  std::map<int64_t, ChangeObserver> observers = change_notify_observers_;
  // The round goes over a copy: an observer unregistered during it is still called this time, and
  // one registered during it hears from the next round on.
  for (auto& entry : observers) entry.second(changes);
}

void BrannicImpl::NotifyActivityObservers(const SyncEngineActivityNotification& activity) {
  // A loss nobody hears now waits for an observer; other activity is only for those listening.
  if (activity_observers_.empty()) {
    if (!TellsLoss(activity)) return;
    unheard_losses_.push_back(activity);
    // Stored behind the work that told it: the start-up's record of what it found is committed
    // after this, so no kill falls between them.
    KeepUnheardLosses();
    return;
  }
  // Waiting losses go out before the new activity, so observers hear things in the order they
  // happened. Without waiting losses this does nothing.
  DeliverUnheardLosses();
  // Copied after the delivery above, so an observer registered during it also gets this activity.
  std::map<int64_t, ActivityObserver> observers = activity_observers_;
  for (auto& entry : observers) entry.second(activity);
}

int64_t BrannicImpl::GetMinimumDownloadLength(ContentContext* context, int64_t length,
                                              int64_t offset) {
  return platform_delegate_->GetMinimumDownloadLength(context, length, offset);
}

void BrannicImpl::PollForChanges(PollCallback done) {
  PollForChangesWithOptions(fenwel::ds::PollForChangesOptions(), std::move(done));
}

void BrannicImpl::PollForChangesWithOptions(const fenwel::ds::PollForChangesOptions& options,
                                            PollCallback done) {
  // Refused within the call itself, since the engine exists only once Initialize has made it.
  if (!sync_engine_) {
    BRANNIC_LOG(ERROR, "PollForChanges before Initialize");
    done(GENERIC_ERROR, PollResult());
    return;
  }
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  sync_engine_->PollForChanges(
      options, [weak, done = std::move(done)](Status status, const PollResult& result) {
        std::shared_ptr<BrannicImpl> self = weak.lock();
        // The account is fetched again only after a full success that brought changes: 3 fetched
        // changes start it, while 0 changes or PARTIAL_RESULTS do not.
        if (status == SUCCESS && self && result.fetched_change_count > 0) {
          // The fresh account is only kept locally.
          self->FetchAccountFromCloud([](Status, const fenwel::ds::Account&) {});
        }
        // Called without waiting for the account, and also when the client is gone by now.
        // ResetCache differs: it drops its callback in that case.
        done(status, result);
      });
}

void BrannicImpl::ResetCache(StatusTextCallback done) {
  if (!sync_engine_) {
    BRANNIC_LOG(ERROR, "ResetCache before Initialize");
    done(GENERIC_ERROR, "Error resetting local store.");
    return;
  }
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  // Two steps in a chain: the engine's reset, then a poll that fills the store again. `done` is
  // called once, by whichever step fails or by the poll.
  sync_engine_->ResetCache([weak, done = std::move(done)](Status status) {
    std::shared_ptr<BrannicImpl> self = weak.lock();
    if (!self) return;
    // A partial reset is good enough to go on to the poll; another failure ends the chain here,
    // with its status and text.
    if (status != SUCCESS && status != PARTIAL_RESULTS) {
      done(status, "Error resetting local store.");
      return;
    }
    self->PollForChanges([weak, done](Status poll_status, const PollResult&) {
      if (weak.expired()) return;
      bool ok = poll_status == SUCCESS || poll_status == PARTIAL_RESULTS;
      // PARTIAL_RESULTS reaches the caller as the status but with an empty text, which is filled
      // only on failure.
      done(poll_status, ok ? std::string() : std::string("Error performing backfill."));
    });
  });
}

void BrannicImpl::Shutdown() {
  CheckConstructionThread(Location("Shutdown", kLogPath, __LINE__));
  shut_down_ = true;
  // There is no engine if Initialize was never called. It is shut down before the task runner and
  // the stores it works with.
  if (sync_engine_) sync_engine_->Shutdown();
  task_runner_->Shutdown();
  change_notify_observers_.clear();
  activity_observers_.clear();
  // Clears only the list in memory. The copy in the local store stays and is told at the next
  // start, so KeepUnheardLosses must not be called after this line: it would overwrite that copy
  // with an empty list.
  unheard_losses_.clear();
  platform_environment_->StopBlockingIoThread();
  local_store_->Shutdown();
  network_change_notifier_->Clear();
  cloud_store_->Shutdown();
  // Ends contexts still waiting, such as a start-up that hasn't finished, after both stores have
  // been shut down.
  execution_context_pool_->Clear();
}

}  // namespace brannic
