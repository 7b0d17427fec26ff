#include "sparrin/clients/cpp/transport/http_response.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "sparrin/clients/cpp/transport/executor.h"
#include "sparrin/clients/cpp/transport/http_request.h"
#include "sparrin/clients/cpp/transport/http_transport.h"
#include "syncbase/base_logging.h"

namespace sparrin::client {
namespace {

int CompareIgnoringCase(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void CheckStateCode(int32_t code) {
  BASE_CHECK(0 <= code);
  BASE_CHECK(HttpRequestState::_NUM_STATES_ > code);
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return CompareIgnoringCase(a, b) < 0;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return CompareIgnoringCase(a, b) == 0;
}

bool HttpRequestState::IsStateDone(int32_t code) {
  CheckStateCode(code);
  return code >= COMPLETED;
}

int32_t HttpRequestState::state_code() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_code_;
}

int32_t HttpRequestState::http_code() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return http_code_;
}

void HttpRequestState::set_http_code(int32_t http_code) {
  std::lock_guard<std::mutex> lock(mutex_);
  http_code_ = http_code;
}

Status HttpRequestState::transport_status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transport_status_;
}

void HttpRequestState::set_transport_status(Status status) {
  std::lock_guard<std::mutex> lock(mutex_);
  transport_status_ = std::move(status);
}

bool HttpRequestState::OkLocked() const {
  switch (state_code_) {
    case UNSENT:
    case QUEUED:
      return true;
    case SENDING:
      return transport_status_.ok() && (http_code_ < 300 || http_code_ == 304);
    case COMPLETED:
      return (http_code_ >= 200 && http_code_ <= 299) || http_code_ == 304;
    default:
      return false;
  }
}

bool HttpRequestState::ok() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return OkLocked();
}

bool HttpRequestState::done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return IsStateDone(state_code_);
}

bool HttpRequestState::has_notify_callback() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return has_notify_callback_;
}

Status HttpRequestState::StatusLocked(int32_t state_code) const {
  switch (state_code) {
    case UNSENT:
    case QUEUED:
      return Status();
    case SENDING:
      return http_code_ < 200 ? transport_status_ : StatusFromHttp(http_code_, "");
    case COMPLETED:
      return StatusFromHttp(http_code_, "");
    case SEND_FAILED:
      return transport_status_;
    case TIMED_OUT:
      return Status(DEADLINE_EXCEEDED, "Request timed out");
    case CANCELLED:
      return Status(client::CANCELLED, "Cancelled Request");
    case ABORTED:
      return Status(client::ABORTED, "Aborted Request");
    default:
      return Status(INTERNAL, "INTERNAL ERROR");
  }
}

Status HttpRequestState::status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return StatusLocked(state_code_);
}

void HttpRequestState::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  BASE_CHECK(!request_);
  BASE_CHECK(!callback_);
  state_code_ = UNSENT;
  http_code_ = 0;
  transport_status_ = Status();
}

void HttpRequestState::set_notify_callback(HttpRequest* request, HttpRequestCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  BASE_CHECK(!has_notify_callback_);
  request_ = request;
  callback_ = std::move(callback);
  has_notify_callback_ = true;
}

std::pair<HttpRequest*, HttpRequestCallback> HttpRequestState::TakeNotifyCallback() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::pair<HttpRequest*, HttpRequestCallback> taken(request_, std::move(callback_));
  request_ = nullptr;
  callback_ = nullptr;
  has_notify_callback_ = false;
  return taken;
}

void HttpRequestState::TransitionAndNotifyIfDone(int32_t code) {
  CheckStateCode(code);
  bool entered_final = false;
  HttpRequest* request = nullptr;
  HttpRequestCallback callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (IsStateDone(code) && !IsStateDone(state_code_)) {
      entered_final = true;
      request = request_;
      callback = std::move(callback_);
      request_ = nullptr;
      callback_ = nullptr;
      has_notify_callback_ = false;
    }
    state_code_ = code;
  }
  if (!entered_final) return;
  done_condition_.notify_all();
  if (!callback) return;
  Executor* executor = request->transport()->options().callback_executor;
  if (executor == nullptr) executor = DefaultCallbackExecutor();
  executor->TryAdd(brannic::base::NewCallback(
      [callback = std::move(callback), request]() { callback(request); }));
}

Status HttpRequestState::AutoTransitionAndNotifyIfDone() {
  int32_t next;
  Status status;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!transport_status_.ok()) {
      switch (transport_status_.error_code()) {
        case client::CANCELLED:
          next = CANCELLED;
          break;
        case DEADLINE_EXCEEDED:
          next = TIMED_OUT;
          break;
        case client::ABORTED:
          next = ABORTED;
          break;
        default:
          next = SEND_FAILED;
          break;
      }
    } else if (http_code_ == 0) {
      return Status();
    } else {
      next = http_code_ >= 100 && http_code_ <= 199 ? SENDING : COMPLETED;
    }
    status = StatusLocked(next);
  }
  TransitionAndNotifyIfDone(next);
  return status;
}

HttpResponse::HttpResponse()
    : state_(std::make_unique<HttpRequestState>()), body_writer_(NewStringDataWriter()) {}

HttpResponse::~HttpResponse() = default;

void HttpResponse::Clear() {
  body_reader_.reset();
  if (body_writer_) body_writer_->Clear();
  headers_.clear();
}

const std::string* HttpResponse::FindHeaderValue(std::string_view name) const {
  auto found = headers_.lower_bound(std::string(name));
  if (found == headers_.end() || !EqualsIgnoringCase(found->first, name)) return nullptr;
  return &found->second;
}

void HttpResponse::AddHeader(std::string name, std::string value) {
  headers_.emplace(std::move(name), std::move(value));
}

Status HttpResponse::GetBodyString(std::string* out) {
  out->clear();
  if (!body_reader_) return Status();
  if (body_reader_->offset() != 0 && body_reader_->SetOffset(0) != 0) {
    BASE_LOG(WARNING) << "Could not reset HTTP response reader";
    return body_reader_->status();
  }
  body_reader_->ReadToString(INT64_MAX, out);
  Status status = body_reader_->status();
  body_reader_->SetOffset(0);
  return status;
}

}  // namespace sparrin::client
