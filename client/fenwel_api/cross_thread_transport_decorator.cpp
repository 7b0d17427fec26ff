#include "client/fenwel_api/cross_thread_transport_decorator.h"

#include <utility>

#include "client/base/thread.h"
#include "client/base/trace.h"

namespace brannic::fenwel_api {
namespace {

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

// The real request works on its own response, with the caller's body writer and headers lent to
// it; the caller's state object stays in place, since its execution and a Clear from the
// caller's thread hold on to it, and receives the outcome when the attempt is over.
void LendTo(HttpResponse* caller, HttpResponse* own) {
  own->state()->set_http_code(0);
  own->state()->set_transport_status(sparrin::client::Status());
  caller->SwapBodyAndHeaders(own);
  // The lent writer may look at the code while the body arrives.
  caller->set_receiving_state(own->state());
}

void GiveBack(HttpResponse* caller, HttpResponse* own) {
  caller->set_receiving_state(nullptr);
  caller->SwapBodyAndHeaders(own);
  caller->state()->set_http_code(own->state()->http_code());
  caller->state()->set_transport_status(own->state()->transport_status());
}

}  // namespace

// Keeps tasks on the transport executor from touching an outer request that is gone: the
// destructor marks it and waits for a task that is already working on it.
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

namespace {

void MarkAborted(HttpResponse* response) {
  response->state()->set_http_code(0);
  response->state()->set_transport_status(
      sparrin::client::Status(sparrin::client::ABORTED, "Transport shut down"));
}

// The end of one asynchronous execution, run once on whichever executor takes it.
struct PendingCompletion {
  PendingCompletion(HttpResponse* response, std::shared_ptr<RequestGuard> guard,
                    std::shared_ptr<std::atomic<bool>> shut_down, std::function<void()> done,
                    bool aborted)
      : response(response),
        guard(std::move(guard)),
        shut_down(std::move(shut_down)),
        done(std::move(done)),
        aborted(aborted) {}

  HttpResponse* response;
  std::shared_ptr<RequestGuard> guard;
  std::shared_ptr<std::atomic<bool>> shut_down;
  std::function<void()> done;
  bool aborted;  // never sent
  std::atomic<bool> taken{false};

  // `stopped`: the task executor was stopped or dropped it.
  void Finish(bool stopped) {
    if (taken.exchange(true)) return;
    if (!guard->Enter()) return;  // the request went
    // An answer that arrives after shutdown is not delivered.
    if (aborted || stopped || shut_down->load()) MarkAborted(response);
    guard->Leave();
    done();
  }
};

// A request that deletes itself when done goes only in its completion, so a completion that is
// never run keeps whatever the request's callback holds, the cloud store among them. So it goes
// past the task executor's stop flag (the client stops its executor before the store, and the
// store's callbacks do nothing once it is shut down), and to the transport executor when the
// task executor drops it at once, which it does once its client is gone.
void PostCompletion(const std::shared_ptr<TaskRunner>& task_executor,
                    const std::shared_ptr<TaskRunner>& transport_executor,
                    std::shared_ptr<PendingCompletion> pending) {
  task_executor->PostDelayedTask(
      0, [pending, stopped = task_executor->cancel_flag(),
          recorder = task_executor->trace_recorder()] {
        if (stopped->load()) {
          pending->Finish(true);  // untraced: the recorder may be gone with the client
          return;
        }
        TraceSpanRef span = BeginTrace(0, recorder, At("DoExecuteAsync"), "RunTask");
        pending->Finish(false);
        EndTraceSpan(&span);
      });
  if (pending.use_count() == 1 && !pending->taken.load()) {
    transport_executor->PostDelayedTask(0, [pending] { pending->Finish(true); });
  }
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

  ~CrossThreadHttpRequest() override { guard_->Destroy(); }

 protected:
  void DoExecute(HttpResponse* response) override {
    auto work = [this, response, guard = guard_, shut_down = decorator_->shut_down_] {
      if (shut_down->load() || !guard->Enter()) return;  // nobody waits for it any more
      ForwardToWrapped();
      CallDoExecute(wrapped_request_.get(), response);
      guard->Leave();
      decorator_->completions_.Push(0);
    };
    if (decorator_->OnTransportThread()) {
      work();
    } else {
      transport_executor_->PostTask(At("DoExecute"), std::move(work));
    }
    if (!decorator_->completions_.Take()) {
      // Released by Shutdown before the real request answered: not a success.
      response->state()->set_transport_status(
          sparrin::client::Status(sparrin::client::ABORTED, "Transport shut down"));
    }
  }

  void DoExecuteAsync(HttpResponse* response, std::function<void()> done) override {
    if (inert_ || decorator_->shut_down_->load()) {
      PostCompletion(task_executor_, transport_executor_,
                     std::make_shared<PendingCompletion>(response, guard_, decorator_->shut_down_,
                                                         std::move(done), true));
      return;
    }
    // Until the guard is entered the request may be gone: only captured values are touched.
    auto work = [this, response, done = std::move(done), guard = guard_,
                 shut_down = decorator_->shut_down_, task_executor = task_executor_,
                 transport_executor = transport_executor_]() mutable {
      if (shut_down->load()) {
        PostCompletion(
            task_executor, transport_executor,
            std::make_shared<PendingCompletion>(response, guard, shut_down, std::move(done), true));
        return;
      }
      if (!guard->Enter()) return;
      ForwardToWrapped();
      HttpResponse* own = wrapped_request_->response();
      LendTo(response, own);
      CallDoExecuteAsync(wrapped_request_.get(), own,
                         [response, own, done = std::move(done), guard, shut_down, task_executor,
                          transport_executor]() mutable {
                           GiveBack(response, own);
                           guard->Leave();
                           PostCompletion(task_executor, transport_executor,
                                          std::make_shared<PendingCompletion>(
                                              response, guard, shut_down, std::move(done), false));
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

  // The state of this request becomes the real request's, at the start of every attempt.
  void ForwardToWrapped() {
    std::unique_ptr<sparrin::client::DataReader> reader = TakeContentReader();
    if (reader) {
      wrapped_request_->set_content_reader(std::move(reader));
    } else if (wrapped_request_->content_reader() != nullptr) {
      // A second attempt (redirect, re-authorization) sends the same body from its start.
      wrapped_request_->content_reader()->SetOffset(0);
    }
    // An upload's body source goes along too, or the real request would send no body.
    if (async_content_reader() != nullptr) {
      wrapped_request_->set_content_reader(nullptr);
      wrapped_request_->set_async_content_reader(TakeAsyncContentReader());
    }
    *wrapped_request_->mutable_options() = options();
    wrapped_request_->set_url(url());
    for (const auto& [name, value] : headers()) wrapped_request_->AddHeader(name, value);
    wrapped_request_->set_credential(credential());
  }

  CrossThreadTransportDecorator* decorator_;
  bool inert_;
  std::shared_ptr<TaskRunner> transport_executor_;
  std::shared_ptr<TaskRunner> task_executor_;
  std::unique_ptr<HttpRequest> wrapped_request_;
  std::shared_ptr<RequestGuard> guard_;
};

CrossThreadTransportDecorator::CrossThreadTransportDecorator(
    std::unique_ptr<sparrin::client::HttpTransport> wrapped,
    std::shared_ptr<TaskRunner> transport_executor, std::shared_ptr<TaskRunner> task_executor)
    : HttpTransport(wrapped->options()),
      wrapped_transport_(std::move(wrapped)),
      transport_executor_(std::move(transport_executor)),
      task_executor_(std::move(task_executor)),
      shut_down_(std::make_shared<std::atomic<bool>>(false)) {}

CrossThreadTransportDecorator::~CrossThreadTransportDecorator() = default;

bool CrossThreadTransportDecorator::OnTransportThread() const {
  Thread* current = Thread::Current();
  return current != nullptr && current->task_runner() == transport_executor_;
}

void CrossThreadTransportDecorator::Shutdown() {
  shut_down_->store(true);
  new_requests_.Close();
  completions_.Close();
  transport_executor_->PostTask(At("Shutdown"),
                                [wrapped = wrapped_transport_] { wrapped->Shutdown(); });
}

std::unique_ptr<HttpRequest> CrossThreadTransportDecorator::NewHttpRequest(
    const std::string& method) {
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

}  // namespace brannic::fenwel_api
