#include "client/android/http_transport_jni.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "client/android/method_ids.h"
#include "client/android/platform_delegate_jni.h"
#include "client/base/logging.h"
#include "client/proto/http_scroll.pb.h"

namespace brannic::jni {
namespace {

constexpr char kTransportId[] = "JavaAndroid";

// Counts `bytes` that moved now on the live exchange `lock` holds (request body bytes Java took,
// when `body`). One that has fallen behind its time limit is ended as timed out, with the lock let
// go, and the answer is false.
bool KeepsPace(std::unique_lock<std::mutex>& lock, const std::shared_ptr<HttpExchange>& exchange,
               int64_t bytes, std::string* why = nullptr, bool body = false) {
  if (body ? exchange->TookBody(bytes) : exchange->Paced(bytes)) return true;
  const sparrin::client::Status timed_out = exchange->pace.TimedOut();
  if (why != nullptr) *why = timed_out.error_message();
  lock.unlock();
  FailExchange(exchange, timed_out.error_code(), timed_out.error_message());
  return false;
}

// Sets the delegate's timer for the moment the exchange would fall behind its time limit with no
// more bytes. When it fires, an exchange still under way that has fallen behind ends as timed
// out, whatever Java still waits for; one that kept up sets the timer again.
void WatchPace(const std::shared_ptr<HttpExchange>& exchange, const SharedGlobalRef& delegate) {
  int64_t left_ns = 0;
  {
    std::lock_guard<std::mutex> lock(exchange->mutex);
    if (!exchange->live()) return;
    left_ns = exchange->pace.Left(exchange->clock->MonotonicNanos());
  }
  if (left_ns == std::numeric_limits<int64_t>::max()) return;  // no limit
  constexpr int64_t kNanosPerMilli = 1000000;
  // Rounded up without adding to `left_ns`, which may be near INT64_MAX for a very long limit.
  const int64_t delay_ms =
      std::clamp<int64_t>(left_ns / kNanosPerMilli + (left_ns % kNanosPerMilli != 0 ? 1 : 0), 1,
                          std::numeric_limits<uint32_t>::max());
  std::weak_ptr<HttpExchange> weak = exchange;
  ExecuteInJava(delegate->get(), static_cast<uint32_t>(delay_ms), [weak, delegate] {
    std::shared_ptr<HttpExchange> watched = weak.lock();
    if (watched == nullptr) return;
    std::unique_lock<std::mutex> lock(watched->mutex);
    if (!watched->live() || !KeepsPace(lock, watched, 0)) return;
    lock.unlock();
    WatchPace(watched, delegate);
  });
}

class JniHttpRequest : public sparrin::client::HttpRequest {
 public:
  JniHttpRequest(const std::string& method, JniHttpTransport* transport)
      : HttpRequest(method, transport),
        delegate_(transport->delegate()),
        clock_(transport->clock()) {}

  ~JniHttpRequest() override { EndExchange(); }

 protected:
  void DoExecute(sparrin::client::HttpResponse* response) override {
    auto exchange = Begin(response, nullptr);
    Send(exchange);
    // Java completes a synchronous request before doHttpRequest returns; one that did not
    // fails here, and the context stops touching the request.
    FailExchange(exchange, sparrin::client::UNKNOWN, "Java did not complete the HTTP request");
    EndExchange();
  }

  void DoExecuteAsync(sparrin::client::HttpResponse* response,
                      std::function<void()> done) override {
    // Java may answer on any thread of its own: the completion goes back through the delegate's
    // execute to where the client's tasks run. The exchange ends there, before `done` may start
    // another attempt; a request gone by then is not touched.
    auto exchange = Begin(response, nullptr);
    std::weak_ptr<HttpExchange> weak = exchange;
    auto finish = [this, weak, done = std::move(done)] {
      std::shared_ptr<HttpExchange> ended = weak.lock();
      if (ended == nullptr) return;
      {
        std::lock_guard<std::mutex> lock(ended->mutex);
        if (ended->request == nullptr) return;
      }
      EndExchange();
      done();
    };
    {
      std::lock_guard<std::mutex> lock(exchange->mutex);
      exchange->async = true;
      // The completion may run after the host closed the cloud store: it keeps the delegate.
      exchange->completion = [delegate = delegate_, finish = std::move(finish)] {
        ExecuteInJava(delegate->get(), 0, [delegate, finish] { finish(); });
      };
    }
    WatchPace(exchange, delegate_);
    Send(exchange);
  }

 private:
  std::shared_ptr<HttpExchange> Begin(sparrin::client::HttpResponse* response,
                                      std::function<void()> completion) {
    EndExchange();
    sparrin::client::DataReader* body = content_reader();
    if (async_content_reader() == nullptr && body != nullptr && body->offset() != 0) {
      body->SetOffset(0);  // a retry sends the body again
    }
    auto exchange = std::make_shared<HttpExchange>();
    exchange->request = this;
    exchange->response = response;
    exchange->async = static_cast<bool>(completion);
    exchange->completion = std::move(completion);
    exchange->clock = clock_;
    exchange->pace = sparrin::client::TransferPace(options().timeout_ms, clock_->MonotonicNanos());
    std::lock_guard<std::mutex> lock(mutex_);
    exchange_ = exchange;
    return exchange;
  }

  void Send(const std::shared_ptr<HttpExchange>& exchange) {
    if (GetJavaVm() == nullptr) {
      FailExchange(exchange, sparrin::client::UNAVAILABLE, "No Java VM");
      return;
    }
    auto* context = new HttpRequestContextPeer(exchange);
    SharedGlobalRef delegate = delegate_;
    // A synchronous execution returns only once Java has answered.
    CallJava(
        "doHttpRequest",
        [exchange, context, delegate](JNIEnv* env) {
          env->CallVoidMethod(delegate->get(), GetMethodIds().platform_delegate_do_http_request,
                              ToHandle(context));
          // Java owns the context from the call on, thrown or not.
          if (ClearJavaException(env, "doHttpRequest")) {
            FailExchange(exchange, sparrin::client::UNKNOWN, "Java exception in doHttpRequest");
          }
        },
        !exchange->async);
  }

  // Cuts the context off from this request; a completion not yet run is dropped.
  void EndExchange() {
    std::shared_ptr<HttpExchange> exchange;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      exchange.swap(exchange_);
    }
    if (exchange == nullptr) return;
    std::function<void()> dropped;
    std::unique_lock<std::mutex> lock(exchange->mutex);
    exchange->request = nullptr;
    exchange->response = nullptr;
    dropped.swap(exchange->completion);
    exchange->changed.notify_all();
    // A body reader inside ReadAsync on a Java thread stays ours until the call returns; the
    // answer itself is not waited for.
    exchange->changed.wait(lock, [&] { return exchange->reads_in_call == 0; });
  }

  SharedGlobalRef delegate_;
  Clock* clock_;
  std::mutex mutex_;
  std::shared_ptr<HttpExchange> exchange_;
};

}  // namespace

void FailExchange(const std::shared_ptr<HttpExchange>& exchange, int32_t code,
                  const std::string& message) {
  std::function<void()> completion;
  {
    std::lock_guard<std::mutex> lock(exchange->mutex);
    if (!exchange->live()) return;
    exchange->completed = true;
    exchange->response->state()->set_transport_status(sparrin::client::Status(code, message));
    completion.swap(exchange->completion);
    exchange->changed.notify_all();
  }
  if (completion) completion();
}

std::string HttpRequestContextPeer::GetMethod() {
  std::lock_guard<std::mutex> lock(exchange_->mutex);
  return exchange_->live() ? exchange_->request->http_method() : std::string();
}

std::string HttpRequestContextPeer::GetUrl() {
  std::lock_guard<std::mutex> lock(exchange_->mutex);
  return exchange_->live() ? exchange_->request->url() : std::string();
}

bool HttpRequestContextPeer::IsAsync() {
  std::lock_guard<std::mutex> lock(exchange_->mutex);
  return exchange_->async;
}

std::string HttpRequestContextPeer::GetRequestHeaders() {
  HttpRequestHeaders headers;
  {
    std::lock_guard<std::mutex> lock(exchange_->mutex);
    if (exchange_->live()) {
      for (const auto& [name, value] : exchange_->request->headers()) {
        HttpRequestHeader* header = headers.add_header();
        header->set_name(name);
        header->set_value(value);
      }
    }
  }
  return headers.SerializePartialAsString();
}

bool HttpRequestContextPeer::HasRequestBody() {
  std::lock_guard<std::mutex> lock(exchange_->mutex);
  return exchange_->live() && (exchange_->request->content_reader() != nullptr ||
                               exchange_->request->async_content_reader() != nullptr);
}

void HttpRequestContextPeer::AddResponseHeader(std::string name, std::string value) {
  std::unique_lock<std::mutex> lock(exchange_->mutex);
  if (!exchange_->live()) return;
  // A header line's bytes: the name, ": ", the value and its end.
  if (!KeepsPace(lock, exchange_, static_cast<int64_t>(name.size() + value.size()) + 4)) return;
  exchange_->response->AddHeader(std::move(name), std::move(value));
}

int32_t HttpRequestContextPeer::ReadRequestBody(char* out, int32_t length, std::string* failure) {
  constexpr char kEnded[] = "The HTTP request has ended";
  constexpr char kReadError[] = "Error reading request body";
  auto fail = [&](std::unique_lock<std::mutex>& lock, const char* why) {
    *failure = why;
    lock.unlock();
    FailExchange(exchange_, sparrin::client::DATA_LOSS, why);
    return -1;
  };
  std::unique_lock<std::mutex> lock(exchange_->mutex);
  if (!exchange_->live()) {
    *failure = kEnded;
    return -1;
  }
  // A request whose content is read asynchronously sends that: the other reader is then the
  // empty one every request with a body starts with.
  sparrin::client::AsyncDataReader* source = exchange_->request->async_content_reader();
  if (source == nullptr) {
    sparrin::client::DataReader* body = exchange_->request->content_reader();
    if (body == nullptr || body->done())
      return body != nullptr && body->error() ? fail(lock, kReadError) : -1;
    if (length <= 0) return 0;
    const int64_t read = body->ReadToBuffer(length, out);
    if (body->error()) return fail(lock, kReadError);
    if (!KeepsPace(lock, exchange_, read, failure, /*body=*/true)) return -1;
    return static_cast<int32_t>(read);
  }
  if (length <= 0) return 0;
  // The reader may answer on any thread, the client's task thread too, and late: it writes into
  // a buffer of its own, and neither the call nor the wait holds the exchange's lock.
  struct Read {
    std::vector<char> buffer;
    bool answered = false;
    int64_t count = 0;
  };
  auto read = std::make_shared<Read>();
  read->buffer.resize(static_cast<size_t>(length));
  ++exchange_->reads_in_call;
  lock.unlock();
  source->ReadAsync(length, read->buffer.data(), [exchange = exchange_, read](int64_t count) {
    std::lock_guard<std::mutex> answered(exchange->mutex);
    read->answered = true;
    read->count = count;
    exchange->changed.notify_all();
  });
  lock.lock();
  --exchange_->reads_in_call;
  exchange_->changed.notify_all();
  exchange_->changed.wait(lock, [&] { return read->answered || !exchange_->live(); });
  if (!exchange_->live()) {
    *failure = kEnded;
    return -1;
  }
  if (read->count == 0) return -1;
  if (read->count < 0 || read->count > length) return fail(lock, kReadError);
  if (!KeepsPace(lock, exchange_, read->count, failure, /*body=*/true)) return -1;
  std::memcpy(out, read->buffer.data(), static_cast<size_t>(read->count));
  return static_cast<int32_t>(read->count);
}

bool HttpRequestContextPeer::WriteResponseBody(const char* data, int32_t length) {
  std::unique_lock<std::mutex> lock(exchange_->mutex);
  if (!exchange_->live() || length < 0) return false;
  if (!KeepsPace(lock, exchange_, length)) return false;
  sparrin::client::DataWriter* writer = exchange_->response->body_writer();
  if (writer == nullptr) return false;
  return writer->Write(length, data).ok();
}

void HttpRequestContextPeer::OnSuccess(int32_t http_code) {
  std::function<void()> completion;
  {
    std::unique_lock<std::mutex> lock(exchange_->mutex);
    if (!exchange_->live()) return;
    if (!KeepsPace(lock, exchange_, 0)) return;
    exchange_->completed = true;
    sparrin::client::HttpResponse* response = exchange_->response;
    response->state()->set_http_code(http_code);
    sparrin::client::DataWriter* writer = response->body_writer();
    if (writer != nullptr && writer->size() > 0) writer->End();
    completion.swap(exchange_->completion);
    exchange_->changed.notify_all();
  }
  if (completion) completion();
}

void HttpRequestContextPeer::OnError(int32_t code, std::string message) {
  FailExchange(exchange_, code, message);
}

JniHttpTransport::JniHttpTransport(const sparrin::client::TransportOptions& options,
                                   SharedGlobalRef delegate, Clock* clock)
    : HttpTransport(options), delegate_(std::move(delegate)), clock_(clock) {
  set_id(kTransportId);
}

std::unique_ptr<sparrin::client::HttpRequest> JniHttpTransport::NewHttpRequest(
    const std::string& method) {
  return std::make_unique<JniHttpRequest>(method, this);
}

std::unique_ptr<sparrin::client::HttpTransport> JniHttpTransportFactory::AllocTransport(
    const sparrin::client::TransportOptions& options) {
  return std::make_unique<JniHttpTransport>(options, delegate_, clock_);
}

}  // namespace brannic::jni
