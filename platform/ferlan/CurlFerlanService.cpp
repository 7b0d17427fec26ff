/*
 * Runs HTTP transfers for many callers on one background thread with libcurl's multi interface.
 * sendRequest packs a request into a transfer, queues it on the engine under a mutex and returns a
 * token; the engine's thread picks it up, drives it, and removes it when it completes or its
 * cancel flag is set. libcurl's callbacks turn incoming bytes into notifications posted to the
 * request's executor. The transfer and its token share the cancel flag, and the tokens, the
 * service and the thread share the engine. A transfer goes through begin, the multi handle and
 * end, and end posts the closing onEOM or onError.
 */
#include "ferlan/CurlFerlanService.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace velkor::ferlan {
namespace {

using mobile::omnil::executor::SerialExecutor;

// The longest single wait of the engine's thread; socket activity or a wake ends it sooner.
constexpr int kPollTimeoutMs = 1000;

std::string trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

namespace detail {

// One transfer: collects the head, posts each notification to the executor in order.
struct CurlTransfer {
  // Kept for the whole transfer, because libcurl reads the body from this string without copying
  // it.
  FerlanRequest request;
  std::shared_ptr<FerlanCallbacks> callbacks;
  std::shared_ptr<SerialExecutor> executor;
  std::shared_ptr<std::atomic<bool>> cancelled;
  FerlanHeaders headers;
  uint16_t status = 0;
  bool headDelivered = false;
  int64_t bodyBytes = 0;
  // Set on curl's thread when the next chunk would pass the request's limit.
  bool tooLarge = false;

  template <class F>
  void post(F&& notify) {
    // Each queued notification holds its own reference, so the callbacks outlive the transfer's
    // reset in end.
    auto target = callbacks;
    executor->add([target, notify = std::forward<F>(notify)]() mutable { notify(*target); });
  }

  // Posts the head at most once, either at the first body chunk or from end when the answer has no
  // body. Waiting until then means that interim heads have already been replaced by the final one.
  // A transfer that fails before any body reports onError without onResponse.
  void deliverHead() {
    if (headDelivered) return;
    headDelivered = true;
    FerlanResponse response{status, headers};
    post([response = std::move(response)](FerlanCallbacks& c) mutable {
      c.onResponse(std::move(response));
    });
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    std::string line(data, size * count);
    // A status line starts a new head, so the fields of an earlier one, such as a 100 Continue,
    // are dropped. For "HTTP/1.1 200 OK" the space is at index 8 and atoi reads " 200 OK" as 200.
    if (line.rfind("HTTP/", 0) == 0) {
      transfer->headers.clear();
      auto space = line.find(' ');
      transfer->status =
          space == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(line.c_str() + space));
    } else {
      auto colon = line.find(':');
      // The blank line that closes a head has no colon and is skipped. Only the first colon
      // splits, so a value may contain more of them.
      if (colon != std::string::npos) {
        transfer->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
      }
    }
    return size * count;
  }

  static size_t onData(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    // Returning less than the chunk's size makes libcurl fail the transfer; end then sees the flag
    // and reports a cancel, not a write error.
    if (transfer->cancelled->load()) return 0;
    transfer->deliverHead();
    const auto length = static_cast<int64_t>(size * count);
    const int64_t limit = transfer->request.maxBodyBytes;
    // Checked here, on curl's thread, so an answer past the limit is never queued for the
    // executor: answering 0 makes libcurl stop the transfer.
    if (limit > 0 && transfer->bodyBytes + length > limit) {
      transfer->tooLarge = true;
      return 0;
    }
    transfer->bodyBytes += length;
    // libcurl's data is valid only during this call, so it is copied. The shared pointer keeps the
    // lambda copyable, and the bytes are moved out when it runs.
    auto buffer = std::make_shared<std::string>(data, size * count);
    transfer->post([buffer](FerlanCallbacks& c) {
      c.onBody(std::make_unique<const FerlanBuffer>(std::move(*buffer)));
    });
    return size * count;
  }

  // A result other than 0 aborts the transfer, which lets a cancel take effect even when no data
  // arrives.
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CurlTransfer*>(self)->cancelled->load() ? 1 : 0;
  }

  // Sets up the easy handle; false when libcurl cannot make one.
  bool begin(const CurlFerlanLimits& limits) {
    curl = curl_easy_init();
    if (!curl) return false;
    for (const auto& [name, value] : request.headers) {
      headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // The explicit size lets a body contain zero bytes. CURLOPT_POSTFIELDS alone would select
    // POST, but the custom request above still sets the method word.
    if (!request.body.empty()) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    // Keeps libcurl from using signals for time-outs, which would not suit a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
    // A finished request closes its connection, as a request of its own would.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlTransfer::onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // libcurl calls the progress function only when NOPROGRESS is off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // Posted before the handle joins the multi handle, so it precedes every other notification of
    // the request.
    post([](FerlanCallbacks& c) { c.onRequestSent(); });
    return true;
  }

  // Releases the handle, then posts the last notification.
  void end(CURLcode result) {
    // The handle refers to the header list, so it is cleaned up first. Both may still be null when
    // begin failed or was never called.
    if (curl) curl_easy_cleanup(curl);
    curl = nullptr;
    curl_slist_free_all(headerList);
    headerList = nullptr;
    // A cancel that arrives after the last byte but before this check still turns the finished
    // transfer into a cancelled error.
    if (result == CURLE_OK && !cancelled->load()) {
      deliverHead();
      FerlanSummary summary{bodyBytes};
      post([summary](FerlanCallbacks& c) mutable { c.onEOM(std::move(summary)); });
    } else {
      FerlanError error;
      // The cancel is tested first because it also shows up as a libcurl failure. Likewise
      // tooLarge comes before the general case, which would report only a write error.
      if (cancelled->load()) {
        error = {kFerlanErrorCancelled, kFerlanDomain, static_cast<int>(result), "cancelled"};
      } else if (tooLarge) {
        error = {kFerlanErrorTransport, kFerlanDomain, kFerlanBodyTooLarge, "body too large"};
      } else {
        error = {kFerlanErrorTransport, "curl", static_cast<int>(result),
                 curl_easy_strerror(result)};
      }
      post([error](FerlanCallbacks& c) { c.onError(error); });
    }
    // The last reference to the callbacks goes with the last posted notification.
    callbacks.reset();
  }

  CURL* curl = nullptr;
  curl_slist* headerList = nullptr;
};

// The multi handle and the requests on it. Only the service's thread touches the handles; other
// threads hand over new requests under the mutex and wake the thread.
class CurlEngine {
 public:
  // curl_multi_init may return null; then start ends each request with CURLE_FAILED_INIT.
  explicit CurlEngine(CurlFerlanLimits limits)
      : limits_(std::move(limits)), multi_(curl_multi_init()) {
    if (!limits_.clock) limits_.clock = [] { return std::chrono::steady_clock::now(); };
  }
  // Runs when the last owner lets go, which may be a token that outlives the service. The thread
  // holds a reference too, so run has returned by then.
  ~CurlEngine() {
    if (multi_) curl_multi_cleanup(multi_);
  }

  void add(std::shared_ptr<CurlTransfer> transfer) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      incoming_.push_back(std::move(transfer));
    }
    wake();
  }

  void wake() {
    // A wake sent while the thread is not polling makes its next poll return at once, so a request
    // added between the two is not left waiting.
    if (multi_) curl_multi_wakeup(multi_);
  }

  // Running requests have the shutdown wait to finish; then they are cancelled.
  void stop() {
    // The clock is supplied from outside, so it is read before the mutex is taken.
    const auto deadline = limits_.clock() + limits_.shutdownWait;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      deadline_ = deadline;
    }
    wake();
  }

  // The service's thread: runs until stopped and every request has ended.
  void run() {
    for (;;) {
      std::vector<std::shared_ptr<CurlTransfer>> arrived;
      bool stopping = false;
      std::chrono::steady_clock::time_point deadline;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        arrived.swap(incoming_);
        stopping = stopping_;
        deadline = deadline_;
      }
      // Arrivals start before the deadline is looked at, so requests queued just before stop are
      // also waited for or cancelled.
      for (auto& transfer : arrived) start(std::move(transfer));
      int pollTimeoutMs = kPollTimeoutMs;
      if (stopping && !running_.empty()) {
        const auto left = deadline - limits_.clock();
        if (left <= std::chrono::steady_clock::duration::zero()) {
          for (auto& transfer : running_) transfer->cancelled->store(true);
        } else {
          // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the deadline. With 5
          // s left the cap gives 1000 ms, with 300 ms left it gives 300.
          const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
          pollTimeoutMs = static_cast<int>(std::min<decltype(leftMs)>(leftMs, kPollTimeoutMs));
        }
      }
      // Comes after the deadline check, so requests cancelled there end in this same round.
      endCancelled();
      if (multi_ && !running_.empty()) {
        int active = 0;
        curl_multi_perform(multi_, &active);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
          // The result is passed by value, because removing the handle in finish invalidates the
          // message.
          if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
        }
      }
      if (stopping && running_.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A request may have been added since the swap above; another round starts it instead of
        // leaving it without an ending.
        if (incoming_.empty()) return;
        continue;
      }
      if (multi_) curl_multi_poll(multi_, nullptr, 0, pollTimeoutMs, nullptr);
    }
  }

 private:
  void start(std::shared_ptr<CurlTransfer> transfer) {
    if (!multi_ || !transfer->begin(limits_)) {
      // end posts onError here, so a request that could not start is still answered.
      transfer->end(CURLE_FAILED_INIT);
      return;
    }
    CURLMcode added = curl_multi_add_handle(multi_, transfer->curl);
    if (added != CURLM_OK) {
      transfer->end(CURLE_FAILED_INIT);
      return;
    }
    running_.push_back(std::move(transfer));
  }

  // Requests cancelled while they wait for the network end at once.
  void endCancelled() {
    for (auto it = running_.begin(); it != running_.end();) {
      if ((*it)->cancelled->load()) {
        auto transfer = std::move(*it);
        it = running_.erase(it);
        // An easy handle has to leave the multi handle before end cleans it up.
        curl_multi_remove_handle(multi_, transfer->curl);
        transfer->end(CURLE_ABORTED_BY_CALLBACK);
      } else {
        ++it;
      }
    }
  }

  void finish(CURL* curl, CURLcode result) {
    for (auto it = running_.begin(); it != running_.end(); ++it) {
      if ((*it)->curl != curl) continue;
      auto transfer = std::move(*it);
      // Erasing invalidates the iterator, so the loop is left by the return below.
      running_.erase(it);
      curl_multi_remove_handle(multi_, curl);
      transfer->end(result);
      return;
    }
  }

  // Not changed after construction, so both threads read it without the mutex.
  CurlFerlanLimits limits_;
  CURLM* multi_;
  std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<std::shared_ptr<CurlTransfer>> incoming_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point deadline_;
  // Only the service's thread.
  std::vector<std::shared_ptr<CurlTransfer>> running_;
};

}  // namespace detail

namespace {

using detail::CurlEngine;
using detail::CurlTransfer;

// Dropping the token does not cancel the request. Its reference to the engine keeps the multi
// handle valid for a wake after the service is gone.
class CancelFlagToken : public FerlanRequestToken {
 public:
  CancelFlagToken(std::shared_ptr<std::atomic<bool>> flag, std::shared_ptr<CurlEngine> engine)
      : flag_(std::move(flag)), engine_(std::move(engine)) {}
  void cancel() override {
    // Set before the wake, so that the woken thread finds it.
    flag_->store(true);
    engine_->wake();
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  std::shared_ptr<CurlEngine> engine_;
};

}  // namespace

CurlFerlanService::CurlFerlanService() : CurlFerlanService(CurlFerlanLimits()) {}

CurlFerlanService::CurlFerlanService(CurlFerlanLimits limits) {
  // Must precede the engine, whose constructor already calls into libcurl.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  engine_ = std::make_shared<CurlEngine>(std::move(limits));
  thread_ = std::thread([engine = engine_] { engine->run(); });
}

// Blocks until the thread has ended every request, waiting up to shutdownWait before it cancels
// them. It must not run on the engine's own thread, for instance from a callback, as a thread
// cannot join itself.
CurlFerlanService::~CurlFerlanService() {
  engine_->stop();
  thread_.join();
}

std::unique_ptr<FerlanRequestToken> CurlFerlanService::sendRequest(
    FerlanRequest request, std::shared_ptr<FerlanRequestObserver>,
    std::unique_ptr<FerlanCallbacks> callbacks, std::shared_ptr<SerialExecutor> executor) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto transfer = std::make_shared<CurlTransfer>();
  transfer->request = std::move(request);
  transfer->callbacks = std::shared_ptr<FerlanCallbacks>(std::move(callbacks));
  transfer->executor = std::move(executor);
  transfer->cancelled = cancelled;
  // The thread may start the transfer at once, so every field is set before this call.
  engine_->add(std::move(transfer));
  return std::make_unique<CancelFlagToken>(cancelled, engine_);
}

}  // namespace velkor::ferlan
