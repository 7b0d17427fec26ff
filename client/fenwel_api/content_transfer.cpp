#include "client/fenwel_api/content_transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "client/base/blocking_io.h"
#include "client/base/logging.h"
#include "client/fenwel_api/fenwel_util.h"

namespace brannic::fenwel_api {
namespace {

constexpr char kLogPath[] = "apps/fenwel/brannic/client/fenwel_api/fenwel_v2_cloud_store";
constexpr int64_t kUnknownLength = std::numeric_limits<int64_t>::max();
constexpr int64_t kMaxEarlyBytes = kMostBytesHeldForTheirCode;
// A whole file's answer names no range: one that does is no answer to the asked one.
constexpr char kRangeOnA200[] = "HTTP 200 came with a Content-Range";

void Check(MetricsDelegate* delegate, const char* function, const char* message) {
  ReportCloudStoreAssertion(delegate, function, message);
}

// A breach seen on the transport's thread: logged there, counted on the client's runner, the
// metrics delegate's own thread; the client stops that runner and sets the flag when it shuts
// down, before it frees the delegate, so a count the stopped runner drops, or one that finds the
// flag set, touches nothing. Without a runner the caller is on the client's own thread.
void CheckFromTransport(const std::shared_ptr<TaskRunner>& runner,
                        const std::shared_ptr<std::atomic<bool>>& shut_down,
                        MetricsDelegate* delegate, const char* function, const char* message) {
  auto count = [shut_down, delegate, function] {
    if (delegate == nullptr || (shut_down != nullptr && shut_down->load())) return;
    delegate->ReportAssertionFailure(Location(function, kLogPath, 0));
  };
  ReportCloudStoreAssertion(nullptr, function, message);
  if (runner == nullptr) return count();
  runner->PostTask(Location(function, kLogPath, 0), std::move(count));
}

// A length header's value, or -1 when it is absent or no plain count of bytes.
int64_t StatedLength(const std::string* value) {
  long long length = -1;
  int read = 0;
  if (value == nullptr || std::sscanf(value->c_str(), "%lld%n", &length, &read) != 1 ||
      static_cast<size_t>(read) != value->size() || length < 0) {
    return -1;
  }
  return length;
}

// A transport's answer given exactly once: whoever drops it unanswered (a stopped runner, a
// cache that shut down) answers -1, so the request still ends.
class OnceAnswer {
 public:
  explicit OnceAnswer(std::function<void(int64_t)> callback) : callback_(std::move(callback)) {}
  OnceAnswer(const OnceAnswer&) = delete;
  OnceAnswer& operator=(const OnceAnswer&) = delete;
  ~OnceAnswer() { Give(-1); }

  void Give(int64_t value) {
    std::function<void(int64_t)> callback;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callback.swap(callback_);
    }
    if (callback) callback(value);
  }

 private:
  std::mutex mutex_;
  std::function<void(int64_t)> callback_;
};

}  // namespace

void ReportCloudStoreAssertion(MetricsDelegate* delegate, const char* function,
                               const char* message) {
  const Location site(function, kLogPath, 0);
  if (delegate != nullptr) delegate->ReportAssertionFailure(site);
  // A site of its own per call: a static one would keep the first caller's function name.
  if (site.threshold <= ERROR) LogPrintf(ERROR, &site, "%s", message);
}

ContentChunkWriter::ContentChunkWriter(ChunkDispatcher*, ChunkCallback chunk_callback,
                                       sparrin::client::HttpRequest* request, int64_t limit)
    : chunk_callback_(std::move(chunk_callback)), request_(request), remaining_(limit) {}

void ContentChunkWriter::ExpectRange(int64_t offset, int64_t length) {
  offset_ = offset;
  length_ = length;
}

bool ContentChunkWriter::NamesAskedRange(const std::string* content_range, int64_t* first,
                                         int64_t* end) const {
  // The bytes must start where they were asked to; fewer than asked (the file ends, or the
  // server sends less) are the right bytes all the same.
  const int64_t last = offset_ + length_ - 1;
  long long parsed_first = -1;
  long long parsed_end = -1;
  int read = 0;
  const bool parsed = content_range != nullptr &&
                      std::sscanf(content_range->c_str(), "bytes %lld-%lld/%*[0-9*]%n",
                                  &parsed_first, &parsed_end, &read) == 2 &&
                      static_cast<size_t>(read) == content_range->size();
  *first = parsed_first;
  *end = parsed_end;
  return parsed && parsed_first == offset_ && parsed_end >= parsed_first && parsed_end <= last;
}

void ContentChunkWriter::CheckRange(int32_t code, const std::string* content_range) {
  range_checked_ = true;
  if (offset_ < 0) return;
  if (code == 200) {
    skip_ = offset_;
    if (content_range != nullptr) {
      range_error_ = kRangeOnA200;
      return;
    }
    CheckFileSize(code,
                  StatedLength(request_->response()->FindReceivingHeaderValue("Content-Length")));
    if (range_error_.empty() && chunk_callback_.WholeFile()) {
      // The rest of the file is the content as much as the asked bytes are.
      remaining_ = -1;
    }
    return;
  }
  if (code != 206) {
    range_error_ = "HTTP " + std::to_string(code) + " is no answer to a ranged download";
    return;
  }
  int64_t first = -1;
  int64_t end = -1;
  if (!NamesAskedRange(content_range, &first, &end)) {
    range_error_ = "Content-Range " + (content_range ? "\"" + *content_range + "\"" : "(none)") +
                   " is not bytes " + std::to_string(offset_) + "-" +
                   std::to_string(offset_ + length_ - 1);
    return;
  }
  const size_t slash = content_range->rfind('/');
  const std::string total = content_range->substr(slash + 1);
  CheckFileSize(code, StatedLength(&total));
  if (!range_error_.empty()) return;
  named_range_ = *content_range;
  named_left_ = end - first + 1;
}

void ContentChunkWriter::CheckFileSize(int32_t code, int64_t size) {
  const int64_t file_size = chunk_callback_.file_size();
  if (size < 0 || file_size < 0 || size == file_size || !range_error_.empty()) return;
  range_error_ = "HTTP " + std::to_string(code) + " is of a file of " + std::to_string(size) +
                 " bytes, not of " + std::to_string(file_size);
}

void ContentChunkWriter::NamedRangeMismatch(const char* how) {
  range_error_ = std::string("A body ") + how + " than its Content-Range \"" + named_range_ + "\"";
}

std::string ContentChunkWriter::RangeError(const sparrin::client::HttpResponse& response) {
  if (!early_.empty() && response.http_code() != 0) TakeEarly(response.http_code());
  CheckStreamedCode(response.http_code());
  if (!range_checked_ && IsHttpSuccessCode(response.http_code())) {
    CheckRange(response.http_code(), response.FindHeaderValue("Content-Range"));
  }
  // A transport that gives the headers only at the end shows a 200's Content-Range only now.
  if (range_error_.empty() && offset_ >= 0 && response.http_code() == 200 &&
      response.FindHeaderValue("Content-Range") != nullptr) {
    range_error_ = kRangeOnA200;
  }
  // A whole file's answer whose headers came at its end, or that ended, is of its file only at
  // that file's size.
  if (offset_ >= 0 && response.http_code() == 200) {
    CheckFileSize(200, StatedLength(response.FindHeaderValue("Content-Length")));
    if (response.state()->transport_status().ok()) CheckFileSize(200, body_bytes_);
  }
  // A body that ended before the bytes it named: what came may be any bytes.
  if (range_error_.empty() && named_left_ > 0 && response.state()->transport_status().ok()) {
    NamedRangeMismatch("shorter");
  }
  return range_error_;
}

sparrin::client::Status ContentChunkWriter::DoWrite(int64_t bytes, const char* data) {
  const sparrin::client::HttpResponse* response = request_->response();
  int32_t code = response->receiving_http_code();
  if (!headers_order_told_ && offset_ >= 0) {
    headers_order_told_ = true;
    // Nothing but the body's own length tells a 206's bytes from a 200's before the headers.
    if (code == 0 && !response->HasReceivingHeaders() && status_ == SUCCESS) {
      status_ = chunk_callback_.HeadersAfterBody();
      if (status_ == CANCELLED) {
        return sparrin::client::Status(sparrin::client::CANCELLED,
                                       "Data transfer cancellation requested");
      }
      if (status_ != SUCCESS) {
        return sparrin::client::Status(sparrin::client::ABORTED,
                                       "Error writing data chunk: " + Status_Name(status_));
      }
    }
  }
  if (code == 0 && offset_ >= 0 && streamed_as_ == 0) {
    // A transport that gives the code only after the body (Java's) still streams a ranged
    // download: a Content-Range that names the asked bytes is a 206's header, so the body is
    // taken as that 206's as it comes, and the code is checked against it when it comes.
    int64_t first = -1;
    int64_t end = -1;
    if (NamesAskedRange(response->FindReceivingHeaderValue("Content-Range"), &first, &end)) {
      streamed_as_ = 206;
    }
  }
  if (code == 0) code = streamed_as_;
  if (code == 0) {
    if (static_cast<int64_t>(early_.size()) + bytes <= kMaxEarlyBytes) {
      early_.append(data, static_cast<size_t>(bytes));
      return sparrin::client::Status();
    }
    // Any other body waits for its code, which tells content from an error body; an error body
    // is small, so a long one without a Content-Range is a 200's whole file (a download that
    // asks no range, a server that ignores the asked one), passed on from here and checked
    // when its code comes. One with a Content-Range that names other bytes is no one's.
    if (response->FindReceivingHeaderValue("Content-Range") != nullptr) {
      range_error_ = "A body of more than " + std::to_string(kMaxEarlyBytes) +
                     " bytes came before its status with a Content-Range of other bytes";
      return sparrin::client::Status(sparrin::client::ABORTED, range_error_);
    }
    streamed_as_ = 200;
    code = 200;
  }
  sparrin::client::Status early = TakeEarly(code);
  if (!early.ok()) return early;
  return Take(code, bytes, data);
}

sparrin::client::Status ContentChunkWriter::DoEnd() {
  const int32_t code = request_->response()->receiving_http_code();
  if (code == 0) return sparrin::client::Status();
  CheckStreamedCode(code);
  if (!range_error_.empty()) return sparrin::client::Status(sparrin::client::ABORTED, range_error_);
  return TakeEarly(code);
}

void ContentChunkWriter::CheckStreamedCode(int32_t code) {
  if (streamed_as_ == 0 || code == 0 || code == streamed_as_ || !range_error_.empty()) return;
  // From the file's start, a body taken as a 200's is placed as a 206's of the asked bytes is.
  int64_t first = -1;
  int64_t end = -1;
  if (offset_ == 0 && streamed_as_ == 200 && code == 206 &&
      NamesAskedRange(request_->response()->FindReceivingHeaderValue("Content-Range"), &first,
                      &end)) {
    return;
  }
  range_error_ = "HTTP " + std::to_string(code) + " came after a body " +
                 (streamed_as_ == 206 ? "its Content-Range \"" + named_range_ + "\" gave as a 206's"
                                      : "of more than " + std::to_string(kMaxEarlyBytes) +
                                            " bytes taken as a 200's");
}

sparrin::client::Status ContentChunkWriter::DoClear() {
  early_.clear();
  streamed_as_ = 0;
  body_bytes_ = 0;
  return sparrin::client::Status();
}

sparrin::client::Status ContentChunkWriter::TakeEarly(int32_t code) {
  if (early_.empty()) return sparrin::client::Status();
  std::string early = std::move(early_);
  early_.clear();
  return Take(code, static_cast<int64_t>(early.size()), early.data());
}

sparrin::client::Status ContentChunkWriter::Take(int32_t code, int64_t bytes, const char* data) {
  const sparrin::client::HttpResponse* response = request_->response();
  if (!IsHttpSuccessCode(code)) {
    error_body_.append(data, static_cast<size_t>(bytes));
    return sparrin::client::Status();
  }
  if (!range_checked_) CheckRange(code, response->FindReceivingHeaderValue("Content-Range"));
  if (!range_error_.empty()) {
    return sparrin::client::Status(sparrin::client::ABORTED, range_error_);
  }
  body_bytes_ += bytes;
  if (named_left_ >= 0) {
    // More bytes than the answer named: the range and the body disagree, so neither is trusted.
    if (bytes > named_left_) {
      NamedRangeMismatch("longer");
      return sparrin::client::Status(sparrin::client::ABORTED, range_error_);
    }
    named_left_ -= bytes;
  }
  if (skip_ > 0) {
    const int64_t skipped = std::min(skip_, bytes);
    skip_ -= skipped;
    data += skipped;
    bytes -= skipped;
    if (bytes == 0) return sparrin::client::Status();
  }
  if (remaining_ >= 0) {
    if (bytes > remaining_) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "DoWrite", 0,
                       "Dropping %lld bytes beyond the requested range",
                       static_cast<long long>(bytes - remaining_));
      bytes = remaining_;
    }
    remaining_ -= bytes;
    if (bytes == 0) return sparrin::client::Status();
  }
  // Bytes taken before the transport gave the answer's code are the content only if the code,
  // when it comes, says so: the callback must be able to take them back.
  const bool confirmed = response->receiving_http_code() != 0;
  if (status_ == SUCCESS) status_ = chunk_callback_(DataBuffer(data, bytes), confirmed);
  if (status_ == SUCCESS) return sparrin::client::Status();
  if (status_ == CANCELLED) {
    return sparrin::client::Status(sparrin::client::CANCELLED,
                                   "Data transfer cancellation requested");
  }
  return sparrin::client::Status(sparrin::client::ABORTED,
                                 "Error writing data chunk: " + Status_Name(status_));
}

std::unique_ptr<sparrin::client::DataReader> ContentChunkWriter::DoNewDataReader(
    sparrin::client::ReaderDeleter deleter) {
  if (deleter) deleter();  // the bytes are not kept
  return nullptr;
}

UploadBodyLease::Shares UploadBodyLease::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shares_;
}

void UploadBodyLease::Release() {
  Shares dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(dropped, shares_);
  }
}

std::shared_ptr<UploadBodyLease> UploadBodyLeases::Make(UploadBodyLease::Shares shares) {
  auto lease = std::make_shared<UploadBodyLease>(std::move(shares));
  std::unique_lock<std::mutex> lock(mutex_);
  if (released_) {
    lock.unlock();
    lease->Release();
    return lease;
  }
  leases_.erase(
      std::remove_if(leases_.begin(), leases_.end(),
                     [](const std::weak_ptr<UploadBodyLease>& held) { return held.expired(); }),
      leases_.end());
  leases_.push_back(lease);
  return lease;
}

void UploadBodyLeases::ReleaseAll() {
  std::vector<std::weak_ptr<UploadBodyLease>> leases;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    leases.swap(leases_);
  }
  for (const std::weak_ptr<UploadBodyLease>& held : leases) {
    if (std::shared_ptr<UploadBodyLease> lease = held.lock()) lease->Release();
  }
}

AsyncDataReaderFromInputStream::AsyncDataReaderFromInputStream(
    std::shared_ptr<UploadBodyLease> lease, MetricsDelegate* metrics_delegate,
    std::shared_ptr<TaskRunner> task_runner, std::shared_ptr<std::atomic<bool>> shut_down,
    std::shared_ptr<Status> status, int64_t offset, int64_t length)
    : lease_(std::move(lease)),
      metrics_delegate_(metrics_delegate),
      task_runner_(std::move(task_runner)),
      shut_down_(std::move(shut_down)),
      status_(std::move(status)),
      offset_(std::make_shared<int64_t>(offset)),
      remaining_(std::make_shared<int64_t>(length)),
      start_offset_(offset),
      total_length_(length) {
  const char* here = "AsyncDataReaderFromInputStream";
  if (lease_ == nullptr) lease_ = std::make_shared<UploadBodyLease>(UploadBodyLease::Shares());
  // A body made while the client shuts down gets an empty lease: no breach.
  if (!ClientGone()) {
    const UploadBodyLease::Shares shares = lease_->Get();
    if (shares.input == nullptr) Check(metrics_delegate_, here, "Assertion failed: (input)");
    if (shares.platform == nullptr) Check(metrics_delegate_, here, "Assertion failed: (platform)");
  }
  if (offset < 0) Check(metrics_delegate_, here, "Assertion failed: (offset >= 0)");
  if (length < 0) Check(metrics_delegate_, here, "Assertion failed: (length >= 0)");
}

bool AsyncDataReaderFromInputStream::HasError() const { return *status_ != SUCCESS; }

bool AsyncDataReaderFromInputStream::Rewind() {
  if (*status_ != SUCCESS) return false;
  *offset_ = start_offset_;
  *remaining_ = total_length_;
  return true;
}

void AsyncDataReaderFromInputStream::TotalLengthIfKnown(std::function<void(int64_t)> callback) {
  if (total_length_ < 0) {
    CheckFromTransport(task_runner_, shut_down_, metrics_delegate_, "TotalLengthIfKnown",
                       "Assertion failed: (total_length_ >= 0)");
  }
  if (total_length_ >= 0 && total_length_ != kUnknownLength) {
    callback(total_length_);
    return;
  }
  // Copies taken before the flag is read: a shutdown after the check lets go of the lease, and
  // this call keeps what it uses until it answers.
  UploadBodyLease::Shares shares = lease_->Get();
  if (ClientGone() || shares.cache == nullptr || shares.input == nullptr) {
    callback(-1);
    return;
  }
  MetricsDelegate* delegate = metrics_delegate_;
  auto answer = std::make_shared<OnceAnswer>(std::move(callback));
  ContentCache* cache = shares.cache.get();
  ContentInputStream* input = shares.input.get();
  cache->GetStreamSize(input, [delegate, shut_down = shut_down_, runner = task_runner_, answer,
                               held = std::move(shares)](Status status, int64_t size) {
    const bool gone = shut_down != nullptr && shut_down->load();
    if (status == SUCCESS && size < 0 && !gone) {
      CheckFromTransport(runner, shut_down, delegate, "operator()",
                         "Assertion failed: (size >= 0)");
    }
    const int64_t length = status == SUCCESS && !gone ? size : -1;
    if (runner == nullptr || gone) {
      answer->Give(length);
      return;
    }
    runner->PostTask(Location("TotalLengthIfKnown", kLogPath, 0),
                     [answer, length] { answer->Give(length); });
  });
}

void AsyncDataReaderFromInputStream::ReadAsync(int64_t max, char* buffer,
                                               std::function<void(int64_t)> callback) {
  int64_t count = std::max<int64_t>(0, std::min(max, *remaining_));
  // Copies taken before the flag is read, kept until the read answers (see TotalLengthIfKnown).
  // Without a platform nothing says that content may move; once the client is gone neither
  // its platform nor its cache may be touched.
  UploadBodyLease::Shares shares = lease_->Get();
  if (ClientGone() || shares.platform == nullptr || !shares.platform->AllowsContentTransfer()) {
    callback(-1);
    return;
  }
  if (count == 0) {
    callback(0);
    return;
  }
  if (*status_ != SUCCESS || shares.cache == nullptr || shares.input == nullptr) {
    callback(-1);
    return;
  }
  auto answer = std::make_shared<OnceAnswer>(std::move(callback));
  ContentCache* cache = shares.cache.get();
  ContentInputStream* input = shares.input.get();
  cache->ReadStream(input, *offset_, count, true,
                    [count, buffer, status = status_, offset = offset_, remaining = remaining_,
                     delegate = metrics_delegate_, shut_down = shut_down_, runner = task_runner_,
                     answer, held = std::move(shares)](Status read, DataBuffer chunk) {
                      if (read == SUCCESS) {
                        // The cache promised at most `count` bytes: never copy more than
                        // that.
                        int64_t size = std::min(chunk.size(), count);
                        *offset += size;
                        *remaining -= size;
                        if (size > 0) std::memcpy(buffer, chunk.data(), static_cast<size_t>(size));
                        answer->Give(size);
                        return;
                      }
                      BRANNIC_LOG_SITE(ERROR, kLogPath, "operator()", 0,
                                       "Read to buffer failed with status %s",
                                       Status_Name(read).c_str());
                      if (chunk.size() > 0) {
                        BRANNIC_LOG_SITE(ERROR, kLogPath, "operator()", 0,
                                         "Read to buffer failed but buffer is not empty.");
                        CheckFromTransport(runner, shut_down, delegate, "operator()",
                                           "Assertion failed: (false)");
                      }
                      *status = read;
                      answer->Give(-1);
                    });
}

}  // namespace brannic::fenwel_api
