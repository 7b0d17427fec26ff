#include "client/fenwel_api/cross_thread_transport_decorator.h"

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/base/thread.h"
#include "client/base/trace.h"

namespace brannic::fenwel_api {
namespace {

using sparrin::client::AsyncDataReader;
using sparrin::client::DataReader;
using sparrin::client::DataWriter;
using sparrin::client::HttpRequest;
using sparrin::client::HttpResponse;

constexpr char kFile[] = "apps/fenwel/brannic/client/fenwel_api/cross_thread_transport_decorator";

Location At(const char* function) { return Location(function, kFile, 0); }

// Stands in for the real request when none could be made: the decorator was shut down.
class InertHttpRequest : public HttpRequest {
 public:
  InertHttpRequest(const std::string& method, sparrin::client::HttpTransport* transport)
      : HttpRequest(method, transport) {}

 protected:
  void DoExecute(HttpResponse*) override {}
  void DoExecuteAsync(HttpResponse*, std::function<void()>) override {}
};

// What an outer request hands to the real request, taken on the caller's thread so that the
// transport side never reads the outer request: every attempt carries exactly the outer
// request's method, URL, headers and body as they stand then (a redirect may have changed each
// of them, and dropped Authorization for another host). A preparation hands it over and takes
// back what the host made of it the same way.
struct Outgoing {
  std::string method;
  std::string url;
  sparrin::client::HttpRequestOptions options;
  sparrin::client::HttpHeaderMap headers;
  sparrin::client::AuthorizationCredential* credential = nullptr;
  bool carries_secret = false;
  std::unique_ptr<DataReader> content_reader;
  std::unique_ptr<AsyncDataReader> async_content_reader;
};

// The bodies travel with what is taken, and come back with the answer or the preparation.
Outgoing TakeOutgoing(HttpRequest* request) {
  Outgoing outgoing;
  outgoing.method = request->http_method();
  outgoing.url = request->url();
  outgoing.options = request->options();
  outgoing.headers = request->headers();
  outgoing.credential = request->credential();
  outgoing.carries_secret = request->carries_secret();
  outgoing.content_reader = request->TakeContentReader();
  outgoing.async_content_reader = request->TakeAsyncContentReader();
  return outgoing;
}

// `request` becomes what `outgoing` holds.
void GiveOutgoing(Outgoing outgoing, HttpRequest* request) {
  request->set_http_method(std::move(outgoing.method));
  request->set_url(std::move(outgoing.url));
  *request->mutable_options() = outgoing.options;
  std::vector<std::string> names;
  for (const auto& header : request->headers()) names.push_back(header.first);
  for (const std::string& name : names) request->RemoveHeader(name);
  for (const auto& [name, value] : outgoing.headers) request->AddHeader(name, value);
  request->set_credential(outgoing.credential);
  request->set_carries_secret(outgoing.carries_secret);
  request->set_content_reader(std::move(outgoing.content_reader));
  request->set_async_content_reader(std::move(outgoing.async_content_reader));
}

// The host's transport gets the host's own credential on its requests, not the client's wrapper
// of it, which only brings refreshes back to the client's thread.
void GiveOutgoingToHost(Outgoing outgoing, HttpRequest* wrapped) {
  if (auto* cross = dynamic_cast<CrossThreadCredential*>(outgoing.credential)) {
    outgoing.credential = cross->wrapped();
  }
  GiveOutgoing(std::move(outgoing), wrapped);
}

// The observer the host lent its transport hears of each attempt of the transport's own
// requests, as it would were they executed without the decorator.
void TellSending(sparrin::client::RequestObserver* observer, HttpRequest* wrapped) {
  if (observer != nullptr) observer->AboutToSend(wrapped);
}
void TellAnswered(sparrin::client::RequestObserver* observer, HttpRequest* wrapped) {
  if (observer == nullptr) return;
  const sparrin::client::Status failure = wrapped->state()->transport_status();
  if (!failure.ok()) {
    observer->TransportFailed(wrapped, failure);
  } else if (wrapped->state()->http_code() != 0) {
    observer->ResponseReceived(wrapped, wrapped->state()->http_code());
  }
}

// Shared by the caller's side and the real request for one attempt. The body reaches the
// caller's writer through it while the caller still waits; the rest of the answer waits here
// until the attempt has ended and is handed over on the caller's side.
struct AttemptLink {
  enum class Caller { kWaiting, kCleared, kGone };

  std::mutex mutex;
  Caller caller = Caller::kWaiting;
  DataWriter* writer;  // the caller's body writer, written only while kWaiting
  int32_t http_code = 0;
  sparrin::client::Status transport_status;
  sparrin::client::HttpResponseHeaders headers;
  std::unique_ptr<DataReader> content_reader;
  std::unique_ptr<AsyncDataReader> async_content_reader;

  explicit AttemptLink(DataWriter* writer) : writer(writer) {}

  // Once this returns no byte reaches the caller's writer any more.
  void Release(Caller why) {
    std::lock_guard<std::mutex> lock(mutex);
    if (caller == Caller::kWaiting) caller = why;
  }
  Caller state() {
    std::lock_guard<std::mutex> lock(mutex);
    return caller;
  }
};

// The real request's body writer during an attempt: forwards to the caller's writer while the
// caller waits, and refuses once it no longer does, which stops the transfer.
class RelayWriter : public DataWriter {
 public:
  explicit RelayWriter(std::shared_ptr<AttemptLink> link) : link_(std::move(link)) {}

 protected:
  sparrin::client::Status DoWrite(int64_t bytes, const char* data) override {
    std::lock_guard<std::mutex> lock(link_->mutex);
    if (link_->caller != AttemptLink::Caller::kWaiting) {
      return sparrin::client::Status(sparrin::client::ABORTED, "Nobody waits for the answer");
    }
    return link_->writer->Write(bytes, data);
  }
  sparrin::client::Status DoEnd() override {
    std::lock_guard<std::mutex> lock(link_->mutex);
    if (link_->caller != AttemptLink::Caller::kWaiting) return sparrin::client::Status();
    return link_->writer->End();
  }
  sparrin::client::Status DoClear() override {
    std::lock_guard<std::mutex> lock(link_->mutex);
    if (link_->caller != AttemptLink::Caller::kWaiting) return sparrin::client::Status();
    return link_->writer->Clear();
  }
  std::unique_ptr<DataReader> DoNewDataReader(sparrin::client::ReaderDeleter deleter) override {
    if (deleter) deleter();  // the bytes are the caller's writer's
    return nullptr;
  }

 private:
  std::shared_ptr<AttemptLink> link_;
};

// On the transport executor: the real request becomes the outer one of this attempt.
void Apply(Outgoing outgoing, HttpRequest* wrapped, const std::shared_ptr<AttemptLink>& link) {
  GiveOutgoingToHost(std::move(outgoing), wrapped);
  HttpResponse* own = wrapped->response();
  // Replacing the writer first keeps the last attempt's relay from clearing its caller's body.
  own->set_body_writer(std::make_unique<RelayWriter>(link));
  own->set_body_reader(nullptr);
  own->ClearHeaders();
  own->state()->set_http_code(0);
  own->state()->set_transport_status(sparrin::client::Status());
}

// Where the real request ended: keeps its answer and the bodies for the caller's side.
void Collect(HttpRequest* wrapped, AttemptLink* link) {
  HttpResponse* own = wrapped->response();
  std::lock_guard<std::mutex> lock(link->mutex);
  link->http_code = own->state()->http_code();
  link->transport_status = own->state()->transport_status();
  link->headers = own->headers();
  own->ClearHeaders();
  link->content_reader = wrapped->TakeContentReader();
  link->async_content_reader = wrapped->TakeAsyncContentReader();
}

}  // namespace

// Keeps a completion from touching an outer request that is gone: the destructor marks it and
// waits for a completion that is handing its answer over at that moment.
struct RequestGuard {
  std::mutex mutex;
  std::condition_variable idle;
  bool destroyed = false;
  bool busy = false;

  // False when the request is gone; else marks it busy until Leave.
  bool Enter() {
    std::lock_guard<std::mutex> lock(mutex);
    if (destroyed) return false;
    busy = true;
    return true;
  }
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex);
    busy = false;
    idle.notify_all();
  }
  void Destroy() {
    std::unique_lock<std::mutex> lock(mutex);
    destroyed = true;
    idle.wait(lock, [this] { return !busy; });
  }
};

class CrossThreadHttpRequest;

namespace {

void MarkAborted(HttpResponse* response) {
  response->set_receiving_response(nullptr);
  response->state()->set_http_code(0);
  response->state()->set_transport_status(
      sparrin::client::Status(sparrin::client::ABORTED, "Transport shut down"));
}

// The end of one asynchronous execution, run once on whichever executor takes it.
struct PendingCompletion {
  PendingCompletion(CrossThreadHttpRequest* outer, HttpResponse* response,
                    std::shared_ptr<RequestGuard> guard, std::shared_ptr<AttemptLink> link,
                    std::shared_ptr<std::atomic<bool>> shut_down, std::function<void()> done,
                    bool aborted)
      : outer(outer),
        response(response),
        guard(std::move(guard)),
        link(std::move(link)),
        shut_down(std::move(shut_down)),
        done(std::move(done)),
        aborted(aborted) {}

  CrossThreadHttpRequest* outer;
  HttpResponse* response;
  std::shared_ptr<RequestGuard> guard;
  std::shared_ptr<AttemptLink> link;  // null when nothing was sent
  std::shared_ptr<std::atomic<bool>> shut_down;
  std::function<void()> done;
  bool aborted;  // never sent
  std::atomic<bool> taken{false};

  // `stopped`: the task executor was stopped or dropped it.
  void Finish(bool stopped);
};

// Whatever answers a host's object gives on a thread of its own comes to the task executor
// here, once. A request that deletes itself when done goes only in its completion, so a completion
// that is never run keeps whatever the request's callback holds, the cloud store among them. So it
// goes past the task executor's stop flag (the client stops its executor before the store, and the
// store's callbacks do nothing once it is shut down), to the transport executor when the task
// executor drops it at once, which it does once its client is gone, and inline when that one
// is gone too.
void PostAnswer(const std::shared_ptr<TaskRunner>& task_executor,
                const std::shared_ptr<TaskRunner>& transport_executor, const char* function,
                std::function<void(bool stopped)> answer) {
  struct Once {
    std::function<void(bool)> answer;
    std::atomic<bool> taken{false};
    void Run(bool stopped) {
      if (!taken.exchange(true)) answer(stopped);
    }
  };
  auto once = std::make_shared<Once>();
  once->answer = std::move(answer);
  // Still held after the post only when the task executor kept the closure.
  auto kept = std::make_shared<char>(0);
  task_executor->PostDelayedTask(0, [once, kept, function, stopped = task_executor->cancel_flag(),
                                     recorder = task_executor->trace_recorder()] {
    if (stopped->load()) {
      once->Run(true);  // untraced: the recorder may be gone with the client
      return;
    }
    TraceSpanRef span = BeginTrace(0, recorder, At(function), "RunTask");
    once->Run(false);
    EndTraceSpan(&span);
  });
  if (kept.use_count() > 1 || once->taken.load()) return;
  if (transport_executor) {
    transport_executor->PostDelayedTask(0, [once, kept] { once->Run(true); });
  }
  // Both executors gone with their client: nothing else would ever run it.
  if (kept.use_count() == 1 && !once->taken.load()) once->Run(true);
}

// A host's answer callback whose first call reaches `deliver` on the task executor (`stopped`
// as PostAnswer tells it); a later call is logged and dropped, and one the host lets go without
// calling (its pool torn down, a path that forgot it) delivers `unanswered` once the last copy
// goes, so that what waited for it still ends. The credential's refresh answers and the error
// handler's decisions all come back through here. An answer for which `in_place` holds is
// delivered where it is given (stopped when the task executor is); every other goes through the
// task executor, even one given at once, since the caller may still be in the middle of what
// asked.
template <typename Answer>
std::function<void(Answer)> BringBack(std::shared_ptr<TaskRunner> task_executor,
                                      std::shared_ptr<TaskRunner> transport_executor,
                                      const char* function, Answer unanswered,
                                      std::function<void(Answer, bool stopped)> deliver,
                                      std::function<bool()> in_place = nullptr) {
  struct Awaited {
    std::shared_ptr<TaskRunner> task_executor;
    std::shared_ptr<TaskRunner> transport_executor;
    const char* function;
    Answer unanswered;
    std::function<void(Answer, bool)> deliver;
    std::function<bool()> in_place;
    std::atomic<bool> answered{false};

    void Post(Answer answer) {
      PostAnswer(task_executor, transport_executor, function,
                 [deliver = deliver, answer = std::move(answer)](bool stopped) {
                   deliver(answer, stopped);
                 });
    }
    ~Awaited() {
      if (answered.load()) return;
      BRANNIC_LOG_SITE(ERROR, kFile, "BringBack", 0, "%s was let go without an answer", function);
      Post(std::move(unanswered));
    }
  };
  auto awaited = std::make_shared<Awaited>();
  awaited->task_executor = std::move(task_executor);
  awaited->transport_executor = std::move(transport_executor);
  awaited->function = function;
  awaited->unanswered = std::move(unanswered);
  awaited->deliver = std::move(deliver);
  awaited->in_place = std::move(in_place);
  return [awaited](Answer answer) {
    if (awaited->answered.exchange(true)) {
      BRANNIC_LOG_SITE(ERROR, kFile, "BringBack", 0,
                       "%s answered again; the later answer is dropped", awaited->function);
      return;
    }
    if (awaited->in_place && awaited->in_place()) {
      awaited->deliver(std::move(answer), awaited->task_executor->cancel_flag()->load());
      return;
    }
    awaited->Post(std::move(answer));
  };
}

void PostCompletion(const std::shared_ptr<TaskRunner>& task_executor,
                    const std::shared_ptr<TaskRunner>& transport_executor,
                    std::shared_ptr<PendingCompletion> pending) {
  PostAnswer(task_executor, transport_executor, "DoExecuteAsync",
             [pending](bool stopped) { pending->Finish(stopped); });
}

}  // namespace

class CrossThreadHttpRequest : public HttpRequest {
 public:
  CrossThreadHttpRequest(const std::string& method, CrossThreadTransportDecorator* decorator,
                         std::unique_ptr<HttpRequest> wrapped)
      : HttpRequest(method, decorator),
        decorator_(decorator),
        inert_(dynamic_cast<InertHttpRequest*>(wrapped.get()) != nullptr),
        transport_executor_(decorator->transport_executor_),
        task_executor_(decorator->task_executor_),
        wrapped_request_(std::move(wrapped)),
        guard_(std::make_shared<RequestGuard>()) {}

  // An attempt still under way keeps the real request and ends without touching this one.
  ~CrossThreadHttpRequest() override {
    if (link_) link_->Release(AttemptLink::Caller::kGone);
    guard_->Destroy();
  }

  void Clear() override {
    if (link_) link_->Release(AttemptLink::Caller::kCleared);
    link_.reset();
    HttpRequest::Clear();
  }

  // The wrapped transport prepares the real request as it would its own, where it touches its
  // requests; what it changes (a header, the URL) comes back here, so every attempt carries it.
  void Prepare() {
    if (inert_ || decorator_->shut_down_->load()) return;
    sparrin::client::AuthorizationCredential* own_credential = credential();
    auto seen = std::make_shared<Outgoing>(TakeOutgoing(this));
    // Its own wait: another thread's request may wait on the decorator at the same time.
    auto prepared = std::make_shared<BlockingQueue<char>>();
    decorator_->waiters_->Add(prepared);
    auto work = [wrapped = wrapped_request_, seen, transport = decorator_->wrapped_transport_,
                 prepared, shut_down = decorator_->shut_down_] {
      if (shut_down->load()) return;
      GiveOutgoingToHost(std::move(*seen), wrapped.get());
      transport->OnRequestPrepared(wrapped.get());
      *seen = TakeOutgoing(wrapped.get());
      prepared->Push(0);
    };
    if (decorator_->OnTransportThread()) {
      work();
    } else {
      transport_executor_->PostTask(At("OnRequestPrepared"), std::move(work));
    }
    const bool answered = prepared->Take().has_value();
    decorator_->waiters_->Remove(prepared);
    // Released by Shutdown, the request is not sent: its body may stay with the preparation.
    if (!answered) return;
    GiveOutgoing(std::move(*seen), this);
    // The host's credential handed back is the one this request had.
    auto* cross = dynamic_cast<CrossThreadCredential*>(own_credential);
    if (cross != nullptr && credential() == cross->wrapped()) set_credential(own_credential);
  }

  // Tells a late answer for this request whether the request is still there.
  const std::shared_ptr<RequestGuard>& guard() const { return guard_; }

  // On the caller's side once the attempt has ended: its answer and the bodies come back here.
  void TakeOver(HttpResponse* response, AttemptLink* link) {
    link->Release(AttemptLink::Caller::kGone);
    response->set_receiving_response(nullptr);
    response->state()->set_http_code(link->http_code);
    response->state()->set_transport_status(link->transport_status);
    for (const auto& [name, value] : link->headers) response->AddHeader(name, value);
    link->headers.clear();
    set_content_reader(std::move(link->content_reader));
    set_async_content_reader(std::move(link->async_content_reader));
    if (link_.get() == link) link_.reset();
  }

 protected:
  // The real request writes into a response of its own; the caller's response is touched only
  // while the caller waits, and gets the answer once the attempt has ended.
  void DoExecute(HttpResponse* response) override {
    auto link = StartAttempt(response);
    auto work = [wrapped = wrapped_request_, link,
                 outgoing = std::make_shared<Outgoing>(TakeOutgoing(this)),
                 transport = decorator_->wrapped_transport_,
                 completions = &decorator_->completions_,
                 shut_down = decorator_->shut_down_]() mutable {
      if (shut_down->load() || link->state() != AttemptLink::Caller::kWaiting) return;
      Apply(std::move(*outgoing), wrapped.get(), link);
      sparrin::client::RequestObserver* observer = transport->observer();
      TellSending(observer, wrapped.get());
      CallDoExecute(wrapped.get(), wrapped->response());
      TellAnswered(observer, wrapped.get());
      Collect(wrapped.get(), link.get());
      completions->Push(0);
    };
    if (decorator_->OnTransportThread()) {
      work();
    } else {
      transport_executor_->PostTask(At("DoExecute"), std::move(work));
    }
    if (decorator_->completions_.Take()) {
      TakeOver(response, link.get());
      return;
    }
    // Released by Shutdown before the real request answered: not a success, and nothing the
    // transport still does reaches this response.
    link->Release(AttemptLink::Caller::kGone);
    link_.reset();
    MarkAborted(response);
  }

  void DoExecuteAsync(HttpResponse* response, std::function<void()> done) override {
    if (inert_ || decorator_->shut_down_->load()) {
      PostCompletion(
          task_executor_, transport_executor_,
          std::make_shared<PendingCompletion>(this, response, guard_, nullptr,
                                              decorator_->shut_down_, std::move(done), true));
      return;
    }
    auto link = StartAttempt(response);
    auto pending = std::make_shared<PendingCompletion>(
        this, response, guard_, link, decorator_->shut_down_, std::move(done), false);
    // Runs without this request, which may be gone by then.
    auto work = [wrapped = wrapped_request_, link, pending,
                 outgoing = std::make_shared<Outgoing>(TakeOutgoing(this)),
                 transport = decorator_->wrapped_transport_, task_executor = task_executor_,
                 transport_executor = transport_executor_]() {
      if (pending->shut_down->load() || link->state() != AttemptLink::Caller::kWaiting) {
        pending->aborted = true;
        PostCompletion(task_executor, transport_executor, pending);
        return;
      }
      Apply(std::move(*outgoing), wrapped.get(), link);
      sparrin::client::RequestObserver* observer = transport->observer();
      TellSending(observer, wrapped.get());
      CallDoExecuteAsync(wrapped.get(), wrapped->response(),
                         [wrapped, link, pending, observer, task_executor, transport_executor] {
                           TellAnswered(observer, wrapped.get());
                           Collect(wrapped.get(), link.get());
                           PostCompletion(task_executor, transport_executor, pending);
                         });
    };
    if (decorator_->OnTransportThread()) {
      work();
      return;
    }
    transport_executor_->PostTask(At("DoExecuteAsync"), std::move(work));
  }

 private:
  // The hooks are protected members of every request; a request may call them on another.
  struct Hooks : HttpRequest {
    using HttpRequest::DoExecute;
    using HttpRequest::DoExecuteAsync;
  };
  static void CallDoExecute(HttpRequest* request, HttpResponse* response) {
    (request->*&Hooks::DoExecute)(response);
  }
  static void CallDoExecuteAsync(HttpRequest* request, HttpResponse* response,
                                 std::function<void()> done) {
    (request->*&Hooks::DoExecuteAsync)(response, std::move(done));
  }

  std::shared_ptr<AttemptLink> StartAttempt(HttpResponse* response) {
    link_ = std::make_shared<AttemptLink>(response->body_writer());
    // The caller's writer may look at the code and headers while the body arrives.
    response->set_receiving_response(wrapped_request_->response());
    return link_;
  }

  CrossThreadTransportDecorator* decorator_;
  bool inert_;
  std::shared_ptr<TaskRunner> transport_executor_;
  std::shared_ptr<TaskRunner> task_executor_;
  // Shared with an attempt under way, which may outlive this request.
  std::shared_ptr<HttpRequest> wrapped_request_;
  std::shared_ptr<RequestGuard> guard_;
  std::shared_ptr<AttemptLink> link_;  // the attempt under way
};

namespace {

void PendingCompletion::Finish(bool stopped) {
  if (taken.exchange(true)) return;
  // A cleared request let go of its execution, which ends on its own with the response it kept.
  if (link && link->state() == AttemptLink::Caller::kCleared) {
    done();
    return;
  }
  if (!guard->Enter()) return;  // the request went
  // An answer that arrives after shutdown is not delivered.
  if (aborted || stopped || shut_down->load()) {
    if (link) link->Release(AttemptLink::Caller::kGone);
    MarkAborted(response);
  } else {
    outer->TakeOver(response, link.get());
  }
  guard->Leave();
  done();
}

// The host's error handler as the decorator's requests use it: each call goes to the host's
// handler as it comes, and every asynchronous decision reaches the request on the task executor,
// once, whether the host decides at once, on a thread of its own or late; one it lets go without
// deciding is a no. A decision that comes once the task executor is stopped or gone sends nothing
// again: the request, when it is still there, ends ABORTED.
class CrossThreadErrorHandler : public sparrin::client::HttpTransportErrorHandler {
 public:
  CrossThreadErrorHandler(HttpTransportErrorHandler* wrapped,
                          std::shared_ptr<TaskRunner> transport_executor,
                          std::shared_ptr<TaskRunner> task_executor)
      : wrapped_(wrapped),
        transport_executor_(std::move(transport_executor)),
        task_executor_(std::move(task_executor)) {}

  bool OnTransportError(int32_t num_retries, HttpRequest* request) override {
    return wrapped_->OnTransportError(num_retries, request);
  }
  void OnTransportErrorAsync(int32_t num_retries, HttpRequest* request,
                             Decision callback) override {
    Ask(request, std::move(callback), "OnTransportErrorAsync", [&](Decision brought) {
      wrapped_->OnTransportErrorAsync(num_retries, request, std::move(brought));
    });
  }
  bool OnRedirect(int32_t num_redirects, HttpRequest* request) override {
    return wrapped_->OnRedirect(num_redirects, request);
  }
  void OnRedirectAsync(int32_t num_redirects, HttpRequest* request, Decision callback) override {
    Ask(request, std::move(callback), "OnRedirectAsync", [&](Decision brought) {
      wrapped_->OnRedirectAsync(num_redirects, request, std::move(brought));
    });
  }
  bool OnHttpError(int32_t num_retries, HttpRequest* request) override {
    return wrapped_->OnHttpError(num_retries, request);
  }
  void OnHttpErrorAsync(int32_t num_retries, HttpRequest* request, Decision callback) override {
    Ask(request, std::move(callback), "OnHttpErrorAsync", [&](Decision brought) {
      wrapped_->OnHttpErrorAsync(num_retries, request, std::move(brought));
    });
  }
  void OnCredentialRefreshed(Decision callback, HttpRequest* request,
                             const sparrin::client::Status& refresh_status) override {
    Ask(request, std::move(callback), "OnCredentialRefreshed", [&](Decision brought) {
      wrapped_->OnCredentialRefreshed(std::move(brought), request, refresh_status);
    });
  }
  bool DecideRedirect(int32_t num_redirects, HttpRequest* request) override {
    return wrapped_->DecideRedirect(num_redirects, request);
  }

 private:
  // Hands the host's handler, in `call`, a decision that comes back to the request's thread. One
  // given inside the call, on the thread that asked, is where the request's steps run already;
  // one given later on the running task executor's own thread is too. Either goes on at once, as
  // without the decorator; every other comes through the task executor.
  void Ask(HttpRequest* request, Decision decision, const char* function,
           const std::function<void(Decision)>& call) {
    auto asking = std::make_shared<std::atomic<std::thread::id>>(std::this_thread::get_id());
    auto in_place = [asking, task_executor = task_executor_] {
      if (asking->load() == std::this_thread::get_id()) return true;
      Thread* current = Thread::Current();
      return current != nullptr && current->task_runner() == task_executor;
    };
    call(Bring(request, std::move(decision), function, std::move(in_place)));
    asking->store(std::thread::id());
  }

  // Taken on the request's own thread, as the request asks.
  Decision Bring(HttpRequest* request, Decision decision, const char* function,
                 std::function<bool()> in_place) {
    auto* outer = dynamic_cast<CrossThreadHttpRequest*>(request);
    std::shared_ptr<RequestGuard> guard = outer != nullptr ? outer->guard() : nullptr;
    auto deliver = [decision = std::move(decision), request, guard,
                    execution = request->execution()](bool again, bool stopped) {
      if (stopped) {
        again = false;
        // The stopped answer may run on another thread: the request may be going meanwhile.
        if (guard != nullptr && guard->Enter()) {
          if (!execution.expired()) MarkAborted(request->response());
          guard->Leave();
        }
      }
      decision(again);
    };
    return BringBack<bool>(task_executor_, transport_executor_, function, false, std::move(deliver),
                           std::move(in_place));
  }

  HttpTransportErrorHandler* wrapped_;
  std::shared_ptr<TaskRunner> transport_executor_;
  std::shared_ptr<TaskRunner> task_executor_;
};

sparrin::client::TransportOptions WithErrorHandler(
    sparrin::client::TransportOptions options,
    sparrin::client::HttpTransportErrorHandler* handler) {
  options.error_handler = handler;
  return options;
}

}  // namespace

CrossThreadTransportDecorator::CrossThreadTransportDecorator(
    std::shared_ptr<sparrin::client::HttpTransport> wrapped,
    std::shared_ptr<TaskRunner> transport_executor, std::shared_ptr<TaskRunner> task_executor)
    : CrossThreadTransportDecorator(
          wrapped, transport_executor, task_executor,
          wrapped->options().error_handler == nullptr
              ? nullptr
              : std::make_unique<CrossThreadErrorHandler>(wrapped->options().error_handler,
                                                          transport_executor, task_executor)) {}

CrossThreadTransportDecorator::CrossThreadTransportDecorator(
    std::shared_ptr<sparrin::client::HttpTransport> wrapped,
    std::shared_ptr<TaskRunner> transport_executor, std::shared_ptr<TaskRunner> task_executor,
    std::unique_ptr<sparrin::client::HttpTransportErrorHandler> error_handler)
    : HttpTransport(WithErrorHandler(wrapped->options(), error_handler.get())),
      error_handler_(std::move(error_handler)),
      wrapped_transport_(std::move(wrapped)),
      transport_executor_(std::move(transport_executor)),
      task_executor_(std::move(task_executor)),
      shut_down_(std::make_shared<std::atomic<bool>>(false)),
      waiters_(std::make_shared<Waiters>()) {
  // Requests are made here and copy their options from here: the host's defaults for the
  // transport it made (its time limit among them) hold through the decorator.
  *mutable_default_request_options() = wrapped_transport_->default_request_options();
}

CrossThreadTransportDecorator::~CrossThreadTransportDecorator() = default;

bool CrossThreadTransportDecorator::OnTransportThread() const {
  if (!transport_executor_) return true;
  Thread* current = Thread::Current();
  return current != nullptr && current->task_runner() == transport_executor_;
}

void CrossThreadTransportDecorator::Shutdown() {
  shut_down_->store(true);
  new_requests_.Close();
  completions_.Close();
  waiters_->CloseAll();
  if (!transport_executor_) {
    wrapped_transport_->Shutdown();
    return;
  }
  transport_executor_->PostTask(At("Shutdown"),
                                [wrapped = wrapped_transport_] { wrapped->Shutdown(); });
}

void CrossThreadTransportDecorator::OnRequestPrepared(HttpRequest* request) {
  // Only this decorator's requests come here; another's would not be known to the wrapped one.
  if (auto* outer = dynamic_cast<CrossThreadHttpRequest*>(request)) outer->Prepare();
}

std::unique_ptr<HttpRequest> CrossThreadTransportDecorator::NewHttpRequest(
    const std::string& method) {
  if (!transport_executor_) {
    std::unique_ptr<HttpRequest> wrapped;
    if (!shut_down_->load()) wrapped = wrapped_transport_->NewHttpRequest(method);
    if (!wrapped) wrapped = std::make_unique<InertHttpRequest>(method, this);
    return std::make_unique<CrossThreadHttpRequest>(method, this, std::move(wrapped));
  }
  auto make = [this, method, shut_down = shut_down_] {
    if (shut_down->load()) return;  // a late request would reach a later call
    new_requests_.Push(wrapped_transport_->NewHttpRequest(method));
  };
  if (OnTransportThread()) {
    make();
  } else {
    transport_executor_->PostTask(At("NewHttpRequest"), std::move(make));
  }
  std::optional<std::unique_ptr<HttpRequest>> made = new_requests_.Take();
  std::unique_ptr<HttpRequest> wrapped;
  if (made && *made) {
    wrapped = std::move(*made);
  } else {
    wrapped = std::make_unique<InertHttpRequest>(method, this);
  }
  return std::make_unique<CrossThreadHttpRequest>(method, this, std::move(wrapped));
}

CrossThreadCredential::CrossThreadCredential(
    std::shared_ptr<sparrin::client::AuthorizationCredential> wrapped,
    std::shared_ptr<TaskRunner> transport_executor, std::shared_ptr<TaskRunner> task_executor)
    : wrapped_(std::move(wrapped)),
      transport_executor_(std::move(transport_executor)),
      task_executor_(std::move(task_executor)) {}

CrossThreadCredential::~CrossThreadCredential() = default;

std::string CrossThreadCredential::type() const { return wrapped_->type(); }

sparrin::client::Status CrossThreadCredential::Refresh() { return wrapped_->Refresh(); }

void CrossThreadCredential::RefreshAsync(std::function<void(sparrin::client::Status)> callback) {
  wrapped_->RefreshAsync(BringBack<sparrin::client::Status>(
      task_executor_, transport_executor_, "RefreshAsync",
      sparrin::client::Status(sparrin::client::UNAVAILABLE, "The refresh was never answered"),
      [callback = std::move(callback)](sparrin::client::Status status, bool stopped) {
        callback(stopped ? sparrin::client::Status(sparrin::client::ABORTED, "Client shut down")
                         : status);
      }));
}

sparrin::client::Status CrossThreadCredential::AuthorizeRequest(HttpRequest* request) {
  return wrapped_->AuthorizeRequest(request);
}

}  // namespace brannic::fenwel_api
