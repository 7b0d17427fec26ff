// The background-thread facade: a client core running on a thread of its own, "brannic_thread",
// in front of callers that stay on the thread that made the facade. Every call is posted to the
// core's thread; every answer is posted back through the platform delegate's Execute and reaches
// the caller only while the facade lives and has not shut down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "client/FileSyncExport.h"
#include "client/base/task_runner.h"
#include "client/base/thread.h"
#include "client/base/thread_checker.h"
#include "client/base/trace.h"
#include "client/common/brannic.h"
#include "client/common/brannic_impl.h"
#include "client/common/safe_callback_factory.h"
#include "client/common/store_delegates.h"
#include "syncbase/clock.h"

namespace brannic {

// Runs closures on the facade's construction thread, through the given delegate's Execute.
class FILESYNC_EXPORT ConstructionThreadTaskRunner : public TaskRunner {
 public:
  ConstructionThreadTaskRunner(TraceRecorder* trace_recorder,
                               std::shared_ptr<PlatformDelegate> delegate);
  void PostDelayedTask(uint32_t delay_ms, Closure closure) override;
  // Closures posted through PostTask and not yet run are dropped from here on.
  void Stop() { cancel_flag()->store(true); }

 private:
  std::shared_ptr<PlatformDelegate> delegate_;
};

// The platform as the core on "brannic_thread" sees it: its closures run on that thread, and
// the host's answers, which it gives on the construction thread, are carried over.
class FILESYNC_EXPORT BackgroundThreadPlatformDelegate : public PlatformDelegate {
 public:
  BackgroundThreadPlatformDelegate(std::shared_ptr<PlatformDelegate> delegate,
                                   std::shared_ptr<TaskRunner> thread_runner,
                                   std::shared_ptr<TaskRunner> callback_runner,
                                   uint64_t construction_thread_id);

  // Handed to the host on the construction thread; answers SUCCESS at once.
  Status Initialize(const options::InitializeOptions& options) override;
  void Execute(uint32_t delay_ms, Closure closure) override;
  // Block the core's thread until the construction thread answers; false once stopped.
  bool IsOnline() override;
  void ListenForNetworkStatusChange(NetworkListener callback) override;
  bool IsBackgroundSyncingEnabled(LocalStore* local_store) override;

  // Wakes every waiter; later queries answer false at once.
  void Stop();

 private:
  struct Answers {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<bool> queue;
    bool stopped = false;
  };
  bool WaitForAnswer(Answers* answers, const Location& check, const Location& hop,
                     std::function<bool()> ask);

  std::shared_ptr<PlatformDelegate> delegate_;
  std::shared_ptr<TaskRunner> thread_runner_;
  std::shared_ptr<TaskRunner> callback_runner_;
  uint64_t construction_thread_id_;
  // Shared with the answer tasks, which may outlive this object.
  std::shared_ptr<Answers> online_answers_;
  std::shared_ptr<Answers> syncing_answers_;
};

// Forwards span records at once and field events through the construction thread to the sink
// the recorder had before.
class FILESYNC_EXPORT BackgroundThreadTraceSink : public TraceSink {
 public:
  BackgroundThreadTraceSink(std::weak_ptr<TraceSink> previous,
                            std::shared_ptr<TaskRunner> callback_runner);
  void RecordEvent(const TraceEvent& event) override;
  void OnFieldEventBegin(int32_t field_event, uint64_t span_id) override;
  void OnFieldEventEnd(int32_t field_event, bool error, uint64_t span_id) override;
  const std::weak_ptr<TraceSink>& previous() const { return previous_; }

 private:
  std::weak_ptr<TraceSink> previous_;
  std::shared_ptr<TaskRunner> callback_runner_;
};

class FILESYNC_EXPORT BackgroundThreadBrannicDecoratorImpl
    : public Brannic,
      public std::enable_shared_from_this<BackgroundThreadBrannicDecoratorImpl> {
 public:
  // Makes the client core from the creation copy of the components, on "brannic_thread".
  using CoreFactory = std::function<std::shared_ptr<Brannic>(const BrannicComponents&)>;

  // The calling thread becomes the construction thread. Without `make_core` the core is
  // BrannicImpl::Create's; `clock` times the thread's delayed closures.
  static std::shared_ptr<BackgroundThreadBrannicDecoratorImpl> Create(
      const BrannicComponents& components, CoreFactory make_core = nullptr,
      Clock* clock = Clock::System());
  // Shuts down first when that has not happened (the core's thread must end before the core).
  ~BackgroundThreadBrannicDecoratorImpl() override;
  BackgroundThreadBrannicDecoratorImpl(const BackgroundThreadBrannicDecoratorImpl&) = delete;
  BackgroundThreadBrannicDecoratorImpl& operator=(const BackgroundThreadBrannicDecoratorImpl&) =
      delete;

  void Initialize(const options::InitializeOptions& options, StatusCallback done) override;
  // Options of the last Initialize, set on the caller's thread.
  const options::InitializeOptions& GetInitializeOptions() const override { return options_; }
  // On the construction thread: done when this returns (the core's thread has drained and
  // ended). On another thread: posted to the construction thread.
  void Shutdown() override;
  bool HasShutdown() const override { return shut_down_.load(); }
  void ResetCache(StatusTextCallback done) override;

  // The operations past start-up. QueryPaged delivers a page that lives on the construction
  // thread in front of the core's page. Observer ids of both kinds come from one counter, from
  // 1, handed out at once; UnregisterChangeNotifyObserver also ends an activity observer's
  // deliveries (the core keeps those until it shuts down). GetContentSize is not served behind
  // this facade: -1, with an ERROR line.
  BRANNIC_OVERRIDES

 private:
  struct PrivateTag {};

 public:
  BackgroundThreadBrannicDecoratorImpl(PrivateTag, const BrannicComponents& components,
                                       Clock* clock);

 private:
  struct Sites;
  enum class ObserverKind { kChange, kActivity };
  struct ObserverIds {
    int64_t core_id = -1;
    int64_t callback_id = -1;
    ObserverKind kind = ObserverKind::kChange;
  };

  void Start(CoreFactory make_core);
  void ShutdownInternal();
  // Registers `done` one-shot and binds it to the construction thread.
  template <typename... Args>
  std::function<void(Args...)> WrapCallback(const Location& wrap, const Location& bind,
                                            std::function<void(Args...)> done);
  // Posts `call(core)` to "brannic_thread".
  void PostToCore(const Location& location, std::function<void(Brannic*)> call);
  // Hands out the next facade id and pairs it, once the core has answered, with the core's id.
  template <typename Observer, typename Register>
  int64_t RegisterObserver(const Sites& sites, const Location& record, ObserverKind kind,
                           Observer observer, Register register_with_core);

  BrannicComponents components_;
  Thread thread_;
  uint64_t construction_thread_id_;
  std::shared_ptr<ConstructionThreadTaskRunner> callback_runner_;
  std::shared_ptr<BackgroundThreadPlatformDelegate> platform_delegate_wrapper_;
  std::shared_ptr<BackgroundThreadTraceSink> trace_sink_wrapper_;
  options::InitializeOptions options_;
  std::atomic<bool> shut_down_{false};
  std::shared_ptr<CloudDataSource> cloud_store_;
  int64_t next_observer_id_ = 0;
  std::unordered_map<int64_t, ObserverIds> observer_ids_;
  // Written by the creation task and read on "brannic_thread" only (Write reads it on the
  // caller's thread once Open has answered, so after the creation task).
  std::shared_ptr<Brannic> impl_;
  std::unique_ptr<SafeCallbackFactory> safe_callback_factory_;
};

}  // namespace brannic
