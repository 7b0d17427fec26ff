/*
 * Runs each HTTP attempt as one blocking libcurl transfer and reports its outcome into the
 * response object. DoExecute sets up an easy handle and an Exchange on its stack; libcurl then
 * calls back on the same thread to pull the request body, deliver headers and body, and check
 * progress. A callback that must stop the transfer notes its reason in the Exchange first, and
 * DoExecute looks there before it looks at libcurl's own code. Asynchronous requests go through a
 * queue that one worker thread empties in order, unless the transport is set to block the caller.
 * The queue, busy_ and stopping_ share one mutex and one condition variable.
 */
#include "testing/filesync/curl_http_transport.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <linux/sockios.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "sparrin/clients/cpp/transport/transfer_pace.h"
#include "syncbase/base_logging.h"
#include "syncbase/clock.h"

namespace brannic::testing {
namespace {

using sparrin::client::DataReader;
using sparrin::client::HttpRequest;
using sparrin::client::HttpResponse;
using sparrin::client::Status;

// The attempt's time limit is kept against the floor rate (TransferPace): a transfer that keeps
// up with it goes on, however long; one that falls the limit's length behind fails. Bytes handed
// to the socket are not yet on their way: the system may hold megabytes of them while a slow
// uplink drains, so only those the peer acknowledged count.
struct StallWatch {
  curl_socket_t socket = CURL_SOCKET_BAD;  // the attempt's connection, once made
  std::optional<sparrin::client::TransferPace> pace;
  curl_off_t moved = 0;  // the most bytes counted as moved so far
  bool stalled = false;
};

// Bytes written to the attempt's socket that the peer has not acknowledged; 0 when unknown.
int Unacknowledged(curl_socket_t socket) {
  int queued = 0;
  if (socket == CURL_SOCKET_BAD || ioctl(socket, SIOCOUTQ, &queued) != 0) return 0;
  return queued;
}

// The state of one attempt, which each libcurl callback gets as its user pointer. It lives on
// DoExecute's stack, so it must stay in place until curl_easy_perform returns. DoExecute fills the
// first five members by position: keep their order.
struct Exchange {
  CurlHttpTransport* transport;
  HttpRequest* request;
  HttpResponse* response;
  DataReader* body;
  // Set by ReadBody before it aborts, because libcurl's own code for the abort does not say what
  // went wrong.
  Status body_error;
  sparrin::client::AsyncDataReader* async_body = nullptr;
  std::string sent{};  // the body's first bytes, for the answer observer
  CurlHttpTransport::AnswerOrder order = CurlHttpTransport::AnswerOrder::kHeadFirst;
  std::vector<std::pair<std::string, std::string>> late_headers{};  // kHeadLast: given at the end
  StallWatch watch{};
};

// libcurl's progress callback: it runs while bytes move and about once a second when none do.
// The socket's queue counts framing the sent bytes do not, so it may dip: only a new most counts.
int WatchProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  StallWatch* watch = &static_cast<Exchange*>(user)->watch;
  // With 1,000,000 bytes sent, none received and 400,000 still queued, 600,000 count as moved;
  // after an earlier most of 500,000 the gain is 100,000. Should the queue then read 450,000 with
  // nothing new sent, the result is 550,000 and the gain 0. The most stays at 600,000, so climbing
  // back to it is not counted a second time.
  const curl_off_t moved = sent + received - Unacknowledged(watch->socket);
  const curl_off_t gained = std::max<curl_off_t>(0, moved - watch->moved);
  watch->moved = std::max(watch->moved, moved);
  if (watch->pace->Moved(gained, brannic::Clock::System()->MonotonicNanos())) return 0;
  // A nonzero return makes libcurl end with CURLE_ABORTED_BY_CALLBACK. This flag lets DoExecute
  // report the pace's timeout status instead of a plain ABORTED.
  watch->stalled = true;
  return 1;
}

// Keeps the attempt's socket, which libcurl tells only as it makes it.
int KeepSocket(void* user, curl_socket_t socket, curlsocktype) {
  static_cast<Exchange*>(user)->watch.socket = socket;
  return CURL_SOCKOPT_OK;
}

constexpr size_t kObservedBodyBytes = 65536;

// Keeps what still fits under the limit and returns the full count, which ReadBody passes to
// libcurl as the bytes supplied. With 60,000 bytes kept and 16,384 read, 5,536 are appended and
// 16,384 returned.
size_t Sent(Exchange* exchange, const char* buffer, size_t read) {
  const size_t room = kObservedBodyBytes - std::min(kObservedBodyBytes, exchange->sent.size());
  exchange->sent.append(buffer, std::min(room, read));
  return read;
}

// Waits for one asynchronous read; the reader may answer on any thread.
int64_t ReadAsyncAndWait(sparrin::client::AsyncDataReader* reader, int64_t max, char* buffer) {
  std::promise<int64_t> count;
  // The callback refers to the local promise, so it must be called exactly once: without a call
  // the wait below does not end, and a second set_value throws.
  reader->ReadAsync(max, buffer, [&count](int64_t n) { count.set_value(n); });
  return count.get_future().get();
}

// Fills libcurl's upload buffer from the asynchronous reader if there is one, else from the plain
// one. A return of 0 tells libcurl that the body has ended, so a failed read has to abort instead:
// otherwise a cut body could pass for a whole one.
size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->async_body != nullptr) {
    int64_t read =
        ReadAsyncAndWait(exchange->async_body, static_cast<int64_t>(size * count), buffer);
    if (read < 0) {
      exchange->body_error = Status(sparrin::client::DATA_LOSS, "Error reading request body");
      return CURL_READFUNC_ABORT;
    }
    return Sent(exchange, buffer, static_cast<size_t>(read));
  }
  int64_t read = exchange->body->ReadToBuffer(static_cast<int64_t>(size * count), buffer);
  if (exchange->body->error()) {
    exchange->body_error = exchange->body->status();
    return CURL_READFUNC_ABORT;
  }
  return Sent(exchange, buffer, static_cast<size_t>(read));
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->transport->CountBodyBytes(static_cast<int64_t>(size * count));
  // Returning fewer bytes than were offered makes libcurl stop with a write error, which FailureOf
  // turns into UNAVAILABLE.
  Status status =
      exchange->response->body_writer()->Write(static_cast<int64_t>(size * count), data);
  return status.ok() ? size * count : 0;
}

std::string TrimLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return std::string(text);
}

// Status lines start a new header set: an interim 100 answer's headers are not the final ones.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    exchange->response->ClearHeaders();
    exchange->late_headers.clear();
    // In the other two orders the code is held back until DoExecute sets it after the transfer.
    if (exchange->order != CurlHttpTransport::AnswerOrder::kHeadFirst) return size * count;
    // Known before the body, as a platform transport knows it: body writers may look at it.
    size_t space = line.find(' ');
    // Three characters must follow the space. In "HTTP/1.1 404 Not Found" the space is at 8, and
    // the digits from 9 build 4, 40, 404.
    if (space != std::string_view::npos && line.size() >= space + 4) {
      int code = 0;
      for (char digit : line.substr(space + 1, 3)) {
        // A character that is no digit drops the value to -1000, and later digits cannot bring it
        // above zero, so the check below rejects the whole code.
        code = digit >= '0' && digit <= '9' ? code * 10 + (digit - '0') : -1000;
      }
      if (code > 0) exchange->response->state()->set_http_code(code);
    }
    return size * count;
  }
  // The first colon splits name from value, so a value may hold colons itself. The blank line that
  // ends the headers has none and is passed over.
  size_t colon = line.find(':');
  if (colon != std::string_view::npos &&
      exchange->order == CurlHttpTransport::AnswerOrder::kHeadLast) {
    exchange->late_headers.emplace_back(TrimLine(line.substr(0, colon)),
                                        TrimLine(line.substr(colon + 1)));
  } else if (colon != std::string_view::npos) {
    exchange->response->AddHeader(TrimLine(line.substr(0, colon)),
                                  TrimLine(line.substr(colon + 1)));
  }
  return size * count;
}

// `detail` is the handle's error buffer, which stays empty when libcurl has nothing to add.
// DoExecute sets only a connect timeout, and handles a stall or a failed body read before it comes
// here.
Status FailureOf(CURLcode code, const char* detail) {
  std::string message = curl_easy_strerror(code);
  if (detail[0] != '\0') message += std::string(": ") + detail;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return Status(sparrin::client::DEADLINE_EXCEEDED, message);
    case CURLE_ABORTED_BY_CALLBACK:
      return Status(sparrin::client::ABORTED, message);
    default:
      return Status(sparrin::client::UNAVAILABLE, message);
  }
}

// Programs run under an emulator (scripts/test-armhf) run many times slower than here:
// FILESYNC_TEST_TIME_SCALE stretches one attempt's time limit to match.
int64_t AttemptTimeScale() {
  // Read once per process, so a later change to the environment has no effect. Unset, non-numeric,
  // zero or negative text gives 1; "20" turns a limit of 30,000 ms into 600,000 ms.
  static const int64_t scale = [] {
    const char* text = std::getenv("FILESYNC_TEST_TIME_SCALE");
    const long long value = text != nullptr ? std::atoll(text) : 0;
    return value > 1 ? static_cast<int64_t>(value) : int64_t{1};
  }();
  return scale;
}

class CurlHttpRequest : public HttpRequest {
 public:
  CurlHttpRequest(const std::string& method, CurlHttpTransport* transport)
      : HttpRequest(method, transport), curl_transport_(transport) {}

 protected:
  void DoExecute(HttpResponse* response) override {
    // A fresh handle brings no open connection with it, so the attempt makes its own socket and
    // KeepSocket hears of it.
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
      response->state()->set_transport_status(
          Status(sparrin::client::INTERNAL, "curl_easy_init failed"));
      return;
    }
    Exchange exchange{curl_transport_, this, response, content_reader(), Status()};
    exchange.order = curl_transport_->answer_order();
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_URL, url().c_str());
    // Transfers run on several threads, and libcurl may otherwise use signals for its timeouts,
    // which act on the whole process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // the library follows redirects
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, KeepSocket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &exchange);
    const int64_t limit_ms = options().timeout_ms * AttemptTimeScale();
    // The pace starts counting here, before the connection is made. It is set even when the limit
    // is zero, since WatchProgress dereferences it unchecked.
    exchange.watch.pace.emplace(limit_ms, brannic::Clock::System()->MonotonicNanos());
    if (limit_ms > 0)
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit_ms));
    // Progress reports are off by default, and without them WatchProgress would not run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, WatchProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    const auto& transport_options = transport()->options();
    if (transport_options.ssl_verification_disabled) {
      BASE_LOG(ERROR) << "Ignoring the request to disable TLS verification";
    } else if (!transport_options.ca_certificates_path.empty()) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, transport_options.ca_certificates_path.c_str());
    }
    // Set whatever the options asked for. The 2 below also requires the certificate to match the
    // host name in the URL.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);

    const std::string& method = http_method();
    if (method == "HEAD") {
      // Without this libcurl would wait for a body that an answer to HEAD does not carry.
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
      // This replaces only the method word; whether a body is sent depends on the upload options
      // below.
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    struct curl_slist* headers = nullptr;
    for (const auto& [name, value] : this->headers()) {
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // A name with nothing after its colon makes libcurl leave out the header it would add on its
    // own.
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
    headers = curl_slist_append(headers, "Accept:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    struct curl_slist* connect_to = nullptr;
    for (const std::string& entry : curl_transport_->connect_to()) {
      connect_to = curl_slist_append(connect_to, entry.c_str());
    }
    // Only the address connected to changes: the Host header and the certificate check still go by
    // the URL's host.
    if (connect_to != nullptr) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
    if (async_content_reader() != nullptr) {
      exchange.async_body = async_content_reader();
      std::promise<int64_t> length;
      exchange.async_body->TotalLengthIfKnown([&length](int64_t n) { length.set_value(n); });
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
      curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
      // Waits for the reader to tell its length. libcurl takes -1 as a size not known.
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                       static_cast<curl_off_t>(length.get_future().get()));
    } else if (exchange.body != nullptr) {
      // A retried or redirected request sends its body again.
      if (exchange.body->offset() != 0) exchange.body->SetOffset(0);
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
      curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                       static_cast<curl_off_t>(exchange.body->total_length()));
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);

    CURLcode code = curl_easy_perform(curl);
    long http_code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &http_code);
    // The order matters: a failed body read and a stall both surface as CURLE_ABORTED_BY_CALLBACK,
    // so testing `code` first would hide their own statuses.
    if (!exchange.body_error.ok()) {
      response->state()->set_http_code(0);  // the early code of the status line does not stand
      response->state()->set_transport_status(exchange.body_error);
    } else if (exchange.watch.stalled) {
      response->state()->set_http_code(0);
      response->state()->set_transport_status(exchange.watch.pace->TimedOut());
    } else if (code != CURLE_OK) {
      response->state()->set_http_code(0);
      response->state()->set_transport_status(FailureOf(code, error));
    } else {
      // An HTTP error such as 404 also comes here, since libcurl counts it as a completed
      // transfer. Headers held back for kHeadLast go in before End closes the body; in the other
      // orders the list is empty.
      for (auto& [name, value] : exchange.late_headers) {
        response->AddHeader(std::move(name), std::move(value));
      }
      response->state()->set_http_code(static_cast<int32_t>(http_code));
      response->body_writer()->End();
    }
    // libcurl does not copy these lists, so they are freed only once the transfer is over.
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
    curl_easy_cleanup(curl);
    curl_transport_->ReportAnswer(http_method(), url(), response->state()->http_code(),
                                  exchange.sent);
  }

  void DoExecuteAsync(HttpResponse* response, std::function<void()> done) override {
    if (curl_transport_->execution() == CurlHttpTransport::Execution::kBlockingTheCaller) {
      HttpRequest::DoExecuteAsync(response, std::move(done));
      return;
    }
    // The closure holds plain pointers to the request and the response, so both must live until
    // `done` is called. Nothing here touches them after that call.
    curl_transport_->Post([this, response, done = std::move(done)] {
      DoExecute(response);
      done();
    });
  }

 private:
  CurlHttpTransport* curl_transport_;
};

}  // namespace

CurlHttpTransport::CurlHttpTransport(const sparrin::client::TransportOptions& options,
                                     Execution execution)
    : HttpTransport(options), execution_(execution) {
  // A function-local static runs libcurl's global setup once per process, even when transports are
  // made on several threads.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)global;
  set_id("Curl");
  // Started last, because Run uses the other members at once.
  worker_ = std::thread([this] { Run(); });
}

CurlHttpTransport::~CurlHttpTransport() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed under the mutex: otherwise the worker could test its condition, miss the notice and
    // sleep on, and join would hang.
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

std::unique_ptr<sparrin::client::HttpRequest> CurlHttpTransport::NewHttpRequest(
    const std::string& method) {
  return std::make_unique<CurlHttpRequest>(method, this);
}

void CurlHttpTransport::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // The worker and the callers of WaitUntilIdle sleep on the same variable, so waking just one
  // could wake the wrong one.
  changed_.notify_all();
}

bool CurlHttpTransport::WaitUntilIdle(int64_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [this] { return queue_.empty() && !busy_; });
}

void CurlHttpTransport::Run() {
  for (;;) {
    // Declared inside the loop, so a finished closure and whatever it holds are destroyed before
    // busy_ is cleared on the next round.
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      busy_ = false;
      changed_.notify_all();
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue after the wait means stopping_ is set. While work remains the loop goes on,
      // so the destructor's join waits for all of it.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the removal, so no waiter can see an empty queue and an idle
      // worker while this work is still to run.
      busy_ = true;
    }
    // Runs without the lock, so the work may itself call Post or ReportAnswer, which take it.
    work();
  }
}

}  // namespace brannic::testing
