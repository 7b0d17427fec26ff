// An HTTP transport for the API client written from the transport contract of
// sparrin/clients/cpp/transport/http_request.h alone (with the account of the time limit it
// points to), through libcurl. Asynchronous requests run one after another on a worker thread of
// its own, or, for a blocking transport, on the thread that starts them, as the contract's
// default DoExecuteAsync runs them. An asynchronous body's
// length is taken from the request's own length header, or asked of the body and waited for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <linux/sockios.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <utility>

#include <curl/curl.h>

#include "sparrin/clients/cpp/transport/http_request.h"
#include "sparrin/clients/cpp/transport/http_transport.h"
#include "sparrin/clients/cpp/transport/transfer_pace.h"

namespace consumer {

// Where a request's asynchronous body length comes from.
enum class BodyLength { kFromHeader, kFromReader };

class CurlTransport : public sparrin::client::HttpTransport {
 public:
  explicit CurlTransport(const sparrin::client::TransportOptions& options, bool blocking = false,
                         BodyLength body_length = BodyLength::kFromHeader)
      : HttpTransport(options),
        blocking_(blocking),
        body_length_(body_length),
        worker_([this] { Run(); }) {}
  ~CurlTransport() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  std::unique_ptr<sparrin::client::HttpRequest> NewHttpRequest(const std::string& method) override;

  void Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
    changed_.notify_all();
  }
  bool blocking() const { return blocking_; }
  BodyLength body_length() const { return body_length_; }
  void WaitUntilIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      busy_ = false;
      changed_.notify_all();
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      work();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool busy_ = false;
  const bool blocking_;
  const BodyLength body_length_;
  std::thread worker_;
};

namespace detail {

struct Exchange {
  sparrin::client::HttpResponse* response;
  sparrin::client::DataReader* body;             // when there is no asynchronous body
  sparrin::client::AsyncDataReader* async_body;  // the body, when the request has one
  bool body_failed = false;
  // The attempt's time limit is kept against the floor rate, as the contract asks: a slow
  // transfer that keeps up with it goes on. Bytes written to the socket move only once the peer
  // acknowledges them (the system may queue megabytes ahead of a slow uplink).
  curl_socket_t socket = CURL_SOCKET_BAD;  // the attempt's connection, once made
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  sparrin::client::TransferPace pace;
  curl_off_t moved = 0;  // the most bytes counted as moved so far
  bool stalled = false;
};

// Bytes on the attempt's socket not yet acknowledged by the peer; 0 when unknown.
inline int Unacknowledged(curl_socket_t socket) {
  int queued = 0;
  if (socket == CURL_SOCKET_BAD || ioctl(socket, SIOCOUTQ, &queued) != 0) return 0;
  return queued;
}

// Keeps the attempt's socket, which libcurl tells only as it makes it.
inline int KeepSocket(void* user, curl_socket_t socket, curlsocktype) {
  static_cast<Exchange*>(user)->socket = socket;
  return CURL_SOCKOPT_OK;
}

inline int64_t SinceStart(const Exchange& exchange) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              exchange.start)
      .count();
}

// libcurl calls it while bytes move, and about once a second when none do. The socket's queue
// counts framing the sent bytes do not, so it may dip: only a new most counts.
inline int WatchProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* exchange = static_cast<Exchange*>(user);
  const int64_t now = SinceStart(*exchange);
  const curl_off_t moved = sent + received - Unacknowledged(exchange->socket);
  const curl_off_t gained = moved > exchange->moved ? moved - exchange->moved : 0;
  if (moved > exchange->moved) exchange->moved = moved;
  if (exchange->pace.Moved(gained, now)) return 0;
  exchange->stalled = true;
  return 1;
}

// One answer of the asynchronous body that `ask` asks for, waited for: it may come on any thread.
inline int64_t AnswerAndWait(const std::function<void(std::function<void(int64_t)>)>& ask) {
  struct Wait {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    int64_t value = -1;
  };
  auto wait = std::make_shared<Wait>();
  ask([wait](int64_t value) {
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->value = value;
    wait->done = true;
    wait->answered.notify_all();
  });
  std::unique_lock<std::mutex> lock(wait->mutex);
  wait->answered.wait(lock, [&] { return wait->done; });
  return wait->value;
}

inline int64_t ReadAsyncAndWait(sparrin::client::AsyncDataReader* reader, int64_t max,
                                char* buffer) {
  return AnswerAndWait([&](std::function<void(int64_t)> answer) {
    reader->ReadAsync(max, buffer, std::move(answer));
  });
}

inline int64_t TotalLengthAndWait(sparrin::client::AsyncDataReader* reader) {
  return AnswerAndWait(
      [&](std::function<void(int64_t)> answer) { reader->TotalLengthIfKnown(std::move(answer)); });
}

inline size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const auto max = static_cast<int64_t>(size * count);
  int64_t read = 0;
  if (exchange->body != nullptr) {
    read = exchange->body->ReadToBuffer(max, buffer);
    if (exchange->body->error()) read = -1;
  } else {
    read = ReadAsyncAndWait(exchange->async_body, max, buffer);
  }
  if (read < 0) {
    exchange->body_failed = true;
    return CURL_READFUNC_ABORT;
  }
  return static_cast<size_t>(read);
}

inline size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  return exchange->response->body_writer()->Write(static_cast<int64_t>(size * count), data).ok()
             ? size * count
             : 0;
}

inline std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  size_t start = text.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : text.substr(start);
}

// The code and the headers go to the response before the first body byte, as the contract asks.
// A status line starts a new header set: an interim 100's headers are not the final ones.
inline size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    exchange->response->ClearHeaders();
    size_t space = line.find(' ');
    int code = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
    if (code >= 100) exchange->response->state()->set_http_code(code);
  } else if (size_t colon = line.find(':'); colon != std::string::npos) {
    exchange->response->AddHeader(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return size * count;
}

}  // namespace detail

class CurlRequest : public sparrin::client::HttpRequest {
 public:
  CurlRequest(const std::string& method, CurlTransport* transport)
      : HttpRequest(method, transport), curl_transport_(transport) {}

 protected:
  void DoExecute(sparrin::client::HttpResponse* response) override {
    CURL* curl = curl_easy_init();
    const int64_t limit_ms = options().timeout_ms;
    detail::Exchange exchange{response,
                              async_content_reader() == nullptr ? content_reader() : nullptr,
                              async_content_reader(),
                              false,
                              CURL_SOCKET_BAD,
                              std::chrono::steady_clock::now(),
                              sparrin::client::TransferPace(limit_ms, 0)};
    curl_easy_setopt(curl, CURLOPT_URL, url().c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, detail::KeepSocket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &exchange);
    if (limit_ms > 0) {
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit_ms));
    }
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, detail::WatchProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    const std::string& ca = transport()->options().ca_certificates_path;
    if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    if (http_method() == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (http_method() != "GET") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, http_method().c_str());
    }
    struct curl_slist* headers = nullptr;
    for (const auto& [name, value] : this->headers()) {
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (exchange.body != nullptr || exchange.async_body != nullptr) {
      if (exchange.body != nullptr && exchange.body->offset() != 0) exchange.body->SetOffset(0);
      // The length is in the request's own Content-Length or Transfer-Encoding header, and an
      // asynchronous body answers it too.
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      if (exchange.async_body != nullptr &&
          curl_transport_->body_length() == BodyLength::kFromReader) {
        const int64_t length = detail::TotalLengthAndWait(exchange.async_body);
        if (length >= 0) {
          curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
        }
      } else if (const std::string* length = FindHeaderValue("Content-Length")) {
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::atoll(length->c_str())));
      }
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, detail::ReadBody);
      curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, detail::ReadHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, detail::WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    CURLcode code = curl_easy_perform(curl);
    long http_code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &http_code);
    if (code != CURLE_OK) {
      response->state()->set_http_code(0);
      const bool timed_out = exchange.stalled || code == CURLE_OPERATION_TIMEDOUT;
      std::string message = exchange.body_failed ? "Could not read the request body"
                            : exchange.stalled   ? exchange.pace.TimedOut().error_message()
                                                 : curl_easy_strerror(code);
      response->state()->set_transport_status(sparrin::client::Status(
          timed_out ? sparrin::client::DEADLINE_EXCEEDED : sparrin::client::UNAVAILABLE, message));
    } else {
      response->state()->set_http_code(static_cast<int32_t>(http_code));
      response->body_writer()->End();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }

  void DoExecuteAsync(sparrin::client::HttpResponse* response,
                      std::function<void()> done) override {
    if (curl_transport_->blocking()) {
      HttpRequest::DoExecuteAsync(response, std::move(done));
      return;
    }
    curl_transport_->Post([this, response, done = std::move(done)] {
      DoExecute(response);
      done();
    });
  }

 private:
  CurlTransport* curl_transport_;
};

inline std::unique_ptr<sparrin::client::HttpRequest> CurlTransport::NewHttpRequest(
    const std::string& method) {
  return std::make_unique<CurlRequest>(method, this);
}

}  // namespace consumer
