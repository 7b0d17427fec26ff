/*
 * Puts a facade in front of a Brannic core that is created and called on its own thread,
 * "brannic_thread", while the host stays on the thread that built the facade. An operation
 * registers the caller's callback, binds it to the construction thread and posts the call; the
 * answer returns through callback_runner_. Platform questions go the other way: the core's thread
 * posts them to the host and blocks for the reply. observer_ids_ has no lock and relies on staying
 * on the construction thread. Shutdown runs there too, and must release blocked questions before
 * it stops the core's thread.
 */
#include "client/common/background_thread_brannic_decorator.h"

#include <tuple>
#include <type_traits>
#include <utility>

#include "client/base/bind_to_task_runner.h"
#include "client/base/logging.h"
#include "client/base/thread_checker.h"
#include "client/fenwel_api/cloud_data_source.h"
#include "client/sync/sync_engine.h"

namespace brannic {

namespace {

// Shared by the Location constants below and the one direct log call, so the posting sites differ
// only in function name and number.
constexpr char kLogPath[] = "client/common/background_thread_brannic_decorator";

// The facade's page: it lives on the construction thread and keeps the last delivered response
// there; the core's page is used only by tasks on "brannic_thread".
class QueryPageImpl : public QueryPage, public std::enable_shared_from_this<QueryPageImpl> {
 public:
  QueryPageImpl(std::shared_ptr<TaskRunner> thread_runner,
                std::shared_ptr<TaskRunner> callback_runner, std::shared_ptr<QueryPage> inner_page,
                std::unique_ptr<fenwel::ds::ItemQueryResponse> response, QueryPageSource source)
      : thread_runner_(std::move(thread_runner)),
        callback_runner_(std::move(callback_runner)),
        inner_page_(std::move(inner_page)),
        response_(std::move(response)),
        source_(source) {}

  // The task holds its own reference to the inner page, because this object may be gone by the
  // time it runs. Cleanup has to be posted since the inner page is used only on the core's thread.
  ~QueryPageImpl() override {
    static const Location kCleanup("~QueryPageImpl", kLogPath, 158);
    thread_runner_->PostTask(kCleanup, [inner = inner_page_]() { inner->Cleanup(); });
  }

  // Advances this page in place instead of making a new one. The request hops to the core's
  // thread, the core answers there, and a second hop back swaps in the new inner page, response
  // and source before done receives this same object. self is carried through both hops, so the
  // page outlives the request even if the caller drops it meanwhile.
  void GetNextQueryPage(PageCallback done) override {
    static const Location kNext("GetNextQueryPage", kLogPath, 167);
    static const Location kBack("operator()", kLogPath, 169);
    // The inner page is taken here, not on the core's thread, which must not read the field
    // this thread writes.
    thread_runner_->PostTask(kNext, [self = shared_from_this(), inner = inner_page_,
                                     callback_runner = callback_runner_, done]() mutable {
      inner->GetNextQueryPage([self = std::move(self), callback_runner = std::move(callback_runner),
                               done = std::move(done)](std::shared_ptr<QueryPage> page) mutable {
        // The response is taken while still on the core's thread, the only one that may touch the
        // core's page. A unique_ptr captured directly would make the closure impossible to copy,
        // so it travels inside a shared holder.
        auto response = std::make_shared<std::unique_ptr<fenwel::ds::ItemQueryResponse>>(
            page ? page->TakeResponse() : nullptr);
        QueryPageSource source = page ? page->GetSource() : kSourceNone;
        // Moved, so nothing of the caller's is released on this thread.
        callback_runner->PostTask(kBack, [self = std::move(self), page = std::move(page),
                                          response, source, done = std::move(done)]() {
          // These fields are written on the construction thread, the same one that reads them
          // through GetResponse and GetSource, so they need no lock. They must be set before done
          // runs, as the caller may read the page from inside it.
          self->inner_page_ = page;
          self->response_ = std::move(*response);
          self->source_ = source;
          done(self->shared_from_this());
        });
      });
    });
  }

  // The page keeps ownership, so the pointer must not be used after a later page has replaced the
  // response. It is null once TakeResponse has moved the response out.
  const fenwel::ds::ItemQueryResponse* GetResponse() const override { return response_.get(); }
  std::unique_ptr<fenwel::ds::ItemQueryResponse> TakeResponse() override {
    return std::move(response_);
  }
  // Acts on the inner page held at the time of the call. A GetNextQueryPage made afterwards is
  // posted to the same runner, so the new size reaches the inner page ahead of that request.
  void SetPageSize(int32_t page_size) override {
    static const Location kSite("SetPageSize", kLogPath, 189);
    thread_runner_->PostTask(kSite,
                             [inner = inner_page_, page_size]() { inner->SetPageSize(page_size); });
  }
  // The field list is copied into the task, since the caller's vector may be destroyed before the
  // core's thread gets to it.
  void SetFields(const std::vector<fenwel::ds::ItemFieldSelector>& fields) override {
    static const Location kSite("SetFields", kLogPath, 196);
    thread_runner_->PostTask(kSite, [inner = inner_page_, fields]() { inner->SetFields(fields); });
  }
  QueryPageSource GetSource() const override { return source_; }
  // The destructor posts the same call again, so an explicit Cleanup comes in addition to that one
  // and does not replace it.
  void Cleanup() override {
    static const Location kSite("Cleanup", kLogPath, 207);
    thread_runner_->PostTask(kSite, [inner = inner_page_]() { inner->Cleanup(); });
  }

 private:
  std::shared_ptr<TaskRunner> thread_runner_;
  std::shared_ptr<TaskRunner> callback_runner_;
  std::shared_ptr<QueryPage> inner_page_;
  // Null after TakeResponse, or when the page arrived without a response.
  std::unique_ptr<fenwel::ds::ItemQueryResponse> response_;
  QueryPageSource source_;
};

}  // namespace

// ConstructionThreadTaskRunner

ConstructionThreadTaskRunner::ConstructionThreadTaskRunner(
    TraceRecorder* trace_recorder, std::shared_ptr<PlatformDelegate> delegate)
    : TaskRunner(trace_recorder), delegate_(std::move(delegate)) {}

// Has no queue of its own: delay and closure go straight to the host's delegate. The facade
// depends on that delegate running closures on the construction thread, because observer_ids_ and
// the page fields are used from these tasks without a lock.
void ConstructionThreadTaskRunner::PostDelayedTask(uint32_t delay_ms, Closure closure) {
  delegate_->Execute(delay_ms, std::move(closure));
}

// BackgroundThreadPlatformDelegate

BackgroundThreadPlatformDelegate::BackgroundThreadPlatformDelegate(
    std::shared_ptr<PlatformDelegate> delegate, std::shared_ptr<TaskRunner> thread_runner,
    std::shared_ptr<TaskRunner> callback_runner, uint64_t construction_thread_id)
    : delegate_(std::move(delegate)),
      thread_runner_(std::move(thread_runner)),
      callback_runner_(std::move(callback_runner)),
      construction_thread_id_(construction_thread_id),
      online_answers_(std::make_shared<Answers>()),
      syncing_answers_(std::make_shared<Answers>()) {}

// SUCCESS says only that the request was posted. The Status the host's delegate returns is dropped
// inside the task, and the options are copied so that they outlive this call.
Status BackgroundThreadPlatformDelegate::Initialize(const options::InitializeOptions& options) {
  static const Location kHop("Initialize", kLogPath, 32);
  callback_runner_->PostTask(kHop, [delegate = delegate_, options]() {
    delegate->Initialize(options);
  });
  // The host's own answer comes later, on its thread; nothing waits for it.
  return SUCCESS;
}

// Work that the core hands to its platform is turned back to "brannic_thread" and does not reach
// the host's Execute. The core's delayed tasks therefore run on the same thread as its other calls
// and cannot overlap them.
void BackgroundThreadPlatformDelegate::Execute(uint32_t delay_ms, Closure closure) {
  thread_runner_->PostDelayedTask(delay_ms, std::move(closure));
}

// Turns an asynchronous question to the host into a blocking one. The question is posted to the
// construction thread, its answer is pushed onto a queue, and the asking thread sleeps until it
// can pop one. Answers carry no mark of who asked, so they are matched to questions purely by
// order within one Answers object.
bool BackgroundThreadPlatformDelegate::WaitForAnswer(Answers* answers, const Location& check,
                                                     const Location& hop,
                                                     std::function<bool()> ask) {
  if (GetCurrentThreadId() == construction_thread_id_) {
    AssertNotCalledOnConstructionThread(construction_thread_id_, check);
    // The answer would be made on this very thread: waiting for it could only end at shutdown.
    return ask();
  }
  // Finds the shared owner of the raw pointer passed in, so that the posted task keeps the queue,
  // mutex and condition variable alive even if this delegate is destroyed before the host answers.
  std::shared_ptr<Answers> shared =
      answers == online_answers_.get() ? online_answers_ : syncing_answers_;
  callback_runner_->PostTask(hop, [shared, ask = std::move(ask)]() {
    // The host is asked before the lock is taken. Holding the mutex during the call would make
    // Stop and the waiting thread wait for the host as well.
    bool answer = ask();
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->queue.push_back(answer);
    shared->ready.notify_one();
  });
  std::unique_lock<std::mutex> lock(answers->mutex);
  // The loop is needed because a condition variable can wake without a notification. An answer
  // that arrives before the wait begins is not lost either: it is already in the queue, so the
  // first pass returns it without sleeping.
  for (;;) {
    // Once stopped no answer task runs any more; a queued one may be stale.
    if (answers->stopped) return false;
    if (!answers->queue.empty()) {
      bool answer = answers->queue.front();
      answers->queue.pop_front();
      return answer;
    }
    answers->ready.wait(lock);
  }
}

// False can mean that the host is offline or that the delegate has been stopped; the caller cannot
// tell which.
bool BackgroundThreadPlatformDelegate::IsOnline() {
  static const Location kCheck("IsOnline", kLogPath, 46);
  static const Location kHop("IsOnline", kLogPath, 47);
  return WaitForAnswer(online_answers_.get(), kCheck, kHop,
                       [delegate = delegate_]() { return delegate->IsOnline(); });
}

bool BackgroundThreadPlatformDelegate::IsBackgroundSyncingEnabled(LocalStore* local_store) {
  static const Location kCheck("IsBackgroundSyncingEnabled", kLogPath, 67);
  static const Location kHop("IsBackgroundSyncingEnabled", kLogPath, 68);
  // Uses a separate queue from IsOnline, so a late answer to one question cannot be popped as the
  // answer to the other. local_store is captured as a bare pointer and is read on the construction
  // thread, not on the thread that asked.
  return WaitForAnswer(syncing_answers_.get(), kCheck, kHop, [delegate = delegate_, local_store]() {
    return delegate->IsBackgroundSyncingEnabled(local_store);
  });
}

void BackgroundThreadPlatformDelegate::ListenForNetworkStatusChange(NetworkListener callback) {
  static const Location kWrap("ListenForNetworkStatusChange", kLogPath, 59);
  static const Location kHop("ListenForNetworkStatusChange", kLogPath, 61);
  // Two threads are crossed here. The host's delegate is given the listener on the construction
  // thread, and when it later reports a change, the bound version posts the bool to the core's
  // thread, where the core's own listener runs.
  std::function<void(bool)> bound = BindToTaskRunner(kWrap, thread_runner_, std::move(callback));
  callback_runner_->PostTask(kHop, [delegate = delegate_, bound]() {
    delegate->ListenForNetworkStatusChange(bound);
  });
}

// The flag is set under the mutex so that a waiter cannot check it, miss the notification and then
// sleep for good. Waiters get false, and so do later questions from other threads, even if an
// answer is still queued. The flag is not cleared again here.
void BackgroundThreadPlatformDelegate::Stop() {
  for (Answers* answers : {online_answers_.get(), syncing_answers_.get()}) {
    std::lock_guard<std::mutex> lock(answers->mutex);
    answers->stopped = true;
    answers->ready.notify_all();
  }
}

// BackgroundThreadTraceSink

BackgroundThreadTraceSink::BackgroundThreadTraceSink(std::weak_ptr<TraceSink> previous,
                                                     std::shared_ptr<TaskRunner> callback_runner)
    : previous_(std::move(previous)), callback_runner_(std::move(callback_runner)) {}

// Forwarded at once on the calling thread, unlike the two field events below, so the previous sink
// can be entered from "brannic_thread" too. The event is dropped if that sink has gone.
void BackgroundThreadTraceSink::RecordEvent(const TraceEvent& event) {
  if (std::shared_ptr<TraceSink> previous = previous_.lock()) previous->RecordEvent(event);
}

void BackgroundThreadTraceSink::OnFieldEventBegin(int32_t field_event, uint64_t span_id) {
  static const Location kHop("BeginFieldEvent", kLogPath, 102);
  // Only a weak reference travels with the task, and it is locked on the construction thread when
  // the task runs. A queued event therefore does not prolong the previous sink's life.
  callback_runner_->PostTask(kHop, [previous = previous_, field_event, span_id]() {
    if (std::shared_ptr<TraceSink> sink = previous.lock()) {
      sink->OnFieldEventBegin(field_event, span_id);
    }
  });
}

void BackgroundThreadTraceSink::OnFieldEventEnd(int32_t field_event, bool error,
                                                uint64_t span_id) {
  static const Location kHop("EndFieldEvent", kLogPath, 111);
  callback_runner_->PostTask(kHop, [previous = previous_, field_event, error, span_id]() {
    if (std::shared_ptr<TraceSink> sink = previous.lock()) {
      sink->OnFieldEventEnd(field_event, error, span_id);
    }
  });
}

// BackgroundThreadBrannicDecoratorImpl: frame

// Registration, runner binding and posting sites of one posted operation.
struct BackgroundThreadBrannicDecoratorImpl::Sites {
  // One function name serves three sites. Sites("Initialize", 268, 270, 274), for example, gives a
  // wrap site at 268, a bind site at 270 and a post site at 274, all under kLogPath.
  Sites(const char* function, int32_t wrap_line, int32_t bind_line, int32_t post_line)
      : wrap(function, kLogPath, wrap_line),
        bind(function, kLogPath, bind_line),
        post(function, kLogPath, post_line) {}
  Location wrap;
  Location bind;
  Location post;
};


// Construction and start are separate steps because weak_from_this is empty until make_shared has
// finished. Starting afterwards means that the first task on the core's thread sees a complete
// object with an owner.
std::shared_ptr<BackgroundThreadBrannicDecoratorImpl> BackgroundThreadBrannicDecoratorImpl::Create(
    const BrannicComponents& components, CoreFactory make_core, Clock* clock) {
  auto facade =
      std::make_shared<BackgroundThreadBrannicDecoratorImpl>(PrivateTag(), components, clock);
  facade->Start(std::move(make_core));
  return facade;
}

// The wrapper is built from thread_, callback_runner_ and construction_thread_id_, so those
// members have to be initialized before it. The thread that runs this constructor becomes the
// construction thread for the rest of the object's life.
BackgroundThreadBrannicDecoratorImpl::BackgroundThreadBrannicDecoratorImpl(
    PrivateTag, const BrannicComponents& components, Clock* clock)
    : components_(components),
      thread_("brannic_thread", components.trace_recorder, clock),
      construction_thread_id_(GetCurrentThreadId()),
      callback_runner_(std::make_shared<ConstructionThreadTaskRunner>(
          components.trace_recorder, components.platform_delegate)),
      platform_delegate_wrapper_(std::make_shared<BackgroundThreadPlatformDelegate>(
          components.platform_delegate, thread_.task_runner(), callback_runner_,
          construction_thread_id_)),
      cloud_store_(components.cloud_store),
      safe_callback_factory_(std::make_unique<SafeCallbackFactory>()) {
  // The recorder's current sink is remembered inside the wrapper before the wrapper takes its
  // place, which lets the destructor put it back. Without a recorder there is no sink wrapper, and
  // the destructor allows for that.
  if (TraceRecorder* recorder = components_.trace_recorder) {
    trace_sink_wrapper_ =
        std::make_shared<BackgroundThreadTraceSink>(recorder->sink(), callback_runner_);
    recorder->SetSink(trace_sink_wrapper_);
  }
  // The swap comes after callback_runner_ was given the host's own delegate. If that runner used
  // the wrapper, its tasks would be sent to "brannic_thread" and callbacks would never reach the
  // host's thread.
  components_.platform_delegate = platform_delegate_wrapper_;
}

void BackgroundThreadBrannicDecoratorImpl::Start(CoreFactory make_core) {
  static const Location kCreation("BackgroundThreadBrannicDecoratorImpl", kLogPath, 260);
  // Works on a copy, so components_ keeps the caller's settings for the two fields changed here.
  // The platform delegate in the copy is already the wrapper, since the constructor swapped it.
  BrannicComponents creation = components_;
  creation.use_background_thread = false;
  creation.cloud_task_runner = callback_runner_;
  if (!make_core) make_core = [](const BrannicComponents& parts) { return BrannicImpl::Create(parts); };
  // Posted before Create returns, so operations called on the finished facade queue up behind the
  // core's creation and find impl_ set. The bare this is tolerable because the destructor shuts
  // the thread down before members go.
  thread_.PostTask(kCreation, [this, creation, make_core]() { impl_ = make_core(creation); });
}

// Without an earlier shutdown this runs ShutdownInternal, which asserts that it is on the
// construction thread. The last reference should therefore be dropped there, or Shutdown be
// completed first.
BackgroundThreadBrannicDecoratorImpl::~BackgroundThreadBrannicDecoratorImpl() {
  // The core's thread still runs closures that use this object and the core: end it first.
  if (!shut_down_.load()) ShutdownInternal();
  if (TraceRecorder* recorder = components_.trace_recorder) {
    // The old sink is restored only while ours is still installed. If someone set another sink in
    // the meantime, restoring would throw theirs away.
    if (trace_sink_wrapper_ && recorder->sink() == trace_sink_wrapper_) {
      recorder->SetSink(trace_sink_wrapper_->previous());
    }
  }
  // Registrations end first, uncalled; then the core, before the thread object goes.
  safe_callback_factory_.reset();
  impl_.reset();
}

// On the construction thread the shutdown is finished when this returns; from another thread it is
// merely queued. The queued task holds a weak reference, so it does not keep the facade alive, and
// if the facade has gone by then, its destructor has already done the work.
void BackgroundThreadBrannicDecoratorImpl::Shutdown() {
  static const Location kPost("Shutdown", kLogPath, 294);
  if (GetCurrentThreadId() == construction_thread_id_) {
    ShutdownInternal();
    return;
  }
  std::weak_ptr<BackgroundThreadBrannicDecoratorImpl> weak = weak_from_this();
  callback_runner_->PostTask(kPost, [weak]() {
    if (auto self = weak.lock()) self->ShutdownInternal();
  });
}

void BackgroundThreadBrannicDecoratorImpl::ShutdownInternal() {
  static const Location kCheck("ShutdownInternal", kLogPath, 299);
  static const Location kCoreShutdown("ShutdownInternal", kLogPath, 304);
  // A second call would reach a cloud store already let go.
  if (shut_down_.load()) return;
  AssertCalledOnConstructionThread(construction_thread_id_, kCheck);
  // Comes first because "brannic_thread" may be blocked in WaitForAnswer. The construction thread
  // is busy in this method and cannot produce the answer, so stopping the core's thread without
  // this release could leave both waiting.
  platform_delegate_wrapper_->Stop();
  if (cloud_store_) {
    cloud_store_->Shutdown();
    cloud_store_.reset();
  }
  callback_runner_->Stop();
  // The core has to be shut down on its own thread, so this is posted before thread_.Stop(). impl_
  // itself is kept until the destructor, because closures on that thread may still read it.
  thread_.PostTask(kCoreShutdown, [this]() {
    if (impl_) impl_->Shutdown();
  });
  shut_down_.store(true);
  thread_.Stop();
}

// Layers two wrappers around the caller's callback. The inner one is registered with the factory
// and removed after one run; the outer one posts to callback_runner_. When the core calls the
// result on its thread, only the outer part runs there, and both the registry and the caller's
// code are reached on the construction thread.
template <typename... Args>
std::function<void(Args...)> BackgroundThreadBrannicDecoratorImpl::WrapCallback(
    const Location& wrap, const Location& bind, std::function<void(Args...)> done) {
  std::function<void(Args...)> registered =
      safe_callback_factory_->Wrap(wrap, std::move(done), /*remove_after_run=*/true);
  return BindToTaskRunner(bind, callback_runner_, std::move(registered));
}

// impl_ is read when the task runs, not when it is posted, because the core may not exist yet at
// the time of the call. If creation gave no core, the call is skipped and its callback is not run.
void BackgroundThreadBrannicDecoratorImpl::PostToCore(const Location& location,
                                                      std::function<void(Brannic*)> call) {
  thread_.PostTask(location, [this, call = std::move(call)]() {
    if (impl_) call(impl_.get());
  });
}

int64_t BackgroundThreadBrannicDecoratorImpl::GetContentSize(const fenwel::ds::Item& /*item*/) {
  BRANNIC_LOG_SITE(ERROR, kLogPath, "GetContentSize", 770, "Unimplemented GetContentSize()");
  return -1;
}

// Operations posted to "brannic_thread"

void BackgroundThreadBrannicDecoratorImpl::Initialize(const options::InitializeOptions& options,
                                                      StatusCallback done) {
  static const Sites kSites("Initialize", 268, 270, 274);
  // MergeFrom alone would keep values from an earlier call wherever the new options leave a field
  // unset, so the stored copy is cleared first.
  options_.Clear();
  options_.MergeFrom(options);
  StatusCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [options, bound](Brannic* core) { core->Initialize(options, bound); });
}

// The plain shape of a posted operation: wrap and bind the callback, then post a task that owns
// copies of its arguments. The sites are static, so they outlast the queued work that refers to
// them.
void BackgroundThreadBrannicDecoratorImpl::ResetCache(StatusTextCallback done) {
  static const Sites kSites("ResetCache", 317, 319, 321);
  StatusTextCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [bound](Brannic* core) { core->ResetCache(bound); });
}

void BackgroundThreadBrannicDecoratorImpl::GetAccount(AccountCallback done) {
  static const Sites kSites("GetAccount", 326, 328, 330);
  AccountCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [bound](Brannic* core) { core->GetAccount(bound); });
}

void BackgroundThreadBrannicDecoratorImpl::GetFeatureSwitches(FeatureSwitchesCallback done) {
  static const Sites kSites("GetFeatureSwitches", 335, 337, 339);
  FeatureSwitchesCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [bound](Brannic* core) { core->GetFeatureSwitches(bound); });
}

// Cannot use WrapCallback, since the core's page must not be handed to the caller as it is. The
// callback is only registered here; the hop back is written out so that a QueryPageImpl can be
// built around the page on the construction thread.
void BackgroundThreadBrannicDecoratorImpl::QueryPaged(const fenwel::ds::ItemQueryRequest& request,
                                                      const fenwel::ds::QueryOptions& options,
                                                      QueryPage::PageCallback done) {
  static const Location kWrap("QueryPaged", kLogPath, 346);
  static const Location kPost("QueryPaged", kLogPath, 348);
  static const Location kBack("operator()", kLogPath, 351);
  QueryPage::PageCallback registered =
      safe_callback_factory_->Wrap(kWrap, std::move(done), /*remove_after_run=*/true);
  PostToCore(kPost, [this, request, options, registered](Brannic* core) {
    core->QueryPaged(request, options, [this, registered](std::shared_ptr<QueryPage> page) {
      std::weak_ptr<BackgroundThreadBrannicDecoratorImpl> weak = weak_from_this();
      // Response and source are read here because this callback runs on the core's side. After the
      // hop, the construction thread only stores the inner page and posts to it.
      auto response = std::make_shared<std::unique_ptr<fenwel::ds::ItemQueryResponse>>(
          page ? page->TakeResponse() : nullptr);
      QueryPageSource source = page ? page->GetSource() : kSourceNone;
      callback_runner_->PostTask(kBack, [weak, page, response, source, registered]() {
        // Locked for the whole delivery, as the new page needs the facade's two runners. If the
        // facade has gone, the answer is dropped without calling back.
        std::shared_ptr<BackgroundThreadBrannicDecoratorImpl> self = weak.lock();
        if (!self) return;
        // A null page is passed on as null, not wrapped, so the caller can test for it directly.
        if (!page) {
          registered(nullptr);
          return;
        }
        registered(std::make_shared<QueryPageImpl>(self->thread_.task_runner(),
                                                   self->callback_runner_, page,
                                                   std::move(*response), source));
      });
    });
  });
}

void BackgroundThreadBrannicDecoratorImpl::QueryAll(const fenwel::ds::ItemQueryRequest& request,
                                                    QueryAllCallback done) {
  static const Sites kSites("QueryAll", 370, 372, 374);
  QueryAllCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [request, bound](Brannic* core) { core->QueryAll(request, bound); });
}

void BackgroundThreadBrannicDecoratorImpl::QueryAll(const fenwel::ds::ItemQueryRequest& request,
                                                    const fenwel::ds::QueryOptions& options,
                                                    QueryAllCallback done) {
  // Both overloads log under the name QueryAll; only the numbers tell them apart, 370, 372 and 374
  // above against 381, 383 and 385 here.
  static const Sites kSites("QueryAll", 381, 383, 385);
  QueryAllCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post,
             [request, options, bound](Brannic* core) { core->QueryAll(request, options, bound); });
}

void BackgroundThreadBrannicDecoratorImpl::QueryByIds(const fenwel::ds::FindByIdsRequest& request,
                                                      OwnedResponseCallback done) {
  static const Sites kSites("QueryByIds", 394, 396, 398);
  OwnedResponseCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [request, bound](Brannic* core) { core->QueryByIds(request, bound); });
}

void BackgroundThreadBrannicDecoratorImpl::ListTeamFenwels(
    const fenwel::ds::TeamFenwelQueryRequest& request, OwnedResponseCallback done) {
  static const Sites kSites("ListTeamFenwels", 405, 407, 409);
  OwnedResponseCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post,
             [request, bound](Brannic* core) { core->ListTeamFenwels(request, bound); });
}

void BackgroundThreadBrannicDecoratorImpl::GetRootId(TextCallback done) {
  static const Sites kSites("GetRootId", 413, 415, 417);
  TextCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [bound](Brannic* core) { core->GetRootId(bound); });
}

void BackgroundThreadBrannicDecoratorImpl::GetStableId(const std::string& item_id,
                                                       NumberCallback done) {
  static const Sites kSites("GetStableId", 422, 424, 426);
  NumberCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [item_id, bound](Brannic* core) { core->GetStableId(item_id, bound); });
}

void BackgroundThreadBrannicDecoratorImpl::GetLocalCorpusSize(NumberCallback done) {
  static const Sites kSites("GetLocalCorpusSize", 431, 433, 435);
  NumberCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [bound](Brannic* core) { core->GetLocalCorpusSize(bound); });
}

void BackgroundThreadBrannicDecoratorImpl::ListRevisions(
    const fenwel::ds::ListRevisionsRequest& request, ListRevisionsCallback done) {
  static const Sites kSites("ListRevisions", 441, 443, 445);
  ListRevisionsCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [request, bound](Brannic* core) { core->ListRevisions(request, bound); });
}

void BackgroundThreadBrannicDecoratorImpl::PollForChanges(PollCallback done) {
  static const Sites kSites("PollForChanges", 494, 496, 498);
  PollCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [bound](Brannic* core) { core->PollForChanges(bound); });
}

void BackgroundThreadBrannicDecoratorImpl::PollForChangesWithOptions(
    const fenwel::ds::PollForChangesOptions& options, PollCallback done) {
  static const Sites kSites("PollForChangesWithOptions", 504, 506, 508);
  PollCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post,
             [options, bound](Brannic* core) { core->PollForChangesWithOptions(options, bound); });
}

// The ten mutations share one shape: a request message and a MutateItemResponse answer.
#define BRANNIC_POSTED_MUTATION(Operation, RequestType, wrap_line, bind_line, post_line)     \
  void BackgroundThreadBrannicDecoratorImpl::Operation(const fenwel::ds::RequestType& request, \
                                                       MutateCallback done) {                  \
    static const Sites kSites(#Operation, wrap_line, bind_line, post_line);                    \
    MutateCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));            \
    PostToCore(kSites.post,                                                                    \
               [request, bound](Brannic* core) { core->Operation(request, bound); });          \
  }

// This line, for example, defines Update taking an UpdateItemRequest, with 516 as wrap site, 518
// as bind site and 520 as post site. The request is captured by value, so the caller may change or
// free its own message as soon as the method returns.
BRANNIC_POSTED_MUTATION(Update, UpdateItemRequest, 516, 518, 520)
BRANNIC_POSTED_MUTATION(UpdateTeamFenwel, UpdateTeamFenwelRequest, 526, 528, 530)
BRANNIC_POSTED_MUTATION(UpdateRevision, UpdateRevisionRequest, 538, 540, 542)
BRANNIC_POSTED_MUTATION(Create, CreateItemRequest, 550, 552, 554)
BRANNIC_POSTED_MUTATION(CreateTeamFenwel, CreateTeamFenwelRequest, 562, 564, 566)
BRANNIC_POSTED_MUTATION(DeleteTeamFenwel, DeleteTeamFenwelRequest, 574, 576, 578)
BRANNIC_POSTED_MUTATION(Copy, CopyItemRequest, 585, 587, 589)
BRANNIC_POSTED_MUTATION(Remove, RemoveItemRequest, 597, 599, 601)
BRANNIC_POSTED_MUTATION(Delete, DeleteItemRequest, 609, 611, 613)
BRANNIC_POSTED_MUTATION(EmptyTrash, EmptyTrashRequest, 621, 624, 625)

#undef BRANNIC_POSTED_MUTATION

void BackgroundThreadBrannicDecoratorImpl::MigrateItems(OwnedItemList items, StatusCallback done) {
  static const Sites kSites("MigrateItems", 630, 632, 636);
  StatusCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  // Held by a shared holder so the task stays copyable; a task never run frees the items.
  auto holder = std::make_shared<OwnedItemList>(std::move(items));
  // Moving out of the holder leaves it empty, so this relies on the task being run once.
  PostToCore(kSites.post,
             [holder, bound](Brannic* core) { core->MigrateItems(std::move(*holder), bound); });
}

void BackgroundThreadBrannicDecoratorImpl::Open(int64_t stable_id, OpenCallback done) {
  static const Sites kSites("Open", 645, 647, 649);
  OpenCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [stable_id, bound](Brannic* core) { core->Open(stable_id, bound); });
}

void BackgroundThreadBrannicDecoratorImpl::GetThumbnail(int64_t stable_id, DataCallback done) {
  static const Sites kSites("GetThumbnail", 654, 656, 658);
  DataCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post,
             [stable_id, bound](Brannic* core) { core->GetThumbnail(stable_id, bound); });
}

void BackgroundThreadBrannicDecoratorImpl::Precache(int64_t stable_id, StatusCallback done) {
  static const Sites kSites("Precache", 663, 665, 667);
  StatusCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [stable_id, bound](Brannic* core) { core->Precache(stable_id, bound); });
}

// The task shares ownership of the context, so the caller may let go of it while the read is still
// queued.
void BackgroundThreadBrannicDecoratorImpl::Read(std::shared_ptr<ContentContext> context,
                                                int64_t offset, int64_t size, DataCallback done) {
  static const Sites kSites("Read", 674, 676, 678);
  DataCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [context, offset, size, bound](Brannic* core) {
    core->Read(context, offset, size, bound);
  });
}

void BackgroundThreadBrannicDecoratorImpl::PrefetchForRead(std::shared_ptr<ContentContext> context,
                                                           int64_t offset, int64_t size,
                                                           StatusCallback done) {
  static const Sites kSites("PrefetchForRead", 687, 689, 691);
  StatusCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [context, offset, size, bound](Brannic* core) {
    core->PrefetchForRead(context, offset, size, bound);
  });
}

void BackgroundThreadBrannicDecoratorImpl::Write(std::shared_ptr<ContentContext> context,
                                                 int64_t offset, DataBuffer data,
                                                 StatusCallback done) {
  static const Sites kSites("Write", 700, 702, 704);
  StatusCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  // The core as it is now: a context exists only once Open has answered, after creation.
  std::shared_ptr<Brannic> core = impl_;
  // The buffer is moved into the holder and moved again into the core, so the bytes are not copied
  // on the way.
  auto held = std::make_shared<DataBuffer>(std::move(data));
  // Posts directly, as PostToCore would look up impl_ when the task runs. The captured reference
  // also keeps that core alive for as long as the write is queued.
  thread_.PostTask(kSites.post, [core, context, offset, held, bound]() {
    if (core) core->Write(context, offset, std::move(*held), bound);
  });
}

void BackgroundThreadBrannicDecoratorImpl::Truncate(std::shared_ptr<ContentContext> context,
                                                    int64_t size, StatusCallback done) {
  static const Sites kSites("Truncate", 711, 713, 715);
  StatusCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post,
             [context, size, bound](Brannic* core) { core->Truncate(context, size, bound); });
}

void BackgroundThreadBrannicDecoratorImpl::Flush(std::shared_ptr<ContentContext> context,
                                                 StatusCallback done) {
  static const Sites kSites("Flush", 722, 724, 726);
  StatusCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [context, bound](Brannic* core) { core->Flush(context, bound); });
}

// Shares one runner with Write, Truncate and Flush, so a Close called after them is also handed to
// the core after them.
void BackgroundThreadBrannicDecoratorImpl::Close(std::shared_ptr<ContentContext> context,
                                                 StatusCallback done) {
  static const Sites kSites("Close", 731, 733, 735);
  StatusCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [context, bound](Brannic* core) { core->Close(context, bound); });
}

void BackgroundThreadBrannicDecoratorImpl::GetState(StateCallback done) {
  static const Sites kSites("GetState", 741, 743, 745);
  StateCallback bound = WrapCallback(kSites.wrap, kSites.bind, std::move(done));
  PostToCore(kSites.post, [bound](Brannic* core) { core->GetState(bound); });
}

// Observers

template <typename Observer, typename Register>
int64_t BackgroundThreadBrannicDecoratorImpl::RegisterObserver(const Sites& sites,
                                                               const Location& record,
                                                               ObserverKind kind,
                                                               Observer observer,
                                                               Register register_with_core) {
  // Three numbers belong to one observer: callback_id from the factory, facade_id returned to the
  // caller at once, and core_id, known only after the core has answered. If the first observer
  // gets facade id 1 and the core numbers it 7, the caller holds 1 and unregistering later passes
  // 7 to the core.
  int64_t callback_id = -1;
  // An observer is called repeatedly, so its registration must survive a run and is removed
  // explicitly through callback_id.
  Observer registered = safe_callback_factory_->Wrap(sites.wrap, std::move(observer),
                                                     /*remove_after_run=*/false, &callback_id);
  Observer bound = BindToTaskRunner(sites.bind, callback_runner_, std::move(registered));
  const int64_t facade_id = ++next_observer_id_;
  ObserverIds& entry = observer_ids_[facade_id];
  entry.callback_id = callback_id;
  entry.kind = kind;
  // record is captured by reference and used after this method has returned, so callers must pass
  // a Location with static storage.
  PostToCore(sites.post, [this, &record, bound, facade_id, register_with_core](Brannic* core) {
    const int64_t core_id = register_with_core(core, bound);
    // The core's id is known on "brannic_thread", but observer_ids_ belongs to the construction
    // thread, so storing it takes another hop.
    callback_runner_->PostTask(record, [this, facade_id, core_id]() {
      // Posting order brings this before any unregistration's lookup of the same id.
      auto found = observer_ids_.find(facade_id);
      if (found != observer_ids_.end()) found->second.core_id = core_id;
    });
  });
  return facade_id;
}

int64_t BackgroundThreadBrannicDecoratorImpl::RegisterChangeNotifyObserver(
    ChangeObserver observer) {
  static const Sites kSites("RegisterChangeNotifyObserver", 451, 454, 458);
  static const Location kRecord("operator()", kLogPath, 461);
  return RegisterObserver(kSites, kRecord, ObserverKind::kChange, std::move(observer),
                          [](Brannic* core, const ChangeObserver& bound) {
                            return core->RegisterChangeNotifyObserver(bound);
                          });
}

// Draws ids from the same counter as change observers, so a facade id is unique across both kinds.
// The core may give a change and an activity observer the same number, which is why the kind is
// stored with the entry.
int64_t BackgroundThreadBrannicDecoratorImpl::RegisterActivityObserver(ActivityObserver observer) {
  static const Sites kSites("RegisterActivityObserver", 752, 755, 759);
  static const Location kRecord("operator()", kLogPath, 762);
  return RegisterObserver(kSites, kRecord, ObserverKind::kActivity, std::move(observer),
                          [](Brannic* core, const ActivityObserver& bound) {
                            return core->RegisterActivityObserver(bound);
                          });
}

// Accepts ids of both observer kinds. A change observer takes four hops: to the core's thread and
// back for the lookup, then again to unregister with the core and drop the registration.
void BackgroundThreadBrannicDecoratorImpl::UnregisterChangeNotifyObserver(int64_t observer_id) {
  static const Location kFirst("UnregisterChangeNotifyObserver", kLogPath, 471);
  static const Location kSecond("operator()", kLogPath, 472);
  static const Location kThird("operator()", kLogPath, 482);
  static const Location kFourth("operator()", kLogPath, 484);
  // Through the core's thread first, so the registration's id has come back before the lookup.
  thread_.PostTask(kFirst, [this, observer_id]() {
    callback_runner_->PostTask(kSecond, [this, observer_id]() {
      auto found = observer_ids_.find(observer_id);
      // An unknown id, or one already unregistered, ends here, so a repeated call does nothing.
      if (found == observer_ids_.end()) return;
      // Copied before the erase, which destroys the entry that the iterator points to.
      const ObserverIds ids = found->second;
      observer_ids_.erase(found);
      if (ids.kind == ObserverKind::kActivity) {
        // The core numbers activity observers apart and keeps them until it shuts down: its
        // change observer of the same number is not this one.
        safe_callback_factory_->Remove(ids.callback_id);
        return;
      }
      // The core lets go of the observer before its registration is removed, so the core does not
      // hold a callback whose registration has already ended. The removal goes back to the
      // construction thread, where registered callbacks run.
      PostToCore(kThird, [this, ids](Brannic* core) {
        core->UnregisterChangeNotifyObserver(ids.core_id);
        callback_runner_->PostTask(kFourth,
                                   [this, ids]() { safe_callback_factory_->Remove(ids.callback_id); });
      });
    });
  });
}

}  // namespace brannic
